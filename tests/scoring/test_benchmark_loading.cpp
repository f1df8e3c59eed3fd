/*
 * Writes small benchmark folders into temporary directories, loads them through the public loading
 * calls, and checks the flattened table or the Dutch message of the refusal. Most tests follow one
 * path: write_variant writes the datasets and then a manifest describing them, the test changes a
 * file or the manifest, and load_benchmark or load_benchmark_data must accept or refuse the
 * result. The order matters, since damage done after the manifest is written contradicts it, while
 * a manifest written again after the damage agrees with it and leaves the refusal to later checks.
 * Expected values come from encoded_value at the indices grid_index gives for a row, so the
 * fixture writer and the checks share one formula. The tests share no folder; what they do share
 * is the version string 20210618 and the constant list of damages.
 */
#include "scoring/benchmark_loading.hpp"
#include "common/diagnostic_log.hpp"
#include "common/errors.hpp"
#include "tests/support/netcdf_fixture.hpp"
#include "tests/support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <netcdf.h>
#include <spdlog/sinks/ostream_sink.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>

namespace {

using namespace slik::scoring;
using slik::test::TempDir;

// Grid indices of flattened row r, last coordinate fastest.
std::array<std::size_t, 9> grid_index(std::size_t r, const std::array<std::size_t, 9>& lengths) {
    // Peels off one coordinate at a time by remainder and division, starting with the last. With
    // lengths {2, 3, 5, 7, 11, 13, 1, 1, 7}, row 8 gives 8 % 7 = 1 for the last, carries 1 past
    // the two lengths of 1, and gives 1 % 13 = 1 for the sixth: {0, 0, 0, 0, 0, 1, 0, 0, 1}. No
    // length may be 0, and r must be below the product of the lengths, or the excess is silently
    // dropped.
    std::array<std::size_t, 9> idx{};
    // The test comes before the decrement, so the body sees 8 down to 0 and the unsigned counter
    // is never compared after wrapping.
    for (std::size_t d = 9; d-- > 0;) {
        idx[d] = r % lengths[d];
        r /= lengths[d];
    }
    return idx;
}

// Fills dir with the datasets of one variant and their manifest. Only the sum dataset follows
// shape; the others are dummies. A name given as skip is left unwritten, so that a test can put
// something else in its place or leave it absent.
void write_variant(const TempDir& dir, bool emissions,
                   const slik::test::SumDatasetShape& shape = {}, std::string_view skip = {}) {
    for (std::string_view name : BenchmarkSet::dataset_names) {
        if (name == skip) continue;
        const auto path = dir / benchmark_file_name("20210618", name, emissions);
        if (name == "sum")
            slik::test::write_sum_dataset(path, shape);
        else
            slik::test::write_dummy_dataset(path);
    }
    using Storage = slik::test::SumDatasetShape::Storage;
    // The manifest may give sums for mapping only where the aspects lie in the file as the table
    // needs them: contiguous, aligned, in the usual dimension order and in netCDF-4. One departure
    // from that, a missing coordinate or an absent sum file makes this false, and the load then
    // has to go through netCDF.
    const bool mappable = shape.storage == Storage::aligned && !shape.reversed_dimension_order &&
                          !shape.classic_format && shape.omit_coordinates.empty() && skip != "sum";
    // Comes last because the manifest describes the files as they stand in the folder at this
    // moment.
    slik::test::write_benchmark_manifest(dir.path(), emissions, mappable);
}

std::filesystem::path manifest_of(const TempDir& dir, bool emissions) {
    return dir / benchmark_manifest_name("20210618", emissions);
}

TEST(BenchmarkLoading, FileNamesCarryVersionDatasetAndVariant) {
    // The flag is spelled with a capital, True or False, the way Python prints it, and is part of
    // the exact name.
    EXPECT_EQ(benchmark_file_name("20210618", "sum", true),
              "20210618_scens_ds_sum_demo_emissions_from_sed_True.nc");
    EXPECT_EQ(benchmark_file_name("20210618", "norm", false),
              "20210618_scens_ds_norm_demo_emissions_from_sed_False.nc");
}

// Every way the file may store the aspects gives the same table in either precision: mapped
// in place where they are contiguous and aligned, read otherwise, which the diagnostic log
// names with the reason.
TEST(BenchmarkLoading, FlattensInCOrderWithTheLastCoordinateFastest) {
    using Storage = slik::test::SumDatasetShape::Storage;
    const struct {
        Storage storage;
        // A fragment of the reason expected in the log, not the whole message.
        const char* not_mapped_because;  // nullptr: mapped
    } cases[] = {
        {Storage::aligned, nullptr},
        {Storage::unaligned, "alignment"},
        {Storage::chunked, "contiguously"},
    };
    // Three storages in two precisions give six loads, each from a folder of its own, so no case
    // can profit from a file another one wrote.
    for (const auto& c : cases)
        for (bool single : {false, true}) {
            SCOPED_TRACE(std::to_string(static_cast<int>(c.storage)) + (single ? " single" : ""));
            TempDir dir;
            slik::test::SumDatasetShape shape;
            shape.storage = c.storage;
            write_variant(dir, true, shape);
            std::ostringstream log;
            // The sink is swapped before the load, since the reason for not mapping may be logged
            // from then on; the previous one is kept so that it can be put back.
            const auto previous =
                slik::set_diagnostic_sink(std::make_shared<spdlog::sinks::ostream_sink_mt>(log));
            // Declared outside the block so that the checks below read it after the set is
            // destroyed. A table that still pointed into a mapped file would fail there.
            BenchmarkTable table;
            {
                const auto set = load_benchmark_data(dir.path(), "20210618", true);
                ASSERT_EQ(set.datasets.size(), 7u);
                table = reduce_benchmark_sum(set.sum(), single);
            }  // the table outlives the set and its files' handles
            slik::set_diagnostic_sink(previous);
            if (c.not_mapped_because) {
                // The log must name both the aspect and the folder, so that a reader with several
                // benchmarks can tell which one is read the slower way.
                EXPECT_NE(log.str().find("natuur_sys of " + dir.path().string()), std::string::npos)
                    << log.str();
                EXPECT_NE(log.str().find(c.not_mapped_because), std::string::npos) << log.str();
            } else {
                EXPECT_EQ(log.str().find("not mapped"), std::string::npos) << log.str();
            }

            std::size_t points = 1;
            for (auto l : shape.lengths) points *= l;
            ASSERT_EQ(table.rows(), points);
            EXPECT_EQ(table.single_precision(), single);
            // The columns are compared as doubles in both precisions, so the single case rounds to
            // float and widens again; comparing with the unrounded double would fail wherever
            // float cannot hold the value.
            const auto expected = [&](std::size_t a, std::size_t r) {
                const double v = slik::test::encoded_value(a, grid_index(r, shape.lengths));
                return single ? static_cast<double>(static_cast<float>(v)) : v;
            };
            for (std::size_t r = 0; r < points; ++r)
                for (std::size_t a = 0; a < 4; ++a)
                    ASSERT_EQ(table.columns[a][r], expected(a, r))
                        << "row " << r << " aspect " << a;
            // The encoded values put the smallest of an aspect at row 0 and the largest at the
            // last row, so the extremes can be checked without a search.
            EXPECT_EQ(table.minimum[0], expected(0, 0));
            EXPECT_EQ(table.maximum[3], expected(3, points - 1));
        }
}

TEST(BenchmarkLoading, AnotherStoredDimensionOrderFlattensTheSame) {
    TempDir dir;
    slik::test::SumDatasetShape shape;
    // This also makes write_variant leave the mapped sums out of the manifest, so the values
    // arrive through netCDF and have to be reordered on the way to the table.
    shape.reversed_dimension_order = true;
    write_variant(dir, false, shape);
    // The set is a temporary that lives until the end of the full expression, so the dataset that
    // sum() hands out is still there while the table is built.
    const auto table =
        reduce_benchmark_sum(load_benchmark_data(dir.path(), "20210618", false).sum(), false);
    for (std::size_t r = 0; r < table.rows(); ++r)
        ASSERT_EQ(table.columns[1][r], slik::test::encoded_value(1, grid_index(r, shape.lengths)));
}

TEST(BenchmarkLoading, SinglePrecisionRoundsTheValuesThroughFloat) {
    TempDir dir;
    write_variant(dir, true);
    const auto table =
        reduce_benchmark_sum(load_benchmark_data(dir.path(), "20210618", true).sum(), true);
    EXPECT_TRUE(table.single_precision());
    const double stored =
        slik::test::encoded_value(2, grid_index(5, slik::test::SumDatasetShape{}.lengths));
    EXPECT_EQ(table.columns[2][5], static_cast<double>(static_cast<float>(stored)));
    // Proves that the chosen value is one float cannot hold. Without this the check above would
    // also pass for a table that never rounded.
    EXPECT_NE(table.columns[2][5], stored);
}

// A sum file of many pieces of the reload, none of them a whole number of rows: the reload
// gives every stored double rounded to float, and a value damaged far into the file is
// still refused, naming its aspect.
TEST(BenchmarkLoading, ALargeSumFileReloadsAsItsDoublesRoundedAndAFlippedByteIsRefused) {
    TempDir dir;
    slik::test::SumDatasetShape shape;
    shape.lengths = {2, 3, 5, 7, 11, 13, 1, 1, 7};  // 210,210 rows: 1.7 MB an aspect
    write_variant(dir, true, shape);
    // One set serves both reductions, so reducing it to doubles must leave it usable for the
    // second pass in floats.
    const auto set = load_benchmark_data(dir.path(), "20210618", true);
    const BenchmarkTable doubles = reduce_benchmark_sum(set.sum(), false);
    const BenchmarkTable floats = reduce_benchmark_sum(set.sum(), true);
    ASSERT_TRUE(floats.single_precision());
    // 2 * 3 * 5 * 7 * 11 * 13 * 7 = 210,210; the two lengths of 1 add nothing.
    ASSERT_EQ(floats.rows(), 210'210u);
    for (std::size_t a = 0; a < 4; ++a)
        for (std::size_t r = 0; r < floats.rows(); ++r)
            ASSERT_EQ(floats.columns[a][r],
                      static_cast<double>(static_cast<float>(doubles.columns[a][r])))
                << "aspect " << a << " row " << r;

    const auto sum = dir / benchmark_file_name("20210618", "sum", true);
    // Done only after both tables have been read and compared, so the damage cannot reach them.
    // The manifest is left alone and still describes the old bytes, which is why the fresh load
    // below has to refuse the file.
    slik::test::flip_stored_byte(sum, "natuur_sys", 3);
    try {
        load_benchmark(dir.path(), "20210618", true, true);
        ADD_FAILURE() << "no failure";
    } catch (const slik::MissingEntryError& e) {
        EXPECT_NE(std::string(e.what()).find("\"natuur_sys\""), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find("controlegetal"), std::string::npos) << e.what();
    }
}

TEST(BenchmarkLoading, LoadBenchmarkGivesTheSetAndItsTableAsAPair) {
    TempDir dir;
    write_variant(dir, false);
    const Benchmark reloaded = load_benchmark(dir.path(), "20210618", false, true);
    EXPECT_EQ(reloaded.data_benchmark.datasets.size(), 7u);
    EXPECT_FALSE(reloaded.data_benchmark.emissions_from_sed);
    EXPECT_TRUE(reloaded.df_all_sum.single_precision());
    EXPECT_FALSE(
        load_benchmark(dir.path(), "20210618", false, false).df_all_sum.single_precision());
    // Only the False variant was written, so asking for the other one finds no files and must not
    // fall back on those present.
    EXPECT_THROW(load_benchmark(dir.path(), "20210618", true, false), slik::MissingEntryError);
}

TEST(BenchmarkLoading, FileNamesInAnyCase) {
    TempDir dir;
    write_variant(dir, true);
    // The manifest was written before the renaming and is not updated, so the loader has to match
    // names regardless of case both in the folder and against the manifest. Two files are enough:
    // the one that is flattened and one that is not.
    for (std::string_view name : {"sum", "norm"}) {
        const auto file = benchmark_file_name("20210618", name, true);
        std::string upper = file;
        std::transform(upper.begin(), upper.end(), upper.begin(),
                       [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
        std::filesystem::rename(dir / file, dir / upper);
    }
    EXPECT_EQ(load_benchmark(dir.path(), "20210618", true, false).df_all_sum.rows(),
              load_benchmark(dir.path(), "20210618", true, true).df_all_sum.rows());
}

// Inputs the fuzzer found: a classic-format header that crashed netCDF-C itself, and grids
// whose point count wraps to 0 or would need terabytes. Each is refused naming the file.
TEST(BenchmarkLoading, DamagedHeadersFoundByTheFuzzerAreRefused) {
    const struct {
        const char* fixture;
        const char* says;
    } cases[] = {
        {"classic_string_type.nc", "geen netCDF-4-dataset"},
        {"grid_wraps_to_zero.nc", "de kop is beschadigd"},
        {"grid_of_2e40_points.nc", "de kop is beschadigd"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fixture);
        TempDir dir;
        // The sum file is left out because copy_file, without options, fails when its target
        // already exists.
        write_variant(dir, true, {}, "sum");
        const auto sum = dir / benchmark_file_name("20210618", "sum", true);
        std::filesystem::copy_file(slik::test::fixtures_dir() / "scoring" / "damaged" / c.fixture,
                                   sum);
        // As though the manifest vouched for them: the checks behind it still hold.
        slik::test::write_benchmark_manifest(dir.path(), true, false);
        try {
            // Load and reduction share the try block, since either step may be the one that
            // refuses a damaged header. The point is that an exception comes out, not a crash or a
            // huge allocation.
            reduce_benchmark_sum(load_benchmark_data(dir.path(), "20210618", true).sum(), false);
            ADD_FAILURE() << "accepted";
        } catch (const slik::MissingEntryError& e) {
            EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find(sum.string()), std::string::npos) << e.what();
        }
    }
}

TEST(BenchmarkLoading, MissingCoordinateIsAMissingEntry) {
    TempDir dir;
    slik::test::SumDatasetShape shape;
    shape.omit_coordinates = {"dist2"};
    write_variant(dir, true, shape);
    // Stands outside the try block on purpose: the load itself accepts the file, and the missing
    // coordinate is reported only when the table is built.
    const auto set = load_benchmark_data(dir.path(), "20210618", true);
    try {
        reduce_benchmark_sum(set.sum(), false);
        FAIL() << "no failure";
    } catch (const slik::MissingEntryError& e) {
        EXPECT_NE(std::string(e.what()).find("dist2"), std::string::npos) << e.what();
    }
}

TEST(BenchmarkLoading, EveryOneOfTheSevenFilesMustExistAndOpen) {
    // Each name is left out in turn, so a loader that checked only the sum dataset would fail here
    // for the other six.
    for (std::string_view missing : BenchmarkSet::dataset_names) {
        TempDir dir;
        write_variant(dir, true, {}, missing);
        EXPECT_THROW(load_benchmark_data(dir.path(), "20210618", true), slik::MissingEntryError)
            << missing;
    }
    TempDir dir;
    write_variant(dir, true);
    // Overwrites a valid file after the manifest was written: the name is present, but the content
    // is neither what the manifest describes nor a dataset that opens.
    slik::test::write_file(dir / benchmark_file_name("20210618", "norm", true), "not netCDF");
    EXPECT_THROW(load_benchmark_data(dir.path(), "20210618", true), slik::MissingEntryError);
    // the other variant's files are not touched by a load of this one
    EXPECT_THROW(load_benchmark_data(dir.path(), "20210618", false), slik::MissingEntryError);
}

// Damage to the sum dataset, each refused at load with a message naming the file and, where
// one is at fault, the variable, whichever precision the table is read in.
void edit_variable(const std::filesystem::path& path, const char* variable,
                   const std::function<void(int nc, int var)>& edit) {
    // The ASSERT macros return from the function they stand in, so a failure here or in an edit is
    // recorded but does not end the calling test. They also require that function to return void,
    // which is why the edits do.
    int nc = -1, var = -1;
    ASSERT_EQ(nc_open(path.c_str(), NC_WRITE, &nc), NC_NOERR);
    ASSERT_EQ(nc_inq_varid(nc, variable, &var), NC_NOERR);
    // Attributes are changed in define mode; nc_close leaves it and writes the changes to disk, so
    // the file must be closed before anything else reads it.
    ASSERT_EQ(nc_redef(nc), NC_NOERR);
    edit(nc, var);
    ASSERT_EQ(nc_close(nc), NC_NOERR);
}

// Replaces the attribute if it exists already. It is stored as one double, the type of the range
// it limits.
void put_range(int nc, int var, const char* attribute, double value) {
    ASSERT_EQ(nc_put_att_double(nc, var, attribute, NC_DOUBLE, 1, &value), NC_NOERR);
}

// One way to spoil a sum dataset, with what the refusal must say about it. Two tests use it: under
// the old manifest only the file, and for a flipped value the variable, can be expected; under a
// rewritten manifest variable and reason are checked too.
struct Damage {
    const char* what;
    const char* variable;  // the variable the message must name; nullptr: the file alone
    const char* reason;    // a word of the Dutch reason
    // True where a byte of a stored value changes, false where the file is cut or only an
    // attribute changes. Only the first kind can be traced to an aspect by the mapped sums.
    bool flips_a_value;
    std::function<void(const std::filesystem::path& sum)> apply;
};

const std::vector<Damage>& damages() {
    using std::filesystem::path;
    // Built once, on the first call, and constant from then on; apply works on whatever path it is
    // given, so the same entries serve every folder.
    static const std::vector<Damage> cases = {
        {"a flipped low byte of one cost value", "kosten_baten", "controlegetal", true,
         [](const path& p) { slik::test::flip_stored_byte(p, "kosten_baten", 0); }},
        {"a flipped exponent byte of one emission value", "emissies", "controlegetal", true,
         [](const path& p) { slik::test::flip_stored_byte(p, "emissies", 7); }},
        {"the file cut in half", nullptr, "netCDF", false,
         [](const path& p) { std::filesystem::resize_file(p, std::filesystem::file_size(p) / 2); }},
        {"the file's last bytes cut off", nullptr, "netCDF", false,
         [](const path& p) {
             // HDF5 records in the file where its end should be, so even a loss of 16 bytes is
             // noticed on opening, before any variable can be named.
             std::filesystem::resize_file(p, std::filesystem::file_size(p) - 16);
         }},
        {"no checksum", "volumes", "controlegetal", false,
         [](const path& p) {
             edit_variable(p, "volumes", [](int nc, int var) {
                 ASSERT_EQ(nc_del_att(nc, var, "checksum"), NC_NOERR);
             });
         }},
        {"a checksum that is not one", "natuur_sys", "ongeldig", false,
         [](const path& p) {
             edit_variable(p, "natuur_sys", [](int nc, int var) {
                 // The attribute is present but too short to be a checksum, and must be reported
                 // as invalid and not as absent. The length of 5 leaves out the terminating zero.
                 ASSERT_EQ(nc_put_att_text(nc, var, "checksum", 5, "12345"), NC_NOERR);
             });
         }},
        {"values above valid_max", "volumes", "bereik", false,
         [](const path& p) {
             edit_variable(p, "volumes", [](int nc, int var) {
                 // The empty index means all zeros, which is row 0. The limit lies half a unit
                 // above that first value, so larger values later in the grid exceed it while the
                 // stored data and their checksum stay as they were.
                 put_range(nc, var, "valid_max", slik::test::encoded_value(2, {}) + 0.5);
             });
         }},
        {"values below valid_min", "kosten_baten", "bereik", false,
         [](const path& p) {
             edit_variable(p, "kosten_baten", [](int nc, int var) {
                 // Half a unit above the smallest value, so that at least row 0 falls below the
                 // range.
                 put_range(nc, var, "valid_min", slik::test::encoded_value(0, {}) + 0.5);
             });
         }},
        {"no valid_max", "emissies", "valid_max", false,
         [](const path& p) {
             edit_variable(p, "emissies", [](int nc, int var) {
                 ASSERT_EQ(nc_del_att(nc, var, "valid_max"), NC_NOERR);
             });
         }},
    };
    return cases;
}

// As the manifest vouches for them, the file's bytes are refused at the first change, naming
// the file and, where the sums are mapped and the damage struck an aspect, the variable.
TEST(BenchmarkLoading, DamagedSumDatasetIsRefusedByTheManifest) {
    using Storage = slik::test::SumDatasetShape::Storage;
    for (const Damage& damage : damages())
        for (bool single_precision : {false, true})
            for (Storage storage : {Storage::aligned, Storage::chunked}) {
                SCOPED_TRACE(std::string(damage.what) +
                             (single_precision ? ", single" : ", double") +
                             (storage == Storage::chunked ? ", chunked" : ", mapped"));
                TempDir dir;
                slik::test::SumDatasetShape shape;
                shape.storage = storage;
                write_variant(dir, true, shape);
                const auto sum = dir / benchmark_file_name("20210618", "sum", true);
                // Applied after write_variant, so the manifest still holds the size and checksum
                // of the undamaged file.
                damage.apply(sum);
                try {
                    load_benchmark(dir.path(), "20210618", true, single_precision);
                    ADD_FAILURE() << "no failure";
                } catch (const slik::MissingEntryError& e) {
                    const std::string message = e.what();
                    EXPECT_NE(message.find("benchmarkbestand " + sum.string()), std::string::npos)
                        << message;
                    EXPECT_NE(message.find("manifest"), std::string::npos) << message;
                    // Chunked files have no mapped sums in the manifest, so there only the file as
                    // a whole can be blamed. The condition also keeps the entries whose variable
                    // is nullptr out of the std::string constructor, which must not be given a
                    // null pointer.
                    if (damage.flips_a_value && storage == Storage::aligned) {
                        EXPECT_NE(message.find("\"" + std::string(damage.variable) + "\""),
                                  std::string::npos)
                            << message;
                    }
                }
            }
}

// A file damaged and then described anew, as though its manifest vouched for it, read
// through netCDF: each variable's own checksum and range still refuse it, naming file and
// variable.
TEST(BenchmarkLoading, DamageBehindARewrittenManifestIsRefusedNamingFileAndVariable) {
    for (const Damage& damage : damages())
        for (bool single_precision : {false, true})
            for (auto storage : {slik::test::SumDatasetShape::Storage::aligned,
                                 slik::test::SumDatasetShape::Storage::chunked}) {
                SCOPED_TRACE(std::string(damage.what) +
                             (single_precision ? ", single" : ", double") +
                             std::to_string(static_cast<int>(storage)));
                TempDir dir;
                slik::test::SumDatasetShape shape;
                shape.storage = storage;
                write_variant(dir, true, shape);
                const auto sum = dir / benchmark_file_name("20210618", "sum", true);
                damage.apply(sum);
                // Written after the damage, so size and checksum match again and the manifest no
                // longer objects. The last argument leaves out the mapped sums even for aligned
                // storage, which sends both storages through the checks made on reading with
                // netCDF.
                slik::test::write_benchmark_manifest(dir.path(), true, false);
                try {
                    load_benchmark(dir.path(), "20210618", true, single_precision);
                    ADD_FAILURE() << "no failure";
                } catch (const slik::MissingEntryError& e) {
                    const std::string message = e.what();
                    EXPECT_NE(message.find("benchmarkbestand " + sum.string()), std::string::npos)
                        << message;
                    // The two truncated files have no variable to name, since they already fail on
                    // opening.
                    if (damage.variable) {
                        EXPECT_NE(message.find("\"" + std::string(damage.variable) + "\""),
                                  std::string::npos)
                            << message;
                    }
                    EXPECT_NE(message.find(damage.reason), std::string::npos) << message;
                }
            }
}

// The manifest itself, missing, incomplete or damaged, is refused naming it or the file it
// fails to vouch for, and so is any of the six other datasets that differs from it.
TEST(BenchmarkLoading, AManifestThatCannotVouchForTheFilesIsRefused) {
    using Edit = std::function<void(const TempDir&)>;
    // Changes the entries and writes the manifest out anew with a checksum that fits them, so the
    // edit gets past the manifest's own check and reaches the one under test.
    const auto rewrite = [](const TempDir& dir,
                            const std::function<void(std::vector<ManifestEntry>&)>& change) {
        auto files = read_benchmark_manifest(manifest_of(dir, true)).files;
        change(files);
        slik::test::write_file(manifest_of(dir, true), benchmark_manifest_text(files));
    };
    // Relies on the manifest listing the sum dataset first, just as the case that drops norm
    // relies on it being last. The return type is spelled out because a plain lambda would return
    // a copy and the edits would be lost.
    const auto sum_entry = [](std::vector<ManifestEntry>& files) -> ManifestEntry& {
        return files.front();
    };
    const struct {
        const char* what;
        const char* names;  // the file the message names
        const char* says;
        Edit edit;
    } cases[] = {
        {"no manifest", "manifest", "ontbreekt",
         [](const TempDir& d) { std::filesystem::remove(manifest_of(d, true)); }},
        {"not JSON", "manifest", "geen geldige JSON",
         [](const TempDir& d) { slik::test::write_file(manifest_of(d, true), "{\"files\": ["); }},
        {"a value changed by hand", "manifest", "controlegetal van het manifest",
         [](const TempDir& d) {
             auto text = slik::test::read_file(manifest_of(d, true));
             // The searched text is 9 characters long, so at is the position of the first digit of
             // the number.
             const auto at = text.find("\"bytes\": ") + 9;
             // Swaps the digit for another one, 9 for 8 and otherwise one higher, so 1234 becomes
             // 2234. The text stays valid JSON of the same length, and only the manifest's own
             // checksum can tell.
             text[at] = text[at] == '9' ? '8' : static_cast<char>(text[at] + 1);
             slik::test::write_file(manifest_of(d, true), text);
         }},
        {"the norm dataset left out", "norm", "staat niet in het manifest",
         [&](const TempDir& d) { rewrite(d, [](auto& files) { files.pop_back(); }); }},
        {"another size", "sum", "het manifest noemt",
         [&](const TempDir& d) { rewrite(d, [&](auto& files) { sum_entry(files).bytes += 8; }); }},
        {"sums beyond the end of the file", "manifest", "buiten het bestand",
         [&](const TempDir& d) {
             rewrite(d, [&](auto& files) {
                 // An offset equal to the file size is the first position past the end, so this is
                 // the smallest offset at which nothing of the aspect lies inside.
                 sum_entry(files).mapped_sums->aspects[3].offset = sum_entry(files).bytes;
             });
         }},
        {"a grid of more points than any benchmark", "manifest", "meer dan",
         [&](const TempDir& d) {
             // Four lengths of 2^20 already multiply to 2^80, which wraps to 0 in 64 bits. The
             // limit therefore has to be checked while multiplying, not on the finished product.
             rewrite(d, [&](auto& files) { sum_entry(files).mapped_sums->grid.fill(1u << 20); });
         }},
        // A manifest rewritten by hand, its own checksum made to match, is held to what the
        // file promises and what each aspect can be.
        {"a minimum below the file's valid_min", "sum", "buiten het geldige bereik van het bestand",
         [&](const TempDir& d) {
             rewrite(d,
                     [&](auto& files) { sum_entry(files).mapped_sums->aspects[0].minimum -= 1; });
         }},
        {"a maximum above the file's valid_max", "sum", "buiten het geldige bereik van het bestand",
         [&](const TempDir& d) {
             rewrite(d,
                     [&](auto& files) { sum_entry(files).mapped_sums->aspects[2].maximum += 1; });
         }},
        {"an infinite maximum", "manifest", "het bereik van emissies is ongeldig",
         [&](const TempDir& d) {
             rewrite(d, [&](auto& files) {
                 sum_entry(files).mapped_sums->aspects[1].maximum = HUGE_VAL;
             });
         }},
        {"a minimum above the maximum", "manifest", "het bereik van emissies is ongeldig",
         [&](const TempDir& d) {
             rewrite(d, [&](auto& files) {
                 auto& aspect = sum_entry(files).mapped_sums->aspects[1];
                 // Both numbers are finite and belong to the file; only their order is wrong.
                 std::swap(aspect.minimum, aspect.maximum);
             });
         }},
        {"natuur_sys beyond its scale", "sum", "schaal van 0 tot 10",
         [&](const TempDir& d) {
             rewrite(d,
                     [&](auto& files) { sum_entry(files).mapped_sums->aspects[3].maximum = 11; });
         }},
        {"the other variant's sum dataset in its place", "sum", "hoort bij de andere variant",
         [](const TempDir& d) {
             slik::test::SumDatasetShape other;
             other.variant = "False";
             slik::test::write_sum_dataset(d / benchmark_file_name("20210618", "sum", true), other);
             // Describes the replaced file, so that size and checksum agree and the variant
             // recorded inside the dataset is the only thing left to refuse.
             slik::test::write_benchmark_manifest(d.path(), true, true);
         }},
        {"a sum dataset that names no variant", "sum", "zegt niet bij welke variant",
         [](const TempDir& d) {
             slik::test::SumDatasetShape silent;
             silent.variant = "";
             slik::test::write_sum_dataset(d / benchmark_file_name("20210618", "sum", true),
                                           silent);
             slik::test::write_benchmark_manifest(d.path(), true, true);
         }},
        {"the other variant read through netCDF", "sum", "hoort bij de andere variant",
         [](const TempDir& d) {
             slik::test::SumDatasetShape other;
             other.variant = "False";
             slik::test::write_sum_dataset(d / benchmark_file_name("20210618", "sum", true), other);
             // Without mapped sums the load takes the netCDF path, which must make the same check
             // of the variant.
             slik::test::write_benchmark_manifest(d.path(), true, false);
         }},
        {"a changed byte in the norm dataset", "norm", "controlegetal in het manifest",
         [](const TempDir& d) {
             const auto norm = d / benchmark_file_name("20210618", "norm", true);
             auto bytes = slik::test::read_file(norm);
             // Flips a single bit in the middle. The size stays the same, so only the checksum
             // over the whole file reveals it.
             bytes[bytes.size() / 2] = static_cast<char>(bytes[bytes.size() / 2] ^ 0x20);
             slik::test::write_file(norm, bytes);
         }},
    };
    for (const auto& c : cases)
        for (bool single : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (single ? ", single" : ", double"));
            TempDir dir;
            write_variant(dir, true);
            c.edit(dir);
            try {
                load_benchmark(dir.path(), "20210618", true, single);
                ADD_FAILURE() << "accepted";
            } catch (const slik::MissingEntryError& e) {
                const std::string message = e.what();
                EXPECT_NE(message.find(c.says), std::string::npos) << message;
                // The comparison goes through std::string because comparing two char pointers with
                // == would compare addresses and not text.
                const std::string named =
                    std::string(c.names) == "manifest"
                        ? manifest_of(dir, true).string()
                        : (dir / benchmark_file_name("20210618", c.names, true)).string();
                EXPECT_NE(message.find(named), std::string::npos) << message;
            }
        }
}

TEST(BenchmarkLoading, SomethingElseInPlaceOfADatasetIsNamedForWhatItIs) {
    TempDir dir;
    write_variant(dir, true, {}, "norm");
    const auto norm = dir / benchmark_file_name("20210618", "norm", true);
    // A directory has the right name and exists, so a test for existence alone would let it pass.
    std::filesystem::create_directory(norm);
    try {
        load_benchmark_data(dir.path(), "20210618", true);
        FAIL() << "no failure";
    } catch (const slik::MissingEntryError& e) {
        EXPECT_NE(std::string(e.what()).find("geen gewoon bestand"), std::string::npos) << e.what();
    }
    std::filesystem::remove(norm);
    // Opening a FIFO for reading normally waits for a writer, so a loader that opened the file
    // before looking at its type would hang here. The directory had to be removed first, as mkfifo
    // fails on a name in use.
    ASSERT_EQ(mkfifo(norm.c_str(), 0600), 0);
    EXPECT_THROW(load_benchmark_data(dir.path(), "20210618", true), slik::MissingEntryError);
    std::filesystem::remove(norm);
    try {
        load_benchmark_data(dir.path(), "20210618", true);
        FAIL() << "no failure";
    } catch (const slik::MissingEntryError& e) {
        EXPECT_NE(std::string(e.what()).find("ontbreekt"), std::string::npos) << e.what();
    }
}

// xarray is the reference reader of the field: its to_dataframe() order must be ours.
TEST(BenchmarkLoading, RowOrderIsThatOfXarrayToDataframe) {
    // A nonzero status means that the interpreter or the module is absent; the test is then
    // skipped, not failed.
    if (std::system("/usr/bin/python3 -c 'import xarray' 2>/dev/null") != 0)
        GTEST_SKIP() << "python3-xarray is not installed";
    TempDir dir;
    write_variant(dir, true);
    const auto sum = dir / benchmark_file_name("20210618", "sum", true);
    const auto out = dir / "frame.txt";
    // The script is handed to the shell between double quotes, so the Python code uses single
    // quotes only. It writes repr of each float, the shortest text that reads back as the same
    // double, which allows an exact comparison below.
    const std::string script =
        "import xarray; df = xarray.open_dataset('" + sum.string() +
        "').to_dataframe(); assert list(df.columns) == ['stappen','kosten_baten','emissies',"
        "'volumes','natuur_sys'], list(df.columns); "
        "open('" +
        out.string() + "','w').write('\\n'.join(repr(float(x)) for x in df['emissies']))";
    ASSERT_EQ(std::system(("/usr/bin/python3 -c \"" + script + "\"").c_str()), 0);
    const auto table =
        reduce_benchmark_sum(load_benchmark_data(dir.path(), "20210618", true).sum(), false);
    std::istringstream lines(slik::test::read_file(out));
    std::size_t r = 0;
    for (std::string line; std::getline(lines, line); ++r) {
        // Guards the column access below if xarray gives more rows than the table has; the check
        // after the loop catches too few.
        ASSERT_LT(r, table.rows());
        EXPECT_EQ(std::stod(line), table.columns[1][r]) << "row " << r;
    }
    EXPECT_EQ(r, table.rows());
}

}  // namespace

namespace {

TEST(BenchmarkLoading, ColumnExtremesSkipNanAndAreNanWithoutNumbers) {
    using slik::NaN;
    BenchmarkTable t;
    // The columns are filled by hand, without files, and compute_extremes is called directly. NaN
    // stands first and last here, so a search that started from the first element without testing
    // it would end in NaN.
    t.columns[0] = AspectColumn(std::vector<double>{NaN, 3.0, -2.0, NaN});
    t.columns[1] = AspectColumn(std::vector<double>{NaN, NaN, NaN, NaN});
    t.columns[2] = AspectColumn(std::vector<double>{5.0, 5.0, 5.0, 5.0});
    t.columns[3] = AspectColumn(std::vector<double>{1.0, NaN, 0.5, 7.0});
    compute_extremes(t);
    EXPECT_EQ(t.minimum[0], -2.0);
    EXPECT_EQ(t.maximum[0], 3.0);
    // NaN is unequal to itself, so EXPECT_EQ could not check this.
    EXPECT_TRUE(std::isnan(t.minimum[1]));
    EXPECT_TRUE(std::isnan(t.maximum[1]));
    EXPECT_EQ(t.minimum[2], t.maximum[2]);
    EXPECT_EQ(t.maximum[3], 7.0);

    BenchmarkTable f;
    // The same rule for float columns. The numbers 2.5 and -1.25 are exact in float, so they can
    // be compared with doubles without rounding.
    for (auto& c : f.columns) c = AspectColumn(std::vector<float>{2.5f, NaN, -1.25f});
    compute_extremes(f);
    EXPECT_EQ(f.minimum[1], -1.25);
    EXPECT_EQ(f.maximum[1], 2.5);
}

}  // namespace
