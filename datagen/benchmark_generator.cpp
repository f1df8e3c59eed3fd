/*
 * Evaluates the scoring model for every combination of the scenario coordinates and stores the
 * results as netCDF files with a manifest. The caller loads a grid, joins it with catalogue and
 * chains into BenchmarkInputs, and passes that to write_benchmark_variant. A first pass evaluates
 * block by block on several threads, writes sums and stage values, and gathers checksums, extremes
 * and a float copy of the sums. A second pass scales that copy, because the extremes are known
 * only after the last block. Flat positions in C order tie grid, blocks and files together, so
 * unflatten, blocks_of and the axis order must agree.
 */
#include "datagen/benchmark_generator.hpp"

#include "common/file_names.hpp"
#include "scoring/benchmark_loading.hpp"
#include "scoring/chain_evaluation.hpp"
#include "scoring/value_checksum.hpp"
#include "common/diagnostic_log.hpp"
#include "datagen/output_file.hpp"
#include "common/errors.hpp"

#include <netcdf.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <fstream>
#include <limits>
#include <memory>
#include <mutex>
#include <thread>

namespace slik::datagen {

namespace {

// Entry a belongs to aspect a in the order that aspects_of returns and in which
// scoring::aspect_names is indexed. A reordering has to be made in all of them, and in the
// normalisation, which reverses index 1.
constexpr std::array<std::string_view, 4> aspect_units = {"EUR m-3", "kg CO2-eq m-3", "1",
                                                          "score 0-10"};
constexpr std::array<std::string_view, 4> aspect_long_names = {
    "costs and benefits", "emissions", "volumes (growth of reused volume)", "nature and system"};

struct AxisInfo {
    std::string_view units;
    std::string_view long_name;
};
// Indexed by Axis, in step with coordinate_names; an entry out of place would give a coordinate
// another one's unit.
constexpr std::array<AxisInfo, 9> axis_info = {{
    {"%", "organic matter of the sediment"},
    {"year", "age of the sediment when dredged"},
    {"kg m-3", "bulk density of the sediment"},
    {"1", "row of the chain template table (<version>_df_ketens.json)"},
    {"m",
     "layer thickness given for the application (the model clamps it to the "
     "application's range)"},
    {"km", "first transport distance"},
    {"km", "second transport distance"},
    {"1", "parameter set: 0 laag, 1 centraal (the shipped catalogue), 2 hoog"},
    {"%", "share of the batch that the application reuses"},
}};

// Turns a netCDF status into an exception, so that a failing call unwinds through the open Dataset
// objects and their destructors tidy up.
void check(int status, const std::string& what) {
    if (status != NC_NOERR)
        throw MissingEntryError("benchmark: " + what + ": " + nc_strerror(status));
}

// The length is passed along, so text need not end in a null character; name must.
void put_text(int ncid, int var, const char* name, std::string_view text) {
    check(nc_put_att_text(ncid, var, name, text.size(), text.data()),
          std::string("attribute ") + name);
}

// The name is copied because a string_view need not be null-terminated, which the C interface
// expects.
void put_double(int ncid, int var, std::string_view name, double value) {
    const std::string att(name);
    check(nc_put_att_double(ncid, var, att.c_str(), NC_DOUBLE, 1, &value), "attribute " + att);
}

// NaN marks a missing value (an absent stage); said so, as CF readers expect.
void put_fill_value(int ncid, int var) {
    // The attribute must have the type of its variable, so the type is asked from the file instead
    // of being passed in. Call this before the variable receives data: netCDF-4 refuses a fill
    // value after that.
    nc_type type = NC_NAT;
    check(nc_inq_vartype(ncid, var, &type), "variable type");
    if (type == NC_FLOAT) {
        const float nan = std::numeric_limits<float>::quiet_NaN();
        check(nc_put_att_float(ncid, var, "_FillValue", NC_FLOAT, 1, &nan), "_FillValue");
    } else {
        const double nan = std::numeric_limits<double>::quiet_NaN();
        check(nc_put_att_double(ncid, var, "_FillValue", NC_DOUBLE, 1, &nan), "_FillValue");
    }
}

void put_checksum(int ncid, int var, const scoring::ValueChecksum& checksum) {
    put_text(ncid, var, std::string(scoring::checksum_attribute).c_str(),
             scoring::checksum_text(checksum.digest()));
}

// Meant for the two index axes, whose values are whole; a fraction would be cut off. Both the
// stored coordinates and their checksums go through here, so they see the same integers.
std::vector<std::int32_t> whole_numbers(const std::vector<double>& axis) {
    return {axis.begin(), axis.end()};
}

// One dataset being written; closed (and its temporary file removed) unless committed.
class Dataset final {
public:
    // The temporary sits beside the target, which keeps the rename in commit within one folder.
    // The file is left in define mode, so that the caller can add its variables before
    // end_definitions.
    Dataset(std::filesystem::path target, const ScenarioGrid& grid)
        : target_(std::move(target)), temporary_(target_.string() + ".tmp") {
        // Large variables, and the sums of a small grid, start on a page, so that the loader
        // maps their doubles in place.
        const auto threshold =
            static_cast<int>(std::min<std::size_t>(64 * 1024, grid.points() * sizeof(double)));
        // The threshold is the smaller of 64 kB and the size of one sum variable: 100 points give
        // 800 bytes, 10000 points give 65536. The setting applies to files created after it, so it
        // has to come before nc_create.
        check(nc_set_alignment(threshold, 4096), "alignment");
        // NC_CLOBBER overwrites a temporary that an earlier run left under the same name.
        check(nc_create(utf8_of(temporary_).c_str(), NC_NETCDF4 | NC_CLOBBER, &ncid_),
              "create " + temporary_.string());
        int old_mode = 0;
        // Every element is written explicitly, so filling the variables beforehand would only
        // write them twice. A variable added later must be written in full too, or its remaining
        // elements are undefined.
        check(nc_set_fill(ncid_, NC_NOFILL, &old_mode), "fill mode");
        for (std::size_t a = 0; a < 9; ++a) {
            const std::string name(coordinate_names[a]);
            check(nc_def_dim(ncid_, name.c_str(), grid.axes[a].size(), &dims_[a]),
                  "dimension " + name);
            // end_definitions and the coordinate checksums make this same choice of integers for
            // the index axes; the three have to stay equal.
            const bool whole = a == chain_idx || a == par_idx;
            check(nc_def_var(ncid_, name.c_str(), whole ? NC_INT : NC_DOUBLE, 1, &dims_[a],
                             &coordinate_vars_[a]),
                  "coordinate " + name);
            put_text(ncid_, coordinate_vars_[a], "units", axis_info[a].units);
            put_text(ncid_, coordinate_vars_[a], "long_name", axis_info[a].long_name);
        }
    }
    // After commit nothing is left to do, as ncid_ is -1 and committed_ is set. Otherwise the file
    // is closed before it is removed, which some platforms require, and a failed removal is
    // ignored because a destructor should not throw.
    ~Dataset() {
        if (ncid_ >= 0) nc_close(ncid_);
        if (!committed_) {
            std::error_code ignored;
            std::filesystem::remove(temporary_, ignored);
        }
    }
    Dataset(const Dataset&) = delete;
    Dataset& operator=(const Dataset&) = delete;

