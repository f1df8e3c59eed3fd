#pragma once

#include <QColor>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPointF>
#include <QRectF>
#include <QString>

namespace slik::assets {

// One palette for every picture: water blues, sediment browns, greens, and neutrals.
namespace palette {
inline const QColor navy{0x0B, 0x2A, 0x4A};
inline const QColor water{0x1F, 0x6F, 0xB2};
inline const QColor water_mid{0x4A, 0x9B, 0xD6};
inline const QColor water_light{0xCF, 0xE6, 0xF5};
inline const QColor water_pale{0xEA, 0xF4, 0xFB};
inline const QColor sediment_dark{0x4A, 0x33, 0x23};
inline const QColor sediment{0x8B, 0x5E, 0x3C};
inline const QColor sediment_mid{0xB0, 0x81, 0x58};
inline const QColor sand{0xE9, 0xD8, 0xA6};
inline const QColor green_dark{0x1E, 0x6B, 0x3A};
inline const QColor green{0x3A, 0x9D, 0x5D};
inline const QColor green_light{0x9F, 0xD3, 0x8E};
inline const QColor green_pale{0xE3, 0xF3, 0xDD};
inline const QColor ink{0x1E, 0x2A, 0x33};
inline const QColor slate{0x5B, 0x67, 0x70};
inline const QColor line_grey{0xC5, 0xCD, 0xD3};
inline const QColor paper{0xF5, 0xF7, 0xF9};
inline const QColor amber{0xF2, 0xA9, 0x00};
inline const QColor red{0xD6, 0x45, 0x41};
}  // namespace palette

/// A fresh picture, transparent or filled with `fill`.
QImage blank_image(int width, int height, const QColor& fill = Qt::transparent);

/// A painter with antialiasing for shapes and text.
void begin_smooth(QPainter& painter, QImage& image);

/// DejaVu Sans at a pixel size; the fonts are registered by the tool at start.
QFont dejavu(double pixel_size, bool bold = false, bool condensed = false);

/// Text centred on a point, in one line.
void draw_centred_text(QPainter& painter, const QPointF& centre, const QString& text,
                       const QFont& font, const QColor& colour);

/// Text in a rectangle with Qt alignment flags; wraps when asked.
void draw_text_in(QPainter& painter, const QRectF& box, int flags, const QString& text,
                  const QFont& font, const QColor& colour);

/// Largest pixel size at which `text` fits `max_width` in one line, up to `start`.
double fitting_size(const QString& text, double max_width, double start, bool bold,
                    bool condensed = false);

QColor mix(const QColor& a, const QColor& b, double t);

QPainterPath rounded_rect(const QRectF& rect, double radius);

/// A regular polygon path from points.
QPainterPath polygon_path(std::initializer_list<QPointF> points);

}  // namespace slik::assets
