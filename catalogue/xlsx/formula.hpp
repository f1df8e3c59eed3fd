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
/// (the n of "[n]"), on a named sheet or on the formula's own sheet.
struct Reference {
    int link = 0;
    std::optional<std::string> sheet;
    CellRef first;
    CellRef last;
    bool first_row_absolute = false, first_column_absolute = false;
    bool last_row_absolute = false, last_column_absolute = false;
    bool is_range = false;
};

/// A parsed formula. The language is what cost tables use:
/// - constants: numbers, "text", TRUE and FALSE, the error values #DIV/0! #N/A #NAME? #NULL!
///   #NUM! #REF! #VALUE!;
/// - references to cells and ranges (same sheet, other sheet, other workbook "[1]Blad!A1";
///   absolute or relative) and defined names;
/// - operators, loosest first: comparisons (= <> < <= > >=), &, + -, * /, ^, % and unary
///   minus and plus, with parentheses;
/// - the functions SUM PRODUCT AVERAGE MIN MAX COUNT COUNTA ROUND ROUNDUP ROUNDDOWN INT ABS
///   MOD POWER SQRT EXP LN LOG10 IF IFERROR AND OR NOT SUMPRODUCT VLOOKUP HLOOKUP INDEX MATCH.
/// Values follow the spreadsheet application: an empty cell is 0 or "" as the operation
/// needs, text compares without regard to case, an error value passes through every
/// operation that meets it.
class Formula {
public:
    /// Parses formula text with or without a leading "="; UnsupportedFormula otherwise.
    static Formula parse(std::string_view text);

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

    struct Context {
        CellReader read;
        /// Without it a range is read cell by cell through read.
        RangeReader read_range;
        NameReader name;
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
    std::string to_text(int row_offset = 0, int column_offset = 0) const;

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
        };
        Kind kind = Kind::number;
        double number = 0;
        std::string text;  // text constant, error code, name, or function name in capitals
        Reference reference;
        std::vector<std::size_t> operands;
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

}  // namespace slik::xlsx
