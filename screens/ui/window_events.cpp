/*
 * Watches the whole application through an event filter and turns the events of one window and its
 * widgets into signals. Nothing is consumed: the filter returns false each time, so the widgets
 * still handle their events. Mouse tracking is set on the widgets present at construction and on
 * later ones as they are polished or shown.
 */
#include "screens/ui/window_events.hpp"

#include <QApplication>
#include <QMouseEvent>
#include <QWidget>

namespace slik::ui {

WindowEvents::WindowEvents(QWidget* window, QObject* owner)
    : QObject(owner ? owner : window), window_(window) {
    window->setMouseTracking(true);
    for (QWidget* w : window->findChildren<QWidget*>()) w->setMouseTracking(true);
    qApp->installEventFilter(this);
}

WindowEvents::~WindowEvents() {
    if (qApp) qApp->removeEventFilter(this);
}

bool WindowEvents::eventFilter(QObject* watched, QEvent* event) {
    if (!window_ || !watched->isWidgetType()) return false;
    auto* w = static_cast<QWidget*>(watched);
    switch (event->type()) {
    case QEvent::Polish:
    case QEvent::Show:
        // Widgets report plain pointer movement only when tracking is on.
        if (w->window() == window_) w->setMouseTracking(true);
        break;
    case QEvent::MouseMove: {
        if (w->window() != window_) break;
        auto* me = static_cast<QMouseEvent*>(event);
        // The same event visits each parent while it propagates; report it once.
        if (event == last_move_ && me->timestamp() == last_timestamp_) break;
        // Both are stored because an event's address may be reused by a later event; the timestamp
        // tells them apart.
        last_move_ = event;
        last_timestamp_ = me->timestamp();
        // Taken from the global position because the event's own position is relative to the
        // widget that received it.
        pointer_ = window_->mapFromGlobal(me->globalPosition().toPoint());
        emit pointer_moved(pointer_);
        break;
    }
    case QEvent::Resize:
        if (w == window_) emit resized(window_->size());
        break;
    case QEvent::WindowStateChange:
        if (w == window_) emit window_state_changed(window_->windowState());
        break;
    default: break;
    }
    return false;
}

QRect window_rect(const QWidget& widget) {
    return {widget.mapTo(widget.window(), QPoint(0, 0)), widget.size()};
}

}  // namespace slik::ui
