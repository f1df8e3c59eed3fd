#pragma once

#include <QImage>
#include <QString>

namespace slik::ui {

/// Decodes an image file, keeping the decoded image for later calls unless `use_cache` is
/// false (then the file is read afresh and the cache is left as it was). A missing or
/// unreadable file gives a null image.
QImage load_image(const QString& path, bool use_cache = true);

/// Drops every decoded image kept by `load_image`.
void clear_image_cache();

/// Number of decoded images kept.
int image_cache_size();

/// The image multiplied by a colour, channel by channel, its opacity scaled by the colour's.
QImage tinted(const QImage& image, const QColor& tint);

}  // namespace slik::ui
