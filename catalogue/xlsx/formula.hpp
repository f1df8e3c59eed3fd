#pragma once

#include "catalogue/xlsx/cell.hpp"

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace slik::xlsx {

/// A formula outside the language below. The message, in Dutch, says what is not known
/// ("de functie TEXT kent Slikwijzer niet"); the caller names the cell.
class UnsupportedFormula : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// A cell or a rectangular range, in this workbook (link 0) or in external workbook `link`
/// (the n of "[n]"), on a named sheet or on the formula's own sheet; with last_sheet, on
/// every sheet from sheet to last_sheet (a 3-D reference, "Blad1:Blad3!B2").
/// Whole columns ("C:D") and whole rows ("2:3") span the sheet; they are evaluated within
/// the sheet's used range.
struct Reference {
    int link = 0;
    std::optional<std::string> sheet;
    std::optional<std::string> last_sheet;
    CellRef first;
    CellRef last;
    bool first_row_absolute = false, first_column_absolute = false;
    bool last_row_absolute = false, last_column_absolute = false;
    bool is_range = false;
    bool whole_columns = false, whole_rows = false;
};

/// How a formula is written: as the file stores it (English function names, "," between
/// arguments, a decimal point), or as a Dutch spreadsheet program shows it (Dutch function
/// names, ";" between arguments, a decimal comma, WAAR/ONWAAR, #DEEL/0! and the like).
enum class Notation { file, dutch };

/// The Dutch name of a function of the language ("ROUND" → "AFRONDEN"), or nothing.
std::optional<std::string> dutch_function_name(std::string_view english);
/// The function a Dutch name stands for ("ALS.FOUT" → "IFERROR"), or nothing.
std::optional<std::string> english_function_name(std::string_view dutch);
/// Every function of the language, by its English name, in the order of the list in the
/// code, with what it does at its edges.
struct FunctionDescription {
    std::string name, dutch, edges;
};
std::vector<FunctionDescription> formula_functions();

/// A parsed formula. The language is what cost tables use:
/// - constants: numbers, "text", TRUE and FALSE, the error values #DIV/0! #N/A #NAME? #NULL!
///   #NUM! #REF! #VALUE!, array constants {1,2;3,4};
/// - references to cells and ranges (same sheet, other sheet, other workbook "[1]Blad!A1";
///   absolute or relative), whole columns and rows, 3-D references, and defined names;
/// - operators, loosest first: comparisons (= <> < <= > >=), &, + -, * /, ^, % and unary
///   minus and plus, with parentheses;
/// - the functions of the list in formula_functions.cpp (formula_functions() hands it out).
/// Values follow the spreadsheet application: an empty cell is 0 or "" as the operation
/// needs, text compares without regard to case (in every alphabet), an error value passes
/// through every operation that meets it. Unions, intersections and table references are
/// refused, each by name.
class Formula {
public:
    /// Parses formula text with or without a leading "="; UnsupportedFormula otherwise.
    static Formula parse(std::string_view text, Notation notation = Notation::file);

    /// Every reference the formula makes, in reading order.
    std::vector<Reference> references() const;
    /// Every defined name the formula uses, in reading order, as written.
    std::vector<std::string> names() const;

    /// Reads the value of one cell (link, sheet or nullopt for the own sheet, position).
    using CellReader =
        std::function<CellValue(int link, const std::optional<std::string>& sheet, CellRef at)>;

    /// Hands the values of a rectangle (first above and left of last) with their positions
    /// to visit; it may leave out empty cells.
    using RangeReader = std::function<void(
        int link, const std::optional<std::string>& sheet, CellRef first, CellRef last,
        const std::function<void(CellRef at, const CellValue&)>& visit)>;

    /// The parsed definition of a defined name (compared without regard to case), or
    /// nullptr for a name the workbook does not define (the formula then gives #NAME?).
    using NameReader = std::function<const Formula*(const std::string& name)>;

    /// The sheets from first to last in the workbook's order (either way round), or
    /// nothing when one of them does not exist.
    using SheetSpan = std::function<std::optional<std::vector<std::string>>(
        int link, const std::string& first, const std::string& last)>;
    /// The last row and column that hold a cell on a sheet ({0, 0} for an empty one).
    using UsedExtent = std::function<CellRef(int link, const std::optional<std::string>& sheet)>;

    struct Context {
        CellReader read;
        /// Without it a range is read cell by cell through read.
        RangeReader read_range;
        NameReader name;
        /// Without it a 3-D reference gives #REF!.
        SheetSpan sheets;
        /// Without it whole columns and rows are read to the sheet's edge.
        UsedExtent extent;
        /// A shared formula's follower passes its offset from the master: relative parts
        /// of references move by it.
        int row_offset = 0;
        int column_offset = 0;
        /// An array formula ({=...}): ranges combine element by element, as inside
        /// SUMPRODUCT, and the first element is the cell's value.
        bool array = false;
    };

    /// Evaluates the formula. A whole formula that is one reference takes that cell's value,
    /// an empty cell giving 0 as in the spreadsheet application. UnsupportedFormula for a
    /// result the language cannot give (a bare range of several cells).
    CellValue evaluate(const Context& context) const;
    CellValue evaluate(const CellReader& read, int row_offset = 0, int column_offset = 0,
                       const RangeReader& read_range = nullptr) const;

    /// The formula text (without "="), references moved as evaluate moves them: how a
    /// shared formula's follower reads. Redundant parentheses are not kept.
    std::string to_text(int row_offset = 0, int column_offset = 0,
                        Notation notation = Notation::file) const;
    std::string to_text(Notation notation) const { return to_text(0, 0, notation); }

    struct Node {
        enum class Kind {
            number,
            text,
            boolean,
            error,
            missing,  // an argument left out, as in IF(A1,,2)
            reference,
            name,
            negate,
            plus,
            percent,
            add,
            subtract,
            multiply,
            divide,
            power,
            concat,
            equal,
            not_equal,
            less,
            less_equal,
            greater,
            greater_equal,
            call,
            array,  // a constant {1,2;3,4}: its elements row by row
        };
        Kind kind = Kind::number;
        double number = 0;
        std::string text;  // text constant, error code, name, or function name in capitals
        Reference reference;
        std::vector<std::size_t> operands;
        std::size_t array_columns = 0;
        int depth = 1;
    };

private:
    std::vector<Node> nodes_;
    std::size_t root_ = 0;
    friend class FormulaParser;
    friend class FormulaEvaluator;
};

/// The Dutch explanation of an error value, for messages: "#DIV/0!" → "deling door nul".
std::string error_value_meaning(const std::string& code);
/// An error value as a Dutch spreadsheet program shows it: "#DIV/0!" → "#DEEL/0!".
std::string dutch_error_code(const std::string& code);

}  // namespace slik::xlsx
