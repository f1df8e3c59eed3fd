#include "scoring/benchmark_loading.hpp"

#include "scoring/chain_evaluation.hpp"
#include "scoring/mapped_file.hpp"
#include "scoring/stored_layout.hpp"
#include "scoring/value_checksum.hpp"
#include "common/diagnostic_log.hpp"
#include "common/errors.hpp"
#include "common/file_names.hpp"
#include "common/platform.hpp"
#include "common/worker_pool.hpp"

#include <netcdf.h>

#include <algorithm>
#include <cctype>
#include <thread>
#include <fstream>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <limits>
#include <numeric>
#include <optional>
#include <span>

namespace slik::scoring {

namespace {

constexpr std::array<std::string_view, 9> coordinate_names = {
    "OC", "age", "bulk_dens", "chain_idx", "d_layer", "dist1", "dist2", "par_idx", "vol_her"};
constexpr std::array<std::string_view, 5> table_columns = {"stappen", "kosten_baten", "emissies",
                                                           "volumes", "natuur_sys"};

std::string in_file(const std::filesystem::path& path) {
    return "benchmarkbestand " + utf8_of(path);
}

[[noreturn]] void fail_unreadable(const std::filesystem::path& path, int status) {
    throw MissingEntryError(in_file(path) + " kan niet gelezen worden: " + nc_strerror(status));
}

[[noreturn]] void fail_variable(const NetcdfDataset& ds, const std::string& name,
                                const std::string& reason) {
    throw MissingEntryError(in_file(ds.path()) + ", variabele \"" + name + "\": " + reason);
}

std::string number_text(double x) {
    char buffer[32];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, x).ptr;
    return std::string(buffer, end);
}

}  // namespace

namespace {

bool starts_with_hdf5_signature(const std::filesystem::path& path) {
    static constexpr char signature[8] = {'\x89', 'H', 'D', 'F', '\r', '\n', '\x1a', '\n'};
    std::ifstream in(path, std::ios::binary);
    char head[8] = {};
    return in.read(head, sizeof head) && std::equal(head, head + 8, signature);
}

}  // namespace

namespace {

void check_present(const std::filesystem::path& path) {
    std::error_code ec;
    const auto status = std::filesystem::status(path, ec);
    if (!std::filesystem::exists(status)) throw MissingEntryError(in_file(path) + " ontbreekt");
    if (!std::filesystem::is_regular_file(status))
        throw MissingEntryError(in_file(path) + " is geen gewoon bestand maar een map of een " +
                                "ander soort bestand");
}

[[noreturn]] void fail_whole_file(const std::filesystem::path& path, std::uint64_t digest,
                                  const ManifestEntry& entry) {
    throw MissingEntryError(in_file(path) +
                            " is beschadigd of vervangen: de inhoud klopt niet met het "
                            "controlegetal in het manifest (berekend " +
                            checksum_text(digest) + ", in het manifest " +
                            checksum_text(entry.checksum) + ")");
}

}  // namespace

NetcdfDataset::NetcdfDataset(const std::filesystem::path& path, const ManifestEntry& entry,
                             Open when)
    : path_(path), entry_(entry) {
    check_present(path);
    const ReadOnlyFile file(path);
    if (!file.is_open())
        throw MissingEntryError(in_file(path) + " kan niet geopend worden: " + file.why_not());
    if (file.size() != entry.bytes)
        throw MissingEntryError(in_file(path) + " is afgebroken, beschadigd of vervangen: het is " +
                                std::to_string(file.size()) + " bytes groot, het manifest noemt " +
                                std::to_string(entry.bytes) + " bytes");
    if (when == Open::when_read) return;
    std::string why_not;
    const auto digest = file.checksum(why_not);
    if (!digest) throw MissingEntryError(in_file(path) + " kan niet gelezen worden: " + why_not);
    if (*digest != entry.checksum) fail_whole_file(path, *digest, entry);
    // Every benchmark file is netCDF-4, an HDF5 file; the library's readers of the other formats
    // crash on some damaged headers, so those are refused before the library sees them.
    if (!starts_with_hdf5_signature(path))
        throw MissingEntryError(in_file(path) +
                                " is geen netCDF-4-dataset (afgebroken, beschadigd of een ander "
                                "formaat)");
    if (when == Open::verified) return;
    if (const int result = nc_open(utf8_of(path).c_str(), NC_NOWRITE, &ncid_); result != NC_NOERR) {
        ncid_ = -1;
        throw MissingEntryError(
            in_file(path) +
            " is geen leesbare netCDF-dataset (afgebroken of beschadigd?): " + nc_strerror(result));
    }
}

