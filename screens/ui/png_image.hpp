#pragma once

#include <QImage>
#include <QString>

#include <optional>

namespace slik::ui {

/// The picture in a PNG file of the subset png_decode.hpp describes, as QImageReader followed
/// by a conversion to ARGB32_Premultiplied gives it (pixels and resolution), only faster.
/// Nothing for any other file, a damaged one or one QImageReader's allocation limit would
/// refuse: the caller then reads it with QImageReader, which gives its own outcome and
/// warnings.
std::optional<QImage> read_png_image(const QString& path);

}  // namespace slik::ui
