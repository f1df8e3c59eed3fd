#pragma once

namespace slik::ui {

/// Tells the screen reader what the toolkit's own widgets are: a picture is a graphic, the
/// progress bar a progress bar with its value, a popup a dialog, a drop-down list a list.
/// Their names and descriptions are the accessible name and description their makers give
/// them. Installed once, before the first window shows.
void install_accessibility();

}  // namespace slik::ui
