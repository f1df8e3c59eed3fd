/*
 * Turns a scored assessment into rows, and rows into CSV text or an xlsx workbook. result_rows()
 * and failed_row() make the same row type, and a non-empty error text is what marks a failed one
 * for both writers. csv_header() and csv_line() are independent calls that must agree on the added
 * columns. ResultsWorkbook fills its sheets batch by batch through add(), and writes the settings
 * sheet once when the bytes are first asked for. Fields, cells, formats and widths are matched to
 * result_columns by position, so a change of column must be made in each of them.
 */
#include "session/results_export.hpp"

#include "common/dutch_number.hpp"

#include "assessment/result_ordering.hpp"
#include "catalogue/xlsx/workbook.hpp"
#include "common/errors.hpp"
#include "common/whole_file.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace slik::session {

namespace {

// An id that is neither text nor number gives an empty field.
std::string id_text(const Value& id) {
    if (is_text(id)) return text_of(id);
    if (is_number(id)) return csv_number(number_of(id));
    return {};
}

// A field quoted when it holds the separator, a quote, a line end or blanks at its ends,
// which Excel and pandas would otherwise take apart or trim.
std::string csv_field(const std::string& text) {
    const bool quote = text.find_first_of(";\"\r\n") != std::string::npos ||
                       (!text.empty() && (text.front() == ' ' || text.back() == ' '));
    if (!quote) return text;
    std::string out = "\"";
    for (const char c : text) {
        // A quote inside a quoted field is doubled, so a;"b" is written as "a;""b""".
        if (c == '"') out += '"';
        out += c;
    }
    return out + "\"";
}

// Keeps numbers as numbers, so that a spreadsheet can sort and compute with them; an empty value
// becomes a blank cell.
xlsx::CellValue cell_of(const Value& v) {
    if (is_text(v)) return text_of(v);
    if (is_number(v)) return number_of(v);
    return std::monostate{};
}

// A worksheet has no number for NaN, so a score that could not be computed becomes a blank cell.
xlsx::CellValue number_cell(double value) {
    if (std::isnan(value)) return std::monostate{};
    return value;
}

// Number formats by column of the results sheet; empty: General.
constexpr std::array<std::string_view, result_columns.size()> result_formats = {
    "", "0", "", "", "0", "", "0.000", "0.000", "0.000", "0.000", "0.000", "0.000", "0.000", ""};

// The size follows result_columns, so a column added there without a width here still compiles and
// silently gets width 0.
constexpr std::array<double, result_columns.size()> result_widths = {12, 6,  22, 10, 6,  7,  9,
                                                                     13, 10, 10, 11, 14, 14, 40};

}  // namespace

