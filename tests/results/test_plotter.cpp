#include "screens/results/plotter.hpp"

#include "screens/results/chart_files.hpp"
#include "screens/ui/image_cache.hpp"
#include "tests/support/captured_log.hpp"
#include "tests/support/temp_dir.hpp"

#include <QImage>

#include <gtest/gtest.h>

#include <filesystem>

namespace slik::screens {
namespace {

constexpr double dpi = 24.0;

// The centre row of the bar at position k (1 = bottom, 4 = top) in image pixels.
int bar_row(const QImage& image, int k) {
    const double y_min = 0.6 - 0.19, y_max = 4.4 + 0.19;
    const double top = 0.1 * image.height(), bottom = 0.9 * image.height();
    return static_cast<int>(bottom - (bottom - top) * (k - y_min) / (y_max - y_min));
}
int x_of(const QImage& image, double v) {
    return static_cast<int>(image.width() * (0.3 + 0.3 * v / 10.0));
}

TEST(Plotter, ValueLabelsRoundHalvesToEvenAndPlaceholderShowsQuestionMarks) {
    struct Case {
        Subscores p;
        std::array<const char*, 4> labels;
    };
    const Case cases[] = {
        {{9.91, 5.5, 1.09, 4.5}, {"10", "6", "1", "4"}},
        {{2.5, 3.5, 0.5, 10}, {"2", "4", "0", "10"}},
        {{1, 1, 1, 1}, {"?", "?", "?", "?"}},
        {{1, 1, 1, 1.5}, {"1", "1", "1", "2"}},
    };
    for (const Case& c : cases)
        for (std::size_t i = 0; i < 4; ++i)
            EXPECT_EQ(bar_label(c.p[i], c.p), QString::fromUtf8(c.labels[i]));
}

TEST(Plotter, BarColourRunsFromRedToGreen) {
    const auto rgb = [](double v) {
        const QColor c = bar_colour(v);
        return std::array<double, 3>{c.redF(), c.greenF(), c.blueF()};
    };
    EXPECT_NEAR(rgb(1)[0], 1.0, 1e-4);
    EXPECT_NEAR(rgb(1)[1], 0.0, 1e-4);
    EXPECT_NEAR(rgb(2)[0], 0.5, 1e-4);
    EXPECT_NEAR(rgb(2)[1], 0.5, 1e-4);
    EXPECT_NEAR(rgb(10)[0], 0.1, 1e-4);
    EXPECT_NEAR(rgb(10)[1], 0.9, 1e-4);
    EXPECT_NEAR(rgb(10)[2], 0.0, 1e-4);
}

TEST(Plotter, FigureIsTransparentWithBarsInThePlotAreaTopDownCostsFirst) {
    const QImage image = draw_subscore_chart({8, 2, 5, 10}, dpi);
    EXPECT_EQ(image.width(), static_cast<int>(std::lround(50.5 * dpi)));
    EXPECT_EQ(image.height(), static_cast<int>(std::lround(7.5 * dpi)));
    EXPECT_TRUE(image.hasAlphaChannel());
    // Corners and the right 40 % are empty.
    EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0);
    EXPECT_EQ(qAlpha(image.pixel(image.width() - 1, image.height() - 1)), 0);
    for (int x = static_cast<int>(image.width() * 0.61); x < image.width(); x += 37)
        for (int y = 0; y < image.height(); y += 11)
            ASSERT_EQ(qAlpha(image.pixel(x, y)), 0) << x << "," << y;

