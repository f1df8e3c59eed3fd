/*
 * Turns the first sheet of the variables workbook into the parameter matrix used for scoring, and
 * refreshes that workbook's links to the catalogue. At start-up catalogus_update first refreshes
 * and saves the workbook, then reads it in a second session. The read copies values, link sources
 * and error origins out of the workbook and ends the session; build_idx_cat then checks and builds
 * from those copies alone. Results reach context.state only after the build has succeeded, and a
 * TypeError on either path leaves its message there as the refused catalogue.
 */
#include "catalogue/variables_reader.hpp"

#include "assessment/project_answers.hpp"
#include "catalogue/spreadsheet_session.hpp"
#include "common/diagnostic_log.hpp"
#include "common/dutch_number.hpp"
#include "common/errors.hpp"
#include "common/settings.hpp"
#include "catalogue/xlsx/formula.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <iostream>

namespace slik::catalogue {
namespace {

// The range read is A1:S24, S being the nineteenth column. The two positions below count in
// different lists: kCapacityPosition counts the kept rows with the header at 0, while
// kCapacityShareRow counts after the header and the capacity row have been removed. Row 7 of the
// second list is therefore entry 8 of the first, just before the capacity row.
constexpr int kRows = 24;
constexpr int kColumns = 19;
constexpr std::size_t kCapacityPosition = 9;
constexpr std::size_t kCapacityShareRow = 7;

std::ostream& out(const ReaderContext& c) { return c.progress ? *c.progress : std::cout; }

// std::endl flushes, so the line is visible before the slow workbook work that follows it.
void progress(const ReaderContext& c, const char* line) { out(c) << line << std::endl; }

bool is_text_equal(const Value& v, const char* text) { return is_text(v) && text_of(v) == text; }

// Returns a zero-based column. The match is exact, including case, and the first of two equal
// headers wins. values.front() needs at least one row, so check_shape has to run first.
std::size_t header_column(const SheetValues& values, const char* header) {
    for (std::size_t c = 0; c < values.front().size(); ++c)
        if (is_text_equal(values.front()[c], header)) return c;
    throw MissingEntryError(std::string("In rij 1 van het eerste blad van ") + kVariablesWorkbook +
                            " ontbreekt de kolomkop \"" + header + "\".");
}

// The fixed row and column indexes used further on rely on this check, which is why both
// read_laagdiktes and build_idx_cat start with it.
void check_shape(const SheetValues& values) {
    if (values.size() != kRows || std::any_of(values.begin(), values.end(),
                                              [](const auto& r) { return r.size() != kColumns; }))
        throw ValueError(std::string("Het gelezen bereik van ") + kVariablesWorkbook +
                         " is geen A1:S24 (24 rijen van 19 cellen).");
}

// The search starts at 1 because row 0 holds the headers. The first matching row wins.
std::size_t laagdikte_row(const SheetValues& values, std::size_t name_column) {
    for (std::size_t r = 1; r < values.size(); ++r)
        if (is_text_equal(values[r][name_column], "Laagdikte")) return r;
    throw MissingEntryError(std::string("Op het eerste blad van ") + kVariablesWorkbook +
                            " ontbreekt de rij \"Laagdikte\" in de kolom \"Variabele\".");
}

// Error values are recognised by their exact text, which lets to_number explain them instead of
// quoting them as ordinary text.
bool is_error_code(const std::string& text) {
    for (const char* code : {"#DIV/0!", "#N/A", "#NAME?", "#NULL!", "#NUM!", "#REF!", "#VALUE!"})
        if (text == code) return true;
    return false;
}

// No result means the volume is not known; build_idx_cat then reads the capacity share row from
// the sheet instead of calculating it.
std::optional<double> volume_number(const Value& v) {
    if (is_number(v)) return number_of(v);
    if (!is_text(v)) return std::nullopt;
    return assessment::parse_decimal(text_of(v));
}

// Where a value of the sheet was typed: the catalogue cell its formula links to, else the
// cell of the variables workbook itself.
struct CellNaming {
    // The members refer to the caller's data and own nothing, so that data must outlive this
    // object. sources and error_origins may be null, and an empty string in them means that
    // nothing is recorded for that cell.
    const SheetValues& values;
    const SheetSources* sources;
    std::size_t names_column;
    const SheetSources* error_origins = nullptr;

