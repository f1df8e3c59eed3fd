// Buttons and marks of the chrome and the questionnaire.

#include "assets/render/canvas.hpp"
#include "assets/render/pictures.hpp"

#include <QLinearGradient>

namespace slik::assets {
namespace {

using namespace palette;

QImage menu_button() {
    // Shown stretched over a box of 0.1 W by 0.1 H, so drawn at the window's 16:9.
    QImage image = blank_image(384, 216);
    QPainter p;
    begin_smooth(p, image);
    // A square in the middle of the wide image, with 26 pixels free above and below, which leaves
    // room for the shadow 5 lower.
    const QRectF badge(192 - 82, 108 - 82, 164, 164);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 40));
    p.drawPath(rounded_rect(badge.translated(0, 5), 36));
    QLinearGradient fill(badge.topLeft(), badge.bottomLeft());
    fill.setColorAt(0, water_mid);
    fill.setColorAt(1, water);
    p.setBrush(fill);
    p.drawPath(rounded_rect(badge, 36));
    p.setPen(QPen(Qt::white, 15, Qt::SolidLine, Qt::RoundCap));
    // Three bars around the middle of the badge, at y 74, 108 and 142.
    for (int i = -1; i <= 1; ++i) {
        const double y = badge.center().y() + i * 34;
        p.drawLine(QPointF(badge.left() + 44, y), QPointF(badge.right() - 44, y));
    }
    p.end();
    return image;
}

QImage pdf_icon() {
    QImage image = blank_image(256, 256);
    QPainter p;
    begin_smooth(p, image);
    const double left = 52;
    const double right = 204;
    const double top = 18;
    const double bottom = 238;
    const double fold = 46;
    // The upper right corner is cut off by `fold`; the grey triangle drawn later fills it as the
    // turned-down flap.
    const QPainterPath sheet = polygon_path(
        {{left, top}, {right - fold, top}, {right, top + fold}, {right, bottom}, {left, bottom}});
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 35));
    p.drawPath(sheet.translated(0, 5));
    p.setBrush(Qt::white);
    p.setPen(QPen(line_grey, 5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPath(sheet);
    p.setBrush(QColor(0xE3, 0xE8, 0xEC));
    p.drawPath(
        polygon_path({{right - fold, top}, {right - fold, top + fold}, {right, top + fold}}));
    p.setPen(QPen(line_grey, 9, Qt::SolidLine, Qt::RoundCap));
    for (int i = 0; i < 3; ++i) {
        // Lines at y 80, 104 and 128, the last one 40 shorter like the end of a paragraph. They
        // stay above the red band, which starts at 156.
        const double y = 80 + i * 24;
        p.drawLine(QPointF(left + 28, y), QPointF(right - 28 - (i == 2 ? 40 : 0), y));
    }
    // Starts 28 left of the sheet and ends 20 before its right edge, and is drawn last so that it
    // lies over the sheet.
    const QRectF band(24, 156, 160, 64);
    p.setPen(Qt::NoPen);
    p.setBrush(red);
    p.drawPath(rounded_rect(band, 12));
    draw_centred_text(p, band.center(), QStringLiteral("PDF"), dejavu(44, true), Qt::white);
    p.end();
    return image;
}

QImage warning_icon() {
    QImage image = blank_image(256, 256);
    QPainter p;
    begin_smooth(p, image);
    QPainterPath triangle = polygon_path({{128, 28}, {236, 218}, {20, 218}});
    p.setPen(QPen(QColor(0xD9, 0x8E, 0x00), 22, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(amber);
    p.drawPath(triangle);
    p.setPen(QPen(amber, 14, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    // The second pass leaves a dark rim of 4 pixels on the outside. The first stroke reaches 11 to
    // both sides of the path; now the amber fill covers its inner half again and the narrower
    // stroke covers 7 of the outer 11.
    p.drawPath(triangle);
    p.setPen(QPen(ink, 24, Qt::SolidLine, Qt::RoundCap));
    // The round ends add 12 each, so the bar spans 84 to 164 and stays 11 clear of the dot, which
    // starts at 175.
    p.drawLine(QPointF(128, 96), QPointF(128, 152));
    p.setPen(Qt::NoPen);
    p.setBrush(ink);
    p.drawEllipse(QPointF(128, 188), 13, 13);
    p.end();
    return image;
}

// In a 16:9 window the box measures 0.07 · 16 by 0.1 · 9, or 1.12 by 0.9. That is a ratio of
// 1.244, the same as 311 / 250; a new image size has to keep it.
QImage info_button() {
    // Stretched over 0.07 W by 0.1 H: drawn at that aspect so the disc stays round.
    QImage image = blank_image(311, 250);
    QPainter p;
    begin_smooth(p, image);
    const QPointF centre(155.5, 125);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 40));
    p.drawEllipse(centre + QPointF(0, 5), 92, 92);
    QLinearGradient fill(centre - QPointF(0, 92), centre + QPointF(0, 92));
    fill.setColorAt(0, water_mid);
    fill.setColorAt(1, water);
    p.setBrush(fill);
    p.setPen(QPen(Qt::white, 8));
    // Half of the white pen falls outside the disc, which makes its outer radius 96.
    p.drawEllipse(centre, 92, 92);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawEllipse(centre + QPointF(0, -46), 14, 14);
    p.drawPath(rounded_rect(QRectF(centre.x() - 13, centre.y() - 18, 26, 82), 8));
    p.end();
    return image;
}

// The mark beside each step of the chain editor, and the same mark explained in the
// waiting popup: both must look identical.
QImage catalogue_mark() {
    // Starts from an opaque colour and is filled to the edges, because both paths it is stored
    // under end in .jpg and JPEG holds no transparency.
    QImage image = blank_image(256, 256, water);
    QPainter p;
    begin_smooth(p, image);
    QLinearGradient fill(0, 0, 0, 256);
    fill.setColorAt(0, water_mid);
    fill.setColorAt(1, water);
    p.fillRect(image.rect(), fill);
    p.setPen(QPen(Qt::white, 12));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QPointF(128, 128), 88, 88);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawEllipse(QPointF(128, 84), 15, 15);
    p.drawPath(rounded_rect(QRectF(114, 110, 28, 86), 8));
    p.end();
    return image;
}

struct FieldLook {
    QColor top;
    QColor bottom;
    QColor border;
};

// Draws one rounded field; the corner radius follows the height, 21.6 at 120 and 18 at 100.
QImage field(int width, int height, const FieldLook& look) {
    QImage image = blank_image(width, height);
    QPainter p;
    begin_smooth(p, image);
    const double radius = height * 0.18;
    // Leaves 3 pixels free above and 6 below. The shadow is 4 lower and so ends 2 before the
    // image's edge.
    const QRectF body(3, 3, width - 6, height - 9);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 28));
    p.drawPath(rounded_rect(body.translated(0, 4), radius));
    QLinearGradient fill(body.topLeft(), body.bottomLeft());
    fill.setColorAt(0, look.top);
    fill.setColorAt(1, look.bottom);
    p.setBrush(fill);
    // Stays within the image: the pen reaches 1.5 outside the body, which is inset by 3.
    p.setPen(QPen(look.border, 3));
    p.drawPath(rounded_rect(body, radius));
    p.end();
    return image;
}

