/*
 * Decodes image files to premultiplied ARGB, either on the caller's thread or ahead of time on a
 * worker, and multiplies images by a colour. Absolute paths key two maps behind one mutex:
 * finished images and decodes waiting to be collected. A prefetch fills the second; the first load
 * of that file takes the entry out and waits for its result, which load_image then puts in the
 * first. Decoding and waiting happen outside the lock, so a slow file does not hold up loads of
 * others.
 */
#include "screens/ui/image_cache.hpp"

#include <QFileInfo>
#include <QHash>
#include <QImageReader>
#include <QPainter>

#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace slik::ui {

namespace {

struct Images {
    std::mutex mutex;
    QHash<QString, QImage> kept;
    // Decodes started by prefetch_images that no load has taken yet.
    QHash<QString, std::shared_future<QImage>> decoding;
    // Joined when the process ends.
    std::vector<std::future<void>> workers;
};

Images& images() {
    static Images state;
    return state;
}

// Relative and absolute spellings of a path share one entry; symbolic links are not resolved, so a
// link and its target have separate ones.
QString key_of(const QString& path) { return QFileInfo(path).absoluteFilePath(); }

QImage read(const QString& path) {
    QImageReader reader(path);
    reader.setAutoTransform(true);
    // The reader's own scaled decoding is slower than decoding whole and scaling after.
    QImage image = reader.read();
    if (image.isNull()) return {};
    return std::move(image).convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

// The prefetched decode of the file, waited for, or a decode of its own.
QImage take_or_read(const QString& key, const QString& path) {
    std::shared_future<QImage> pending;
    {
        std::lock_guard lock(images().mutex);
        const auto it = images().decoding.constFind(key);
        if (it != images().decoding.constEnd()) {
            // The future is copied before its entry is erased. A second caller for the same file
            // finds no entry and decodes for itself.
            pending = *it;
            images().decoding.erase(it);
        }
    }
    return pending.valid() ? pending.get() : read(path);
}

}  // namespace

void prefetch_images(const QStringList& paths) {
    auto jobs = std::make_shared<std::vector<std::pair<QString, std::promise<QImage>>>>();
    std::lock_guard lock(images().mutex);
    for (const QString& path : paths) {
        const QString key = key_of(path);
        if (images().kept.contains(key) || images().decoding.contains(key)) continue;
        std::promise<QImage> promise;
        // Registered under the lock before the worker starts, so a load right after this call
        // finds the decode, and a path listed twice is decoded once.
        images().decoding.insert(key, promise.get_future().share());
        jobs->emplace_back(path, std::move(promise));
    }
    if (jobs->empty()) return;
    // The future must be kept: one returned by std::async waits for its task when destroyed, so
    // dropping it here would block the caller until every file was decoded.
    images().workers.push_back(std::async(std::launch::async, [jobs] {
        for (auto& [path, promise] : *jobs) promise.set_value(read(path));
    }));
}

QImage load_image(const QString& path, bool use_cache) {
    const QString key = key_of(path);
    if (!use_cache) {
        {
            // A decode started earlier may predate a change of the file.
            std::lock_guard lock(images().mutex);
            images().decoding.remove(key);
        }
        return read(path);
    }
    {
        std::lock_guard lock(images().mutex);
        const auto it = images().kept.constFind(key);
        if (it != images().kept.constEnd()) return *it;
    }
    QImage image = take_or_read(key, path);
    // Failures are not kept, so a file that turns up later is found by the next call.
    if (!image.isNull()) {
        std::lock_guard lock(images().mutex);
        images().kept.insert(key, image);
    }
    return image;
}

QImage load_image_at(const QString& path, QSize size) {
    QImage image = take_or_read(key_of(path), path);
    if (image.isNull() || !size.isValid() || size.isEmpty() || image.size() == size) return image;
    return image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

void clear_image_cache() {
    std::lock_guard lock(images().mutex);
    images().kept.clear();
}

int image_cache_size() {
    std::lock_guard lock(images().mutex);
    return static_cast<int>(images().kept.size());
}

QImage tinted(const QImage& image, const QColor& tint) {
    if (image.isNull()) return {};
    QImage out = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // The multiplication uses the colour at full opacity; the tint's own opacity is applied once,
    // at the end. A tint opacity of 0.5 takes a pixel's alpha from 200 to about 100.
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
