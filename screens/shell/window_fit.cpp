#include "screens/shell/window_fit.hpp"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include <algorithm>

namespace slik::screens {

void hold_minimum_at_maximised_size(QWidget& window, int limit_ms) {
    // Some window managers resize a newly mapped window more than once; the size counts once
    // it has stood still for a moment after the window was exposed.
    constexpr qint64 settled_ms = 250;
    QElapsedTimer since_start;
    since_start.start();
    QElapsedTimer since_change;
    since_change.start();
    QSize last = window.size();
    while (since_start.elapsed() < limit_ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        const bool exposed = window.windowHandle() && window.windowHandle()->isExposed();
        if (window.size() != last) {
            last = window.size();
            since_change.restart();
        }
        if (exposed && since_change.elapsed() >= settled_ms) break;
    }
    QSize minimum = window.size();
    // Never larger than the screen's free area: a window manager that keeps the size asked
    // for must still let the window fit.
    if (const QScreen* screen = window.screen()) {
        const QSize frame = window.frameGeometry().size() - window.geometry().size();
        const QSize room = screen->availableGeometry().size() - frame;
        minimum = minimum.boundedTo(room);
    }
    window.setMinimumSize(minimum);
}

}  // namespace slik::screens
