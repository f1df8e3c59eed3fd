// The benchmark datasets: what the scoring model's loader, ncdump and xarray see in them,
// and that each flattened row is the scenario at that position of the grid.

#include "scoring/benchmark_loading.hpp"
#include "tests/datagen/datagen_fixture.hpp"
#include "tests/support/temp_dir.hpp"

#include <gtest/gtest.h>
#include <netcdf.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdlib>
#include <optional>
#include <sstream>

using namespace slik;
using namespace slik::datagen;

namespace {

// Generates one small benchmark population into a temporary folder and checks it from several
// sides: the scoring loader, the ncdump tool, Python scripts and the netCDF C library. The suite
// set-up writes both emission variants once, and the fixture's tests share that folder and the
// inputs behind it. Where expected values are needed, evaluate_scenario recomputes a scenario and
// the stored row at the same flat position is compared with it, so no test may alter the inputs or
// the files. ShippedBenchmark stands apart: it uses no fixture and reads the folder under
// SLIK_APP_DIR.
class BenchmarkFiles : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new test::TempDir;
        const auto cat = test::shipped_catalogue();
        const auto chains = test::shipped_chains();
        inputs_ = new BenchmarkInputs(benchmark_inputs(
            cat, chains, test::small_grid(chains.rows.size(), cat.parameter_sets.size())));
        // Both variants come from the same inputs, so a difference between them can only come from
        // the flag. ReproducibleByteForByte passes 1 in place of the final 3 and expects the same
        // bytes.
        for (bool em : {true, false})
            write_benchmark_variant(*inputs_, dir_->path(), "20210618", em, 3);
    }
    static void TearDownTestSuite() {
        delete inputs_;
        delete dir_;
    }
    static std::filesystem::path file(std::string_view dataset, bool em) {
        return dir_->path() / scoring::benchmark_file_name("20210618", dataset, em);
    }
    // Positions spread over the grid, the last one included.
    static std::vector<std::size_t> sample() {
        // With 6000 points this gives 0, 1, 7, 2000, 3005, 5998 and 5999. The grid needs at least
        // 11 points: with 10, n / 2 + 5 would be 10, one past the end.
        const std::size_t n = inputs_->grid.points();
        return {0, 1, 7, n / 3, n / 2 + 5, n - 2, n - 1};
    }

    static test::TempDir* dir_;
    static BenchmarkInputs* inputs_;
};
test::TempDir* BenchmarkFiles::dir_ = nullptr;
BenchmarkInputs* BenchmarkFiles::inputs_ = nullptr;

// Compares exactly, without a tolerance. JSON has no NaN, so an expected NaN must arrive as null,
// and a null in place of a number fails.
bool same(double expected, const nlohmann::json& actual) {
    if (std::isnan(expected)) return actual.is_null();
    return actual.is_number() && actual.get<double>() == expected;
}

}  // namespace

TEST_F(BenchmarkFiles, FourteenFilesAndTheirManifestsWrittenWithoutLeftovers) {
    std::size_t files = 0, manifests = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir_->path())) {
        if (e.path().extension() == ".json")
            ++manifests;
        else
            EXPECT_EQ(e.path().extension(), ".nc") << e.path();
        // Manifests count here too, so the total is 16: two variants of seven datasets and one
        // manifest each. A leftover temporary file fails the extension check or raises the total.
        ++files;
    }
    EXPECT_EQ(files, 16u);
    EXPECT_EQ(manifests, 2u);
}

