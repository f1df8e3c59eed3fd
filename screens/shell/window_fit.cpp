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
#include <cstdlib>

#ifdef SLIK_HAVE_XCB
#include <xcb/xcb.h>
#endif

namespace slik::screens {

namespace {

#ifdef SLIK_HAVE_XCB
// An EWMH window manager announces itself on the root window; a bare X server (Xvfb, a kiosk)
// has none, and nothing there will resize the window.
bool x11_window_manager_runs() {
    const auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11 || !x11->connection()) return true;
    xcb_connection_t* connection = x11->connection();
    static constexpr char name[] = "_NET_SUPPORTING_WM_CHECK";
    xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 1, sizeof name - 1, name), nullptr);
    if (!atom) return true;
    const xcb_atom_t check = atom->atom;
    std::free(atom);
    if (check == XCB_ATOM_NONE) return false;
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    xcb_get_property_reply_t* property = xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, root, check, XCB_ATOM_WINDOW, 0, 1), nullptr);
    if (!property) return true;
    const bool announced = xcb_get_property_value_length(property) > 0;
    std::free(property);
    return announced;
}
#endif

// Where nothing but the program places its window, the window has the geometry it asked for
// as soon as it is exposed, and nothing resizes it later.
bool without_window_manager() {
    const QString platform = QGuiApplication::platformName();
#ifdef SLIK_HAVE_XCB
    if (platform == QLatin1String("xcb")) return !x11_window_manager_runs();
#endif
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

void wait_for_maximised_size(QWidget& window, int limit_ms) {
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
}

QSize smallest_window(QSize room) { return QSize(1024, 576).boundedTo(room); }

QSize fitted_window(QSize size, QSize room) { return size.boundedTo(room); }

namespace {

QSize room_for(const QWidget& window) {
    const QScreen* screen = window.screen();
    if (!screen) return {};
    const QSize frame = window.frameGeometry().size() - window.geometry().size();
    return screen->availableGeometry().size() - frame;
}

void fit_into_free_area(QWidget& window) {
    const QSize room = room_for(window);
    if (room.isEmpty()) return;
    window.setMinimumSize(smallest_window(room));
    window.setMaximumSize(QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX));
    // A window manager fits a maximised window to the new area itself; this is for one that
    // does not, and for a window that is not maximised.
    const QSize fitted = fitted_window(window.size(), room);
    if (fitted != window.size()) window.resize(fitted);
    const QRect area = window.screen()->availableGeometry();
    QRect frame = window.frameGeometry();
    if (!area.contains(frame)) {
        frame.moveLeft(std::clamp(frame.left(), area.left(),
                                  std::max(area.left(), area.right() - frame.width() + 1)));
        frame.moveTop(std::clamp(frame.top(), area.top(),
                                 std::max(area.top(), area.bottom() - frame.height() + 1)));
        window.move(frame.topLeft());
    }
}

void watch_screen(QWidget& window, QScreen* screen) {
    if (!screen) return;
    QObject::connect(screen, &QScreen::availableGeometryChanged, &window,
                     [&window](const QRect&) { fit_into_free_area(window); });
}

}  // namespace

void follow_free_area(QWidget& window) {
    fit_into_free_area(window);
    watch_screen(window, window.screen());
    if (QWindow* handle = window.windowHandle())
        QObject::connect(handle, &QWindow::screenChanged, &window, [&window](QScreen* screen) {
            watch_screen(window, screen);
            fit_into_free_area(window);
        });
}

}  // namespace slik::screens