NetcdfDataset::~NetcdfDataset() {
    if (ncid_ >= 0) nc_close(ncid_);
}

NetcdfDataset::NetcdfDataset(NetcdfDataset&& other) noexcept
    : ncid_(std::exchange(other.ncid_, -1)),
      path_(std::move(other.path_)),
      entry_(std::move(other.entry_)) {}

std::filesystem::path benchmark_folder_file(const std::filesystem::path& program_dir,
                                            std::string_view name) {
    const std::filesystem::path dir = program_dir / benchmark_folder;
    const std::string file(name);
    return find_file_ignoring_case(dir, file).value_or(dir / file);
}

std::string benchmark_file_name(const std::string& version_date, std::string_view dataset,
                                bool emissions_from_sed) {
    return version_date + "_scens_ds_" + std::string(dataset) + "_demo_emissions_from_sed_" +
           (emissions_from_sed ? "True" : "False") + ".nc";
}

BenchmarkSet load_benchmark_data(const std::filesystem::path& storage_path,
                                 const std::string& version_date, bool emissions_from_sed) {
    // File names are matched without regard to case, as for every other program file.
    const auto in_folder = [&](const std::string& file) {
        return find_file_ignoring_case(storage_path, file).value_or(storage_path / file);
    };
    // A missing dataset is named before the manifest that would vouch for it.
    for (std::string_view name : BenchmarkSet::dataset_names)
        check_present(in_folder(benchmark_file_name(version_date, name, emissions_from_sed)));
    const BenchmarkManifest manifest = read_benchmark_manifest(
        in_folder(benchmark_manifest_name(version_date, emissions_from_sed)));
    BenchmarkSet set;
    set.emissions_from_sed = emissions_from_sed;
    set.datasets.reserve(BenchmarkSet::dataset_names.size());
    for (std::string_view name : BenchmarkSet::dataset_names) {
        const std::string file = benchmark_file_name(version_date, name, emissions_from_sed);
        const std::filesystem::path path = in_folder(file);
        const ManifestEntry* entry = manifest.find(file);
        if (!entry)
            throw MissingEntryError(in_file(path) + " staat niet in het manifest " +
                                    utf8_of(manifest.path) +
                                    "; het hoort niet bij deze gegevens of het manifest is "
                                    "onvolledig");
        // The sum dataset is verified as it is read, in the same pass over its bytes.
        set.datasets.emplace_back(
            path, *entry,
            name == "sum" ? NetcdfDataset::Open::when_read : NetcdfDataset::Open::verified);
    }
    return set;
}

namespace {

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
            throw MissingEntryError(in_file(ds.path()) + " mist de scenariocoördinaat \"" + name +
                                    "\"");
        std::size_t length = 0;
        if (const int status = nc_inq_dimlen(ds.id(), dim, &length); status != NC_NOERR)
            fail_unreadable(ds.path(), status);
        // A grid of no points or of more than memory can hold is a damaged header, not data.
        if (length == 0)
            throw MissingEntryError(in_file(ds.path()) + ": de scenariocoördinaat \"" + name +
                                    "\" heeft geen waarden");
        if (grid.points > max_benchmark_rows / length)
            throw MissingEntryError(in_file(ds.path()) + " beschrijft meer dan " +
                                    std::to_string(max_benchmark_rows) +
                                    " scenario's: de kop is beschadigd");
        grid.dimension_ids[i] = dim;
        grid.lengths[i] = length;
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
    bool complete = ndims == 9;
    for (int d = 0; complete && d < ndims; ++d) {
        const auto it = std::find(grid.dimension_ids.begin(), grid.dimension_ids.end(), dims[d]);
        complete = it != grid.dimension_ids.end();
        if (complete) axes[d] = static_cast<std::size_t>(it - grid.dimension_ids.begin());
    }
    if (!complete) fail_variable(ds, name, "loopt niet over de negen scenariocoördinaten");
    return axes;
}

