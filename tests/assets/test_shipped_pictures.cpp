/*
 * Opens the picture files under SLIK_APP_DIR and checks their size, transparency and pixels. The
 * table of pictures and the icon sizes are each walked in one loop, with a trace naming the entry
 * that failed. The triangle tests share a fixture that loads one picture and turns a sand and clay
 * composition into a pixel through texture_picture_point, so the drawing and the mapping are
 * checked against each other.
 */
#include "assets/texture_triangle.hpp"
#include "common/program_paths.hpp"

#include <QColor>
#include <QFileInfo>
#include <QImage>
#include <QSize>
#include <QString>

#include <gtest/gtest.h>

#include <cmath>

namespace {

// SLIK_APP_DIR must be a string literal, because it is joined to "/" at compile time.
QString app_path(const QString& relative) { return QStringLiteral(SLIK_APP_DIR "/") + relative; }

struct Shipped {
    const char* path;
    int width;
    int height;
    bool sits_on_the_page;  // a button or icon: its corners must be transparent
};

// Every picture the screens read, with the size it is drawn at.
const Shipped shipped[] = {
    {"Button_icons/menu_button.png", 384, 216, true},
    {"Button_icons/pdf.png", 256, 256, true},
    {"Button_icons/warning.png", 256, 256, true},
    {"Button_icons/info_logo - Copy.png", 311, 250, true},
    {"Button_icons/info_logo.jpg", 256, 256, false},
    {"Button_icons/plus.jpg", 256, 256, false},
    {"Button_icons/dropdown_button1.png", 480, 120, true},
    {"Button_icons/dropdown_button2.png", 800, 100, true},
    {"Button_icons/button.png", 480, 120, true},
    {"Button_icons/button4.png", 480, 120, true},
    {"Button_icons/movie.png", 768, 432, true},
    {"Button_icons/ZRW_kalder.png", 1920, 1080, false},
    {"Button_icons/KALDER_logo.png", 960, 300, true},
    {"Button_icons/Ostreva.png", 960, 300, true},
    {"Button_icons/BBK1.png", 1400, 300, true},
    {"Button_icons/BBK2.png", 1400, 300, true},
    {"Button_icons/BBK3.png", 1400, 300, true},
    {"Button_icons/textuur_driehoek.jpg", slik::assets::texture_picture_width,
     slik::assets::texture_picture_height, false},
    {"toep_icons/Storten.png", 720, 300, true},
    {"toep_icons/Op de kant.png", 720, 300, true},
    {"toep_icons/Oeverblokken.png", 720, 300, true},
    {"toep_icons/Dijkversterking.png", 720, 300, true},
    {"toep_icons/Weilanddepot.png", 720, 300, true},
    {"toep_icons/Terreinophoging.png", 720, 300, true},
    {"toep_icons/Afdekken Stortplaats.png", 720, 300, true},
    {"toep_icons/Wegophoging.png", 720, 300, true},
    {"energie_labels/D.png", 768, 200, true},
    {"energie_labels/C.png", 768, 200, true},
    {"energie_labels/B.png", 768, 200, true},
    {"energie_labels/A.png", 768, 200, true},
    {"energie_labels/A+.png", 768, 200, true},
    {"energie_labels/A++.png", 768, 200, true},
    {"energie_labels/energie-efficientieklassen.jpg", 906, 600, false},
};

TEST(ShippedPictures, EveryPictureIsThereAndDrawn) {
    for (const Shipped& s : shipped) {
        SCOPED_TRACE(s.path);
        const QFileInfo info(app_path(QString::fromUtf8(s.path)));
        // A fatal assertion returns from the whole test, so the entries after a missing or
        // unreadable picture are not checked in that run.
        ASSERT_TRUE(info.isFile());
        // Bounds in bytes: above 1500 and below 3 MiB, which is 3145728.
        EXPECT_GT(info.size(), 1500);
        EXPECT_LT(info.size(), 3 * 1024 * 1024);
        const QImage image(info.filePath());
        ASSERT_FALSE(image.isNull());
        EXPECT_EQ(image.width(), s.width);
        EXPECT_EQ(image.height(), s.height);
        // A picture without an alpha channel comes out of this conversion with alpha 255, so JPEG
        // and PNG files can go through the same corner check.
        const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
        // Pixel indices end at width - 1 and height - 1: for the 384 by 216 menu button the last
        // corner is (383, 215).
        for (const QPoint corner : {QPoint(0, 0), QPoint(s.width - 1, 0), QPoint(0, s.height - 1),
                                    QPoint(s.width - 1, s.height - 1)}) {
            const int alpha = qAlpha(argb.pixel(corner));
            if (s.sits_on_the_page) {
                EXPECT_EQ(alpha, 0) << corner.x() << "," << corner.y();
            } else {
                EXPECT_EQ(alpha, 255);
            }
        }
        // Not a blank canvas: many different colours.
        QSet<QRgb> colours;
        // Reading each third pixel of each third row keeps the set small: 384 by 216 gives 128 *
        // 72 = 9216 samples.
        for (int y = 0; y < argb.height(); y += 3) {
            for (int x = 0; x < argb.width(); x += 3) {
                colours.insert(argb.pixel(x, y));
            }
        }
        // The values include alpha, so two pixels that differ only in transparency count as two
        // colours.
        EXPECT_GT(colours.size(), 12);
    }
}

// The desktop entry's icon in the icon theme: one square picture per size, on a transparent
// ground.
TEST(ShippedPictures, ProgramIconIsDrawnAtEveryThemeSize) {
    for (const int size : slik::application_icon_sizes) {
        SCOPED_TRACE(size);
        const QString file =
            app_path(QStringLiteral("icons/")) +
            QString::fromStdString(slik::application_icon_file(size).generic_string());
        // Converting a null image gives a null image again, so a file that failed to load is still
        // caught by the assertion below.
        const QImage image = QImage(file).convertToFormat(QImage::Format_ARGB32);
        ASSERT_FALSE(image.isNull()) << file.toStdString();
        EXPECT_EQ(image.size(), QSize(size, size));
        // Alpha up to 29 of 255 passes, which leaves room for a faint edge in the corner; the
        // centre has to be fully opaque.
        EXPECT_LT(qAlpha(image.pixel(0, 0)), 30);
        EXPECT_LT(qAlpha(image.pixel(size - 1, size - 1)), 30);
        EXPECT_EQ(qAlpha(image.pixel(size / 2, size / 2)), 255);
    }
}

TEST(ShippedPictures, ChartFolderExists) {
    // isDir is false both for a missing path and for a plain file of that name.
    EXPECT_TRUE(QFileInfo(app_path(QStringLiteral("Barcharts"))).isDir());
}

// Each test gets its own fixture object, so the picture is decoded again for each one.
class TrianglePicture : public ::testing::Test {
protected:
    void SetUp() override {
        picture_ = QImage(app_path(QStringLiteral("Button_icons/textuur_driehoek.jpg")))
                       .convertToFormat(QImage::Format_RGB32);
        // A fatal failure in SetUp keeps the test body from running, so at and colour do not work
        // on a null image.
        ASSERT_FALSE(picture_.isNull());
    }

