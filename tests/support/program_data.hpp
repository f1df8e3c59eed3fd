#pragma once

// A small program directory made once per test program from the shipped data sources: the
// reference tables, the chain template table and both benchmark variants of a small grid,
// with the parameter matrix a read of the shipped workbooks would publish. No workbooks and
// no pictures.

#include "scoring/benchmark_loading.hpp"
#include "scoring/parameter_matrix.hpp"
#include "assessment/application_chains.hpp"
#include "catalogue/catalogue_state.hpp"

#include <filesystem>
#include <memory>

namespace slik::test {

struct ProgramData {
    std::filesystem::path dir;
    std::shared_ptr<const scoring::ParameterMatrix> matrix;
    catalogue::Laagdiktes laagdiktes;
};
const ProgramData& program_data();

/// The benchmark of the program directory, loaded as at start-up (with or without the
/// sediment's emissions; the variant without in single precision, as the switch reloads it).
scoring::Benchmark program_benchmark(bool sediment);
/// The chain template table of the program directory.
assessment::ChainTemplateTable program_chain_templates();

/// The parameter matrix as a read of the variables workbook would publish it.
void publish_catalogue(catalogue::CatalogueState& state);

}  // namespace slik::test
