#include "screens/ui/png_image.hpp"

#include "common/platform.hpp"
#include "screens/ui/png_decode.hpp"

#include <QFile>
#include <QImageReader>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>

namespace slik::ui {

namespace {

// Beyond this the general reader decides; no picture of ours comes near it.
constexpr std::uint64_t max_image_bytes = std::uint64_t{256} << 20;

std::uint64_t image_bytes_allowed() {
    const int limit_megabytes = QImageReader::allocationLimit();
    if (limit_megabytes <= 0) return max_image_bytes;
    return std::min(max_image_bytes, std::uint64_t(limit_megabytes) << 20);
}

constexpr std::size_t huge_page = std::size_t{2} << 20;

// A picture of a megabyte or more faults in hundreds of pages, which on some machines costs as
// much as decoding it; in huge pages it is a handful. They are taken where rounding up to whole
// ones adds at most a quarter.
std::uint8_t* allocate_buffer(std::size_t bytes) {
#if defined(__linux__)
    const std::size_t rounded = (bytes + huge_page - 1) / huge_page * huge_page;
    if (rounded - bytes <= bytes / 4) {
        void* buffer = std::aligned_alloc(huge_page, rounded);
        if (buffer) slik::platform::advise_huge_pages(buffer, rounded);
        return static_cast<std::uint8_t*>(buffer);
    }
#endif
    return static_cast<std::uint8_t*>(std::malloc(bytes));
}

void free_buffer(void* buffer) { std::free(buffer); }

struct FreeBuffer {
    void operator()(std::uint8_t* buffer) const { std::free(buffer); }
};

}  // namespace

std::optional<QImage> read_png_image(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    const std::uint64_t allowed = image_bytes_allowed();
    // Stored deflate blocks make a file at most a little larger than its image.
    if (std::uint64_t(file.size()) > allowed + allowed / 8 + (std::uint64_t{1} << 20))
        return std::nullopt;
    const QByteArray bytes = file.readAll();
    const std::span<const std::uint8_t> contents(
        reinterpret_cast<const std::uint8_t*>(bytes.constData()), std::size_t(bytes.size()));
    const std::optional<PngLayout> layout = read_png_layout(contents, allowed);
    if (!layout) return std::nullopt;
    // The image keeps the buffer it was decoded in, which is a little larger than its pixels.
    std::unique_ptr<std::uint8_t, FreeBuffer> buffer(
        allocate_buffer(png_decode_buffer_size(*layout)));
    if (!buffer || !decode_png_pixels(*layout, buffer.get())) return std::nullopt;
    QImage image(buffer.get(), layout->width, layout->height, qsizetype(layout->width) * 4,
                 QImage::Format_ARGB32_Premultiplied, free_buffer, buffer.get());
    if (image.isNull()) return std::nullopt;
    buffer.release();
    if (layout->resolution) {
        image.setDotsPerMeterX(layout->resolution->x);
        image.setDotsPerMeterY(layout->resolution->y);
    }
    return image;
}

}  // namespace slik::ui