    // An error value is named where it arose, which may be another cell of either workbook.
    std::string error_at(std::size_t row, std::size_t column) const {
        if (error_origins && row < error_origins->size() && column < (*error_origins)[row].size() &&
            !(*error_origins)[row][column].empty())
            return (*error_origins)[row][column];
        return (*this)(row, column);
    }

    // Positions count from 0 and cell names from 1: without a recorded source, row 6 and column 3
    // give "cel D7" of the variables workbook.
    std::string operator()(std::size_t row, std::size_t column) const {
        if (sources && row < sources->size() && column < (*sources)[row].size() &&
            !(*sources)[row][column].empty())
            return (*sources)[row][column] + " van de catalogus";
        return "cel " + xlsx::column_name(static_cast<int>(column) + 1) + std::to_string(row + 1) +
               " van " + kVariablesWorkbook;
    }
    // Words the parameter for a message, with the column header added when that is text. A row
    // whose name cell holds no text is called "de capaciteit".
    std::string what(std::size_t row, std::size_t column) const {
        const Value& name = values[row][names_column];
        const Value& header = values[0][column];
        std::string out = is_text(name) ? text_of(name) : "de capaciteit";
        if (is_text(header)) out += " bij " + text_of(header);
        return out;
    }
};

// The domains name the capacity and layer rows as column A does.
constexpr const char* kCapacityParameter = "capaciteit";
constexpr const char* kLayerParameter = "Laagdikte";

std::string shown_number(double x) {
    if (std::isnan(x)) return "NaN (geen getal)";
    if (std::isinf(x)) return x > 0 ? "oneindig" : "min oneindig";
    return dutch_number_text(x);
}

std::string with_unit(const assessment::ValueDomain& d) {
    return d.unit.empty() ? std::string() : " (" + d.unit + ")";
}

// Throws TypeError, the type that catalogus_read_write and refresh_variables_workbook record as a
// refused catalogue.
[[noreturn]] void refuse(const CellNaming& naming, std::size_t row, std::size_t column, double x,
                         const std::string& must_be, const std::string& unit = {}) {
    throw TypeError("In " + naming(row, column) + " staat " + shown_number(x) + ", maar " +
                    naming.what(row, column) + " moet " + must_be + " zijn" + unit +
                    ". Met deze waarde wordt niet gerekend; pas de catalogus aan.");
}

// Gives a finite number, or NaN for an empty cell, and throws TypeError for anything else. An
// error value is reported at the cell where it arose, other text at the cell it was linked from.
double to_number(const Value& v, const CellNaming& naming, std::size_t row, std::size_t column) {
    if (is_number(v)) {
        const double x = number_of(v);
        // NaN stands for an empty cell everywhere after this; a typed NaN or infinity must not
        // pass as one.
        if (!std::isfinite(x)) refuse(naming, row, column, x, "een eindig getal");
        return x;
    }
    if (is_empty(v)) return NaN;
    const std::string& text = text_of(v);
    if (is_error_code(text))
        throw TypeError("In " + naming.error_at(row, column) + " komt de foutwaarde " + text +
                        " uit (" + xlsx::error_value_meaning(text) + "), maar voor " +
                        naming.what(row, column) + " hoort daar een getal.");
    throw TypeError("In " + naming(row, column) + " staat \"" + text + "\", maar voor " +
                    naming.what(row, column) + " hoort daar een getal.");
}

// The domain and range checks of one build: a value outside its domain is refused, one
// outside the benchmark's range noted.
struct ValueChecks {
    // A null pointer switches both checks off. NaN passes both as well, because it marks an empty
    // cell.
    const assessment::CatalogueRanges* ranges;
    const CellNaming& naming;
    std::vector<std::string>& notes;

