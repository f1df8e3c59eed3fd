#include "screens/ui/png_decode.hpp"

#include <libdeflate.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstring>
#include <memory>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace slik::ui {

namespace {

constexpr std::array<std::uint8_t, 8> signature = {137, 80, 78, 71, 13, 10, 26, 10};
// The largest chunk length the format allows.
constexpr std::uint32_t max_chunk_length = 0x7fffffffu;
// libpng refuses wider or taller images unless told otherwise, and Qt does not tell it.
constexpr std::uint32_t max_side = 1'000'000;

std::uint32_t big_endian_32(const std::uint8_t* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
           std::uint32_t{p[3]};
}

bool is_chunk_type(const std::uint8_t* type) {
    return std::all_of(type, type + 4, [](std::uint8_t c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    });
}

struct Header {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool has_alpha = false;
};

std::optional<Header> read_header(std::span<const std::uint8_t> data) {
    if (data.size() != 13) return std::nullopt;
    Header header{big_endian_32(data.data()), big_endian_32(data.data() + 4), false};
    const std::uint8_t bit_depth = data[8];
    const std::uint8_t colour_type = data[9];
    if (header.width == 0 || header.height == 0 || header.width > max_side ||
        header.height > max_side)
        return std::nullopt;
    // Compression, filter method and interlace: only the plain ones.
    if (bit_depth != 8 || (colour_type != 2 && colour_type != 6) || data[10] != 0 ||
        data[11] != 0 || data[12] != 0)
        return std::nullopt;
    header.has_alpha = colour_type == 6;
    return header;
}

// A general reader ignores a resolution in unknown units and may treat a zero or an
// out-of-range one in its own way; only a plain one in metres is ours to copy.
std::optional<PngResolution> read_resolution(std::span<const std::uint8_t> data) {
    if (data.size() != 9 || data[8] != 1) return std::nullopt;
    const std::uint32_t x = big_endian_32(data.data());
    const std::uint32_t y = big_endian_32(data.data() + 4);
    if (x == 0 || y == 0 || x > INT_MAX || y > INT_MAX) return std::nullopt;
    return PngResolution{static_cast<int>(x), static_cast<int>(y)};
}

}  // namespace

std::optional<PngLayout> read_png_layout(std::span<const std::uint8_t> file,
                                         std::uint64_t max_image_bytes) {
    if (file.size() < signature.size() ||
        !std::equal(signature.begin(), signature.end(), file.begin()))
        return std::nullopt;
    PngLayout layout;
    bool have_header = false;
    bool have_resolution_chunk = false;
    bool image_data_ended = false;
    std::size_t at = signature.size();
    for (;;) {
        if (file.size() - at < 12) return std::nullopt;
        const std::uint8_t* chunk = file.data() + at;
        const std::uint32_t length = big_endian_32(chunk);
        if (length > max_chunk_length || length > file.size() - at - 12) return std::nullopt;
        if (!is_chunk_type(chunk + 4)) return std::nullopt;
        const std::uint32_t stored_crc = big_endian_32(chunk + 8 + length);
        if (libdeflate_crc32(0, chunk + 4, std::size_t{length} + 4) != stored_crc)
            return std::nullopt;
        const std::string_view type(reinterpret_cast<const char*>(chunk + 4), 4);
        const std::span<const std::uint8_t> data(chunk + 8, length);
        at += std::size_t{length} + 12;

        if (!have_header) {
            if (type != "IHDR") return std::nullopt;
            const std::optional<Header> header = read_header(data);
            if (!header) return std::nullopt;
            const std::uint64_t image_bytes =
                std::uint64_t{header->width} * std::uint64_t{header->height} * 4;
            if (image_bytes > max_image_bytes) return std::nullopt;
            layout.width = static_cast<int>(header->width);
            layout.height = static_cast<int>(header->height);
            layout.has_alpha = header->has_alpha;
            have_header = true;
        } else if (type == "IDAT") {
            // The image data is one run of chunks.
            if (image_data_ended) return std::nullopt;
            layout.image_data.push_back(data);
        } else if (!layout.image_data.empty()) {
            image_data_ended = true;
            if (type != "IEND" || length != 0) return std::nullopt;
            // Bytes after the end are a damaged or doctored file.
            if (at != file.size()) return std::nullopt;
            return layout;
        } else if (type == "pHYs") {
            if (have_resolution_chunk) return std::nullopt;
            have_resolution_chunk = true;
            layout.resolution = read_resolution(data);
            if (!layout.resolution) return std::nullopt;
        } else {
            // Colour chunks, transparency, a palette, text, anything we do not know: a general
            // reader may show or keep it, so the file is not ours.
            return std::nullopt;
        }
    }
}