// The generator records where the sums lie; mapped from there, they give the table that
// netCDF reads from the same file, extremes included.
TEST_F(BenchmarkFiles, TheRecordedSumsAreThoseNetcdfReads) {
    for (bool em : {true, false}) {
        const auto manifest = scoring::read_benchmark_manifest(
            dir_->path() / scoring::benchmark_manifest_name("20210618", em));
        const auto* sum = manifest.find(scoring::benchmark_file_name("20210618", "sum", em));
        ASSERT_TRUE(sum && sum->mapped_sums);
        // Only this copy loses the recorded positions. With mapped_sums empty, the second dataset
        // has to go through netCDF, which gives the reference for the first.
        scoring::ManifestEntry unmapped = *sum;
        unmapped.mapped_sums.reset();
        for (bool single : {false, true}) {
            const scoring::NetcdfDataset recorded(file("sum", em), *sum,
                                                  scoring::NetcdfDataset::Open::when_read);
            const scoring::NetcdfDataset read(file("sum", em), unmapped,
                                              scoring::NetcdfDataset::Open::now);
            const auto a = scoring::reduce_benchmark_sum(recorded, single);
            const auto b = scoring::reduce_benchmark_sum(read, single);
            ASSERT_EQ(a.rows(), b.rows());
            EXPECT_EQ(a.single_precision(), single);
            for (std::size_t c = 0; c < 4; ++c) {
                EXPECT_EQ(a.minimum[c], b.minimum[c]) << c;
                EXPECT_EQ(a.maximum[c], b.maximum[c]) << c;
                // NaN never equals itself, so two NaN at the same place count as a match here. The
                // extremes above get no such allowance and would fail if they were NaN.
                for (std::size_t r = 0; r < a.rows(); ++r)
                    ASSERT_TRUE(a.columns[c][r] == b.columns[c][r] ||
                                (std::isnan(a.columns[c][r]) && std::isnan(b.columns[c][r])))
                        << c << " " << r;
            }
        }
    }
}

TEST_F(BenchmarkFiles, LoaderFlattensToTheScenariosInGridOrder) {
    for (bool em : {true, false}) {
        const auto set = scoring::load_benchmark_data(dir_->path(), "20210618", em);
        const auto table = scoring::reduce_benchmark_sum(set.sum(), false);
        ASSERT_EQ(table.rows(), inputs_->grid.points());
        for (std::size_t flat : sample()) {
            // The sum is copied out before the temporary result ends with this statement. Plain
            // equality leaves no room for rounding between evaluation, file and loader.
            const auto expected = *evaluate_scenario(*inputs_, flat, em).sum;
            EXPECT_EQ(table.columns[0][flat], expected.kosten_baten) << flat;
            EXPECT_EQ(table.columns[1][flat], expected.emissies) << flat;
            EXPECT_EQ(table.columns[2][flat], expected.volumes) << flat;
            EXPECT_EQ(table.columns[3][flat], expected.natuur_sys) << flat;
        }
        for (std::size_t a = 0; a < 4; ++a) {
            EXPECT_TRUE(std::isfinite(table.minimum[a])) << a;
            // Strictly less, so an aspect that is constant over the whole grid fails too.
            EXPECT_LT(table.minimum[a], table.maximum[a]) << a;
        }
    }
}

TEST_F(BenchmarkFiles, VariantsDifferOnlyInTheSedimentEmission) {
    const auto with = scoring::reduce_benchmark_sum(
        scoring::load_benchmark_data(dir_->path(), "20210618", true).sum(), false);
    const auto without = scoring::reduce_benchmark_sum(
        scoring::load_benchmark_data(dir_->path(), "20210618", false).sum(), false);
    bool some_higher = false;
    // Rows are paired by position, which works because both variants were written from one grid.
    // kosten_baten must match exactly, while emissies may only stay equal or rise with the flag
    // on.
    for (std::size_t i = 0; i < with.rows(); ++i) {
        EXPECT_EQ(with.columns[0][i], without.columns[0][i]);
        EXPECT_GE(with.columns[1][i], without.columns[1][i]);
        some_higher = some_higher || with.columns[1][i] > without.columns[1][i];
    }
    // Without this, two identical variants would pass, as the row checks accept equality.
    EXPECT_TRUE(some_higher);
}

TEST_F(BenchmarkFiles, NcdumpReadsEveryFile) {
    for (bool em : {true, false})
        for (auto dataset : scoring::BenchmarkSet::dataset_names) {
            const auto r =
                test::run_command("ncdump -h " + test::shell_quote(file(dataset, em).string()));
            ASSERT_EQ(r.status, 0) << dataset;
            // The sum dataset holds doubles, the others floats. ncdump lists dimensions slowest
            // first, so vol_her varies fastest in storage and OC slowest.
            if (dataset == "sum") {
                EXPECT_NE(
                    r.output.find("double kosten_baten(OC, age, bulk_dens, chain_idx, d_layer, "
                                  "dist1, dist2, par_idx, vol_her)"),
                    std::string::npos)
                    << r.output;
                EXPECT_NE(r.output.find("double stappen(OC, age"), std::string::npos);
            } else {
                EXPECT_NE(r.output.find("float kosten_baten(OC, age, bulk_dens"), std::string::npos)
                    << r.output;
            }
        }
}

