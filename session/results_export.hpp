#pragma once

// The results as a tidy table, one row per batch and application, and its two files: csv
// as Dutch Excel opens it (UTF-8 with BOM, ';' between fields, a decimal comma) and an xlsx
// workbook of results, inputs and settings. The results screen and slikwijzer-cli both
// write them.

#include "assessment/application_chains.hpp"
#include "assessment/project_answers.hpp"
#include "common/value.hpp"
#include "session/refresh_controller.hpp"

#include <array>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace slik::xlsx {
class Workbook;
}

namespace slik::session {

/// One batch and one application.
struct ResultRow {
    /// The answers' "id", echoed; empty when they have none.
    Value id;
    /// The batch's place in its input, from 0, as the messages number the sets.
    std::size_t set = 0;
    /// Empty in the one row of a batch that could not be scored.
    std::string application;
    bool feasible = false;
    /// The place in the display order, from 1.
    int rank = 0;
    /// D … A++; none for an unscored application or a score that is not a number.
    std::optional<std::string> label;
    /// The weighted score `CE score numeriek`; NaN for the unscored.
    double score = NaN;
    /// The normalised kosten_baten, emissies, volumes and natuur_sys; NaN for the unscored.
    std::array<double, 4> aspects{NaN, NaN, NaN, NaN};
    double kosten_abs = NaN;
    double emissies_abs = NaN;
    /// Why the batch has no results; empty when it has.
    std::string error;
    /// The values of the columns a run adds after the table's own; NaN is empty.
    std::vector<double> extra;
};

/// The column names of the table, in order.
inline constexpr std::array<std::string_view, 14> result_columns = {
    "id",           "set",      "toepassing", "haalbaar",   "rang",       "label",        "score",
    "kosten_baten", "emissies", "volumes",    "natuur_sys", "kosten_abs", "emissies_abs", "fout"};

/// The eight rows of a scored batch, in display order (`sort_status` as on the screen).
std::vector<ResultRow> result_rows(const ScoredAssessment& scored,
                                   const std::vector<std::string>& alternatieven,
                                   std::string_view sort_status, const Value& id, std::size_t set);

/// The one row of a batch that failed.
ResultRow failed_row(const Value& id, std::size_t set, std::string message);

/// The answers of one batch, for the inputs sheet.
struct BatchInputs {
    Value id;
    std::size_t set = 0;
    std::vector<assessment::ProjectAnswers::Entry> answers;
};

/// The settings the batches were scored with, for the settings sheet.
struct ExportSettings {
    std::array<double, 4> weights{0.25, 0.25, 0.25, 0.25};
    bool sediment_emissions = true;
    std::string sort_status = "Beste resultaten";
    assessment::Ketens ketens = assessment::initial_ketens();
    std::string program_version;
    std::string data_version;
    /// The columns the run adds after the table's own (ResultRow::extra).
    std::vector<std::string> extra_columns;
};

/// The csv's first bytes: the BOM and the header line, with the columns a run adds.
std::string csv_header(const std::vector<std::string>& extra_columns = {});
/// One csv line, with its line end.
std::string csv_line(const ResultRow& row);
/// A number as the csv writes it: a decimal comma, as many digits as it takes to read the
/// same double back, never an exponent; empty for NaN.
std::string csv_number(double value);

/// The xlsx export, filled batch by batch: sheet "Resultaten" (the table, a bold header row,
/// number formats), "Invoer" (id, set, vraag, antwoord) and "Instellingen".
class ResultsWorkbook final {
public:
    explicit ResultsWorkbook(ExportSettings settings);
    ~ResultsWorkbook();
    ResultsWorkbook(const ResultsWorkbook&) = delete;
    ResultsWorkbook& operator=(const ResultsWorkbook&) = delete;

    /// ValueError beyond the rows a sheet can hold.
    void add(const std::vector<ResultRow>& rows, const BatchInputs& inputs);
    /// The package bytes, with the settings sheet.
    std::string bytes();
    /// Writes atomically; MissingEntryError naming the file when it cannot be written.
    void save(const std::filesystem::path& file);

private:
    void finish();

    ExportSettings settings_;
    std::unique_ptr<xlsx::Workbook> book_;
    int result_row_ = 1;
    int input_row_ = 1;
    bool finished_ = false;
};

}  // namespace slik::session