// Light so that the tints the screens multiply onto them (white, yellow, dark) show true.
const FieldLook quiet{Qt::white, QColor(0xF1, 0xF4, 0xF7), QColor(0xB4, 0xC0, 0xCA)};
const FieldLook hovered{water_pale, water_light, water};
const FieldLook step{Qt::white, water_pale, water_mid};

}  // namespace

void add_button_icons(std::vector<Picture>& pictures) {
    pictures.push_back({QStringLiteral("Button_icons/menu_button.png"), menu_button});
    pictures.push_back({QStringLiteral("Button_icons/pdf.png"), pdf_icon});
    pictures.push_back({QStringLiteral("Button_icons/warning.png"), warning_icon});
    pictures.push_back({QStringLiteral("Button_icons/info_logo - Copy.png"), info_button});
    pictures.push_back({QStringLiteral("Button_icons/info_logo.jpg"), catalogue_mark});
    // The same function as for the path above, so the two marks cannot drift apart.
    pictures.push_back({QStringLiteral("Button_icons/plus.jpg"), catalogue_mark});
    // The drawing function takes no arguments, so a lambda holds the size and the look.
    pictures.push_back({QStringLiteral("Button_icons/dropdown_button1.png"),
                        [] { return field(480, 120, quiet); }});
    pictures.push_back({QStringLiteral("Button_icons/dropdown_button2.png"),
                        [] { return field(800, 100, step); }});
    pictures.push_back(
        {QStringLiteral("Button_icons/button.png"), [] { return field(480, 120, quiet); }});
    pictures.push_back(
        {QStringLiteral("Button_icons/button4.png"), [] { return field(480, 120, hovered); }});
}

}  // namespace slik::assets
