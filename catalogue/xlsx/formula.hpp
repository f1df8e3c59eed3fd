#pragma once

#include "catalogue/xlsx/cell.hpp"

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace slik::xlsx {

/// A formula outside the language below; the cell keeps its cached value.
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

/// A parsed formula. The language: references to cells and ranges (same sheet, other sheet,
/// other workbook; absolute or relative), numbers, + - * / with unary minus and plus,
/// parentheses and SUM.
class Formula {
public:
    /// Parses formula text with or without a leading "="; UnsupportedFormula otherwise.
    static Formula parse(std::string_view text);

    /// Every reference the formula makes, in reading order.
    std::vector<Reference> references() const;

    /// Reads the value of one cell (link, sheet or nullopt for the own sheet, position).
    using CellReader =
        std::function<CellValue(int link, const std::optional<std::string>& sheet, CellRef at)>;

    /// Hands the values of a rectangle (first above and left of last) to add; it may leave out
    /// empty cells, which add nothing to a SUM.
    using RangeReader =
        std::function<void(int link, const std::optional<std::string>& sheet, CellRef first,
                           CellRef last, const std::function<void(const CellValue&)>& add)>;

    /// Evaluates the formula. A shared formula's follower passes its offset from the master:
    /// relative parts of references move by it. A whole formula that is one reference takes
    /// that cell's value, an empty cell giving 0 as in the spreadsheet application.
    /// UnsupportedFormula for a result the language cannot give (a bare range). Without
    /// read_range a range is read cell by cell through read.
    CellValue evaluate(const CellReader& read, int row_offset = 0, int column_offset = 0,
                       const RangeReader& read_range = nullptr) const;

    /// The formula text (without "="), references moved as evaluate moves them: how a
    /// shared formula's follower reads. Redundant parentheses are not kept.
    std::string to_text(int row_offset = 0, int column_offset = 0) const;

    struct Node {
        enum class Kind { number, reference, negate, plus, add, subtract, multiply, divide, sum };
        Kind kind = Kind::number;
        double number = 0;
        Reference reference;
        std::vector<std::size_t> operands;
        int depth = 1;
    };

private:
    std::vector<Node> nodes_;
    std::size_t root_ = 0;
    friend class FormulaParser;
};

}  // namespace slik::xlsx
