#pragma once

// Where a grain-size composition lies in the picture "textuur_driehoek.jpg", and where the
// questionnaire must draw its marker so that it lands on that point on screen. Pure
// arithmetic: the picture is drawn from these same numbers, and tests check the picture.

#include <array>

namespace slik::assets {

/// A point as fractions of the picture: u from its left edge, v from its top edge.
struct PicturePoint {
    double u;
    double v;
};

/// A point in window pixels, measured from the window's top-left corner.
struct WindowPoint {
    double x;
    double y;
};

/// A rectangle in window pixels, top-left origin.
struct WindowRect {
    double left;
    double top;
    double width;
    double height;
};

/// Pixel size of the picture; its aspect ratio is part of the mapping.
inline constexpr int texture_picture_width = 1200;
inline constexpr int texture_picture_height = 1269;

/// The triangle's corners in the picture: pure sand bottom left, pure silt bottom right,
/// pure clay at the top.
inline constexpr PicturePoint texture_corner_sand{0.075, 0.8664303};
inline constexpr PicturePoint texture_corner_silt{0.9, 0.8664303};
inline constexpr PicturePoint texture_corner_clay{0.4833333, 0.1566852};

/// The picture point of a composition with `sand` and `clay` percent (silt is the rest).
/// Not clamped: a composition outside the triangle maps outside it.
PicturePoint texture_picture_point(double sand, double clay);

/// The rectangle the picture occupies when shown in its questionnaire box (0.25 W by
/// 0.47 H, centred 0.2 W from the left and 0.35 H from the bottom), scaled to fit the box
/// with its aspect ratio kept and centred in it.
WindowRect texture_picture_rect(double window_width, double window_height);

/// Where the marker for `sand` and `clay` percent goes in a window of the given size.
WindowPoint texture_marker_position(double sand, double clay, double window_width,
                                    double window_height);

/// A point of the triangle as a composition: sand and clay percent (silt the rest).
struct Composition {
    double sand;
    double clay;
};

/// One class area of the triangle: its name, its corners and where its name is written.
struct TextureClassArea {
    const char* name;
    std::array<Composition, 4> corners;
    /// Corners used: 3 or 4.
    int corner_count;
    Composition label_at;
};

/// The seven class areas, the picture's and the report's, from sandy to heavy clay.
const std::array<TextureClassArea, 7>& texture_class_areas();

/// The name of the class of the triangle a composition falls in, by clay (lutum) content
/// and, below 8 % clay, sand: "Zand", "Leem", "Lichte zavel", "Zware zavel", "Lichte klei",
/// "Matig zware klei" or "Zeer zware klei", as the picture labels its areas.
const char* texture_class_name(double sand, double clay);

}  // namespace slik::assets