    // Scales the fractions u and v by the picture's size and leaves the result unrounded, so
    // callers can still do geometry on it. Silt is not passed, being the remainder: sand 30 and
    // clay 10 mean silt 60.
    QPointF at(double sand, double clay) const {
        const auto p = slik::assets::texture_picture_point(sand, clay);
        return {p.u * picture_.width(), p.v * picture_.height()};
    }

    // Rounds to the nearest pixel, so x = 10.6 reads column 11. The point has to lie inside the
    // picture.
    QColor colour(const QPointF& p) const {
        return QColor(picture_.pixel(static_cast<int>(std::lround(p.x())),
                                     static_cast<int>(std::lround(p.y()))));
    }

    QImage picture_;
};

// The three factors add up to 1, so the result runs from 0 for black to 255 for white.
double luminance(const QColor& c) { return 0.299 * c.red() + 0.587 * c.green() + 0.114 * c.blue(); }

TEST_F(TrianglePicture, CornersAndSidesAreWhereTheMarkerGoes) {
    // Pure sand, pure silt and pure clay, in that order.
    const QPointF corners[] = {at(100, 0), at(0, 0), at(0, 100)};
    const QPointF centroid = (corners[0] + corners[1] + corners[2]) / 3;
    for (const QPointF& corner : corners) {
        SCOPED_TRACE(QStringLiteral("corner %1,%2").arg(corner.x()).arg(corner.y()).toStdString());
        EXPECT_LT(luminance(colour(corner)), 110);
        QPointF outward = corner - centroid;
        // Scaled to length 1, so the factors 28 and 30 below are distances in pixels.
        outward /= std::hypot(outward.x(), outward.y());
        // Beyond the corner the ground has to be nearly white. This fails if the mapped corner
        // lies too far inside the drawn triangle.
        EXPECT_GT(luminance(colour(corner + outward * 28)), 235);
        EXPECT_GT(luminance(colour(corner - outward * 30)),
                  60);  // inside: a class fill, not the outline
    }
    // The sides run between the corners.
    for (const auto& [sand, clay] : {std::pair{55.0, 0.0}, {0.0, 45.0}, {45.0, 55.0}}) {
        SCOPED_TRACE(QStringLiteral("side %1/%2").arg(sand).arg(clay).toStdString());
        // One point on each side, where one fraction is zero: 55/0 has no clay, 0/45 no sand, and
        // 45/55 adds up to 100, so no silt. Each has to hit the dark outline.
        EXPECT_LT(luminance(colour(at(sand, clay))), 110);
    }
}

TEST_F(TrianglePicture, ClassesLieWhereTheirCompositionsMap) {
    struct Sample {
        const char* texture;
        double sand;
        double clay;
        QColor fill;
    };
    // One composition for each class, with the colour expected at its mapped point.
    const Sample samples[] = {
        {"Zand", 92.5, 2.5, QColor(0xF1, 0xE3, 0xB8)},
        {"Leem", 15, 3, QColor(0xE2, 0xD6, 0xB4)},
        {"Lichte zavel", 74, 12.5, QColor(0xDD, 0xC0, 0x8E)},
        {"Zware zavel", 67, 21.5, QColor(0xCB, 0xA4, 0x72)},
        {"Lichte klei", 55, 32, QColor(0xB3, 0x86, 0x5B)},
        {"Matig zware klei", 4, 43, QColor(0x97, 0x6B, 0x4A)},
        {"Zeer zware klei", 16, 76, QColor(0x74, 0x51, 0x3A)},
    };
    for (const Sample& s : samples) {
        SCOPED_TRACE(s.texture);
        const QColor seen = colour(at(s.sand, s.clay));
        // The margin of 14 per channel absorbs JPEG rounding: red 0xF1 is 241, so 227 to 255
        // passes.
        EXPECT_NEAR(seen.red(), s.fill.red(), 14);
        EXPECT_NEAR(seen.green(), s.fill.green(), 14);
        EXPECT_NEAR(seen.blue(), s.fill.blue(), 14);
    }
}

}  // namespace
