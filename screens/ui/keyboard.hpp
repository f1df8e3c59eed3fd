#pragma once

#include <QColor>
#include <QString>

#include <memory>
#include <vector>

class QKeyEvent;
class QPainter;
class QRect;
class QWidget;

namespace slik::ui {

/// The colour of the keyboard focus everywhere in the program: the blue of a focused text
/// input's border and of the popups' title rule.
QColor focus_colour();

/// Draws the keyboard focus mark around `area`: a blue band with a white line inside it, so
/// that it shows on the white pages, the dark popups and the coloured buttons alike.
void draw_focus_mark(QPainter& painter, const QRect& area);

/// Enter and Return do what Space does on a button (press on the key's press, click on its
/// release): the Space event a button hands to its own key handling instead, or nullptr for
/// any other key.
std::unique_ptr<QKeyEvent> enter_as_space(const QKeyEvent& event);

/// The widgets under `root` that Tab reaches, in reading order: by lines from the top, a line
/// from the left; a widget belongs to a line when its vertical centre lies within the line's
/// first widget. Hidden and disabled widgets are left out.
std::vector<QWidget*> tab_sequence(QWidget& root);
/// Makes Tab go through the widgets in this order.
void chain_tab_order(const std::vector<QWidget*>& order);
/// Puts the widgets under `root` into the Tab order in reading order (tab_sequence).
void order_tab_by_position(QWidget& root);

/// The accessible name of a widget and, when given, its description, in one call.
void name_for_screen_reader(QWidget& widget, const QString& name, const QString& description = {});

/// Gives the first text input under `root` (in reading order) the keyboard focus, or, when
/// there is none, the first control after the menu button.
void focus_first_input(QWidget& root);

}  // namespace slik::ui