    int id() const { return ncid_; }
    const std::array<int, 9>& dims() const { return dims_; }
    const std::array<int, 9>& coordinate_vars() const { return coordinate_vars_; }

    /// A variable over all nine dimensions: contiguous doubles, or chunked, deflated floats.
    int define_grid_variable(const std::string& name, bool compressed,
                             const std::array<std::size_t, 9>& chunk) {
        int var = -1;
        check(nc_def_var(ncid_, name.c_str(), compressed ? NC_FLOAT : NC_DOUBLE, 9, dims_.data(),
                         &var),
              "variable " + name);
        // Deflate works only on chunked variables. The three ones in its call are shuffle on,
        // deflate on and level 1. The uncompressed form ignores chunk.
        if (compressed) {
            check(nc_def_var_chunking(ncid_, var, NC_CHUNKED, chunk.data()), "chunking " + name);
            check(nc_def_var_deflate(ncid_, var, 1, 1, 1), "deflate " + name);
        } else {
            // Gives one unbroken run of doubles in the file, which is what lets the sums be mapped
            // later.
            check(nc_def_var_chunking(ncid_, var, NC_CONTIGUOUS, nullptr), "layout " + name);
        }
        return var;
    }

    // Switches the file from define to data mode and stores the coordinate values. All variables
    // and fill values have to be in place by now; the sum dataset is reopened later, but for
    // attributes only.
    void end_definitions(const ScenarioGrid& grid) {
        check(nc_enddef(ncid_), "end of definitions");
        for (std::size_t a = 0; a < 9; ++a) {
            if (a == chain_idx || a == par_idx) {
                const auto whole = whole_numbers(grid.axes[a]);
                check(nc_put_var_int(ncid_, coordinate_vars_[a], whole.data()),
                      "coordinate values");
            } else {
                check(nc_put_var_double(ncid_, coordinate_vars_[a], grid.axes[a].data()),
                      "coordinate values");
            }
        }
    }

