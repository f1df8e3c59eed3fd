#pragma once

// Runs of doubles in a mapped file converted to floats on worker threads while the calling
// thread checksums the whole file: the workers read a little ahead of the checksum, so each
// byte comes from memory once and the checksum finds it in the cache, and the pages of a
// mapping that was not populated are faulted in by several threads instead of one.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>

namespace slik {
class WorkerPool;
}

namespace slik::scoring {

/// `values` little-endian doubles at `offset` in the file, aligned to a double, and the memory
/// their floats go to.
struct DoubleRun {
    std::uint64_t offset = 0;
    std::size_t values = 0;
    float* target = nullptr;
};

/// Bytes of the file a worker takes at a time; how far beyond the checksum's progress the
/// workers may read: far enough to keep every worker busy, near enough that the bytes are
/// still in the processor's cache when the checksum reaches them; and how many bytes at a
/// time are handed to the caller to release once nothing reads them any more.
struct ConversionSteps {
    std::size_t piece = std::size_t{512} << 10;
    std::size_t lead = std::size_t{8} << 20;
    std::size_t release = std::size_t{4} << 20;
};

/// Called, from any of the threads and possibly from several at once, with consecutive ranges
/// [begin, end) covering the file from its front, each once the checksum and every conversion
/// are done with it.
using ReleaseBytes = std::function<void(std::size_t begin, std::size_t end)>;

/// The XXH3_64 of all of `file`, as bytes_checksum gives it, taken on the calling thread while
/// `parts` - 1 threads of `pool` convert every run, which lies wholly inside the file, into its
/// target. With one part the calling thread converts after the checksum. The targets are
/// written whatever the digest: a caller that finds it wrong throws them away. `release`,
/// when given, is called for every byte of the file before the function returns.
std::uint64_t checksum_while_converting(std::span<const std::byte> file,
                                        std::span<const DoubleRun> runs, WorkerPool& pool,
                                        unsigned parts, const ConversionSteps& steps = {},
                                        const ReleaseBytes& release = {});

}  // namespace slik::scoring