// What the file promises about a column: the checksum of its stored values and their range.
struct ColumnPromise {
    std::uint64_t checksum = 0;
    double valid_min = NaN, valid_max = NaN;
};

// `ncid` is the file `ds` names, open through netCDF.
double range_attribute(int ncid, const NetcdfDataset& ds, int var, const std::string& name,
                       std::string_view attribute) {
    const std::string att(attribute);
    nc_type type = NC_NAT;
    std::size_t length = 0;
    if (nc_inq_att(ncid, var, att.c_str(), &type, &length) != NC_NOERR)
        fail_variable(ds, name, "het attribuut " + att + " ontbreekt");
    double value = NaN;
    if (type == NC_CHAR || type == NC_STRING || length != 1 ||
        nc_get_att_double(ncid, var, att.c_str(), &value) != NC_NOERR)
        fail_variable(ds, name, "het attribuut " + att + " is geen enkel getal");
    return value;
}

double range_attribute(const NetcdfDataset& ds, int var, const std::string& name,
                       std::string_view attribute) {
    return range_attribute(ds.id(), ds, var, name, attribute);
}

// The variant a file of the manifest belongs to, as the manifest names it: its entry's name
// ends in _True.nc or _False.nc.
std::string manifest_variant(const ManifestEntry& entry) {
    const auto ends = [&](std::string_view end) {
        return entry.name.size() >= end.size() &&
               std::equal(end.begin(), end.end(),
                          entry.name.end() - static_cast<std::ptrdiff_t>(end.size()),
                          [](char lower, char c) {
                              return std::tolower(static_cast<unsigned char>(c)) == lower;
                          });
    };
    if (ends("_true.nc")) return "True";
    if (ends("_false.nc")) return "False";
    return {};
}

// A file of the other variant under this one's name (and in its manifest) would score every
// batch against the wrong population: the file's own global attribute must agree.
void check_variant(int ncid, const NetcdfDataset& ds) {
    const std::string expected = manifest_variant(ds.entry());
    if (expected.empty()) return;
    nc_type type = NC_NAT;
    std::size_t length = 0;
    std::string found;
    if (nc_inq_att(ncid, NC_GLOBAL, "emissions_from_sed", &type, &length) == NC_NOERR &&
        type == NC_CHAR && length < 16) {
        found.assign(length, '\0');
        if (nc_get_att_text(ncid, NC_GLOBAL, "emissions_from_sed", found.data()) != NC_NOERR)
            found.clear();
    }
    if (found.empty())
        throw MissingEntryError(in_file(ds.path()) +
                                " zegt niet bij welke variant het hoort (het attribuut "
                                "emissions_from_sed ontbreekt); het manifest noemt "
                                "emissions_from_sed " +
                                expected);
    if (found != expected)
        throw MissingEntryError(in_file(ds.path()) +
                                " hoort bij de andere variant: het zegt "
                                "emissions_from_sed " +
                                found + ", het manifest en de naam noemen " + expected +
                                "; de bestanden van de twee varianten zijn verwisseld");
}

// What an aspect can be, whatever the file says: finite, and natuur_sys, a mean of scores
// from 0 to 10, within that scale.
void check_aspect_scale(const NetcdfDataset& ds, std::size_t aspect, double low, double high,
                        const char* whose) {
    const std::string name(table_columns[aspect + 1]);
    if (std::isnan(low) && std::isnan(high)) return;  // no number at all
    if (!std::isfinite(low) || !std::isfinite(high) || low > high)
        fail_variable(ds, name,
                      std::string(whose) + " noemt het bereik " + number_text(low) + " tot " +
                          number_text(high) + ", dat geen eindig bereik is");
    if (aspect == 3 && (low < 0 || high > 10))
        fail_variable(ds, name,
                      std::string(whose) + " noemt het bereik " + number_text(low) + " tot " +
                          number_text(high) +
                          ", buiten de schaal van 0 tot 10 van natuur en systeem");
}