namespace {

// The unfilters' 4-byte loads may read a few bytes past the last row.
constexpr std::size_t slack = 16;

struct Sizes {
    std::size_t image_row = 0;
    std::size_t filtered_row = 0;
    std::size_t image = 0;
    std::size_t filtered = 0;
    std::size_t filtered_offset = 0;
};

// The image data is inflated into the end of the buffer and the finished rows written from its
// start. Row y's words end at 4w(y + 1) and row y + 1's filtered bytes begin at
// offset + (1 + bw)(y + 1), with b bytes a pixel; the offset max(0, (4 - b)wh - h) keeps the
// second from ever falling below the first, so no row is overwritten before it is read.
Sizes sizes_of(const PngLayout& layout) {
    Sizes sizes;
    const std::size_t width = std::size_t(layout.width);
    const std::size_t height = std::size_t(layout.height);
    sizes.image_row = width * 4;
    sizes.filtered_row = 1 + width * (layout.has_alpha ? 4 : 3);
    sizes.image = sizes.image_row * height;
    sizes.filtered = sizes.filtered_row * height;
    sizes.filtered_offset = sizes.image > sizes.filtered ? sizes.image - sizes.filtered : 0;
    return sizes;
}

}  // namespace

std::size_t png_decode_buffer_size(const PngLayout& layout) {
    const Sizes sizes = sizes_of(layout);
    return sizes.filtered_offset + sizes.filtered + slack;
}

#if defined(__SSE2__)

namespace {

enum class Filter : std::uint8_t { none = 0, sub = 1, up = 2, average = 3, paeth = 4 };

__m128i load_32(const std::uint8_t* p) {
    std::int32_t v;
    std::memcpy(&v, p, 4);
    return _mm_cvtsi32_si128(v);
}

void store_32(std::uint8_t* p, __m128i v) {
    const std::int32_t word = _mm_cvtsi128_si32(v);
    std::memcpy(p, &word, 4);
}

__m128i blend(__m128i mask, __m128i if_set, __m128i if_clear) {
    return _mm_or_si128(_mm_and_si128(mask, if_set), _mm_andnot_si128(mask, if_clear));
}

// The unfilters read a row of `Bytes` bytes a pixel (3 or 4) and write the unfiltered row with
// four bytes a pixel, so that the rows above and the conversion after never deal with three.
// With three, the fourth byte read is the next pixel's first: its lane is garbage, ignored.
// Loads may run past the row (a byte with three bytes a pixel, some pixels in the last steps of
// a group of Paeth rows); the buffers leave room for that.

template <int Bytes>
void unfilter_none(const std::uint8_t* in, std::uint8_t* out, int width) {
    if constexpr (Bytes == 4) {
        std::memcpy(out, in, std::size_t(width) * 4);
    } else {
        for (int i = 0; i < width; ++i) store_32(out + 4 * i, load_32(in + Bytes * i));
    }
}

template <int Bytes>
void unfilter_up(const std::uint8_t* in, const std::uint8_t* above, std::uint8_t* out, int width) {
    int i = 0;
    if constexpr (Bytes == 4) {
        for (; i + 4 <= width; i += 4) {
            const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 4 * i));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(above + 4 * i));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * i), _mm_add_epi8(x, b));
        }
    }
    for (; i < width; ++i)
        store_32(out + 4 * i, _mm_add_epi8(load_32(in + Bytes * i), load_32(above + 4 * i)));
}

