// Our PNG decoder beside Qt's reader: the same pixels, format and resolution on every PNG the
// program ships, on files Qt's writer makes at its different settings and on files built here
// with each filter type; files outside the subset or damaged go to Qt's reader through
// load_image and come out as they always did.

#include "screens/ui/image_cache.hpp"
#include "screens/ui/png_image.hpp"
#include "tests/screens/png_fixtures.hpp"

#include <QColorSpace>
#include <QFile>
#include <QImageReader>
#include <QImageWriter>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>

namespace {

using namespace slik::ui;
namespace png = slik::test::png;

// The result to measure against. It is brought to premultiplied ARGB32, the format our decoder has
// to deliver, so that both can be compared directly; a failed read stays a null image through the
// conversion.
QImage read_with_qt(const QString& path) {
    QImageReader reader(path);
    reader.setAutoTransform(true);
    return reader.read().convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

void expect_same_as_qt(const QString& path, const QImage& ours) {
    SCOPED_TRACE(path.toStdString());
    const QImage qt = read_with_qt(path);
    // Without Qt's picture there is nothing to compare. The ASSERT leaves this helper only, and
    // the test that called it goes on with its next file.
    ASSERT_FALSE(qt.isNull());
    EXPECT_EQ(ours.format(), qt.format());
    EXPECT_EQ(ours.size(), qt.size());
    // QImage's comparison covers the contents and not the resolution or the texts, so those are
    // checked one by one below.
    EXPECT_TRUE(ours == qt) << "the pixels differ";
    EXPECT_EQ(ours.dotsPerMeterX(), qt.dotsPerMeterX());
    EXPECT_EQ(ours.dotsPerMeterY(), qt.dotsPerMeterY());
    EXPECT_EQ(ours.colorSpace(), qt.colorSpace());
    EXPECT_EQ(ours.textKeys(), qt.textKeys());
    EXPECT_EQ(ours.offset(), qt.offset());
}

// Decoded by us (it must be in the subset) and through load_image, both as Qt decodes it.
void expect_decoded_as_qt(const QString& path) {
    SCOPED_TRACE(path.toStdString());
    // Called directly as well, because load_image alone would not show which of the two readers
    // had delivered the picture.
    const std::optional<QImage> ours = read_png_image(path);
    // Ends the helper before the empty optional would be dereferenced.
    ASSERT_TRUE(ours) << "not handled";
    expect_same_as_qt(path, *ours);
    expect_same_as_qt(path, load_image(path, false));
}

QString write_file(const QTemporaryDir& dir, const QString& name, const png::Bytes& bytes) {
    const QString path = dir.filePath(name);
    QFile file(path);
    // An EXPECT and not an ASSERT, which cannot be used in a function that returns a value.
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
    // The file is closed, and so written out, when the QFile goes out of scope at the return; the
    // caller can read the path at once.
    return path;
}

TEST(PngImage, EveryShippedPictureDecodesAsQtDecodesIt) {
    const QString pictures = QStringLiteral(SLIK_PICTURES);
    int pngs = 0;
    // The list of names is one string from the build, separated by bars. Other kinds of picture in
    // it are passed over, and the names are relative to the application's directory.
    for (const QString& name : pictures.split(QLatin1Char('|'))) {
        if (!name.endsWith(QLatin1String(".png"))) continue;
        expect_decoded_as_qt(QStringLiteral(SLIK_APP_DIR "/") + name);
        ++pngs;
    }
    // With an empty list, or one without PNG files, the loop would check nothing and the test
    // would still succeed.
    EXPECT_GT(pngs, 0);
}

TEST(PngImage, FilesBuiltWithEachFilterTypeDecodeAsQtDecodesThem) {
    QTemporaryDir dir;
    struct Case {
        png::Pixels pixels;
        png::FileOptions options;
    };
    // The options a case leaves out keep the fixture's defaults. The resolutions run from 1 up to
    // 0x7fffffff, the highest number PNG allows in a four-byte field, and one file has none at
    // all, where Qt's own default has to come out.
    const std::vector<Case> cases = {
        {png::every_colour_and_alpha(), {.filters = "01234"}},
        {png::noisy_pixels(1, 1, true, 1), {.filters = "4"}},
        {png::noisy_pixels(1, 1, false, 2), {.filters = "0"}},
        {png::noisy_pixels(1, 9, true, 3), {.filters = "3"}},
        {png::noisy_pixels(7, 1, false, 4), {.filters = "1"}},
        {png::noisy_pixels(5, 7, true, 5), {.filters = "2"}},
        {png::noisy_pixels(33, 12, true, 6), {.filters = "0123443214", .piece = 7}},
        {png::noisy_pixels(33, 12, false, 7), {.filters = "0123443214"}},
        {png::noisy_pixels(301, 16, false, 8), {.filters = "44", .dots_per_meter_x = 1}},
        {png::noisy_pixels(64, 11, true, 9),
         {.filters = "4442", .dots_per_meter_x = 0x7fffffff, .dots_per_meter_y = 11811}},
        {png::noisy_pixels(17, 9, true, 10), {.filters = "3141", .resolution = false}},
    };
    int n = 0;
    for (const Case& c : cases)
        expect_decoded_as_qt(write_file(dir, QStringLiteral("built%1.png").arg(n++),
                                        png::png_file(c.pixels, c.options)));
}

QImage noisy_image(int width, int height, QImage::Format format) {
    const png::Pixels pixels =
        png::noisy_pixels(width, height, true, std::uint32_t(width * height));
    // Filled in plain ARGB32, where the colours are not premultiplied, so setPixel stores the
    // noise as it is; the conversion at the end then makes the format asked for.
    QImage image(width, height, QImage::Format_ARGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // Four bytes a pixel, row after row without padding: at width 3 the pixel (1, 2)
            // starts at 4 * (2 * 3 + 1) = 28.
            const std::uint8_t* p = pixels.bytes.data() + 4 * (y * width + x);
            image.setPixel(x, y, qRgba(p[0], p[1], p[2], p[3]));
        }
    return image.convertToFormat(format);
}

TEST(PngImage, FilesQtWritesAtItsSettingsDecodeAsQtDecodesThem) {
    QTemporaryDir dir;
    int n = 0;
    for (const QImage::Format format :
         {QImage::Format_ARGB32, QImage::Format_RGB32, QImage::Format_ARGB32_Premultiplied})
        for (const QSize size : {QSize(1, 1), QSize(3, 5), QSize(17, 9), QSize(640, 48)})
            for (const int quality : {0, 50, 100}) {
                QImage image = noisy_image(size.width(), size.height(), format);
                // Three formats, four sizes and three qualities make 36 files, so the horizontal
                // resolution runs from 2835 to 2870. A reader that returned a fixed value, or one
                // kept from the previous file, would fail.
                image.setDotsPerMeterX(2835 + n);
                image.setDotsPerMeterY(3780);
                const QString path = dir.filePath(QStringLiteral("written%1.png").arg(n++));
                QImageWriter writer(path, "png");
                // PNG loses nothing, so for Qt's writer the quality sets how hard it compresses:
                // the pixels stay the same while the compressed stream changes.
                writer.setQuality(quality);
                ASSERT_TRUE(writer.write(image)) << writer.errorString().toStdString();
                expect_decoded_as_qt(path);
            }
}

TEST(PngImage, FilesOutsideTheSubsetGoToQtsReaderThroughLoadImage) {
    QTemporaryDir dir;
    const QImage colour = noisy_image(21, 13, QImage::Format_ARGB32);
    // Qt's writer chooses the colour type and bit depth of the PNG by the format of the image, so
    // these conversions give files of the kinds named.
    std::vector<std::pair<QString, QImage>> foreign = {
        {QStringLiteral("palette"), colour.convertToFormat(QImage::Format_Indexed8)},
        {QStringLiteral("grey"), colour.convertToFormat(QImage::Format_Grayscale8)},
        {QStringLiteral("sixteen_bit"), colour.convertToFormat(QImage::Format_RGBA64)},
        {QStringLiteral("mono"), colour.convertToFormat(QImage::Format_Mono)},
    };
    QImage with_text = colour;
    with_text.setText(QStringLiteral("Title"), QStringLiteral("Slikwijzer"));
    foreign.emplace_back(QStringLiteral("text"), with_text);
    QImage with_space = colour;
    // This only labels the image and leaves its pixels as they are; the writer stores the label in
    // the file, and that puts the file outside the subset.
    with_space.setColorSpace(QColorSpace::DisplayP3);
    foreign.emplace_back(QStringLiteral("colour_space"), with_space);
    for (const auto& [name, image] : foreign) {
        const QString path = dir.filePath(name + QStringLiteral(".png"));
        ASSERT_TRUE(image.save(path, "png"));
        SCOPED_TRACE(name.toStdString());
        // Both halves are needed: our decoder has to decline the file, and load_image has to
        // deliver what Qt makes of it, including the texts and the colour space.
        EXPECT_FALSE(read_png_image(path));
        expect_same_as_qt(path, load_image(path, false));
    }
    // Qt's writer no longer writes a gamma: the chunk is put in after the header.
    png::Bytes with_gamma = png::png_file(png::noisy_pixels(21, 13, true, 13));
    png::Bytes gamma_chunk;
    // The number is stored with its highest byte first: 0x9c40 is 40000, which stands for a gamma
    // of 0.4, as PNG counts in hundred-thousandths.
    png::append_chunk(gamma_chunk, "gAMA", {0, 0, 0x9c, 0x40});
    // 8 bytes of signature and 25 of IHDR chunk come first, so 33 is the first place where another
    // chunk may stand.
    with_gamma.insert(with_gamma.begin() + 33, gamma_chunk.begin(), gamma_chunk.end());
    const QString gamma = write_file(dir, QStringLiteral("gamma.png"), with_gamma);
    EXPECT_FALSE(read_png_image(gamma));
    expect_same_as_qt(gamma, load_image(gamma, false));
}

TEST(PngImage, DamagedFilesLoadAsQtsReaderLoadsThem) {
    QTemporaryDir dir;
    png::Bytes good = png::png_file(png::noisy_pixels(40, 30, true, 12), {.filters = "4"});
    png::Bytes bad_crc = good;
    // One bit flipped in the data of the last IDAT, four bytes before its CRC, which is not
    // computed again.
    bad_crc[good.size() - 20] ^= 0x10;
    const png::Bytes cut(good.begin(), good.begin() + long(good.size() / 2));
    for (const auto& [name, bytes] : {std::pair{QStringLiteral("bad_crc.png"), bad_crc},
                                      std::pair{QStringLiteral("cut.png"), cut}}) {
        const QString path = write_file(dir, name, bytes);
        SCOPED_TRACE(name.toStdString());
        EXPECT_FALSE(read_png_image(path));
        const QImage loaded = load_image(path, false);
        const QImage qt = read_with_qt(path);
        // Whether Qt gives a null image or a partly read one for a damaged file is left to Qt;
        // load_image has to agree with it either way.
        EXPECT_EQ(loaded.isNull(), qt.isNull());
        EXPECT_TRUE(loaded == qt);
    }
    EXPECT_FALSE(read_png_image(dir.filePath(QStringLiteral("missing.png"))));
    EXPECT_TRUE(load_image(dir.filePath(QStringLiteral("missing.png")), false).isNull());
}

}  // namespace
