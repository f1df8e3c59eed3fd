// A typical batch resolves every lookup of its five chains against the matrix the shipped
// workbook gives, with finite sums, and is labelled among the benchmark.

#include "scoring/benchmark_loading.hpp"
#include "scoring/chain_evaluation.hpp"
#include "assessment/application_chains.hpp"
#include "assessment/project_answers.hpp"
#include "assessment/score_computation.hpp"
#include "catalogue/reference_tables.hpp"
#include "catalogue/variables_reader.hpp"
#include "catalogue/xlsx/workbook.hpp"
#include "datagen/workbook_writer.hpp"
#include "tests/datagen/datagen_fixture.hpp"
#include "tests/support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

using namespace slik;

namespace {

// Takes one ordinary batch through the assessment in two ways: chain by chain down to the sums,
// and through the calculator to labels. shipped_matrix writes the catalogue out as a workbook and
// tables, then reads them back into the lookup matrix, layer thicknesses and chain templates.
// typical_batch supplies the answers. Both tests give the two helpers the same volume, 10000,
// because the matrix is built for one volume. The checks go by chain position, with landfill
// first.
assessment::ProjectAnswers typical_batch(double volume, double landfill_km, double depot_km,
                                         int organic) {
    assessment::ProjectAnswers a;
    a.put("Hoeveelheid vrijkomende baggerspecie", volume);
    a.put("Transportafstand naar de dichtstbijzijnde stort", landfill_km);
    a.put("Transportafstand naar het dichtstbijzijnde doorgangsdepot", depot_km);
    a.store_classes("Klasse industrie", "Klasse B", "Verspreidbaar over aangrenzend perceel");
    a.add_distance_defaults();
    // Sand, silt and clay add up to 100; the organic fraction is given separately and is not part
    // of that sum.
    a.put("Zand fractie", 60.0);
    a.put("Silt fractie", 30.0);
    a.put("Klei fractie", 10.0);
    a.put("Organische fractie", static_cast<double>(organic));
    return a;
}

// What the assessment reads besides the answers. The tests pass the matrix on by reference, so
// this object has to outlive those calls.
struct ShippedMatrix {
    std::shared_ptr<const scoring::ParameterMatrix> idx_cat;
    assessment::Laagdiktes laagdiktes;
    assessment::ChainTemplateTable chains;
};

// The folder is filled before it is read: the loaders open the files that the two writers have
// just put there. The volume goes into the matrix, so another volume needs another call.
ShippedMatrix shipped_matrix(const std::filesystem::path& dir, double volume) {
    const auto cat = test::shipped_catalogue();
    datagen::write_variables_workbook(cat, dir / "Invul_tabel_bdvariabelen_V9.xlsx");
    test::write_tables(dir);
    const auto book = xlsx::Workbook::open(dir / "Invul_tabel_bdvariabelen_V9.xlsx");
    catalogue::SheetValues values;
    for (const auto& row : book.sheet(0).range("A1:S24")) {
        // Each of the 19 cells from A to S adds exactly one value, and anything but a number or a
        // text adds an empty one. Skipping empty cells would shift the later ones into the wrong
        // columns.
        auto& out = values.emplace_back();
        for (const auto& cell : row) {
            if (const auto* d = std::get_if<double>(&cell))
                out.emplace_back(*d);
            else if (const auto* s = std::get_if<std::string>(&cell))
                out.emplace_back(*s);
            else
                out.emplace_back();
        }
    }
    const auto benchmarks = dir / "Local_scripts" / "Benchmarks";
    const auto reference = catalogue::load_catalogus_matrix(benchmarks / "20210618_ref_scens.json");
    ShippedMatrix m;
    const Value volume_value = volume;
    m.idx_cat = catalogue::build_idx_cat(values, reference, volume_value).matrix;
    m.laagdiktes = catalogue::read_laagdiktes(values);
    m.chains = assessment::load_chain_template_table(benchmarks / "20210618_df_ketens.json");
    return m;
}

}  // namespace

