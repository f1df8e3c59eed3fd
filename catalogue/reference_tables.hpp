#pragma once

#include "common/value.hpp"

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace slik::catalogue {

/// A stored table in the "split" orientation: row labels, column labels, rows of values
/// (null is empty).
struct ReferenceTable {
    std::vector<std::string> index;
    std::vector<std::string> columns;
    std::vector<std::vector<Value>> data;
};

/// "<version_date>_ref_scens.json"
std::string reference_tables_file_name(std::string_view version_date);

/// The reference tables file "<version>_ref_scens.json": a JSON array of tables.
/// MissingEntryError when the file is missing or unreadable or a table is malformed.
std::vector<ReferenceTable> load_reference_tables(const std::filesystem::path& file);

/// Element 0 of the reference tables file, the reference matrix `catalogus_matrix`.
ReferenceTable load_catalogus_matrix(const std::filesystem::path& file);

}  // namespace slik::catalogue
