#pragma once

// PNG files built byte by byte for the decoder's tests: rows filtered with the filter types the
// test chooses, compressed with libdeflate, chunks with their CRCs, and the pieces a damaged
// file is made of.

#include <libdeflate.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace slik::test::png {

using Bytes = std::vector<std::uint8_t>;

/// Unfiltered pixels: R G B (A) bytes, row after row.
struct Pixels {
    int width = 0;
    int height = 0;
    bool alpha = true;
    Bytes bytes;
    int channels() const { return alpha ? 4 : 3; }
};

/// Deterministic pixels in which alpha is often 0 and 255 and everything in between.
inline Pixels noisy_pixels(int width, int height, bool alpha, std::uint32_t seed) {
    Pixels p{width, height, alpha, {}};
    std::uint32_t state = seed * 2654435761u + 1;
    const auto next = [&state] {
        state = state * 1664525u + 1013904223u;
        return std::uint8_t(state >> 24);
    };
    for (int i = 0; i < width * height; ++i) {
        for (int c = 0; c < 3; ++c) p.bytes.push_back(next());
        if (alpha) {
            const std::uint8_t pick = next();
            p.bytes.push_back(pick < 64 ? 0 : pick < 128 ? 255 : next());
        }
    }
    return p;
}

/// Every colour byte beside every alpha: 256 x 256 pixels, colour along x, alpha along y.
inline Pixels every_colour_and_alpha() {
    Pixels p{256, 256, true, {}};
    for (int a = 0; a < 256; ++a)
        for (int c = 0; c < 256; ++c)
            for (const int v : {c, 255 - c, (c * 7) & 255, a}) p.bytes.push_back(std::uint8_t(v));
    return p;
}

inline std::uint8_t paeth(int a, int b, int c) {
    const int p = a + b - c;
    const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    if (pa <= pb && pa <= pc) return std::uint8_t(a);
    return std::uint8_t(pb <= pc ? b : c);
}

/// The filtered scanlines: row y uses filters[y % filters.size()].
inline Bytes filtered_rows(const Pixels& p, std::string_view filters) {
    const int n = p.channels();
    const std::size_t row = std::size_t(p.width) * std::size_t(n);
    Bytes out;
    for (int y = 0; y < p.height; ++y) {
        const int filter = filters[std::size_t(y) % filters.size()] - '0';
        out.push_back(std::uint8_t(filter));
        const std::uint8_t* cur = p.bytes.data() + std::size_t(y) * row;
        const std::uint8_t* up = y > 0 ? cur - row : nullptr;
        for (std::size_t i = 0; i < row; ++i) {
            const int a = i >= std::size_t(n) ? cur[i - std::size_t(n)] : 0;
            const int b = up ? up[i] : 0;
            const int c = up && i >= std::size_t(n) ? up[i - std::size_t(n)] : 0;
            int predicted = 0;
            switch (filter) {
            case 1: predicted = a; break;
            case 2: predicted = b; break;
            case 3: predicted = (a + b) / 2; break;
            case 4: predicted = paeth(a, b, c); break;
            default: break;
            }
            out.push_back(std::uint8_t(cur[i] - predicted));
        }
    }
    return out;
}

inline Bytes zlib_compress(const Bytes& data, int level = 6) {
    libdeflate_compressor* compressor = libdeflate_alloc_compressor(level);
    Bytes out(libdeflate_zlib_compress_bound(compressor, data.size()));
    out.resize(
        libdeflate_zlib_compress(compressor, data.data(), data.size(), out.data(), out.size()));
    libdeflate_free_compressor(compressor);
    return out;
}

inline void put_32(Bytes& out, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(std::uint8_t(v >> shift));
}

inline void append_chunk(Bytes& file, std::string_view type, const Bytes& data) {
    put_32(file, std::uint32_t(data.size()));
    const std::size_t typed_at = file.size();
    file.insert(file.end(), type.begin(), type.end());
    file.insert(file.end(), data.begin(), data.end());
    put_32(file, libdeflate_crc32(0, file.data() + typed_at, file.size() - typed_at));
}

inline Bytes header_data(std::uint32_t width, std::uint32_t height, std::uint8_t bit_depth,
                         std::uint8_t colour_type, std::uint8_t interlace = 0) {
    Bytes d;
    put_32(d, width);
    put_32(d, height);
    for (const std::uint8_t b :
         {bit_depth, colour_type, std::uint8_t(0), std::uint8_t(0), interlace})
        d.push_back(b);
    return d;
}

inline Bytes resolution_data(std::uint32_t x, std::uint32_t y, std::uint8_t unit = 1) {
    Bytes d;
    put_32(d, x);
    put_32(d, y);
    d.push_back(unit);
    return d;
}

inline const Bytes& signature() {
    static const Bytes s = {137, 80, 78, 71, 13, 10, 26, 10};
    return s;
}

/// A whole file: signature, IHDR, an optional pHYs, the stream in IDAT chunks of at most
/// `piece` bytes, IEND.
struct FileOptions {
    std::string filters = "0";
    std::size_t piece = 8192;
    bool resolution = true;
    std::uint32_t dots_per_meter_x = 3780;
    std::uint32_t dots_per_meter_y = 2835;
    int level = 6;
};

inline Bytes idat_chunks(const Bytes& stream, std::size_t piece) {
    Bytes out;
    for (std::size_t at = 0; at < stream.size(); at += piece)
        append_chunk(out, "IDAT",
                     Bytes(stream.begin() + long(at),
                           stream.begin() + long(std::min(stream.size(), at + piece))));
    return out;
}

inline Bytes png_file(const Pixels& p, const FileOptions& options = {}) {
    Bytes file = signature();
    append_chunk(file, "IHDR",
                 header_data(std::uint32_t(p.width), std::uint32_t(p.height), 8, p.alpha ? 6 : 2));
    if (options.resolution)
        append_chunk(file, "pHYs",
                     resolution_data(options.dots_per_meter_x, options.dots_per_meter_y));
    const Bytes chunks =
        idat_chunks(zlib_compress(filtered_rows(p, options.filters), options.level), options.piece);
    file.insert(file.end(), chunks.begin(), chunks.end());
    append_chunk(file, "IEND", {});
    return file;
}

/// Premultiplied 0xAARRGGBB words as Qt rounds them: colour times alpha over 255 by Qt's
/// shift-and-add division, which for 24 of the 65536 pairs is one below the nearest.
inline std::vector<std::uint32_t> premultiplied_words(const Pixels& p) {
    std::vector<std::uint32_t> words;
    const int n = p.channels();
    for (std::size_t i = 0; i + std::size_t(n) <= p.bytes.size(); i += std::size_t(n)) {
        const std::uint32_t a = p.alpha ? p.bytes[i + 3] : 255;
        const auto scaled = [a](std::uint32_t c) {
            const std::uint32_t t = c * a;
            return (t + (t >> 8) + 0x80) >> 8;
        };
        words.push_back(a << 24 | scaled(p.bytes[i]) << 16 | scaled(p.bytes[i + 1]) << 8 |
                        scaled(p.bytes[i + 2]));
    }
    return words;
}

}  // namespace slik::test::png
