#include "assets/texture_triangle.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace {

using slik::assets::texture_marker_position;
using slik::assets::texture_picture_point;
using slik::assets::texture_picture_rect;

// The marker placement the questionnaire inherited: a reference frame of 800 by 600 scaled
// by the window width, measured from the bottom-left corner. It was made for a 16:9
// window, where the picture must agree with it.
struct LegacyPoint {
    double x_from_left;
    double y_from_bottom;
};

LegacyPoint legacy_marker(double sand, double clay, double width) {
    const double x = 75 - clay / 1.2 + 1.65 * (100 - sand);
    const double y = 60 + clay * std::cos(30.0 * std::numbers::pi / 180.0) * 1.3;
    return {x * width / 800, y * width / 600};
}

TEST(TextureTriangle, CornersAreThePureFractions) {
    const auto sand = texture_picture_point(100, 0);
    const auto silt = texture_picture_point(0, 0);
    const auto clay = texture_picture_point(0, 100);
    EXPECT_DOUBLE_EQ(sand.u, slik::assets::texture_corner_sand.u);
    EXPECT_DOUBLE_EQ(sand.v, slik::assets::texture_corner_sand.v);
    EXPECT_DOUBLE_EQ(silt.u, slik::assets::texture_corner_silt.u);
    EXPECT_DOUBLE_EQ(clay.v, slik::assets::texture_corner_clay.v);
    // Sand left, silt right, clay on top, all inside the picture.
    EXPECT_LT(sand.u, clay.u);
    EXPECT_LT(clay.u, silt.u);
    EXPECT_LT(clay.v, sand.v);
    for (const auto& p : {sand, silt, clay}) {
        EXPECT_GT(p.u, 0.0);
        EXPECT_LT(p.u, 1.0);
        EXPECT_GT(p.v, 0.0);
        EXPECT_LT(p.v, 1.0);
    }
}

TEST(TextureTriangle, ReferencePointOnAFullHdWindow) {
    // Sand 30, clay 10 in a window 1920 px wide: 437.2 px from the left, 228.03 px up.
    const auto p = texture_marker_position(30, 10, 1920, 1080);
    EXPECT_NEAR(p.x, 437.2, 0.05);
    EXPECT_NEAR(1080 - p.y, 228.03, 0.05);
}

struct Composition {
    double sand;
    double clay;
};

class SixteenByNine : public ::testing::TestWithParam<double> {};

TEST_P(SixteenByNine, AgreesWithTheLegacyPlacementAtEveryWidth) {
    const double width = GetParam();
    const double height = width * 9.0 / 16.0;
    for (const Composition c : {Composition{100, 0},
                                {0, 0},
                                {0, 100},
                                {30, 10},
                                {60, 10},
                                {5, 35},
                                {33, 33},
                                {50, 50},
                                {92, 8}}) {
        const auto p = texture_marker_position(c.sand, c.clay, width, height);
        const auto legacy = legacy_marker(c.sand, c.clay, width);
        EXPECT_NEAR(p.x, legacy.x_from_left, 1e-4 * width) << c.sand << "/" << c.clay;
        EXPECT_NEAR(height - p.y, legacy.y_from_bottom, 1e-4 * width) << c.sand << "/" << c.clay;
    }
}

INSTANTIATE_TEST_SUITE_P(Widths, SixteenByNine,
                         ::testing::Values(1280.0, 1366.0, 1600.0, 1920.0, 2560.0, 3840.0));

TEST(TextureTriangle, OtherAspectRatiosFollowThePictureNotTheLegacyFrame) {
    // On a 16:10 or a 4:3 window the picture is fitted differently; the marker must stay on
    // the same point of the picture as shown.
    for (const auto& [width, height] :
         {std::pair{1920.0, 1200.0}, {1024.0, 768.0}, {2560.0, 1080.0}, {1000.0, 1400.0}}) {
        const auto rect = texture_picture_rect(width, height);
        EXPECT_NEAR(
            rect.width / rect.height,
            double(slik::assets::texture_picture_width) / slik::assets::texture_picture_height,
            1e-9);
        EXPECT_LE(rect.width, 0.25 * width + 1e-9);
        EXPECT_LE(rect.height, 0.47 * height + 1e-9);
        EXPECT_NEAR(rect.left + rect.width / 2, 0.2 * width, 1e-9);
        EXPECT_NEAR(rect.top + rect.height / 2, 0.65 * height, 1e-9);
        for (const Composition c : {Composition{100, 0}, {0, 0}, {0, 100}, {30, 10}}) {
            const auto p = texture_marker_position(c.sand, c.clay, width, height);
            const auto f = texture_picture_point(c.sand, c.clay);
            EXPECT_NEAR((p.x - rect.left) / rect.width, f.u, 1e-9);
            EXPECT_NEAR((p.y - rect.top) / rect.height, f.v, 1e-9);
        }
    }
}

TEST(TextureTriangle, SiltIsTheRemainder) {
    // Equal thirds lie at the centroid of the three corners.
    const auto centre = texture_picture_point(100.0 / 3, 100.0 / 3);
    const auto a = texture_picture_point(100, 0);
    const auto b = texture_picture_point(0, 0);
    const auto c = texture_picture_point(0, 100);
    EXPECT_NEAR(centre.u, (a.u + b.u + c.u) / 3, 1e-12);
    EXPECT_NEAR(centre.v, (a.v + b.v + c.v) / 3, 1e-12);
}

}  // namespace
