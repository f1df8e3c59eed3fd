#pragma once

#include <array>
#include <filesystem>
#include <string>
#include <vector>

namespace slik::test {

/// A small sum dataset: nine coordinates of the given lengths and four aspect variables
/// whose value at a grid point encodes its position, so that any reordering shows.
struct SumDatasetShape {
    std::array<std::size_t, 9> lengths{2, 1, 1, 3, 1, 2, 1, 1, 2};
    std::vector<std::string> omit_coordinates;
    bool reversed_dimension_order = false;  // store the variables with the dimensions reversed
    bool classic_format = false;            // the netCDF classic format instead of netCDF-4
};

void write_sum_dataset(const std::filesystem::path& path, const SumDatasetShape& shape);

/// Any small valid netCDF dataset, for the six datasets that only have to open.
void write_dummy_dataset(const std::filesystem::path& path);

/// The value stored at a grid point (indices in the canonical coordinate order) for aspect a.
double encoded_value(std::size_t aspect, const std::array<std::size_t, 9>& index);

}  // namespace slik::test
