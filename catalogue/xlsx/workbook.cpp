/*
 * Loads a workbook package into WorkbookData and gives callers Workbook and Worksheet as handles
 * for reading and changing it. Loading follows the relationships from the package root to the
 * workbook part, then takes in shared strings, sheets, defined names, cells and external links, in
 * an order where later steps use the results of earlier ones. Cells live twice, as XML nodes in
 * the sheet's document and as entries in the sheet's cell map, and write_cell changes both
 * together. Sheets, links, column widths and styles can be set only in a workbook started with
 * create.
 */
#include "catalogue/xlsx/workbook_data.hpp"

#include "catalogue/xlsx/formula.hpp"
#include "common/file_names.hpp"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <set>

namespace slik::xlsx {

using namespace detail;

namespace {

// Reads the relationships of a part, keyed by Id; an empty part name stands for the package root.
// A part without a relationships file gives an empty map, so the callers decide whether a missing
// entry is an error. If an Id is repeated, the last one wins.
std::map<std::string, Relationship> read_relationships(const Package& package,
                                                       const std::string& part) {
    std::map<std::string, Relationship> out;
    const std::string* text = package.find(rels_of(part));
    if (!text) return out;
    auto doc = parse_xml(*text, rels_of(part));
    each_child(doc->document_element(), "Relationship", [&](pugi::xml_node r) {
        Relationship rel{r.attribute("Id").value(), r.attribute("Type").value(),
                         r.attribute("Target").value(),
                         std::string_view(r.attribute("TargetMode").value()) == "External"};
        out[rel.id] = rel;
    });
    return out;
}

// Picks the value by the cell's t attribute, with a number as the fallback for types not named
// here. Shared strings must already be loaded into wb.strings. The where text serves only the
// error messages.
CellValue read_cell_value(pugi::xml_node c, const WorkbookData& wb, const std::string& where) {
    const std::string_view type = c.attribute("t").value();
    const pugi::xml_node v = child(c, "v");
    if (type == "inlineStr") {
        // openpyxl writes an empty text as an inline string without any text.
        const pugi::xml_node is = child(c, "is");
        return is ? CellValue(rich_text(is)) : CellValue();
    }
    // A cell without a v element is empty whatever its type says, for example one that carries
    // only a style.
    if (!v) return std::monostate{};
    const std::string_view text = v.text().get();
    if (type == "s") {
        // The index must be a whole number inside the table: with three strings, 0 to 2 pass,
        // while 3, -1 and 1.5 are refused. This has to come before the cast, which would cut 1.5
        // down to 1.
        const auto idx = parse_number(text);
        if (!idx || *idx < 0 || *idx >= static_cast<double>(wb.strings.size()) ||
            *idx != std::floor(*idx))
            throw FormatError("cell " + where + " refers to a shared string that does not exist");
        return wb.strings[static_cast<std::size_t>(*idx)];
    }
    if (type == "str") return decode_escapes(text);
    // Dates in this form stay text and are not converted to a number.
    if (type == "d") return std::string(text);
    if (type == "b") return text == "1" || text == "true";
    if (type == "e") return ErrorValue{std::string(text)};
    if (text.empty()) return std::monostate{};
    const auto d = parse_number(text);
    if (!d) throw FormatError("cell " + where + " holds a malformed number");
    return *d;
}

// Fills the sheet's row and cell maps from its XML in two passes: the first reads values and
// formulas, the second gives the followers of shared formulas their own text. total_cells runs on
// across the sheets, so kMaxCells limits the workbook as a whole.
void parse_sheet(WorkbookData& wb, SheetData& s, std::size_t& total_cells) {
    const std::string* text = wb.package.find(s.part);
    if (!text)
        throw FormatError("the workbook lists sheet \"" + s.name + "\" but its part " + s.part +
                          " is missing");
    s.doc = parse_xml(*text, s.part);
    // Other kinds of sheet keep their parsed document but get no rows or cells, and write_cell
    // refuses them.
    if (!s.is_worksheet) return;
    pugi::xml_node root = s.doc->document_element();
    if (local_name(root.name()) != "worksheet")
        throw FormatError("the part " + s.part + " is not a worksheet");
    s.sheet_data = child(root, "sheetData");
    // write_cell adds its rows under this node, so a worksheet without one is given an empty one.
    if (!s.sheet_data) s.sheet_data = root.append_child("sheetData");
    int row_number = 0;
    for (pugi::xml_node row = s.sheet_data.first_child(); row; row = row.next_sibling()) {
        if (row.type() != pugi::node_element || local_name(row.name()) != "row") continue;
        if (const auto r = attribute(row, "r")) {
            const auto n = parse_number(r.value());
            if (!n || *n < 1 || *n > kMaxRows || *n != std::floor(*n))
                throw FormatError("sheet \"" + s.name + "\" has a row number out of range");
            row_number = static_cast<int>(*n);
        } else {
            // A row without a number follows the one before it: after row 5 it becomes row 6. The
            // number is written into the XML so that the position stays explicit when rows are
            // later inserted around it.
            if (++row_number > kMaxRows)
                throw FormatError("sheet \"" + s.name + "\" has too many rows");
            row.append_attribute("r") = row_number;
        }
        if (s.rows.count(row_number))
            throw FormatError("sheet \"" + s.name + "\" lists a row twice");
        s.rows[row_number] = row;
        // Columns start afresh in each row. A cell without a reference goes one to the right of
        // the last: after C3 it becomes D3.
        int column = 0;
        for (pugi::xml_node c = row.first_child(); c; c = c.next_sibling()) {
            if (c.type() != pugi::node_element || local_name(c.name()) != "c") continue;
            CellRef at;
            if (const auto r = attribute(c, "r")) {
                at = parse_a1(r.value());
                // parse_a1 gives a row of its own, which has to agree with the enclosing row
                // element. Otherwise the cell map and the XML tree would place the cell
                // differently.
                if (at.row != row_number)
                    throw FormatError("cell " + std::string(r.value()) + " lies outside its row");
            } else {
                if (++column > kMaxColumns)
                    throw FormatError("sheet \"" + s.name + "\" has too many columns");
                at = {row_number, column};
                c.append_attribute("r") = to_a1(at).c_str();
            }
            column = at.column;
            if (++total_cells > kMaxCells) throw FormatError("the workbook has too many cells");
            CellEntry entry;
            entry.node = c;
            entry.position = at;
            const std::string where = s.name + "!" + to_a1(at);
            entry.cell.value = read_cell_value(c, wb, where);
            if (const pugi::xml_node f = child(c, "f")) {
                const std::string_view ft = f.attribute("t").value();
                entry.array_formula = ft == "array";
                std::string formula = f.text().get();
                // A shared formula has its text in one master cell, and the others name only the
                // index si. The master is recorded with its position, which the shift in the
                // second pass is measured from. A follower stores just the index for now.
                if (ft == "shared" && f.attribute("si")) {
                    const std::string si = f.attribute("si").value();
                    if (!formula.empty())
                        s.shared[si] = {formula, at};
                    else
                        entry.shared_index = si;
                }
                // A follower's formula stays unset until the second pass. An f element with
                // neither text nor shared index still sets an empty formula, so the cell counts as
                // a formula cell.
                if (!formula.empty() || !entry.shared_index)
                    entry.cell.formula = std::move(formula);
            }
            if (!s.cells.emplace(cell_key(at.row, at.column), std::move(entry)).second)
                throw FormatError("cell " + where + " occurs twice");
        }
    }
    // This waits until all cells are read, so a follower may stand before its master in the XML.
    for (auto& [key, entry] : s.cells) {
        if (!entry.shared_index) continue;
        const auto it = s.shared.find(*entry.shared_index);
        if (it == s.shared.end()) {
            entry.shared_index.reset();  // a follower without a master: its value is all we have
            continue;
        }
        const CellRef anchor = it->second.anchor;
        try {
            // The master's text is moved by the distance between the two cells: with A2+B2 in C2,
            // the follower in C5 is 3 rows and 0 columns away and gets A5+B5.
            entry.cell.formula = Formula::parse(it->second.text)
                                     .to_text(entry.position.row - anchor.row,
                                              entry.position.column - anchor.column);
        } catch (const UnsupportedFormula&) {
            entry.cell.formula = it->second.text;  // evaluation will keep its cached value
        }
    }
}

// Reads the target and sheet names of an external workbook. A missing part is an error, but a
// missing relationship only leaves the target empty.
void parse_link(WorkbookData& wb, LinkData& link) {
    const std::string* text = wb.package.find(link.part);
    if (!text) throw FormatError("the external link part " + link.part + " is missing");
    link.doc = parse_xml(*text, link.part);
    const pugi::xml_node book = child(link.doc->document_element(), "externalBook");
    if (!book) return;  // DDE or OLE link: nothing we evaluate
    const auto rels = read_relationships(wb.package, link.part);
    const auto it = rels.find(relationship_id(book));
    if (it != rels.end()) link.link.target = it->second.target;
    each_child(child(book, "sheetNames"), "sheetName", [&](pugi::xml_node n) {
        link.link.sheet_names.push_back(n.attribute("val").value());
    });
}

// Builds the whole model from wb.package, which must be set beforehand. The order matters: cells
// look up shared strings, and sheet-local names are checked against the list of sheets.
void parse_workbook(WorkbookData& wb) {
    if (!wb.package.find("[Content_Types].xml"))
        throw FormatError("the package has no [Content_Types].xml; it is not an Office document");
    const auto root_rels = read_relationships(wb.package, "");
    for (const auto& [id, r] : root_rels)
        if (type_is(r, "/officeDocument")) wb.workbook_part = resolve_part("", r.target);
    const std::string* text = wb.package.find(wb.workbook_part);
    if (!text) throw FormatError("the package has no workbook part");
    auto doc = parse_xml(*text, wb.workbook_part);
    const pugi::xml_node root = doc->document_element();
    if (local_name(root.name()) != "workbook")
        throw FormatError("the workbook part is not a workbook");
    const auto rels = read_relationships(wb.package, wb.workbook_part);
    const std::string folder = folder_of(wb.workbook_part);

    for (const auto& [id, r] : rels)
        if (type_is(r, "/sharedStrings")) wb.sst_part = resolve_part(folder, r.target);
    if (!wb.sst_part.empty()) {
        if (const std::string* sst = wb.package.find(wb.sst_part)) {
            wb.sst_doc = parse_xml(*sst, wb.sst_part);
            // Repeated texts stay in strings, because cells refer to them by position, while
            // string_index keeps the first position of each. The entries a, b, a give three
            // strings and the index a to 0, b to 1.
            each_child(wb.sst_doc->document_element(), "si", [&](pugi::xml_node si) {
                wb.strings.push_back(rich_text(si));
                wb.string_index.emplace(wb.strings.back(), wb.strings.size() - 1);
            });
        } else {
            // A table that is listed but absent is treated as no table at all. A cell that refers
            // to it then fails in read_cell_value, since strings is empty.
            wb.sst_part.clear();
        }
    }

    each_child(child(root, "sheets"), "sheet", [&](pugi::xml_node sh) {
        auto s = std::make_unique<SheetData>();
        s->name = sh.attribute("name").value();
        s->relationship_id = relationship_id(sh);
        const auto it = rels.find(s->relationship_id);
        if (it == rels.end()) throw FormatError("sheet \"" + s->name + "\" has no part");
        s->part = resolve_part(folder, it->second.target);
        s->is_worksheet = type_is(it->second, "/worksheet");
        // Sheet names are compared in lower case, so Data and data clash. The stored position is
        // the one the sheet takes in the push_back below.
        if (!wb.sheet_index.emplace(ascii_lower(s->name), wb.sheets.size()).second)
            throw FormatError("two sheets are named \"" + s->name + "\"");
        wb.sheets.push_back(std::move(s));
    });
    if (wb.sheets.empty()) throw FormatError("the workbook has no sheets");
    each_child(child(root, "definedNames"), "definedName", [&](pugi::xml_node d) {
        const std::string name = d.attribute("name").value();
        // Names with this prefix are built-in ones such as print areas and are not kept as defined
        // names.
        if (name.empty() || name.starts_with("_xlnm.")) return;
        std::optional<std::size_t> sheet;
        // localSheetId counts sheets from 0 and limits the name to that sheet. Without it the
        // scope stays empty, meaning the whole workbook. A bad number drops the name instead of
        // failing the load.
        if (const auto local = d.attribute("localSheetId")) {
            const auto n = parse_number(local.value());
            if (!n || *n < 0 || *n >= static_cast<double>(wb.sheets.size()) || *n != std::floor(*n))
                return;
            sheet = static_cast<std::size_t>(*n);
        }
        wb.defined_names[ascii_lower(name)][sheet] = d.text().get();
    });
    std::size_t total_cells = 0;
    for (auto& s : wb.sheets) parse_sheet(wb, *s, total_cells);

    // Links are numbered from 1 in the order of the list, the number a formula puts in brackets,
    // as in [1]Sheet1!A1. WorkbookData::link relies on the link with index n standing at position
    // n - 1.
    int index = 0;
    each_child(child(root, "externalReferences"), "externalReference", [&](pugi::xml_node ref) {
        LinkData link;
        link.link.index = ++index;
        const auto it = rels.find(relationship_id(ref));
        if (it == rels.end()) throw FormatError("an external reference has no part");
        link.part = resolve_part(folder, it->second.target);
        parse_link(wb, link);
        wb.links.push_back(std::move(link));
    });
}

}  // namespace

std::optional<std::size_t> WorkbookData::find_sheet(std::string_view name) const {
    const auto it = sheet_index.find(ascii_lower(name));
    if (it == sheet_index.end()) return std::nullopt;
    return it->second;
}

// Takes the number from 1 upwards, so 0 and numbers past the end give nullptr. The last test also
// refuses a link whose own index does not match its position.
LinkData* WorkbookData::link(int index) {
    if (index < 1 || static_cast<std::size_t>(index) > links.size()) return nullptr;
    LinkData& l = links[static_cast<std::size_t>(index - 1)];
    return l.link.index == index ? &l : nullptr;
}

// Returns the position of a text in the shared string table and adds it if it is new: with three
// strings stored, a new one gets 3. In an opened workbook an si element is appended as well, which
// keeps the XML and the strings list in the same order. In a created one only the list grows.
std::size_t WorkbookData::shared_string(const std::string& text) {
    if (const auto it = string_index.find(text); it != string_index.end()) return it->second;
    if (!created) {
        if (!sst_doc) sst_doc = new_document("sst", ns::main);
        pugi::xml_node si = sst_doc->document_element().append_child("si");
        pugi::xml_node t = si.append_child("t");
        // Without this attribute, readers may drop spaces at the start or end of the text.
        t.append_attribute("xml:space") = "preserve";
        t.text() = encode_escapes(text).c_str();
        sst_dirty = true;
    }
    strings.push_back(text);
    string_index.emplace(text, strings.size() - 1);
    return strings.size() - 1;
}

// Sets value, formula and style of a cell in both the XML and the cell map, creating row and cell
// if needed. With keep_formula the present formula stays, the formula argument is ignored and only
// the value beside it changes. Without a style argument the cell keeps the one it has.
void WorkbookData::write_cell(SheetData& s, CellRef at, const CellValue& value,
                              const std::optional<std::string>& formula, bool keep_formula,
                              std::optional<int> style) {
    if (!s.is_worksheet) throw ValueError("sheet \"" + s.name + "\" is not a worksheet");
    if (at.row < 1 || at.row > kMaxRows || at.column < 1 || at.column > kMaxColumns)
        throw ValueError("cell position out of range");
    const std::uint64_t key = cell_key(at.row, at.column);
    auto it = s.cells.find(key);
    if (it == s.cells.end()) {
        pugi::xml_node row = s.rows.count(at.row) ? s.rows[at.row] : pugi::xml_node();
        if (!row) {
            // Rows must stay in ascending order in the XML. With rows 1 and 7 present, row 4 goes
            // in before 7; a row after the last is appended.
            const auto next = s.rows.upper_bound(at.row);
            row = next == s.rows.end() ? s.sheet_data.append_child("row")
                                       : s.sheet_data.insert_child_before("row", next->second);
            row.append_attribute("r") = at.row;
            s.rows[at.row] = row;
        }
        // The next key in the map may belong to a later row, whose node is not a child of this
        // one, so the row is compared too. With A1 and D1 present, B1 goes before D1, while E1 is
        // appended.
        const auto next = s.cells.upper_bound(key);
        pugi::xml_node c = (next != s.cells.end() && next->second.position.row == at.row)
                               ? row.insert_child_before("c", next->second.node)
                               : row.append_child("c");
        c.append_attribute("r") = to_a1(at).c_str();
        CellEntry entry;
        entry.node = c;
        entry.position = at;
        it = s.cells.emplace(key, std::move(entry)).first;
    }
    CellEntry& entry = it->second;
    pugi::xml_node c = entry.node;
    // The old type and content go first, so that a former text type cannot stay behind on a
    // number. An empty value matches no branch below and leaves the cell without type or content.
    c.remove_attribute("t");
    for (const char* name : {"v", "is"}) remove_children(c, name);
    if (!keep_formula) {
        remove_children(c, "f");
        entry.shared_index.reset();
        entry.cell.formula = formula;
        // The formula is put in front because the format wants f before v, which is appended
        // further down.
        if (formula) c.prepend_child("f").text() = formula->c_str();
    }
    if (style) {
        if (!c.attribute("s")) c.append_attribute("s");
        c.attribute("s") = *style;
    }
    // Decides how text is stored. The result of a formula is written into the cell itself with
    // type str, while plain text goes to the shared table and the cell holds only its position.
    const bool is_formula = entry.cell.formula.has_value();
    entry.cell.value = value;
    std::visit(
        [&](const auto& x) {
            using T = std::decay_t<decltype(x)>;
            if constexpr (std::is_same_v<T, double>) {
                c.append_child("v").text() = format_number(x).c_str();
            } else if constexpr (std::is_same_v<T, std::string>) {
                if (is_formula) {
                    c.append_attribute("t") = "str";
                    c.append_child("v").text() = encode_escapes(x).c_str();
                } else {
                    c.append_attribute("t") = "s";
                    c.append_child("v").text() = static_cast<unsigned long long>(shared_string(x));
                }
            } else if constexpr (std::is_same_v<T, bool>) {
                c.append_attribute("t") = "b";
                c.append_child("v").text() = x ? "1" : "0";
            } else if constexpr (std::is_same_v<T, ErrorValue>) {
                c.append_attribute("t") = "e";
                c.append_child("v").text() = x.code.c_str();
            }
        },
        value);
    s.dirty = true;
}

// ---- Worksheet --------------------------------------------------------------------------

const std::string& Worksheet::name() const { return data_->sheet(index_).name; }

// Returns nullptr for a position with no stored cell. A cell that is stored but empty, such as one
// with only a style, is found.
const Cell* Worksheet::find(int row, int column) const {
    const auto& cells = data_->sheet(index_).cells;
    const auto it = cells.find(cell_key(row, column));
    return it == cells.end() ? nullptr : &it->second.cell;
}

CellValue Worksheet::value(int row, int column) const {
    const Cell* c = find(row, column);
    return c ? c->value : CellValue{};
}

// Returns a full grid in which positions without a stored cell are empty values. B2:D5 makes 4
// rows of 3, and C4 lands in out[2][1].
std::vector<std::vector<CellValue>> Worksheet::range(CellRef first, CellRef last) const {
    if (first.row < 1 || first.column < 1 || last.row > kMaxRows || last.column > kMaxColumns ||
        first.row > last.row || first.column > last.column)
        throw FormatError("range out of bounds");
    const std::size_t rows = static_cast<std::size_t>(last.row - first.row + 1);
    const std::size_t cols = static_cast<std::size_t>(last.column - first.column + 1);
    // Checked before the grid is allocated, since even a nearly empty sheet needs room for each
    // position asked for.
    if (rows * cols > kMaxRangeValues) throw FormatError("range too large");
    std::vector<std::vector<CellValue>> out(rows, std::vector<CellValue>(cols));
    each_stored_cell(data_->sheet(index_).cells, first, last, [&](const CellEntry& e) {
        out[static_cast<std::size_t>(e.position.row - first.row)]
           [static_cast<std::size_t>(e.position.column - first.column)] = e.cell.value;
    });
    return out;
}

void Worksheet::for_each_cell(
    CellRef first, CellRef last,
    const std::function<void(CellRef at, const Cell& cell)>& visit) const {
    // Visits stored cells only and builds no grid, so the size limit of range does not apply here.
    each_stored_cell(data_->sheet(index_).cells, first, last,
                     [&](const CellEntry& e) { visit(e.position, e.cell); });
}

// A single reference is read as a range of one cell. The corners must run from top left to bottom
// right: D5:B2 is refused by the other overload.
std::vector<std::vector<CellValue>> Worksheet::range(std::string_view a1) const {
    const auto colon = a1.find(':');
    if (colon == std::string_view::npos) {
        const CellRef at = parse_a1(a1);
        return range(at, at);
    }
    return range(parse_a1(a1.substr(0, colon)), parse_a1(a1.substr(colon + 1)));
}

// Gives the largest row and the largest column in use, which may come from different cells: A9 and
// F2 give row 9, column 6. Stored cells without a value count as well, and a sheet with none gives
// 0, 0. Each call goes through the whole cell map.
CellRef Worksheet::used_extent() const {
    CellRef extent{0, 0};
    for (const auto& [key, e] : data_->sheet(index_).cells) {
        extent.row = std::max(extent.row, e.position.row);
        extent.column = std::max(extent.column, e.position.column);
    }
    return extent;
}

void Worksheet::set(int row, int column, CellValue value) {
    // Writing a plain value removes the cell's formula but leaves its style as it is.
    data_->write_cell(data_->sheet(index_), {row, column}, value, std::nullopt, false);
}

void Worksheet::set_formula(int row, int column, std::string formula, CellValue cached) {
    // The file format stores formulas without the equals sign, so one leading sign is taken off:
    // =A1+1 becomes A1+1, and a lone = is refused as empty. The text is not parsed here, and
    // cached is stored as the result without being checked.
    if (!formula.empty() && formula.front() == '=') formula.erase(0, 1);
    if (formula.empty()) throw ValueError("empty formula");
    data_->write_cell(data_->sheet(index_), {row, column}, cached, formula, false);
}

void Worksheet::set_column_width(int column, double width) {
    if (!data_->created) throw ValueError("column widths can be set only in a workbook made here");
    // Written as a negated range so that NaN, for which both comparisons are false, is refused
    // too.
    if (column < 1 || column > kMaxColumns || !(width > 0 && width < 256))
        throw ValueError("bad column width");
    data_->sheet(index_).column_widths[column] = width;
}

namespace {

// Writes the cell again with another style, made from its present one.
void restyle(
    WorkbookData& data, SheetData& sheet, int row, int column,
    const std::function<std::pair<std::string, bool>(std::pair<std::string, bool>)>& change) {
    const auto it = sheet.cells.find(cell_key(row, column));
    const Cell* c = it == sheet.cells.end() ? nullptr : &it->second.cell;
    const int old = c ? it->second.node.attribute("s").as_int(0) : 0;
    // A missing cell, or a style number outside the table, starts from an empty format without
    // bold.
    const auto current = old >= 0 && static_cast<std::size_t>(old) < data.cell_styles.size()
                             ? data.cell_styles[static_cast<std::size_t>(old)]
                             : std::pair<std::string, bool>{};
    const auto [format, bold] = change(current);
    // write_cell replaces value and formula, so both are copied here and passed back in. A
    // position without a cell gets an empty one that carries just the style.
    const CellValue v = c ? c->value : CellValue{};
    const auto formula = c ? c->formula : std::nullopt;
    data.write_cell(sheet, {row, column}, v, formula, false, data.style_index(format, bold));
}

}  // namespace

// Returns the position of the format and bold pair, appending it if it is new. Cells store this
// position in their s attribute, so entries must not be reordered or removed.
int WorkbookData::style_index(const std::string& format, bool bold) {
    const std::pair<std::string, bool> style{format, bold};
    const auto it = std::find(cell_styles.begin(), cell_styles.end(), style);
    if (it != cell_styles.end()) return static_cast<int>(it - cell_styles.begin());
    cell_styles.push_back(style);
    return static_cast<int>(cell_styles.size() - 1);
}

void Worksheet::set_bold(int row, int column) {
    // restyle reads the s attribute as a position in cell_styles, a table that loading a file does
    // not fill. That only works where the styles were made here.
    if (!data_->created) throw ValueError("bold can be set only in a workbook made here");
    restyle(*data_, data_->sheet(index_), row, column, [](std::pair<std::string, bool> s) {
        return std::pair{s.first, true};
    });
}

void Worksheet::set_number_format(int row, int column, const std::string& code) {
    if (!data_->created) throw ValueError("number formats can be set only in a workbook made here");
    if (code.empty() || code.size() > 255) throw ValueError("bad number format");
    restyle(*data_, data_->sheet(index_), row, column, [&](std::pair<std::string, bool> s) {
        // Bold is carried over, just as set_bold carries over the format, so the two can be called
        // in either order.
        return std::pair{code, s.second};
    });
}

// ---- Workbook ---------------------------------------------------------------------------

Workbook::Workbook() : data_(std::make_unique<WorkbookData>()) {}
// A move hands over the heap-allocated WorkbookData without moving the object itself, so
// worksheets obtained earlier stay usable as long as the new owner lives.
Workbook::Workbook(Workbook&&) noexcept = default;
Workbook& Workbook::operator=(Workbook&&) noexcept = default;
Workbook::~Workbook() = default;

// The result has no sheets until add_sheet is called. The created flag is what permits sheets,
// links, widths and styles to be set.
Workbook Workbook::create() {
    Workbook wb;
    wb.data_->created = true;
    return wb;
}

// A compound file is decrypted first, and the zip found inside then passes the same checks as an
// unencrypted one. The password is kept only in that case.
Workbook Workbook::from_bytes(std::string_view bytes, const OpenOptions& options) {
    Workbook wb;
    if (is_compound_file(bytes)) {
        wb.data_->package =
            Package::read(decrypt_package(bytes, options.password, options.limits), options.limits);
        wb.data_->password = options.password;
    } else {
        wb.data_->package = Package::read(bytes, options.limits);
    }
    parse_workbook(*wb.data_);
    return wb;
}

Workbook Workbook::open(const std::filesystem::path& file, const OpenOptions& options) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(file, ec))
        throw FormatError("no workbook at " + utf8_of(file));
    const auto size = std::filesystem::file_size(file, ec);
    if (ec) throw FormatError("cannot read " + utf8_of(file) + ": " + ec.message());
    // Checked before the buffer is allocated, so an oversized file costs no memory.
    if (size > options.limits.max_file_bytes)
        throw FormatError("the workbook file is too large: " + utf8_of(file));
    std::string bytes;
    {
        // Cleared so that the message below does not report an error left by some earlier call.
        errno = 0;
        std::ifstream in(file, std::ios::binary);
        if (!in) throw FormatError("cannot open " + utf8_of(file) + ": " + std::strerror(errno));
        bytes.resize(static_cast<std::size_t>(size));
        in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        // Cuts the buffer to what was really read, in case the file became shorter after its size
        // was taken.
        bytes.resize(static_cast<std::size_t>(in.gcount()));
    }
    try {
        Workbook wb = from_bytes(bytes, options);
        wb.data_->file_name = options.shown_name.value_or(utf8_of(file.filename()));
        return wb;
    } catch (const EncryptedError& e) {
        // Encryption errors have their own handler, which adds the file name through naming and
        // not by building a plain FormatError.
        throw e.naming(utf8_of(file.filename()));
    } catch (const FormatError& e) {
        throw FormatError(utf8_of(file.filename()) + ": " + e.what());
    }
}

