/*
 * Reads, checks, builds and describes the JSON manifest of the benchmark files. Reading goes from
 * the whole text to a parsed document, then to the checksum over the file list, and only then to
 * the separate entries; a failed check throws Damaged, which the reader turns into an error naming
 * the manifest. Writing produces the same keys and checksum text, so both directions have to
 * change together. The describe functions gather the values to write from the files on disk, the
 * aspects' runs through netCDF, the stored layout and a mapping of the file.
 */
#include "scoring/benchmark_manifest.hpp"

#include "scoring/benchmark_loading.hpp"
#include "scoring/mapped_file.hpp"
#include "scoring/stored_layout.hpp"
#include "scoring/value_checksum.hpp"
#include "common/errors.hpp"
#include "common/file_names.hpp"
#include "common/value.hpp"
#include "common/whole_file.hpp"

#include <netcdf.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <fstream>
#include <limits>
#include <sstream>

namespace slik::scoring {

namespace {

using nlohmann::json;

constexpr std::string_view format_name = "slikwijzer-benchmark-manifest";
constexpr int format_version = 1;
// A manifest lists fourteen files; anything near this size is not one.
constexpr std::uintmax_t max_manifest_bytes = std::uintmax_t{1} << 20;

constexpr std::array<std::string_view, 9> coordinates = {
    "OC", "age", "bulk_dens", "chain_idx", "d_layer", "dist1", "dist2", "par_idx", "vol_her"};
constexpr std::array<std::string_view, 4> aspects = {"kosten_baten", "emissies", "volumes",
                                                     "natuur_sys"};

// Carries only the reason for a refusal, because the checking helpers do not know which manifest
// they look at. read_benchmark_manifest() catches it and adds the path, so code that calls these
// helpers must stay inside its try block.
struct Damaged {
    std::string why;
};

const json& field(const json& object, const char* key) {
    // A value that is not an object gets the same message as an absent key, and at() below can
    // then no longer throw.
    if (!object.is_object() || !object.contains(key))
        throw Damaged{std::string("het veld \"") + key + "\" ontbreekt"};
    return object.at(key);
}

std::uint64_t whole_number(const json& object, const char* key) {
    const json& v = field(object, key);
    // The parser stores an integer without a minus sign as unsigned, so -1 and 3.0 are both
    // refused here instead of being converted.
    if (!v.is_number_unsigned())
        throw Damaged{std::string("het veld \"") + key + "\" is geen geheel getal"};
    return v.get<std::uint64_t>();
}

std::uint64_t checksum_field(const json& object, const char* key) {
    const json& v = field(object, key);
    // Checksums are stored as text; a value of another type and text that does not parse both end
    // as nullopt and share one message.
    const auto digest = v.is_string() ? parse_checksum_text(v.get<std::string>()) : std::nullopt;
    if (!digest) throw Damaged{std::string("het veld \"") + key + "\" is geen controlegetal"};
    return *digest;
}

// null stands for an aspect without numbers, whose extremes are NaN.
double extreme_field(const json& object, const char* key) {
    const json& v = field(object, key);
    if (v.is_null()) return NaN;
    if (!v.is_number() || !std::isfinite(v.get<double>()))
        throw Damaged{std::string("het veld \"") + key + "\" is geen getal"};
    return v.get<double>();
}

// JSON has no NaN, so an aspect without numbers is written as null, which extreme_field() turns
// back into NaN.
json extreme_json(double x) { return std::isnan(x) ? json(nullptr) : json(x); }

MappedSums mapped_sums_of(const json& j, std::uint64_t file_bytes) {
    MappedSums sums;
    const json& grid = field(j, "grid");
    if (!grid.is_array() || grid.size() != 9)
        throw Damaged{"het veld \"grid\" noemt niet de negen lengtes van de scenariocoördinaten"};
    std::size_t points = 1;
    for (std::size_t d = 0; d < 9; ++d) {
        if (!grid[d].is_number_unsigned() || grid[d].get<std::uint64_t>() == 0)
            throw Damaged{"de lengte van de scenariocoördinaat " + std::string(coordinates[d]) +
                          " is geen positief geheel getal"};
        const std::uint64_t length = grid[d].get<std::uint64_t>();
        // Dividing the limit avoids a product that could overflow: with 2^30 points so far the
        // quotient is 4, so a length of 4 passes and 5 is refused. Zero lengths were refused
        // above, so points is at least 1 and the division is defined.
        if (length > max_benchmark_rows / points)
            throw Damaged{"het rooster beschrijft meer dan " + std::to_string(max_benchmark_rows) +
                          " scenario's"};
        sums.grid[d] = static_cast<std::size_t>(length);
        points *= sums.grid[d];
    }
    const json& columns = field(j, "aspects");
    if (!columns.is_array() || columns.size() != 4)
        throw Damaged{"het veld \"aspects\" noemt niet de vier aspecten"};
    // At most 2^32 points of 8 bytes make 2^35 bytes, which fits in 64 bits.
    const std::uint64_t bytes = std::uint64_t{points} * sizeof(double);
    for (std::size_t a = 0; a < 4; ++a) {
        const json& c = columns[a];
        const json& name = field(c, "name");
        // The position in the list decides the table column, so the name must match at its own
        // index; the same four names in another order are refused.
        if (!name.is_string() || name.get<std::string>() != aspects[a])
            throw Damaged{"aspect " + std::to_string(a + 1) + " moet " + std::string(aspects[a]) +
                          " zijn"};
        MappedAspect& m = sums.aspects[a];
        m.offset = whole_number(c, "offset");
        m.checksum = checksum_field(c, "checksum");
        m.minimum = extreme_field(c, "minimum");
        m.maximum = extreme_field(c, "maximum");
        // The offset is compared with the file size before the subtraction, which would otherwise
        // wrap around. With 100 points (800 bytes) in a file of 1000 bytes, offset 200 just fits,
        // while 208 leaves 792 bytes and is refused.
        if (m.offset % alignof(double) != 0 || m.offset > file_bytes ||
            file_bytes - m.offset < bytes)
            throw Damaged{"de waarden van " + std::string(aspects[a]) +
                          " liggen volgens het manifest buiten het bestand"};
        // Either both extremes are NaN or neither is. A NaN pair passes the second test as well,
        // since comparisons with NaN are false.
        if (std::isnan(m.minimum) != std::isnan(m.maximum) || m.minimum > m.maximum)
            throw Damaged{"het bereik van " + std::string(aspects[a]) + " is ongeldig"};
    }
    return sums;
}

json mapped_sums_json(const MappedSums& sums) {
    json columns = json::array();
    for (std::size_t a = 0; a < 4; ++a) {
        const MappedAspect& m = sums.aspects[a];
        columns.push_back({{"name", aspects[a]},
                           {"offset", m.offset},
                           {"checksum", checksum_text(m.checksum)},
                           {"minimum", extreme_json(m.minimum)},
                           {"maximum", extreme_json(m.maximum)}});
    }
    return {{"grid", sums.grid}, {"aspects", columns}};
}

// The manifest's own checksum covers the files' list as nlohmann-json writes it compactly:
// parsing and writing again gives the same text, so any change of a value shows.
std::uint64_t files_checksum(const json& files) {
    // Objects keep their keys sorted, so neither the layout nor the key order of the manifest on
    // disk influences this text.
    const std::string text = files.dump();
    return bytes_checksum(std::as_bytes(std::span(text.data(), text.size())));
}

}  // namespace

std::size_t MappedSums::points() const {
    std::size_t n = 1;
    for (std::size_t length : grid) n *= length;
    return n;
}

// The pointer refers into files and is invalid once that vector grows or goes. The reader also
// uses this search for duplicates, so two names that differ only in case count as the same file.
const ManifestEntry* BenchmarkManifest::find(std::string_view name) const {
    for (const ManifestEntry& entry : files)
        if (equals_ignoring_case(entry.name, name)) return &entry;
    return nullptr;
}

std::string benchmark_manifest_name(const std::string& version_date, bool emissions_from_sed) {
    return version_date + "_scens_ds_manifest_demo_emissions_from_sed_" +
           (emissions_from_sed ? "True" : "False") + ".json";
}

BenchmarkManifest read_benchmark_manifest(const std::filesystem::path& path) {
    const std::string named = "benchmarkmanifest " + utf8_of(path);
    std::error_code ec;
    // With the error code overload a path that cannot be examined gives false instead of a
    // filesystem exception, and is reported as missing.
    if (!std::filesystem::is_regular_file(path, ec))
        throw MissingEntryError(named +
                                " ontbreekt; zonder de controlegetallen daarin worden de "
                                "benchmarkbestanden niet gelezen");
    std::string why_not;
    const auto text = read_whole_file(path, max_manifest_bytes, why_not);
    if (!text) throw MissingEntryError(named + " is geen manifest: " + why_not);
    BenchmarkManifest manifest;
    manifest.path = path;
    try {
        const json doc = json::parse(*text);
        const json& format = field(doc, "format");
        if (!format.is_string() || format.get<std::string>() != format_name ||
            whole_number(doc, "format_version") != format_version)
            throw Damaged{"het is geen benchmarkmanifest van versie 1"};
        const json& files = field(doc, "files");
        if (!files.is_array()) throw Damaged{"het veld \"files\" is geen lijst"};
        // Testing the list's checksum before its entries reports a changed value as damage to the
        // manifest. The field checks below remain necessary, because a matching checksum says
        // nothing about whether the types and ranges are right.
        if (files_checksum(files) != checksum_field(doc, "checksum"))
            throw Damaged{"de inhoud klopt niet met het controlegetal van het manifest"};
        for (const json& f : files) {
            ManifestEntry entry;
            const json& name = field(f, "name");
            if (!name.is_string() || name.get<std::string>().empty())
                throw Damaged{"een bestand zonder naam"};
            entry.name = name.get<std::string>();
            if (manifest.find(entry.name))
                throw Damaged{"het bestand " + entry.name + " staat er twee keer in"};
            entry.bytes = whole_number(f, "bytes");
            entry.checksum = checksum_field(f, "checksum");
            // The bounds check of the runs needs entry.bytes, so the size must be read first. The
            // key may be absent, but a null under it is refused for its missing grid.
            if (f.contains("mapped_sums"))
                entry.mapped_sums = mapped_sums_of(f.at("mapped_sums"), entry.bytes);
            manifest.files.push_back(std::move(entry));
        }
    } catch (const json::exception& e) {
        throw MissingEntryError(named + " is beschadigd: het is geen geldige JSON (" + e.what() +
                                ")");
    } catch (const Damaged& d) {
        throw MissingEntryError(named + " is beschadigd: " + d.why);
    }
    return manifest;
}

std::string benchmark_manifest_text(const std::vector<ManifestEntry>& files) {
    json list = json::array();
    for (const ManifestEntry& entry : files) {
        json f = {{"name", entry.name},
                  {"bytes", entry.bytes},
                  {"checksum", checksum_text(entry.checksum)}};
        if (entry.mapped_sums) f["mapped_sums"] = mapped_sums_json(*entry.mapped_sums);
        list.push_back(std::move(f));
    }
    // The checksum is taken over the same list that is stored, in compact form; the indentation of
    // the final text does not matter, because the reader parses the list and writes it compactly
    // again.
    const json doc = {{"format", format_name},
                      {"format_version", format_version},
                      {"files", list},
                      {"checksum", checksum_text(files_checksum(list))}};
    return doc.dump(2) + "\n";
}

ManifestEntry describe_benchmark_file(const std::filesystem::path& path) {
    const ReadOnlyFile file(path);
    // The reason starts as that of a failed open and is then handed to checksum(), so both
    // failures end in the single throw below.
    std::string why_not = file.why_not();
    const auto digest = file.is_open() ? file.checksum(why_not) : std::nullopt;
    if (!digest) throw MissingEntryError("cannot describe " + utf8_of(path) + ": " + why_not);
    ManifestEntry entry;
    entry.name = utf8_of(path.filename());
    entry.bytes = file.size();
    entry.checksum = *digest;
    return entry;
}

std::optional<MappedSums> describe_mapped_sums(const std::filesystem::path& sum,
                                               std::string& why_not) {
    int nc = -1;
    if (const int status = nc_open(utf8_of(sum).c_str(), NC_NOWRITE, &nc); status != NC_NOERR) {
        why_not = nc_strerror(status);
        return std::nullopt;
    }
    // Closes the dataset on every return below. It is created only after nc_open succeeded, so a
    // failed open closes nothing.
    const std::unique_ptr<int, void (*)(int*)> closer(&nc, [](int* id) { nc_close(*id); });
    MappedSums sums;
    std::array<int, 9> dims{};
    for (std::size_t d = 0; d < 9; ++d) {
        const std::string name(coordinates[d]);
        // The dimension ids are collected in the order of coordinates, which fixes both the grid
        // order and the order the aspects are compared with.
        if (nc_inq_dimid(nc, name.c_str(), &dims[d]) != NC_NOERR ||
            nc_inq_dimlen(nc, dims[d], &sums.grid[d]) != NC_NOERR) {
            why_not = "no coordinate " + name;
            return std::nullopt;
        }
    }
    const StoredLayout layout(sum);
    const ReadOnlyFile file(sum);
    for (std::size_t a = 0; a < 4; ++a) {
        const std::string name(aspects[a]);
        int var = -1, ndims = 0;
        std::array<int, NC_MAX_VAR_DIMS> var_dims{};
        // The same nine dimensions in another order are refused too: the run is later read as
        // plain consecutive values, so its last coordinate must be the fastest one.
        if (nc_inq_varid(nc, name.c_str(), &var) != NC_NOERR ||
            nc_inq_varndims(nc, var, &ndims) != NC_NOERR || ndims != 9 ||
            nc_inq_vardimid(nc, var, var_dims.data()) != NC_NOERR ||
            !std::equal(dims.begin(), dims.end(), var_dims.begin())) {
            why_not = name + " does not span the nine coordinates in grid order";
            return std::nullopt;
        }
        const auto run = layout.doubles_of(name, sums.points(), why_not);
        if (!run) return std::nullopt;
        std::shared_ptr<const void> keeper;
        const auto bytes = file.map(run->offset, run->values * sizeof(double), keeper, why_not);
        if (bytes.empty()) return std::nullopt;
        MappedAspect& m = sums.aspects[a];
        m.offset = run->offset;
        m.checksum = bytes_checksum(bytes);
        // The bounds start crossed and only a number can uncross them. NaN, 3, -1 gives a low of
        // -1 and a high of 3; a run of NaN alone leaves low above high, and both extremes become
        // NaN.
        double low = std::numeric_limits<double>::infinity(), high = -low;
        const auto* values = reinterpret_cast<const double*>(bytes.data());
        for (std::size_t i = 0; i < run->values; ++i)
            if (!std::isnan(values[i]))
                low = std::min(low, values[i]), high = std::max(high, values[i]);
        m.minimum = low > high ? NaN : low;
        m.maximum = low > high ? NaN : high;
    }
    return sums;
}

}  // namespace slik::scoring
