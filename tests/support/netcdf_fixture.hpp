#pragma once

#include <array>
#include <filesystem>
#include <string>
#include <vector>

namespace slik::test {

/// A small sum dataset: nine coordinates of the given lengths and four aspect variables
/// whose value at a grid point encodes its position, so that any reordering shows. The
/// aspects carry their checksum and valid_min/valid_max, as the generator writes them.
struct SumDatasetShape {
    std::array<std::size_t, 9> lengths{2, 1, 1, 3, 1, 2, 1, 1, 2};
    std::vector<std::string> omit_coordinates;
    bool reversed_dimension_order = false;  // store the variables with the dimensions reversed
    /// How the aspects are stored: contiguous and page-aligned as the generator writes them,
    /// contiguous at any offset, or in (one) chunk.
    enum class Storage { aligned, unaligned, chunked } storage = Storage::aligned;
    bool classic_format = false;  // the netCDF classic format instead of netCDF-4
    /// The global attribute emissions_from_sed ("True" or "False"): by default the variant the
    /// file's name gives; "" leaves it out.
    std::string variant = "from the name";
};

void write_sum_dataset(const std::filesystem::path& path, const SumDatasetShape& shape);

/// Any small valid netCDF dataset, for the six datasets that only have to open.
void write_dummy_dataset(const std::filesystem::path& path);

/// Writes the manifest of one variant's datasets as they are now in dir, as the generator
/// does, with the sum dataset's mapped aspects when map_sums is set (and the sums can be
/// mapped; a std::runtime_error otherwise). A dataset that is absent is left out.
void write_benchmark_manifest(const std::filesystem::path& dir, bool emissions_from_sed,
                              bool map_sums = true);

/// Flips the lowest bit of one byte (0 lowest, 7 the sign and exponent) of one stored double
/// of the variable, in the file's bytes, as damage on disk would.
void flip_stored_byte(const std::filesystem::path& path, const std::string& variable,
                      std::size_t byte_of_value);

/// The value stored at a grid point (indices in the canonical coordinate order) for aspect a.
double encoded_value(std::size_t aspect, const std::array<std::size_t, 9>& index);

}  // namespace slik::test
