/*
 * Creates images and fonts, measures and draws text, mixes colours and builds paths for the
 * picture renderers. The functions share no state: each works on its arguments alone, and the text
 * drawers put the painter's font and pen back afterwards. Sizes and positions are in pixels of the
 * image being painted. Paths come back undrawn, so the caller's pen and brush decide how they
 * look.
 */
#include "assets/render/canvas.hpp"

#include <QFontMetricsF>
#include <QPolygonF>

namespace slik::assets {

QImage blank_image(int width, int height, const QColor& fill) {
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, so it must be filled even when it is meant to be
    // transparent.
    image.fill(fill);
    return image;
}

void begin_smooth(QPainter& painter, QImage& image) {
    // Hints belong to an active painter, so begin() comes first. The image must outlive the
    // painting.
    painter.begin(&image);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
}

QFont dejavu(double pixel_size, bool bold, bool condensed) {
    QFont font(condensed ? QStringLiteral("DejaVu Sans Condensed") : QStringLiteral("DejaVu Sans"));
    // Rounds to a whole pixel, at least 1: 79.36 becomes 79.
    font.setPixelSize(std::max(1, static_cast<int>(pixel_size + 0.5)));
    font.setBold(bold);
    font.setHintingPreference(QFont::PreferNoHinting);
    font.setStyleStrategy(QFont::PreferAntialias);
    return font;
}

void draw_centred_text(QPainter& painter, const QPointF& centre, const QString& text,
                       const QFont& font, const QColor& colour) {
    const QFontMetricsF metrics(font);
    const double width = metrics.horizontalAdvance(text);
    // Centre on the cap height, not the line box: the visual middle of capitals and digits.
    const double cap = metrics.capHeight();
    painter.save();
    painter.setFont(font);
    painter.setPen(colour);
    // The point is the left end of the baseline and y grows downward: capitals 20 high centred on
    // y 100 stand on 110.
    painter.drawText(QPointF(centre.x() - width / 2.0, centre.y() + cap / 2.0), text);
    painter.restore();
}

void draw_text_in(QPainter& painter, const QRectF& box, int flags, const QString& text,
                  const QFont& font, const QColor& colour) {
    painter.save();
    painter.setFont(font);
    painter.setPen(colour);
    painter.drawText(box, flags, text);
    painter.restore();
}

double fitting_size(const QString& text, double max_width, double start, bool bold,
                    bool condensed) {
    double size = start;
    // Stops at 6 even if the text is still too wide. Since dejavu() rounds, 20.0 and 19.5 both
    // measure as 20.
    while (size > 6.0 &&
           QFontMetricsF(dejavu(size, bold, condensed)).horizontalAdvance(text) > max_width) {
        size -= 0.5;
    }
    return size;
}

QColor mix(const QColor& a, const QColor& b, double t) {
    // A t of 0 gives a and 1 gives b; outside that range a channel can leave 0 to 1.
    return QColor::fromRgbF(static_cast<float>(a.redF() + (b.redF() - a.redF()) * t),
                            static_cast<float>(a.greenF() + (b.greenF() - a.greenF()) * t),
                            static_cast<float>(a.blueF() + (b.blueF() - a.blueF()) * t),
                            static_cast<float>(a.alphaF() + (b.alphaF() - a.alphaF()) * t));
}

QPainterPath rounded_rect(const QRectF& rect, double radius) {
    QPainterPath path;
    path.addRoundedRect(rect, radius, radius);
    return path;
}

QPainterPath polygon_path(std::initializer_list<QPointF> points) {
    QPainterPath path;
    path.addPolygon(QPolygonF(QList<QPointF>(points)));
    // Joins the last point to the first, so an outline has no gap.
    path.closeSubpath();
    return path;
}

}  // namespace slik::assets
