/*
 * Shows a column of buttons over the page and closes it on a choice, on Escape or on a press
 * outside. Opening measures the items, picks a place by the attached widget and moves the focus
 * into the list; closing hands the focus back. Presses outside are noticed by an event filter on
 * the whole application, which lives as long as the list. A choice is reported first, and the
 * closing after it.
 */
#include "screens/ui/dropdown.hpp"

#include "screens/ui/image_button.hpp"

#include <QAccessible>
#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

namespace slik::ui {

DropDown::DropDown(QWidget* window) : QWidget(window) {
    hide();
    setAccessibleName(QStringLiteral("Keuzelijst"));
    qApp->installEventFilter(this);
}

DropDown::~DropDown() {
    // The application object may already be gone when the list is destroyed.
    if (qApp) qApp->removeEventFilter(this);
}

ImageButton* DropDown::add_item(const QString& text, int height) {
    auto* item = new ImageButton(text, this);
    item->setFixedHeight(height);
    items_.push_back(item);
    relayout();
    return item;
}

ImageButton* DropDown::add_choice(const QString& text, int height) {
    ImageButton* item = add_item(text, height);
    connect(item, &ImageButton::pressed, this, [this, text] { select(text); });
    return item;
}

// A one-pixel grey edge keeps a list of plain white items apart from a white page.
constexpr int edge = 1;

void DropDown::relayout() {
    int y = edge;
    for (ImageButton* item : items_) {
        item->setGeometry(edge, y, width() - 2 * edge, item->height());
        y += item->height();
    }
}

void DropDown::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // Fills the whole list; the items paint over it and leave the edge showing.
    p.fillRect(rect(), QColor(160, 160, 160));
}

void DropDown::remove_item(ImageButton* item) {
    const auto at = std::find(items_.begin(), items_.end(), item);
    if (at == items_.end()) return;
    items_.erase(at);
    item->hide();
    // Deletion waits for the event loop, so an item can be removed from a handler of its own
    // signal.
    item->deleteLater();
    relayout();
}

void DropDown::open(QWidget* attach_to) {
    // Emitted before the heights are added up, so that a handler may still add or remove items.
    emit opening();
    attach_to_ = attach_to;
    QWidget* host = parentWidget();
    if (!host || !attach_to) return;
    int total = 2 * edge;
    for (ImageButton* item : items_) total += item->height();
    const QRect anchor(attach_to->mapTo(host, QPoint(0, 0)), attach_to->size());
    int top = anchor.bottom() + 1;
    // In a window 600 high, a button at 500 that is 30 high puts the list at 530; a list of 122
    // would end at 652, so it goes above, at 378.
    if (top + total > host->height() && anchor.top() - total >= 0) top = anchor.top() - total;
    // When neither side has room the list slides over the button, and one taller than the window
    // starts at 0.
    top = std::clamp(top, 0, std::max(0, host->height() - total));
    // At least as wide as its longest item on one line, so that no item wraps cramped.
    int width = anchor.width();
    for (ImageButton* item : items_)
        width = std::max(width, item->fontMetrics().horizontalAdvance(item->text()) +
                                    item->fontMetrics().averageCharWidth() * 3 + 2 * edge);
    width = std::min(width, host->width());
    const int left = std::clamp(anchor.left(), 0, std::max(0, host->width() - width));
    setGeometry(left, top, width, total);
    // The items take their width from the list, which has its final width only now.
    relayout();
    show();
    raise();
    // The item the attached button shows, else the first, has the focus.
    ImageButton* focus = items_.empty() ? nullptr : items_.front();
    // Matched by text; of several items with the same text the last gets the focus.
    if (const auto* shown = qobject_cast<const QAbstractButton*>(attach_to))
        for (ImageButton* item : items_)
            if (item->text() == shown->text()) focus = item;
    if (focus) focus->setFocus(Qt::PopupFocusReason);
}

void DropDown::dismiss() {
    if (!isVisible()) return;
    // Asked before hiding, because hiding takes the focus away from the items.
    const bool had_focus = isAncestorOf(QApplication::focusWidget());
    hide();
    if (had_focus && attach_to_ && attach_to_->isVisible())
        attach_to_->setFocus(Qt::PopupFocusReason);
    emit dismissed();
}

void DropDown::move_focus(int step) {
    if (items_.empty()) return;
    const auto at = std::find(items_.begin(), items_.end(), QApplication::focusWidget());
    const int n = static_cast<int>(items_.size());
    // With no item focused, a step forward lands on the first item and a step back on the last.
    int index = at == items_.end() ? (step > 0 ? -1 : 0) : static_cast<int>(at - items_.begin());
    // The remainder of a negative number is negative in C++, hence the second round: with 5 items,
    // -1 becomes 4.
    index = ((index + step) % n + n) % n;
    items_[static_cast<std::size_t>(index)]->setFocus(Qt::TabFocusReason);
}

void DropDown::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Escape: dismiss(); break;
    case Qt::Key_Down:
    case Qt::Key_Right: move_focus(1); break;
    case Qt::Key_Up:
    case Qt::Key_Left: move_focus(-1); break;
    case Qt::Key_Home:
        if (!items_.empty()) items_.front()->setFocus(Qt::TabFocusReason);
        break;
    case Qt::Key_End:
        if (!items_.empty()) items_.back()->setFocus(Qt::TabFocusReason);
        break;
    default: QWidget::keyPressEvent(event); return;
    }
    event->accept();
}

// Tab runs round the open list instead of leaving it for the page behind.
bool DropDown::focusNextPrevChild(bool next) {
    move_focus(next ? 1 : -1);
    // True tells Qt the move is dealt with, so it looks no further for a widget to focus.
    return true;
}

void DropDown::select(const QString& value) {
    // Handlers run while the list is still open; if one closes it, the call below does nothing.
    emit selected(value);
    dismiss();
}

bool DropDown::eventFilter(QObject* watched, QEvent* event) {
    // Every event of the application's main thread passes here, so the cheap test on the type
    // comes first.
    if (event->type() != QEvent::MouseButtonPress || !isVisible() || !watched->isWidgetType())
        return false;
    auto* w = static_cast<QWidget*>(watched);
    // A press in another top-level window leaves the list open.
    if (w->window() != window()) return false;
    const QPoint global = static_cast<QMouseEvent*>(event)->globalPosition().toPoint();
    if (rect().contains(mapFromGlobal(global))) return false;
    if (attach_to_ && attach_to_->rect().contains(attach_to_->mapFromGlobal(global)))
        return true;  // a press on its own button while open neither closes nor reopens it
    dismiss();
    // False lets the press go on to the widget it was meant for.
    return false;
}

}  // namespace slik::ui
