// One pictogram per application on the results page: a small cross-section scene on a
// rounded card, all on the same ground line and in the same palette.

#include "assets/render/canvas.hpp"
#include "assets/render/pictures.hpp"

#include <QLinearGradient>

#include <cmath>
#include <functional>

namespace slik::assets {
namespace {

using namespace palette;

constexpr int icon_width = 720;
constexpr int icon_height = 300;
// The y of the ground line. Since y grows downwards, ground - n lies n pixels above it; 68 pixels
// remain for the soil below.
constexpr double ground = 232;

const QColor soil_top{0x8B, 0x63, 0x3F};
const QColor soil_low{0x6A, 0x4A, 0x30};
const QColor waste{0x8C, 0x93, 0x99};
const QColor waste_dark{0x6B, 0x73, 0x7A};
const QColor mud{0x6B, 0x4A, 0x2E};
const QColor fresh_sediment{0x9A, 0x6E, 0x45};

// The inset of 6 leaves room for the border: its 5 pixel pen is centred on this path and reaches
// 2.5 outside it, to 3.5 from the image's edge.
QPainterPath card_shape() {
    return rounded_rect(QRectF(6, 6, icon_width - 12, icon_height - 12), 44);
}

// The card: pale sky over a soil band, clipped to the rounded shape. The scene draws
// inside the clip; the border goes on last.
QImage scene(const std::function<void(QPainter&)>& draw) {
    QImage image = blank_image(icon_width, icon_height);
    QPainter p;
    begin_smooth(p, image);
    const QPainterPath card = card_shape();
    p.setPen(Qt::NoPen);
    // Set before the fills, so that their square corners are cut off along the rounded card.
    p.setClipPath(card);
    QLinearGradient sky(0, 0, 0, ground);
    sky.setColorAt(0, QColor(0xDD, 0xEE, 0xFA));
    sky.setColorAt(1, QColor(0xF4, 0xF9, 0xFD));
    p.fillRect(QRectF(0, 0, icon_width, icon_height), sky);
    p.fillRect(QRectF(0, ground, icon_width, icon_height - ground), soil_low);
    // Painted over the top of the deeper soil, so it must come second; it covers y 232 to 254.
    p.fillRect(QRectF(0, ground, icon_width, 22), soil_top);
    // The scene starts with no pen and the card as its clip. It may leave another pen and brush
    // behind, which is why both are set again below.
    draw(p);
    // With the clip still on, the outer half of the border's stroke would be cut away.
    p.setClipping(false);
    p.setPen(QPen(QColor(0xB7, 0xC6, 0xD2), 5));
    p.setBrush(Qt::NoBrush);
    p.drawPath(card);
    // Ends painting before the image is handed back, so that no painter is still active on it.
    p.end();
    return image;
}

// The stroke is centred on y + 3 and covers y - 2 to y + 8. Called with ground - 6, it runs from 8
// above the ground line to 2 below, hiding the seam with the soil. It leaves no pen set, so shapes
// drawn next have no outline.
void grass(QPainter& p, double x0, double x1, double y) {
    p.setPen(QPen(green, 10, Qt::SolidLine, Qt::FlatCap));
    p.drawLine(QPointF(x0, y + 3), QPointF(x1, y + 3));
    p.setPen(Qt::NoPen);
}

// `base` is the foot of the trunk and the rest scales with `size`. At size 100 the trunk is 45
// high and the crown spans 34 to 110 above the foot, so it overlaps the trunk by 11 and the tree
// ends a little taller than its size.
void tree(QPainter& p, double x, double base, double size) {
    p.setPen(Qt::NoPen);
    p.setBrush(sediment_dark);
    p.drawRect(QRectF(x - size * 0.07, base - size * 0.45, size * 0.14, size * 0.45));
    p.setBrush(green);
    p.drawEllipse(QPointF(x, base - size * 0.72), size * 0.34, size * 0.38);
    p.setBrush(green_light);
    p.drawEllipse(QPointF(x - size * 0.1, base - size * 0.82), size * 0.14, size * 0.16);
}

// Draws a row of short wave marks just below y. drawPath also fills each arc with the brush in
// force, so callers set the water colour first and the filling does not show.
void water_surface(QPainter& p, double x0, double x1, double y) {
    p.setPen(QPen(QColor(255, 255, 255, 170), 4, Qt::SolidLine, Qt::RoundCap));
    // The marks are 30 wide and 70 apart, and stop short of x1. From 90 to 400 they start at 110,
    // 180, 250 and 320; one at 390 would run past the end.
    for (double x = x0 + 20; x + 40 < x1; x += 70) {
        QPainterPath wave;
        wave.moveTo(x, y + 14);
        wave.cubicTo(x + 10, y + 8, x + 20, y + 8, x + 30, y + 14);
        p.drawPath(wave);
    }
    p.setPen(Qt::NoPen);
}

// x is the rear end and `base` the bottom of the wheels; the cab is at the right, so the truck
// tips out to the left.
void truck(QPainter& p, double x, double base, bool tipping) {
    p.setPen(Qt::NoPen);
    p.setBrush(amber);
    p.drawPath(rounded_rect(QRectF(x + 100, base - 78, 50, 52), 8));
    p.setBrush(QColor(0x9E, 0xC9, 0xE6));
    p.drawPath(rounded_rect(QRectF(x + 118, base - 70, 24, 20), 4));
    // The tilt must reach the bed alone; the restore after it lets the chassis and wheels be drawn
    // level.
    p.save();
    if (tipping) {
        // The bed hinges at its rear end and lifts at the front.
        p.translate(x + 4, base - 32);
        // With y downwards a negative angle turns anticlockwise, which raises the right end. The
        // bed's lower front corner is 92 from the hinge and rises 92 · sin 26°, about 40 pixels.
        p.rotate(-26);
        // Shifts back by the hinge, because the bed below is given in scene coordinates; without
        // it the bed would land far from the truck.
        p.translate(-(x + 4), -(base - 32));
    }
    p.setBrush(water);
    p.drawPath(polygon_path(
        {{x, base - 80}, {x + 96, base - 80}, {x + 96, base - 32}, {x + 8, base - 32}}));
    p.restore();
    p.setBrush(QColor(0x33, 0x3D, 0x45));
    p.drawRect(QRectF(x, base - 34, 150, 8));
    p.drawEllipse(QPointF(x + 30, base - 16), 16, 16);
    p.drawEllipse(QPointF(x + 120, base - 16), 16, 16);
    p.setBrush(QColor(0xC5, 0xCD, 0xD3));
    p.drawEllipse(QPointF(x + 30, base - 16), 6, 6);
    p.drawEllipse(QPointF(x + 120, base - 16), 6, 6);
}

// reach_x and reach_y are scene coordinates of the arm's end, not distances from the machine, so
// moving x alone stretches the arm.
void excavator(QPainter& p, double x, double base, double reach_x, double reach_y) {
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x33, 0x3D, 0x45));
    p.drawPath(rounded_rect(QRectF(x - 10, base - 22, 110, 22), 11));
    p.setBrush(amber);
    p.drawPath(rounded_rect(QRectF(x, base - 72, 80, 50), 8));
    p.setBrush(QColor(0x9E, 0xC9, 0xE6));
    p.drawPath(rounded_rect(QRectF(x + 44, base - 66, 28, 24), 4));
    p.setPen(QPen(amber, 12, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    QPainterPath arm;
    arm.moveTo(x + 10, base - 50);
    // The elbow lies 10 right of the middle between x and reach_x. With x 540 and reach_x 380 that
    // is 470, at 110 above `base`.
    arm.lineTo((x + reach_x) / 2 + 10, base - 110);
    arm.lineTo(reach_x, reach_y);
    // The arm is an open path; with a brush, drawPath would fill the triangle between its three
    // points.
    p.setBrush(Qt::NoBrush);
    p.drawPath(arm);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x33, 0x3D, 0x45));
    p.drawPath(polygon_path({{reach_x - 16, reach_y - 4},
                             {reach_x + 18, reach_y - 4},
                             {reach_x + 10, reach_y + 22},
                             {reach_x - 10, reach_y + 22}}));
}