template <int Bytes>
void unfilter_sub(const std::uint8_t* in, std::uint8_t* out, int width) {
    __m128i left = _mm_setzero_si128();
    for (int i = 0; i < width; ++i) {
        left = _mm_add_epi8(left, load_32(in + Bytes * i));
        store_32(out + 4 * i, left);
    }
}

template <int Bytes>
void unfilter_average(const std::uint8_t* in, const std::uint8_t* above, std::uint8_t* out,
                      int width) {
    const __m128i ones = _mm_set1_epi8(1);
    __m128i left = _mm_setzero_si128();
    for (int i = 0; i < width; ++i) {
        const __m128i b = load_32(above + 4 * i);
        // The rounded-up byte average less the dropped half gives the floor the format wants.
        const __m128i odd = _mm_and_si128(_mm_xor_si128(left, b), ones);
        const __m128i sum = _mm_add_epi8(_mm_avg_epu8(left, b), load_32(in + Bytes * i));
        left = _mm_sub_epi8(sum, odd);
        store_32(out + 4 * i, left);
    }
}

// A Paeth row between rows of other filters. Each pixel waits for its left neighbour, so the
// work on that path is kept short: the left pixel stays in 16-bit lanes offset by 256, where
// |a - c| and |a - (2c - b)| are two saturating subtractions, and the three candidate sums are
// formed before the choice.
template <int Bytes>
void unfilter_paeth(const std::uint8_t* in, const std::uint8_t* above, std::uint8_t* out,
                    int width) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i offset = _mm_set1_epi16(256);
    const __m128i low_byte = _mm_set1_epi16(0xff);
    __m128i left = offset;
    __m128i above_left = zero;
    for (int i = 0; i < width; ++i) {
        const __m128i b = _mm_unpacklo_epi8(load_32(above + 4 * i), zero);
        const __m128i x = _mm_unpacklo_epi8(load_32(in + Bytes * i), zero);
        const __m128i c = above_left;
        const __m128i pa = _mm_max_epi16(_mm_sub_epi16(b, c), _mm_sub_epi16(c, b));
        const __m128i c_offset = _mm_add_epi16(c, offset);
        const __m128i d_offset = _mm_add_epi16(_mm_sub_epi16(_mm_add_epi16(c, c), b), offset);
        const __m128i with_b = _mm_or_si128(_mm_and_si128(_mm_add_epi16(b, x), low_byte), offset);
        const __m128i with_c = _mm_or_si128(_mm_and_si128(_mm_add_epi16(c, x), low_byte), offset);

        const __m128i pb =
            _mm_or_si128(_mm_subs_epu16(left, c_offset), _mm_subs_epu16(c_offset, left));
        const __m128i pc =
            _mm_or_si128(_mm_subs_epu16(left, d_offset), _mm_subs_epu16(d_offset, left));
        const __m128i with_a =
            _mm_or_si128(_mm_and_si128(_mm_add_epi16(left, x), low_byte), offset);
        const __m128i take_c = _mm_cmpgt_epi16(pb, pc);
        const __m128i not_a = _mm_cmpgt_epi16(pa, _mm_min_epi16(pb, pc));
        left = blend(not_a, blend(take_c, with_c, with_b), with_a);

        store_32(out + 4 * i, _mm_packus_epi16(_mm_and_si128(left, low_byte), zero));
        above_left = b;
    }
}

// Up to four Paeth rows at once, each a pixel behind the one above it: step k finds pixel k - i
// of row i in the register's 32-bit lane i, whose neighbours above are then row i - 1's pixels
// k - i and k - i - 1, found in the step before. One chain of steps carries four pixels. The
// predictor is found in bytes: |p - c| = |(a - c) + (b - c)| is the difference of the sums of
// their positive and of their negative parts. A sum saturates at 255 only when both parts are
// positive (or both negative), and then |p - c| is at least |p - a| and |p - b| either way, so
// no comparison changes.
constexpr int paeth_rows = 4;

struct PaethRows {
    std::array<const std::uint8_t*, paeth_rows> in;
    std::array<std::uint8_t*, paeth_rows> out;
};

