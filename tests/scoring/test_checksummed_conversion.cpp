/*
 * Checks that checksum_while_converting, working in pieces on a thread pool, gives the same digest
 * and floats as a plain checksum and a value-by-value cast. Each case builds its file, takes the
 * plain results first and only then runs the conversion, because the release callback overwrites
 * the bytes it is handed. Afterwards the digest, the targets and the list of released ranges are
 * compared with what the plain pass and the file size demand.
 */
#include "scoring/checksummed_conversion.hpp"
#include "scoring/value_checksum.hpp"
#include "common/worker_pool.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <mutex>
#include <random>
#include <utility>
#include <vector>

namespace {

using namespace slik::scoring;

// offset counts bytes from the start of the file and values counts doubles, so a run covers values
// × 8 bytes.
struct RunAt {
    std::size_t offset, values;
};

// A file of random bytes with random doubles, some of them special, in its runs.
std::vector<std::byte> file_with_runs(std::size_t bytes, const std::vector<RunAt>& runs) {
    // Seeding with the size gives a case the same random bytes on each run.
    std::mt19937_64 random(bytes);
    std::vector<std::byte> file(bytes);
    for (auto& b : file) b = static_cast<std::byte>(random());
    const double special[] = {0.0,
                              -0.0,
                              std::numeric_limits<double>::quiet_NaN(),
                              std::numeric_limits<double>::infinity(),
                              1e-300,
                              -3.4e38,
                              0.1};
    std::uniform_real_distribution<double> value(-1e6, 1e6);
    for (const RunAt& run : runs)
        for (std::size_t i = 0; i < run.values; ++i) {
            // The first seven of every 97 values are special: i = 99 gives 99 % 97 = 2, the quiet
            // NaN. Among them, 1e-300 underflows to zero as a float.
            const double v = i % 97 < 7 ? special[i % 97] : value(random);
            std::memcpy(file.data() + run.offset + i * sizeof(double), &v, sizeof v);
        }
    return file;
}

// Each case is converted and checksummed with the released bytes overwritten at once, as
// though their pages were gone: the floats and the digest stay right only if nothing reads
// a byte after it is released.
TEST(ChecksummedConversion, GivesThePlainChecksumAndConversionWhateverThePiecesAndThreads) {
    const struct {
        const char* what;
        std::size_t file_bytes;
        std::vector<RunAt> runs;
        ConversionSteps steps;
        unsigned parts;
        bool release;
    } cases[] = {
        {"pieces that do not divide the file or the runs, runs with gaps and to the end",
         200'005,
         {{64, 3000}, {24'104, 5000}, {100'000, 12'500}},
         {4096, 16'384, 3 * 4096},
         4,
         true},
        {"pieces that cut through values, workers no further than the checksum",
         200'005,
         {{64, 3000}, {24'104, 5000}, {100'000, 12'500}},
         {1001, 0, 5005},
         8,
         true},
        {"one part, the calling thread converting after the checksum",
         90'001,
         {{8, 1}, {4096, 10'000}},
         {4096, 8192, 4096},
         1,
         true},
        {"one piece larger than the file", 50'000, {{0, 6000}}, {}, 3, true},
        {"nothing released", 70'000, {{1024, 8000}}, {2048, 4096, 8192}, 2, false},
    };
    slik::WorkerPool pool;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto file = file_with_runs(c.file_bytes, c.runs);
        const std::uint64_t plain_digest = bytes_checksum(file);
        std::vector<std::vector<float>> plain, targets;
        std::vector<DoubleRun> runs;
        constexpr float untouched = -12345.0f;
        for (const RunAt& r : c.runs) {
            plain.emplace_back(r.values);
            for (std::size_t i = 0; i < r.values; ++i) {
                double v;
                std::memcpy(&v, file.data() + r.offset + i * sizeof v, sizeof v);
                plain.back()[i] = static_cast<float>(v);
            }
            targets.emplace_back(r.values + 1, untouched);  // one beyond, never written
            // Growing targets later moves the inner vectors but keeps their buffers, so the
            // pointers already stored in runs stay valid.
            runs.push_back({r.offset, r.values, targets.back().data()});
        }

        std::mutex m;
        std::vector<std::pair<std::size_t, std::size_t>> released;
        const ReleaseBytes release = [&](std::size_t begin, std::size_t end) {
            // The fill runs outside the lock and relies on the ranges being disjoint; the lock
            // guards only the released list.
            std::fill(file.begin() + static_cast<std::ptrdiff_t>(begin),
                      file.begin() + static_cast<std::ptrdiff_t>(end), std::byte{0xa5});
            std::lock_guard lock(m);
            released.emplace_back(begin, end);
        };
        const std::uint64_t digest = checksum_while_converting(
            file, runs, pool, c.parts, c.steps, c.release ? release : ReleaseBytes{});

        EXPECT_EQ(digest, plain_digest);
        for (std::size_t r = 0; r < runs.size(); ++r) {
            // Bits are compared because a NaN does not equal itself and -0.0 equals 0.0 under ==.
            for (std::size_t i = 0; i < plain[r].size(); ++i)
                ASSERT_EQ(std::bit_cast<std::uint32_t>(targets[r][i]),
                          std::bit_cast<std::uint32_t>(plain[r][i]))
                    << "run " << r << " value " << i;
            EXPECT_EQ(targets[r].back(), untouched) << "run " << r;
        }
        // Pieces may be released in any order, so they are sorted first. Each range must then
        // begin where the last one ended: after [0, 4096) a second [0, 4096) fails because 0 is
        // not 4096, and a gap fails likewise.
        std::sort(released.begin(), released.end());
        std::size_t covered = 0;
        for (const auto& [begin, end] : released) {
            EXPECT_EQ(begin, covered) << "released out of order or twice";
            covered = end;
        }
        EXPECT_EQ(covered, c.release ? c.file_bytes : 0u);
    }
}

}  // namespace
