/*
 * Works out the four aspect values of one chain and, separately, loads the benchmark scenarios
 * from NetCDF files into memory. For a chain, calc_keten_vals resets the table, brings the layer
 * thickness within the application's range and lets a CE_project fill the rows and their sum. For
 * the benchmark, load_benchmark opens the datasets and passes the sum dataset through a
 * nine-coordinate grid. That grid fixes one row order for every column, so index i means the same
 * scenario in all four.
 */
#include "Local_scripts/Scripts/CE_tool_determine_score_january_20210118_V3.hpp"

#include "Local_scripts/Scripts/class_CE_project_20210809.hpp"
#include "common/diagnostic_log.hpp"
#include "common/errors.hpp"

#include <netcdf.h>

#include <algorithm>
#include <cmath>
#include <numeric>

namespace slik::scoring {

// Braces hold minimum, then maximum. The match is exact and case-sensitive, and an unlisted
// application throws rather than falling back on a default range.
LayerRange layer_range(const std::string& application) {
    if (application == "kant") return {0.1, 0.3};
    if (application == "storten") return {0.25, 1.0};
    if (application == "oever") return {0.5, 2.0};
    if (application == "dijk") return {0.5, 2.0};
    if (application == "weiland") return {0.2, 1.0};
    throw MissingEntryError("no layer thickness range for the application \"" + application + "\"");
}

namespace {

// Text throws, while an empty value becomes NaN. NaN fails both comparisons below, so it is
// returned unclamped and without a warning.
double clamped_thickness(const Value& d_layer, const LayerRange& range) {
    if (is_text(d_layer))
        throw TypeError("layer thickness \"" + text_of(d_layer) + "\" is text, not a number");
    const double d = is_number(d_layer) ? number_of(d_layer) : NaN;
    // For "kant" (0.1 to 0.3), 0.5 becomes 0.3 and 0.05 becomes 0.1, each with a warning; exactly
    // 0.3 passes silently.
    if (d > range.maximum) {
        diagnostic_log().warn("Provided d_layer is larger than maximum of database");
        return range.maximum;
    }
    if (d < range.minimum) {
        diagnostic_log().warn("Provided d_layer is lower than minimum of database");
        return range.minimum;
    }
    return d;
}

}  // namespace

ChainRow calc_keten_vals(double dis1_var, double dis2_var, double volume_her,
                         const ParameterMatrix& pars, double age, double OC_p, double bulk_density,
                         const Value& d_layer, ChainTable& df_keten, bool emissions_from_sed,
                         bool physical_contamination) {
    // Earlier results are wiped before anything is added: rows with a step start at 0, rows
    // without one at NaN. This precedes the checks below, so a throw from them leaves the table
    // already reset.
    for (auto& row : df_keten.rows) {
        const double start = row.stappen ? 0.0 : NaN;
        row.kosten_baten = row.emissies = row.volumes = row.natuur_sys = start;
    }
    const auto& application = df_keten[Stage::toepassing].stappen;
    if (!application) throw MissingEntryError("the chain has no application stage");
    const LayerRange range = layer_range(*application);
    const double thickness = clamped_thickness(d_layer, range);

    // The clamped thickness goes in, not the caller's value. The maximum after it is the one for
    // "dijk", 2.0, whatever the application is.
    CE_project project(dis1_var, dis2_var, volume_her, pars, age, OC_p, bulk_density, thickness,
                       layer_range("dijk").maximum, emissions_from_sed, physical_contamination);
    project.costs_benefits(df_keten);
    project.emissions(df_keten);
    project.volumes(df_keten);
    project.natuur_sys(df_keten);
    // Summing comes after the four aspect calls because it totals the chain they have worked on;
    // the returned row is a copy of that sum.
    project.calc_sum(df_keten);
    return *df_keten.sum;
}

// --- benchmark -----------------------------------------------------------------------------

namespace {

// This order defines the benchmark row order: position 0 varies slowest and position 8 fastest.
// Grid, axes and strides all index by it, so reordering the names renumbers every row.
constexpr std::array<std::string_view, 9> coordinate_names = {
    "OC", "age", "bulk_dens", "chain_idx", "d_layer", "dist1", "dist2", "par_idx", "vol_her"};
// The order the sum dataset must store its variables in. Entry 0 is required but not loaded, so
// table column a corresponds to entry a + 1.
constexpr std::array<std::string_view, 5> table_columns = {"stappen", "kosten_baten", "emissies",
                                                           "volumes", "natuur_sys"};

[[noreturn]] void fail_unreadable(const std::filesystem::path& path, int status) {
    throw MissingEntryError("benchmark dataset " + path.string() +
                            " cannot be read: " + nc_strerror(status));
}

}  // namespace

NetcdfDataset::NetcdfDataset(const std::filesystem::path& path) : path_(path) {
    if (!std::filesystem::is_regular_file(path))
        throw MissingEntryError("benchmark dataset " + path.string() + " is missing");
    if (const int status = nc_open(path.c_str(), NC_NOWRITE, &ncid_); status != NC_NOERR) {
        // Resets the handle to the "nothing open" value before throwing.
        ncid_ = -1;
        fail_unreadable(path, status);
    }
}

NetcdfDataset::~NetcdfDataset() {
    // A negative id marks an object that owns no open file, such as one that was moved from.
    if (ncid_ >= 0) nc_close(ncid_);
}

// Ownership of the handle passes to the new object; the -1 left behind keeps the source's
// destructor from closing the same file a second time.
NetcdfDataset::NetcdfDataset(NetcdfDataset&& other) noexcept
    : ncid_(std::exchange(other.ncid_, -1)), path_(std::move(other.path_)) {}

// Version "v1", dataset "sum" and false give "v1_scens_ds_sum_demo_emissions_from_sed_False.nc".
// The capitalised True and False are part of the file name.
std::string benchmark_file_name(const std::string& version_date, std::string_view dataset,
                                bool emissions_from_sed) {
    return version_date + "_scens_ds_" + std::string(dataset) + "_demo_emissions_from_sed_" +
           (emissions_from_sed ? "True" : "False") + ".nc";
}

BenchmarkSet load_benchmark_data(const std::filesystem::path& storage_path,
                                 const std::string& version_date, bool emissions_from_sed) {
    BenchmarkSet set;
    set.emissions_from_sed = emissions_from_sed;
    // Datasets are opened in the order of dataset_names. If one fails to open, the exception
    // destroys the set and so closes those already open.
    set.datasets.reserve(BenchmarkSet::dataset_names.size());
    for (std::string_view name : BenchmarkSet::dataset_names)
        set.datasets.emplace_back(storage_path /
                                  benchmark_file_name(version_date, name, emissions_from_sed));
    return set;
}

namespace {

// Ids and lengths are indexed by position in coordinate_names, not by the file's own dimension
// order; points is the product of the lengths.
struct Grid {
    std::array<int, 9> dimension_ids{};
    std::array<std::size_t, 9> lengths{};
    std::size_t points = 1;
};

Grid read_grid(const NetcdfDataset& ds) {
    Grid grid;
    for (std::size_t i = 0; i < coordinate_names.size(); ++i) {
        const std::string name(coordinate_names[i]);
        int dim = -1;
        if (nc_inq_dimid(ds.id(), name.c_str(), &dim) != NC_NOERR)
            throw MissingEntryError("benchmark dataset " + ds.path().string() +
                                    " lacks the scenario coordinate \"" + name + "\"");
        std::size_t length = 0;
        if (const int status = nc_inq_dimlen(ds.id(), dim, &length); status != NC_NOERR)
            fail_unreadable(ds.path(), status);
        grid.dimension_ids[i] = dim;
        grid.lengths[i] = length;
        // Lengths 2, 3 and 4 with the rest 1 give 24 points; one coordinate of length 0 makes the
        // whole grid empty.
        grid.points *= length;
    }
    return grid;
}

// The stored variables that are not coordinates, in their stored order.
std::vector<std::string> data_variable_names(const NetcdfDataset& ds) {
    int count = 0;
    if (const int status = nc_inq_nvars(ds.id(), &count); status != NC_NOERR)
        fail_unreadable(ds.path(), status);
    std::vector<std::string> names;
    for (int v = 0; v < count; ++v) {
        char name[NC_MAX_NAME + 1] = {};
        nc_inq_varname(ds.id(), v, name);
        // Coordinates are usually stored as variables too, so they are filtered out by name to
        // leave only the data.
        if (std::find(coordinate_names.begin(), coordinate_names.end(), name) ==
            coordinate_names.end())
            names.emplace_back(name);
    }
    return names;
}

// Position of each of the variable's dimensions in the scenario grid; the flattened order
// runs through the grid with the last coordinate fastest, whatever order the file stores.
std::array<std::size_t, 9> grid_axes_of(const NetcdfDataset& ds, int var, const Grid& grid,
                                        const std::string& name) {
    int ndims = 0;
    nc_inq_varndims(ds.id(), var, &ndims);
    std::array<int, NC_MAX_VAR_DIMS> dims{};
    nc_inq_vardimid(ds.id(), var, dims.data());
    std::array<std::size_t, 9> axes{};
    // A variable with fewer or more than nine dimensions is rejected before axes is written, which
    // keeps d within its nine slots.
    bool complete = ndims == 9;
    for (int d = 0; complete && d < ndims; ++d) {
        const auto it = std::find(grid.dimension_ids.begin(), grid.dimension_ids.end(), dims[d]);
        complete = it != grid.dimension_ids.end();
        if (complete) axes[d] = static_cast<std::size_t>(it - grid.dimension_ids.begin());
    }
    if (!complete)
        throw MissingEntryError("benchmark variable \"" + name + "\" in " + ds.path().string() +
                                " does not span the nine scenario coordinates");
    return axes;
}

// Picks the NetCDF call for the wanted element type; the library converts when the file stores
// another numeric type.
template <typename T>
int get_var(int ncid, int var, T* out) {
    if constexpr (std::is_same_v<T, double>)
        return nc_get_var_double(ncid, var, out);
    else
        return nc_get_var_float(ncid, var, out);
}

template <typename T>
std::vector<T> read_in_grid_order(const NetcdfDataset& ds, int var, const Grid& grid,
                                  const std::array<std::size_t, 9>& axes) {
    // The read below fills this buffer with the entire variable, so grid_axes_of must have matched
    // its dimensions to the grid first.
    std::vector<T> values(grid.points);
    bool in_order = true;
    for (std::size_t d = 0; d < 9; ++d) in_order = in_order && axes[d] == d;
    if (const int status = get_var(ds.id(), var, values.data()); status != NC_NOERR)
        fail_unreadable(ds.path(), status);
    if (in_order) return values;

    // Stored in another dimension order: permute once into grid order.
    std::array<std::size_t, 9> stored_lengths{}, grid_stride{};
    // Lengths in the file's order, needed to step through the values as they were read; the
    // strides below follow grid order instead.
    for (std::size_t d = 0; d < 9; ++d) stored_lengths[d] = grid.lengths[axes[d]];
    grid_stride[8] = 1;
    // A stride is the number of rows one step along a coordinate skips. With last lengths 3 and 4,
    // the strides of positions 8, 7 and 6 are 1, 4 and 12.
    for (std::size_t d = 8; d-- > 0;) grid_stride[d] = grid_stride[d + 1] * grid.lengths[d + 1];
    std::vector<T> ordered(grid.points);
    std::array<std::size_t, 9> index{};
    for (std::size_t flat = 0; flat < grid.points; ++flat) {
        std::size_t target = 0;
        // Each stored index is weighted by the stride of the coordinate it belongs to. If the file
        // swaps the last two, of grid lengths 3 and 4, the second stored value has index[8] = 1
        // and axes[8] = 7, so it lands in row 4.
        for (std::size_t d = 0; d < 9; ++d) target += index[d] * grid_stride[axes[d]];
        ordered[target] = values[flat];
        // Counts up like an odometer: the last stored index advances first, and one that reaches
        // its length returns to 0 and carries into the index before it.
        for (std::size_t d = 9; d-- > 0;) {
            if (++index[d] < stored_lengths[d]) break;
            index[d] = 0;
        }
    }
    return ordered;
}

}  // namespace

BenchmarkTable reduce_benchmark_sum(const NetcdfDataset& sum, bool single_precision) {
    const Grid grid = read_grid(sum);
    const auto names = data_variable_names(sum);
    // Names, count and order must all match. The loop reports the first absent variable by name;
    // the general message remains for extra variables or a different order.
    if (names.size() != table_columns.size() ||
        !std::equal(names.begin(), names.end(), table_columns.begin())) {
        for (std::string_view expected : table_columns)
            if (std::find(names.begin(), names.end(), expected) == names.end())
                throw MissingEntryError("benchmark dataset " + sum.path().string() +
                                        " lacks the variable \"" + std::string(expected) + "\"");
        throw MissingEntryError("benchmark dataset " + sum.path().string() +
                                " must hold exactly stappen, kosten_baten, emissies, volumes and "
                                "natuur_sys, in that order");
    }

    BenchmarkTable table;
    // All four columns are read against the same grid, which keeps their rows aligned even if the
    // file stores the variables in different dimension orders.
    for (std::size_t a = 0; a < 4; ++a) {
        const std::string name(table_columns[a + 1]);
        int var = -1;
        nc_inq_varid(sum.id(), name.c_str(), &var);
        const auto axes = grid_axes_of(sum, var, grid, name);
        if (single_precision)
            table.columns[a] = AspectColumn(read_in_grid_order<float>(sum, var, grid, axes));
        else
            table.columns[a] = AspectColumn(read_in_grid_order<double>(sum, var, grid, axes));
    }
    // Extremes can only be found once all columns are filled.
    compute_extremes(table);
    return table;
}

Benchmark load_benchmark(const std::filesystem::path& storage_path, const std::string& version_date,
                         bool emissions_from_sed, bool single_precision) {
    Benchmark benchmark;
    // The opened datasets stay in the returned benchmark; the table is built from the sum dataset
    // among them.
    benchmark.data_benchmark = load_benchmark_data(storage_path, version_date, emissions_from_sed);
    benchmark.df_all_sum = reduce_benchmark_sum(benchmark.data_benchmark.sum(), single_precision);
    return benchmark;
}

}  // namespace slik::scoring
