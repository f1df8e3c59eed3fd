/*
 * Keeps a list of simple shapes in page coordinates and paints them in the order they were added,
 * so later shapes cover earlier ones. Edits that alter the list end in changed(), which tells the
 * owner to repaint. The flip from bottom-left to painter coordinates waits until paint(), where
 * the current height is known.
 */
#include "screens/ui/drawing_layer.hpp"

#include <QPainter>
#include <QPen>

#include <cmath>

namespace slik::ui {

void DrawingLayer::add_line(QPointF from, QPointF to, double width, Rgba colour) {
    shapes_.push_back({Kind::line, from, to, 0.0, width, colour});
    changed();
}

void DrawingLayer::add_circle(QPointF centre, double radius, double width, Rgba colour) {
    shapes_.push_back({Kind::circle, centre, {}, std::abs(radius), width, colour});
    changed();
}

void DrawingLayer::add_rectangle(QPointF corner, QPointF opposite, double width, Rgba colour) {
    shapes_.push_back({Kind::rectangle, corner, opposite, 0.0, width, colour});
    changed();
}

void DrawingLayer::add_filled_rectangle(QPointF corner, QPointF opposite, Rgba colour) {
    shapes_.push_back({Kind::filled_rectangle, corner, opposite, 0.0, 0.0, colour});
    changed();
}

void DrawingLayer::clear() {
    // Clearing an empty layer reports no change, which spares the owner a repaint.
    if (shapes_.empty()) return;
    shapes_.clear();
    changed();
}

// Works on the stored bottom-left coordinates: when a page grows from 800 by 600 to 1600 by 900,
// the factors are 2 and 1.5 and the point (100, 40) moves to (200, 60).
void DrawingLayer::scale(double sx, double sy) {
    if (shapes_.empty()) return;
    for (Shape& shape : shapes_) {
        shape.a = QPointF(shape.a.x() * sx, shape.a.y() * sy);
        shape.b = QPointF(shape.b.x() * sx, shape.b.y() * sy);
    }
    changed();
}

void DrawingLayer::changed() {
    if (on_change_) on_change_();
}

void DrawingLayer::paint(QPainter& painter, int height) const {
    // Pens, brushes and the antialiasing hint set below must not leak into what the caller paints
    // next.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    for (const Shape& s : shapes_) {
        const QColor colour = s.colour.to_qcolor();
        const QPointF a = from_bottom_left(s.a, height);
        const QPointF b = from_bottom_left(s.b, height);
        switch (s.kind) {
        case Kind::line:
            // A flat cap ends the line exactly at its end points instead of half a width beyond
            // them.
            painter.setPen(QPen(colour, s.width, Qt::SolidLine, Qt::FlatCap));
            painter.drawLine(a, b);
            break;
        case Kind::circle:
            painter.setPen(QPen(colour, s.width));
            painter.setBrush(Qt::NoBrush);
            painter.drawEllipse(a, s.radius, s.radius);
            break;
        case Kind::rectangle:
            painter.setPen(QPen(colour, s.width, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
            painter.setBrush(Qt::NoBrush);
            // The two corners may come in either order, and the flip of y swaps top and bottom;
            // normalising gives a positive width and height.
            painter.drawRect(QRectF(a, b).normalized());
            break;
        case Kind::filled_rectangle:
            painter.setPen(Qt::NoPen);
            painter.fillRect(QRectF(a, b).normalized(), colour);
            break;
        }
    }
    painter.restore();
}

}  // namespace slik::ui