ColumnPromise column_promise(const NetcdfDataset& ds, int var, const std::string& name) {
    const std::string att(checksum_attribute);
    nc_type type = NC_NAT;
    std::size_t length = 0;
    if (nc_inq_att(ds.id(), var, att.c_str(), &type, &length) != NC_NOERR)
        fail_variable(ds, name,
                      "het controlegetal (attribuut " + att +
                          ") ontbreekt; het bestand is onvolledig of niet door de "
                          "Slikwijzer-gegevensgenerator gemaakt");
    std::string text(length, '\0');
    std::optional<std::uint64_t> digest;
    if (type == NC_CHAR && nc_get_att_text(ds.id(), var, att.c_str(), text.data()) == NC_NOERR)
        digest = parse_checksum_text(text);
    if (!digest) fail_variable(ds, name, "het controlegetal (attribuut " + att + ") is ongeldig");
    ColumnPromise promise;
    promise.checksum = *digest;
    promise.valid_min = range_attribute(ds, var, name, valid_min_attribute);
    promise.valid_max = range_attribute(ds, var, name, valid_max_attribute);
    return promise;
}

// The smallest and largest number of a column (NaN skipped), as in compute_extremes.
struct Extremes {
    double low = std::numeric_limits<double>::infinity();
    double high = -std::numeric_limits<double>::infinity();
};

// A column's stored doubles are verified in pieces small enough to stay in cache between the
// checksum and the extremes, and, for single precision, the conversion.
constexpr std::size_t piece_values = std::size_t{1} << 13;

// Independent lanes, so that the comparisons run in vector registers instead of one chain
// of dependent minimums. A NaN never replaces an extreme, whatever the lane.
void verify_piece(std::span<const double> values, ValueChecksum& checksum, Extremes& stored) {
    checksum.update(values);
    constexpr std::size_t lanes = 8;
    std::array<double, lanes> lo, hi;
    lo.fill(stored.low);
    hi.fill(stored.high);
    const double* x = values.data();
    const std::size_t n = values.size(), whole = n / lanes * lanes;
    for (std::size_t i = 0; i < whole; i += lanes)
        for (std::size_t j = 0; j < lanes; ++j) {
            lo[j] = x[i + j] < lo[j] ? x[i + j] : lo[j];
            hi[j] = x[i + j] > hi[j] ? x[i + j] : hi[j];
        }
    for (std::size_t i = whole; i < n; ++i) {
        lo[0] = x[i] < lo[0] ? x[i] : lo[0];
        hi[0] = x[i] > hi[0] ? x[i] : hi[0];
    }
    for (std::size_t j = 0; j < lanes; ++j) {
        stored.low = lo[j] < stored.low ? lo[j] : stored.low;
        stored.high = hi[j] > stored.high ? hi[j] : stored.high;
    }
}

template <typename T>
void verify_and_store(std::span<const double> values, T* target, ValueChecksum& checksum,
                      Extremes& stored) {
    for (std::size_t first = 0; first < values.size(); first += piece_values) {
        const auto piece = values.subspan(first, std::min(piece_values, values.size() - first));
        verify_piece(piece, checksum, stored);
        if constexpr (!std::is_same_v<T, double>)
            for (std::size_t i = 0; i < piece.size(); ++i)
                target[first + i] = static_cast<T>(piece[i]);
    }
}

// Memory for a column that its read writes once, never zero-filled first.
template <typename T>
std::shared_ptr<T[]> uninitialised(std::size_t n) {
    return std::shared_ptr<T[]>(new T[std::max<std::size_t>(n, 1)]);
}

void fail_checksum(const NetcdfDataset& ds, const std::string& name, std::uint64_t digest,
                   std::uint64_t expected) {
    fail_variable(ds, name,
                  "het bestand is beschadigd: de opgeslagen waarden kloppen niet met hun "
                  "controlegetal (berekend " +
                      checksum_text(digest) + ", in het bestand " + checksum_text(expected) + ")");
}

// Reads the stored doubles through netCDF in slabs of whole trailing rows, each checksummed
// while it is in cache and, for single precision, converted there, so no second column is
// ever held. The conversion also finds the stored doubles' extremes, which the table's floats
// no longer tell.
constexpr std::size_t slab_values = std::size_t{1} << 17;