// Gives one row for each application in the display order, including those without a label row.
// Three sources are joined by name: the order, the feasible applications and the labels.
std::vector<ResultRow> result_rows(const ScoredAssessment& scored,
                                   const std::vector<std::string>& alternatieven,
                                   std::string_view sort_status, const Value& id, std::size_t set) {
    const assessment::AssessmentResult& result = scored.scores;
    const assessment::DisplayOrder order = assessment::order_results(result, sort_status);
    std::vector<ResultRow> rows;
    for (std::size_t place = 0; place < order.toep.size(); ++place) {
        const std::string& name = order.toep[place];
        const auto& apps = assessment::alle_toepassingen;
        // `k` is the place in alle_toepassingen, by which the absolute values and labels are
        // indexed; `place` is the display position. With the third application shown first, k is 2
        // and the rank is 1.
        const auto k =
            static_cast<std::size_t>(std::find(apps.begin(), apps.end(), name) - apps.begin());
        if (k == apps.size()) throw ValueError("onbekende toepassing in de volgorde: " + name);
        ResultRow row;
        row.id = id;
        row.set = set;
        row.application = name;
        row.rank = static_cast<int>(place + 1);
        row.feasible =
            std::find(alternatieven.begin(), alternatieven.end(), name) != alternatieven.end();
        row.kosten_abs = result.kosten_abs[k];
        row.emissies_abs = result.emissies_abs[k];
        const auto label = std::find_if(result.labels.begin(), result.labels.end(),
                                        [&](const auto& l) { return l.toepassing == name; });
        // An application without a label row was not scored: its label, score and aspects keep the
        // defaults of ResultRow, while its absolute values are filled in above.
        if (label != result.labels.end()) {
            row.label = scored.labels[k];
            row.score = label->ce_score_numeriek;
            row.aspects = {label->kosten_baten, label->emissies, label->volumes, label->natuur_sys};
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

// The message must not be empty: the writers recognise a failed row by it, and would otherwise
// give this one a rank and a feasibility.
ResultRow failed_row(const Value& id, std::size_t set, std::string message) {
    ResultRow row;
    row.id = id;
    row.set = set;
    row.error = std::move(message);
    return row;
}

std::string csv_number(double value) { return dutch_number_exact(value); }

std::string csv_header(const std::vector<std::string>& added) {
    // The UTF-8 byte order mark, by which Excel recognises the encoding. It belongs at the start
    // of a file only, so the header is written once.
    std::string line = "\xEF\xBB\xBF";
    for (std::size_t i = 0; i < result_columns.size(); ++i)
        line += (i ? ";" : "") + std::string(result_columns[i]);
    for (const std::string& name : added) line += ";" + csv_field(name);
    return line + "\r\n";
}

// The fields follow the order of result_columns. A failed row leaves feasibility and rank empty,
// because their stored values would read as real results.
std::string csv_line(const ResultRow& row, std::size_t added_columns) {
    const bool scored = row.error.empty();
    std::vector<std::string> fields = {
        csv_field(id_text(row.id)),
        std::to_string(row.set),
        csv_field(row.application),
        scored ? (row.feasible ? "ja" : "nee") : "",
        scored ? std::to_string(row.rank) : "",
        csv_field(row.label.value_or("")),
        csv_number(row.score),
    };
    for (const double a : row.aspects) fields.push_back(csv_number(a));
    fields.push_back(csv_number(row.kosten_abs));
    fields.push_back(csv_number(row.emissies_abs));
    fields.push_back(csv_field(row.error));
    for (const AddedCell& cell : row.added) {
        // An added cell holds a number, a text or nothing; nothing still takes up a field, so that
        // later cells stay under their own headers.
        if (const auto* x = std::get_if<double>(&cell))
            fields.push_back(csv_number(*x));
        else if (const auto* t = std::get_if<std::string>(&cell))
            fields.push_back(csv_field(*t));
        else
            fields.emplace_back();
    }
    // Fills short rows up to the header: with three added columns and one cell, two empty fields
    // follow. Longer rows are not cut, so `added_columns` must be at least the number of cells.
    for (std::size_t c = row.added.size(); c < added_columns; ++c) fields.emplace_back();
    std::string line;
    for (std::size_t i = 0; i < fields.size(); ++i) line += (i ? ";" : "") + fields[i];
    return line + "\r\n";
}

namespace {

// The label probabilities of --uncertainty are fractions; a spreadsheet shows them as percents.
bool is_probability_column(const std::string& name) {
    return name.starts_with("kans_") || name == "zekerheid";
}

}  // namespace

// Creates the three sheets in the order in which add() and finish() look them up by index: results
// 0, inputs 1, settings 2. Row 1 of the first two holds the headers; the settings sheet stays
// empty until finish().
ResultsWorkbook::ResultsWorkbook(ExportSettings settings, std::vector<std::string> added)
    : settings_(std::move(settings)),
      added_(std::move(added)),
      book_(std::make_unique<xlsx::Workbook>(xlsx::Workbook::create())) {
    auto results = book_->add_sheet("Resultaten");
    for (std::size_t c = 0; c < result_columns.size(); ++c) {
        const int column = static_cast<int>(c + 1);
        results.set_text(1, column, std::string(result_columns[c]));
        results.set_bold(1, column);
        results.set_column_width(column, result_widths[c]);
    }
    for (std::size_t c = 0; c < added_.size(); ++c) {
        // Sheet columns count from 1 and the added ones follow the fixed ones: after 14 result
        // columns the first added column is 15.
        const int column = static_cast<int>(result_columns.size() + c + 1);
        results.set_text(1, column, added_[c]);
        results.set_bold(1, column);
        // As wide as the name is long, but at least 10: a name of 16 characters gives 16, one of 4
        // gives 10.
        results.set_column_width(column,
                                 std::max<double>(10, static_cast<double>(added_[c].size())));
    }
    auto inputs = book_->add_sheet("Invoer");
    const std::array<const char*, 4> input_columns = {"id", "set", "vraag", "antwoord"};
    const std::array<double, 4> input_widths = {12, 6, 60, 40};
    for (std::size_t c = 0; c < input_columns.size(); ++c) {
        const int column = static_cast<int>(c + 1);
        inputs.set_text(1, column, input_columns[c]);
        inputs.set_bold(1, column);
        inputs.set_column_width(column, input_widths[c]);
    }
    book_->add_sheet("Instellingen");
}

ResultsWorkbook::~ResultsWorkbook() = default;

void ResultsWorkbook::add(const std::vector<ResultRow>& rows, const BatchInputs& inputs) {
    // Both sheets are checked before anything is written, so a refused batch leaves no half of
    // itself behind and the rows added earlier can still be saved. The sums are made in long long
    // so that a large batch cannot overflow an int.
    if (result_row_ + static_cast<long long>(rows.size()) > xlsx::kMaxRows ||
        input_row_ + static_cast<long long>(inputs.answers.size()) > xlsx::kMaxRows)
        throw ValueError("de xlsx-werkmap kan niet meer dan " + std::to_string(xlsx::kMaxRows) +
                         " regels per blad bevatten; schrijf zoveel sets als csv");
    auto results = book_->sheet(std::size_t{0});
    for (const ResultRow& row : rows) {
        const int r = ++result_row_;
        const bool scored = row.error.empty();
        std::array<xlsx::CellValue, result_columns.size()> cells = {
            cell_of(row.id),
            static_cast<double>(row.set),
            row.application.empty() ? xlsx::CellValue{} : xlsx::CellValue{row.application},
            scored ? xlsx::CellValue{std::string(row.feasible ? "ja" : "nee")} : xlsx::CellValue{},
            scored ? xlsx::CellValue{static_cast<double>(row.rank)} : xlsx::CellValue{},
            row.label ? xlsx::CellValue{*row.label} : xlsx::CellValue{},
            number_cell(row.score),
            number_cell(row.aspects[0]),
            number_cell(row.aspects[1]),
            number_cell(row.aspects[2]),
            number_cell(row.aspects[3]),
            number_cell(row.kosten_abs),
            number_cell(row.emissies_abs),
            row.error.empty() ? xlsx::CellValue{} : xlsx::CellValue{row.error},
        };
        for (std::size_t c = 0; c < cells.size(); ++c) {
            // Blank cells are not written at all, so they get no number format either.
            if (std::holds_alternative<std::monostate>(cells[c])) continue;
            const int column = static_cast<int>(c + 1);
            results.set(r, column, cells[c]);
            if (!result_formats[c].empty() && std::holds_alternative<double>(cells[c]))
                results.set_number_format(r, column, std::string(result_formats[c]));
        }
        // Cells beyond the announced columns have no header and are left out; a shorter row leaves
        // the rest blank.
        for (std::size_t c = 0; c < row.added.size() && c < added_.size(); ++c) {
            const int column = static_cast<int>(result_columns.size() + c + 1);
            if (const auto* x = std::get_if<double>(&row.added[c])) {
                if (std::isnan(*x)) continue;
                results.set_number(r, column, *x);
                // Only the display changes: 0.873 shows as 87.3% and the cell still holds the
                // fraction.
                if (is_probability_column(added_[c])) results.set_number_format(r, column, "0.0%");
            } else if (const auto* t = std::get_if<std::string>(&row.added[c])) {
                results.set_text(r, column, *t);
            }
        }
    }
    auto sheet = book_->sheet(std::size_t{1});
    for (const auto& [question, answer] : inputs.answers) {
        // Each question gets its own row with the id and set repeated, which ties it to the result
        // rows of the same set. An unanswered question is listed with a blank answer.
        const int r = ++input_row_;
        if (!is_empty(inputs.id)) sheet.set(r, 1, cell_of(inputs.id));
        sheet.set_number(r, 2, static_cast<double>(inputs.set));
        sheet.set_text(r, 3, question);
        if (!is_empty(answer)) sheet.set(r, 4, cell_of(answer));
    }
}

void ResultsWorkbook::finish() {
    // bytes() and save() both come through here, so a second call must not write the sheet again.
    if (finished_) return;
    finished_ = true;
    auto sheet = book_->sheet(std::size_t{2});
    sheet.set_text(1, 1, "instelling");
    sheet.set_bold(1, 1);
    sheet.set_text(1, 2, "waarde");
    sheet.set_bold(1, 2);
    sheet.set_column_width(1, 36);
    sheet.set_column_width(2, 70);
    // `++r` starts a new row and a plain `r` fills the value beside it. The weights take rows 2 to
    // 5, the sediment switch 6, the sorting 7, and the chains start at 8.
    int r = 1;
    const std::array<const char*, 4> aspects = {"kosten_baten", "emissies", "volumes",
                                                "natuur_sys"};
    for (std::size_t i = 0; i < 4; ++i) {
        sheet.set_text(++r, 1, std::string("weging ") + aspects[i]);
        sheet.set_number(r, 2, settings_.weights[i]);
        sheet.set_number_format(r, 2, "0.00");
    }
    sheet.set_text(++r, 1, "emissies uit sediment");
    sheet.set_text(r, 2, settings_.sediment_emissions ? "aan" : "uit");
    sheet.set_text(++r, 1, "sortering");
    sheet.set_text(r, 2, settings_.sort_status);
    for (std::size_t k = 0; k < settings_.ketens.size(); ++k) {
        std::string steps;
        for (const std::string& step : settings_.ketens[k]) {
            std::string one = step;
            // Step names may hold line breaks; as blanks they keep a chain on one line, so "a" and
            // "b\nc" become "a > b c".
            std::replace(one.begin(), one.end(), '\n', ' ');
            steps += (steps.empty() ? "" : " > ") + one;
        }
        sheet.set_text(++r, 1, "keten " + std::string(assessment::alle_toepassingen[k]));
        sheet.set_text(r, 2, steps);
    }
    sheet.set_text(++r, 1, "programmaversie");
    sheet.set_text(r, 2, settings_.program_version);
    sheet.set_text(++r, 1, "dataversie");
    sheet.set_text(r, 2, settings_.data_version);
}

std::string ResultsWorkbook::bytes() {
    finish();
    return book_->to_bytes();
}

void ResultsWorkbook::save(const std::filesystem::path& file) {
    // The bytes are complete before the file is touched, so a failure while building the workbook
    // leaves an existing file as it was.
    write_file_atomically(file, bytes());
}

}  // namespace slik::session