template <int Bytes>
void unfilter_paeth_rows(const PaethRows& rows, const std::uint8_t* above, int width) {
    const __m128i zero = _mm_setzero_si128();
    __m128i left = zero;
    __m128i above_left = zero;
    const auto step = [&](int k) {
        const __m128i x =
            _mm_unpacklo_epi64(_mm_unpacklo_epi32(load_32(rows.in[0] + Bytes * k),
                                                  load_32(rows.in[1] + Bytes * (k - 1))),
                               _mm_unpacklo_epi32(load_32(rows.in[2] + Bytes * (k - 2)),
                                                  load_32(rows.in[3] + Bytes * (k - 3))));
        const __m128i a = left;
        const __m128i b = _mm_or_si128(_mm_slli_si128(left, 4), load_32(above + 4 * k));
        const __m128i c = above_left;
        // a - c and b - c as their positive and negative parts, one of each pair zero.
        const __m128i a_over_c = _mm_subs_epu8(a, c);
        const __m128i c_over_a = _mm_subs_epu8(c, a);
        const __m128i b_over_c = _mm_subs_epu8(b, c);
        const __m128i c_over_b = _mm_subs_epu8(c, b);
        const __m128i pb = _mm_or_si128(a_over_c, c_over_a);
        const __m128i pa = _mm_or_si128(b_over_c, c_over_b);
        const __m128i up = _mm_adds_epu8(a_over_c, b_over_c);
        const __m128i down = _mm_adds_epu8(c_over_a, c_over_b);
        const __m128i pc = _mm_or_si128(_mm_subs_epu8(up, down), _mm_subs_epu8(down, up));
        const __m128i take_a = _mm_cmpeq_epi8(_mm_subs_epu8(pa, _mm_min_epu8(pb, pc)), zero);
        const __m128i take_b = _mm_cmpeq_epi8(_mm_subs_epu8(pb, pc), zero);
        left = blend(take_a, _mm_add_epi8(a, x),
                     blend(take_b, _mm_add_epi8(b, x), _mm_add_epi8(c, x)));
        above_left = b;
    };
    alignas(16) std::array<std::uint8_t, 16> lanes;
    const auto store = [&](int k, int row) {
        std::memcpy(rows.out[std::size_t(row)] + 4 * (k - row), lanes.data() + 4 * row, 4);
    };
    const auto keep = [&] { _mm_store_si128(reinterpret_cast<__m128i*>(lanes.data()), left); };
    // The first steps start the rows below one by one: their lanes stay zero, the left and
    // above-left neighbours of their first pixels, until their own first step. The last steps
    // finish them; lanes outside their rows are not stored.
    const __m128i started[paeth_rows - 1] = {
        _mm_set_epi32(0, 0, 0, -1), _mm_set_epi32(0, 0, -1, -1), _mm_set_epi32(0, -1, -1, -1)};
    const auto edge_step = [&](int k) {
        step(k);
        if (k < paeth_rows - 1) left = _mm_and_si128(left, started[k]);
        keep();
        for (int row = 0; row < paeth_rows; ++row)
            if (k - row >= 0 && k - row < width) store(k, row);
    };
    const int first_full = std::min(paeth_rows - 1, width);
    for (int k = 0; k < first_full; ++k) edge_step(k);
    for (int k = first_full; k < width; ++k) {
        step(k);
        keep();
        for (int row = 0; row < paeth_rows; ++row) store(k, row);
    }
    for (int k = width; k < width + paeth_rows - 1; ++k) edge_step(k);
}

template <int Bytes>
bool unfilter_row(Filter filter, const std::uint8_t* in, const std::uint8_t* above,
                  std::uint8_t* out, int width) {
    switch (filter) {
    case Filter::none: unfilter_none<Bytes>(in, out, width); return true;
    case Filter::sub: unfilter_sub<Bytes>(in, out, width); return true;
    case Filter::up: unfilter_up<Bytes>(in, above, out, width); return true;
    case Filter::average: unfilter_average<Bytes>(in, above, out, width); return true;
    case Filter::paeth: unfilter_paeth<Bytes>(in, above, out, width); return true;
    }
    return false;
}