template <typename T>
std::shared_ptr<T[]> read_verified(const NetcdfDataset& ds, int var, const std::string& name,
                                   const std::array<std::size_t, 9>& stored_lengths,
                                   std::size_t points, std::uint64_t expected, Extremes& stored) {
    std::size_t leading = 9, inner = 1;
    while (leading > 1 && inner * stored_lengths[leading - 1] <= slab_values)
        inner *= stored_lengths[--leading];
    if (leading == 9) {
        leading = 8;
        inner = stored_lengths[8];
    }
    std::array<std::size_t, 9> start{}, count = stored_lengths;
    for (std::size_t d = 0; d < leading; ++d) count[d] = 1;

    auto values = uninitialised<T>(points);
    std::unique_ptr<double[]> slab;
    if constexpr (!std::is_same_v<T, double>) slab.reset(new double[inner]);
    ValueChecksum checksum;
    for (std::size_t first = 0; inner > 0 && first < points; first += inner) {
        double* target = nullptr;
        if constexpr (std::is_same_v<T, double>)
            target = values.get() + first;
        else
            target = slab.get();
        if (const int status = nc_get_vara_double(ds.id(), var, start.data(), count.data(), target);
            status != NC_NOERR)
            fail_variable(
                ds, name,
                std::string("de waarden kunnen niet gelezen worden: ") + nc_strerror(status));
        verify_and_store(std::span<const double>(target, inner), values.get() + first, checksum,
                         stored);
        for (std::size_t d = leading; d-- > 0;) {
            if (++start[d] < stored_lengths[d]) break;
            start[d] = 0;
        }
    }
    if (const std::uint64_t digest = checksum.digest(); digest != expected)
        fail_checksum(ds, name, digest, expected);
    return values;
}

// A column stored as one run of doubles in grid order. Doubles are mapped in place: the load
// touches each byte once, for the checksum and the extremes, and the pages are shared with
// every other process that has the file open. Single precision maps the run a slab at a time
// and converts it, never holding a column of doubles. Nothing when a mapping fails; the
// netCDF read then names the fault.
template <typename T>
std::optional<AspectColumn> read_run(const NetcdfDataset& ds, const StoredLayout& layout,
                                     const StoredLayout::Run& run, const std::string& name,
                                     std::uint64_t expected, Extremes& stored) {
    ValueChecksum checksum;
    Extremes found;
    std::optional<AspectColumn> column;
    if constexpr (std::is_same_v<T, double>) {
        std::string why_not;
        auto mapped = layout.map(run, 0, run.values, why_not);
        if (!mapped) {
            diagnostic_log().info("{} of {} is read, not mapped: {}", name, utf8_of(ds.path()),
                                  why_not);
            return std::nullopt;
        }
        const std::span<const double> values(mapped.get(), run.values);
        verify_and_store<double>(values, nullptr, checksum, found);
        column.emplace(values, std::move(mapped));
    } else {
        auto values = uninitialised<T>(run.values);
        for (std::size_t first = 0; first < run.values; first += slab_values) {
            const std::size_t count = std::min(slab_values, run.values - first);
            std::string why_not;
            const auto window = layout.map(run, first, count, why_not);
            if (!window) {
                diagnostic_log().info("{} of {} is read, not mapped: {}", name, utf8_of(ds.path()),
                                      why_not);
                return std::nullopt;
            }
            verify_and_store(std::span<const double>(window.get(), count), values.get() + first,
                             checksum, found);
        }
        const std::span<const T> view(values.get(), run.values);
        column.emplace(view, std::move(values));
    }
    if (const std::uint64_t digest = checksum.digest(); digest != expected)
        fail_checksum(ds, name, digest, expected);
    stored = found;
    return column;
}

