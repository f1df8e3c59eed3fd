/*
 * Draws the four subscores of an assessment as horizontal bars on a transparent image and stores
 * such an image as a PNG. draw_subscore_chart turns the fractions and points of ChartFigure into
 * pixels for the given dpi, then asks bar_colour and bar_label for the look of each bar. Saving is
 * a separate step that encodes into memory first, so that a chart which cannot be encoded leaves
 * the chart file alone.
 */
#include "screens/results/plotter.hpp"

#include "common/diagnostic_log.hpp"
#include "common/errors.hpp"
#include "common/file_names.hpp"
#include "common/whole_file.hpp"

#include <QBuffer>
#include <QFont>
#include <QFontMetricsF>
#include <QImageWriter>
#include <QPainter>

#include <cfenv>
#include <cmath>
#include <system_error>

namespace slik::screens {

namespace {

// In the order of the bars from the bottom up, which is the reverse of the order in Subscores.
constexpr std::array<const char*, 4> category_names = {"Natuur en Systeem", "Volumes", "Emissies",
                                                       "Kosten/waarde"};

// Bars sit at 1..4 with thickness 0.8; the value range is widened by 5 % on each side, as
// a plotting facility fits its axis to the bars by default.
constexpr double bar_low = 1.0 - 0.4;
constexpr double bar_high = 4.0 + 0.4;
// 5 % of 4.4 - 0.6 = 3.8 is 0.19, so the axis runs from 0.41 to 4.59.
constexpr double y_margin = 0.05 * (bar_high - bar_low);
constexpr double y_min = bar_low - y_margin;
constexpr double y_max = bar_high + y_margin;

QFont font_of(double points, double dpi) {
    QFont font;
    // A point is 1/72 inch: 80 points at 36 dpi give 40 pixels. The floor of 1 is there because Qt
    // takes no pixel size of zero.
    font.setPixelSize(std::max(1, static_cast<int>(std::lround(points * dpi / 72.0))));
    return font;
}

}  // namespace

QColor bar_colour(double value) {
    // A value of 8 gives red 0.125 and green 0.875. Values between 0 and 1 would give more than 1
    // and are held at full red.
    const double red = std::clamp(1.0 / value, 0.0, 1.0);
    QColor c;
    c.setRgbF(static_cast<float>(red), static_cast<float>(1.0 - red), 0.0f, 1.0f);
    return c;
}

QString bar_label(double value, const Subscores& all) {
    if (all[0] + all[1] + all[2] + all[3] == 4.0) return QStringLiteral("?");
    if (!std::isfinite(value)) return QStringLiteral("nan");
    // nearbyint follows the rounding mode of the thread, so the mode is set for this one call and
    // put back: 2.5 becomes 2 and 3.5 becomes 4.
    const int previous = std::fegetround();
    std::fesetround(FE_TONEAREST);
    const double rounded = std::nearbyint(value);
    std::fesetround(previous);
    return QString::number(rounded, 'f', 0);
}

QImage draw_subscore_chart(const Subscores& p, double dpi) {
    const int width = std::max(1, static_cast<int>(std::lround(ChartFigure::width_in * dpi)));
    const int height = std::max(1, static_cast<int>(std::lround(ChartFigure::height_in * dpi)));
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);

    const double left = ChartFigure::plot_left * width;
    const double right = ChartFigure::plot_right * width;
    const double top = (1.0 - ChartFigure::plot_top) * height;
    const double bottom = (1.0 - ChartFigure::plot_bottom) * height;
    // Values run from 0 to 10 across the plot area; nothing here clips a larger one.
    const auto x_of = [&](double v) { return left + (right - left) * v / 10.0; };
    const auto y_of = [&](double y) {
        // Image rows count downwards while positions count upwards, hence the subtraction from
        // bottom.
        return bottom - (bottom - top) * (y - y_min) / (y_max - y_min);
    };

    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);

    const QFont category_font = font_of(ChartFigure::category_pt, dpi);
    const QFont value_font = font_of(ChartFigure::value_pt, dpi);
    const double shift = ChartFigure::value_shift_pt * dpi / 72.0;
    const double label_gap = 7.0 * dpi / 72.0;  // tick length and padding of an axis label

    for (int k = 0; k < 4; ++k) {
        const double position = k + 1.0;
        // Position 1 is the lowest bar and shows p[3]; position 4, at the top, shows p[0].
        const double value = p[static_cast<std::size_t>(3 - k)];
        const double y_top = y_of(position + 0.4);
        const double y_bottom = y_of(position - 0.4);
        const double centre = y_of(position);

        if (std::isfinite(value)) {
            // A negative value puts the second corner left of the first; normalized() swaps them
            // so that the rectangle keeps a positive width.
            const QRectF bar(QPointF(x_of(0.0), y_top), QPointF(x_of(value), y_bottom));
            painter.fillRect(bar.normalized(), bar_colour(value));
        }

        painter.setFont(category_font);
        painter.setPen(Qt::black);
        // As tall as the image and centred on the bar, so that the text is centred on it whatever
        // the font height.
        const QRectF name_box(0.0, centre - height / 2.0, left - label_gap, height);
        painter.drawText(name_box, Qt::AlignRight | Qt::AlignVCenter,
                         QString::fromUtf8(category_names[static_cast<std::size_t>(k)]));

        painter.setFont(value_font);
        painter.setPen(Qt::white);
        // The text starts 0.8 units before the end of the bar: at 7.2 for a value of 8, plus the
        // shift. Without a finite value it starts at the axis.
        const double anchor = std::isfinite(value) ? x_of(value - 0.8) + shift : x_of(0.0) + shift;
        const QRectF value_box(anchor, centre - height / 2.0, width - anchor, height);
        painter.drawText(value_box, Qt::AlignLeft | Qt::AlignVCenter, bar_label(value, p));
    }
    // The painter must let go of the image before the image is handed to the caller.
    painter.end();
    return image;
}

std::filesystem::path chart_path(const std::filesystem::path& charts_dir, int positie2) {
    return charts_dir / (std::to_string(positie2) + ".x.png");
}

std::optional<std::filesystem::path> save_subscore_chart(const std::filesystem::path& charts_dir,
                                                         int positie2, const QImage& chart) {
    const std::filesystem::path path = chart_path(charts_dir, positie2);
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);
    QBuffer png;
    png.open(QIODevice::WriteOnly);
    QImageWriter writer(&png, "png");
    // Speed over size, as the file is rewritten at every refresh: zlib's fastest level. Qt
    // spreads zlib's levels 0-9 over 0-100, so 1 would store the pixels uncompressed (850 KiB
    // a chart, against 17 KiB for about 1 ms more encoding).
    writer.setCompression(11);
    if (!writer.write(chart)) {
        diagnostic_log().warn("the chart {} cannot be encoded: {}", utf8_of(path),
                              writer.errorString().toStdString());
        return std::nullopt;
    }
    try {
        write_file_atomically(path, std::string_view(png.data().constData(),
                                                     static_cast<std::size_t>(png.data().size())));
    } catch (const MissingEntryError& e) {
        diagnostic_log().warn("{}", e.what());
        return std::nullopt;
    }
    return path;
}

}  // namespace slik::screens
