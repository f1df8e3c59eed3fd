// The start page: its background scene, the two logos and the intro-video button.

#include "assets/render/canvas.hpp"
#include "assets/render/pictures.hpp"

#include <QLinearGradient>
#include <QRadialGradient>

#include <cmath>

namespace slik::assets {
namespace {

using namespace palette;

// A wavy horizontal boundary from x0 to x1 around height y.
QList<QPointF> wavy(double x0, double x1, double y, double amplitude, double period, double phase) {
    QList<QPointF> points;
    // Steps of 8 pixels; the half pixel of slack keeps rounding from dropping the last point. From
    // 0 to 1920 this gives 241 points with the last on 1920, but a width that is no multiple of 8
    // ends short of x1.
    for (double x = x0; x <= x1 + 0.5; x += 8) {
        points.append({x, y + amplitude * std::sin((x / period) * 2 * M_PI + phase)});
    }
    return points;
}

// `hub` is the top of the mast, so the foot stands at hub.y + height; line width and blade length
// scale with the height. Angles turn clockwise on the screen because y grows downwards: 20 puts
// the blades at 20, 140 and 260 degrees.
void draw_turbine(QPainter& p, const QPointF& hub, double height, double angle,
                  const QColor& colour) {
    p.setPen(QPen(colour, height * 0.025, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(hub, hub + QPointF(0, height));
    for (int i = 0; i < 3; ++i) {
        const double a = (angle + i * 120.0) * M_PI / 180.0;
        p.drawLine(hub, hub + QPointF(std::cos(a), std::sin(a)) * height * 0.48);
    }
}

// `base` is the foot of the trunk. The crown reaches above `size`: its centre lies 0.75 up with a
// half height of 0.4, so a tree of size 100 is 115 tall, and the crown's lower edge at 35 hides
// the top of the trunk at 50. The pen and the brush are left changed for the caller.
void draw_tree(QPainter& p, const QPointF& base, double size) {
    p.setPen(Qt::NoPen);
    p.setBrush(sediment_dark);
    p.drawRect(QRectF(base.x() - size * 0.06, base.y() - size * 0.5, size * 0.12, size * 0.5));
    p.setBrush(green_dark);
    p.drawEllipse(QPointF(base.x(), base.y() - size * 0.75), size * 0.34, size * 0.4);
    p.setBrush(green);
    p.drawEllipse(QPointF(base.x() - size * 0.08, base.y() - size * 0.82), size * 0.22,
                  size * 0.26);
}

// Paints from back to front, later layers covering parts of earlier ones, so the order of the
// blocks decides what is visible. The `ground` outline serves twice: as the clip for the soil
// layers and as the shape cut out of the water.
QImage start_background() {
    constexpr int w = 1920;
    constexpr int h = 1080;
    QImage image = blank_image(w, h);
    QPainter p;
    begin_smooth(p, image);

    QLinearGradient sky(0, 0, 0, 780);
    sky.setColorAt(0, QColor(0x08, 0x1F, 0x38));
    sky.setColorAt(0.6, navy);
    sky.setColorAt(1, QColor(0x1F, 0x5E, 0x84));
    p.fillRect(QRectF(0, 0, w, h), sky);

    // A soft glow low on the horizon keeps the centre calm behind the title.
    QRadialGradient glow(QPointF(960, 760), 900);
    glow.setColorAt(0, QColor(0x6F, 0xB7, 0xD9, 70));
    glow.setColorAt(1, QColor(0x6F, 0xB7, 0xD9, 0));
    p.fillRect(QRectF(0, 0, w, h), glow);

    // A few flat clouds, faint so the title stays the brightest thing in the sky.
    p.setPen(Qt::NoPen);
    for (const auto& [x, y, scale] :
         {std::tuple{260.0, 170.0, 1.0}, {1180.0, 120.0, 0.8}, {760.0, 300.0, 0.6}}) {
        p.setBrush(QColor(255, 255, 255, 22));
        QPainterPath cloud;
        // The three shapes overlap, and the default odd-even rule would leave holes there. One
        // merged path also keeps the faint white even, where separate drawing would add up the
        // alpha.
        cloud.setFillRule(Qt::WindingFill);
        cloud.addRoundedRect(QRectF(x, y, 260 * scale, 44 * scale), 22 * scale, 22 * scale);
        cloud.addEllipse(QPointF(x + 90 * scale, y), 56 * scale, 48 * scale);
        cloud.addEllipse(QPointF(x + 170 * scale, y + 6 * scale), 42 * scale, 36 * scale);
        p.drawPath(cloud.simplified());
    }

    // Distant polder with turbines.
    p.setPen(Qt::NoPen);
    QPainterPath far;
    far.moveTo(0, h);
    far.lineTo(0, 720);
    for (const QPointF& pt : wavy(0, w, 722, 6, 700, 0.8)) {
        far.lineTo(pt);
    }
    far.lineTo(w, h);
    far.closeSubpath();
    p.setBrush(QColor(0x17, 0x47, 0x5A));
    p.drawPath(far);
    const QColor turbine(255, 255, 255, 90);
    // The feet of the masts come out between 719 and 721, near the horizon line of 722 give or
    // take 6; the first is 600 + 120 = 720. A changed height needs the hub moved by as much.
    draw_turbine(p, {150, 600}, 120, 20, turbine);
    draw_turbine(p, {265, 625}, 96, 75, turbine);
    draw_turbine(p, {360, 645}, 76, 40, turbine);
    draw_turbine(p, {1700, 640}, 80, 60, turbine);
    draw_turbine(p, {1800, 655}, 64, 10, turbine);

    // Soil profile below the surface, cut by the watercourse.
    const double surface_left = 770;
    const double surface_right = 790;
    QPainterPath ground;
    ground.moveTo(0, h);
    ground.lineTo(0, surface_left);
    ground.lineTo(360, surface_left);
    ground.cubicTo(430, surface_left, 470, 730, 540, 730);  // dike crest
    ground.lineTo(610, 730);
    ground.cubicTo(680, 730, 720, 800, 800, 860);
    ground.cubicTo(860, 905, 900, 930, 980, 935);
    ground.lineTo(1300, 935);
    ground.cubicTo(1380, 930, 1430, 880, 1480, 830);
    ground.cubicTo(1520, 795, 1550, surface_right, 1620, surface_right);
    ground.lineTo(w, surface_right);
    ground.lineTo(w, h);
    ground.closeSubpath();

    // The clip must be undone by the restore below, or the grass, water and pontoon would be cut
    // to the ground as well.
    p.save();
    p.setClipPath(ground);
    const QColor layers[] = {QColor(0x5A, 0x3E, 0x29), QColor(0x8B, 0x63, 0x3F),
                             QColor(0xC2, 0x9C, 0x6A), QColor(0x7A, 0x55, 0x38),
                             QColor(0xA8, 0x80, 0x55)};
    // The first band starts above the dike crest at 730 even at the lowest point of its wave, 707,
    // so no gap shows in the clip. Every band is filled down to the bottom edge and the next
    // paints over it, which leaves the thickness as the visible part: tops at 700, 810, 880, 960
    // and 1020.
    double top = 700;
    const double thickness[] = {110, 70, 80, 60, 200};
    for (int i = 0; i < 5; ++i) {
        QPainterPath band;
        const QList<QPointF> upper = wavy(0, w, top, 7, 520 + 90 * i, i * 1.3);
        band.moveTo(upper.first());
        for (const QPointF& pt : upper) {
            band.lineTo(pt);
        }
        band.lineTo(w, h);
        band.lineTo(0, h);
        band.closeSubpath();
        p.setBrush(layers[i]);
        p.drawPath(band);
        top += thickness[i];
    }
    p.restore();

    // Grass on the surfaces and the dike.
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(green, 16, Qt::SolidLine, Qt::FlatCap, Qt::RoundJoin));
    // These curves repeat the ground's points up to the crest, so a change to the surface there
    // has to be made here too. The stroke, 16 wide, lies half above and half below the surface.
    QPainterPath grass_left;
    grass_left.moveTo(0, surface_left);
    grass_left.lineTo(360, surface_left);
    grass_left.cubicTo(430, surface_left, 470, 730, 540, 730);
    grass_left.lineTo(610, 730);
    grass_left.cubicTo(660, 730, 690, 760, 730, 800);
    p.drawPath(grass_left);
    QPainterPath grass_right;
    grass_right.moveTo(1500, 812);
    grass_right.cubicTo(1530, 795, 1550, surface_right, 1620, surface_right);
    grass_right.lineTo(w, surface_right);
    p.drawPath(grass_right);

    // Water in the channel, with the sediment layer on its bed.
    const double water_level = 815;
    QPainterPath below_water;
    below_water.addRect(QRectF(600, water_level, 1000, h - water_level));
    // Taking the ground away leaves the water only the channel. The rectangle's sides at 600 and
    // 1600 lie inside the ground, whose surface there is above the water level, so the banks form
    // the edges.
    const QPainterPath water_body = below_water.subtracted(ground);
    QLinearGradient water_fill(0, water_level, 0, 935);
    water_fill.setColorAt(0, QColor(0x2B, 0x7F, 0xB8));
    water_fill.setColorAt(1, QColor(0x16, 0x4A, 0x70));
    p.setPen(Qt::NoPen);
    p.setBrush(water_fill);
    p.drawPath(water_body);
    QPainterPath mud_band;
    mud_band.moveTo(600, 902);
    for (double x = 600; x <= 1600; x += 10) {
        mud_band.lineTo(x, 900 + 4 * std::sin(x / 60.0));
    }
    mud_band.lineTo(1600, h);
    mud_band.lineTo(600, h);
    mud_band.closeSubpath();
    p.setBrush(QColor(0x4A, 0x36, 0x26));
    // Cutting the band with the water body keeps the mud inside the channel: about 35 pixels deep,
    // from its top near 900 to the bed at 935.
    p.drawPath(water_body.intersected(mud_band));
    p.setPen(QPen(QColor(255, 255, 255, 110), 3, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(760, water_level + 1), QPointF(1455, water_level + 1));
    p.setPen(QPen(QColor(255, 255, 255, 45), 3, Qt::SolidLine, Qt::RoundCap));
    for (const auto& [x0, x1, y] :
         {std::tuple{880.0, 960.0, 835.0}, {1240.0, 1330.0, 842.0}, {1000.0, 1050.0, 858.0}}) {
        p.drawLine(QPointF(x0, y), QPointF(x1, y));
    }

    // The dredging pontoon with its excavator arm in the sediment.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x0E, 0x24, 0x3A));
    p.drawPath(polygon_path({{1085, 792}, {1345, 792}, {1330, 822}, {1100, 822}}));
    p.setBrush(QColor(0xF2, 0xA9, 0x00));
    p.drawRect(QRectF(1092, 792, 246, 7));
    p.setBrush(QColor(0xE9, 0xEE, 0xF2));
    p.drawPath(rounded_rect(QRectF(1215, 728, 90, 64), 8));
    p.setBrush(QColor(0x9E, 0xC9, 0xE6));
    p.drawPath(rounded_rect(QRectF(1262, 740, 32, 26), 4));
    p.setPen(QPen(QColor(0xF2, 0xA9, 0x00), 16, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    // With a brush set, even this open path would be filled, as if closed from the bucket back to
    // the cab.
    p.setBrush(Qt::NoBrush);
    QPainterPath arm;
    arm.moveTo(1225, 760);
    arm.lineTo(1120, 712);
    arm.lineTo(1040, 868);
    p.drawPath(arm);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x33, 0x3D, 0x45));
    // The bucket's lower edge at 896 meets the top of the mud, which at x = 1040 is 900 + 4 ·
    // sin(1040 / 60), about 896.
    p.drawPath(polygon_path({{1022, 860}, {1068, 866}, {1058, 896}, {1030, 896}}));
    p.setBrush(QColor(0x0E, 0x24, 0x3A));
    p.drawRect(QRectF(1305, 700, 10, 92));

    // A farmstead and trees on the right meadow, trees behind the dike.
    p.setBrush(QColor(0xE9, 0xEE, 0xF2));
    p.drawRect(QRectF(1680, 735, 90, 55));
    p.setBrush(QColor(0xA6, 0x3D, 0x32));
    p.drawPath(polygon_path({{1668, 738}, {1725, 694}, {1782, 738}}));
    p.setBrush(QColor(0x3A, 0x4A, 0x55));
    p.drawRect(QRectF(1712, 758, 22, 32));
    draw_tree(p, {1600, 792}, 92);
    draw_tree(p, {1845, 792}, 120);
    draw_tree(p, {1890, 792}, 80);
    draw_tree(p, {120, 772}, 100);
    draw_tree(p, {210, 772}, 76);

    // Keep the far top right light enough for the white disc to sit on.
    p.end();
    return image;
}

// The maker's logo: a round cross-section of water over sediment layers, and the name.
QImage kalder_logo() {
    QImage image = blank_image(960, 300);
    QPainter p;
    begin_smooth(p, image);
    const QPointF centre(150, 150);
    const double radius = 118;
    QPainterPath disc;
    disc.addEllipse(centre, radius, radius);
    p.save();
    p.setClipPath(disc);
    p.fillRect(QRectF(0, 0, 300, 300), water_mid);
    const QColor bands[] = {water, sediment_mid, sediment, sediment_dark};
    const double tops[] = {118, 168, 206, 240};
    // Painted like the soil layers, each down to the bottom with the next on top. The first has
    // one and a half waves across the 300 pixels and the others one; `i` also shifts the phase, in
    // radians.
    for (int i = 0; i < 4; ++i) {
        QPainterPath band;
        band.moveTo(0, 300);
        for (double x = 0; x <= 300; x += 6) {
            band.lineTo(x, tops[i] + 10 * std::sin(x / 300 * 2 * M_PI * (i == 0 ? 1.5 : 1.0) + i));
        }
        band.lineTo(300, 300);
        band.closeSubpath();
        p.setPen(Qt::NoPen);
        p.setBrush(bands[i]);
        p.drawPath(band);
    }
    p.restore();
    // Drawn after the clip is gone: the 10 pixel stroke reaches 5 beyond the radius, and that half
    // would be cut off.
    p.setPen(QPen(navy, 10));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(centre, radius, radius);

    QFont name = dejavu(fitting_size(QStringLiteral("KALDER"), 560, 150, true), true);
    // The spacing comes on top of the fitted width: six letters add 60, so the name takes at most
    // 620 and ends by 920 of the 960 pixels.
    name.setLetterSpacing(QFont::AbsoluteSpacing, 10);
    p.setFont(name);
    p.setPen(navy);
    p.drawText(QPointF(300, 190), QStringLiteral("KALDER"));
    QFont tagline = dejavu(37);
    tagline.setLetterSpacing(QFont::AbsoluteSpacing, 3);
    p.setFont(tagline);
    p.setPen(sediment);
    p.drawText(QPointF(306, 252), QStringLiteral("water · bodem · baggerketen"));
    p.end();
    return image;
}

// The partner's logo: a leaf shaped like a water drop, and the name.
QImage ostreva_logo() {
    QImage image = blank_image(960, 300);
    QPainter p;
    begin_smooth(p, image);
    QPainterPath leaf;
    leaf.moveTo(150, 30);
    leaf.cubicTo(250, 90, 270, 180, 220, 235);
    leaf.cubicTo(180, 280, 110, 280, 80, 235);
    leaf.cubicTo(40, 175, 60, 95, 150, 30);
    QLinearGradient fill(80, 40, 230, 270);
    fill.setColorAt(0, green_light);
    fill.setColorAt(0.55, green);
    fill.setColorAt(1, QColor(0x1B, 0x7F, 0x8C));
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawPath(leaf);
    p.setPen(QPen(Qt::white, 9, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    QPainterPath vein;
    vein.moveTo(150, 262);
    vein.cubicTo(145, 200, 150, 130, 165, 70);
    p.drawPath(vein);
    p.drawLine(QPointF(150, 200), QPointF(195, 165));
    p.drawLine(QPointF(149, 160), QPointF(112, 128));

    // Without letter spacing the fitted width is the whole width: at most 298 + 630 = 928, inside
    // the picture.
    p.setFont(dejavu(fitting_size(QStringLiteral("Ostreva"), 630, 150, true), true));
    p.setPen(green_dark);
    p.drawText(QPointF(298, 190), QStringLiteral("Ostreva"));
    QFont tagline = dejavu(37);
    tagline.setLetterSpacing(QFont::AbsoluteSpacing, 3);
    p.setFont(tagline);
    p.setPen(QColor(0x1B, 0x7F, 0x8C));
    p.drawText(QPointF(304, 252), QStringLiteral("natuur · water · herstel"));
    p.end();
    return image;
}

QImage movie_button() {
    // Stretched over 0.2 W by 0.2 H and tinted half transparent; the caption is drawn on top
    // in white, so the panel stays dark and the play mark faint.
    QImage image = blank_image(768, 432);
    QPainter p;
    begin_smooth(p, image);
    const QRectF panel(8, 8, 752, 416);
    QLinearGradient fill(panel.topLeft(), panel.bottomRight());
    fill.setColorAt(0, QColor(0x12, 0x3C, 0x62));
    fill.setColorAt(1, QColor(0x0A, 0x24, 0x3E));
    p.setPen(QPen(QColor(255, 255, 255, 200), 6));
    p.setBrush(fill);
    p.drawPath(rounded_rect(panel, 34));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 255, 255, 70));
    for (int i = 0; i < 12; ++i) {
        const double x = 60 + i * 56;
        p.drawPath(rounded_rect(QRectF(x, 30, 30, 22), 5));
        p.drawPath(rounded_rect(QRectF(x, 380, 30, 22), 5));
    }
    p.setPen(QPen(QColor(255, 255, 255, 60), 10));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QPointF(384, 216), 118, 118);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 255, 255, 60));
    // The triangle's bounding box is off centre, but its centroid, at (350 + 350 + 462) / 3 = 387,
    // lies close to the ring's centre at 384.
    p.drawPath(polygon_path({{350, 150}, {350, 282}, {462, 216}}));
    p.end();
    return image;
}

}  // namespace

void add_start_page_pictures(std::vector<Picture>& pictures) {
    // The flag makes the tool write JPEG under a .png name. Of these four that suits only the
    // background: its sky covers every pixel opaquely, while the logos and the button keep
    // transparent parts.
    pictures.push_back({QStringLiteral("Button_icons/ZRW_kalder.png"), start_background, true});
    pictures.push_back({QStringLiteral("Button_icons/KALDER_logo.png"), kalder_logo});
    pictures.push_back({QStringLiteral("Button_icons/Ostreva.png"), ostreva_logo});
    pictures.push_back({QStringLiteral("Button_icons/movie.png"), movie_button});
}

}  // namespace slik::assets
