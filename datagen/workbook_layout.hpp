#pragma once

// What the two workbooks hold, cell by cell, made from the catalogue. Kept apart from the
// xlsx writing so that tests can compare a read workbook with it.

#include "catalogue/variables_reader.hpp"
#include "common/value.hpp"
#include "datagen/catalogue_source.hpp"

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace slik::datagen {

using catalogue::kCatalogueEditCopy;

inline constexpr int variables_rows = 24;
inline constexpr int variables_columns = 19;

/// A cell of the catalogue edit copy that a variables cell is linked to (1-based).
struct LinkSource {
    std::string sheet;
    int row = 0;
    int column = 0;
};

struct LayoutCell {
    Value value;                     ///< the value, or a link's cached value
    std::optional<LinkSource> link;  ///< set for a cell linked to the catalogue
    bool bold = false;
};

struct SheetLayout {
    std::string name;
    std::map<std::pair<int, int>, LayoutCell> cells;  ///< by (row, column), 1-based
    std::vector<std::pair<int, double>> column_widths;

    /// The value at a position; empty where nothing stands.
    Value value(int row, int column) const;
};

/// The catalogue's sheets: an explanation first, then one sheet per step with its
/// parameters, units, notes and the benchmark's range. The value column is column B.
std::vector<SheetLayout> catalogue_layout(const Catalogue& catalogue);

/// Sheet 1 of the variables workbook, A1:S24: names in A, units in B, a linked value in C
/// to S wherever the step has a value for the row.
SheetLayout variables_layout(const Catalogue& catalogue);

/// The formula of a link: "[1]Graafmachine!$B$5", the sheet quoted where it must be
/// ("'[1]Transport per as'!$B$5").
std::string link_formula(const LinkSource& source, int link_index);

}  // namespace slik::datagen
