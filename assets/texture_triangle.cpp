#include "assets/texture_triangle.hpp"

#include <algorithm>

namespace slik::assets {

PicturePoint texture_picture_point(double sand, double clay) {
    const double s = sand / 100.0;
    const double c = clay / 100.0;
    const double m = 1.0 - s - c;
    return {s * texture_corner_sand.u + m * texture_corner_silt.u + c * texture_corner_clay.u,
            s * texture_corner_sand.v + m * texture_corner_silt.v + c * texture_corner_clay.v};
}

WindowRect texture_picture_rect(double window_width, double window_height) {
    const double box_width = 0.25 * window_width;
    const double box_height = 0.47 * window_height;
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

}  // namespace slik::assets
