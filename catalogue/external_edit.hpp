#pragma once

// The catalogue edited in the user's own spreadsheet program: what Slikwijzer checks when the
// user comes back. The program must have closed the file (its lock file gone), saved it as
// .xlsx (not beside it in another format, nor in another format under its name), and the
// cells that changed are listed for the user before anything is scored with them.

#include "catalogue/xlsx/cell.hpp"

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace slik::catalogue {

/// Every cell value of a workbook after recalculation, by sheet and cell, in the workbook's
/// sheet order and then reading order.
struct CatalogueSnapshot {
    std::vector<std::string> sheets;
    std::map<std::pair<std::size_t, std::uint64_t>, xlsx::CellValue> cells;
};

/// Opens the workbook and recalculates every formula. Throws what opening and recalculating
/// throw (FormatError for a file that is no workbook).
CatalogueSnapshot snapshot_workbook(const std::filesystem::path& file,
                                    const std::optional<std::string>& password);

/// One cell whose value differs; `before` is empty for a new cell, `after` for a cleared one.
struct ChangedCell {
    std::string sheet;
    xlsx::CellRef at;
    xlsx::CellValue before, after;
};

/// The cells whose values differ, in the order of `after`'s sheets (a sheet only `before`
/// has comes last) and reading order.
std::vector<ChangedCell> changed_cells(const CatalogueSnapshot& before,
                                       const CatalogueSnapshot& after);

/// "Graafmachine!B5: 6 → 46", with Dutch numbers, quoted texts and "leeg" for an empty cell.
std::string describe(const ChangedCell& change);

/// The lock files that say a spreadsheet program still has the file open: LibreOffice's
/// ".~lock.NAME#" and Excel's "~$NAME" (for long names Excel drops the first two letters:
/// "~$talogus_outline_edit.xlsx"). Only those that exist.
std::vector<std::filesystem::path> lock_files_of(const std::filesystem::path& file);

/// A copy of the file in another spreadsheet format beside it (same name, extension .ods,
/// .fods, .xls, .xlsm, .xlsb or .csv), written at or after `since`; nothing when none.
std::optional<std::filesystem::path> other_format_copy(const std::filesystem::path& file,
                                                       std::filesystem::file_time_type since);

/// What the user's return from the spreadsheet program gives: a Dutch refusal (title and
/// text) while the file cannot be taken back, or the cells that changed.
struct ExternalReturn {
    std::optional<std::pair<std::string, std::string>> refusal;
    std::vector<ChangedCell> changes;
};

/// The checks in order: the lock files, a copy in another format, the file itself read as a
/// workbook (a file saved in another format under its name is refused naming the reason);
/// then the changes against `before`.
ExternalReturn check_external_return(const std::filesystem::path& file,
                                     const std::optional<std::string>& password,
                                     std::filesystem::file_time_type since,
                                     const CatalogueSnapshot& before);

}  // namespace slik::catalogue