    // Dereferences ranges, so the caller must have tested it, as in_domain does. A parameter
    // without a domain stops the build with MissingEntryError, which is not recorded as a refused
    // catalogue.
    const assessment::ValueDomain& domain(const std::string& parameter) const {
        if (const assessment::ValueDomain* d = ranges->domains.find(parameter)) return *d;
        throw MissingEntryError("De domeinen van de catalogus noemen " + parameter +
                                " niet; Slikwijzer rekent niet met een ongecontroleerde waarde.");
    }
    void in_domain(const std::string& parameter, double x, std::size_t row,
                   std::size_t column) const {
        if (!ranges || std::isnan(x)) return;
        const assessment::ValueDomain& d = domain(parameter);
        if (!d.contains(x)) refuse(naming, row, column, x, d.description(), with_unit(d));
    }
    // Both bounds are inclusive, and a parameter and label without a range give no note. With laag
    // 2 and hoog 5, the value 5 passes silently, while 5.1 adds a note and still goes into the
    // matrix.
    void in_range(const std::string& parameter, const std::string& label, double x, std::size_t row,
                  std::size_t column) const {
        if (!ranges || std::isnan(x)) return;
        const assessment::ValueRange* r = ranges->find(parameter, label);
        if (!r || (r->laag <= x && x <= r->hoog)) return;
        notes.push_back("In " + naming(row, column) + " staat " + shown_number(x) + " voor " +
                        naming.what(row, column) + ": buiten de bandbreedte van de benchmark (" +
                        dutch_number_text(r->laag) + " tot en met " + dutch_number_text(r->hoog) +
                        "). Er wordt mee gerekend, maar zulke waarden komen in de benchmark "
                        "niet voor.");
    }
};

}  // namespace

// A variable that is set but empty counts as no password.
std::optional<std::string> workbook_password_from_environment() {
    auto password = process_environment(workbook_password_variable);
    if (password && password->empty()) return std::nullopt;
    return password;
}

SheetValues read_sheet_values(Workbook& variables) {
    return variables.Sheets(1).Range(Cells(1, 1), Cells(kRows, kColumns)).Value();
}

// The result has the shape of the range read, so a formula in D7 is recorded at [6][3]. Cells
// without a formula keep an empty string, which CellNaming takes as a cue to name the cell itself.
SheetSources read_sheet_sources(Workbook& variables) {
    const xlsx::Worksheet sheet = variables.Sheets(1).engine();
    SheetSources out(kRows, std::vector<std::string>(kColumns));
    sheet.for_each_cell({1, 1}, {kRows, kColumns}, [&](xlsx::CellRef at, const xlsx::Cell& c) {
        if (!c.formula) return;
        try {
            for (const xlsx::Reference& r : xlsx::Formula::parse(*c.formula).references()) {
                // The first reference that has both a link number and a sheet decides the source;
                // any later ones in the same formula are not looked at.
                if (r.link == 0 || !r.sheet) continue;
                out[static_cast<std::size_t>(at.row - 1)][static_cast<std::size_t>(at.column - 1)] =
                    *r.sheet + "!" + xlsx::to_a1(r.first);
                return;
            }
        } catch (const xlsx::UnsupportedFormula&) {
            // Its cell then names itself.
        }
    });
    return out;
}

// Same layout as read_sheet_sources, but filled from the origin recorded with an error. The
// workbook is added only when the origin names one, and CellNaming::error_at uses the text as it
// stands.
SheetSources read_error_origins(Workbook& variables) {
    const xlsx::Worksheet sheet = variables.Sheets(1).engine();
    SheetSources out(kRows, std::vector<std::string>(kColumns));
    sheet.for_each_cell({1, 1}, {kRows, kColumns}, [&](xlsx::CellRef at, const xlsx::Cell& c) {
        if (!c.error_origin) return;
        const xlsx::CellOrigin& o = *c.error_origin;
        out[static_cast<std::size_t>(at.row - 1)][static_cast<std::size_t>(at.column - 1)] =
            o.sheet + "!" + xlsx::to_a1(o.cell) + (o.workbook.empty() ? "" : " van " + o.workbook);
    });
    return out;
}

std::vector<std::string> formula_warnings(const Workbook& workbook) {
    std::vector<std::string> out;
    for (const auto& w : workbook.FormulaWarnings()) out.push_back(w.message);
    return out;
}

// The order of the result follows kLayerColumns, not the order of columns in the sheet. Values are
// passed on as the cells hold them, text and empty cells included.
Laagdiktes read_laagdiktes(const SheetValues& values) {
    check_shape(values);
    const std::size_t names = header_column(values, "Variabele");
    std::array<std::size_t, 4> columns{};
    for (std::size_t i = 0; i < 4; ++i) columns[i] = header_column(values, kLayerColumns[i]);
    const std::size_t row = laagdikte_row(values, names);
    Laagdiktes out;
    for (std::size_t i = 0; i < 4; ++i) out[i] = values[row][columns[i]];
    return out;
}

// Selects the parameter rows, takes the capacity row out of them, and pairs the remaining rows by
// position with the reference matrix, which supplies the row and column labels. With a known
// volume the capacity share row is calculated; otherwise it is read like the other rows. The
// result is returned, not published, so a throw at any point leaves the shared state as it was.
BuiltMatrix build_idx_cat(const SheetValues& values, const ReferenceTable& reference,
                          const std::optional<Value>& volume_answer, const SheetSources* sources,
                          const SheetSources* error_origins,
                          const assessment::CatalogueRanges* checks) {
    check_shape(values);
    const std::size_t names = header_column(values, "Variabele");
    const CellNaming naming{values, sources, names, error_origins};
    BuiltMatrix built;
    // The checks append their notes directly to built.notes, so built must exist before this
    // object and stay in place while it is used.
    const ValueChecks check{checks, naming, built.notes};
    std::array<std::size_t, 4> layer_columns{};
    for (std::size_t i = 0; i < 4; ++i) layer_columns[i] = header_column(values, kLayerColumns[i]);
    const std::size_t schuifboot = header_column(values, kPushBoatHeader);
    // The layer thicknesses reach the chains as the cells hold them; a text there is the chain
    // evaluation's to report, a number is checked here.
    const std::size_t layer_row = laagdikte_row(values, names);
    for (const std::size_t c : layer_columns) {
        const Value& v = values[layer_row][c];
        if (is_number(v))
            check.in_domain(kLayerParameter, to_number(v, naming, layer_row, c), layer_row, c);
    }

    // The rows that stay, by their index in the sheet; the header row stays first.
    std::vector<std::size_t> kept{0};
    // Three kinds of row drop out: those named in kNonParameterRows, wholly empty ones, and those
    // with the number 25 in the push boat column. The positions used afterwards count only kept
    // rows, so a change to these conditions also changes which row is taken as the capacity.
    for (std::size_t r = 1; r < values.size(); ++r) {
        const Value& name = values[r][names];
        if (std::any_of(std::begin(kNonParameterRows), std::end(kNonParameterRows),
                        [&](const char* n) { return is_text_equal(name, n); }))
            continue;
        if (std::all_of(values[r].begin(), values[r].end(),
                        [](const Value& v) { return is_empty(v); }))
            continue;
        // Only a numeric 25 drops the row; the text "25" keeps it.
        const Value& marker = values[r][schuifboot];
        if (is_number(marker) && number_of(marker) == 25.0) continue;
        kept.push_back(r);
    }
    // Index 9 needs at least ten entries, the header included. The message subtracts the header,
    // so nine entries are reported as 8 parameter rows.
    if (kept.size() <= kCapacityPosition)
        throw ValueError(std::string(kVariablesWorkbook) + " heeft " +
                         std::to_string(kept.size() - 1) +
                         " parameterrijen; de capaciteitsrij (de tiende) ontbreekt.");

    // Column A goes; of the 18 left, the first (sheet column B) carries no parameter values.
    const std::size_t capacity_sheet_row = kept[kCapacityPosition];
    std::vector<double> capacity;
    // Columns C to S give 17 values, and sheet column c lands at capacity[c - 2]. An empty cell is
    // stored as NaN.
    for (std::size_t c = 2; c < kColumns; ++c) {
        capacity.push_back(to_number(values[capacity_sheet_row][c], naming, capacity_sheet_row, c));
        check.in_domain(kCapacityParameter, capacity.back(), capacity_sheet_row, c);
    }
    // The higher index goes first; erasing the header first would move the capacity row from 9 to
    // 8. Afterwards kept[i] is the sheet row that belongs to reference.index[i].
    kept.erase(kept.begin() + kCapacityPosition);
    kept.erase(kept.begin());

    // Rows are matched by position from here on, so the counts must agree before
    // reference.index[i] is used for kept[i].
    if (kept.size() != reference.index.size())
        throw ValueError(std::string(kVariablesWorkbook) + " heeft " + std::to_string(kept.size()) +
                         " parameterrijen, de referentiematrix " +
                         std::to_string(reference.index.size()) +
                         "; er is een rij toegevoegd, weggehaald of hernoemd.");
    if (reference.columns.size() != kColumns - 1)
        throw ValueError(std::string(kVariablesWorkbook) + " heeft " +
                         std::to_string(kColumns - 1) +
                         " kolommen na de eerste, de "
                         "referentiematrix " +
                         std::to_string(reference.columns.size()) + ".");
    // With fewer than eight rows the loop below would never reach the share row, yet bb_trigger
    // would still be set for a known volume.
    if (kept.size() <= kCapacityShareRow)
        throw ValueError("De referentiematrix heeft geen rij 7 voor het capaciteitsaandeel.");

    std::optional<double> volume;
    if (volume_answer) volume = volume_number(*volume_answer);

    // 19 columns less A and B leave 17 values per row, appended row after row.
    const std::size_t width = kColumns - 2;
    std::vector<double> numbers;
    numbers.reserve(kept.size() * width);
    for (std::size_t i = 0; i < kept.size(); ++i) {
        for (std::size_t c = 2; c < kColumns; ++c) {
            const Value& cell = values[kept[i]][c];
            if (volume && i == kCapacityShareRow) {
                // A number typed there is still checked: it is scored whenever the volume is
                // not known. A text there is never read.
                if (is_number(cell))
                    check.in_domain(reference.index[i], to_number(cell, naming, kept[i], c),
                                    kept[i], c);
                // A capacity of 50 with a volume of 200 gives 25; a capacity of 300 gives 150 and
                // is capped at 100. The NaN test is needed because std::min(100.0, NaN) returns
                // 100, which would turn an empty capacity cell into a full share. A volume of 0
                // with a positive capacity gives infinity and so also 100.
                const double share = capacity[c - 2] / *volume * 100.0;
                numbers.push_back(std::isnan(share) ? NaN : std::min(100.0, share));
                continue;
            }
            const double typed = to_number(cell, naming, kept[i], c);
            // The domain check comes first, so a refused value throws before a range note is made
            // for it.
            check.in_domain(reference.index[i], typed, kept[i], c);
            // The reference columns start at sheet column B, hence c - 1: column C has c = 2 and
            // takes its label from columns[1].
            check.in_range(reference.index[i], reference.columns[c - 1], typed, kept[i], c);
            numbers.push_back(typed);
        }
    }
    // The label for sheet column B is left out, which leaves 17 labels for the 17 values of each
    // row.
    std::vector<std::string> columns(reference.columns.begin() + 1, reference.columns.end());
    auto matrix = std::make_shared<scoring::ParameterMatrix>(reference.index, std::move(columns),
                                                             std::move(numbers));
    // Sheet column B holds the units; a text there is kept for the report, anything else
    // means the workbook states no unit for that row.
    std::vector<std::string> units;
    // kept still has the order of reference.index, so each unit lines up with its matrix row.
    for (std::size_t r : kept) {
        const Value& unit = values[r][1];
        units.push_back(is_text(unit) ? text_of(unit) : std::string());
    }
    matrix->set_row_units(std::move(units));
    built.matrix = std::move(matrix);
    // The answer is handed on as it was given, not as the parsed number, and only when it was used
    // to calculate the share row.
    if (volume) built.bb_trigger = *volume_answer;
    return built;
}

namespace {

// SpreadsheetSession cannot be copied or moved, so it has to be constructed directly in the return
// statement. The workbook directory is also the one whose task lock the session holds.
SpreadsheetSession open_workbooks(const ReaderContext& c, int excel_error,
                                  int catalogue_update_links) {
    SessionOpening opening;
    opening.excel_error = excel_error;
    opening.catalogue_update_links = catalogue_update_links;
    opening.password = c.workbook_password;
    opening.lock_program_dir = c.workbook_dir;
    return SpreadsheetSession(c.create_application, c.workbook_dir / kCatalogueEditCopy,
                              c.workbook_dir / kVariablesWorkbook, opening);
}

}  // namespace

namespace {

void read_and_publish(const ReaderContext& context);
void refresh_and_save(const ReaderContext& context, VariablesSave save);

}  // namespace

// Only a TypeError replaces the refused-catalogue message; other exceptions pass through and leave
// the earlier message standing. A completed read clears it.
void catalogus_read_write(const ReaderContext& context) {
    if (!context.state || !context.catalogus_matrix)
        throw ValueError("De lezer van de werkboeken mist zijn toestand of de referentiematrix.");
    try {
        read_and_publish(context);
    } catch (const TypeError& e) {
        context.state->set_refused_catalogue(e.what());
        throw;
    }
    context.state->set_refused_catalogue({});
}

namespace {

void read_and_publish(const ReaderContext& context) {
    // These are declared outside the block because they must survive the session. The block ends
    // the session, and with it the workbook lock, before the checks and the build begin.
    SheetValues values;
    SheetSources sources, error_origins;
    std::vector<std::string> warnings;
    {
        SpreadsheetSession session = open_workbooks(context, context.state->excel_error(), 0);
        // Values, sources and error origins are taken together before refresh_links runs, so they
        // describe the same state of the sheet. What the refresh and save change afterwards does
        // not reach the matrix built below.
        values = read_sheet_values(session.variables());
        sources = read_sheet_sources(session.variables());
        error_origins = read_error_origins(session.variables());
        // The catalogue's warnings have to be collected while it is still open, before
        // close_catalogue.
        warnings = formula_warnings(session.catalogue());
        for (std::string& w : formula_warnings(session.variables()))
            warnings.push_back(std::move(w));
        session.close_catalogue();
        progress(context, "SAVING FEATURES");
        session.refresh_links(false);
        session.save_variables();
        session.close_variables();
        session.quit();
    }

    // Every value is checked before anything is published: a refused value leaves the previous
    // matrix and layer thicknesses together, never new thicknesses beside an old matrix.
    const std::optional<Value> volume =
        context.answers.volume_answer ? context.answers.volume_answer() : std::nullopt;
    // The notes about values outside the benchmark range join the formula warnings and are
    // published in the same list, after them.
    BuiltMatrix built = build_idx_cat(values, *context.catalogus_matrix, volume, &sources,
                                      &error_origins, context.catalogue_ranges.get());
    for (std::string& n : built.notes) warnings.push_back(std::move(n));
    context.state->publish_laagdiktes(read_laagdiktes(values));
    context.state->publish_formula_warnings(std::move(warnings));
    // BB_trigger follows only a matrix that is actually published; otherwise the next
    // refresh would take the previous matrix's capacity share as current.
    if (built.bb_trigger && context.answers.set_bb_trigger)
        context.answers.set_bb_trigger(*built.bb_trigger);
    context.state->publish_idx_cat(std::move(built.matrix));
    // The earlier failure is cleared last, once everything has been published.
    context.state->set_read_failure({});
}

}  // namespace

// The state may be null here, unlike in catalogus_read_write, and a successful refresh does not
// clear an earlier refusal: only a completed read does that.
void refresh_variables_workbook(const ReaderContext& context, VariablesSave save) {
    try {
        refresh_and_save(context, save);
    } catch (const TypeError& e) {
        // A link that lost its parameter fails here already; the read that would have said so
        // does not run.
        if (context.state) context.state->set_refused_catalogue(e.what());
        throw;
    }
}

namespace {

// Opens the catalogue with mode 3, so its own links are updated too, and waits for asynchronous
// queries before saving; otherwise the file could be saved with results still pending. The
// variables workbook is saved and closed while the catalogue its links point to is still open.
void refresh_and_save(const ReaderContext& context, VariablesSave save) {
    SpreadsheetSession session = open_workbooks(context, 0, 3);
    session.refresh_links(true);
    if (save == VariablesSave::taking_other_session_changes)
        session.save_variables_as_other_session_changes();
    else
        session.save_variables();
    session.close_variables();
    session.close_catalogue();
    session.quit();
}

}  // namespace

// Turns a standard exception from either step into an outcome and stores its message as the read
// failure. The read does not start when the refresh fails, because it opens the catalogue with
// cached link values and depends on the refresh for current ones. permission_denied can come only
// from the read; an error in the refresh is reported as failed.
StartupOutcome catalogus_update(const ReaderContext& context) {
    try {
        progress(context, "starting catalogus update");
        refresh_variables_workbook(context);
    } catch (const std::exception& e) {
        diagnostic_log().debug("start-up refresh of the variables workbook failed: {}", e.what());
        if (context.state) context.state->set_read_failure(e.what());
        return StartupOutcome::failed;
    }
    try {
        progress(context, "starting read_Write");
        catalogus_read_write(context);
    } catch (const AutomationError& e) {
        diagnostic_log().debug("start-up read of the variables workbook failed: {}", e.what());
        if (context.state) context.state->set_read_failure(e.what());
        return e.permission_denied() ? StartupOutcome::permission_denied : StartupOutcome::failed;
    } catch (const std::exception& e) {
        diagnostic_log().debug("start-up read of the variables workbook failed: {}", e.what());
        if (context.state) context.state->set_read_failure(e.what());
        return StartupOutcome::failed;
    }
    return StartupOutcome::done;
}

}  // namespace slik::catalogue
