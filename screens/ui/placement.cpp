/*
 * Layout fractions with their origin at the bottom left, y pointing up, are turned here into Qt's
 * pixels, which count down from the top left.
 */
#include "screens/ui/placement.hpp"

#include <QWidget>

#include <algorithm>
#include <cmath>

namespace slik::ui {

QColor Rgba::to_qcolor() const {
    auto clamp01 = [](double v) { return std::clamp(v, 0.0, 1.0); };
    return QColor::fromRgbF(static_cast<float>(clamp01(r)), static_cast<float>(clamp01(g)),
                            static_cast<float>(clamp01(b)), static_cast<float>(clamp01(a)));
}

QRect placement_rect(const Placement& placement, QSize window) {
    const double W = window.width();
    const double H = window.height();
    // Without a box the widget gets the size of the whole window.
    const Box box = placement.box.value_or(Box{1.0, 1.0});
    const double w = box.a * W;
    const double h = box.b * H;
    const double cx = placement.centre.x * W;
    // The flip of the y axis: a centre at 0.95 in a window 800 high lies 40 pixels from the top.
    const double cy = (1.0 - placement.centre.y) * H;
    const int left = static_cast<int>(std::lround(cx - w / 2.0));
    const int top = static_cast<int>(std::lround(cy - h / 2.0));
    return {left, top, std::max(0, static_cast<int>(std::lround(w))),
            std::max(0, static_cast<int>(std::lround(h)))};
}

void place(QWidget& widget, const Placement& placement, QSize window) {
    widget.setGeometry(placement_rect(placement, window));
}

int font_px_of_height(double fraction, QSize window) {
    // At least 1, as a font's pixel size must be positive.
    return std::max(1, static_cast<int>(std::lround(fraction * window.height())));
}

int font_px_of_width(double fraction, QSize window) {
    return std::max(1, static_cast<int>(std::lround(fraction * window.width())));
}

// The same flip undoes itself when applied twice with one height.
QPointF from_bottom_left(QPointF point, int height) { return {point.x(), height - point.y()}; }

}  // namespace slik::ui
