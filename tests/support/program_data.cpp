/*
 * Builds a small program directory once from the JSON sources in the source tree and serves it to
 * the tests. The first call of any public function here writes the tables and both benchmark
 * variants to disk, and later calls reuse them. The benchmark and chain template functions read
 * those files back with the same folder and version constants that named them, so writer and
 * loader agree on the paths. The matrix and the layer thicknesses stay in memory and go straight
 * into a catalogue state.
 */
#include "tests/support/program_data.hpp"

#include "scoring/benchmark_loading.hpp"
#include "assessment/application_chains.hpp"
#include "assessment/catalogue_ranges.hpp"
#include "catalogue/reference_tables.hpp"
#include "datagen/benchmark_generator.hpp"
#include "datagen/catalogue_source.hpp"
#include "datagen/chain_source.hpp"
#include "datagen/output_file.hpp"
#include "tests/support/temp_dir.hpp"

namespace slik::test {

namespace {

ProgramData make_program_data() {
    // Static, so the folder outlives this call. Its construction ends before that of the data kept
    // by program_data(), so at exit it is removed after that data is destroyed.
    static TempDir root;
    ProgramData data;
    data.dir = root.path() / "app";
    const std::filesystem::path source = std::filesystem::path(SLIK_SOURCE_DIR) / "data";
    const std::filesystem::path benchmarks = data.dir / scoring::benchmark_folder;
    std::filesystem::create_directories(benchmarks);
    const std::string version(scoring::data_version_date);

    const datagen::Catalogue catalogue = datagen::load_catalogue(source / "catalogue.json");
    const datagen::ChainSource chains = datagen::load_chains(source / "chains.json");
    data.matrix =
        std::make_shared<scoring::ParameterMatrix>(datagen::parameter_matrix(catalogue, 0));
    data.laagdiktes = {datagen::layer_thickness(catalogue, "storten"),
                       datagen::layer_thickness(catalogue, "op de kant"),
                       datagen::layer_thickness(catalogue, "doorgangsdepot"),
                       datagen::layer_thickness(catalogue, "weilanddepot")};
    datagen::write_text_file(benchmarks / catalogue::reference_tables_file_name(version),
                             datagen::reference_tables(catalogue).dump());
    datagen::write_text_file(benchmarks / assessment::chain_template_file_name(version),
                             datagen::chain_table_json(chains).dump());
    datagen::write_text_file(benchmarks / assessment::catalogue_ranges_file_name(version),
                             datagen::catalogue_ranges_table(catalogue).dump());
    datagen::write_text_file(benchmarks / assessment::catalogue_domains_file_name(version),
                             datagen::catalogue_domains_table(catalogue).dump());

    // The chain row and parameter set counts come from the sources loaded above, so those must be
    // read first. The axes are then replaced before benchmark_inputs(), which works from the grid
    // as it stands.
    datagen::ScenarioGrid grid =
        datagen::load_grid(source / "benchmark_grid.json", "shipped", chains.rows.size(),
                           catalogue.parameter_sets.size());
    // A small population keeps the tests fast; the labels still spread over six bins.
    grid.axes[datagen::OC] = {2, 10};
    grid.axes[datagen::age] = {7.5};
    grid.axes[datagen::bulk_dens] = {1200};
    grid.axes[datagen::d_layer] = {0.5, 1};
    grid.axes[datagen::dist1] = {5, 20};
    grid.axes[datagen::dist2] = {15};
    grid.axes[datagen::vol_her] = {50, 100};
    // The seven lists above cross to 2 x 1 x 1 x 2 x 2 x 1 x 2 = 16 combinations; an axis not set
    // here keeps its loaded values.
    const datagen::BenchmarkInputs inputs = datagen::benchmark_inputs(catalogue, chains, grid);
    for (bool sed : {true, false})
        datagen::write_benchmark_variant(inputs, benchmarks, version, sed, 4);
    return data;
}

}  // namespace

const ProgramData& program_data() {
    // If the build throws, the static stays unset and the next call builds again.
    static const ProgramData data = make_program_data();
    return data;
}

// The last argument is the inverse of the choice: true loads with (true, false), false with
// (false, true). Each call loads from disk again.
scoring::Benchmark program_benchmark(bool sediment) {
    return scoring::load_benchmark(program_data().dir / scoring::benchmark_folder,
                                   std::string(scoring::data_version_date), sediment, !sediment);
}

assessment::ChainTemplateTable program_chain_templates() {
    return assessment::load_chain_template_table(
        program_data().dir / scoring::benchmark_folder /
        assessment::chain_template_file_name(scoring::data_version_date));
}

void publish_catalogue(catalogue::CatalogueState& state) {
    state.publish_laagdiktes(program_data().laagdiktes);
    state.publish_idx_cat(program_data().matrix);
}

}  // namespace slik::test
