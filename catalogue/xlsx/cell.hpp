#pragma once

#include "common/errors.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace slik::xlsx {

/// Raised for a package that is not a readable workbook: not a zip, truncated, malformed
/// XML, missing parts, absurd sizes. Counts as unreadable data.
class FormatError : public MissingEntryError {
public:
    using MissingEntryError::MissingEntryError;
};

/// Raised for a password-protected (encrypted) package that cannot be opened. The message
/// is Dutch, meant for the user: it names the workbook and the environment variable that
/// holds the password, never the password.
class EncryptedError : public FormatError {
public:
    enum class Reason { no_password, wrong_password, unsupported, damaged };
    /// detail: what is unsupported or damaged, in Dutch; workbook: the file name, if known.
    explicit EncryptedError(Reason reason, std::string detail = {}, std::string workbook = {});
    Reason reason() const { return reason_; }
    /// The same failure, its message naming the workbook file.
    EncryptedError naming(const std::string& workbook) const {
        return EncryptedError(reason_, detail_, workbook);
    }

private:
    Reason reason_;
    std::string detail_;
};

inline constexpr int kMaxRows = 1048576;
inline constexpr int kMaxColumns = 16384;

/// A cell position, 1-based, as in the spreadsheet application's Cells(row, column).
struct CellRef {
    int row = 1;
    int column = 1;
    friend bool operator==(const CellRef&, const CellRef&) = default;
};

/// "C5" → {5, 3}; "$C$5" is accepted. FormatError outside A1..XFD1048576.
CellRef parse_a1(std::string_view text);
/// {5, 3} → "C5".
std::string to_a1(CellRef ref);
/// 3 → "C".
std::string column_name(int column);

/// An error value such as "#N/A" or "#DIV/0!".
struct ErrorValue {
    std::string code;
    friend bool operator==(const ErrorValue&, const ErrorValue&) = default;
};

/// What a cell holds, or what a formula last evaluated to.
using CellValue = std::variant<std::monostate, double, std::string, bool, ErrorValue>;

/// Where an error value arose: the cell whose own formula or constant made it, in the
/// workbook named as the user knows it.
struct CellOrigin {
    std::string workbook;
    std::string sheet;
    CellRef cell;
};

/// A cell: its value (the cached result for a formula) and the formula text without "=".
struct Cell {
    CellValue value;
    std::optional<std::string> formula;
    /// A formula the last recalculation could not compute and that has no cached value (or
    /// that reads such a cell): why, in Dutch, naming the cell it starts from. Its value is
    /// then empty, and whoever reads it must not take that for a value.
    std::optional<std::string> uncomputed;
    /// For a formula that gave an error value: where that error arose.
    std::optional<CellOrigin> error_origin;
};

/// A stable key for a position; rows outrank columns so keys sort in reading order.
inline std::uint64_t cell_key(int row, int column) {
    return (static_cast<std::uint64_t>(row) << 16) | static_cast<std::uint64_t>(column);
}

}  // namespace slik::xlsx