// R G B x bytes to opaque 0xAARRGGBB words: red and blue trade places.
__m128i opaque_words(__m128i rgbx) {
    const __m128i red_blue = _mm_and_si128(rgbx, _mm_set1_epi32(0x00ff00ff));
    const __m128i swapped = _mm_shufflehi_epi16(
        _mm_shufflelo_epi16(red_blue, _MM_SHUFFLE(2, 3, 0, 1)), _MM_SHUFFLE(2, 3, 0, 1));
    const __m128i green_alpha = _mm_or_si128(_mm_and_si128(rgbx, _mm_set1_epi32(0x0000ff00)),
                                             _mm_set1_epi32(static_cast<int>(0xff000000u)));
    return _mm_or_si128(swapped, green_alpha);
}

// Two pixels in 16-bit lanes R G B A: each colour times alpha over 255, rounded as Qt's
// premultiplication rounds, then in B G R A order.
__m128i premultiply_pair(__m128i rgba) {
    __m128i factor = _mm_shufflehi_epi16(_mm_shufflelo_epi16(rgba, _MM_SHUFFLE(3, 3, 3, 3)),
                                         _MM_SHUFFLE(3, 3, 3, 3));
    // Alpha times 255 over 255 is alpha again.
    factor = _mm_or_si128(_mm_and_si128(factor, _mm_set_epi16(0, -1, -1, -1, 0, -1, -1, -1)),
                          _mm_set_epi16(255, 0, 0, 0, 255, 0, 0, 0));
    __m128i t = _mm_mullo_epi16(rgba, factor);
    t = _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(t, _mm_srli_epi16(t, 8)), _mm_set1_epi16(0x80)),
                       8);
    return _mm_shufflehi_epi16(_mm_shufflelo_epi16(t, _MM_SHUFFLE(3, 0, 1, 2)),
                               _MM_SHUFFLE(3, 0, 1, 2));
}

[[gnu::always_inline]] inline __m128i premultiplied_words(__m128i rgba) {
    const __m128i alpha = _mm_srli_epi32(rgba, 24);
    const int opaque = _mm_movemask_epi8(_mm_cmpeq_epi32(alpha, _mm_set1_epi32(255)));
    if (opaque == 0xffff) return opaque_words(rgba);
    const int clear = _mm_movemask_epi8(_mm_cmpeq_epi32(alpha, _mm_setzero_si128()));
    if (clear == 0xffff) return _mm_setzero_si128();
    const __m128i zero = _mm_setzero_si128();
    return _mm_packus_epi16(premultiply_pair(_mm_unpacklo_epi8(rgba, zero)),
                            premultiply_pair(_mm_unpackhi_epi8(rgba, zero)));
}

// One unfiltered row (4 bytes a pixel, padded to whole groups of four) to Qt's words.
void convert_row(const std::uint8_t* row, std::uint32_t* words, int width, bool has_alpha) {
    int i = 0;
    for (; i + 4 <= width; i += 4) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + 4 * i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(words + i),
                         has_alpha ? premultiplied_words(v) : opaque_words(v));
    }
    if (i < width) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + 4 * i));
        alignas(16) std::array<std::uint32_t, 4> tail;
        _mm_store_si128(reinterpret_cast<__m128i*>(tail.data()),
                        has_alpha ? premultiplied_words(v) : opaque_words(v));
        std::memcpy(words + i, tail.data(), std::size_t(width - i) * 4);
    }
}

struct DecompressorDeleter {
    void operator()(libdeflate_decompressor* d) const { libdeflate_free_decompressor(d); }
};

}  // namespace

