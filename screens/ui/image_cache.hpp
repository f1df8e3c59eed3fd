#pragma once

#include <QImage>
#include <QString>
#include <QStringList>

namespace slik::ui {

/// Starts decoding the files one after the other on a thread of their own, so that the first
/// load_image or load_image_at of a file takes that decode instead of reading the file again.
void prefetch_images(const QStringList& paths);

/// Decodes an image file, keeping the decoded image for later calls unless `use_cache` is
/// false (then the file is read afresh and the cache is left as it was). A missing or
/// unreadable file gives a null image.
QImage load_image(const QString& path, bool use_cache = true);

/// Decodes an image file and scales it to `size` (smoothly, ignoring its aspect ratio; an
/// invalid size keeps the file's), for a picture shown at one size. Keeps nothing; safe on
/// any thread. A missing or unreadable file
/// gives a null image.
QImage load_image_at(const QString& path, QSize size);

/// Drops every decoded image kept by `load_image`.
void clear_image_cache();

/// Number of decoded images kept.
int image_cache_size();

/// The image multiplied by a colour, channel by channel, its opacity scaled by the colour's.
QImage tinted(const QImage& image, const QColor& tint);

}  // namespace slik::ui
