#pragma once

#include "screens/ui/placement.hpp"

#include <QString>

#include <functional>

namespace slik::ui {

class DropDown;
class FloatPage;
class ImageButton;

/// The menu button with its navigation list: "Hoofdmenu", "Toets", "Resultaat", and the
/// actions "Opslaan" and "Openen" of a saved assessment, "Exporteren" of the results and
/// "Vergelijken" of saved assessments side by side.
struct NavigationMenu {
    ImageButton* button = nullptr;  ///< object name "mainbutton"
    DropDown* list = nullptr;       ///< object name "dropdown_menu"
};

/// The screen an item of the navigation list switches to.
QString navigation_target(const QString& item);

/// Adds the menu button (image `menu_image`, box 0.1 × 0.1 at (0.05, 0.95)) to the page and
/// makes its list in the page's window, items in the standard look with the given tint.
/// Pressing an item calls `show_screen` with "Start", "Bagger", "Result", "Opslaan",
/// "Openen" or "Exporteren" and closes the list; an item the caller adds to the list
/// afterwards does what the caller connects to it.
NavigationMenu make_navigation_menu(FloatPage& page, const QString& menu_image, Rgba item_tint,
                                    std::function<void(const QString&)> show_screen);

}  // namespace slik::ui
