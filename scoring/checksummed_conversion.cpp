#include "scoring/checksummed_conversion.hpp"

#include "scoring/value_checksum.hpp"
#include "common/worker_pool.hpp"

#include <algorithm>
#include <atomic>
#include <memory>
#include <thread>

namespace slik::scoring {

namespace {

// The smallest page of the systems the program runs on: reading one byte in each faults in
// every page of a range.
constexpr std::size_t small_page = 4096;

// Converts the values whose first byte lies in [begin, end); the bytes of the piece outside
// the runs are only faulted in, for the checksum that follows.
void convert_piece(std::span<const std::byte> file, std::span<const DoubleRun> runs,
                   std::size_t begin, std::size_t end) {
    std::size_t in_runs = 0;
    for (const DoubleRun& run : runs) {
        const std::uint64_t run_end = run.offset + run.values * sizeof(double);
        if (run_end <= begin || run.offset >= end) continue;
        in_runs +=
            std::min<std::uint64_t>(end, run_end) - std::max<std::uint64_t>(begin, run.offset);
        const std::size_t first =
            begin > run.offset ? (begin - run.offset + sizeof(double) - 1) / sizeof(double) : 0;
        const std::size_t last = std::min<std::size_t>(
            run.values, (end - run.offset + sizeof(double) - 1) / sizeof(double));
        const auto* values = reinterpret_cast<const double*>(file.data() + run.offset);
        for (std::size_t i = first; i < last; ++i) run.target[i] = static_cast<float>(values[i]);
    }
    if (in_runs < end - begin)
        for (std::size_t at = begin; at < end; at += small_page)
            static_cast<void>(*reinterpret_cast<const volatile std::byte*>(file.data() + at));
}

}  // namespace

std::uint64_t checksum_while_converting(std::span<const std::byte> file,
                                        std::span<const DoubleRun> runs, WorkerPool& pool,
                                        unsigned parts, const ConversionSteps& steps,
                                        const ReleaseBytes& release) {
    const std::size_t piece = std::max<std::size_t>(steps.piece, 1);
    const std::size_t pieces = (file.size() + piece - 1) / piece;
    const std::size_t pieces_per_unit = std::max<std::size_t>(steps.release / piece, 1);
    const std::size_t units = (pieces + pieces_per_unit - 1) / pieces_per_unit;
    const auto unit_end = [&](std::size_t u) {
        return std::min(file.size(), (u + 1) * pieces_per_unit * piece);
    };
    const auto pieces_in = [&](std::size_t u) {
        return std::min(pieces, (u + 1) * pieces_per_unit) - u * pieces_per_unit;
    };
    const auto converted = std::make_unique<std::atomic<std::size_t>[]>(units);
    std::atomic<std::size_t> next_piece{0}, checksummed{0}, released{0};
    // Made before the workers start: were making it to fail on the calling thread, workers
    // waiting for its progress would wait for ever.
    ValueChecksum checksum;

    // Any thread gives back the front units that the checksum has passed and whose every piece
    // is converted, so that no single thread pays for unmapping the whole file. Each thread
    // looks after its own last step; sequentially consistent, so that of two threads making
    // the last two steps at once, at least one sees both.
    const auto release_done = [&] {
        if (!release) return;
        for (std::size_t u = released.load(); u < units;) {
            if (converted[u].load() < pieces_in(u) || checksummed.load() < unit_end(u)) return;
            if (released.compare_exchange_weak(u, u + 1)) {
                release(u * pieces_per_unit * piece, unit_end(u));
                ++u;
            }
        }
    };
    const std::function<void(unsigned)> job = [&](unsigned part) {
        if (part == 0) {
            for (std::size_t at = 0; at < file.size(); at += piece) {
                const std::size_t length = std::min(piece, file.size() - at);
                checksum.update(file.subspan(at, length));
                checksummed.store(at + length);
            }
        }
        for (std::size_t p; (p = next_piece.fetch_add(1, std::memory_order_relaxed)) < pieces;) {
            const std::size_t begin = p * piece, end = std::min(file.size(), begin + piece);
            while (begin > checksummed.load(std::memory_order_relaxed) + steps.lead)
                std::this_thread::yield();
            convert_piece(file, runs, begin, end);
            converted[p / pieces_per_unit].fetch_add(1);
            release_done();
        }
        release_done();
    };
    pool.run(std::max(parts, 1u), job);
    return checksum.digest();
}

}  // namespace slik::scoring
