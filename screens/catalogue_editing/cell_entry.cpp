/*
 * Turns the text typed into a catalogue cell into content to store, or into a Dutch sentence that
 * says why it is refused. read_entry trims the text and hands "=..." to read_formula, which parses
 * it, looks for a circular reference, evaluates it against the workbook as it stands and checks
 * the kind of result; other text is tried as a Dutch number before it counts as text. Reading
 * changes nothing in the workbook: the caller passes accepted content to write_content, which
 * stores it and recalculates. The functions keep no state between calls, so an entry is judged by
 * the workbook passed in at that moment.
 */
#include "screens/catalogue_editing/cell_entry.hpp"

#include "catalogue/xlsx/formula.hpp"
#include "catalogue/xlsx/workbook.hpp"
#include "common/dutch_number.hpp"

#include <algorithm>
#include <cctype>
#include <set>
#include <utility>
#include <vector>

namespace slik::catalogue_editing {
namespace {

constexpr std::string_view kOpenQuote = "\xE2\x80\x9E";   // „
constexpr std::string_view kCloseQuote = "\xE2\x80\x9C";  // “

std::string in_quotes(std::string_view text) {
    return std::string(kOpenQuote) + std::string(text) + std::string(kCloseQuote);
}

// Thrown by the callbacks in read_formula when a formula reaches for a link number other than 0.
// Being a type of its own, it is caught apart from the engine's UnsupportedFormula and gets its
// own message.
struct ToOtherWorkbook {};

// A reference without a sheet name means the sheet it is written on, `own`. Names match whatever
// their case, so "storten" finds "Storten"; nullopt means that the workbook has no such sheet.
std::optional<std::size_t> sheet_index(const xlsx::Workbook& book, std::size_t own,
                                       const std::optional<std::string>& name) {
    if (!name) return own;
    for (std::size_t i = 0; i < book.sheet_count(); ++i) {
        const std::string& n = book.sheet(i).name();
        if (n.size() == name->size() &&
            std::equal(n.begin(), n.end(), name->begin(), [](char a, char b) {
                // std::tolower is undefined for negative values other than EOF, which bytes of
                // accented letters become where char is signed; hence the casts.
                return std::tolower(static_cast<unsigned char>(a)) ==
                       std::tolower(static_cast<unsigned char>(b));
            }))
            return i;
    }
    return std::nullopt;
}

// True when the formula's references lead, directly or through the formulas of the cells
// they reach, back to the cell itself.
bool refers_to_itself(const xlsx::Workbook& book, std::size_t sheet, xlsx::CellRef at,
                      const xlsx::Formula& formula) {
    // Each reference waits together with the sheet it was written on, because a reference without
    // a sheet name belongs to that sheet and not to the edited one.
    std::vector<std::pair<std::size_t, xlsx::Reference>> pending;
    for (const auto& r : formula.references()) pending.emplace_back(sheet, r);
    // Cells already followed. Without this set a loop among other cells would keep the walk going
    // forever, and a cell that many formulas use would be parsed again each time.
    std::set<std::pair<std::size_t, std::uint64_t>> seen;
    while (!pending.empty()) {
        const auto [from, reference] = pending.back();
        pending.pop_back();
        // A link to another workbook, or a sheet that does not exist, gives nothing to follow
        // here. The evaluation in read_formula deals with both.
        if (reference.link != 0) continue;
        const auto target = sheet_index(book, from, reference.sheet);
        if (!target) continue;
        const xlsx::Worksheet ws = book.sheet(*target);
        const xlsx::CellRef extent = ws.used_extent();
        const xlsx::CellRef first = reference.first;
        const xlsx::CellRef last = reference.is_range ? reference.last : reference.first;
        // Cells past the used extent hold no formula, so a range is cut there, but not before the
        // edited cell, which may lie beyond it. With 40 used rows and the cell in row 50,
        // B1:B100000 is walked from row 1 to 50. Taking min and max also allows corners in reverse
        // order, such as B7:B5.
        for (int row = std::min(first.row, last.row);
             row <= std::min(std::max(first.row, last.row), std::max(extent.row, at.row)); ++row)
            for (int column = std::min(first.column, last.column);
                 column <=
                 std::min(std::max(first.column, last.column), std::max(extent.column, at.column));
                 ++column) {
                // Tested before the cell is looked up: in the workbook it may still be empty or
                // hold its old content, since the new formula has not been written yet.
                if (*target == sheet && row == at.row && column == at.column) return true;
                if (!seen.emplace(*target, xlsx::cell_key(row, column)).second) continue;
                const xlsx::Cell* cell = ws.find(row, column);
                if (!cell || !cell->formula) continue;
                try {
                    for (const auto& r : xlsx::Formula::parse(*cell->formula).references())
                        pending.emplace_back(*target, r);
                } catch (const xlsx::UnsupportedFormula&) {
                    // Outside the language: it keeps its value and so cannot lead back here.
                }
            }
    }
    return false;
}

Entry refuse(std::string why) { return {std::nullopt, std::move(why)}; }

// A ";" outside quotes: the Dutch way of separating arguments, which the file's way never
// uses.
bool has_dutch_separator(std::string_view text) {
    // Each kind of quote counts only outside the other, so an apostrophe in a text or a double
    // quote in a sheet name changes nothing. 'A;B'!B5 has no separator, SOM(B5;B7) has one. A
    // doubled quote switches its flag twice and so leaves it as it was.
    bool in_text = false, in_name = false;
    for (char c : text) {
        if (c == '"' && !in_name) in_text = !in_text;
        if (c == '\'' && !in_text) in_name = !in_name;
        if (c == ';' && !in_text && !in_name) return true;
    }
    return false;
}

}  // namespace

xlsx::Formula parse_typed_formula(std::string_view text) {
    // Typed the Dutch way (AFRONDEN(B5*1,5;2)) or the file's way (ROUND(B5*1.5,2)). Text
    // with a ";" is Dutch; otherwise the file's way is tried first, so that what the user
    // types in English means what it always meant.
    const bool dutch_first = has_dutch_separator(text);
    const xlsx::Notation first = dutch_first ? xlsx::Notation::dutch : xlsx::Notation::file;
    const xlsx::Notation second = dutch_first ? xlsx::Notation::file : xlsx::Notation::dutch;
    try {
        // The second notation gets its turn only when this one throws, so a text that both accept
        // is taken in the first.
        return xlsx::Formula::parse(text, first);
    } catch (const xlsx::UnsupportedFormula& first_failure) {
        try {
            return xlsx::Formula::parse(text, second);
        } catch (const xlsx::UnsupportedFormula& second_failure) {
            // The reason of the Dutch reading: that is how the window shows formulas.
            throw dutch_first ? first_failure : second_failure;
        }
    }
}

std::string shown_formula(const std::string& stored) {
    try {
        return xlsx::Formula::parse(stored).to_text(xlsx::Notation::dutch);
    } catch (const xlsx::UnsupportedFormula&) {
        return stored;  // outside the language: as the file holds it
    }
}

namespace {

// The checks run from reading to result: nothing after the "=", unreadable, circular, another
// workbook, not computable, an error value, no number where one is needed. The user sees the first
// that applies.
Entry read_formula(const xlsx::Workbook& book, std::size_t sheet, xlsx::CellRef at,
                   std::string_view typed, bool number_cell) {
    const std::string where = cell_address(book.sheet(sheet), at);
    std::string_view text = typed;
    // read_entry comes here only with a text that starts with "=", so there is a character to
    // drop; on an empty view this would be undefined.
    text.remove_prefix(1);
    const std::string shown = "=" + std::string(text);
    const std::string intro = "De formule " + shown + " in " + where + " is niet overgenomen: ";
    if (text.find_first_not_of(" ") == std::string_view::npos)
        return refuse("In " + where + " staat alleen een =-teken. Typ de formule erachter, " +
                      "zoals =B5*2, of typ een getal.");
    std::optional<xlsx::Formula> parsed;
    try {
        parsed = parse_typed_formula(text);
    } catch (const xlsx::UnsupportedFormula& e) {
        return refuse(intro + "Slikwijzer kan haar niet lezen (" + e.what() +
                      "). Schrijf een formule zoals de inhoudsbalk haar toont: verwijzingen "
                      "als B5 of Storten!B5, een komma voor decimalen (1,5), ; tussen de "
                      "argumenten, + - * / en haakjes, en functies met hun Nederlandse naam, "
                      "zoals SOM(B5:B7) of AFRONDEN(B5*1,5;2).");
    }
    const xlsx::Formula& formula = *parsed;
    // Must come before the evaluation, which reads the values now in the workbook and would not
    // notice the loop: =B5+1 typed into a B5 that holds 10 would simply give 11.
    if (refers_to_itself(book, sheet, at, formula))
        return refuse(intro + "zij verwijst, direct of via andere cellen, naar " + where +
                      " zelf. Zo'n kringverwijzing heeft geen waarde.");
    xlsx::CellValue value;
    try {
        xlsx::Formula::Context context;
        // An unknown sheet is answered with the value #REF! instead of an exception. Unless the
        // formula itself turns that into something else, it ends in the refusal for error values
        // below.
        context.read = [&](int link, const std::optional<std::string>& name, xlsx::CellRef ref) {
            if (link != 0) throw ToOtherWorkbook{};
            const auto target = sheet_index(book, sheet, name);
            if (!target) return xlsx::CellValue{xlsx::ErrorValue{"#REF!"}};
            return book.sheet(*target).value(ref.row, ref.column);
        };
        // Names the sheets from `first` to `last` in workbook order, both included, whichever was
        // typed first: indexes 4 and 2 give sheets 2, 3 and 4.
        context.sheets = [&](int link, const std::string& first,
                             const std::string& last) -> std::optional<std::vector<std::string>> {
            if (link != 0) throw ToOtherWorkbook{};
            const auto a = sheet_index(book, sheet, first), b = sheet_index(book, sheet, last);
            if (!a || !b) return std::nullopt;
            std::vector<std::string> names;
            for (std::size_t i = std::min(*a, *b); i <= std::max(*a, *b); ++i)
                names.push_back(book.sheet(i).name());
            return names;
        };
        context.extent = [&](int link, const std::optional<std::string>& name) {
            if (link != 0) throw ToOtherWorkbook{};
            const auto target = sheet_index(book, sheet, name);
            return target ? book.sheet(*target).used_extent() : xlsx::CellRef{0, 0};
        };
        value = formula.evaluate(context);
    } catch (const ToOtherWorkbook&) {
        return refuse(intro +
                      "zij verwijst naar een andere werkmap. In de catalogus kan een "
                      "formule alleen naar de eigen bladen verwijzen.");
    } catch (const xlsx::UnsupportedFormula& e) {
        return refuse(intro + "Slikwijzer kan haar niet berekenen (" + e.what() + ").");
    }
    // Applies to text cells as well as number cells; the kind of value is only looked at
    // afterwards.
    if (const auto* error = std::get_if<xlsx::ErrorValue>(&value))
        return refuse(intro + "zij geeft de foutwaarde " + error->code + ": " +
                      xlsx::error_value_meaning(error->code) + ".");
    if (number_cell && !std::holds_alternative<double>(value))
        return refuse(intro + "zij geeft " +
                      (std::holds_alternative<bool>(value)
                           ? std::string("WAAR of ONWAAR")
                           : "de tekst " + in_quotes(shown_text(value))) +
                      ", maar in deze cel hoort een getal.");
    // The text stored is in the file's notation, however it was typed: AFRONDEN(B5*1,5;2) is kept
    // as ROUND(B5*1.5,2), along with the value just computed.
    return {CellContent{value, formula.to_text()}, {}};
}

}  // namespace

CellContent content_at(const xlsx::Worksheet& sheet, xlsx::CellRef at) {
    // A cell the sheet has no record of gives a default CellContent, the same that read_entry
    // returns for an empty entry, so the two compare as equal.
    const xlsx::Cell* cell = sheet.find(at.row, at.column);
    if (!cell) return {};
    return {cell->value, cell->formula};
}

std::string cell_address(const xlsx::Worksheet& sheet, xlsx::CellRef at) {
    return sheet.name() + "!" + xlsx::to_a1(at);
}

// A value of a kind not tested here, such as that of an empty cell, is shown as an empty text.
std::string shown_text(const xlsx::CellValue& value) {
    if (const auto* d = std::get_if<double>(&value)) return dutch_number_text(*d);
    if (const auto* s = std::get_if<std::string>(&value)) return *s;
    if (const auto* b = std::get_if<bool>(&value)) return *b ? "WAAR" : "ONWAAR";
    if (const auto* e = std::get_if<xlsx::ErrorValue>(&value)) return e->code;
    return {};
}

Entry read_entry(const xlsx::Workbook& book, std::size_t sheet, xlsx::CellRef at,
                 std::string_view typed, bool number_cell) {
    // Only spaces and tabs at the ends are dropped; those inside a text stay part of it.
    std::string_view text = typed;
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    const std::string where = cell_address(book.sheet(sheet), at);
    if (text.starts_with("=")) return read_formula(book, sheet, at, text, number_cell);
    if (text.empty()) {
        if (number_cell)
            return refuse(where +
                          " kan niet leeg blijven: hier hoort een getal. Typ een getal, "
                          "of zet met Herstel de meegeleverde waarde terug.");
        return {CellContent{}, {}};
    }
    // Tried for text cells too, so 1,2 becomes the number 1.2 there and not a text. `refused`
    // turns the entry down in either kind of cell; only `not_a_number` goes on to be judged as
    // text.
    const DutchNumber number = read_dutch_number(text);
    switch (number.kind) {
    case DutchNumber::Kind::number: return {CellContent{number.value, std::nullopt}, {}};
    case DutchNumber::Kind::refused:
        return refuse("In " + where + " is " + in_quotes(text) + " niet overgenomen. " +
                      number.hint);
    case DutchNumber::Kind::not_a_number: break;
    }
    if (number_cell)
        return refuse("In " + where + " hoort een getal; " + in_quotes(text) +
                      " is geen getal. Typ bijvoorbeeld 500.000 of 1,2 (een komma voor de "
                      "decimalen), of begin met = voor een formule.");
    return {CellContent{std::string(text), std::nullopt}, {}};
}

void write_content(xlsx::Workbook& book, std::size_t sheet, xlsx::CellRef at,
                   const CellContent& content) {
    xlsx::Worksheet ws = book.sheet(sheet);
    // A formula is stored together with the value it gave when it was read; without one, the cell
    // becomes a plain constant.
    if (content.formula)
        ws.set_formula(at.row, at.column, *content.formula, content.value);
    else
        ws.set(at.row, at.column, content.value);
    // Cells on this sheet or another may depend on the one just written, so the whole workbook is
    // recalculated.
    recalculate(book);
}

void recalculate(xlsx::Workbook& book) { book.recalculate(); }

}  // namespace slik::catalogue_editing
