#pragma once

#include <QColor>
#include <QImage>
#include <QString>

#include <array>
#include <filesystem>
#include <optional>

namespace slik::screens {

/// Subscores in the order costs/value, emissions, volumes, nature and system.
using Subscores = std::array<double, 4>;

/// The figure of one chart: 50.5 × 7.5 inches, its texts in points.
struct ChartFigure {
    static constexpr double width_in = 50.5;
    static constexpr double height_in = 7.5;
    static constexpr double category_pt = 80.0;
    static constexpr double value_pt = 60.0;
    static constexpr double value_shift_pt = 5.0;
    /// Plot area as fractions of the figure (x from the left, y from the bottom).
    static constexpr double plot_left = 0.3, plot_right = 0.6;
    static constexpr double plot_bottom = 0.1, plot_top = 0.9;
};

/// The bar colour of a value: (1/v, 1 − 1/v, 0), red at 1 turning green as v grows.
QColor bar_colour(double value);

/// The text of a bar's value: no decimals, halves to the even neighbour; "?" for every bar
/// of the placeholder (values summing to exactly 4).
QString bar_label(double value, const Subscores& all);

/// Draws the chart on a transparent image of the figure's size at `dpi` dots per inch.
QImage draw_subscore_chart(const Subscores& p, double dpi);

/// The chart file of a row position: "<charts_dir>/<positie2>.x.png", charts_dir being the
/// folder Barcharts of the folder the program writes in.
std::filesystem::path chart_path(const std::filesystem::path& charts_dir, int positie2);

/// Saves a drawn chart as the chart file of row position `positie2`, atomically, creating
/// charts_dir when it is missing. The path written, or nothing when the save failed (the
/// diagnostic log says why).
std::optional<std::filesystem::path> save_subscore_chart(const std::filesystem::path& charts_dir,
                                                         int positie2, const QImage& chart);

}  // namespace slik::screens
