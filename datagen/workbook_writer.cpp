/*
 * Turns the layouts into xlsx workbooks and saves them. Both workbooks go through fill, which
 * writes a cell either as a plain value or as a link formula with its cached value. The variables
 * workbook is checked before saving by evaluating its links against a catalogue workbook built in
 * memory, so it does not depend on the catalogue file having been written first.
 */
#include "datagen/workbook_writer.hpp"

#include "catalogue/xlsx/workbook.hpp"
#include "common/errors.hpp"
#include "datagen/workbook_layout.hpp"

#include <set>

namespace slik::datagen {

namespace {

xlsx::CellValue cell_value(const Value& v) {
    if (is_number(v)) return number_of(v);
    if (is_text(v)) return text_of(v);
    // A value that is neither number nor text becomes an empty cell.
    return std::monostate{};
}

void fill(xlsx::Worksheet sheet, const SheetLayout& layout, int link_index) {
    for (const auto& [at, cell] : layout.cells) {
        const auto [row, column] = at;
        if (cell.link)
            sheet.set_formula(row, column, link_formula(*cell.link, link_index),
                              cell_value(cell.value));
        else
            sheet.set(row, column, cell_value(cell.value));
        if (cell.bold) sheet.set_bold(row, column);
    }
    for (const auto& [column, width] : layout.column_widths) sheet.set_column_width(column, width);
}

xlsx::Workbook catalogue_workbook(const Catalogue& catalogue) {
    auto book = xlsx::Workbook::create();
    // Catalogue layouts hold no links, so the index 0 is not used.
    for (const auto& layout : catalogue_layout(catalogue))
        fill(book.add_sheet(layout.name), layout, 0);
    return book;
}

}  // namespace

void write_catalogue_workbook(const Catalogue& catalogue, const std::filesystem::path& file) {
    catalogue_workbook(catalogue).save(file);
}

void write_variables_workbook(const Catalogue& catalogue, const std::filesystem::path& file) {
    const auto layout = variables_layout(catalogue);
    std::vector<std::string> linked_sheets;
    for (const auto& sheet : catalogue_layout(catalogue)) linked_sheets.push_back(sheet.name);

    auto book = xlsx::Workbook::create();
    // The link must be added before the sheet is filled, because its number goes into the
    // formulas.
    const int link = book.add_external_link(std::string("../") + kCatalogueEditCopy, linked_sheets);
    fill(book.add_sheet(layout.name), layout, link);

    // Evaluating the links against the catalogue itself proves every link points at the
    // value it was written for, and stores the cached sheet data Excel keeps in the link.
    const auto source = catalogue_workbook(catalogue);
    const auto report = book.update_links([&](const xlsx::ExternalLink&) { return &source; });
    std::size_t linked = 0;
    for (const auto& [at, cell] : layout.cells) linked += cell.link ? 1 : 0;
    // The count is compared too, so a linked cell that was skipped without being reported as
    // unresolved still stops the run.
    if (!report.unresolved.empty() || report.evaluated != linked)
        throw ValueError("variables workbook: " + std::to_string(report.evaluated) + " of " +
                         std::to_string(linked) + " links evaluated");
    const auto sheet = book.sheet(0);
    // A link one row off can still evaluate, but to its neighbour's value; comparing with the
    // layout catches that where the values differ.
    for (const auto& [at, cell] : layout.cells)
        if (cell.link && sheet.value(at.first, at.second) != cell_value(cell.value))
            throw ValueError("variables workbook: the link " + link_formula(*cell.link, link) +
                             " does not give the catalogue's value");
    // Saving comes last, so a failed check writes no file.
    book.save(file);
}

}  // namespace slik::datagen
