#pragma once

// The values a formula computes with, shared by the evaluator and its function library.

#include "catalogue/xlsx/cell.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace slik::xlsx::detail {

struct Empty {
    friend bool operator==(const Empty&, const Empty&) = default;
};
using Scalar = std::variant<Empty, double, std::string, bool, ErrorValue>;

/// A reference placed on its sheet (or, for a 3-D reference, on each sheet of `sheets`).
struct Area {
    int link = 0;
    std::optional<std::string> sheet;
    CellRef first, last;
    std::size_t rows() const { return static_cast<std::size_t>(last.row - first.row + 1); }
    std::size_t columns() const { return static_cast<std::size_t>(last.column - first.column + 1); }
};

/// The same rectangle on several sheets: "Blad1:Blad3!B2".
struct Areas {
    std::vector<Area> areas;
};

struct Grid {
    std::size_t rows = 0, columns = 0;
    std::vector<Scalar> cells;
    const Scalar& at(std::size_t r, std::size_t c) const { return cells[r * columns + c]; }
};
using GridPtr = std::shared_ptr<const Grid>;

using Operand = std::variant<Scalar, Area, GridPtr, Areas>;

inline ErrorValue err(const char* code) { return ErrorValue{code}; }
inline const ErrorValue* error_of(const Scalar& s) { return std::get_if<ErrorValue>(&s); }

Scalar from_cell(const CellValue& v);

/// A text that reads as a number ("  4", "1e3", "-2.5"), as arithmetic reads it.
std::optional<double> text_number(const std::string& s);
/// A number for arithmetic, or the error arithmetic gives.
std::variant<double, ErrorValue> to_number(const Scalar& v);
std::variant<bool, ErrorValue> to_bool(const Scalar& v);
/// As the spreadsheet application writes a number into text: up to 15 significant digits.
std::string number_text(double d);
std::string to_text(const Scalar& v);
/// The value rounded to 15 significant digits.
double approx(double x);

enum class Rounding { nearest, up, down };
std::variant<double, ErrorValue> round_to(double x, double digits, Rounding mode);

/// Text with every letter in its upper case, code point by code point (UTF-8; bytes that
/// are not UTF-8 stay as they are).
std::string upper_text(std::string_view s);
std::string lower_text(std::string_view s);
/// The form in which texts equal without regard to case are equal: "ÉÉN" and "één".
inline std::string fold_case(std::string_view s) { return upper_text(s); }
/// Length in the spreadsheet application's characters (UTF-16 units).
std::size_t text_length(std::string_view s);
/// The byte offsets of the characters of s, and s.size() at the end.
std::vector<std::size_t> character_starts(std::string_view s);

/// Spreadsheet order: numbers, then text (without regard to case, accents after the plain
/// letter), then booleans; an empty value is 0, "" or FALSE as the other side needs.
int compare(const Scalar& a, const Scalar& b);
/// The lookups' exact match: the same kind, text without regard to case, with wildcards
/// when `wildcards` (* ? and ~ as escape in the text looked for).
bool exact_match(const Scalar& wanted, const Scalar& v, bool wildcards = true);
bool wildcard_match(std::string_view pattern, std::string_view text);

/// A criterion of SUMIF and its kind: "<5", "=a*", ">=x", "<>", 5, TRUE.
class Criterion {
public:
    explicit Criterion(const Scalar& written);
    bool matches(const Scalar& v) const;

private:
    enum class Op { eq, ne, lt, le, gt, ge };
    Op op_ = Op::eq;
    Scalar operand_;
    bool blank_ = false;  // "=" or "" alone: an empty cell; "<>" alone: a cell not empty
};

}  // namespace slik::xlsx::detail