template <typename T>
AspectColumn read_in_grid_order(const NetcdfDataset& ds, const StoredLayout& layout, int var,
                                const std::string& name, const Grid& grid,
                                const std::array<std::size_t, 9>& axes, std::uint64_t checksum,
                                Extremes& stored) {
    bool in_order = true;
    for (std::size_t d = 0; d < 9; ++d) in_order = in_order && axes[d] == d;
    std::string why_not = in_order ? "" : "its dimensions are stored in another order";
    if (in_order) {
        if (const auto run = layout.doubles_of(name, grid.points, why_not)) {
            if (auto column = read_run<T>(ds, layout, *run, name, checksum, stored))
                return std::move(*column);
        }
    }
    if (!why_not.empty())
        diagnostic_log().info("{} of {} is read, not mapped: {}", name, utf8_of(ds.path()),
                              why_not);

    std::array<std::size_t, 9> stored_lengths{};
    for (std::size_t d = 0; d < 9; ++d) stored_lengths[d] = grid.lengths[axes[d]];
    auto values = read_verified<T>(ds, var, name, stored_lengths, grid.points, checksum, stored);
    if (!in_order) {
        // Stored in another dimension order: permute once into grid order.
        std::array<std::size_t, 9> grid_stride{};
        grid_stride[8] = 1;
        for (std::size_t d = 8; d-- > 0;) grid_stride[d] = grid_stride[d + 1] * grid.lengths[d + 1];
        auto ordered = uninitialised<T>(grid.points);
        std::array<std::size_t, 9> index{};
        for (std::size_t flat = 0; flat < grid.points; ++flat) {
            std::size_t target = 0;
            for (std::size_t d = 0; d < 9; ++d) target += index[d] * grid_stride[axes[d]];
            ordered[target] = values[flat];
            for (std::size_t d = 9; d-- > 0;) {
                if (++index[d] < stored_lengths[d]) break;
                index[d] = 0;
            }
        }
        values = std::move(ordered);
    }
    const std::span<const T> view(values.get(), grid.points);
    return AspectColumn(view, std::move(values));
}

void check_value_range(const NetcdfDataset& ds, const std::string& name, const Extremes& stored,
                       const ColumnPromise& promise) {
    if (stored.low > stored.high) return;  // no number at all
    if (stored.low >= promise.valid_min && stored.high <= promise.valid_max) return;
    const double outside = stored.low >= promise.valid_min ? stored.high : stored.low;
    fail_variable(ds, name,
                  "de waarde " + number_text(outside) + " ligt buiten het geldige bereik " +
                      number_text(promise.valid_min) + " tot " + number_text(promise.valid_max) +
                      " (valid_min, valid_max)");
}

BenchmarkTable reduce_through_netcdf(const NetcdfDataset& sum, bool single_precision) {
    const Grid grid = read_grid(sum);
    const auto names = data_variable_names(sum);
    if (names.size() != table_columns.size() ||
        !std::equal(names.begin(), names.end(), table_columns.begin())) {
        for (std::string_view expected : table_columns)
            if (std::find(names.begin(), names.end(), expected) == names.end())
                throw MissingEntryError(in_file(sum.path()) + " mist de variabele \"" +
                                        std::string(expected) + "\"");
        throw MissingEntryError(in_file(sum.path()) +
                                " moet precies de variabelen stappen, kosten_baten, emissies, "
                                "volumes en natuur_sys bevatten, in die volgorde");
    }

    check_variant(sum.id(), sum);
    BenchmarkTable table;
    const StoredLayout layout(sum.path());
    for (std::size_t a = 0; a < 4; ++a) {
        const std::string name(table_columns[a + 1]);
        int var = -1;
        nc_inq_varid(sum.id(), name.c_str(), &var);
        const auto axes = grid_axes_of(sum, var, grid, name);
        const ColumnPromise promise = column_promise(sum, var, name);
        Extremes stored;
        table.columns[a] = single_precision
                               ? read_in_grid_order<float>(sum, layout, var, name, grid, axes,
                                                           promise.checksum, stored)
                               : read_in_grid_order<double>(sum, layout, var, name, grid, axes,
                                                            promise.checksum, stored);
        check_value_range(sum, name, stored, promise);
        if (!(stored.low > stored.high))
            check_aspect_scale(sum, a, stored.low, stored.high, "het bestand");
        // Rounding to float keeps the order, so the table's extremes are the stored ones'.
        const bool any_number = !(stored.low > stored.high);
        table.minimum[a] = !any_number        ? NaN
                           : single_precision ? static_cast<float>(stored.low)
                                              : stored.low;
        table.maximum[a] = !any_number        ? NaN
                           : single_precision ? static_cast<float>(stored.high)
                                              : stored.high;
    }
    return table;
}

