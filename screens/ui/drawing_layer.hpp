#pragma once

#include "screens/ui/placement.hpp"

#include <QPointF>
#include <QRectF>

#include <functional>
#include <vector>

class QPainter;

namespace slik::ui {

/// Lines, circles and rectangles drawn behind or above a page's widgets. Coordinates are
/// pixels measured from the left and the bottom edge of the page, as the layout measures.
class DrawingLayer {
public:
    enum class Kind { line, circle, rectangle, filled_rectangle };
    struct Shape {
        Kind kind = Kind::line;
        QPointF a;  // line start, circle centre, rectangle corner
        QPointF b;  // line end, opposite rectangle corner
        double radius = 0.0;
        double width = 1.0;
        Rgba colour;
    };

    void add_line(QPointF from, QPointF to, double width, Rgba colour);
    /// A circle outline; a negative radius draws the circle of its absolute value.
    void add_circle(QPointF centre, double radius, double width, Rgba colour);
    void add_rectangle(QPointF corner, QPointF opposite, double width, Rgba colour);
    void add_filled_rectangle(QPointF corner, QPointF opposite, Rgba colour);
    void clear();
    /// Stretches every shape's coordinates by the factors, as when its page changes size;
    /// line widths and radii stay.
    void scale(double sx, double sy);

    const std::vector<Shape>& shapes() const { return shapes_; }
    bool empty() const { return shapes_.empty(); }

    /// Paints every shape onto a surface `height` pixels high.
    void paint(QPainter& painter, int height) const;

    /// Called after every change, so that the owner can repaint.
    void set_on_change(std::function<void()> on_change) { on_change_ = std::move(on_change); }

private:
    void changed();

    std::vector<Shape> shapes_;
    std::function<void()> on_change_;
};

}  // namespace slik::ui
