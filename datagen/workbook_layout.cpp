/*
 * Lays out the catalogue workbook and the variables workbook as maps of cells, without touching
 * any file. Step sheets list just the rows for which their column has a value, while the variables
 * sheet keeps the fixed row order of sheet_rows. Both take the step-sheet row of a value from
 * value_rows, which is what makes a link in the variables sheet land on the cell that
 * catalogue_layout filled. link_formula then turns such a link into formula text.
 */
#include "datagen/workbook_layout.hpp"

#include "common/errors.hpp"

#include <cctype>

namespace slik::datagen {

namespace {

// Step sheets have their headers in row 4, so values start right below it. Links use the same
// value_column, so moving the column here moves both sides.
constexpr int value_column = 2;
constexpr int first_parameter_row = 5;

// Counts in base 26 without a zero digit, hence the subtraction of 1 in both places. For 28 the
// first round gives B and leaves 1, the second gives A, so the result is AB; 26 gives Z and 27
// gives AA.
std::string column_letters(int column) {
    std::string s;
    for (; column > 0; column = (column - 1) / 26)
        s.insert(s.begin(), static_cast<char>('A' + (column - 1) % 26));
    return s;
}

// The sheet rows that a step sheet lists, in the variables sheet's order.
bool lists_row(const std::string& name) {
    // The layer row is let through even though is_section_row may name it, because it does carry
    // values.
    return !name.empty() && name != "Variabele" && (!is_section_row(name) || name == layer_row);
}

// The layer row is spelled differently on the sheet and among a column's values; a lookup by the
// sheet name would find nothing.
std::string value_key(const std::string& row) { return row == layer_row ? layer_key : row; }

void put(SheetLayout& s, int row, int column, Value v, bool bold = false) {
    s.cells[{row, column}] = LayoutCell{std::move(v), std::nullopt, bold};
}

SheetLayout explanation_sheet(const Catalogue& cat) {
    SheetLayout s;
    s.name = "Toelichting";
    int r = 1;
    put(s, r++, 1, std::string("Catalogus Slikwijzer"), true);
    ++r;
    const std::vector<std::string> lines = {
        "Elk tabblad beschrijft een stap of toepassing van een baggerketen.",
        "Pas alleen de kolom Waarde aan. Het invulbestand met variabelen leest die waarden via "
        "koppelingen.",
        "Bedragen in euro's, prijspeil " + std::to_string(cat.price_level) +
            ", exclusief btw; per m3 baggerspecie in situ.",
        "Transport per m3 en per km enkele reis: het model telt de terugreis van vrachtwagen en "
        "schip zelf mee.",
        "Een lege cel betekent: niet van toepassing voor deze stap.",
        "Benchmark laag en hoog: de bandbreedte van de vergelijkingsset (parametersets 0 en 2); "
        "aanpassen heeft geen effect.",
        "Storten telt nooit als hergebruik. Het hergebruikte deel volgt bij een bekende "
        "hoeveelheid uit de capaciteit.",
    };
    for (const auto& l : lines) put(s, r++, 1, l);
    ++r;
    put(s, r, 1, std::string("Parameter"), true);
    put(s, r, 2, std::string("Eenheid"), true);
    put(s, r++, 3, std::string("Betekenis"), true);
    // Only the last put of a group advances r, so the three cells share one row.
    for (const auto& row : cat.matrix_rows) {
        put(s, r, 1, row.name);
        put(s, r, 2, row.unit);
        put(s, r++, 3, row.description);
    }
    // Capacity and layer thickness are held apart from matrix_rows, so they are added after them.
    for (const RowInfo* row : {&cat.capacity, &cat.layer}) {
        put(s, r, 1, row->name);
        put(s, r, 2, row->unit);
        put(s, r++, 3, row->description);
    }
    s.column_widths = {{1, 30}, {2, 20}, {3, 90}};
    return s;
}

// Where each (column, row) value stands in the catalogue: the row of its step sheet.
std::map<std::pair<std::string, std::string>, int> value_rows(const Catalogue& cat) {
    // Rows are handed out without gaps and separately per column: if a column has values for only
    // the second and fourth listed names, these stand in rows 5 and 6.
    std::map<std::pair<std::string, std::string>, int> rows;
    for (const auto& column : cat.columns) {
        int r = first_parameter_row;
        for (const auto& name : cat.sheet_rows)
            if (lists_row(name) && column.find(value_key(name))) rows[{column.label, name}] = r++;
    }
    return rows;
}

}  // namespace

Value SheetLayout::value(int row, int column) const {
    const auto it = cells.find({row, column});
    return it == cells.end() ? Value{} : it->second.value;
}

std::vector<SheetLayout> catalogue_layout(const Catalogue& cat) {
    std::vector<SheetLayout> sheets{explanation_sheet(cat)};
    const auto rows = value_rows(cat);
    for (const auto& column : cat.columns) {
        SheetLayout s;
        s.name = column.sheet;
        put(s, 1, 1, column.title, true);
        put(s, 2, 1, std::string("Kolom in het invulbestand: ") + column.header);
        const char* headers[] = {"Parameter",   "Waarde",         "Eenheid",
                                 "Toelichting", "Benchmark laag", "Benchmark hoog"};
        for (int c = 0; c < 6; ++c) put(s, 4, c + 1, std::string(headers[c]), true);
        for (const auto& name : cat.sheet_rows) {
            if (!lists_row(name)) continue;
            const Estimate* e = column.find(value_key(name));
            if (!e) continue;
            // The two tests above are the ones value_rows applies. If this loop lets more names
            // through than value_rows does, at() throws.
            const int r = rows.at({column.label, name});
            put(s, r, 1, name);
            put(s, r, value_column, e->waarde);
            put(s, r, 3, cat.row_info(name).unit);
            put(s, r, 4, e->toelichting);
            // NaN marks an estimate without a range, and its benchmark cells are left out.
            if (!std::isnan(e->laag)) put(s, r, 5, e->laag);
            if (!std::isnan(e->hoog)) put(s, r, 6, e->hoog);
        }
        s.column_widths = {{1, 30}, {2, 12}, {3, 18}, {4, 80}, {5, 16}, {6, 16}};
        sheets.push_back(std::move(s));
    }
    return sheets;
}

SheetLayout variables_layout(const Catalogue& cat) {
    SheetLayout s;
    s.name = "Variabelen";
    const auto rows = value_rows(cat);
    put(s, 1, 1, std::string("Variabele"), true);
    put(s, 1, 2, cat.first_header, true);
    for (std::size_t c = 0; c < cat.columns.size(); ++c)
        put(s, 1, static_cast<int>(c) + 3, cat.columns[c].header, true);
    // Index 0 is the header name, already written in row 1.
    for (std::size_t i = 1; i < cat.sheet_rows.size(); ++i) {
        const std::string& name = cat.sheet_rows[i];
        // A name keeps its position, so index 1 stands in row 2 and an empty name leaves a blank
        // row. The step sheets close such gaps; this sheet must not, as its row positions are
        // fixed.
        const int r = static_cast<int>(i) + 1;
        if (name.empty()) continue;
        const bool section = is_section_row(name) && name != layer_row;
        put(s, r, 1, name, section);
        if (section) continue;
        put(s, r, 2, cat.row_info(name).unit);
        for (std::size_t c = 0; c < cat.columns.size(); ++c) {
            const auto& column = cat.columns[c];
            const Estimate* e = column.find(value_key(name));
            if (!e) continue;
            // Column index 0 goes to sheet column 3 (C) and index 16 to 19 (S). The central
            // estimate is stored as the cached value beside the link.
            s.cells[{r, static_cast<int>(c) + 3}] = LayoutCell{
                e->waarde, LinkSource{column.sheet, rows.at({column.label, name}), value_column},
                false};
        }
    }
    s.column_widths = {{1, 30}, {2, 18}};
    for (int c = 3; c <= variables_columns; ++c) s.column_widths.emplace_back(c, 16);
    return s;
}

// Leaves the sheet name bare only if it is not empty, does not start with a digit and holds just
// letters, digits and underscores. The quotes enclose the bracketed index as well as the name. The
// casts matter because the character tests are undefined for negative char values, which bytes
// outside ASCII can be.
std::string link_formula(const LinkSource& source, int link_index) {
    bool plain =
        !source.sheet.empty() && !std::isdigit(static_cast<unsigned char>(source.sheet[0]));
    for (char c : source.sheet)
        plain = plain && (std::isalnum(static_cast<unsigned char>(c)) || c == '_');
    const std::string book = "[" + std::to_string(link_index) + "]";
    const std::string cell = "$" + column_letters(source.column) + "$" + std::to_string(source.row);
    return (plain ? book + source.sheet : "'" + book + source.sheet + "'") + "!" + cell;
}

}  // namespace slik::datagen
