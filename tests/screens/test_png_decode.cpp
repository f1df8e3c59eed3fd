// The PNG decoder on files built here: every filter type, alone and mixed (so that Paeth rows
// come in pairs, alone, and last), RGB and RGBA, odd and single-pixel sizes; and damaged or
// foreign files, which it must refuse without reading outside them (run under the sanitizers).

#include "screens/ui/png_decode.hpp"
#include "tests/screens/png_fixtures.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace {

using namespace slik::ui;
using namespace slik::test::png;

// A limit of 1 GiB for the tests that are not about the limit itself. At four bytes a pixel, 60000
// x 60000 would need 14.4 billion bytes and goes over it.
constexpr std::uint64_t plenty = std::uint64_t{1} << 30;

// Runs both stages as a caller must: the layout is read and checked first, and its sizes then
// determine the buffer for the pixels. A refusal by either stage gives nullopt, so the tests need
// not tell them apart.
std::optional<std::vector<std::uint32_t>> decode(const Bytes& file,
                                                 std::uint64_t max_bytes = plenty) {
    const std::optional<PngLayout> layout = read_png_layout(file, max_bytes);
    if (!layout) return std::nullopt;
    // Exactly the size asked for, so that the sanitizers see any write beyond it.
    std::vector<std::uint8_t> buffer(png_decode_buffer_size(*layout));
    if (!decode_png_pixels(*layout, buffer.data())) return std::nullopt;
    // The buffer may be larger than the picture, so width times height words are taken from its
    // start and the rest is left out of the comparison.
    std::vector<std::uint32_t> words(std::size_t(layout->width) * std::size_t(layout->height));
    // Copying the bytes into 32-bit words lets the tests compare whole pixels in the machine's own
    // byte order, without reading a byte buffer through a pointer of another type.
    std::memcpy(words.data(), buffer.data(), words.size() * 4);
    return words;
}

struct Shape {
    int width;
    int height;
    std::string filters;
};

// GoogleTest finds this by argument-dependent lookup and uses it to name the shape of a failing
// case; without it, it would print the bytes of the struct.
void PrintTo(const Shape& shape, std::ostream* out) {
    *out << shape.width << " x " << shape.height << ", filters " << shape.filters;
}

class Unfiltering : public ::testing::TestWithParam<Shape> {};

TEST_P(Unfiltering, GivesThePremultipliedPixelsForRgbaAndRgb) {
    const Shape& shape = GetParam();
    for (const bool alpha : {true, false}) {
        SCOPED_TRACE(alpha ? "RGBA" : "RGB");
        // The seed follows from the size, so a failing shape gives the same pixels at every run: 3
        // by 7 has seed 3 * 31 + 7 = 100, for RGBA and RGB alike.
        const Pixels pixels = noisy_pixels(shape.width, shape.height, alpha,
                                           std::uint32_t(shape.width * 31 + shape.height));
        const auto words = decode(png_file(pixels, {.filters = shape.filters}));
        ASSERT_TRUE(words);
        EXPECT_EQ(*words, premultiplied_words(pixels));
    }
}

// Each row's filter is filters[y % size]. Runs of Paeth rows are decoded up to four at a time:
// "4" makes runs of every length, "44" and "4442" short ones, and "4" between others single
// rows.
INSTANTIATE_TEST_SUITE_P(FilterTypesAndSizes, Unfiltering,
                         ::testing::Values(Shape{1, 1, "0"}, Shape{1, 1, "4"}, Shape{1, 5, "4"},
                                           Shape{1, 6, "3"}, Shape{2, 2, "44"}, Shape{2, 7, "4"},
                                           Shape{3, 6, "4"}, Shape{3, 7, "0"}, Shape{5, 7, "1"},
                                           Shape{7, 5, "2"}, Shape{13, 9, "3"}, Shape{17, 9, "4"},
                                           Shape{33, 12, "0123443214"}, Shape{64, 11, "4442"},
                                           Shape{255, 7, "24"}, Shape{301, 16, "3141"},
                                           Shape{1920, 3, "4"}));

TEST(Premultiplying, RoundsEveryColourAndAlphaAsQtDoes) {
    const Pixels pixels = every_colour_and_alpha();
    const auto words = decode(png_file(pixels, {.filters = "4"}));
    ASSERT_TRUE(words);
    EXPECT_EQ(*words, premultiplied_words(pixels));
}