TEST_F(BenchmarkFiles, XarrayFlattensToStappenThenTheFourAspectsInFileOrder) {
    std::string command =
        std::string(test::debian_python) + " " +
        test::shell_quote(std::string(SLIK_SOURCE_DIR) + "/tests/datagen/read_benchmark.py") + " " +
        test::shell_quote(dir_->path().string()) + " True";
    for (std::size_t flat : sample()) command += " " + std::to_string(flat);
    const auto r = test::run_command(command);
    ASSERT_EQ(r.status, 0) << r.output;
    const auto out = nlohmann::json::parse(r.output);

    std::vector<std::string> index(coordinate_names.begin(), coordinate_names.end());
    EXPECT_EQ(out["index"], nlohmann::json(index));
    EXPECT_EQ(out["columns"],
              nlohmann::json({"stappen", "kosten_baten", "emissies", "volumes", "natuur_sys"}));
    EXPECT_EQ(out["rows"].get<std::size_t>(), inputs_->grid.points());

    for (std::size_t flat : sample()) {
        const auto& row = out["sum"][std::to_string(flat)];
        const auto at = inputs_->grid.unflatten(flat);
        // A row has 14 cells: 0 to 8 are the coordinates, 9 is stappen and 10 to 13 are the four
        // aspects. Checking the coordinates first ties the flat position to the same grid point in
        // both readers.
        for (std::size_t a = 0; a < 9; ++a)
            EXPECT_EQ(row[a].get<double>(), inputs_->grid.axes[a][at[a]])
                << flat << " " << coordinate_names[a];
        EXPECT_TRUE(row[9].is_null());
        // Kept in a named variable because sum and the stage rows below refer into it.
        const auto table = evaluate_scenario(*inputs_, flat, true);
        const auto& sum = *table.sum;
        EXPECT_TRUE(same(sum.kosten_baten, row[10]) && same(sum.emissies, row[11]) &&
                    same(sum.volumes, row[12]) && same(sum.natuur_sys, row[13]))
            << "flat " << flat << ": " << row.dump();

        for (std::size_t s = 0; s < scoring::stage_count; ++s) {
            const auto& stage = out["stages"][std::string(scoring::stage_names[s])];
            const auto& v = stage["values"][std::to_string(flat)];
            const auto& expected = table.rows[s];
            const double values[] = {expected.kosten_baten, expected.emissies, expected.volumes,
                                     expected.natuur_sys};
            // Stage files store floats, so the expected double is rounded the same way first: 0.1
            // becomes about 0.100000001, and comparing the unrounded 0.1 would fail. NaN survives
            // the cast and still matches null.
            for (std::size_t a = 0; a < 4; ++a)
                EXPECT_TRUE(same(static_cast<float>(values[a]), v[a]))
                    << scoring::stage_names[s] << " at " << flat << ": " << v.dump();
            // The stage's name follows from the chain alone, so keys is indexed by the chain
            // coordinate and not by the flat position. A stage that the chain lacks reads as an
            // empty text.
            EXPECT_EQ(stage["keys"][at[chain_idx]].get<std::string>(),
                      expected.stappen.value_or(""));
        }
    }
    for (const auto& [name, range] : out["norm"].items()) {
        EXPECT_GE(range[0].get<double>(), 0.0) << name;
        EXPECT_LE(range[1].get<double>(), 1.0) << name;
    }
    // The top of the range has to be reached exactly; the bounds above would also accept a column
    // of zeros.
    EXPECT_EQ(out["norm"]["emissies"][1].get<double>(), 1.0);
}

// What the loader verifies, recomputed by another reader from the definition alone: the
// checksum of every variable of the sum dataset and the range of every aspect.
TEST_F(BenchmarkFiles, ChecksumsAndRangesAgreeWithAnIndependentReader) {
    for (bool em : {true, false}) {
        const auto r = test::run_command(
            std::string(test::debian_python) + " " +
            test::shell_quote(std::string(SLIK_SOURCE_DIR) + "/tests/datagen/check_checksums.py") +
            " " + test::shell_quote(file("sum", em).string()));
        ASSERT_EQ(r.status, 0) << r.output;
        std::istringstream lines(r.output);
        std::size_t variables = 0;
        // A line such as "emissies ok" leaves "ok" after its first space. Without a space, find
        // gives npos and adding 1 wraps to 0, so the whole line is compared.
        for (std::string line; std::getline(lines, line); ++variables)
            EXPECT_EQ(line.substr(line.find(' ') + 1), "ok") << line;
        // Catches a script that prints too little: nine coordinates, stappen and four aspects make
        // 14.
        EXPECT_EQ(variables, 14u) << r.output;
    }
}