// `bottom` is the larger y. The shaft stops at top + 6, under the head, so that its round end does
// not show; the tip itself reaches 8 above `top`.
void arrow_up(QPainter& p, double x, double bottom, double top) {
    p.setPen(QPen(green_dark, 10, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawLine(QPointF(x, bottom), QPointF(x, top + 6));
    p.setPen(Qt::NoPen);
    p.setBrush(green_dark);
    p.drawPath(polygon_path({{x - 20, top + 20}, {x + 20, top + 20}, {x, top - 8}}));
}

// The sides take 90 each, so the mound must be wider than 180 to have a flat top. From 90 to 450
// with height 110, the top runs from 180 to 360 at y 122 and the foot lies 24 below the ground
// line.
void landfill_mound(QPainter& p, double left, double right, double height) {
    const double top = ground - height;
    const QPainterPath mound = polygon_path(
        {{left, ground + 24}, {left + 90, top}, {right - 90, top}, {right, ground + 24}});
    p.setBrush(waste);
    p.drawPath(mound);
    p.save();
    // Replaces the card's clip so that the layer lines end at the slopes. The save and restore
    // around it bring the card's clip back; without them the rest of the scene would show only
    // inside the mound.
    p.setClipPath(mound);
    p.setPen(QPen(waste_dark, 5));
    // For a height of 110 the lines fall at y 154, 188 and 222; 256 is the foot and is left out.
    for (double y = top + 32; y < ground + 24; y += 34) {
        p.drawLine(QPointF(left, y), QPointF(right, y));
    }
    p.restore();
    p.setPen(QPen(QColor(0x22, 0x2B, 0x33), 7, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawLine(QPointF(left - 10, ground + 26), QPointF(right + 10, ground + 26));
    p.setPen(Qt::NoPen);
}

QImage storten() {
    return scene([](QPainter& p) {
        grass(p, 0, icon_width, ground - 6);
        landfill_mound(p, 90, 450, 110);
        p.setBrush(mud);
        p.drawPath(polygon_path({{250, ground - 110}, {330, ground - 134}, {400, ground - 110}}));
        // The bed hinges at 504, next to where the pour starts, so moving the truck means moving
        // the pour too.
        truck(p, 500, ground, true);
        p.setBrush(mud);
        // A closed band: the first curve runs from the truck to the mound, the second returns a
        // little lower. It is drawn after the truck and so lies over the rear of the bed.
        QPainterPath pour;
        pour.moveTo(496, ground - 40);
        pour.cubicTo(470, ground - 44, 440, ground - 80, 400, ground - 112);
        pour.lineTo(376, ground - 110);
        pour.cubicTo(420, ground - 70, 460, ground - 30, 500, ground - 26);
        pour.closeSubpath();
        p.drawPath(pour);
    });
}

QImage op_de_kant() {
    return scene([](QPainter& p) {
        const QPainterPath ditch = polygon_path(
            {{60, ground - 2}, {150, ground + 56}, {330, ground + 56}, {420, ground - 2}});
        p.setBrush(soil_low);
        // Shifted down by 4, so that a dark rim of soil shows under the water painted next.
        p.drawPath(ditch.translated(0, 4));
        p.setBrush(water_mid);
        p.drawPath(polygon_path(
            {{72, ground + 8}, {150, ground + 56}, {330, ground + 56}, {408, ground + 8}}));
        water_surface(p, 90, 400, ground + 4);
        p.setBrush(mud);
        p.drawRect(QRectF(150, ground + 46, 180, 10));
        // The grass comes in two pieces that stop at 60 and 420, the edges of the ditch; one strip
        // would cover its opening.
        grass(p, 0, 60, ground - 6);
        grass(p, 420, icon_width, ground - 6);
        p.setBrush(fresh_sediment);
        QPainterPath spread;
        spread.moveTo(430, ground);
        spread.cubicTo(460, ground - 30, 640, ground - 30, 680, ground);
        spread.closeSubpath();
        p.drawPath(spread);
        // Its base is 16 above the ground line, on the spread sediment. The bucket at 380 lies
        // left of the ditch's edge at 420, so the arm reaches back into the ditch.
        excavator(p, 540, ground - 16, 380, ground + 24);
    });
}

QImage oeverblokken() {
    return scene([](QPainter& p) {
        p.setBrush(water_mid);
        // The height runs past the image; the card's clip trims it.
        p.drawRect(QRectF(0, ground - 40, 400, icon_height));
        water_surface(p, 10, 380, ground - 44);
        p.setBrush(soil_top);
        p.drawPath(polygon_path({{300, icon_height},
                                 {470, ground - 70},
                                 {icon_width, ground - 70},
                                 {icon_width, icon_height}}));
        // The top of the bank is at ground - 70, and the grass keeps the same offset of 6 to it as
        // on level ground.
        grass(p, 470, icon_width, ground - 76);
        // Blocks of dewatered sediment stacked along the bank at the water line.
        const QColor block(0x7E, 0x5A, 0x3A);
        const QColor block_light(0x9C, 0x75, 0x4E);
        p.setPen(QPen(QColor(0x4A, 0x33, 0x23), 3));
        for (int row = 0; row < 3; ++row) {
            for (int i = 0; i < 3 - row; ++i) {
                // Row r holds 3 - r blocks and shifts by 42, half the step of 84, so each upper
                // block lies across a joint. The three rows start at y 248, 204 and 160, 4 pixels
                // apart.
                const double x = 310 + row * 42 + i * 84;
                const double y = ground + 16 - row * 44;
                // Alternating on row + i gives neighbours in a row different shades.
                p.setBrush((row + i) % 2 ? block_light : block);
                p.drawPath(rounded_rect(QRectF(x, y, 80, 40), 6));
            }
        }
        p.setPen(Qt::NoPen);
        tree(p, 620, ground - 70, 130);
    });
}

QImage dijkversterking() {
    return scene([](QPainter& p) {
        p.setBrush(water_mid);
        p.drawRect(QRectF(0, ground - 30, 240, icon_height));
        water_surface(p, 0, 240, ground - 34);
        // The old dike is the core; the new sediment layer widens and raises it.
        const QPainterPath reinforced =
            polygon_path({{110, ground + 30}, {290, 70}, {430, 70}, {630, ground + 30}});
        const QPainterPath core =
            polygon_path({{140, ground + 30}, {305, 100}, {400, 100}, {570, ground + 30}});
        p.setBrush(fresh_sediment);
        // Drawn before the core, which leaves a rim of new sediment: 30 at the crest, and at the
        // feet 30 on the left and 60 on the right.
        p.drawPath(reinforced);
        p.setBrush(QColor(0x6A, 0x4A, 0x30));
        p.drawPath(core);
        p.setPen(QPen(QColor(0x9A, 0x6E, 0x45), 3, Qt::DashLine));
        // Also needed for the crest further down, an open path that would otherwise be filled.
        p.setBrush(Qt::NoBrush);
        p.drawPath(core);
        p.setPen(QPen(green, 10, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        QPainterPath crest;
        // The turf follows the sides of the widened dike, not those of the core: at this height
        // its left side is at about x 147.5. On top it runs 4 above the crest, so a change of the
        // outline has to be repeated here.
        crest.moveTo(146, ground - 10);
        crest.lineTo(290, 66);
        crest.lineTo(430, 66);
        crest.lineTo(594, ground - 6);
        p.drawPath(crest);
        p.setPen(Qt::NoPen);
        grass(p, 600, icon_width, ground - 6);
        // The tip comes to y 114, so the arrow stays inside the core, whose top is at 100.
        arrow_up(p, 360, 205, 122);
        tree(p, 665, ground, 110);
    });
}

QImage weilanddepot() {
    return scene([](QPainter& p) {
        grass(p, 0, icon_width, ground - 6);
        // A low bund around wet sediment that slowly ripens on the meadow.
        p.setBrush(QColor(0x5E, 0x8F, 0x4E));
        p.drawPath(
            polygon_path({{120, ground}, {160, ground - 44}, {200, ground - 44}, {220, ground}}));
        p.drawPath(
            polygon_path({{480, ground}, {500, ground - 44}, {540, ground - 44}, {580, ground}}));
        p.setBrush(mud);
        p.drawRect(QRectF(212, ground - 30, 276, 30));
        p.setBrush(QColor(0x4A, 0x9B, 0xD6, 200));
        // The water is partly transparent and overlaps the upper 2 pixels of the mud.
        p.drawRect(QRectF(212, ground - 36, 276, 8));
        p.setPen(QPen(QColor(0x6B, 0x4F, 0x32), 5, Qt::SolidLine, Qt::RoundCap));
        // Posts at 610, 640, 670 and 700; the rails run on 10 past the outer ones.
        for (double x = 610; x <= 700; x += 30) {
            p.drawLine(QPointF(x, ground - 4), QPointF(x, ground - 60));
        }
        p.drawLine(QPointF(600, ground - 46), QPointF(710, ground - 46));
        p.drawLine(QPointF(600, ground - 24), QPointF(710, ground - 24));
        p.setPen(Qt::NoPen);
        tree(p, 60, ground - 4, 120);
        p.setPen(Qt::NoPen);
    });
}

// Sets no pen of its own, so the caller must have none set. At size 120 the walls are 72 high, the
// ridge is at 120 and the roof sticks out 12 on both sides.
void house(QPainter& p, double x, double base, double size) {
    p.setBrush(QColor(0xF4, 0xF1, 0xEA));
    p.drawRect(QRectF(x, base - size * 0.6, size, size * 0.6));
    p.setBrush(QColor(0xA6, 0x3D, 0x32));
    p.drawPath(polygon_path({{x - size * 0.1, base - size * 0.58},
                             {x + size * 0.5, base - size},
                             {x + size * 1.1, base - size * 0.58}}));
    p.setBrush(QColor(0x3A, 0x4A, 0x55));
    p.drawRect(QRectF(x + size * 0.4, base - size * 0.32, size * 0.2, size * 0.32));
    p.setBrush(QColor(0x9E, 0xC9, 0xE6));
    p.drawRect(QRectF(x + size * 0.1, base - size * 0.5, size * 0.2, size * 0.14));
    p.drawRect(QRectF(x + size * 0.7, base - size * 0.5, size * 0.2, size * 0.14));
}

QImage terreinophoging() {
    return scene([](QPainter& p) {
        grass(p, 0, icon_width, ground - 6);
        const double raised = ground - 58;
        p.setBrush(fresh_sediment);
        p.drawPath(polygon_path({{180, ground}, {250, raised}, {640, raised}, {700, ground}}));
        p.setPen(QPen(QColor(0x7A, 0x55, 0x38), 4, Qt::DashLine));
        // Marks half the raised height of 58. Its ends are the middles of the slopes, (180 + 250)
        // / 2 = 215 and (640 + 700) / 2 = 670, so they move with the outline above.
        p.drawLine(QPointF(215, ground - 29), QPointF(670, ground - 29));
        p.setPen(Qt::NoPen);
        grass(p, 250, 640, raised - 6);
        // The foot is 2 above the raised surface, within the band of grass, which is drawn first.
        house(p, 360, raised - 2, 120);
        tree(p, 580, raised - 2, 100);
        arrow_up(p, 110, ground - 10, ground - 110);
    });
}

QImage afdekken_stortplaats() {
    return scene([](QPainter& p) {
        grass(p, 0, icon_width, ground - 6);
        constexpr double left = 140;
        constexpr double right = 580;
        landfill_mound(p, left, right, 100);
        const double top = ground - 100;
        p.setBrush(fresh_sediment);
        // The outline goes over the outside of the cover and comes back along the mound, so the
        // waste stays visible. The last four points repeat the corners that landfill_mound
        // computes, with its 90 and 24; change them together.
        p.drawPath(polygon_path({{left - 24, ground + 24},
                                 {left + 80, top - 26},
                                 {right - 80, top - 26},
                                 {right + 24, ground + 24},
                                 {right, ground + 24},
                                 {right - 90, top},
                                 {left + 90, top},
                                 {left, ground + 24}}));
        p.setPen(QPen(green, 10, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(Qt::NoBrush);
        QPainterPath cover;
        cover.moveTo(left - 14, ground - 2);
        cover.lineTo(left + 80, top - 30);
        cover.lineTo(right - 80, top - 30);
        cover.lineTo(right + 14, ground - 2);
        p.drawPath(cover);
        p.setPen(Qt::NoPen);
        tree(p, 300, top - 30, 80);
        tree(p, 430, top - 30, 64);
        tree(p, 650, ground, 100);
    });
}

QImage wegophoging() {
    return scene([](QPainter& p) {
        grass(p, 0, icon_width, ground - 6);
        const double road = ground - 70;
        p.setBrush(fresh_sediment);
        p.drawPath(polygon_path({{80, ground}, {200, road}, {520, road}, {640, ground}}));
        p.setBrush(QColor(0x7A, 0x55, 0x38));
        p.drawPath(
            polygon_path({{120, ground}, {180, ground - 36}, {540, ground - 36}, {600, ground}}));
        p.setBrush(QColor(0x3C, 0x45, 0x4D));
        // The surface is 4 wider than the flat top of the embankment at each end.
        p.drawRect(QRectF(196, road - 14, 328, 16));
        p.setPen(QPen(Qt::white, 4));
        // Six dashes, starting at 216 to 476; the last ends at 502, before the end of the road at
        // 524.
        for (double x = 216; x < 510; x += 52) {
            p.drawLine(QPointF(x, road - 6), QPointF(x + 26, road - 6));
        }
        p.setPen(Qt::NoPen);
        // A car on the raised road.
        p.setBrush(water);
        // Body, cabin and wheels are placed from `road`, so the car moves along when the road's
        // height changes.
        p.drawPath(rounded_rect(QRectF(300, road - 52, 130, 32), 12));
        p.drawPath(rounded_rect(QRectF(326, road - 76, 74, 32), 12));
        p.setBrush(QColor(0xCF, 0xE6, 0xF5));
        p.drawPath(rounded_rect(QRectF(336, road - 70, 24, 20), 4));
        p.drawPath(rounded_rect(QRectF(366, road - 70, 24, 20), 4));
        p.setBrush(QColor(0x22, 0x2B, 0x33));
        p.drawEllipse(QPointF(330, road - 18), 13, 13);
        p.drawEllipse(QPointF(400, road - 18), 13, 13);
        tree(p, 40, ground, 100);
        tree(p, 680, ground, 90);
    });
}

}  // namespace

// Pairs each path with the function that draws it; the functions are passed on, not called, so
// nothing is painted here.
void add_application_icons(std::vector<Picture>& pictures) {
    pictures.push_back({QStringLiteral("toep_icons/Storten.png"), storten});
    pictures.push_back({QStringLiteral("toep_icons/Op de kant.png"), op_de_kant});
    pictures.push_back({QStringLiteral("toep_icons/Oeverblokken.png"), oeverblokken});
    pictures.push_back({QStringLiteral("toep_icons/Dijkversterking.png"), dijkversterking});
    pictures.push_back({QStringLiteral("toep_icons/Weilanddepot.png"), weilanddepot});
    pictures.push_back({QStringLiteral("toep_icons/Terreinophoging.png"), terreinophoging});
    pictures.push_back(
        {QStringLiteral("toep_icons/Afdekken Stortplaats.png"), afdekken_stortplaats});
    pictures.push_back({QStringLiteral("toep_icons/Wegophoging.png"), wegophoging});
}

}  // namespace slik::assets
