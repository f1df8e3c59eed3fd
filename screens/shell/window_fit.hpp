#pragma once

class QWidget;

namespace slik::screens {

/// Waits, up to `limit_ms`, until the window manager has shown the shown window at its
/// maximised size, then makes that size the window's minimum. Taken any earlier, the
/// minimum is the size before the window manager fitted the window and its frame into the
/// screen, and the window ends up taller than the screen.
void hold_minimum_at_maximised_size(QWidget& window, int limit_ms = 3000);

}  // namespace slik::screens