TEST(Layout, KeepsTheResolutionInMetresAndTheImageDataInAnyNumberOfChunks) {
    const Pixels pixels = noisy_pixels(37, 21, true, 7);
    // The same pixels and filters twice: one file with pieces of up to a megabyte, one cut into
    // pieces of three bytes. Both must decode to the same words, so a chunk border may fall
    // anywhere in the compressed stream.
    const Bytes one_chunk = png_file(pixels, {.filters = "01234", .piece = 1 << 20});
    const Bytes many = png_file(pixels, {.filters = "01234", .piece = 3});
    const auto layout = read_png_layout(many, plenty);
    ASSERT_TRUE(layout);
    EXPECT_EQ(layout->width, 37);
    EXPECT_EQ(layout->height, 21);
    EXPECT_TRUE(layout->has_alpha);
    ASSERT_TRUE(layout->resolution);
    // These are the fixture's own defaults, as neither file sets a resolution. The two values
    // differ, so an exchange of x and y would be noticed.
    EXPECT_EQ(layout->resolution->x, 3780);
    EXPECT_EQ(layout->resolution->y, 2835);
    EXPECT_GT(layout->image_data.size(), 10u);
    EXPECT_EQ(decode(many), decode(one_chunk));

    const auto without = read_png_layout(png_file(pixels, {.resolution = false}), plenty);
    ASSERT_TRUE(without);
    EXPECT_FALSE(without->resolution);
}

// Pieces for the damaged and foreign files.
Bytes header_chunk(std::uint32_t width, std::uint32_t height, std::uint8_t depth = 8,
                   std::uint8_t colour = 6, std::uint8_t interlace = 0) {
    Bytes out;
    append_chunk(out, "IHDR", header_data(width, height, depth, colour, interlace));
    return out;
}

Bytes chunk(std::string_view type, const Bytes& data) {
    Bytes out;
    append_chunk(out, type, data);
    return out;
}

// Puts the signature in front and the chunks behind it in the order given, without checking that
// order, so that a case can leave out, repeat or misplace a chunk.
Bytes join(std::initializer_list<Bytes> parts) {
    Bytes out = signature();
    for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}

// Made once and shared, so that the header, the rows and the compressed stream of the cases
// describe the same picture. It has 9 by 6 pixels in RGBA: a filtered row is 1 + 9 * 4 = 37 bytes,
// all six together 222.
const Pixels& small() {
    static const Pixels p = noisy_pixels(9, 6, true, 3);
    return p;
}

Bytes small_stream() { return zlib_compress(filtered_rows(small(), "0124")); }

struct Damage {
    std::string name;
    Bytes file;
};