    // Closing first flushes the data, so the target name never refers to a half-written file.
    // Setting ncid_ to -1 keeps the destructor from closing it again. If the rename throws,
    // committed_ is still false and the destructor removes the temporary.
    void commit() {
        check(nc_close(ncid_), "close " + temporary_.string());
        ncid_ = -1;
        std::filesystem::rename(temporary_, target_);
        committed_ = true;
    }

private:
    // The order of declaration matters: temporary_ is built from the member target_, which must
    // already be initialised, because the constructor's parameter has been moved from by then.
    std::filesystem::path target_, temporary_;
    int ncid_ = -1;
    std::array<int, 9> dims_{};
    std::array<int, 9> coordinate_vars_{};
    bool committed_ = false;
};

// The grid is written in blocks that fix the first two coordinates; each block is
// contiguous in C order and small enough to hold in memory for the large grid too.
constexpr std::size_t block_axes = 2;

// first and size count flat grid positions; start and count describe the same range per axis, in
// the form the nc_put_vara functions take.
struct Block {
    std::size_t first = 0, size = 0;
    std::array<std::size_t, 9> start{}, count{};
};

std::vector<Block> blocks_of(const ScenarioGrid& grid) {
    std::size_t inner = 1;
    for (std::size_t a = block_axes; a < 9; ++a) inner *= grid.axes[a].size();
    std::vector<Block> blocks;
    for (std::size_t i = 0; i < grid.axes[0].size(); ++i)
        for (std::size_t j = 0; j < grid.axes[1].size(); ++j) {
            Block b;
            // Blocks are added in C order, so the number made so far times inner is the flat
            // position of (i, j, 0, ...). With 2 and 3 values on the first axes and inner = 100,
            // the block i = 1, j = 2 follows five others and starts at 500 = (1 * 3 + 2) * 100.
            b.first = blocks.size() * inner;
            b.size = inner;
            b.start = {i, j, 0, 0, 0, 0, 0, 0, 0};
            for (std::size_t a = 0; a < 9; ++a)
                b.count[a] = a < block_axes ? 1 : grid.axes[a].size();
            blocks.push_back(b);
        }
    return blocks;
}

// Values of one block: the four sums in double, and per stage the four values in float.
struct BlockValues {
    // Indexed by aspect, then by position within the block; stage has the stage number in front.
    // Each inner vector goes to netCDF as one buffer.
    std::array<std::vector<double>, 4> sum;
    std::array<std::array<std::vector<float>, 4>, scoring::stage_count> stage;