TEST(TypicalBatch, EveryChainResolvesItsLookupsWithFiniteSums) {
    test::TempDir dir;
    const auto m = shipped_matrix(dir.path(), 10000);
    const auto answers = typical_batch(10000, 20, 15, 5);
    assessment::ScoreState state;
    assessment::update_distances(answers, state);
    const auto inputs = assessment::user_input_table(answers, *m.idx_cat, m.laagdiktes, state);
    const auto ketens = assessment::initial_ketens();

    // One row per chain and one column per stage, with an empty text for a stage the chain lacks:
    // the landfill chain leaves columns 2 and 3 empty. The last column also names the chain in
    // failure messages.
    const std::array<std::array<const char*, 5>, 5> expected_keys = {{
        {"draadkraan", "schip", "", "", "storten"},
        {"graafmachine", "", "", "", "kant"},
        {"snijkopzuiger", "leiding", "doorgangsdepot", "as", "oever"},
        {"snijkopzuiger", "leiding", "doorgangsdepot", "as", "dijk"},
        {"snijkopzuiger", "leiding", "", "", "weiland"},
    }};
    for (bool emissions : {true, false})
        for (bool contaminated : {false, true}) {
            // Assembled anew for each of the four flag combinations, so nothing carries over from
            // one to the next.
            auto chains = assessment::assemble_chains(ketens, m.chains);
            for (std::size_t i = 0; i < 5; ++i) {
                for (std::size_t s = 0; s < 5; ++s)
                    EXPECT_EQ(chains[i].rows[s].stappen.value_or(""), expected_keys[i][s])
                        << i << "," << s;
                const auto& in = inputs[i];
                EXPECT_FALSE(std::isnan(in.volume_her)) << i;
                // Declared outside ASSERT_NO_THROW, which runs its statement in a block of its
                // own; declared in there, sum would be gone before the checks.
                scoring::ChainRow sum;
                ASSERT_NO_THROW(sum = scoring::calc_keten_vals(in.dis1, in.dis2, in.volume_her,
                                                               *m.idx_cat, in.age, in.OC_p,
                                                               in.bulk_density, in.d_layer,
                                                               chains[i], emissions, contaminated))
                    << expected_keys[i][4];
                for (double v : {sum.kosten_baten, sum.emissies, sum.volumes, sum.natuur_sys})
                    EXPECT_TRUE(std::isfinite(v))
                        << expected_keys[i][4] << " emissions " << emissions;
                // The signs are strict, so a sum of zeros, though finite, fails here.
                EXPECT_LT(sum.kosten_baten, 0.0) << expected_keys[i][4];
                EXPECT_GT(sum.emissies, 0.0) << expected_keys[i][4];
            }
        }
    // The landfill distance of the answers reaches the landfill chain.
    EXPECT_DOUBLE_EQ(inputs[0].dis1, 20.0);
    // Chain 2 passes through the doorgangsdepot, so its dis1 is the depot's 15 and not the
    // landfill's 20.
    EXPECT_DOUBLE_EQ(inputs[2].dis1, 15.0);
}

TEST(TypicalBatch, LabelledAmongTheBenchmark) {
    test::TempDir dir;
    const auto m = shipped_matrix(dir.path(), 10000);
    const auto answers = typical_batch(10000, 20, 15, 5);

    // The shipped population when this build made it, else a small one of the same kind.
    std::filesystem::path benchmarks = dir.path() / "bench";
    if (const char* app = std::getenv("SLIK_APP_DIR"))
        benchmarks = std::filesystem::path(app) / "Local_scripts" / "Benchmarks";
    else {
        const auto cat = test::shipped_catalogue();
        const auto chains = test::shipped_chains();
        const auto in = datagen::benchmark_inputs(
            cat, chains, test::small_grid(chains.rows.size(), cat.parameter_sets.size()));
        // Only the variant that is loaded below gets written. The bench folder is not made here,
        // so the writer has to create it.
        datagen::write_benchmark_variant(in, benchmarks, "20210618", true, 2);
    }
    const auto set = scoring::load_benchmark_data(benchmarks, "20210618", true);
    const auto table = scoring::reduce_benchmark_sum(set.sum(), false);

    const auto ketens = assessment::initial_ketens();
    assessment::ScoreState state;
    // Filled by position, so the order must follow the members of ScoreInputs. The four values of
    // 0.25 add up to 1.
    const assessment::ScoreInputs inputs{answers, *m.idx_cat, m.laagdiktes,
                                         table,   true,       {0.25, 0.25, 0.25, 0.25},
                                         ketens,  m.chains,   {}};
    const auto result = assessment::calculator(inputs, state);
    std::string labels;
    for (const auto& row : result.labels) {
        // Has to stop the test on failure, because the label is dereferenced further down.
        ASSERT_TRUE(row.ce_label.has_value()) << row.toepassing;
        EXPECT_TRUE(std::isfinite(row.ce_score_numeriek));
        labels += row.toepassing + "=" + *row.ce_label + " ";
    }
    RecordProperty("labels", labels);
    std::cout << "labels of the typical batch: " << labels << "\n";
    // Landfill is the least circular of the five.
    for (std::size_t i = 1; i < 5; ++i)
        EXPECT_LT(result.labels[0].ce_score_numeriek, result.labels[i].ce_score_numeriek) << i;
}
