// Decoding the start page's background (or the PNG files given) on one thread: Qt's reader
// followed by the conversion image_cache used alone, beside our PNG decoder, and beside the
// floor under it, libdeflate inflating the image data into memory already faulted in.
// Medians of interleaved repetitions (at least nine), and their ratio.
//
//   bench_png_decode [REPETITIONS [PNG...]]

#include "screens/ui/png_decode.hpp"
#include "screens/ui/png_image.hpp"

#include <libdeflate.h>

#include <QFile>
#include <QGuiApplication>
#include <QImageReader>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double milliseconds_since(Clock::time_point t0) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

// Sorts its own copy, so the caller's series keeps its order. An even count gives the upper of the
// two middle values: of 10 timings, the sixth smallest. The series must not be empty.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Starts from the path, as our decoder does, so both timings include opening and reading the file.
QImage read_with_qt(const QString& path) {
    QImageReader reader(path);
    reader.setAutoTransform(true);
    return reader.read().convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

void bench(const QString& path, int repetitions) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot open %s\n", qUtf8Printable(path));
        std::exit(1);
    }
    const QByteArray bytes = file.readAll();
    const auto layout = slik::ui::read_png_layout(
        {reinterpret_cast<const std::uint8_t*>(bytes.constData()), std::size_t(bytes.size())},
        std::uint64_t{1} << 30);
    if (!layout) {
        std::fprintf(stderr, "%s is not one our decoder takes\n", qUtf8Printable(path));
        std::exit(1);
    }
    // The pieces together form one zlib stream, so they are joined before libdeflate gets them in
    // a single call. This happens outside the timed part.
    QByteArray stream;
    for (const auto& piece : layout->image_data)
        stream.append(reinterpret_cast<const char*>(piece.data()), qsizetype(piece.size()));
    // Each row takes one filter byte plus 4 or 3 bytes per pixel: 100x50 without alpha gives 50 *
    // (1 + 300) = 15050 bytes. The vector zero-fills itself, which touches the memory before any
    // timing starts.
    std::vector<std::uint8_t> inflated(
        std::size_t(layout->height) *
        (1 + std::size_t(layout->width) * (layout->has_alpha ? 4 : 3)));
    libdeflate_decompressor* decompressor = libdeflate_alloc_decompressor();

    std::vector<double> qt, ours, inflate;
    for (int r = 0; r < repetitions; ++r) {
        // The three measurements follow each other within a round, so a change in the machine's
        // load tends to reach all of them.
        auto t0 = Clock::now();
        const QImage a = read_with_qt(path);
        qt.push_back(milliseconds_since(t0));
        t0 = Clock::now();
        const std::optional<QImage> b = slik::ui::read_png_image(path);
        ours.push_back(milliseconds_since(t0));
        // The comparison runs after both clocks have been read and costs neither side time.
        // Testing b first keeps an empty result from being dereferenced.
        if (!b || *b != a) {
            std::fprintf(stderr, "%s: our decode differs from Qt's\n", qUtf8Printable(path));
            std::exit(1);
        }
        t0 = Clock::now();
        // With nullptr for the output size, libdeflate succeeds only when the data fills the
        // buffer exactly, so a wrong size computed above ends the run too.
        if (libdeflate_zlib_decompress(decompressor, stream.constData(), std::size_t(stream.size()),
                                       inflated.data(), inflated.size(),
                                       nullptr) != LIBDEFLATE_SUCCESS)
            std::exit(1);
        inflate.push_back(milliseconds_since(t0));
    }
    libdeflate_free_decompressor(decompressor);
    std::printf("%s (%dx%d, %lld bytes), medians of %d:\n", qUtf8Printable(path), layout->width,
                layout->height, static_cast<long long>(bytes.size()), repetitions);
    std::printf("  QImageReader + convert   %7.2f ms\n", median(qt));
    std::printf("  our decoder              %7.2f ms  (%.1fx faster)\n", median(ours),
                median(qt) / median(ours));
    std::printf("  libdeflate inflate alone %7.2f ms\n", median(inflate));
}

}  // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    // atoi gives 0 for text that is no number, so such an argument runs 9 rounds, as "4" does;
    // "20" runs 20, and no argument 15.
    const int repetitions = argc > 1 ? std::max(9, std::atoi(argv[1])) : 15;
    QStringList paths;
    for (int i = 2; i < argc; ++i) paths << QString::fromLocal8Bit(argv[i]);
    if (paths.isEmpty())
        paths << QStringLiteral(SLIK_APP_DIR) + QStringLiteral("/Button_icons/ZRW_kalder.png");
    for (const QString& path : paths) bench(path, repetitions);
    return 0;
}
