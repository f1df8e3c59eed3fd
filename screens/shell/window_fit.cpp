#include "screens/shell/window_fit.hpp"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <algorithm>

namespace slik::screens {

namespace {

// Platforms that place windows themselves: the window has the geometry it asked for as soon
// as it is exposed, and nothing resizes it later.
bool without_window_manager() {
    const QString platform = QGuiApplication::platformName();
    return platform == QLatin1String("offscreen") || platform == QLatin1String("minimal") ||
           platform == QLatin1String("linuxfb") || platform == QLatin1String("eglfs") ||
           platform == QLatin1String("vnc");
}

// Framed by the window manager and, frame included, as large as the screen's free area: the
// maximised size, which no later resize of the start-up changes.
bool framed_and_maximised(const QWidget& window) {
    const QWindow* handle = window.windowHandle();
    const QScreen* screen = window.screen();
    if (!handle || !screen) return false;
    const QMargins frame = handle->frameMargins();
    if (frame.isNull()) return false;
    return window.size().grownBy(frame) == screen->availableGeometry().size();
}

}  // namespace

void hold_minimum_at_maximised_size(QWidget& window, int limit_ms) {
    // Some window managers resize a newly mapped window more than once; unless the window is
    // seen framed at its maximised size, the size counts once it has stood still for a moment
    // after the window was exposed.
    constexpr qint64 settled_ms = 250;
    constexpr int poll_ms = 5;
    const bool placed_as_asked = without_window_manager();
    QElapsedTimer since_start;
    since_start.start();
    QElapsedTimer since_change;
    since_change.start();
    QSize last = window.size();
    auto settled = [&] {
        if (window.size() != last) {
            last = window.size();
            since_change.restart();
        }
        const bool exposed = window.windowHandle() && window.windowHandle()->isExposed();
        if (since_start.elapsed() >= limit_ms) return true;
        if (!exposed) return false;
        return placed_as_asked || framed_and_maximised(window) ||
               since_change.elapsed() >= settled_ms;
    };
    QCoreApplication::processEvents();
    if (!settled()) {
        // Waits in the event loop rather than spinning on it, so the start-up does not burn a
        // core while the window manager works.
        QEventLoop wait;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, &wait, [&] {
            if (settled()) wait.quit();
        });
        poll.start(poll_ms);
        wait.exec();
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
