#pragma once

namespace slik::ui {

enum class CursorShape { wait, arrow, hand, ibeam, crosshair };

/// Sets the pointer shape for the whole application, over every widget.
void set_system_cursor(CursorShape shape);
/// The shape last set (arrow before any).
CursorShape system_cursor();

}  // namespace slik::ui