TEST_F(BenchmarkFiles, ReproducibleByteForByte) {
    test::TempDir again;
    // Anything that changes from run to run, such as a clock time in the history attribute, would
    // break the comparison of these files with those of the set-up.
    write_benchmark_variant(*inputs_, again.path(), "20210618", true, 1);
    for (auto dataset : scoring::BenchmarkSet::dataset_names)
        EXPECT_EQ(
            test::read_file(file(dataset, true)),
            test::read_file(again.path() / scoring::benchmark_file_name("20210618", dataset, true)))
            << dataset;
    // The two folders differ, so the manifest cannot hold the path it was written to either.
    const auto manifest = scoring::benchmark_manifest_name("20210618", true);
    EXPECT_EQ(test::read_file(dir_->path() / manifest), test::read_file(again.path() / manifest));
}

// The program directory's own files, when this build made them.
TEST(ShippedBenchmark, HoldsAtLeastAMillionScenariosPerVariant) {
    const char* app = std::getenv("SLIK_APP_DIR");
    // GTEST_SKIP returns from the test, so the code below can rely on app being set.
    if (!app) GTEST_SKIP() << "the program directory's data is not generated in this build";
    const auto dir = std::filesystem::path(app) / "Local_scripts" / "Benchmarks";
    for (bool em : {true, false}) {
        const auto set = scoring::load_benchmark_data(dir, "20210618", em);
        const auto table = scoring::reduce_benchmark_sum(set.sum(), true);
        EXPECT_GE(table.rows(), 1000000u);
        const auto manifest = scoring::read_benchmark_manifest(
            dir / scoring::benchmark_manifest_name("20210618", em));
        EXPECT_TRUE(
            manifest.find(scoring::benchmark_file_name("20210618", "sum", em))->mapped_sums);
        for (std::size_t a = 0; a < 4; ++a) EXPECT_TRUE(std::isfinite(table.minimum[a]));
    }
}

// The files describe themselves: a reader without our documentation learns from the file
// what each variable is, in which unit, and that NaN marks an absent stage.
TEST_F(BenchmarkFiles, EveryFileAndVariableDescribesItself) {
    // The length is asked first because netCDF does not promise a null byte at the end of
    // attribute text. A missing or numeric attribute gives nullopt; an empty text still counts as
    // present, since the callers only test for a value.
    const auto text_attribute = [](int nc, int var,
                                   const char* name) -> std::optional<std::string> {
        std::size_t length = 0;
        if (nc_inq_attlen(nc, var, name, &length) != NC_NOERR) return std::nullopt;
        std::string value(length, '\0');
        if (nc_get_att_text(nc, var, name, value.data()) != NC_NOERR) return std::nullopt;
        return value;
    };
    for (bool em : {true, false})
        for (std::string_view dataset : scoring::BenchmarkSet::dataset_names) {
            SCOPED_TRACE(std::string(dataset) + (em ? " True" : " False"));
            int nc = -1;
            ASSERT_EQ(nc_open(file(dataset, em).c_str(), NC_NOWRITE, &nc), NC_NOERR);
            for (const char* global : {"Conventions", "title", "history", "source"})
                EXPECT_TRUE(text_attribute(nc, NC_GLOBAL, global)) << global;
            int variables = 0;
            ASSERT_EQ(nc_inq_nvars(nc, &variables), NC_NOERR);
            // netCDF numbers the variables of a file from 0 without gaps, so counting up to the
            // total visits each one.
            for (int v = 0; v < variables; ++v) {
                char name[NC_MAX_NAME + 1] = {};
                nc_inq_varname(nc, v, name);
                EXPECT_TRUE(text_attribute(nc, v, "long_name")) << name;
                EXPECT_TRUE(text_attribute(nc, v, "units")) << name;
            }
            // A stage that a chain lacks is NaN, and the file says so.
            if (dataset != "sum" && dataset != "norm") {
                int var = -1;
                ASSERT_EQ(nc_inq_varid(nc, "kosten_baten", &var), NC_NOERR);
                // Starts as a number, so the NaN check below passes only on a value read from the
                // file.
                float fill = 0.0f;
                ASSERT_EQ(nc_get_att_float(nc, var, "_FillValue", &fill), NC_NOERR);
                EXPECT_TRUE(std::isnan(fill));
            }
            nc_close(nc);
        }
}
