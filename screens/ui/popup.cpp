/*
 * Shows a modal-looking panel over a dimmed window, with a title, a separator and one content
 * widget. The popup is a child covering its whole parent, so it receives the clicks and keys meant
 * for what lies behind. Geometry is worked out in one place, relayout, which runs on opening, on a
 * new title or content, and on a parent resize while visible; painting and click tests then use
 * the stored panel rectangle. Opening records the outside focus and dismissing gives it back.
 */
#include "screens/ui/popup.hpp"

#include "screens/ui/label.hpp"

#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <vector>

namespace slik::ui {

namespace {
const QColor dim(0, 0, 0, 178);
const QColor panel_colour(36, 36, 36);
const QColor separator_colour(47, 167, 212);
constexpr int padding = 12;
}  // namespace

Popup::Popup(QWidget* window, Options options) : QWidget(window), options_(std::move(options)) {
    setObjectName(QStringLiteral("popup"));
    hide();
    title_label_ = new Label(options_.title, this);
    title_label_->setObjectName(QStringLiteral("popup_title"));
    title_label_->set_markup(false);
    title_label_->set_font_px(options_.title_px);
    title_label_->set_colour({1, 1, 1, 1});
    title_label_->set_wrap(true);
    title_label_->set_alignment(HAlign::left, VAlign::middle);
    // Resizes of the parent reach relayout only through this filter.
    if (window) window->installEventFilter(this);
    // Lets the popup hold the focus itself when its content has nothing focusable, so Escape and
    // Enter still arrive.
    setFocusPolicy(Qt::StrongFocus);
}

namespace {
// Visibility is tested relative to the popup, so the result does not depend on the popup itself
// being shown. Sorting by top edge, then left, makes Tab follow the screen: a control at (200, 50)
// comes before one at (10, 51).
std::vector<QWidget*> focusable_in(const QWidget& popup) {
    std::vector<QWidget*> found;
    for (QWidget* w : popup.findChildren<QWidget*>())
        if ((w->focusPolicy() & Qt::TabFocus) && w->isEnabled() && w->isVisibleTo(&popup))
            found.push_back(w);
    std::stable_sort(found.begin(), found.end(), [&popup](const QWidget* a, const QWidget* b) {
        const QPoint pa = a->mapTo(&popup, QPoint(0, 0));
        const QPoint pb = b->mapTo(&popup, QPoint(0, 0));
        return pa.y() != pb.y() ? pa.y() < pb.y() : pa.x() < pb.x();
    });
    return found;
}
}  // namespace

// Takes ownership of the content by parenting it, and deletes the previous one later, from the
// event loop, so a handler of the old content may safely call this. Null leaves only the title.
void Popup::set_content(QWidget* content) {
    if (content_ && content_ != content) content_->deleteLater();
    content_ = content;
    if (content_) {
        content_->setParent(this);
        // setParent hides a widget, so it has to be shown again.
        content_->show();
    }
    relayout();
}

void Popup::set_title(const QString& title) {
    options_.title = title;
    title_label_->set_text(title);
    relayout();
}

void Popup::open() {
    // Resizes are ignored while hidden, so the stored geometry may be stale here.
    relayout();
    if (!isVisible()) {
        QWidget* before = QApplication::focusWidget();
        // Opening an already visible popup keeps the first record; focus already inside the popup
        // is not worth returning to.
        focus_before_ = before && before != this && !isAncestorOf(before) ? before : nullptr;
    }
    show();
    raise();
    const std::vector<QWidget*> controls = focusable_in(*this);
    if (!controls.empty())
        controls.front()->setFocus(Qt::PopupFocusReason);
    else
        setFocus(Qt::PopupFocusReason);
}

void Popup::dismiss() {
    if (!isVisible()) return;
    // Read before hide(), which moves the focus away from hidden widgets.
    const bool had_focus =
        QApplication::focusWidget() == this || isAncestorOf(QApplication::focusWidget());
    hide();
    if (had_focus && focus_before_ && focus_before_->isVisible())
        focus_before_->setFocus(Qt::PopupFocusReason);
    emit dismissed();
}

void Popup::keyPressEvent(QKeyEvent* event) {
    // Enter closes only a popup without focusable controls; otherwise it is swallowed here.
    const bool closes = event->key() == Qt::Key_Escape ||
                        ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
                         focusable_in(*this).empty());
    if (closes && options_.auto_dismiss) {
        dismiss();
        event->accept();
        return;
    }
    // Nothing behind the popup hears the keys while it is open.
    event->accept();
}