[[noreturn]] void fail_mapped_sums(const NetcdfDataset& sum, const ReadOnlyFile& file,
                                   const MappedSums& mapped, std::uint64_t digest) {
    // Damage found by the whole file's checksum is traced to the aspect it struck, if any.
    const std::size_t bytes = mapped.points() * sizeof(double);
    for (std::size_t a = 0; a < 4; ++a) {
        std::shared_ptr<const void> keeper;
        std::string why_not;
        const auto run = file.map(mapped.aspects[a].offset, bytes, keeper, why_not);
        if (run.empty()) break;
        if (const std::uint64_t found = bytes_checksum(run); found != mapped.aspects[a].checksum)
            fail_variable(sum, std::string(table_columns[a + 1]),
                          "het bestand is beschadigd: de opgeslagen waarden kloppen niet met hun "
                          "controlegetal in het manifest (berekend " +
                              checksum_text(found) + ", in het manifest " +
                              checksum_text(mapped.aspects[a].checksum) + ")");
    }
    fail_whole_file(sum.path(), digest, sum.entry());
}

void check_still_whole(const NetcdfDataset& sum, const ReadOnlyFile& file) {
    if (!file.is_open())
        throw MissingEntryError(in_file(sum.path()) +
                                " kan niet geopend worden: " + file.why_not());
    if (file.size() != sum.entry().bytes)
        throw MissingEntryError(in_file(sum.path()) + " is veranderd sinds het geopend werd: " +
                                std::to_string(file.size()) + " bytes, het manifest noemt " +
                                std::to_string(sum.entry().bytes));
}

// The manifest's extremes, once the file's bytes are known to be the manifest's, against what
// the file itself promises (valid_min, valid_max, its variant) and what each aspect can be: a
// manifest rewritten to match a damaged or foreign file is not taken at its word. The file is
// opened through netCDF for its attributes alone.
void check_recorded_extremes(const NetcdfDataset& sum, const MappedSums& mapped) {
    if (!starts_with_hdf5_signature(sum.path()))
        throw MissingEntryError(in_file(sum.path()) + " is geen netCDF-4-dataset");
    int ncid = -1;
    if (const int status = nc_open(utf8_of(sum.path()).c_str(), NC_NOWRITE, &ncid);
        status != NC_NOERR)
        fail_unreadable(sum.path(), status);
    const std::unique_ptr<int, void (*)(int*)> closer(&ncid, [](int* id) { nc_close(*id); });
    check_variant(ncid, sum);
    for (std::size_t a = 0; a < 4; ++a) {
        const std::string name(table_columns[a + 1]);
        int var = -1;
        if (nc_inq_varid(ncid, name.c_str(), &var) != NC_NOERR)
            throw MissingEntryError(in_file(sum.path()) + " mist de variabele \"" + name + "\"");
        const double valid_min = range_attribute(ncid, sum, var, name, valid_min_attribute);
        const double valid_max = range_attribute(ncid, sum, var, name, valid_max_attribute);
        const double low = mapped.aspects[a].minimum, high = mapped.aspects[a].maximum;
        check_aspect_scale(sum, a, low, high, "het manifest");
        if (std::isnan(low) && std::isnan(high)) {
            // No number at all: the generator records the empty range inf..-inf.
            if (!(valid_min > valid_max))
                fail_variable(sum, name,
                              "het manifest noemt geen enkel getal, het bestand het "
                              "bereik " +
                                  number_text(valid_min) + " tot " + number_text(valid_max) +
                                  " (valid_min, valid_max)");
            continue;
        }
        if (low < valid_min || high > valid_max)
            fail_variable(sum, name,
                          "het manifest noemt het bereik " + number_text(low) + " tot " +
                              number_text(high) + ", buiten het geldige bereik van het bestand " +
                              number_text(valid_min) + " tot " + number_text(valid_max) +
                              " (valid_min, valid_max)");
    }
}

void set_recorded_extremes(BenchmarkTable& table, const MappedSums& mapped, bool single) {
    for (std::size_t a = 0; a < 4; ++a) {
        const double low = mapped.aspects[a].minimum, high = mapped.aspects[a].maximum;
        // Rounding to float keeps the order, so the table's extremes are the stored ones'.
        table.minimum[a] = single && !std::isnan(low) ? static_cast<float>(low) : low;
        table.maximum[a] = single && !std::isnan(high) ? static_cast<float>(high) : high;
    }
}

