#pragma once

// Direct access to the variables of a netCDF-4 file that stores them as one run of bytes,
// so that the loader maps doubles in place instead of copying them.

#include "common/platform.hpp"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>

namespace slik::scoring {

/// A netCDF-4 (HDF5) file opened a second time, read-only, next to the netCDF handle.
class StoredLayout final {
public:
    /// Never fails: a file that cannot be opened this way has no runs, and its variables are
    /// read through netCDF, which then names what is wrong with it.
    explicit StoredLayout(const std::filesystem::path& path);
    ~StoredLayout();
    StoredLayout(const StoredLayout&) = delete;
    StoredLayout& operator=(const StoredLayout&) = delete;

    /// Where a variable's values lie: unfiltered contiguous storage of `values` little-endian
    /// doubles, starting on a double's alignment, wholly inside the file.
    struct Run {
        std::uint64_t offset = 0;
        std::size_t values = 0;
    };
    /// The run of a variable, or nothing with the reason in why_not.
    std::optional<Run> doubles_of(const std::string& variable, std::size_t values,
                                  std::string& why_not) const;

    /// Values [first, first + count) of a run mapped read-only with their pages faulted in at
    /// once, shared with every process that maps the file; the pointer keeps the mapping.
    /// Nothing when the system refuses the mapping (why_not tells).
    std::shared_ptr<const double> map(const Run& run, std::size_t first, std::size_t count,
                                      std::string& why_not) const;

private:
    platform::ReadOnlyFile file_;
    std::int64_t hdf5_file_ = -1;
};

}  // namespace slik::scoring