// Builds each case from the same good parts and changes one thing in it. The name is what a
// failure shows, through SCOPED_TRACE.
std::vector<Damage> damaged_and_foreign_files() {
    const Bytes good = png_file(small(), {.filters = "0124"});
    const Bytes header = header_chunk(9, 6);
    const Bytes stream = small_stream();
    const Bytes end = chunk("IEND", {});
    std::vector<Damage> cases;
    const auto add = [&cases](std::string name, Bytes file) {
        cases.push_back({std::move(name), std::move(file)});
    };

    Bytes bad_crc = good;
    // The file ends with the 12 bytes of IEND, and before them come the 4 bytes of the IDAT's CRC,
    // so size - 20 is the fourth byte from the end of the data. The CRC is left as it was and no
    // longer matches.
    bad_crc[good.size() - 20] ^= 0x10;  // inside the last IDAT's data
    add("bad IDAT CRC", bad_crc);
    Bytes bad_header_crc = good;
    // 8 bytes of signature, then 8 of length and type; the width follows with its highest byte
    // first, so its lowest is at + 3. The flip turns 9 into 8, still an acceptable width, under
    // the old CRC.
    bad_header_crc[8 + 8 + 3] ^= 1;  // the width's lowest byte
    add("bad IHDR CRC", bad_header_crc);
    add("cut inside IDAT", Bytes(good.begin(), good.end() - 30));
    // An IEND chunk has no data: 4 bytes of length, 4 of type and 4 of CRC. The cut therefore
    // takes away exactly that chunk and leaves the chunks before it whole.
    add("cut before IEND", Bytes(good.begin(), good.end() - 12));
    add("no signature", Bytes(good.begin() + 8, good.end()));
    add("empty", {});
    add("signature alone", signature());

    add("zlib stream cut short",
        join({header, chunk("IDAT", Bytes(stream.begin(), stream.end() - 9)), end}));
    add("zlib checksum wrong", [&] {
        Bytes s = stream;
        // The last byte belongs to the checksum that closes a zlib stream. The chunk is made after
        // the change, so its CRC is right and the fault is visible only to the inflater.
        s.back() ^= 0xff;
        return join({header, chunk("IDAT", s), end});
    }());
    add("not zlib at all", join({header, chunk("IDAT", Bytes(40, 0xab)), end}));
    add("bytes after the zlib stream", [&] {
        Bytes s = stream;
        s.push_back(0);
        return join({header, chunk("IDAT", s), end});
    }());
    // The stream holds six rows of 37 bytes. A height of 7 asks for 259 bytes and a height of 5
    // for 185, while a width of 10 asks for 6 * 41 = 246; none of them equals the 222 there are.
    add("too little image data", join({header_chunk(9, 7), chunk("IDAT", stream), end}));
    add("too much image data", join({header_chunk(9, 5), chunk("IDAT", stream), end}));
    add("wider than its data", join({header_chunk(10, 6), chunk("IDAT", stream), end}));
    add("unknown filter type", [&] {
        Bytes rows = filtered_rows(small(), "0");
        // Row 3 starts at 37 * 3 = 111 with its filter byte. PNG defines the filters 0 to 4, so 5
        // is the first unknown one. The rows are compressed after the change, so the stream itself
        // is valid.
        rows[(1 + 9 * 4) * 3] = 5;
        return join({header, chunk("IDAT", zlib_compress(rows)), end});
    }());
    add("no image data", join({header, end}));
    add("IHDR not first",
        join({chunk("pHYs", resolution_data(1, 1)), header, chunk("IDAT", stream), end}));
    // The two halves together are the whole stream and each chunk is valid by itself; what is
    // wrong is the other chunk between them, since the IDAT chunks of a PNG must follow each other
    // directly.
    add("two IDAT runs", [&] {
        const std::size_t half = stream.size() / 2;
        return join({header, chunk("IDAT", Bytes(stream.begin(), stream.begin() + long(half))),
                     chunk("tIME", Bytes(7, 1)),
                     chunk("IDAT", Bytes(stream.begin() + long(half), stream.end())), end});
    }());
    add("bytes after IEND", [&] {
        Bytes f = good;
        f.push_back(0);
        return f;
    }());
    add("chunk length past the end", [&] {
        Bytes f = join({header, chunk("IDAT", stream), end});
        // The signature is 8 bytes and the IHDR chunk 25: 8 of length and type, 13 of data, 4 of
        // CRC. So the IDAT's length starts at 33, and its second byte makes it more than eight
        // million, far past the end of the file.
        f[8 + 25 + 1] = 0x7f;  // the IDAT's length
        return f;
    }());
    add("chunk length over 2^31", [&] {
        Bytes f = join({header, chunk("IDAT", stream), end});
        // The highest byte of the same length: with 0x80 there it is at least 2^31, more than PNG
        // allows for a chunk, and it would be negative in a signed 32-bit integer.
        f[8 + 25] = 0x80;
        return f;
    }());
    add("chunk type not letters", join({header, chunk("ID4T", stream), end}));

    // Sizes a picture never has: refused before anything is allocated.
    add("zero width", join({header_chunk(0, 6), chunk("IDAT", stream), end}));
    add("zero height", join({header_chunk(9, 0), chunk("IDAT", stream), end}));
    add("width 2^31 - 1", join({header_chunk(0x7fffffff, 1), chunk("IDAT", stream), end}));
    add("width and height 2^32 - 1",
        join({header_chunk(0xffffffff, 0xffffffff), chunk("IDAT", stream), end}));
    // One more than a million, libpng's default limit for the width, so the picture is refused
    // here as well even though one row of it would fit in the byte limit.
    add("wider than libpng allows", join({header_chunk(1'000'001, 1), chunk("IDAT", stream), end}));
    add("60000 x 60000", join({header_chunk(60000, 60000), chunk("IDAT", stream), end}));

    // Outside the subset: a general reader shows or keeps these in its own way.
    add("16-bit", join({header_chunk(9, 6, 16, 6), chunk("IDAT", stream), end}));
    add("greyscale", join({header_chunk(9, 6, 8, 0), chunk("IDAT", stream), end}));
    add("grey and alpha", join({header_chunk(9, 6, 8, 4), chunk("IDAT", stream), end}));
    add("palette",
        join({header_chunk(9, 6, 8, 3), chunk("PLTE", Bytes(6, 9)), chunk("IDAT", stream), end}));
    add("interlaced", join({header_chunk(9, 6, 8, 6, 1), chunk("IDAT", stream), end}));
    add("truecolour with a suggested palette",
        join({header, chunk("PLTE", Bytes(6, 9)), chunk("IDAT", stream), end}));
    // The header, the stream and the end are good in each of these, so the added chunk is what
    // sets the file outside the subset.
    for (const char* type :
         {"gAMA", "cHRM", "sRGB", "iCCP", "tRNS", "tEXt", "zTXt", "iTXt", "oFFs", "eXIf", "bKGD"})
        add(std::string(type) + " chunk",
            join({header, chunk(type, Bytes(4, 1)), chunk("IDAT", stream), end}));
    // The last argument is the unit byte of pHYs; 0 means that the numbers give only a ratio, so
    // there is no resolution in metres to keep.
    add("pHYs in unknown units",
        join({header, chunk("pHYs", resolution_data(3780, 3780, 0)), chunk("IDAT", stream), end}));
    add("pHYs of zero",
        join({header, chunk("pHYs", resolution_data(0, 3780)), chunk("IDAT", stream), end}));
    add("pHYs over 2^31", join({header, chunk("pHYs", resolution_data(0x80000000u, 3780)),
                                chunk("IDAT", stream), end}));
    add("pHYs twice", join({header, chunk("pHYs", resolution_data(1, 1)),
                            chunk("pHYs", resolution_data(1, 1)), chunk("IDAT", stream), end}));
    add("pHYs after the image data",
        join({header, chunk("IDAT", stream), chunk("pHYs", resolution_data(1, 1)), end}));
    // The data of a pHYs chunk is nine bytes, two numbers of four and the unit; here the unit is
    // missing.
    add("pHYs too short", join({header, chunk("pHYs", Bytes(8, 1)), chunk("IDAT", stream), end}));
    return cases;
}

