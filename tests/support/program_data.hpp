#pragma once

// A small program directory made once per test program from the shipped data sources: the
// reference tables, the chain template table and both benchmark variants of a small grid,
// with the parameter matrix a read of the shipped workbooks would publish. No workbooks and
// no pictures.

#include "Local_scripts/Scripts/parameter_matrix.hpp"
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

/// The parameter matrix as a read of the variables workbook would publish it.
void publish_catalogue(catalogue::CatalogueState& state);

}  // namespace slik::test