    // The top bar is costs (8): coloured near its start, empty beyond 8.
    const int top = bar_row(image, 4);
    const QColor inside = image.pixelColor(x_of(image, 1.0), top);
    EXPECT_EQ(inside.alpha(), 255);
    EXPECT_NEAR(inside.redF(), 1.0 / 8, 0.02);
    EXPECT_NEAR(inside.greenF(), 1.0 - 1.0 / 8, 0.02);
    EXPECT_EQ(qAlpha(image.pixel(x_of(image, 8.3), top)), 0);
    // Emissions (2) second from the top: empty at 2.5.
    EXPECT_EQ(qAlpha(image.pixel(x_of(image, 2.5), bar_row(image, 3))), 0);
    EXPECT_GT(qAlpha(image.pixel(x_of(image, 0.5), bar_row(image, 3))), 0);
    // Nature (10) at the bottom reaches the end of the plot area.
    EXPECT_EQ(qAlpha(image.pixel(x_of(image, 9.95), bar_row(image, 1))), 255);
    // The category names stand left of the value 0.
    bool text_left = false;
    for (int x = 0; x < x_of(image, 0) - 2 && !text_left; ++x)
        text_left = qAlpha(image.pixel(x, bar_row(image, 4))) > 0;
    EXPECT_TRUE(text_left);
}

TEST(Plotter, SavesUnderBarchartsCreatingTheFolderAndOverwrites) {
    test::TempDir dir;
    const auto first =
        save_subscore_chart(dir / "Barcharts", 3, draw_subscore_chart({9, 9, 9, 9}, dpi));
    ASSERT_TRUE(first);
    EXPECT_EQ(*first, dir.path() / "Barcharts" / "3.x.png");
    const QImage a(QString::fromStdString(first->string()));
    ASSERT_FALSE(a.isNull());
    save_subscore_chart(dir / "Barcharts", 3, draw_subscore_chart({2, 2, 2, 2}, dpi));
    const QImage b(QString::fromStdString(first->string()));
    EXPECT_NE(a, b);
    EXPECT_EQ(qAlpha(b.pixel(x_of(b, 5), bar_row(b, 4))), 0);
    // Mostly transparent, the picture compresses far below its raw pixels.
    EXPECT_LT(std::filesystem::file_size(*first), b.sizeInBytes() / 10);
}

TEST(Plotter, AFailedSaveReportsNothingWritten) {
    test::TempDir dir;
    test::write_file(dir.path() / "Barcharts", "not a folder");
    EXPECT_FALSE(save_subscore_chart(dir / "Barcharts", 0, draw_subscore_chart({5, 5, 5, 5}, dpi)));
}

// Pixels in which two pictures differ; a picture of another size differs everywhere.
int differing_pixels(const QImage& a, const QImage& b) {
    if (a.size() != b.size()) return std::max(a.width() * a.height(), b.width() * b.height());
    int n = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) n += a.pixel(x, y) != b.pixel(x, y);
    return n;
}

QImage file_as_the_page_read_it(const std::filesystem::path& file) {
    return ui::load_image(QString::fromStdString(file.string()), false);
}

// The page shows a chart as drawn instead of reading its file back: the two must be the
// same picture, antialiased edges and half-transparent text included.
TEST(ChartFiles, AFileDecodesToTheChartAsDrawnPixelForPixel) {
    const Subscores cases[] = {
        {9.91, 5.5, 1.09, 4.5}, {1, 1, 1, 1}, {10, 10, 10, 10}, {1.2, 7.77, 3.5, 2.01}};
    test::TempDir dir;
    ChartFiles files(dir / "Barcharts");
    std::vector<QImage> drawn;
    for (const Subscores& p : cases) {
        drawn.push_back(draw_subscore_chart(p, dpi));
        files.write(static_cast<int>(drawn.size() - 1), drawn.back());
    }
    files.wait();
    for (std::size_t i = 0; i < drawn.size(); ++i) {
        const QImage read =
            file_as_the_page_read_it(chart_path(dir / "Barcharts", static_cast<int>(i)));
        ASSERT_FALSE(read.isNull()) << i;
        EXPECT_EQ(read.format(), drawn[i].format());
        EXPECT_EQ(differing_pixels(read, drawn[i]), 0) << i;
    }
}

// Refreshes in quick succession hand over charts while older files of the same position are
// still being written; each file must end with the last chart given for its position.
TEST(ChartFiles, TheNewestChartOfAPositionWinsAndTheOwnerFinishesTheFiles) {
    test::TempDir dir;
    std::array<QImage, 3> last;
    {
        ChartFiles files(dir / "Barcharts");
        for (int round = 0; round < 12; ++round)
            for (int position = 0; position < 3; ++position) {
                const double v = 1.0 + (round * 3 + position) % 10;
                last[static_cast<std::size_t>(position)] =
                    draw_subscore_chart({v, 11.0 - v, v, 5}, dpi);
                files.write(position, last[static_cast<std::size_t>(position)]);
            }
    }  // no wait(): destroying the writer finishes what it was given
    for (int position = 0; position < 3; ++position)
        EXPECT_EQ(
            differing_pixels(file_as_the_page_read_it(chart_path(dir / "Barcharts", position)),
                             last[static_cast<std::size_t>(position)]),
            0)
            << position;
    for (const auto& entry : std::filesystem::directory_iterator(dir / "Barcharts"))
        EXPECT_FALSE(entry.path().filename().string().ends_with(".tmp")) << entry.path();
}

TEST(ChartFiles, AFailedWriteIsLoggedWithTheFileAndTheOthersAreStillWritten) {
    test::CapturedDiagnostics log;
    test::TempDir dir;
    std::filesystem::create_directories(dir / "Barcharts" / "1.x.png");  // a folder in the way
    ChartFiles files(dir / "Barcharts");
    files.write(1, draw_subscore_chart({5, 5, 5, 5}, dpi));
    files.write(2, draw_subscore_chart({5, 5, 5, 5}, dpi));
    files.wait();
    EXPECT_NE(log.str().find((dir / "Barcharts" / "1.x.png").string()), std::string::npos)
        << log.str();
    EXPECT_NE(log.str().find("WARNING"), std::string::npos) << log.str();
    EXPECT_TRUE(std::filesystem::is_regular_file(chart_path(dir / "Barcharts", 2)));
}

}  // namespace
}  // namespace slik::screens
