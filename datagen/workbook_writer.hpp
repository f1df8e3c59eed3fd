#pragma once

#include "datagen/catalogue_source.hpp"

#include <filesystem>

namespace slik::datagen {

/// Writes "Catalogus_outline.xlsx" from the catalogue.
void write_catalogue_workbook(const Catalogue& catalogue, const std::filesystem::path& file);

/// Writes "Invul_tabel_bdvariabelen_V9.xlsx": every value cell a standard external link to
/// the catalogue edit copy beside it, its cached value (and the link part's cached sheet
/// data) taken by evaluating the links against the catalogue as written. ValueError when a
/// link does not evaluate to the catalogue's value.
void write_variables_workbook(const Catalogue& catalogue, const std::filesystem::path& file);

}  // namespace slik::datagen
