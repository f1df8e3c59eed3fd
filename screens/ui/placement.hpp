#pragma once

#include <QColor>
#include <QRect>
#include <QSize>

#include <optional>

class QWidget;

namespace slik::ui {

/// A colour as (red, green, blue, opacity), each 0 to 1.
struct Rgba {
    double r = 1.0;
    double g = 1.0;
    double b = 1.0;
    double a = 1.0;

    QColor to_qcolor() const;
    bool operator==(const Rgba&) const = default;
};

/// A box a × b: the fraction a of the window width by the fraction b of its height.
struct Box {
    double a = 1.0;
    double b = 1.0;
};

/// A centre (x, y) in fractions of the window, measured from the left and the bottom edge.
struct Centre {
    double x = 0.5;
    double y = 0.5;
};

/// Where a widget goes: a centre and an optional box; without a box the widget spans the
/// whole window around its centre.
struct Placement {
    Centre centre;
    std::optional<Box> box;
};

/// The pixel rectangle (top-left origin) of a placement in a window of the given size.
QRect placement_rect(const Placement& placement, QSize window);

/// Puts a widget where the placement says, evaluated now for this window size.
void place(QWidget& widget, const Placement& placement, QSize window);

/// A font size as a fraction of the window height or width, in whole pixels (at least 1).
int font_px_of_height(double fraction, QSize window);
int font_px_of_width(double fraction, QSize window);

/// A point given in pixels from the left and bottom edges, in widget coordinates.
QPointF from_bottom_left(QPointF point, int height);

}  // namespace slik::ui