bool decode_png_pixels(const PngLayout& layout, std::uint8_t* buffer) {
    const Sizes sizes = sizes_of(layout);
    const int width = layout.width;

    std::unique_ptr<std::uint8_t[]> joined;
    const std::uint8_t* stream = nullptr;
    std::size_t stream_size = 0;
    if (layout.image_data.size() == 1) {
        stream = layout.image_data.front().data();
        stream_size = layout.image_data.front().size();
    } else {
        for (const auto& piece : layout.image_data) stream_size += piece.size();
        joined =
            std::make_unique_for_overwrite<std::uint8_t[]>(std::max<std::size_t>(stream_size, 1));
        std::size_t at = 0;
        for (const auto& piece : layout.image_data) {
            if (!piece.empty()) std::memcpy(joined.get() + at, piece.data(), piece.size());
            at += piece.size();
        }
        stream = joined.get();
    }

    std::uint8_t* const filtered = buffer + sizes.filtered_offset;
    std::memset(filtered + sizes.filtered, 0, slack);
    const std::unique_ptr<libdeflate_decompressor, DecompressorDeleter> decompressor(
        libdeflate_alloc_decompressor());
    if (!decompressor) return false;
    std::size_t consumed = 0;
    // Without an actual-size pointer libdeflate insists on exactly the expected size.
    if (libdeflate_zlib_decompress_ex(decompressor.get(), stream, stream_size, filtered,
                                      sizes.filtered, &consumed, nullptr) != LIBDEFLATE_SUCCESS ||
        consumed != stream_size)
        return false;

    // The unfiltered rows: the one above (zeros above the first row) and up to four being
    // found, each padded past whole groups of four pixels, and a row of zeros with room
    // before it for the unused rows of a group of Paeth rows to read from and write to.
    const std::size_t unfiltered_row = (std::size_t(width) + 3) / 4 * 16 + 16;
    constexpr int row_buffers = paeth_rows + 2;
    const std::size_t unused_row = sizes.filtered_row + 32;
    auto unfiltered = std::make_unique<std::uint8_t[]>(row_buffers * unfiltered_row + unused_row);
    std::array<std::uint8_t*, paeth_rows + 1> row;
    for (std::size_t i = 0; i < row.size(); ++i) row[i] = unfiltered.get() + i * unfiltered_row;
    std::uint8_t* const unused_out = unfiltered.get() + (row_buffers - 1) * unfiltered_row;
    const std::uint8_t* const unused_in = unused_out + unfiltered_row + 16;

    const auto filter_of = [&](int y) {
        return static_cast<Filter>(filtered[std::size_t(y) * sizes.filtered_row]);
    };
    const auto filtered_row = [&](int y) {
        return filtered + std::size_t(y) * sizes.filtered_row + 1;
    };
    const auto convert = [&](int y, const std::uint8_t* unfiltered_row_y) {
        // Ends before the next filtered row begins: see sizes_of.
        convert_row(unfiltered_row_y,
                    reinterpret_cast<std::uint32_t*>(buffer + std::size_t(y) * sizes.image_row),
                    width, layout.has_alpha);
    };
    for (int y = 0; y < layout.height;) {
        int run = 0;
        while (run < paeth_rows && y + run < layout.height && filter_of(y + run) == Filter::paeth)
            ++run;
        if (run >= 2) {
            PaethRows rows;
            for (int i = 0; i < paeth_rows; ++i) {
                rows.in[std::size_t(i)] = i < run ? filtered_row(y + i) : unused_in;
                rows.out[std::size_t(i)] = i < run ? row[std::size_t(i) + 1] : unused_out;
            }
            if (layout.has_alpha)
                unfilter_paeth_rows<4>(rows, row[0], width);
            else
                unfilter_paeth_rows<3>(rows, row[0], width);
            for (int i = 0; i < run; ++i) convert(y + i, row[std::size_t(i) + 1]);
            std::swap(row[0], row[std::size_t(run)]);
            y += run;
            continue;
        }
        const bool known =
            layout.has_alpha
                ? unfilter_row<4>(filter_of(y), filtered_row(y), row[0], row[1], width)
                : unfilter_row<3>(filter_of(y), filtered_row(y), row[0], row[1], width);
        if (!known) return false;
        convert(y, row[1]);
        std::swap(row[0], row[1]);
        ++y;
    }
    return true;
}

#else

// Without SSE2 every file goes to the general reader.
bool decode_png_pixels(const PngLayout&, std::uint8_t*) { return false; }

#endif

}  // namespace slik::ui