    // Everything gets its full size up front, so that the threads of evaluate_block can fill
    // separate elements without a vector growing under them.
    explicit BlockValues(std::size_t n) {
        for (auto& v : sum) v.resize(n);
        for (auto& s : stage)
            for (auto& v : s) v.resize(n);
    }
};

std::array<double, 4> aspects_of(const scoring::ChainRow& r) {
    return {r.kosten_baten, r.emissies, r.volumes, r.natuur_sys};
}

// Threads claim batches from a shared counter, so a slow batch does not hold up the others. With
// block.size 1200 the claims are 0..511, 512..1023 and 1024..1199; a claim starting at 1536 ends
// its thread. Each position belongs to one batch, so results need no lock and land in the same
// place whatever the number of threads.
void evaluate_block(const BenchmarkInputs& inputs, const Block& block, bool emissions_from_sed,
                    unsigned threads, BlockValues& out) {
    constexpr std::size_t batch = 512;
    std::atomic<std::size_t> next{0};
    std::exception_ptr failure;
    std::mutex failure_mutex;
    const auto work = [&] {
        try {
            for (;;) {
                const std::size_t begin = next.fetch_add(batch);
                if (begin >= block.size) return;
                const std::size_t end = std::min(block.size, begin + batch);
                for (std::size_t i = begin; i < end; ++i) {
                    const auto table =
                        evaluate_scenario(inputs, block.first + i, emissions_from_sed);
                    const auto sum = aspects_of(*table.sum);
                    for (std::size_t a = 0; a < 4; ++a) out.sum[a][i] = sum[a];
                    for (std::size_t s = 0; s < scoring::stage_count; ++s) {
                        const auto v = aspects_of(table.rows[s]);
                        for (std::size_t a = 0; a < 4; ++a)
                            out.stage[s][a][i] = static_cast<float>(v[a]);
                    }
                }
            }
        } catch (...) {
            // An exception leaving a thread's function would end the program, so the first one is
            // kept for the caller. Moving next to the end stops the other threads at their next
            // claim; batches under way are still finished.
            std::lock_guard lock(failure_mutex);
            if (!failure) failure = std::current_exception();
            next = block.size;
        }
    };
    std::vector<std::thread> pool;
    // Counts from 1 because the calling thread takes a share through work() below; with threads =
    // 1 no thread is started.
    for (unsigned t = 1; t < threads; ++t) pool.emplace_back(work);
    work();
    for (auto& t : pool) t.join();
    // Rethrown only after the joins, since running threads still use the locals here and out.
    if (failure) std::rethrow_exception(failure);
}

// Quietens the clamp warnings, which the grid's layer thicknesses trigger on purpose
// millions of times, for as long as the generation runs.
class QuietDiagnostics final {
public:
    // Only errors and worse are logged while the object lives. The destructor puts the earlier
    // level back, also when the generation ends in an exception.
    QuietDiagnostics() : level_(diagnostic_log().level()) {
        diagnostic_log().set_level(spdlog::level::err);
    }
    ~QuietDiagnostics() { diagnostic_log().set_level(level_); }
    QuietDiagnostics(const QuietDiagnostics&) = delete;
    QuietDiagnostics& operator=(const QuietDiagnostics&) = delete;

private:
    spdlog::level::level_enum level_;
};

using Clock = std::chrono::steady_clock;
// A steady clock never runs backwards, so a change of the system time does not distort the
// reported durations.
double seconds_since(Clock::time_point t) {
    return std::chrono::duration<double>(Clock::now() - t).count();
}

}  // namespace

// Gives 0 when an axis is empty, a grid that load_grid refuses.
std::size_t ScenarioGrid::points() const {
    std::size_t n = 1;
    for (const auto& a : axes) n *= a.size();
    return n;
}

// Takes the remainder of the fastest axis first. With 3 values of par_idx and 4 of vol_her, flat
// 17 gives vol_her 17 % 4 = 1 and leaves 4; par_idx becomes 4 % 3 = 1 and 1 is left for dist2 and
// the slower axes. flat must be below points(), as a larger one wraps round unnoticed.
std::array<std::size_t, 9> ScenarioGrid::unflatten(std::size_t flat) const {
    std::array<std::size_t, 9> index{};
    // The decrement sits in the condition, so the body sees 8 down to 0 and the unsigned index
    // never goes below zero there.
    for (std::size_t a = 9; a-- > 0;) {
        index[a] = flat % axes[a].size();
        flat /= axes[a].size();
    }
    return index;
}

ScenarioGrid load_grid(const std::filesystem::path& file, const std::string& name,
                       std::size_t chain_count, std::size_t par_count) {
    std::ifstream in(file);
    if (!in) throw MissingEntryError("benchmark grid: cannot read " + file.string());
    ScenarioGrid grid;
    try {
        const auto doc = nlohmann::json::parse(in);
        const auto& grids = doc.at("grids");
        if (!grids.contains(name))
            throw ValueError("benchmark grid: no grid named \"" + name + "\"");
        const auto& g = grids.at(name);
        for (std::size_t a = 0; a < 9; ++a) {
            // The two index axes are not read from the file; they are numbered below from the
            // counts passed in.
            if (a == chain_idx || a == par_idx) continue;
            grid.axes[a] = g.at(std::string(coordinate_names[a])).get<std::vector<double>>();
        }
    } catch (const nlohmann::json::exception& e) {
        // Malformed JSON, a missing coordinate and a value of the wrong type all end here and get
        // the file's name. The error for an unknown grid is not a JSON exception and passes
        // unchanged.
        throw ValueError("benchmark grid " + file.string() + ": " + e.what());
    }
    // Counting from 0 makes each value equal to its position, which evaluate_scenario needs to
    // look up chains and parameter sets.
    for (std::size_t i = 0; i < chain_count; ++i)
        grid.axes[chain_idx].push_back(static_cast<double>(i));
    for (std::size_t i = 0; i < par_count; ++i)
        grid.axes[par_idx].push_back(static_cast<double>(i));
    // An empty axis would make unflatten divide by zero. A chain_count or par_count of 0 is caught
    // here as well.
    for (std::size_t a = 0; a < 9; ++a)
        if (grid.axes[a].empty())
            throw ValueError("benchmark grid \"" + name + "\": the coordinate " +
                             std::string(coordinate_names[a]) + " has no values");
    return grid;
}

BenchmarkInputs benchmark_inputs(const Catalogue& catalogue, const ChainSource& chains,
                                 ScenarioGrid grid) {
    BenchmarkInputs inputs;
    inputs.grid = std::move(grid);
    for (const auto& set : catalogue.parameter_sets) {
        // The number must equal the position the matrix is about to get, because later lookups go
        // by position. Sets numbered 0 and 2 fail at the second, when the vector holds one entry.
        if (set.par_idx != static_cast<int>(inputs.parameter_sets.size()))
            throw ValueError("catalogue: parameter sets must be numbered 0, 1, 2, ... in order");
        inputs.parameter_sets.push_back(parameter_matrix(catalogue, set.par_idx));
    }
    // A row's place in the source becomes its chain_idx, so reordering the rows moves their
    // results within the datasets.
    for (const auto& row : chains.rows) inputs.chains.push_back(chain_keys(row));
    return inputs;
}

// Reads the shared inputs without changing them and fills a table of its own, which lets
// evaluate_block call it from several threads with one BenchmarkInputs.
scoring::ChainTable evaluate_scenario(const BenchmarkInputs& inputs, std::size_t flat,
                                      bool emissions_from_sed) {
    const auto& axes = inputs.grid.axes;
    const auto at = inputs.grid.unflatten(flat);
    // Gives the coordinate's value, not its index: at[a] is the place along axis a.
    const auto value = [&](Axis a) { return axes[a][at[a]]; };
    // The index axes hold whole numbers as doubles, so the cast back is exact. at() throws when
    // the grid counts more chains than the inputs hold, and likewise for the parameter sets below.
    auto table = scoring::ChainTable::from_keys(
        inputs.chains.at(static_cast<std::size_t>(value(chain_idx))));
    scoring::calc_keten_vals(value(dist1), value(dist2), value(vol_her),
                             inputs.parameter_sets.at(static_cast<std::size_t>(value(par_idx))),
                             value(age), value(OC), value(bulk_dens), Value(value(d_layer)), table,
                             emissions_from_sed, false);
    return table;
}

// An exception before the commits leaves datasets already in directory untouched, because until
// then all output goes to temporaries that the Dataset destructors remove.
GenerationReport write_benchmark_variant(const BenchmarkInputs& inputs,
                                         const std::filesystem::path& directory,
                                         const std::string& version_date, bool emissions_from_sed,
                                         unsigned threads) {
    const QuietDiagnostics quiet;
    const ScenarioGrid& grid = inputs.grid;
    const std::size_t points = grid.points();
    threads = std::max(1u, threads);
    std::filesystem::create_directories(directory);
    const auto file_of = [&](std::string_view dataset) {
        return directory / scoring::benchmark_file_name(version_date, dataset, emissions_from_sed);
    };
    const std::string variant = emissions_from_sed ? "True" : "False";
    const auto describe = [&](Dataset& ds, std::string_view title) {
        put_text(ds.id(), NC_GLOBAL, "Conventions", "CF-1.8");
        put_text(ds.id(), NC_GLOBAL, "title", title);
        // No date: the same sources give the same files, byte for byte.
        put_text(ds.id(), NC_GLOBAL, "history",
                 "written by slik_datagen_benchmark from data/catalogue.json, data/chains.json "
                 "and data/benchmark_grid.json");
        put_text(ds.id(), NC_GLOBAL, "source",
                 "Slikwijzer datagen: calc_keten_vals over the scenario grid of "
                 "data/benchmark_grid.json, parameters from data/catalogue.json");
        put_text(ds.id(), NC_GLOBAL, "emissions_from_sed", variant);
        put_text(ds.id(), NC_GLOBAL, "version_date", version_date);
    };

    std::array<std::size_t, 9> chunk{};
    // The first three axes get chunk length 1 and the others their full length, so one chunk holds
    // all scenarios of one OC, age and bulk_dens. A block fixes OC and age and therefore covers
    // whole chunks: with 4 densities it writes 4 of them, and no compressed chunk has to be
    // reopened for a later block.
    for (std::size_t a = 0; a < 9; ++a) chunk[a] = a <= bulk_dens ? 1 : grid.axes[a].size();

    Dataset sum(file_of("sum"), grid);
    describe(sum, "Benchmark scenario sums");
    // Slot 0 is the label variable, so aspect a sits at a + 1, here and in sum_checksums.
    std::array<int, 5> sum_vars{};
    sum_vars[0] = sum.define_grid_variable("stappen", false, chunk);
    put_text(sum.id(), sum_vars[0], "long_name", "step label of the row, empty for every scenario");
    put_text(sum.id(), sum_vars[0], "units", "1");
    put_fill_value(sum.id(), sum_vars[0]);
    for (std::size_t a = 0; a < 4; ++a) {
        sum_vars[a + 1] =
            sum.define_grid_variable(std::string(scoring::aspect_names[a]), false, chunk);
        put_text(sum.id(), sum_vars[a + 1], "units", aspect_units[a]);
        put_text(sum.id(), sum_vars[a + 1], "long_name", aspect_long_names[a]);
    }
    sum.end_definitions(grid);

    // Held by pointer because a Dataset can be neither copied nor moved. The stage files all stay
    // open during the first pass, as each block adds values to every one of them.
    std::vector<std::unique_ptr<Dataset>> stages;
    std::array<std::array<int, 4>, scoring::stage_count> stage_vars{};
    for (std::size_t s = 0; s < scoring::stage_count; ++s) {
        auto ds = std::make_unique<Dataset>(file_of(scoring::stage_names[s]), grid);
        describe(*ds, "Benchmark values of the stage " + std::string(scoring::stage_names[s]));
        int key_var = -1;
        // One string per chain instead of one per scenario, since the key depends on chain_idx
        // alone.
        check(nc_def_var(ds->id(), "stappen", NC_STRING, 1, &ds->dims()[chain_idx], &key_var),
              "variable stappen");
        put_text(ds->id(), key_var, "long_name", "step key of the stage per chain, empty for none");
        put_text(ds->id(), key_var, "units", "1");
        for (std::size_t a = 0; a < 4; ++a) {
            stage_vars[s][a] =
                ds->define_grid_variable(std::string(scoring::aspect_names[a]), true, chunk);
            put_text(ds->id(), stage_vars[s][a], "units", aspect_units[a]);
            put_text(ds->id(), stage_vars[s][a], "long_name",
                     std::string(aspect_long_names[a]) + " of the stage " +
                         std::string(scoring::stage_names[s]));
            // A chain without this stage has no value here.
            put_fill_value(ds->id(), stage_vars[s][a]);
        }
        ds->end_definitions(grid);
        std::vector<std::string> keys;
        for (const auto& chain : inputs.chains) keys.push_back(chain[s].value_or(""));
        // Collected in a second loop, once keys is complete: a growing vector moves its strings,
        // and pointers taken earlier could dangle. keys must also outlive the write below.
        std::vector<const char*> pointers;
        for (const auto& k : keys) pointers.push_back(k.c_str());
        check(nc_put_var_string(ds->id(), key_var, pointers.data()), "stage keys");
        stages.push_back(std::move(ds));
    }

    // Checksums of the sum dataset's variables, fed block by block: the blocks follow the
    // file's C order.
    std::array<scoring::ValueChecksum, 5> sum_checksums;

    GenerationReport report;
    report.scenarios = points;
    // Kept for the second pass, as float to halve the memory: four aspects of 4 bytes make 16
    // bytes per scenario, or 160 MB for ten million.
    std::array<std::vector<float>, 4> all_sums;
    for (auto& v : all_sums) v.resize(points);
    std::array<double, 4> low, high;
    // Starting from the opposite infinities lets the first number replace both bounds.
    low.fill(std::numeric_limits<double>::infinity());
    high.fill(-std::numeric_limits<double>::infinity());

    // All blocks have the same size, so one vector of NaN serves each of them. front() relies on
    // the grid having no empty axis.
    const std::vector<double> no_label(blocks_of(grid).front().size, NaN);
    for (const Block& block : blocks_of(grid)) {
        BlockValues values(block.size);
        const auto t0 = Clock::now();
        evaluate_block(inputs, block, emissions_from_sed, threads, values);
        report.evaluate_seconds += seconds_since(t0);

        const auto t1 = Clock::now();
        check(nc_put_vara_double(sum.id(), sum_vars[0], block.start.data(), block.count.data(),
                                 no_label.data()),
              "write stappen");
        sum_checksums[0].update(no_label);
        for (std::size_t a = 0; a < 4; ++a) {
            check(nc_put_vara_double(sum.id(), sum_vars[a + 1], block.start.data(),
                                     block.count.data(), values.sum[a].data()),
                  "write sums");
            sum_checksums[a + 1].update(values.sum[a]);
            // The extremes come from the doubles, before they are narrowed to float, and leave out
            // missing values.
            for (std::size_t i = 0; i < block.size; ++i) {
                const double x = values.sum[a][i];
                all_sums[a][block.first + i] = static_cast<float>(x);
                if (!std::isnan(x)) {
                    low[a] = std::min(low[a], x);
                    high[a] = std::max(high[a], x);
                }
            }
        }
        for (std::size_t s = 0; s < scoring::stage_count; ++s)
            for (std::size_t a = 0; a < 4; ++a)
                check(nc_put_vara_float(stages[s]->id(), stage_vars[s][a], block.start.data(),
                                        block.count.data(), values.stage[s][a].data()),
                      "write stage values");
        report.write_seconds += seconds_since(t1);
    }

    // The sums scaled to 0..1 over the population, emissions reversed so that the lowest
    // emission scores 1, and their mean: the scores at equal weights.
    const auto t2 = Clock::now();
    Dataset norm(file_of("norm"), grid);
    describe(norm, "Benchmark sums normalised over the population (min-max, emissions reversed)");
    std::array<int, 5> norm_vars{};
    for (std::size_t a = 0; a < 4; ++a) {
        norm_vars[a] =
            norm.define_grid_variable(std::string(scoring::aspect_names[a]), true, chunk);
        put_text(norm.id(), norm_vars[a], "units", "1");
        put_text(norm.id(), norm_vars[a], "long_name",
                 std::string(aspect_long_names[a]) + ", normalised over the population");
    }
    norm_vars[4] = norm.define_grid_variable("ce_score", true, chunk);
    put_text(norm.id(), norm_vars[4], "long_name", "mean of the four normalised aspects");
    put_text(norm.id(), norm_vars[4], "units", "1");
    norm.end_definitions(grid);
    for (const Block& block : blocks_of(grid)) {
        std::array<std::vector<float>, 5> scaled;
        // The fifth vector is a running total for the score, so it has to start at zero.
        for (auto& v : scaled) v.assign(block.size, 0.0f);
        for (std::size_t a = 0; a < 4; ++a) {
            const double span = high[a] - low[a];
            for (std::size_t i = 0; i < block.size; ++i) {
                const double x = all_sums[a][block.first + i];
                // With low 10 and high 30, a sum of 15 becomes (15 - 10) / 20 = 0.25. An aspect
                // with the same value everywhere has span 0 and gets 0, which avoids a division by
                // zero.
                double n = std::isnan(x) ? NaN : span > 0 ? (x - low[a]) / span : 0.0;
                // Emissions: 0.25 turns into 0.75. Without the test on span, a constant emission
                // would score 1 while other constant aspects score 0.
                if (a == 1 && !std::isnan(n) && span > 0) n = 1.0 - n;
                scaled[a][i] = static_cast<float>(n);
                // Each aspect adds a quarter: 0.25, 0.75, 0.5 and 1 give 0.625. A NaN in one
                // aspect makes the whole score NaN.
                scaled[4][i] += static_cast<float>(n / 4.0);
            }
        }
        for (std::size_t v = 0; v < 5; ++v)
            check(nc_put_vara_float(norm.id(), norm_vars[v], block.start.data(), block.count.data(),
                                    scaled[v].data()),
                  "write normalised values");
    }

    // What the loader verifies: each variable's checksum, and each aspect's range, the
    // population's extremes (an aspect without numbers records the empty range inf..-inf).
    check(nc_redef(sum.id()), "definitions of the sum dataset");
    for (std::size_t v = 0; v < 5; ++v) put_checksum(sum.id(), sum_vars[v], sum_checksums[v]);
    // The label variable in slot 0 gets a checksum but no range, as it holds only NaN.
    for (std::size_t a = 0; a < 4; ++a) {
        put_double(sum.id(), sum_vars[a + 1], scoring::valid_min_attribute, low[a]);
        put_double(sum.id(), sum_vars[a + 1], scoring::valid_max_attribute, high[a]);
    }
    for (std::size_t a = 0; a < 9; ++a) {
        scoring::ValueChecksum checksum;
        if (a == chain_idx || a == par_idx)
            checksum.update(whole_numbers(grid.axes[a]));
        else
            checksum.update(grid.axes[a]);
        put_checksum(sum.id(), sum.coordinate_vars()[a], checksum);
    }
    check(nc_enddef(sum.id()), "end of definitions of the sum dataset");

    // Committed before the manifest is made, because the descriptions below are taken from the
    // closed files under their final names.
    sum.commit();
    for (auto& ds : stages) ds->commit();
    norm.commit();

    // The manifest the loader checks every file against before a library reads it, with the
    // aspects' runs so that it maps the verified sums without asking HDF5 where they lie.
    std::vector<scoring::ManifestEntry> entries;
    for (std::string_view dataset : scoring::BenchmarkSet::dataset_names) {
        entries.push_back(scoring::describe_benchmark_file(file_of(dataset)));
        // Only the sum dataset goes on to be mapped; the stage and normalised values are
        // compressed and have no plain run of doubles.
        if (dataset != "sum") continue;
        std::string why_not;
        entries.back().mapped_sums = scoring::describe_mapped_sums(file_of(dataset), why_not);
        if (!entries.back().mapped_sums)
            throw MissingEntryError("benchmark: the sums cannot be mapped: " + why_not);
    }
    // Comes last, so an error while describing a file means that no manifest is written for this
    // run.
    write_text_file(directory / scoring::benchmark_manifest_name(version_date, emissions_from_sed),
                    scoring::benchmark_manifest_text(entries));
    // Counts everything since the first pass ended, so normalising, checksums and the manifest are
    // in it. Setting up the files before the first block is in neither figure.
    report.write_seconds += seconds_since(t2);
    return report;
}

}  // namespace slik::datagen