// The whole sum file mapped and checksummed; `mapping` keeps the mapping. Not populated:
// populating holds the process's address space while it faults the whole file in, and at
// start-up every thread that maps memory or starts waits behind it. The checksum faults the
// pages in as it reads them, as fast.
std::span<const std::byte> map_checked_sums(const NetcdfDataset& sum, const MappedSums& mapped,
                                            std::shared_ptr<const void>& mapping) {
    const ReadOnlyFile file(sum.path());
    check_still_whole(sum, file);
    std::string why_not;
    const auto bytes = file.map(0, static_cast<std::size_t>(file.size()), mapping, why_not, false);
    if (bytes.empty())
        throw MissingEntryError(in_file(sum.path()) + " kan niet gelezen worden: " + why_not);
    if (const std::uint64_t digest = bytes_checksum(bytes); digest != sum.entry().checksum)
        fail_mapped_sums(sum, file, mapped, digest);
    return bytes;
}

// The whole file mapped once and checksummed; the columns are views of the mapping, whose
// pages the page cache shares with every other process that has the file open.
BenchmarkTable map_recorded_sums(const NetcdfDataset& sum, const MappedSums& mapped) {
    std::shared_ptr<const void> mapping;
    const auto bytes = map_checked_sums(sum, mapped, mapping);
    BenchmarkTable table;
    for (std::size_t a = 0; a < 4; ++a) {
        const auto* values =
            reinterpret_cast<const double*>(bytes.data() + mapped.aspects[a].offset);
        table.columns[a] = AspectColumn(std::span<const double>(values, mapped.points()), mapping);
    }
    set_recorded_extremes(table, mapped, false);
    return table;
}

// The whole file checksummed, then its aspects converted on several threads; no column of
// doubles is ever allocated. The mapping goes when the conversion is done.
BenchmarkTable convert_recorded_sums(const NetcdfDataset& sum, const MappedSums& mapped) {
    std::shared_ptr<const void> mapping;
    const auto bytes = map_checked_sums(sum, mapped, mapping);
    const std::size_t points = mapped.points();
    std::array<std::shared_ptr<float[]>, 4> columns;
    for (auto& column : columns) column = uninitialised<float>(points);
    const unsigned parts = std::clamp(std::thread::hardware_concurrency(), 1u, 8u);
    WorkerPool pool;
    parallel_ranges(pool, points, parts, [&](unsigned, std::size_t begin, std::size_t end) {
        for (std::size_t a = 0; a < 4; ++a) {
            const std::byte* run = bytes.data() + mapped.aspects[a].offset;
            float* target = columns[a].get();
            for (std::size_t i = begin; i < end; ++i) {
                double value;
                std::memcpy(&value, run + i * sizeof(double), sizeof value);
                target[i] = static_cast<float>(value);
            }
        }
    });
    BenchmarkTable table;
    for (std::size_t a = 0; a < 4; ++a) {
        const std::span<const float> values(columns[a].get(), points);
        table.columns[a] = AspectColumn(values, std::move(columns[a]));
    }
    set_recorded_extremes(table, mapped, true);
    return table;
}

}  // namespace

BenchmarkTable reduce_benchmark_sum(const NetcdfDataset& sum, bool single_precision) {
    if (const auto& mapped = sum.entry().mapped_sums) {
        BenchmarkTable table = single_precision ? convert_recorded_sums(sum, *mapped)
                                                : map_recorded_sums(sum, *mapped);
        check_recorded_extremes(sum, *mapped);
        return table;
    }
    diagnostic_log().info(
        "{}: the manifest records no mapped aspects, so the file is read through netCDF",
        utf8_of(sum.path()));
    if (sum.id() >= 0) return reduce_through_netcdf(sum, single_precision);
    const NetcdfDataset opened(sum.path(), sum.entry(), NetcdfDataset::Open::now);
    return reduce_through_netcdf(opened, single_precision);
}

Benchmark load_benchmark(const std::filesystem::path& storage_path, const std::string& version_date,
                         bool emissions_from_sed, bool single_precision) {
    Benchmark benchmark;
    benchmark.data_benchmark = load_benchmark_data(storage_path, version_date, emissions_from_sed);
    benchmark.df_all_sum = reduce_benchmark_sum(benchmark.data_benchmark.sum(), single_precision);
    return benchmark;
}

}  // namespace slik::scoring
