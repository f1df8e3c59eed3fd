/*
 * Scrolls content vertically by wheel and by dragging, both of which end in a new value for the
 * vertical scroll bar. A wheel turn adds to a velocity, and a repeating timer step turns that
 * velocity into positions while friction wears it down. An event filter on the whole application
 * follows the left button, going from idle to pending at a press and to dragging once the pointer
 * has moved far enough. A press inside the view also stops a running glide, so the two do not move
 * the bar at the same time.
 */
#include "screens/ui/scroll_view.hpp"

#include <QApplication>
#include <QMouseEvent>
#include <QScrollBar>
#include <QWheelEvent>

#include <cmath>

namespace slik::ui {

namespace {
constexpr double frame_seconds = 1.0 / 60.0;
constexpr double friction = 0.05;  // share of the speed lost per frame
// In pixels per second; a glide slower than this ends.
constexpr double stop_speed = 0.5;
}  // namespace

ScrollView::ScrollView(Clock& clock, QWidget* parent) : QScrollArea(parent), clock_(clock) {
    // The scroll area must leave the content's size alone: fit_content_width sets the width and
    // the height stays the content's own.
    setWidgetResizable(false);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Logical pixels are density-independent pixels under Qt's high-DPI scaling.
    verticalScrollBar()->setStyleSheet(
        QStringLiteral("QScrollBar:vertical { width: %1px; background: transparent; margin: 0; }"
                       " QScrollBar::handle:vertical { background: white; min-height: 20px; }"
                       " QScrollBar::handle:vertical:hover, QScrollBar::handle:vertical:pressed"
                       " { background: white; }"
                       " QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical"
                       " { height: 0px; }"
                       " QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical"
                       " { background: transparent; }")
            .arg(bar_width_dp));
    // Mouse events go to the widgets inside the content, not to this view, so only a filter on the
    // application sees them all.
    qApp->installEventFilter(this);
}

ScrollView::~ScrollView() {
    // The timer's callback uses this view, so it must be cancelled before the view is gone.
    glide_.cancel();
    if (qApp) qApp->removeEventFilter(this);
}

void ScrollView::set_bands(int top_px, int bottom_px) {
    setViewportMargins(0, std::max(0, top_px), 0, std::max(0, bottom_px));
}

void ScrollView::set_content(QWidget* content) {
    setWidget(content);
    fit_content_width();
}

double ScrollView::scroll_y() const {
    const QScrollBar* bar = verticalScrollBar();
    // Content that fits has no range to divide by and counts as being at the top. Otherwise, with
    // a range of 0 to 400, value 100 gives 0.75.
    if (bar->maximum() <= bar->minimum()) return 1.0;
    return 1.0 -
           static_cast<double>(bar->value() - bar->minimum()) / (bar->maximum() - bar->minimum());
}

void ScrollView::set_scroll_y(double position) {
    QScrollBar* bar = verticalScrollBar();
    const double p = std::clamp(position, 0.0, 1.0);
    bar->setValue(bar->minimum() +
                  static_cast<int>(std::lround((1.0 - p) * (bar->maximum() - bar->minimum()))));
}

void ScrollView::resizeEvent(QResizeEvent* event) {
    QScrollArea::resizeEvent(event);
    fit_content_width();
}

void ScrollView::fit_content_width() {
    if (QWidget* c = widget()) c->resize(viewport()->width(), c->height());
}

void ScrollView::wheelEvent(QWheelEvent* event) {
    const double notches = event->angleDelta().y() / 120.0;
    // A purely sideways turn is left for a parent to handle.
    if (notches == 0.0) {
        event->ignore();
        return;
    }
    // The bar holds whole pixels. Reading it only when a glide starts keeps the fraction that
    // position_ carries between steps.
    if (!glide_.is_pending()) position_ = verticalScrollBar()->value();
    // One notch adds 20 * 15 = 300 px per second. The first step then moves 5 px, and with 5% lost
    // per step the whole glide comes to about 100 px.
    velocity_ -= notches * wheel_distance_px * smooth_scroll_end;
    if (!glide_.is_pending())
        glide_ = clock_.schedule_interval(this, frame_seconds, [this] { glide_step(); });
    event->accept();
}

void ScrollView::glide_step() {
    QScrollBar* bar = verticalScrollBar();
    position_ += velocity_ * frame_seconds;
    velocity_ -= velocity_ * friction;
    // At either end the speed drops to zero, so the test below stops the timer in this same step.
    if (position_ <= bar->minimum() || position_ >= bar->maximum()) {
        position_ = std::clamp<double>(position_, bar->minimum(), bar->maximum());
        velocity_ = 0.0;
    }
    bar->setValue(static_cast<int>(std::lround(position_)));
    if (std::abs(velocity_) < stop_speed) {
        velocity_ = 0.0;
        glide_.cancel();
    }
}

bool ScrollView::inside_viewport(QObject* watched) const {
    if (!watched->isWidgetType()) return false;
    for (auto* w = static_cast<QWidget*>(watched); w; w = w->parentWidget())
        if (w == viewport()) return true;
    return false;
}

bool ScrollView::eventFilter(QObject* watched, QEvent* event) {
    // The release sent further down passes through this filter too, and would otherwise set the
    // drag back to idle.
    if (sending_cancel_) return false;
    const auto type = event->type();
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseMove &&
        type != QEvent::MouseButtonRelease)
        return false;
    auto* me = static_cast<QMouseEvent*>(event);
    const double y = me->globalPosition().y();
    if (type == QEvent::MouseButtonPress) {
        // A press that a widget ignores is delivered again to its parents. The idle test keeps the
        // first receiver, the innermost widget, as pressed_.
        if (me->button() == Qt::LeftButton && inside_viewport(watched) && drag_ == Drag::idle) {
            drag_ = Drag::pending;
            press_y_ = y;
            press_value_ = verticalScrollBar()->value();
            pressed_ = static_cast<QWidget*>(watched);
            glide_.cancel();
            velocity_ = 0.0;
        }
        return false;
    }
    if (type == QEvent::MouseMove) {
        if (drag_ == Drag::idle || !(me->buttons() & Qt::LeftButton)) return false;
        if (drag_ == Drag::pending) {
            if (std::abs(y - press_y_) < drag_threshold_px) return false;
            drag_ = Drag::dragging;
            // The press becomes a drag: the widget that took it lets go without a click.
            if (pressed_) {
                // The position far outside the widget makes a button take this as a release
                // elsewhere, which does not click it.
                QMouseEvent cancel(QEvent::MouseButtonRelease, QPointF(-1e5, -1e5),
                                   QPointF(-1e5, -1e5), Qt::LeftButton, Qt::NoButton,
                                   me->modifiers());
                sending_cancel_ = true;
                QApplication::sendEvent(pressed_, &cancel);
                sending_cancel_ = false;
            }
        }
        // Counted from the press and not from the previous move, so rounding does not add up.
        // Moving the pointer 30 px down lowers the value by 30.
        verticalScrollBar()->setValue(press_value_ - static_cast<int>(std::lround(y - press_y_)));
        return true;
    }
    // release
    const bool was_dragging = drag_ == Drag::dragging;
    // On a release, buttons() no longer includes the button let go, so the state returns to idle
    // when the last one is up.
    if (me->buttons() == Qt::NoButton) drag_ = Drag::idle;
    return was_dragging;
}

}  // namespace slik::ui
