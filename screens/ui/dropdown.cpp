/*
 * Shows a column of buttons over the other widgets of a window, attached to an anchor widget.
 * open() measures the items, picks a place and raises the list; a choice goes through select(),
 * which reports the value and then closes. While the list is visible, an application-wide event
 * filter watches for presses elsewhere.
 */
#include "screens/ui/dropdown.hpp"

#include "screens/ui/image_button.hpp"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>

namespace slik::ui {

DropDown::DropDown(QWidget* window) : QWidget(window) {
    hide();
    // Presses outside the list go to other widgets, so they can be seen only by filtering the
    // whole application.
    qApp->installEventFilter(this);
}

DropDown::~DropDown() {
    // qApp is null when the list outlives the application object.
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

// Stacks the items inside the edge: two of 40 pixels sit at y 1 and 41, and open() makes the list
// 82 high.
void DropDown::relayout() {
    int y = edge;
    for (ImageButton* item : items_) {
        item->setGeometry(edge, y, width() - 2 * edge, item->height());
        y += item->height();
    }
}

void DropDown::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), QColor(160, 160, 160));
}

void DropDown::open(QWidget* attach_to) {
    attach_to_ = attach_to;
    QWidget* host = parentWidget();
    if (!host || !attach_to) return;
    int total = 2 * edge;
    for (ImageButton* item : items_) total += item->height();
    const QRect anchor(attach_to->mapTo(host, QPoint(0, 0)), attach_to->size());
    int top = anchor.bottom() + 1;
    // In a host 600 high, an anchor at 540 that is 30 high would put an 82-pixel list at 570 to
    // 652, so it opens at 458 instead. If it fits on neither side, the clamp below slides it into
    // the host, over the anchor if need be.
    if (top + total > host->height() && anchor.top() - total >= 0) top = anchor.top() - total;
    top = std::clamp(top, 0, std::max(0, host->height() - total));
    setGeometry(anchor.left(), top, anchor.width(), total);
    relayout();
    show();
    raise();
}

void DropDown::dismiss() {
    // A list that is already closed does not report dismissed() again.
    if (!isVisible()) return;
    hide();
    emit dismissed();
}

void DropDown::select(const QString& value) {
    emit selected(value);
    dismiss();
}

bool DropDown::eventFilter(QObject* watched, QEvent* event) {
    // The filter also sees events for objects that are not widgets, so this check must precede the
    // cast.
    if (event->type() != QEvent::MouseButtonPress || !isVisible() || !watched->isWidgetType())
        return false;
    auto* w = static_cast<QWidget*>(watched);
    if (w->window() != window()) return false;
    const QPoint global = static_cast<QMouseEvent*>(event)->globalPosition().toPoint();
    if (rect().contains(mapFromGlobal(global))) return false;
    if (attach_to_ && attach_to_->rect().contains(attach_to_->mapFromGlobal(global)))
        return true;  // a press on its own button while open neither closes nor reopens it
    dismiss();
    return false;
}

}  // namespace slik::ui
