// The class pictures of questionnaire page 2: for each use of the sediment, its quality
// classes side by side from clean (green) to not allowed (red), each with a pictogram.

#include "assets/render/canvas.hpp"
#include "assets/render/pictures.hpp"
#include "assets/class_strip.hpp"

#include <QFontMetricsF>

#include <functional>

namespace slik::assets {
namespace {

using namespace palette;

using Pictogram = std::function<void(QPainter&, const QPointF& centre, double radius)>;

// One column of a strip. The colour serves the top band, the pale disc and its ring; the pictogram
// is called with the disc's centre and radius.
struct ClassCard {
    QString caption;
    QColor colour;
    Pictogram pictogram;
};

// The palette header defines its colours before these, so they are initialised by the time they
// are copied.
const QColor class_green = green;
const QColor class_lime{0x9B, 0xBF, 0x3A};
const QColor class_amber = amber;
const QColor class_red = red;

// Ground for the land pictograms. The grass spans 0.28 r to 0.40 r below the centre and hides the
// soil's upper edge at 0.35 r; figures stand at 0.3 r, just inside the grass. The rectangles reach
// beyond the disc and rely on the clip set in class_strip, and on the pen being off.
void soil_base(QPainter& p, const QPointF& c, double r) {
    p.setBrush(sediment);
    p.drawRect(QRectF(c.x() - r, c.y() + r * 0.35, 2 * r, r));
    p.setBrush(green);
    p.drawRect(QRectF(c.x() - r, c.y() + r * 0.28, 2 * r, r * 0.12));
}

// Backdrop for the water pictograms: the surface lies 0.15 r above the centre and the bed starts
// 0.55 r below it. The bed is painted over the water, so the water rectangle may run too deep.
void water_base(QPainter& p, const QPointF& c, double r) {
    p.setBrush(water_mid);
    p.drawRect(QRectF(c.x() - r, c.y() - r * 0.15, 2 * r, 2 * r));
    p.setBrush(sediment);
    p.drawRect(QRectF(c.x() - r, c.y() + r * 0.55, 2 * r, r));
    p.setPen(QPen(QColor(255, 255, 255, 190), r * 0.05, Qt::SolidLine, Qt::RoundCap));
    for (double dx : {-0.55, 0.05, 0.6}) {
        QPainterPath wave;
        // Each wave is 0.3 r wide and starts 0.2 r left of its dx. With r 68 the first starts 51
        // left of the centre.
        const QPointF start = c + QPointF(dx * r - r * 0.2, -r * 0.02);
        wave.moveTo(start);
        wave.cubicTo(start + QPointF(r * 0.1, -r * 0.08), start + QPointF(r * 0.2, -r * 0.08),
                     start + QPointF(r * 0.3, 0));
        p.drawPath(wave);
    }
    // The shapes that follow are filled without an outline, so the wave pen must not stay on.
    p.setPen(Qt::NoPen);
}

// The base is the foot of the trunk. The crown covers 0.34 to 1.06 of the size above it and is
// drawn second, to overlap the trunk's top at 0.45.
void tree_at(QPainter& p, const QPointF& base, double size) {
    p.setBrush(sediment_dark);
    p.drawRect(QRectF(base.x() - size * 0.07, base.y() - size * 0.45, size * 0.14, size * 0.45));
    p.setBrush(green);
    p.drawEllipse(QPointF(base.x(), base.y() - size * 0.7), size * 0.32, size * 0.36);
}

void forbidden(QPainter& p, const QPointF& c, double r) {
    // Without this the ring would be filled with the last brush and cover the picture under it.
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(class_red, r * 0.16));
    p.drawEllipse(c + QPointF(0, -r * 0.05), r * 0.62, r * 0.62);
    // 0.44 r both across and down is a length of about 0.62 r, the ring's radius, so the slash
    // ends on the ring.
    const QPointF d(r * 0.44, r * 0.44);
    p.drawLine(c + QPointF(0, -r * 0.05) - d, c + QPointF(0, -r * 0.05) + d);
    // Leaves the pen off, as the other pictogram steps expect.
    p.setPen(Qt::NoPen);
}

void nature(QPainter& p, const QPointF& c, double r) {
    soil_base(p, c, r);
    tree_at(p, c + QPointF(-r * 0.3, r * 0.3), r * 1.1);
    tree_at(p, c + QPointF(r * 0.35, r * 0.3), r * 0.8);
}

void dwelling(QPainter& p, const QPointF& c, double r) {
    soil_base(p, c, r);
    const double s = r * 0.95;
    // Lower left corner of the wall; all parts of the house are measured from here in shares of
    // its width s.
    const QPointF b = c + QPointF(-s / 2, r * 0.3);
    p.setBrush(Qt::white);
    p.drawRect(QRectF(b.x(), b.y() - s * 0.55, s, s * 0.55));
    p.setBrush(QColor(0xA6, 0x3D, 0x32));
    // The eaves at 0.52 s lie just below the wall's top at 0.55 s, so no gap shows between roof
    // and wall. The roof juts out 0.12 s on both sides.
    p.drawPath(polygon_path({{b.x() - s * 0.12, b.y() - s * 0.52},
                             {b.x() + s / 2, b.y() - s},
                             {b.x() + s * 1.12, b.y() - s * 0.52}}));
    p.setBrush(navy);
    p.drawRect(QRectF(b.x() + s * 0.4, b.y() - s * 0.3, s * 0.2, s * 0.3));
}

void industry(QPainter& p, const QPointF& c, double r) {
    soil_base(p, c, r);
    const QPointF b = c + QPointF(-r * 0.6, r * 0.3);
    p.setBrush(slate);
    // Runs from the lower left corner up, along three roof teeth of 0.3 r each, then round the
    // chimney between 0.9 r and 1.1 r, and down to the ground.
    p.drawPath(polygon_path({{b.x(), b.y()},
                             {b.x(), b.y() - r * 0.5},
                             {b.x() + r * 0.3, b.y() - r * 0.32},
                             {b.x() + r * 0.3, b.y() - r * 0.5},
                             {b.x() + r * 0.6, b.y() - r * 0.32},
                             {b.x() + r * 0.6, b.y() - r * 0.5},
                             {b.x() + r * 0.9, b.y() - r * 0.32},
                             {b.x() + r * 0.9, b.y() - r * 1.05},
                             {b.x() + r * 1.1, b.y() - r * 1.05},
                             {b.x() + r * 1.1, b.y()}}));
    p.setBrush(QColor(0xC5, 0xCD, 0xD3));
    // The chimney ends at 1.05 r and this puff's underside is at 1.12 r, so it floats clear. The
    // next is smaller, higher and further right.
    p.drawEllipse(QPointF(b.x() + r * 1.12, b.y() - r * 1.22), r * 0.14, r * 0.1);
    p.drawEllipse(QPointF(b.x() + r * 1.3, b.y() - r * 1.34), r * 0.1, r * 0.07);
    p.setBrush(amber);
    for (int i = 0; i < 3; ++i) {
        // Windows start at 0.08 r, 0.38 r and 0.68 r, so one sits under each roof tooth.
        p.drawRect(QRectF(b.x() + r * (0.08 + 0.3 * i), b.y() - r * 0.24, r * 0.14, r * 0.12));
    }
}

void not_on_land(QPainter& p, const QPointF& c, double r) {
    soil_base(p, c, r);
    forbidden(p, c, r);
}

// The size is half the body's length. The tail starts inside the body at 0.8 and ends at 1.5, so
// the whole fish is 2.5 sizes long and looks left.
void fish(QPainter& p, const QPointF& c, double size) {
    p.setBrush(Qt::white);
    p.drawEllipse(c, size, size * 0.5);
    p.drawPath(polygon_path({c + QPointF(size * 0.8, 0), c + QPointF(size * 1.5, -size * 0.45),
                             c + QPointF(size * 1.5, size * 0.45)}));
    p.setBrush(navy);
    p.drawEllipse(c + QPointF(-size * 0.5, -size * 0.1), size * 0.1, size * 0.1);
}

void clean_water(QPainter& p, const QPointF& c, double r) {
    water_base(p, c, r);
    fish(p, c + QPointF(-r * 0.2, r * 0.25), r * 0.28);
    p.setBrush(green);
    // The plant's foot at 0.6 r is below the top of the bed at 0.55 r, so it appears rooted.
    p.drawPath(polygon_path({c + QPointF(r * 0.5, r * 0.6), c + QPointF(r * 0.58, r * 0.1),
                             c + QPointF(r * 0.66, r * 0.6)}));
}

void water_class_a(QPainter& p, const QPointF& c, double r) {
    water_base(p, c, r);
    fish(p, c + QPointF(-r * 0.1, r * 0.28), r * 0.2);
    p.setBrush(QColor(0x6B, 0x4A, 0x2E));
    // Reaches from 0.48 r to 0.72 r below the centre, so this darker mound rises a little above
    // the bed.
    p.drawEllipse(c + QPointF(-r * 0.5, r * 0.6), r * 0.3, r * 0.12);
}

void water_class_b(QPainter& p, const QPointF& c, double r) {
    water_base(p, c, r);
    // A barge: industrial waterway.
    p.setBrush(navy);
    // The hull's underside is 0.1 r below the water surface, so the barge sits in the water. Cabin
    // and load both rest on the deck at -0.3 r.
    p.drawPath(polygon_path({c + QPointF(-r * 0.7, -r * 0.3), c + QPointF(r * 0.7, -r * 0.3),
                             c + QPointF(r * 0.55, -r * 0.05), c + QPointF(-r * 0.6, -r * 0.05)}));
    p.setBrush(Qt::white);
    p.drawRect(QRectF(c.x() + r * 0.25, c.y() - r * 0.62, r * 0.3, r * 0.32));
    p.setBrush(amber);
    p.drawRect(QRectF(c.x() - r * 0.55, c.y() - r * 0.5, r * 0.7, r * 0.2));
}

void not_in_water(QPainter& p, const QPointF& c, double r) {
    water_base(p, c, r);
    forbidden(p, c, r);
}

// The plot beside a ditch: the ditch at the left, the field right of it.
void ditch_and_plot(QPainter& p, const QPointF& c, double r, bool spread_far, bool spread_near) {
    p.setBrush(green_light);
    p.drawRect(QRectF(c.x() - r, c.y() + r * 0.2, 2 * r, r));
    p.setBrush(water_mid);
    // The ditch narrows from 0.4 r at field level to 0.2 r at the bottom.
    p.drawPath(polygon_path({c + QPointF(-r * 0.45, r * 0.2), c + QPointF(-r * 0.05, r * 0.2),
                             c + QPointF(-r * 0.15, r * 0.6), c + QPointF(-r * 0.35, r * 0.6)}));
    p.setBrush(sediment);
    // Sediment next to the ditch, on both banks. The strips reach 0.02 r into the field, so they
    // lie on it without a gap.
    if (spread_near) {
        p.drawRect(QRectF(c.x() - r * 0.02, c.y() + r * 0.1, r * 0.55, r * 0.12));
        p.drawRect(QRectF(c.x() - r * 0.98, c.y() + r * 0.1, r * 0.52, r * 0.12));
    }
    // Carries on where the right-hand near strip ends, at 0.53 r, up to the edge of the disc.
    if (spread_far) {
        p.drawRect(QRectF(c.x() + r * 0.55, c.y() + r * 0.1, r * 0.45, r * 0.12));
    }
    // The excavator's bucket lifting sediment out of the ditch.
    p.setPen(QPen(amber, r * 0.08, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    // The arm is an open path; with a brush set, Qt would fill the triangle between its ends.
    p.setBrush(Qt::NoBrush);
    QPainterPath arm;
    arm.moveTo(c + QPointF(r * 0.6, -r * 0.2));
    arm.lineTo(c + QPointF(0, -r * 0.7));
    arm.lineTo(c + QPointF(-r * 0.25, -r * 0.1));
    p.drawPath(arm);
    p.setPen(Qt::NoPen);
    p.setBrush(slate);
    // Drawn after the arm so that the bucket covers its lower end; the machine's body below covers
    // the upper end in the same way.
    p.drawPath(polygon_path({c + QPointF(-r * 0.38, -r * 0.14), c + QPointF(-r * 0.12, -r * 0.14),
                             c + QPointF(-r * 0.17, r * 0.05), c + QPointF(-r * 0.33, r * 0.05)}));
    p.setBrush(amber);
    p.drawPath(
        rounded_rect(QRectF(c.x() + r * 0.45, c.y() - r * 0.35, r * 0.45, r * 0.32), r * 0.06));
}

// The three spreading classes share one scene and differ in where the sediment lies: on all
// strips, only near the ditch, or nowhere, with the sign on top.
void spread_free(QPainter& p, const QPointF& c, double r) { ditch_and_plot(p, c, r, true, true); }
void spread_adjacent(QPainter& p, const QPointF& c, double r) {
    ditch_and_plot(p, c, r, false, true);
}
void spread_none(QPainter& p, const QPointF& c, double r) {
    ditch_and_plot(p, c, r, false, false);
    forbidden(p, c, r);
}

constexpr double radius = 68;
constexpr int caption_flags = Qt::TextWordWrap | Qt::AlignHCenter | Qt::AlignVCenter;

// The disc's top edge is 26 below the card's, which clears the 16-high colour band. With a radius
// of 68 the centre lies 94 below the card's top.
QPointF disc_centre(const QRectF& card) { return {card.center().x(), card.top() + 26 + radius}; }

// What is left of the card below the disc, 8 away from disc and bottom edge and 14 from the sides.
// On a card 300 high the box starts 170 down and is 122 high.
QRectF caption_box(const QRectF& card, const QPointF& centre, double r) {
    const double top = centre.y() + r + 8;
    return {card.left() + 14, top, card.width() - 28, card.bottom() - top - 8};
}

QImage class_strip(const std::vector<ClassCard>& cards) {
    // Fitted into 0.35 W by 0.2 / 1.5 H, that is about 4.7 to 1 on a 16:9 screen.
    QImage image = blank_image(class_strip_width, class_strip_height);
    QPainter p;
    begin_smooth(p, image);
    const int n = static_cast<int>(cards.size());
    const auto card_box = [&](std::size_t i) {
        const CardBox b = class_card_box(static_cast<int>(i), n);
        return QRectF(b.left, b.top, b.width, b.height);
    };
    // One caption size for the whole strip, the largest at which every caption fits.
    double caption_size = 36;
    // Measures with the same font, flags and box as the drawing loop below. If one of them changes
    // there, it must change here too, or captions may be cut off.
    const auto fits = [&](double size) {
        const QFontMetricsF metrics(dejavu(size, true, true));
        for (std::size_t i = 0; i < cards.size(); ++i) {
            const QRectF box = card_box(i);
            const QRectF text_box = caption_box(box, disc_centre(box), radius);
            const QRectF needed = metrics.boundingRect(text_box, caption_flags, cards[i].caption);
            // Too many lines show up as height. A single word that is too long cannot wrap and
            // shows up as width, where half a pixel over is still accepted.
            if (needed.height() > text_box.height() || needed.width() > text_box.width() + 0.5) {
                return false;
            }
        }
        return true;
    };
    // Tries 36, 35 and so on. At 16 the search ends whether or not the captions fit.
    while (caption_size > 16 && !fits(caption_size)) {
        caption_size -= 1;
    }
    for (std::size_t i = 0; i < cards.size(); ++i) {
        const ClassCard& card = cards[i];
        const QRectF box = card_box(i);
        p.setPen(Qt::NoPen);
        // A faint shadow, about a tenth opaque. The white card covers all but the part that sticks
        // out 5 below it.
        p.setBrush(QColor(0, 0, 0, 26));
        p.drawPath(rounded_rect(box.translated(0, 5), 26));
        p.setBrush(Qt::white);
        p.setPen(QPen(line_grey, 3));
        p.drawPath(rounded_rect(box, 26));
        p.setPen(Qt::NoPen);
        p.save();
        // The band is a plain rectangle; the clip gives it the card's rounded top corners. The
        // restore below lifts the clip again.
        p.setClipPath(rounded_rect(box, 26));
        p.setBrush(card.colour);
        p.drawRect(QRectF(box.left(), box.top(), box.width(), 16));
        p.restore();

        const QPointF centre = disc_centre(box);
        QPainterPath disc;
        disc.addEllipse(centre, radius, radius);
        // Takes the class colour 78 percent of the way to white. For the red, 214, 69, 65 becomes
        // about 246, 214, 213.
        p.setBrush(mix(card.colour, Qt::white, 0.78));
        p.drawPath(disc);
        p.save();
        // Pictograms draw well past the circle, so the disc is their clip. The save and restore
        // around the call also undo any pen or brush they leave behind.
        p.setClipPath(disc);
        p.setBrush(palette::water_pale);
        card.pictogram(p, centre, radius);
        p.restore();
        // The ring goes on after the pictogram and needs an empty brush, or it would paint over
        // it.
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(card.colour, 6));
        p.drawPath(disc);
        p.setPen(Qt::NoPen);

        const QRectF text_box = caption_box(box, centre, radius);
        draw_text_in(p, text_box, caption_flags, card.caption, dejavu(caption_size, true, true),
                     ink);
    }
    // The painter must let go of the image before it is returned.
    p.end();
    return image;
}

}  // namespace

// Only queues a path and a drawing function per strip. Nothing is painted until draw() is called,
// and by then the DejaVu fonts must be registered, because the caption size depends on their
// widths.
void add_class_images(std::vector<Picture>& pictures) {
    pictures.push_back({QStringLiteral("Button_icons/BBK1.png"), [] {
                            return class_strip(
                                {{QStringLiteral("Altijd toepasbaar"), class_green, nature},
                                 {QStringLiteral("Klasse wonen"), class_lime, dwelling},
                                 {QStringLiteral("Klasse industrie"), class_amber, industry},
                                 {QStringLiteral("Niet toepasbaar"), class_red, not_on_land}});
                        }});
    pictures.push_back({QStringLiteral("Button_icons/BBK2.png"), [] {
                            return class_strip(
                                {{QStringLiteral("Vrij toepasbaar"), class_green, clean_water},
                                 {QStringLiteral("Klasse A"), class_lime, water_class_a},
                                 {QStringLiteral("Klasse B"), class_amber, water_class_b},
                                 {QStringLiteral("Niet toepasbaar"), class_red, not_in_water}});
                        }});
    // This strip has three cards. The count is passed to class_card_box, so the cards are laid out
    // for three without further changes here.
    pictures.push_back({QStringLiteral("Button_icons/BBK3.png"), [] {
                            return class_strip(
                                {{QStringLiteral("Vrij verspreidbaar"), class_green, spread_free},
                                 {QStringLiteral("Verspreidbaar over aangrenzend perceel"),
                                  class_amber, spread_adjacent},
                                 {QStringLiteral("Niet verspreidbaar over aangrenzend perceel"),
                                  class_red, spread_none}});
                        }});
}

}  // namespace slik::assets
