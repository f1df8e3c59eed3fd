#pragma once

#include <QSize>

class QWidget;

namespace slik::screens {

/// Waits, up to `limit_ms`, until the window manager has shown the shown window at its
/// maximised size, so that the pages are laid out for the size the user sees. Taken any
/// earlier, the size is the one before the window manager fitted the window and its frame
/// into the screen.
void wait_for_maximised_size(QWidget& window, int limit_ms = 3000);

/// The smallest window the pages are laid out for, bounded by the free area `room`.
QSize smallest_window(QSize room);
/// The size a window of `size` takes in a free area of `room` (frame excluded): never larger.
QSize fitted_window(QSize size, QSize room);

/// Keeps the window within the free area of its screen, both ways: when the free area
/// shrinks (a laptop undocked, a panel added) the window shrinks with it, a maximised window
/// stays maximised to the new area, and when it grows a maximised window grows too. The
/// minimum size is small and never larger than the free area.
void follow_free_area(QWidget& window);

}  // namespace slik::screens