std::size_t Workbook::sheet_count() const { return data_->sheets.size(); }

const std::string& Workbook::name() const { return data_->file_name; }

Worksheet Workbook::sheet(std::size_t index) const {
    // The index counts from 0 but the message from 1: asking a workbook of three sheets for index
    // 3 reports sheet 4.
    if (index >= data_->sheets.size())
        throw MissingEntryError("the workbook has no sheet " + std::to_string(index + 1));
    // The worksheet is a light handle on the workbook's data and must not be used after the
    // workbook is gone.
    return Worksheet(data_.get(), index);
}

std::optional<Worksheet> Workbook::find_sheet(std::string_view name) const {
    if (const auto i = data_->find_sheet(name)) return Worksheet(data_.get(), *i);
    return std::nullopt;
}

Worksheet Workbook::sheet(std::string_view name) const {
    if (auto s = find_sheet(name)) return *s;
    throw MissingEntryError("the workbook has no sheet \"" + std::string(name) + "\"");
}

Worksheet Workbook::add_sheet(const std::string& name) {
    if (!data_->created) throw ValueError("sheets can be added only to a workbook made here");
    if (name.empty() || name.size() > 31 || name.find_first_of("[]:*?/\\") != std::string::npos ||
        name.front() == '\'' || name.back() == '\'')
        throw ValueError("\"" + name + "\" is not a valid sheet name");
    // Compares without regard to case, as loading does, so the emplace into sheet_index below
    // cannot meet an existing key.
    if (find_sheet(name)) throw ValueError("a sheet named \"" + name + "\" exists already");
    auto s = std::make_unique<SheetData>();
    s->name = name;
    s->doc = new_document("worksheet", ns::main);
    pugi::xml_node root = s->doc->document_element();
    root.append_attribute("xmlns:r") = ns::rel;
    s->sheet_data = root.append_child("sheetData");
    s->dirty = true;
    data_->sheet_index.emplace(ascii_lower(name), data_->sheets.size());
    data_->sheets.push_back(std::move(s));
    return Worksheet(data_.get(), data_->sheets.size() - 1);
}

// Returns the number by which formulas refer to the link: the first one added gets 1. The XML made
// here holds only the relationship id, while target and sheet names are kept in link.link.
int Workbook::add_external_link(const std::string& target, std::vector<std::string> sheet_names) {
    if (!data_->created) throw ValueError("links can be added only to a workbook made here");
    if (target.empty()) throw ValueError("empty link target");
    LinkData link;
    link.link.index = static_cast<int>(data_->links.size()) + 1;
    link.link.target = target;
    link.link.sheet_names = std::move(sheet_names);
    link.dirty = true;
    link.doc = new_document("externalLink", ns::main);
    link.doc->document_element().append_attribute("xmlns:r") = ns::rel;
    link.doc->document_element().append_child("externalBook").append_attribute("r:id") = "rId1";
    data_->links.push_back(std::move(link));
    return data_->links.back().link.index;
}

const std::vector<FormulaWarning>& Workbook::formula_warnings() const {
    return data_->formula_warnings;
}

// Returns copies in index order, so changing them does not affect the workbook.
std::vector<ExternalLink> Workbook::external_links() const {
    std::vector<ExternalLink> out;
    for (const auto& l : data_->links) out.push_back(l.link);
    return out;
}

}  // namespace slik::xlsx
