// libFuzzer target for the PNG decoder. The first byte chooses the input's form: bit 0 clear,
// the rest is a file as it lies on disk; bit 0 set, the next three bytes give a width (1-64),
// a height (1-16) and the colour type (bit 0: alpha), and the rest, cut or padded with zeros to
// the size those give, are the filtered rows, compressed and put in valid chunks here, so that
// mutations reach the unfilters instead of dying at a CRC or in the deflate stream.
#include "screens/ui/png_decode.hpp"
#include "tests/screens/png_fixtures.hpp"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

using namespace slik::test::png;

void decode(std::span<const std::uint8_t> file) {
    const auto layout = slik::ui::read_png_layout(file, std::uint64_t{64} << 20);
    if (!layout) return;
    // Exactly the size asked for, so that a write past it is one past the allocation.
    std::vector<std::uint8_t> buffer(slik::ui::png_decode_buffer_size(*layout));
    (void)slik::ui::decode_png_pixels(*layout, buffer.data());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    if ((data[0] & 1) == 0) {
        // Its own allocation, so that a read past the end is one past the memory.
        const Bytes file(data + 1, data + size);
        decode(file);
        return 0;
    }
    if (size < 4) return 0;
    const int width = 1 + data[1] % 64;
    const int height = 1 + data[2] % 16;
    const bool alpha = (data[3] & 1) != 0;
    Bytes rows(data + 4, data + size);
    rows.resize(std::size_t(height) * (1 + std::size_t(width) * (alpha ? 4 : 3)));
    Bytes file = signature();
    append_chunk(file, "IHDR",
                 header_data(std::uint32_t(width), std::uint32_t(height), 8, alpha ? 6 : 2));
    append_chunk(file, "IDAT", zlib_compress(rows));
    append_chunk(file, "IEND", {});
    decode(file);
    return 0;
}
