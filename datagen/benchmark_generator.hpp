#pragma once

// The benchmark population: chains evaluated over the scenario grid with the scoring model,
// written as the seven netCDF datasets of each emission variant.

#include "scoring/chain_table.hpp"
#include "scoring/parameter_matrix.hpp"
#include "datagen/catalogue_source.hpp"
#include "datagen/chain_source.hpp"

#include <array>
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace slik::datagen {

/// The nine scenario coordinates, in the datasets' dimension order.
inline constexpr std::array<std::string_view, 9> coordinate_names = {
    "OC", "age", "bulk_dens", "chain_idx", "d_layer", "dist1", "dist2", "par_idx", "vol_her"};
enum Axis : std::size_t { OC, age, bulk_dens, chain_idx, d_layer, dist1, dist2, par_idx, vol_her };

/// The coordinate values of each axis. chain_idx and par_idx hold whole numbers.
struct ScenarioGrid {
    std::array<std::vector<double>, 9> axes;

    std::size_t points() const;
    /// The coordinates of a flat position, last axis fastest (the files' C order).
    std::array<std::size_t, 9> unflatten(std::size_t flat) const;
};

/// The grid named in data/benchmark_grid.json; chain_idx runs over chain_count rows and
/// par_idx over par_count sets. ValueError for an unknown name or an empty axis.
ScenarioGrid load_grid(const std::filesystem::path& file, const std::string& name,
                       std::size_t chain_count, std::size_t par_count);

/// What one scenario is evaluated from.
struct BenchmarkInputs {
    ScenarioGrid grid;
    std::vector<scoring::ParameterMatrix> parameter_sets;                    ///< by par_idx
    std::vector<std::array<scoring::StepKey, scoring::stage_count>> chains;  ///< by chain_idx
};

BenchmarkInputs benchmark_inputs(const Catalogue& catalogue, const ChainSource& chains,
                                 ScenarioGrid grid);

/// Evaluates the scenario at a flat grid position with calc_keten_vals. The table holds the
/// per-stage values and the sum.
scoring::ChainTable evaluate_scenario(const BenchmarkInputs& inputs, std::size_t flat,
                                      bool emissions_from_sed);

struct GenerationReport {
    std::size_t scenarios = 0;
    double evaluate_seconds = 0;
    double write_seconds = 0;
};

/// Evaluates every scenario on `threads` threads and writes the seven datasets of the
/// variant into directory, each file first under a temporary name and renamed when whole.
GenerationReport write_benchmark_variant(const BenchmarkInputs& inputs,
                                         const std::filesystem::path& directory,
                                         const std::string& version_date, bool emissions_from_sed,
                                         unsigned threads);

}  // namespace slik::datagen
