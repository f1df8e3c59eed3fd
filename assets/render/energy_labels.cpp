// Label arrows D to A++ in the EU energy-label colours, and the scale of all six.

#include "assets/render/canvas.hpp"
#include "assets/render/pictures.hpp"

#include <QFontMetricsF>

namespace slik::assets {
namespace {

using namespace palette;

// The name is both the text on the arrow and part of the file name.
struct Label {
    QString name;
    QColor colour;
};

// From best to worst, dark green through yellow to red.
const Label labels[] = {
    {QStringLiteral("A++"), QColor(0x00, 0x8A, 0x45)},
    {QStringLiteral("A+"), QColor(0x3D, 0xB5, 0x4A)},
    {QStringLiteral("A"), QColor(0xB5, 0xD3, 0x34)},
    {QStringLiteral("B"), QColor(0xFF, 0xE1, 0x00)},
    {QStringLiteral("C"), QColor(0xF5, 0x9C, 0x1C)},
    {QStringLiteral("D"), QColor(0xE3, 0x21, 0x2B)},
};

// The body excludes the point, which sticks out to the right by tip. Only the left corners are
// rounded, by 12 percent of the height: about 21 on a body 176 high.
QPainterPath arrow(const QRectF& body, double tip) {
    const double r = body.height() * 0.12;
    QPainterPath path;
    path.moveTo(body.left() + r, body.top());
    path.lineTo(body.right(), body.top());
    path.lineTo(body.right() + tip, body.center().y());
    path.lineTo(body.right(), body.bottom());
    path.lineTo(body.left() + r, body.bottom());
    path.quadTo(body.left(), body.bottom(), body.left(), body.bottom() - r);
    path.lineTo(body.left(), body.top() + r);
    path.quadTo(body.left(), body.top(), body.left() + r, body.top());
    path.closeSubpath();
    return path;
}

// The letter with its plus signs raised and smaller, white with a dark rim so it reads on
// yellow as well as on dark green.
void draw_label_text(QPainter& p, const QPointF& baseline_left, double size, const Label& label) {
    // "A++" splits into "A" and "++"; "B" leaves the second part empty, and no plus signs are
    // drawn.
    const QString letter = label.name.left(1);
    const QString pluses = label.name.mid(1);
    const QFont big = dejavu(size, true);
    const QFont small = dejavu(size * 0.62, true);
    QPainterPath text;
    // Text is turned into an outline because a path can be both stroked and filled.
    text.addText(baseline_left, big, letter);
    const double advance = QFontMetricsF(big).horizontalAdvance(letter);
    if (!pluses.isEmpty()) {
        // At size 128 the signs start about 5 after the letter's advance and 46 above its
        // baseline.
        text.addText(baseline_left + QPointF(advance + size * 0.04, -size * 0.36), small, pluses);
    }
    p.setPen(QPen(QColor(0x1E, 0x2A, 0x33, 225), size * 0.09, Qt::SolidLine, Qt::RoundCap,
                  Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    // The rim comes first and the white fill covers its inner half. At size 128 the stroke is
    // about 11.5 wide, of which nearly 6 stays visible around the letter.
    p.drawPath(text);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawPath(text);
}

QImage label_arrow(const Label& label) {
    // Shown stretched over 0.15 W by r / 2.4 of the results page: about 3.8 to 1.
    QImage image = blank_image(768, 200);
    QPainter p;
    begin_smooth(p, image);
    // With its point of 100 the arrow ends at 756 of 768, and with the shadow 5 lower it ends at
    // 193 of 200, so nothing is cut off.
    const QRectF body(6, 12, 650, 176);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 35));
    p.drawPath(arrow(body.translated(0, 5), 100));
    p.setBrush(label.colour);
    p.drawPath(arrow(body, 100));
    draw_label_text(p, QPointF(48, 150), 128, label);
    p.end();
    return image;
}

QImage label_scale() {
    QImage image = blank_image(906, 600, Qt::white);
    QPainter p;
    begin_smooth(p, image);
    const double height = 78;
    const double gap = 14;
    const double top = 31;
    for (int i = 0; i < 6; ++i) {
        // Each row is 92 lower and 70 longer than the one before. The last ends at y 569 of 600
        // and its point at x 680, short of the bar at 700. The loop's 6 must match the number of
        // labels.
        const QRectF body(24, top + i * (height + gap), 262 + i * 70, height);
        p.setPen(Qt::NoPen);
        p.setBrush(labels[i].colour);
        p.drawPath(arrow(body, 44));
        draw_label_text(p, QPointF(46, body.bottom() - 14), 60, labels[i]);
    }
    // A bar beside the arrows says which end is better.
    const QRectF bar(700, 70, 18, 460);
    QLinearGradient fill(bar.topLeft(), bar.bottomLeft());
    for (int i = 0; i < 6; ++i) {
        // Stops run from 0 to 1 in fifths. The 5.0 matters: whole-number division would put the
        // first five stops at 0.
        fill.setColorAt(i / 5.0, labels[i].colour);
    }
    p.setBrush(fill);
    p.drawPath(rounded_rect(bar, 9));
    // The arrowhead lies mostly above the gradient's start, where Qt continues the first colour,
    // so it matches the best label.
    p.drawPath(polygon_path({{bar.center().x() - 22, bar.top() + 4},
                             {bar.center().x() + 22, bar.top() + 4},
                             {bar.center().x(), bar.top() - 34}}));
    const QFont font = dejavu(27, true);
    draw_text_in(p, QRectF(734, 40, 172, 80), Qt::AlignLeft | Qt::AlignTop,
                 QStringLiteral("meer\ncirculair"), font, green_dark);
    draw_text_in(p, QRectF(734, 450, 172, 80), Qt::AlignLeft | Qt::AlignBottom,
                 QStringLiteral("minder\ncirculair"), font, QColor(0xB0, 0x1A, 0x22));
    p.end();
    return image;
}

}  // namespace

void add_energy_labels(std::vector<Picture>& pictures) {
    for (const Label& label : labels) {
        // Gives names such as energie_labels/A++.png. The drawing function keeps its own copy of
        // the label.
        pictures.push_back({QStringLiteral("energie_labels/%1.png").arg(label.name),
                            [label] { return label_arrow(label); }});
    }
    // The .jpg ending makes the saving code choose JPEG, which has no transparency; this picture
    // starts on white already.
    pictures.push_back(
        {QStringLiteral("energie_labels/energie-efficientieklassen.jpg"), label_scale});
}

}  // namespace slik::assets