bool Popup::focusNextPrevChild(bool next) {
    const std::vector<QWidget*> controls = focusable_in(*this);
    if (controls.empty()) return true;
    const auto at = std::find(controls.begin(), controls.end(), QApplication::focusWidget());
    const int n = static_cast<int>(controls.size());
    // Without a current control, -1 makes Tab land on the first and 0 makes Backtab land on the
    // last. With three controls, Backtab from 0 gives -1 % 3 = -1, and adding 3 yields 2.
    int index = at == controls.end() ? (next ? -1 : 0) : static_cast<int>(at - controls.begin());
    index = ((index + (next ? 1 : -1)) % n + n) % n;
    controls[static_cast<std::size_t>(index)]->setFocus(next ? Qt::TabFocusReason
                                                             : Qt::BacktabFocusReason);
    return true;
}

void Popup::relayout() {
    QWidget* host = parentWidget();
    if (!host) return;
    setGeometry(host->rect());
    const QSize window = host->size();
    QRect panel = placement_rect({{0.5, 0.5}, options_.box}, window);
    const int inner_width = std::max(10, panel.width() - 2 * padding);
    const int title_height =
        std::max(title_label_->heightForWidth(inner_width), options_.title_px + 8);
    int content_need = 0;
    if (content_) {
        const int hfw = content_->heightForWidth(inner_width);
        // heightForWidth gives -1 for a widget without such a height; it then asks for no growth.
        content_need = std::max(0, hfw);
    }
    // A box too small for its title and text grows around its centre rather than clip.
    const int need = padding + title_height + 2 + padding + content_need + padding;
    if (panel.height() < need) {
        // With a title of 28 and content of 100, need is 166; a panel of 120 in a window of 600
        // grows by 46, 23 each way. The window height caps the result.
        const int grow = std::min(need, window.height()) - panel.height();
        panel.adjust(0, -grow / 2, 0, grow - grow / 2);
    }
    panel_ = panel;
    title_label_->setGeometry(panel.left() + padding, panel.top() + padding / 2, inner_width,
                              title_height);
    separator_y_ = title_label_->geometry().bottom() + padding / 2;
    if (content_) {
        const int top = separator_y_ + 2 + padding / 2;
        content_->setGeometry(panel.left() + padding, top, inner_width,
                              std::max(0, panel.bottom() - padding - top));
    }
}

void Popup::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), dim);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(panel_colour);
    p.drawRoundedRect(panel_, 4, 4);
    p.fillRect(QRect(panel_.left() + padding, separator_y_, panel_.width() - 2 * padding, 2),
               separator_colour);
}

void Popup::mousePressEvent(QMouseEvent* event) {
    if (!panel_.contains(event->position().toPoint()) && options_.auto_dismiss) dismiss();
    event->accept();
}

bool Popup::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize && isVisible()) relayout();
    // The parent must still handle its own resize.
    return false;
}

// The label has no parent until set_content adopts it; until then the caller owns it.
Label* popup_text(const QString& text, int font_px) {
    auto* label = new Label(text);
    label->setObjectName(QStringLiteral("popup_text"));
    label->set_font_px(font_px);
    label->set_colour({1, 1, 1, 1});
    label->set_wrap(true);
    label->set_alignment(HAlign::left, VAlign::top);
    return label;
}

}  // namespace slik::ui