TEST(Refusal, DamagedOrForeignFilesAreNotHandled) {
    // The undamaged pieces decode, so each case fails for its own damage.
    const Bytes header = header_chunk(9, 6);
    ASSERT_TRUE(decode(join({header, chunk("IDAT", small_stream()), chunk("IEND", {})})));
    for (const Damage& damage : damaged_and_foreign_files()) {
        SCOPED_TRACE(damage.name);
        EXPECT_FALSE(decode(damage.file));
    }
}

TEST(Refusal, AnImageOverTheAllowedBytesIsNotHandled) {
    const Bytes file = png_file(small());
    // The limit counts four bytes for each pixel and is inclusive: 9 * 6 * 4 = 216 bytes are
    // accepted, and one byte less refuses the same file.
    EXPECT_TRUE(decode(file, 9 * 6 * 4));
    EXPECT_FALSE(decode(file, 9 * 6 * 4 - 1));
}

TEST(Refusal, EveryCutOfAGoodFileIsRefusedWithoutReadingPastIt) {
    const Bytes good = png_file(noisy_pixels(5, 4, false, 11), {.filters = "4", .piece = 16});
    // Stops one short of the full size, as the whole file is good. With pieces of 16 bytes the
    // cuts fall in lengths, types, data and CRCs of several chunks, and the layout stage alone has
    // to refuse them.
    for (std::size_t size = 0; size < good.size(); ++size) {
        SCOPED_TRACE(size);
        // Its own allocation, so that a read past the cut is one past the memory.
        const Bytes cut(good.begin(), good.begin() + long(size));
        EXPECT_FALSE(read_png_layout(cut, plenty));
    }
}

// Arbitrary rows behind valid chunks and a valid stream reach the unfilters; arbitrary flips
// in a valid file's stream, behind fresh CRCs, reach the inflater.
TEST(Refusal, ArbitraryRowsAndStreamsNeverReachOutsideTheBuffers) {
    std::uint32_t state = 12345;
    const auto next = [&state](std::uint32_t bound) {
        // A linear congruential generator with a fixed seed, so each run makes the same files; the
        // unsigned arithmetic is meant to wrap. The low bits of such a generator repeat quickly,
        // the lowest one simply alternating, so they are shifted away before the remainder is
        // taken.
        state = state * 1664525u + 1013904223u;
        return (state >> 8) % bound;
    };
    for (int round = 0; round < 300; ++round) {
        const int width = 1 + int(next(40));
        const int height = 1 + int(next(9));
        const bool alpha = next(2) == 1;
        const std::size_t row = 1 + std::size_t(width) * (alpha ? 4 : 3);
        Bytes rows(row * std::size_t(height));
        bool filters_known = true;
        for (std::size_t i = 0; i < rows.size(); ++i) {
            const bool filter_byte = i % row == 0;
            // The first byte of a row is its filter. Nine rounds in ten draw it from 0 to 4; each
            // tenth round draws from 0 to 5, and one 5 anywhere makes the whole file one to
            // refuse.
            rows[i] = std::uint8_t(filter_byte ? next(round % 10 == 0 ? 6 : 5) : next(256));
            if (filter_byte && rows[i] > 4) filters_known = false;
        }
        Bytes stream = zlib_compress(rows);
        const Bytes header =
            header_chunk(std::uint32_t(width), std::uint32_t(height), 8, alpha ? 6 : 2);
        // Colour bytes may have any value, so a file with known filters must decode, and one with
        // an unknown filter must not.
        EXPECT_EQ(bool(decode(join({header, chunk("IDAT", stream), chunk("IEND", {})}))),
                  filters_known);
        // The value is 1 to 255, never 0, so the chosen byte really changes. Whether the stream is
        // then refused is not checked: this decode is run for its memory accesses.
        stream[next(std::uint32_t(stream.size()))] ^= std::uint8_t(1 + next(255));
        (void)decode(join({header, chunk("IDAT", stream), chunk("IEND", {})}));
    }
}

}  // namespace
