/*
 * Converts a sand and clay percentage to a point in the triangle picture, and from there to a
 * window position for the marker. The marker calculation first fits the picture into its box and
 * then applies the same point mapping the picture is drawn with, so both agree at any window size.
 * Class limits appear twice, as corners in the area table and as thresholds in the name lookup,
 * and must be changed together.
 */
#include "assets/texture_triangle.hpp"

#include <algorithm>

namespace slik::assets {

PicturePoint texture_picture_point(double sand, double clay) {
    const double s = sand / 100.0;
    const double c = clay / 100.0;
    // Silt is the remainder, and the three fractions weight the corners. For 40 sand and 20 clay,
    // u = 0.4 × 0.075 + 0.4 × 0.9 + 0.2 × 0.4833 ≈ 0.487.
    const double m = 1.0 - s - c;
    return {s * texture_corner_sand.u + m * texture_corner_silt.u + c * texture_corner_clay.u,
            s * texture_corner_sand.v + m * texture_corner_silt.v + c * texture_corner_clay.v};
}

WindowRect texture_picture_rect(double window_width, double window_height) {
    const double box_width = 0.25 * window_width;
    const double box_height = 0.47 * window_height;
    // The tighter direction decides. At 1920 × 1080 both ratios are 0.4; at 1280 × 1024 the width
    // limits the scale to about 0.267.
    const double scale =
        std::min(box_width / texture_picture_width, box_height / texture_picture_height);
    const double width = texture_picture_width * scale;
    const double height = texture_picture_height * scale;
    const double centre_x = 0.2 * window_width;
    const double centre_y = (1.0 - 0.35) * window_height;
    return {centre_x - width / 2.0, centre_y - height / 2.0, width, height};
}

WindowPoint texture_marker_position(double sand, double clay, double window_width,
                                    double window_height) {
    const WindowRect rect = texture_picture_rect(window_width, window_height);
    const PicturePoint p = texture_picture_point(sand, clay);
    return {rect.left + p.u * rect.width, rect.top + p.v * rect.height};
}

// Dutch division by lutum (clay) content; below 8 % clay, sand against loam by the fraction
// finer than 63 µm.
const std::array<TextureClassArea, 7>& texture_class_areas() {
    // The last area is a triangle: its fourth corner only fills the array, and the count of 3
    // excludes it.
    static const std::array<TextureClassArea, 7> areas{{
        {"Zand", {{{100, 0}, {50, 0}, {50, 8}, {92, 8}}}, 4, {72, 4}},
        {"Leem", {{{50, 0}, {0, 0}, {0, 8}, {50, 8}}}, 4, {24, 4}},
        {"Lichte zavel", {{{92, 8}, {0, 8}, {0, 17.5}, {82.5, 17.5}}}, 4, {43.6, 12.75}},
        {"Zware zavel", {{{82.5, 17.5}, {0, 17.5}, {0, 25}, {75, 25}}}, 4, {39.6, 21.25}},
        {"Lichte klei", {{{75, 25}, {0, 25}, {0, 35}, {65, 35}}}, 4, {35, 30}},
        {"Matig zware klei", {{{65, 35}, {0, 35}, {0, 50}, {50, 50}}}, 4, {28.75, 42.5}},
        {"Zeer zware klei", {{{50, 50}, {0, 50}, {0, 100}, {0, 100}}}, 3, {17.5, 65}},
    }};
    return areas;
}

const char* texture_class_name(double sand, double clay) {
    // Limits are tested in rising order, so a value on a limit belongs to the heavier class: 25
    // clay is "Lichte klei". Below 8, exactly 50 sand counts as "Zand".
    if (clay < 8) return sand >= 50 ? "Zand" : "Leem";
    if (clay < 17.5) return "Lichte zavel";
    if (clay < 25) return "Zware zavel";
    if (clay < 35) return "Lichte klei";
    if (clay < 50) return "Matig zware klei";
    return "Zeer zware klei";
}

}  // namespace slik::assets
