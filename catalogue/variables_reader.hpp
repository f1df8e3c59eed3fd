#pragma once

#include "assessment/catalogue_ranges.hpp"
#include "catalogue/catalogue_state.hpp"
#include "catalogue/excel_application.hpp"
#include "catalogue/reference_tables.hpp"
#include "common/value.hpp"

#include <array>
#include <filesystem>
#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace slik::catalogue {

inline constexpr const char* kVariablesWorkbook = "Invul_tabel_bdvariabelen_V9.xlsx";
inline constexpr const char* kCatalogueWorkbook = "Catalogus_outline.xlsx";
/// The catalogue edit copy, which every workbook task opens and the user edits; file names
/// are matched without regard to case.
inline constexpr const char* kCatalogueEditCopy = "Catalogus_outline_edit.xlsx";

/// The rows of sheet 1 that hold no parameters.
inline constexpr std::array<const char*, 9> kNonParameterRows = {"MKBA",
                                                                 "Volumes",
                                                                 "Emissies",
                                                                 "Natuur en systeem",
                                                                 "Laagdikte",
                                                                 "ecologie",
                                                                 "ruimtegebruik/filevorming",
                                                                 "sociale impact",
                                                                 "bodem en grondwater"};
/// The headers of the layer-thickness columns, in the order of laagdiktes.
inline constexpr std::array<const char*, 4> kLayerColumns = {"storten", "op de kant",
                                                             "doorgangsdepot", "weilanddepot"};
/// The header whose value 25 removes a row from the parameters.
inline constexpr const char* kPushBoatHeader = "schuifboot";

/// The workbook password from SLIKWIJZER_WORKBOOK_PASSWORD; nothing when unset or empty.
std::optional<std::string> workbook_password_from_environment();

/// The reader's view of the project answers. Each call must be safe from any thread
/// (ProjectAnswers locks internally).
struct AnswersAccess {
    /// The answer "Hoeveelheid vrijkomende baggerspecie" as stored, or nothing.
    std::function<std::optional<Value>()> volume_answer;
    /// Records the volume answer the capacity share was computed for.
    std::function<void(const Value&)> set_bb_trigger;
};

/// Everything a workbook read needs.
struct ReaderContext {
    /// The folder of the workbooks the reads open and save: the catalogue working copy and
    /// the variables workbook (the program directory, or the user's folder when installed).
    std::filesystem::path workbook_dir;
    /// The folder of the catalogue workbook as shipped, which the working copy starts from.
    std::filesystem::path shipped_dir;
    std::optional<std::string> workbook_password;
    /// The reference matrix; the parameter matrix takes its labels from it.
    std::shared_ptr<const ReferenceTable> catalogus_matrix;
    /// The ranges and domains every value read is checked against.
    std::shared_ptr<const assessment::CatalogueRanges> catalogue_ranges;
    AnswersAccess answers;
    CatalogueState* state = nullptr;
    /// Creates the spreadsheet application by excel_error; tests put in their own.
    std::function<std::unique_ptr<Application>(int excel_error)> create_application =
        catalogue::create_application;
    /// Where the progress lines go.
    std::ostream* progress = nullptr;  // nullptr: standard output
};

/// The values of sheet 1, A1 to S24: 24 rows of 19.
using SheetValues = std::vector<std::vector<Value>>;

/// The range a read takes from the open variables workbook: sheet 1, A1 to S24.
SheetValues read_sheet_values(Workbook& variables);

/// For each cell of SheetValues, where its value was typed: the catalogue cell its formula
/// links to, as "Storten!B5"; empty for a cell that links nowhere.
using SheetSources = std::vector<std::vector<std::string>>;

/// The sources of sheet 1, A1 to S24: the first reference to another workbook in each
/// cell's formula (as in "=ROUND([1]Graafmachine!$B$5,2)").
SheetSources read_sheet_sources(Workbook& variables);

/// For each cell of SheetValues that holds an error value, where that error arose, as a
/// message names it ("Variabelen!L3 van Invul_tabel_bdvariabelen_V9.xlsx"); empty for the
/// other cells.
SheetSources read_error_origins(Workbook& variables);

/// The warnings of the workbooks' last recalculation, one Dutch line each.
std::vector<std::string> formula_warnings(const Workbook& workbook);

/// The layer thicknesses from the first row named "Laagdikte". MissingEntryError for a
/// missing header or row.
Laagdiktes read_laagdiktes(const SheetValues& values);

/// The parameter matrix built from the sheet values, and the volume answer its capacity
/// share was computed for (nothing when the volume was absent or not a number).
struct BuiltMatrix {
    std::shared_ptr<const scoring::ParameterMatrix> matrix;
    std::optional<Value> bb_trigger;
    /// Values inside their domain but outside the benchmark's range, one Dutch line each.
    std::vector<std::string> notes;
};

/// Builds the parameter matrix from the sheet values. MissingEntryError for a missing
/// header or "Laagdikte" row, ValueError for a row or column count that differs from the
/// reference matrix, TypeError for a text in a parameter or capacity cell and for a number
/// that is not finite (NaN, infinity). With checks, also TypeError for a parameter,
/// capacity or layer thickness outside its domain (MissingEntryError for a parameter
/// without one), and a note for each value outside the benchmark's range. The messages are
/// Dutch; with sources a wrong value is named by the catalogue cell where it was typed.
BuiltMatrix build_idx_cat(const SheetValues& values, const ReferenceTable& reference,
                          const std::optional<Value>& volume_answer,
                          const SheetSources* sources = nullptr,
                          const SheetSources* error_origins = nullptr,
                          const assessment::CatalogueRanges* checks = nullptr);

/// Reads the variables workbook through a new instance, refreshes and saves it, checks every
/// value, and publishes laagdiktes, then BB_trigger when the volume is usable, then idx_cat;
/// nothing when a value is refused. Catches nothing.
void catalogus_read_write(const ReaderContext& context);

enum class VariablesSave {
    in_place,
    /// After the user edited the catalogue: saved over itself, taking the other session's
    /// changes.
    taking_other_session_changes,
};

/// Brings the variables workbook up to date with the catalogue edit copy in an instance of
/// its own: open both with link updating, refresh, save. Holds the workbook task lock.
void refresh_variables_workbook(const ReaderContext& context,
                                VariablesSave save = VariablesSave::in_place);

enum class StartupOutcome {
    done,
    /// The read failed for lack of permission: the caller shows its pop-up.
    permission_denied,
    /// Any other failure of the refresh or the read; nothing is shown.
    failed,
};

/// The start-up refresh (the body of the start-up thread): refresh, then read. Catches
/// every failure and tells the caller what happened.
StartupOutcome catalogus_update(const ReaderContext& context);

}  // namespace slik::catalogue
