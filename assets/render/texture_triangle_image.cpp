// The soil texture triangle of questionnaire page 3. Its corners lie where the shared
// geometry says, so the questionnaire's marker lands on the composition typed in.

#include "assets/render/canvas.hpp"
#include "assets/render/pictures.hpp"
#include "assets/texture_triangle.hpp"

#include <QFontMetricsF>
#include <QPolygonF>

#include <cmath>

namespace slik::assets {
namespace {

using namespace palette;

// Scales the shared fractions by the picture's width and height, so the sand corner, at(100, 0),
// lands near pixel (90, 1099.5). Everything placed by composition goes through here and so stays
// in step with the marker.
QPointF at(double sand, double clay) {
    const PicturePoint p = texture_picture_point(sand, clay);
    return {p.u * texture_picture_width, p.v * texture_picture_height};
}

// Takes just the first corner_count corners, because the array holds four entries even for a
// three-cornered area and the spare one would add a stray vertex. The path is closed explicitly so
// that stroking it also draws the side from the last corner back to the first.
QPainterPath region(const TextureClassArea& area) {
    QPolygonF polygon;
    for (int i = 0; i < area.corner_count; ++i)
        polygon << at(area.corners[static_cast<std::size_t>(i)].sand,
                      area.corners[static_cast<std::size_t>(i)].clay);
    QPainterPath path;
    path.addPolygon(polygon);
    path.closeSubpath();
    return path;
}

struct TextureClass {
    QString name;
    QPainterPath area;
    QColor fill;
    QColor text;
    double label_sand;
    double label_clay;
};

// Moves the origin to the centre before rotating, so the text turns about its own middle instead
// of swinging round the picture's corner. Positive degrees turn clockwise on screen, and save and
// restore keep the turn away from later drawing.
void draw_rotated_text(QPainter& p, const QPointF& centre, double degrees, const QString& text,
                       const QFont& font, const QColor& colour) {
    p.save();
    p.translate(centre);
    p.rotate(degrees);
    draw_centred_text(p, QPointF(0, 0), text, font, colour);
    p.restore();
}

// Paints back to front: fills, grid, class borders, names, frame, ticks, axis titles and legend.
// Each layer covers the ones before it, so moving a step changes what stays visible.
QImage texture_triangle() {
    QImage image = blank_image(texture_picture_width, texture_picture_height, Qt::white);
    QPainter p;
    begin_smooth(p, image);

    const QColor dark_text = sediment_dark;
    // Fill and text colour by position: entry i belongs to area i of texture_class_areas(), so
    // reordering the areas recolours them, and another area needs another pair here. The four
    // lighter fills carry dark text, the three darker ones white.
    const std::array<std::pair<QColor, QColor>, 7> colours = {{
        {QColor(0xF1, 0xE3, 0xB8), dark_text},
        {QColor(0xE2, 0xD6, 0xB4), dark_text},
        {QColor(0xDD, 0xC0, 0x8E), dark_text},
        {QColor(0xCB, 0xA4, 0x72), dark_text},
        {QColor(0xB3, 0x86, 0x5B), Qt::white},
        {QColor(0x97, 0x6B, 0x4A), Qt::white},
        {QColor(0x74, 0x51, 0x3A), Qt::white},
    }};
    std::vector<TextureClass> classes;
    for (std::size_t i = 0; i < texture_class_areas().size(); ++i) {
        const TextureClassArea& area = texture_class_areas()[i];
        classes.push_back({QString::fromUtf8(area.name), region(area), colours[i].first,
                           colours[i].second, area.label_at.sand, area.label_at.clay});
    }

    // No outline yet: the borders are stroked after the grid, which would otherwise run across
    // them.
    p.setPen(Qt::NoPen);
    for (const TextureClass& c : classes) {
        p.setBrush(c.fill);
        p.drawPath(c.area);
    }

    // Grid every 10 %, light over the fills.
    p.setPen(QPen(QColor(255, 255, 255, 120), 2));
    // Each line holds one share constant. For v = 30 the clay line runs from 70 % sand to 70 %
    // silt, the sand line from 70 % silt to 70 % clay, and the silt line from 70 % sand to 70 %
    // clay. The values 0 and 100 are left out, being the sides and corners themselves.
    for (int v = 10; v < 100; v += 10) {
        p.drawLine(at(100 - v, v), at(0, v));        // clay
        p.drawLine(at(v, 0), at(v, 100 - v));        // sand
        p.drawLine(at(100 - v, 0), at(0, 100 - v));  // silt
    }

    p.setPen(QPen(QColor(0x4A, 0x33, 0x23, 150), 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    // The brush still holds the last class's fill; without clearing it, drawPath would paint over
    // the grid and the other classes. The frame further down relies on this too.
    p.setBrush(Qt::NoBrush);
    for (const TextureClass& c : classes) {
        p.drawPath(c.area);
    }

    for (const TextureClass& c : classes) {
        const QPointF centre = at(c.label_sand, c.label_clay);
        // At least 9 px on a 1366 × 768 screen, where the picture shows at about 0.22.
        const double size = 42;
        draw_centred_text(p, centre, c.name, dejavu(size, true, true), c.text);
    }

    const QPointF sand_corner = at(100, 0);
    const QPointF silt_corner = at(0, 0);
    const QPointF clay_corner = at(0, 100);
    p.setPen(QPen(sediment_dark, 5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPath(polygon_path({sand_corner, silt_corner, clay_corner}));

    // Ticks and values: clay read along horizontal lines to the left side, silt along lines
    // parallel to the left side out to the right side, sand along lines parallel to the
    // right side down to the base.
    const auto unit = [](QPointF v) { return v / std::hypot(v.x(), v.y()); };
    const QPointF clay_out(-1, 0);
    // Runs along the left side from sand to clay, about (0.48, -0.88), so it points up and outward
    // from the right side and continues the silt grid lines.
    const QPointF silt_out = unit(clay_corner - sand_corner);
    // Runs along the right side from clay to silt, about (0.49, 0.87), so it points down and
    // outward from the base and continues the sand grid lines.
    const QPointF sand_out = unit(silt_corner - clay_corner);
    // About 9.5 px on the screen at 1366 × 768, where the picture is shown at about 0.22.
    const QFont tick_font = dejavu(44);
    p.setPen(QPen(sediment_dark, 3, Qt::SolidLine, Qt::RoundCap));
    for (int v = 0; v <= 100; v += 10) {
        const QString text = QString::number(v);
        // For v = 30 the three points are 30 % clay on the left side, 30 % silt on the right side
        // and 30 % sand on the base. Each corner gets two ticks, the 100 of its own share and the
        // 0 of another.
        const QPointF clay_point = at(100 - v, v);
        const QPointF silt_point = at(0, 100 - v);
        const QPointF sand_point = at(v, 0);
        // Set in every round, so the ticks do not depend on the pen left behind by the numbers of
        // the round before.
        p.setPen(QPen(sediment_dark, 3, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(clay_point, clay_point + clay_out * 14);
        p.drawLine(silt_point, silt_point + silt_out * 14);
        p.drawLine(sand_point, sand_point + sand_out * 14);
        draw_centred_text(p, clay_point + clay_out * 52, text, tick_font, slate);
        draw_centred_text(p, silt_point + silt_out * 50 + QPointF(12, 0), text, tick_font, slate);
        draw_centred_text(p, sand_point + sand_out * 50 + QPointF(0, 8), text, tick_font, slate);
    }

    const QFont axis_font = dejavu(42, true);
    // Since y grows downward, this comes to about -61 degrees and the clay title reads upward
    // along the left side. The right side gives about +61 degrees, so the silt title reads
    // downward; both arrows point to where their share grows.
    const double left_angle =
        std::atan2(clay_corner.y() - sand_corner.y(), clay_corner.x() - sand_corner.x()) * 180 /
        M_PI;
    const double right_angle =
        std::atan2(silt_corner.y() - clay_corner.y(), silt_corner.x() - clay_corner.x()) * 180 /
        M_PI;
    const QPointF left_mid = (sand_corner + clay_corner) / 2;
    const QPointF right_mid = (clay_corner + silt_corner) / 2;
    // A quarter turn of the side's direction: (0.48, -0.88) becomes (-0.88, -0.48), up and to the
    // left, away from the triangle. The right side's normal is made the same way and points up and
    // to the right.
    const QPointF left_normal(silt_out.y(), -silt_out.x());
    const QPointF right_normal(sand_out.y(), -sand_out.x());
    draw_rotated_text(p, left_mid + left_normal * 110, left_angle, QStringLiteral("Klei (%)  →"),
                      axis_font, water);
    draw_rotated_text(p, right_mid + right_normal * 105, right_angle, QStringLiteral("Silt (%)  →"),
                      axis_font, water);
    draw_centred_text(p, (sand_corner + silt_corner) / 2 + QPointF(0, 118),
                      QStringLiteral("←  Zand (%)"), axis_font, water);

    draw_text_in(p, QRectF(40, 34, 600, 60), Qt::AlignLeft | Qt::AlignVCenter,
                 QStringLiteral("Textuurdriehoek"), dejavu(50, true), navy);
    // The legend in the free corner right of the clay corner, as large as the ticks.
    const QFont note = dejavu(42);
    // The box spans x 640 to 1180, which keeps it right of the clay corner at x = 580.
    draw_text_in(p, QRectF(640, 34, 540, 180), Qt::AlignRight | Qt::AlignTop,
                 QStringLiteral("Klei (lutum)  < 2 µm\nSilt  2 – 63 µm\nZand  63 µm – 2 mm"), note,
                 slate);
    // Painting must finish before the image is handed over, so that no painter is still active on
    // it.
    p.end();
    return image;
}

}  // namespace

// Registers the function itself, not its result, so nothing is drawn at this point.
void add_texture_triangle(std::vector<Picture>& pictures) {
    pictures.push_back({QStringLiteral("Button_icons/textuur_driehoek.jpg"), texture_triangle});
}

}  // namespace slik::assets
