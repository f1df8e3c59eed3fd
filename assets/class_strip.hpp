#pragma once

// The layout of the class pictures "BBK1.png" to "BBK3.png": their classes as cards side by
// side. The picture is drawn from these numbers, and the questionnaire finds the card under
// a click with them.

#include <optional>

namespace slik::assets {

inline constexpr int class_strip_width = 1400;
inline constexpr int class_strip_height = 300;
inline constexpr double class_strip_gap = 34;

/// Left edge, width, top and height of card i of n, in picture pixels.
struct CardBox {
    double left;
    double top;
    double width;
    double height;
};

inline CardBox class_card_box(int i, int n) {
    const double card_width = (class_strip_width - 8 - class_strip_gap * (n - 1)) / n;
    return {4 + i * (card_width + class_strip_gap), 6, card_width, class_strip_height - 14.0};
}

/// The card under a point given in fractions of the picture (u from the left, v from the
/// top), or none between and beside the cards.
inline std::optional<int> class_card_at(double u, double v, int n) {
    const double x = u * class_strip_width;
    const double y = v * class_strip_height;
    for (int i = 0; i < n; ++i) {
        const CardBox b = class_card_box(i, n);
        if (x >= b.left && x <= b.left + b.width && y >= b.top && y <= b.top + b.height) return i;
    }
    return std::nullopt;
}

}  // namespace slik::assets
