/*
 * Runs load_startup_data against program directories on disk and checks both the data it returns
 * and the error it raises. Tests that only read use the shared directory of program_data(); a test
 * that edits, renames or removes a file first takes its own copy, so the others keep seeing intact
 * data. Most calls pass default_settings(); the settings test leaves that argument out, which
 * makes the load read settings.ini from the directory.
 */
#include "session/startup_data.hpp"

#include "catalogue/reference_tables.hpp"
#include "common/errors.hpp"
#include "tests/support/program_data.hpp"
#include "tests/support/temp_dir.hpp"

#include <gtest/gtest.h>

namespace slik::session {
namespace {

namespace fs = std::filesystem;
using test::program_data;

// A copy of the small program directory that a test may change.
fs::path copy_of_program_data(const test::TempDir& temp) {
    // The path lies under temp, so each caller keeps its TempDir alive for as long as it uses the
    // directory. Only the benchmark folder is copied: there is no settings.ini until a test writes
    // one.
    const fs::path dir = temp.path() / "app";
    // The copy makes the last folder itself: MinGW's library refuses to copy a folder's
    // contents into one that exists.
    fs::create_directories((dir / scoring::benchmark_folder).parent_path());
    fs::copy(program_data().dir / scoring::benchmark_folder, dir / scoring::benchmark_folder,
             fs::copy_options::recursive);
    return dir;
}

TEST(StartupData, LoadsEverythingStartUpNeeds) {
    const StartupData data = load_startup_data(program_data().dir, default_settings());
    EXPECT_EQ(data.paths.data_dir, program_data().dir);
    EXPECT_EQ(data.version_date, "20210618");
    EXPECT_EQ(data.benchmark_dir(), program_data().dir / "Local_scripts/Benchmarks");
    // ASSERT rather than EXPECT, because the next line dereferences the pointer and must not run
    // when it is empty.
    ASSERT_TRUE(data.catalogus_matrix);
    EXPECT_EQ(data.catalogus_matrix->index.size(), program_data().matrix->rows());
    ASSERT_TRUE(data.chain_table);
    EXPECT_GE(data.chain_table->rows.size(), 41u);
    ASSERT_TRUE(data.catalogue_ranges);
    EXPECT_FALSE(data.catalogue_ranges->values.empty());
    ASSERT_TRUE(data.benchmark);
    EXPECT_TRUE(data.emission_sed);
    // The state goes with emission_sed: 1 here with sediment emissions, 0 in the next test without
    // them.
    EXPECT_EQ(data.prev_check_state, 1);
    EXPECT_TRUE(data.benchmark->data_benchmark.emissions_from_sed);
    EXPECT_FALSE(data.benchmark->df_all_sum.single_precision());
}

TEST(StartupData, WithoutSedimentEmissionsAsARefreshAfterTheSwitch) {
    // Without sediment emissions another variant of the benchmark is loaded, and its sums are in
    // single precision where those of the default variant are not.
    const StartupData data =
        load_startup_data(program_data().dir, default_settings(), {.emission_sed = false});
    EXPECT_FALSE(data.emission_sed);
    EXPECT_EQ(data.prev_check_state, 0);
    EXPECT_FALSE(data.benchmark->data_benchmark.emissions_from_sed);
    EXPECT_TRUE(data.benchmark->df_all_sum.single_precision());
}

TEST(StartupData, ReadsTheSettingsOfTheProgramDirectory) {
    test::TempDir temp;
    const fs::path dir = copy_of_program_data(temp);
    test::write_file(dir / "settings.ini", "mail_to = beheer@example.org\n");
    EXPECT_EQ(load_startup_data(dir).settings.mail_to, "beheer@example.org");
    // A line without an equals sign is no setting. The load must then fail instead of carrying on
    // with defaults.
    test::write_file(dir / "settings.ini", "geen instelling\n");
    EXPECT_THROW(load_startup_data(dir), ValueError);
}

TEST(StartupData, DataFileNamesInAnyCase) {
    test::TempDir temp;
    const fs::path dir = copy_of_program_data(temp);
    const fs::path benchmarks = dir / scoring::benchmark_folder;
    // Only the case of letters changes, in the stem, the extension or both, so on a case-sensitive
    // file system an exact name lookup would miss these files.
    fs::rename(benchmarks / "20210618_ref_scens.json", benchmarks / "20210618_REF_SCENS.JSON");
    fs::rename(benchmarks / "20210618_df_ketens.json", benchmarks / "20210618_DF_Ketens.json");
    fs::rename(benchmarks / "20210618_bandbreedtes.json",
               benchmarks / "20210618_Bandbreedtes.JSON");
    EXPECT_NO_THROW(load_startup_data(dir, default_settings()));
}

TEST(StartupData, AMissingFileIsNamed) {
    for (const char* file :
         {"20210618_ref_scens.json", "20210618_df_ketens.json", "20210618_bandbreedtes.json",
          "20210618_domeinen.json", "20210618_scens_ds_sum_demo_emissions_from_sed_True.nc"}) {
        SCOPED_TRACE(file);
        // A fresh copy for each name, so exactly one file is missing per round and the error can
        // only be about that one.
        test::TempDir temp;
        const fs::path dir = copy_of_program_data(temp);
        fs::remove(dir / scoring::benchmark_folder / file);
        try {
            load_startup_data(dir, default_settings());
            // Reached only when the load did not throw. ADD_FAILURE records this without ending
            // the loop, so the remaining names are still tried.
            ADD_FAILURE() << "no failure";
        } catch (const MissingEntryError& e) {
            EXPECT_NE(std::string(e.what()).find(file), std::string::npos) << e.what();
        }
    }
}

// The ranges name the file and the row that cannot be used, never leaving a value out.
TEST(StartupData, AnUnusableRangeIsNamedWithItsRow) {
    // The JSON stays open after a valid row 0; each case adds row 1 and the closing brackets. That
    // is why the message must say "rij 1". In the second case laag 2 lies above waarde 1.2, which
    // breaks the order laag, waarde, hoog.
    const std::string head =
        R"({"index": ["0", "1"], "columns": ["parameter", "kolom", "laag", "waarde", "hoog"],)"
        R"( "data": [["kosten_uitvoering", "graafmachine", 4, 6, 9], )";
    const struct {
        const char* row;
        const char* says;
    } cases[] = {
        {R"(["CO2_uitvoering", "graafmachine", "laag", 1.2, 1.8]]})", "\"laag\" is geen getal"},
        {R"(["CO2_uitvoering", "graafmachine", 2, 1.2, 1.8]]})", "niet op volgorde"},
        {R"(["CO2_uitvoering", 3, 0.8, 1.2, 1.8]]})", "\"kolom\" is geen tekst"},
        {R"(["CO2_uitvoering", "graafmachine", 0.8]]})", "niet 5 cellen"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.says);
        test::TempDir temp;
        const fs::path dir = copy_of_program_data(temp);
        test::write_file(dir / scoring::benchmark_folder / "20210618_bandbreedtes.json",
                         head + c.row);
        try {
            load_startup_data(dir, default_settings());
            ADD_FAILURE() << "no failure";
        } catch (const MissingEntryError& e) {
            const std::string what = e.what();
            EXPECT_NE(what.find("20210618_bandbreedtes.json, rij 1"), std::string::npos) << what;
            EXPECT_NE(what.find(c.says), std::string::npos) << what;
        }
    }
}

}  // namespace
}  // namespace slik::session
