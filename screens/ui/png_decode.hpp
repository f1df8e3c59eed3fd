#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

// A fast decoder for the PNG files our own pictures are: 8-bit RGB or RGBA, not interlaced,
// with at most a pHYs chunk beside the image data. Anything else (another colour type or
// depth, any other chunk, since most change what a general reader shows or keeps, a damaged
// file) is "not handled", and the caller reads the file with its general reader instead, so
// that the outcome is the same as if this decoder did not exist. Needs no Qt.

namespace slik::ui {

/// Pixels per metre, as a pHYs chunk in metres gives them.
struct PngResolution {
    int x = 0;
    int y = 0;
};

/// What read_png_layout found in a file of the subset; the image data points into the file.
struct PngLayout {
    int width = 0;
    int height = 0;
    bool has_alpha = false;
    std::optional<PngResolution> resolution;
    // The payloads of the IDAT chunks in file order: together one zlib stream.
    std::vector<std::span<const std::uint8_t>> image_data;
};

/// Checks the signature, every chunk's length and CRC, and the header, without inflating.
/// Gives nothing for a file outside the subset, a damaged one, or one whose 4-byte-per-pixel
/// image would exceed `max_image_bytes`.
[[nodiscard]] std::optional<PngLayout> read_png_layout(std::span<const std::uint8_t> file,
                                                       std::uint64_t max_image_bytes);

/// Bytes the buffer handed to decode_png_pixels must hold: the image, and room to inflate the
/// image data in the same memory, which saves faulting in a second buffer as large.
[[nodiscard]] std::size_t png_decode_buffer_size(const PngLayout& layout);

/// Inflates and unfilters the image data into `buffer` (png_decode_buffer_size bytes), whose
/// first width * height * 4 bytes then hold the rows, packed, as premultiplied 0xAARRGGBB words:
/// the layout of Qt's ARGB32_Premultiplied. False when the zlib stream is damaged, holds too
/// little or too much data, or a row has an unknown filter type; the buffer then holds garbage.
[[nodiscard]] bool decode_png_pixels(const PngLayout& layout, std::uint8_t* buffer);

}  // namespace slik::ui
