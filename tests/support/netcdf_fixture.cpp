/*
 * Writes small netCDF datasets for the tests, damages them on request and writes the manifest that
 * describes them. The sum dataset's aspects hold values that spell out their own grid position,
 * and their checksums and ranges are computed from the very arrays that were written. The damage
 * routine reads a variable through the library, finds the same bytes in the raw file and flips one
 * bit there. A manifest describes the files as they are at that moment, so the datasets have to be
 * written first. A netCDF call that fails ends the work with an exception.
 */
#include "tests/support/netcdf_fixture.hpp"

#include "common/file_names.hpp"
#include "scoring/benchmark_loading.hpp"

#include <netcdf.h>
#include <xxhash.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <stdexcept>

namespace slik::test {

namespace {

// The canonical order of the coordinates: the lengths of a shape and the index given to
// encoded_value follow the same positions.
const std::array<const char*, 9> names = {"OC",    "age",   "bulk_dens", "chain_idx", "d_layer",
                                          "dist1", "dist2", "par_idx",   "vol_her"};
// The position counts: encoded_value turns it into the leading digit and treats the last entry,
// number 3, differently.
const std::array<const char*, 4> aspects = {"kosten_baten", "emissies", "volumes", "natuur_sys"};

void check(int status) {
    if (status != NC_NOERR) throw std::runtime_error(nc_strerror(status));
}

// The loader's checksum, computed here straight from its definition: XXH3_64 of the stored
// doubles' little-endian bytes, in the variable's stored order.
static_assert(std::endian::native == std::endian::little);
// The hash depends on the order of the values, so they must come as they are stored. The text is 8
// characters of prefix and 16 padded hex digits, 24 in all, which fits the buffer; the attribute
// is stored without the closing zero.
void put_checksum(int nc, int var, const std::vector<double>& values) {
    char text[32];
    std::snprintf(text, sizeof text, "XXH3_64:%016llx",
                  static_cast<unsigned long long>(
                      XXH3_64bits(values.data(), values.size() * sizeof(double))));
    check(nc_put_att_text(nc, var, "checksum", std::char_traits<char>::length(text), text));
}

// NaN is passed over. Starting from plus and minus infinity, the first real number sets both ends.
void put_range(int nc, int var, const std::vector<double>& values) {
    double low = std::numeric_limits<double>::infinity(), high = -low;
    for (double v : values)
        if (!std::isnan(v)) low = std::min(low, v), high = std::max(high, v);
    check(nc_put_att_double(nc, var, "valid_min", NC_DOUBLE, 1, &low));
    check(nc_put_att_double(nc, var, "valid_max", NC_DOUBLE, 1, &high));
}

}  // namespace

// Each index becomes one decimal digit, the last coordinate the units. Aspect 0 at
// {1,0,0,2,0,1,0,0,1} gives 1000000000 + 100000000 + 200000 + 1000 + 1, and with the fraction
// 1100201001.1. Positions stay distinct while each index is below 10.
double encoded_value(std::size_t aspect, const std::array<std::size_t, 9>& index) {
    double v = static_cast<double>(aspect + 1) * 1e9;
    double place = 1.0;
    for (std::size_t d = 9; d-- > 0;) {
        v += static_cast<double>(index[d]) * place;
        place *= 10.0;
    }
    // a fraction that single precision cannot hold exactly; natuur_sys, a mean of scores from
    // 0 to 10, stays on its scale
    return aspect == 3 ? (v + 0.1) * 1e-9 : v + 0.1;
}

void write_sum_dataset(const std::filesystem::path& path, const SumDatasetShape& shape) {
    int nc = -1;
    using Storage = SumDatasetShape::Storage;
    // The alignment is a setting of the library for files created afterwards. It must precede
    // nc_create, and both branches set it so that an earlier call does not carry over.
    if (shape.storage == Storage::unaligned)
        check(nc_set_alignment(1, 1));
    else
        check(nc_set_alignment(1, 4096));
    check(nc_create(slik::utf8_of(path).c_str(),
                    (shape.classic_format ? 0 : NC_NETCDF4) | NC_CLOBBER, &nc));
    std::array<int, 9> dims{};
    std::vector<std::size_t> present;
    for (std::size_t d = 0; d < 9; ++d) {
        // Leaving out a coordinate drops its dimension too, so the aspects get fewer dimensions,
        // not one of length 1.
        const bool omitted = std::find(shape.omit_coordinates.begin(), shape.omit_coordinates.end(),
                                       names[d]) != shape.omit_coordinates.end();
        if (omitted) continue;
        check(nc_def_dim(nc, names[d], shape.lengths[d], &dims[d]));
        int var = -1;
        check(nc_def_var(nc, names[d], NC_DOUBLE, 1, &dims[d], &var));
        present.push_back(d);
    }
    std::vector<int> order;
    for (std::size_t d : present) order.push_back(dims[d]);
    // Only the order within the variables is turned round; the dimensions themselves are defined
    // in canonical order either way.
    if (shape.reversed_dimension_order) std::reverse(order.begin(), order.end());
    const int ndims = static_cast<int>(order.size());
    int stappen = -1;
    check(nc_def_var(nc, "stappen", NC_DOUBLE, ndims, order.data(), &stappen));
    std::array<int, 4> vars{};
    for (std::size_t a = 0; a < 4; ++a) {
        check(nc_def_var(nc, aspects[a], NC_DOUBLE, ndims, order.data(), &vars[a]));
        if (shape.storage == Storage::chunked) {
            std::vector<std::size_t> whole;
            // Chunk lengths must follow the variable's own dimension order, so they are asked for
            // along order. Each equals the full length, which makes the whole variable one chunk.
            for (int dim : order) {
                std::size_t length = 0;
                check(nc_inq_dimlen(nc, dim, &length));
                whole.push_back(length);
            }
            check(nc_def_var_chunking(nc, vars[a], NC_CHUNKED, whole.data()));
        }
    }
    std::string variant = shape.variant;
    if (variant == "from the name")
        variant = path.filename().string().find("_True.") != std::string::npos ? "True" : "False";
    // An empty variant writes no attribute at all, which differs from writing an empty one.
    if (!variant.empty())
        check(nc_put_att_text(nc, NC_GLOBAL, "emissions_from_sed", variant.size(), variant.data()));
    // The classic format takes data only after define mode has ended.
    check(nc_enddef(nc));

    for (std::size_t d : present) {
        std::vector<double> coordinate(shape.lengths[d]);
        for (std::size_t i = 0; i < coordinate.size(); ++i)
            coordinate[i] = 0.5 * static_cast<double>(i);
        int var = -1;
        check(nc_inq_varid(nc, names[d], &var));
        check(nc_put_var_double(nc, var, coordinate.data()));
    }

    // Walk the stored layout: its last dimension varies fastest.
    std::vector<std::size_t> stored_axes(present.begin(), present.end());
    // Has to be reversed exactly as order was above, or the values would land at other grid points
    // than they encode.
    if (shape.reversed_dimension_order) std::reverse(stored_axes.begin(), stored_axes.end());
    std::size_t points = 1;
    for (std::size_t d : present) points *= shape.lengths[d];
    // The variable stappen holds nothing but NaN, so it gets a checksum below but no range.
    std::vector<double> none(points, NAN);
    check(nc_put_var_double(nc, stappen, none.data()));
    std::array<std::vector<double>, 4> columns;
    for (std::size_t a = 0; a < 4; ++a) {
        std::vector<double>& values = columns[a];
        values.resize(points);
        std::vector<std::size_t> idx(stored_axes.size(), 0);
        for (std::size_t flat = 0; flat < points; ++flat) {
            // A coordinate that was left out keeps index 0 in the encoded value.
            std::array<std::size_t, 9> grid_index{};
            for (std::size_t k = 0; k < stored_axes.size(); ++k)
                grid_index[stored_axes[k]] = idx[k];
            values[flat] = encoded_value(a, grid_index);
            // Counts like an odometer: the last axis steps, and on reaching its length returns to
            // 0 and carries to the one before. With the default lengths, the step from point 1 to
            // point 2 wraps axis 8, passes axes 7 and 6 of length 1 and sets axis 5 to 1.
            for (std::size_t k = idx.size(); k-- > 0;) {
                if (++idx[k] < shape.lengths[stored_axes[k]]) break;
                idx[k] = 0;
            }
        }
        check(nc_put_var_double(nc, vars[a], values.data()));
    }
    // The checksums and ranges are attributes, so define mode is entered again once the values are
    // known.
    check(nc_redef(nc));
    put_checksum(nc, stappen, none);
    for (std::size_t a = 0; a < 4; ++a) {
        put_checksum(nc, vars[a], columns[a]);
        put_range(nc, vars[a], columns[a]);
    }
    check(nc_close(nc));
}

// The file must hold the values as one unbroken run of little-endian doubles, or they are not
// found and the function throws. The checksum attribute is left as it was, so it no longer fits
// the data.
void flip_stored_byte(const std::filesystem::path& path, const std::string& variable,
                      std::size_t byte_of_value) {
    std::vector<double> values;
    {
        int nc = -1, var = -1, ndims = 0;
        check(nc_open(slik::utf8_of(path).c_str(), NC_NOWRITE, &nc));
        check(nc_inq_varid(nc, variable.c_str(), &var));
        check(nc_inq_varndims(nc, var, &ndims));
        std::vector<int> dims(static_cast<std::size_t>(ndims));
        check(nc_inq_vardimid(nc, var, dims.data()));
        std::size_t points = 1;
        for (int d : dims) {
            std::size_t length = 0;
            check(nc_inq_dimlen(nc, d, &length));
            points *= length;
        }
        values.resize(points);
        check(nc_get_var_double(nc, var, values.data()));
        check(nc_close(nc));
    }
    std::string bytes;
    {
        std::ifstream in(path, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    // Where the whole variable's bytes stand in the file is where it is stored; its leading
    // values find the candidates, since sums repeat over the scenario grid.
    const std::string_view whole(reinterpret_cast<const char*>(values.data()),
                                 values.size() * sizeof(double));
    // Searching for at most 1024 doubles keeps the pattern short; a hit counts only when the whole
    // variable matches from there.
    const std::string_view lead = whole.substr(0, std::min<std::size_t>(whole.size(), 8192));
    const std::boyer_moore_horspool_searcher searcher(lead.begin(), lead.end());
    std::size_t found = std::string::npos, matches = 0;
    // The search resumes one byte further, not behind the match, so overlapping candidates are
    // seen too.
    for (auto it = std::search(bytes.begin(), bytes.end(), searcher); it != bytes.end();
         it = std::search(it + 1, bytes.end(), searcher)) {
        const auto at = static_cast<std::size_t>(it - bytes.begin());
        if (std::string_view(bytes).substr(at, whole.size()) == whole) found = at, ++matches;
    }
    // Two matches would leave open which one is the variable, so only a single match is changed.
    // The offset counts from the variable's first byte: 0 to 7 lie in its first double.
    if (matches == 1 && byte_of_value < whole.size()) {
        bytes[found + byte_of_value] = static_cast<char>(bytes[found + byte_of_value] ^ 0x01);
        std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
        return;
    }
    throw std::runtime_error("the values of " + variable + " are not found in " + path.string());
}

void write_benchmark_manifest(const std::filesystem::path& dir, bool emissions_from_sed,
                              bool map_sums) {
    std::vector<scoring::ManifestEntry> entries;
    for (std::string_view name : scoring::BenchmarkSet::dataset_names) {
        const auto path = dir / scoring::benchmark_file_name("20210618", name, emissions_from_sed);
        // A missing dataset is left out without an error, so a test can describe an incomplete
        // set.
        if (!std::filesystem::exists(path)) continue;
        entries.push_back(scoring::describe_benchmark_file(path));
        // Only the sum dataset can carry mapped sums, and only when the caller asked for them.
        if (name != "sum" || !map_sums) continue;
        std::string why_not;
        entries.back().mapped_sums = scoring::describe_mapped_sums(path, why_not);
        // A caller that asked for mapped sums gets an exception with the reason, not a manifest
        // that quietly lacks them.
        if (!entries.back().mapped_sums)
            throw std::runtime_error("the sums of " + path.string() +
                                     " cannot be mapped: " + why_not);
    }
    std::ofstream(dir / scoring::benchmark_manifest_name("20210618", emissions_from_sed),
                  std::ios::binary | std::ios::trunc)
        << scoring::benchmark_manifest_text(entries);
}

// The one value is never written; the file has a valid structure, which is enough for a dataset
// that only has to open.
void write_dummy_dataset(const std::filesystem::path& path) {
    int nc = -1, dim = -1, var = -1;
    check(nc_create(slik::utf8_of(path).c_str(), NC_NETCDF4 | NC_CLOBBER, &nc));
    check(nc_def_dim(nc, "x", 1, &dim));
    check(nc_def_var(nc, "x", NC_FLOAT, 1, &dim, &var));
    check(nc_close(nc));
}

}  // namespace slik::test
