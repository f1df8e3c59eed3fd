#pragma once

// The low, central and high estimate of every catalogue value that can enter the five
// chains, as the program directory ships them beside the reference tables.

#include "assessment/catalogue_domains.hpp"

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace slik::assessment {

/// One catalogue value: its parameter-matrix row and column label and its three estimates,
/// laag <= waarde <= hoog.
struct ValueRange {
    std::string row;
    std::string column;
    double laag = 0.0, waarde = 0.0, hoog = 0.0;
};

struct CatalogueRanges {
    std::vector<ValueRange> values;
    /// The domain of every parameter, from the file beside the ranges; the samples never
    /// leave it.
    CatalogueDomains domains;

    /// The range of one value; nullptr when it has none.
    const ValueRange* find(std::string_view row, std::string_view column) const;
};

/// The sheet of the catalogue that holds the values of a parameter-matrix column ("kant_h"
/// → "Op de kant"), where column A names each parameter as the matrix rows do; the label
/// itself for a column the catalogue has no sheet for.
std::string catalogue_sheet_of_column(std::string_view column_label);

/// "<version_date>_bandbreedtes.json"
std::string catalogue_ranges_file_name(std::string_view version_date);
/// The file in a program directory's benchmark folder, matched without regard to case.
std::filesystem::path catalogue_ranges_path(const std::filesystem::path& program_dir,
                                            std::string_view version_date);

/// The column names of the stored table, in order.
inline constexpr std::string_view range_columns[] = {"parameter", "kolom", "laag", "waarde",
                                                     "hoog"};

/// Parses the table in the split orientation (index, columns, data). MissingEntryError in
/// Dutch naming `file_name` and the row that cannot be used.
CatalogueRanges parse_catalogue_ranges(std::string_view json, std::string_view file_name);
/// Reads and parses the file. MissingEntryError naming it when it is missing or unreadable.
CatalogueRanges load_catalogue_ranges(const std::filesystem::path& file);
/// The ranges of a program directory with the domains beside them, both required.
CatalogueRanges load_catalogue_ranges_and_domains(const std::filesystem::path& program_dir,
                                                  std::string_view version_date);

}  // namespace slik::assessment
