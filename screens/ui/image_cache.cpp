#include "screens/ui/image_cache.hpp"

#include <QFileInfo>
#include <QHash>
#include <QImageReader>
#include <QPainter>

namespace slik::ui {

namespace {
QHash<QString, QImage>& cache() {
    static QHash<QString, QImage> images;
    return images;
}

QImage read(const QString& path) {
    QImageReader reader(path);
    reader.setAutoTransform(true);
    QImage image = reader.read();
    if (image.isNull()) return {};
    return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}
}  // namespace

QImage load_image(const QString& path, bool use_cache) {
    if (!use_cache) return read(path);
    const QString key = QFileInfo(path).absoluteFilePath();
    auto it = cache().constFind(key);
    if (it != cache().constEnd()) return *it;
    QImage image = read(path);
    if (!image.isNull()) cache().insert(key, image);
    return image;
}

void clear_image_cache() { cache().clear(); }

int image_cache_size() { return static_cast<int>(cache().size()); }

QImage tinted(const QImage& image, const QColor& tint) {
    if (image.isNull()) return {};
    QImage out = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QColor opaque = tint;
    opaque.setAlphaF(1.0f);
    QPainter p(&out);
    p.setCompositionMode(QPainter::CompositionMode_Multiply);
    p.fillRect(out.rect(), opaque);
    // Multiplying paints the transparent parts too; the source's own shape is put back.
    p.setCompositionMode(QPainter::CompositionMode_DestinationIn);
    p.drawImage(0, 0, image);
    p.end();
    if (tint.alphaF() < 1.0f) {
        QImage faded(out.size(), QImage::Format_ARGB32_Premultiplied);
        faded.fill(Qt::transparent);
        QPainter f(&faded);
        f.setOpacity(tint.alphaF());
        f.drawImage(0, 0, out);
        f.end();
        out = faded;
    }
    return out;
}

}  // namespace slik::ui
