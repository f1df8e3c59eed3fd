/*
 * Converts between cell references such as "C5" and 1-based row and column numbers, treating the
 * letters as a base-26 number without a zero.
 */
#include "catalogue/xlsx/cell.hpp"

#include <cctype>

namespace slik::xlsx {

CellRef parse_a1(std::string_view text) {
    std::size_t i = 0;
    auto bad = [&]() -> FormatError {
        return FormatError("\"" + std::string(text.substr(0, 20)) + "\" is not a cell reference");
    };
    if (i < text.size() && text[i] == '$') ++i;
    int column = 0;
    std::size_t letters = 0;
    while (i < text.size() && std::isalpha(static_cast<unsigned char>(text[i]))) {
        column = column * 26 + (std::toupper(static_cast<unsigned char>(text[i])) - 'A' + 1);
        ++i;
        // Stopping at the fourth letter, and below at the eighth digit, keeps both sums far from
        // overflow; the exact sheet limits are tested at the end.
        if (++letters > 3) throw bad();
    }
    if (i < text.size() && text[i] == '$') ++i;
    long row = 0;
    std::size_t digits = 0;
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) {
        row = row * 10 + (text[i] - '0');
        ++i;
        if (++digits > 7) throw bad();
    }
    if (letters == 0 || digits == 0 || i != text.size() || column > kMaxColumns || row < 1 ||
        row > kMaxRows)
        throw bad();
    return {static_cast<int>(row), column};
}

std::string column_name(int column) {
    std::string out;
    while (column > 0) {
        // Subtracting 1 maps A..Z to 0..25. Column 28 gives remainder 1, "B", then column 1 gives
        // "A": "AB". Zero or less gives an empty name.
        const int r = (column - 1) % 26;
        out.insert(out.begin(), static_cast<char>('A' + r));
        column = (column - 1) / 26;
    }
    return out;
}

std::string to_a1(CellRef ref) { return column_name(ref.column) + std::to_string(ref.row); }

}  // namespace slik::xlsx
