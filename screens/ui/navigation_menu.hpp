#pragma once

#include "screens/ui/placement.hpp"

#include <QString>
#include <QStringList>

#include <functional>

namespace slik::ui {

class DropDown;
class FloatPage;
class ImageButton;

/// The menu button with its navigation list: "Hoofdmenu", "Toets", "Resultaat", the actions
/// "Opslaan" and "Openen" of a saved assessment, "Exporteren" of the results, "Vergelijken"
/// of saved assessments side by side, "PDF-rapport", "Ververs score", "Disclaimer en hulp"
/// and "Afsluiten", each with its shortcut key where it has one, and the files used last.
struct NavigationMenu {
    ImageButton* button = nullptr;  ///< object name "mainbutton"
    DropDown* list = nullptr;       ///< object name "dropdown_menu"
};

/// The screen or action an item of the navigation list stands for: "Start", "Bagger",
/// "Result", or "Opslaan", "Openen", "Exporteren", "PDF", "Ververs", "Hulp", "Afsluiten",
/// and "Openen:" followed by the file for an item of the recent files.
QString navigation_target(const QString& item);

/// An item's text: its label, with its shortcut key where it has one.
QString menu_item_text(const QString& label);

/// The files the menus list under their items when they open, newest first. Set once by the
/// application; without it the menus list none.
void set_recent_files_source(std::function<QStringList()> source);

/// Adds the menu button (image `menu_image`, box 0.1 × 0.1 at (0.05, 0.95)) to the page and
/// makes its list in the page's window, items in the standard look with the given tint.
/// Pressing an item calls `show_screen` with the item's target (navigation_target) and
/// closes the list; an item the caller adds to the list afterwards does what the caller
/// connects to it.
NavigationMenu make_navigation_menu(FloatPage& page, const QString& menu_image, Rgba item_tint,
                                    std::function<void(const QString&)> show_screen);

}  // namespace slik::ui
