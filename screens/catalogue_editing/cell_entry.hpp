#pragma once

#include "catalogue/xlsx/cell.hpp"
#include "catalogue/xlsx/formula.hpp"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace slik::xlsx {
class Workbook;
class Worksheet;
}  // namespace slik::xlsx

namespace slik::catalogue_editing {

/// What a cell holds: a constant, or a formula (without "=") with the value it gave.
struct CellContent {
    xlsx::CellValue value;
    std::optional<std::string> formula;
    friend bool operator==(const CellContent&, const CellContent&) = default;
};

/// The content of a cell; empty where the sheet holds nothing.
CellContent content_at(const xlsx::Worksheet& sheet, xlsx::CellRef at);

/// A cell as the user finds it: "Graafmachine!B5".
std::string cell_address(const xlsx::Worksheet& sheet, xlsx::CellRef at);

/// A value as the window shows it: numbers the Dutch way, WAAR/ONWAAR, error codes.
std::string shown_text(const xlsx::CellValue& value);

/// What the user typed into a cell, taken as the spreadsheet application takes it, or the
/// Dutch reason it is not taken.
struct Entry {
    std::optional<CellContent> content;
    std::string refusal;
};

/// A formula as the user types it: the Dutch way (AFRONDEN(B5*1,5;2), as the window shows
/// formulas) or the file's way (ROUND(B5*1.5,2)). UnsupportedFormula, with the reason of
/// the Dutch reading, when it is neither.
xlsx::Formula parse_typed_formula(std::string_view text);

/// A formula as the file stores it (without "="), shown the Dutch way.
std::string shown_formula(const std::string& stored);

/// Reads an entry for the cell at `at` of sheet `sheet`:
/// - "=..." is a formula, typed the Dutch way or the file's (parse_typed_formula), stored
///   in the file's way. It is taken with the value it evaluates to
///   now, and refused when the engine cannot read or evaluate it, when it refers to another
///   workbook or, through other cells, to its own cell, or when it gives an error value;
/// - a number the Dutch way (read_dutch_number), refused where that reading refuses it;
/// - empty, or any other text, as such.
/// In a number cell (one that holds a number, now or as shipped) an empty entry, a text and
/// a formula that does not give a number are refused as well: the catalogue's reader needs a
/// number there, and Herstel gives the shipped one back.
Entry read_entry(const xlsx::Workbook& book, std::size_t sheet, xlsx::CellRef at,
                 std::string_view typed, bool number_cell);

/// Writes the content into the cell and recalculates the workbook's formulas from it.
void write_content(xlsx::Workbook& book, std::size_t sheet, xlsx::CellRef at,
                   const CellContent& content);

/// Recalculates the workbook's formulas that refer to its own cells; formulas outside the
/// engine's language and links to other workbooks keep their values.
void recalculate(xlsx::Workbook& book);

}  // namespace slik::catalogue_editing
