// The program's own icon for the desktop entry and the window: a rounded tile with water
// above a sediment layer, from which a green sprout grows inside a circular arrow, drawn in a
// 512 × 512 design space and scaled to each size of the hicolor theme. At the smallest
// sizes the thin details give way to the three bands and the arrow.

#include "assets/render/canvas.hpp"
#include "assets/render/pictures.hpp"
#include "common/program_paths.hpp"

#include <QLinearGradient>

#include <cmath>

namespace slik::assets {
namespace {

using namespace palette;

constexpr double design = 512.0;

void arrow_head(QPainter& p, const QPointF& tip, double angle_deg, double size) {
    const double a = angle_deg * M_PI / 180.0;
    const QPointF forward(std::cos(a), -std::sin(a));
    const QPointF side(-forward.y(), forward.x());
    p.drawPath(
        polygon_path({tip + forward * size, tip - side * size * 0.8, tip + side * size * 0.8}));
}

QImage draw_icon(int size) {
    QImage image = blank_image(size, size);
    QPainter p;
    begin_smooth(p, image);
    p.scale(size / design, size / design);
    const bool small = size <= 32;

    const QPainterPath tile = rounded_rect(QRectF(16, 16, 480, 480), 96);
    p.setClipPath(tile);
    QLinearGradient sky(0, 16, 0, 300);
    sky.setColorAt(0, water_mid);
    sky.setColorAt(1, water);
    p.fillRect(QRectF(0, 0, design, design), sky);
    // Sediment at the bottom, with sand on top of it.
    p.setPen(Qt::NoPen);
    p.setBrush(sediment);
    QPainterPath bed;
    bed.moveTo(0, 350);
    bed.cubicTo(140, 320, 330, 380, design, 340);
    bed.lineTo(design, design);
    bed.lineTo(0, design);
    bed.closeSubpath();
    p.drawPath(bed);
    p.setBrush(sediment_dark);
    p.drawRect(QRectF(0, 440, design, 80));
    p.setClipping(false);

    // The circular arrow: reuse, around the sprout.
    const QRectF ring(106, 86, 300, 300);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(Qt::white, small ? 44 : 30, Qt::SolidLine, Qt::FlatCap));
    p.drawArc(ring, 110 * 16, 280 * 16);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    const QPointF centre = ring.center();
    const double r = ring.width() / 2;
    // The arc runs anticlockwise from 110° to 30°; the head points on, into the gap.
    const double end = 30.0 * M_PI / 180.0;
    arrow_head(p, centre + QPointF(r * std::cos(end), -r * std::sin(end)), 120.0, small ? 52 : 40);

    // The sprout rising out of the sediment.
    p.setPen(QPen(green_dark, small ? 30 : 18, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(256, 352), QPointF(256, 200));
    p.setPen(Qt::NoPen);
    p.setBrush(green);
    QPainterPath left_leaf;
    left_leaf.moveTo(256, 250);
    left_leaf.cubicTo(200, 250, 170, 210, 168, 170);
    left_leaf.cubicTo(220, 168, 252, 200, 256, 250);
    p.drawPath(left_leaf);
    p.setBrush(green_light);
    QPainterPath right_leaf;
    right_leaf.moveTo(256, 214);
    right_leaf.cubicTo(300, 214, 336, 184, 344, 140);
    right_leaf.cubicTo(292, 138, 258, 170, 256, 214);
    p.drawPath(right_leaf);

    if (!small) {
        p.setPen(QPen(QColor(255, 255, 255, 150), 8, Qt::SolidLine, Qt::RoundCap));
        for (const double x : {70.0, 380.0}) {
            QPainterPath wave;
            wave.moveTo(x, 70);
            wave.cubicTo(x + 15, 58, x + 30, 58, x + 45, 70);
            p.drawPath(wave);
        }
    }
    p.setPen(QPen(QColor(0, 0, 0, 40), 4));
    p.setBrush(Qt::NoBrush);
    p.drawPath(tile);
    p.end();
    return image;
}

}  // namespace

void add_program_icon(std::vector<Picture>& pictures) {
    for (const int size : application_icon_sizes)
        pictures.push_back(
            {QString::fromStdString(
                 (std::filesystem::path("icons") / application_icon_file(size)).generic_string()),
             [size] { return draw_icon(size); }});
}

}  // namespace slik::assets
