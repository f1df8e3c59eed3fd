#include "catalogue/xlsx/workbook.hpp"

#include "catalogue/xlsx/formula.hpp"
#include "common/diagnostic_log.hpp"

#include <pugixml.hpp>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <unordered_map>
#include <cstdio>
#include <cstring>
#include <cerrno>

namespace slik::xlsx {

namespace ns {
constexpr const char* main = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
constexpr const char* rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
constexpr const char* pkg_rel = "http://schemas.openxmlformats.org/package/2006/relationships";
constexpr const char* ct = "http://schemas.openxmlformats.org/package/2006/content-types";
}  // namespace ns

namespace {

constexpr std::size_t kMaxCells = 4'000'000;
constexpr std::size_t kMaxRangeValues = 4'000'000;
constexpr int kMaxEvaluationDepth = 48;

std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// Names in the XML are compared by local name: producers choose their own prefixes.
std::string_view local_name(const char* name) {
    std::string_view n(name);
    const auto colon = n.find(':');
    return colon == std::string_view::npos ? n : n.substr(colon + 1);
}
pugi::xml_node child(pugi::xml_node parent, std::string_view name) {
    for (pugi::xml_node c = parent.first_child(); c; c = c.next_sibling())
        if (c.type() == pugi::node_element && local_name(c.name()) == name) return c;
    return {};
}
template <typename F>
void each_child(pugi::xml_node parent, std::string_view name, F&& f) {
    for (pugi::xml_node c = parent.first_child(); c; c = c.next_sibling())
        if (c.type() == pugi::node_element && local_name(c.name()) == name) f(c);
}
pugi::xml_attribute attribute(pugi::xml_node node, std::string_view name) {
    for (pugi::xml_attribute a = node.first_attribute(); a; a = a.next_attribute())
        if (std::string_view(a.name()) == name) return a;
    return {};
}
// The relationship id, whatever prefix the producer gave the relationships namespace.
std::string relationship_id(pugi::xml_node node) {
    for (pugi::xml_attribute a = node.first_attribute(); a; a = a.next_attribute()) {
        std::string_view n(a.name());
        if (n.size() > 3 && n.substr(n.size() - 3) == ":id") return a.value();
    }
    return {};
}

std::unique_ptr<pugi::xml_document> parse_xml(const std::string& text, const std::string& part) {
    auto doc = std::make_unique<pugi::xml_document>();
    const auto result = doc->load_buffer(
        text.data(), text.size(),
        pugi::parse_default | pugi::parse_declaration | pugi::parse_doctype | pugi::parse_ws_pcdata_single);
    if (!result)
        throw FormatError("the part " + part + " is not well-formed XML: " + result.description());
    for (pugi::xml_node n = doc->first_child(); n; n = n.next_sibling())
        if (n.type() == pugi::node_doctype)
            throw FormatError("the part " + part + " declares a document type, which workbooks never do");
    if (!doc->document_element()) throw FormatError("the part " + part + " is empty");
    return doc;
}

std::string serialize_xml(const pugi::xml_document& doc) {
    std::ostringstream out;
    doc.save(out, "", pugi::format_raw, pugi::encoding_utf8);
    return out.str();
}

std::string folder_of(const std::string& part) {
    const auto slash = part.rfind('/');
    return slash == std::string::npos ? std::string() : part.substr(0, slash + 1);
}
std::string rels_of(const std::string& part) {
    const auto slash = part.rfind('/');
    const std::string folder = slash == std::string::npos ? "" : part.substr(0, slash + 1);
    const std::string file = slash == std::string::npos ? part : part.substr(slash + 1);
    return folder + "_rels/" + file + ".rels";
}
// A part name from a relationship target relative to the folder of the source part.
std::string resolve_part(const std::string& source_folder, const std::string& target) {
    std::string path = !target.empty() && target[0] == '/' ? target.substr(1) : source_folder + target;
    std::vector<std::string> segments;
    std::size_t start = 0;
    while (start <= path.size()) {
        const auto slash = path.find('/', start);
        const std::string seg = path.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        if (seg == "..") {
            if (!segments.empty()) segments.pop_back();
        } else if (!seg.empty() && seg != ".") {
            segments.push_back(seg);
        }
        if (slash == std::string::npos) break;
        start = slash + 1;
    }
    std::string out;
    for (const auto& s : segments) out += (out.empty() ? "" : "/") + s;
    return out;
}

struct Relationship {
    std::string id, type, target;
    bool external = false;
};
bool type_is(const Relationship& r, std::string_view suffix) {
    return r.type.size() >= suffix.size() && r.type.compare(r.type.size() - suffix.size(), suffix.size(), suffix) == 0;
}

std::string format_number(double d) {
    char buf[64];
    const auto [ptr, ec] = std::to_chars(buf, buf + sizeof buf, d);
    return ec == std::errc() ? std::string(buf, ptr) : std::string("0");
}

std::optional<double> parse_number(std::string_view s) {
    while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    double d = 0;
    const auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), d);
    if (ec != std::errc() || ptr != s.data() + s.size() || s.empty()) return std::nullopt;
    return d;
}

// The spreadsheet format writes characters XML cannot hold as "_xHHHH_", and a literal
// "_x" sequence as "_x005F_x...".
std::string decode_escapes(std::string_view s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '_' && i + 6 < s.size() && s[i + 1] == 'x' && s[i + 6] == '_' &&
            std::all_of(s.begin() + static_cast<long>(i) + 2, s.begin() + static_cast<long>(i) + 6,
                        [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); })) {
            const unsigned code = static_cast<unsigned>(std::stoul(std::string(s.substr(i + 2, 4)), nullptr, 16));
            if (code < 0x80) {
                out += static_cast<char>(code);
            } else if (code < 0x800) {
                out += static_cast<char>(0xC0 | (code >> 6));
                out += static_cast<char>(0x80 | (code & 0x3F));
            } else {
                out += static_cast<char>(0xE0 | (code >> 12));
                out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
                out += static_cast<char>(0x80 | (code & 0x3F));
            }
            i += 6;
            continue;
        }
        out += s[i];
    }
    return out;
}

std::string encode_escapes(std::string_view s) {
    std::string out;
    char buf[8];
    for (std::size_t i = 0; i < s.size(); ++i) {
        const auto c = static_cast<unsigned char>(s[i]);
        const bool control = c < 0x20 && c != '\t' && c != '\n';
        const bool literal = c == '_' && i + 1 < s.size() && s[i + 1] == 'x';
        if (control || literal) {
            std::snprintf(buf, sizeof buf, "_x%04X_", control ? c : 0x5Fu);
            out += buf;
            if (literal) continue;
        } else {
            out += s[i];
        }
    }
    return out;
}

// Text of an <si> or <is> element: its <t>, or the <t> of its runs; phonetic hints skipped.
std::string rich_text(pugi::xml_node node) {
    std::string out;
    for (pugi::xml_node c = node.first_child(); c; c = c.next_sibling()) {
        if (c.type() != pugi::node_element) continue;
        const auto n = local_name(c.name());
        if (n == "t") out += c.text().get();
        else if (n == "r") out += child(c, "t").text().get();
    }
    return decode_escapes(out);
}

// Each distinct reason is worth one line in the diagnostic log, not one per refresh.
void log_once(const std::string& message) {
    static std::mutex mutex;
    static std::set<std::string> seen;
    {
        std::lock_guard lock(mutex);
        if (seen.size() > 1000 || !seen.insert(message).second) return;
    }
    diagnostic_log().warn("{}", message);
}

std::unique_ptr<pugi::xml_document> new_document(const char* root_name, const char* xmlns) {
    auto doc = std::make_unique<pugi::xml_document>();
    auto decl = doc->append_child(pugi::node_declaration);
    decl.append_attribute("version") = "1.0";
    decl.append_attribute("encoding") = "UTF-8";
    decl.append_attribute("standalone") = "yes";
    doc->append_child(root_name).append_attribute("xmlns") = xmlns;
    return doc;
}

}  // namespace

struct CellEntry {
    Cell cell;
    pugi::xml_node node;
    std::optional<std::string> shared_index;  // follower of a shared formula
    CellRef position;
};

struct SharedMaster {
    std::string text;
    CellRef anchor;
};

struct SheetData {
    std::string name;
    std::string part;
    std::string relationship_id;
    bool is_worksheet = true;
    std::unique_ptr<pugi::xml_document> doc;
    pugi::xml_node sheet_data;
    std::map<std::uint64_t, CellEntry> cells;
    std::map<int, pugi::xml_node> rows;
    std::map<std::string, SharedMaster> shared;
    std::map<int, double> column_widths;
    bool dirty = false;
};

struct LinkData {
    ExternalLink link;
    std::string part;
    std::unique_ptr<pugi::xml_document> doc;
    bool dirty = false;
};

struct WorkbookData {
    bool created = false;
    Package package;
    std::vector<std::unique_ptr<SheetData>> sheets;
    std::vector<LinkData> links;
    std::string workbook_part = "xl/workbook.xml";

    // Shared strings: the DOM is kept so that formatted entries survive a save.
    std::string sst_part;
    std::unique_ptr<pugi::xml_document> sst_doc;
    std::vector<std::string> strings;
    std::unordered_map<std::string, std::size_t> string_index;
    bool sst_dirty = false;

    std::size_t shared_string(const std::string& text);
    SheetData& sheet(std::size_t i) { return *sheets[i]; }
    void write_cell(SheetData& s, CellRef at, const CellValue& value, const std::optional<std::string>& formula,
                    bool keep_formula, std::optional<int> style = std::nullopt);
};

namespace {

std::map<std::string, Relationship> read_relationships(const Package& package, const std::string& part) {
    std::map<std::string, Relationship> out;
    const std::string* text = package.find(rels_of(part));
    if (!text) return out;
    auto doc = parse_xml(*text, rels_of(part));
    each_child(doc->document_element(), "Relationship", [&](pugi::xml_node r) {
        Relationship rel{r.attribute("Id").value(), r.attribute("Type").value(), r.attribute("Target").value(),
                         std::string_view(r.attribute("TargetMode").value()) == "External"};
        out[rel.id] = rel;
    });
    return out;
}

CellValue read_cell_value(pugi::xml_node c, const WorkbookData& wb, const std::string& where) {
    const std::string_view type = c.attribute("t").value();
    const pugi::xml_node v = child(c, "v");
    if (type == "inlineStr") return rich_text(child(c, "is"));
    if (!v) return std::monostate{};
    const std::string_view text = v.text().get();
    if (type == "s") {
        const auto idx = parse_number(text);
        if (!idx || *idx < 0 || *idx >= static_cast<double>(wb.strings.size()) || *idx != std::floor(*idx))
            throw FormatError("cell " + where + " refers to a shared string that does not exist");
        return wb.strings[static_cast<std::size_t>(*idx)];
    }
    if (type == "str") return decode_escapes(text);
    if (type == "d") return std::string(text);
    if (type == "b") return text == "1" || text == "true";
    if (type == "e") return ErrorValue{std::string(text)};
    if (text.empty()) return std::monostate{};
    const auto d = parse_number(text);
    if (!d) throw FormatError("cell " + where + " holds a malformed number");
    return *d;
}

void parse_sheet(WorkbookData& wb, SheetData& s, std::size_t& total_cells) {
    const std::string* text = wb.package.find(s.part);
    if (!text) throw FormatError("the workbook lists sheet \"" + s.name + "\" but its part " + s.part + " is missing");
    s.doc = parse_xml(*text, s.part);
    if (!s.is_worksheet) return;
    pugi::xml_node root = s.doc->document_element();
    if (local_name(root.name()) != "worksheet") throw FormatError("the part " + s.part + " is not a worksheet");
    s.sheet_data = child(root, "sheetData");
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
            if (++row_number > kMaxRows) throw FormatError("sheet \"" + s.name + "\" has too many rows");
            row.append_attribute("r") = row_number;
        }
        if (s.rows.count(row_number)) throw FormatError("sheet \"" + s.name + "\" lists a row twice");
        s.rows[row_number] = row;
        int column = 0;
        for (pugi::xml_node c = row.first_child(); c; c = c.next_sibling()) {
            if (c.type() != pugi::node_element || local_name(c.name()) != "c") continue;
            CellRef at;
            if (const auto r = attribute(c, "r")) {
                at = parse_a1(r.value());
                if (at.row != row_number) throw FormatError("cell " + std::string(r.value()) + " lies outside its row");
            } else {
                if (++column > kMaxColumns) throw FormatError("sheet \"" + s.name + "\" has too many columns");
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
                std::string formula = f.text().get();
                if (ft == "shared" && f.attribute("si")) {
                    const std::string si = f.attribute("si").value();
                    if (!formula.empty()) s.shared[si] = {formula, at};
                    else entry.shared_index = si;
                }
                if (!formula.empty() || !entry.shared_index) entry.cell.formula = std::move(formula);
            }
            if (!s.cells.emplace(cell_key(at.row, at.column), std::move(entry)).second)
                throw FormatError("cell " + where + " occurs twice");
        }
    }
    for (auto& [key, entry] : s.cells) {
        if (!entry.shared_index) continue;
        const auto it = s.shared.find(*entry.shared_index);
        if (it == s.shared.end()) {
            entry.shared_index.reset();  // a follower without a master: its value is all we have
            continue;
        }
        const CellRef anchor = it->second.anchor;
        try {
            entry.cell.formula = Formula::parse(it->second.text)
                                     .to_text(entry.position.row - anchor.row, entry.position.column - anchor.column);
        } catch (const UnsupportedFormula&) {
            entry.cell.formula = it->second.text;  // evaluation will keep its cached value
        }
    }
}

void parse_link(WorkbookData& wb, LinkData& link) {
    const std::string* text = wb.package.find(link.part);
    if (!text) throw FormatError("the external link part " + link.part + " is missing");
    link.doc = parse_xml(*text, link.part);
    const pugi::xml_node book = child(link.doc->document_element(), "externalBook");
    if (!book) return;  // DDE or OLE link: nothing we evaluate
    const auto rels = read_relationships(wb.package, link.part);
    const auto it = rels.find(relationship_id(book));
    if (it != rels.end()) link.link.target = it->second.target;
    each_child(child(book, "sheetNames"), "sheetName",
               [&](pugi::xml_node n) { link.link.sheet_names.push_back(n.attribute("val").value()); });
}

void parse_workbook(WorkbookData& wb) {
    if (!wb.package.find("[Content_Types].xml")) throw FormatError("the package has no [Content_Types].xml; it is not an Office document");
    const auto root_rels = read_relationships(wb.package, "");
    for (const auto& [id, r] : root_rels)
        if (type_is(r, "/officeDocument")) wb.workbook_part = resolve_part("", r.target);
    const std::string* text = wb.package.find(wb.workbook_part);
    if (!text) throw FormatError("the package has no workbook part");
    auto doc = parse_xml(*text, wb.workbook_part);
    const pugi::xml_node root = doc->document_element();
    if (local_name(root.name()) != "workbook") throw FormatError("the workbook part is not a workbook");
    const auto rels = read_relationships(wb.package, wb.workbook_part);
    const std::string folder = folder_of(wb.workbook_part);

    for (const auto& [id, r] : rels)
        if (type_is(r, "/sharedStrings")) wb.sst_part = resolve_part(folder, r.target);
    if (!wb.sst_part.empty()) {
        if (const std::string* sst = wb.package.find(wb.sst_part)) {
            wb.sst_doc = parse_xml(*sst, wb.sst_part);
            each_child(wb.sst_doc->document_element(), "si", [&](pugi::xml_node si) {
                wb.strings.push_back(rich_text(si));
                wb.string_index.emplace(wb.strings.back(), wb.strings.size() - 1);
            });
        } else {
            wb.sst_part.clear();
        }
    }

    std::set<std::string> names;
    each_child(child(root, "sheets"), "sheet", [&](pugi::xml_node sh) {
        auto s = std::make_unique<SheetData>();
        s->name = sh.attribute("name").value();
        s->relationship_id = relationship_id(sh);
        const auto it = rels.find(s->relationship_id);
        if (it == rels.end()) throw FormatError("sheet \"" + s->name + "\" has no part");
        s->part = resolve_part(folder, it->second.target);
        s->is_worksheet = type_is(it->second, "/worksheet");
        if (!names.insert(lower(s->name)).second) throw FormatError("two sheets are named \"" + s->name + "\"");
        wb.sheets.push_back(std::move(s));
    });
    if (wb.sheets.empty()) throw FormatError("the workbook has no sheets");
    std::size_t total_cells = 0;
    for (auto& s : wb.sheets) parse_sheet(wb, *s, total_cells);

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

std::size_t WorkbookData::shared_string(const std::string& text) {
    if (const auto it = string_index.find(text); it != string_index.end()) return it->second;
    if (!created) {
        if (!sst_doc) sst_doc = new_document("sst", ns::main);
        pugi::xml_node si = sst_doc->document_element().append_child("si");
        pugi::xml_node t = si.append_child("t");
        t.append_attribute("xml:space") = "preserve";
        t.text() = encode_escapes(text).c_str();
        sst_dirty = true;
    }
    strings.push_back(text);
    string_index.emplace(text, strings.size() - 1);
    return strings.size() - 1;
}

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
            const auto next = s.rows.upper_bound(at.row);
            row = next == s.rows.end() ? s.sheet_data.append_child("row") : s.sheet_data.insert_child_before("row", next->second);
            row.append_attribute("r") = at.row;
            s.rows[at.row] = row;
        }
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
    c.remove_attribute("t");
    for (const char* name : {"v", "is"})
        while (pugi::xml_node n = child(c, name)) c.remove_child(n);
    if (!keep_formula) {
        while (pugi::xml_node n = child(c, "f")) c.remove_child(n);
        entry.shared_index.reset();
        entry.cell.formula = formula;
        if (formula) c.prepend_child("f").text() = formula->c_str();
    }
    if (style) {
        if (!c.attribute("s")) c.append_attribute("s");
        c.attribute("s") = *style;
    }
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

const Cell* Worksheet::find(int row, int column) const {
    const auto& cells = data_->sheet(index_).cells;
    const auto it = cells.find(cell_key(row, column));
    return it == cells.end() ? nullptr : &it->second.cell;
}

CellValue Worksheet::value(int row, int column) const {
    const Cell* c = find(row, column);
    return c ? c->value : CellValue{};
}

std::vector<std::vector<CellValue>> Worksheet::range(CellRef first, CellRef last) const {
    if (first.row < 1 || first.column < 1 || last.row > kMaxRows || last.column > kMaxColumns ||
        first.row > last.row || first.column > last.column)
        throw FormatError("range out of bounds");
    const std::size_t rows = static_cast<std::size_t>(last.row - first.row + 1);
    const std::size_t cols = static_cast<std::size_t>(last.column - first.column + 1);
    if (rows * cols > kMaxRangeValues) throw FormatError("range too large");
    std::vector<std::vector<CellValue>> out(rows, std::vector<CellValue>(cols));
    const auto& cells = data_->sheet(index_).cells;
    for (auto it = cells.lower_bound(cell_key(first.row, first.column));
         it != cells.end() && it->second.position.row <= last.row; ++it) {
        const CellRef p = it->second.position;
        if (p.column < first.column || p.column > last.column) continue;
        out[static_cast<std::size_t>(p.row - first.row)][static_cast<std::size_t>(p.column - first.column)] =
            it->second.cell.value;
    }
    return out;
}

std::vector<std::vector<CellValue>> Worksheet::range(std::string_view a1) const {
    const auto colon = a1.find(':');
    if (colon == std::string_view::npos) {
        const CellRef at = parse_a1(a1);
        return range(at, at);
    }
    return range(parse_a1(a1.substr(0, colon)), parse_a1(a1.substr(colon + 1)));
}

CellRef Worksheet::used_extent() const {
    CellRef extent{0, 0};
    for (const auto& [key, e] : data_->sheet(index_).cells) {
        extent.row = std::max(extent.row, e.position.row);
        extent.column = std::max(extent.column, e.position.column);
    }
    return extent;
}

void Worksheet::set(int row, int column, CellValue value) {
    data_->write_cell(data_->sheet(index_), {row, column}, value, std::nullopt, false);
}

void Worksheet::set_formula(int row, int column, std::string formula, CellValue cached) {
    if (!formula.empty() && formula.front() == '=') formula.erase(0, 1);
    if (formula.empty()) throw ValueError("empty formula");
    data_->write_cell(data_->sheet(index_), {row, column}, cached, formula, false);
}

void Worksheet::set_column_width(int column, double width) {
    if (!data_->created) throw ValueError("column widths can be set only in a workbook made here");
    if (column < 1 || column > kMaxColumns || !(width > 0 && width < 256)) throw ValueError("bad column width");
    data_->sheet(index_).column_widths[column] = width;
}

void Worksheet::set_bold(int row, int column) {
    if (!data_->created) throw ValueError("bold can be set only in a workbook made here");
    const Cell* c = find(row, column);
    const CellValue v = c ? c->value : CellValue{};
    const auto formula = c ? c->formula : std::nullopt;
    data_->write_cell(data_->sheet(index_), {row, column}, v, formula, false, 1);
}

// ---- Workbook ---------------------------------------------------------------------------

Workbook::Workbook() : data_(std::make_unique<WorkbookData>()) {}
Workbook::Workbook(Workbook&&) noexcept = default;
Workbook& Workbook::operator=(Workbook&&) noexcept = default;
Workbook::~Workbook() = default;

Workbook Workbook::create() {
    Workbook wb;
    wb.data_->created = true;
    return wb;
}

Workbook Workbook::from_bytes(std::string_view bytes, const OpenOptions& options) {
    Workbook wb;
    if (is_compound_file(bytes)) {
        if (!options.decryptor)
            throw EncryptedError("the workbook is password-protected (encrypted); this build has no decryption backend");
        if (!options.password) throw EncryptedError("the workbook is password-protected and no password was given");
        const std::string plain = options.decryptor(bytes, *options.password);
        wb.data_->package = Package::read(plain, options.limits);
    } else {
        wb.data_->package = Package::read(bytes, options.limits);
    }
    parse_workbook(*wb.data_);
    return wb;
}

Workbook Workbook::open(const std::filesystem::path& file, const OpenOptions& options) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(file, ec)) throw FormatError("no workbook at " + file.string());
    const auto size = std::filesystem::file_size(file, ec);
    if (ec) throw FormatError("cannot read " + file.string() + ": " + ec.message());
    if (size > options.limits.max_file_bytes) throw FormatError("the workbook file is too large: " + file.string());
    std::string bytes;
    {
        std::FILE* f = std::fopen(file.c_str(), "rb");
        if (!f) throw FormatError("cannot open " + file.string() + ": " + std::strerror(errno));
        bytes.resize(static_cast<std::size_t>(size));
        const std::size_t n = std::fread(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
        bytes.resize(n);
    }
    try {
        return from_bytes(bytes, options);
    } catch (const FormatError& e) {
        if (dynamic_cast<const EncryptedError*>(&e)) throw EncryptedError(file.filename().string() + ": " + e.what());
        throw FormatError(file.filename().string() + ": " + e.what());
    }
}

std::size_t Workbook::sheet_count() const { return data_->sheets.size(); }

Worksheet Workbook::sheet(std::size_t index) const {
    if (index >= data_->sheets.size())
        throw MissingEntryError("the workbook has no sheet " + std::to_string(index + 1));
    return Worksheet(data_.get(), index);
}

std::optional<Worksheet> Workbook::find_sheet(std::string_view name) const {
    const std::string key = lower(name);
    for (std::size_t i = 0; i < data_->sheets.size(); ++i)
        if (lower(data_->sheets[i]->name) == key) return Worksheet(data_.get(), i);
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
    if (find_sheet(name)) throw ValueError("a sheet named \"" + name + "\" exists already");
    auto s = std::make_unique<SheetData>();
    s->name = name;
    s->doc = new_document("worksheet", ns::main);
    pugi::xml_node root = s->doc->document_element();
    root.append_attribute("xmlns:r") = ns::rel;
    s->sheet_data = root.append_child("sheetData");
    s->dirty = true;
    data_->sheets.push_back(std::move(s));
    return Worksheet(data_.get(), data_->sheets.size() - 1);
}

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

std::vector<ExternalLink> Workbook::external_links() const {
    std::vector<ExternalLink> out;
    for (const auto& l : data_->links) out.push_back(l.link);
    return out;
}

// ---- Evaluation -------------------------------------------------------------------------

namespace {

struct KeepCached {
    std::string reason;
};
// Unwinds a chain of references that is too deep to follow now; it is tried again once the
// cells it leads to are done.
struct TooDeep {};

class Evaluator {
public:
    Evaluator(WorkbookData& wb, const LinkResolver& resolve) : wb_(wb), resolve_(resolve) {}

    LinkUpdateReport run() {
        // Later cells first: chains mostly point down and right, so most need no recursion.
        std::vector<std::pair<std::size_t, CellEntry*>> pending;
        for (std::size_t i = wb_.sheets.size(); i-- > 0;)
            for (auto it = wb_.sheets[i]->cells.rbegin(); it != wb_.sheets[i]->cells.rend(); ++it)
                if (it->second.cell.formula) pending.emplace_back(i, &it->second);
        while (!pending.empty()) {
            std::vector<std::pair<std::size_t, CellEntry*>> deferred;
            for (const auto& [sheet, entry] : pending) {
                try {
                    evaluate(sheet, *entry, 0);
                } catch (const TooDeep&) {
                    deferred.emplace_back(sheet, entry);
                }
            }
            if (deferred.size() == pending.size()) {
                for (const auto& [sheet, entry] : deferred) keep(sheet, *entry, "references nested too deeply");
                break;
            }
            pending = std::move(deferred);
        }
        write_link_caches();
        for (const auto& [index, book] : sources_)
            if (!book) report_.unresolved.push_back(link(index)->link.target);
        return report_;
    }

private:
    enum class State { busy, done };

    LinkData* link(int index) {
        for (auto& l : wb_.links)
            if (l.link.index == index) return &l;
        return nullptr;
    }
    const Workbook* source(int index) {
        if (const auto it = sources_.find(index); it != sources_.end()) return it->second;
        LinkData* l = link(index);
        const Workbook* book = l && l->doc && !l->link.target.empty() && resolve_ ? resolve_(l->link) : nullptr;
        sources_[index] = book;
        return book;
    }

    CellValue read(std::size_t own_sheet, int link_index, const std::optional<std::string>& sheet, CellRef at,
                   int depth) {
        if (link_index != 0) {
            LinkData* l = link(link_index);
            if (!l) return ErrorValue{"#REF!"};
            const Workbook* book = source(link_index);
            if (!book) throw KeepCached{"the linked workbook " + l->link.target + " was not found"};
            if (!sheet) return ErrorValue{"#REF!"};
            const auto ws = book->find_sheet(*sheet);
            CellValue v = ws ? ws->value(at.row, at.column) : CellValue{ErrorValue{"#REF!"}};
            external_values_[link_index][*sheet][cell_key(at.row, at.column)] = v;
            return v;
        }
        std::size_t target = own_sheet;
        if (sheet) {
            const std::string key = lower(*sheet);
            bool found = false;
            for (std::size_t i = 0; i < wb_.sheets.size() && !found; ++i)
                if (lower(wb_.sheets[i]->name) == key) target = i, found = true;
            if (!found) return ErrorValue{"#REF!"};
        }
        auto& cells = wb_.sheets[target]->cells;
        const auto it = cells.find(cell_key(at.row, at.column));
        if (it == cells.end()) return std::monostate{};
        if (it->second.cell.formula) evaluate(target, it->second, depth + 1);
        return it->second.cell.value;
    }

    void evaluate(std::size_t sheet, CellEntry& entry, int depth) {
        const auto key = std::make_pair(sheet, cell_key(entry.position.row, entry.position.column));
        if (const auto it = state_.find(key); it != state_.end()) {
            if (it->second == State::busy) keep(sheet, entry, "circular reference");
            return;
        }
        if (depth > kMaxEvaluationDepth) throw TooDeep{};
        state_[key] = State::busy;
        try {
            int row_offset = 0, column_offset = 0;
            const std::string* text = &*entry.cell.formula;
            if (entry.shared_index) {
                const SharedMaster& m = wb_.sheets[sheet]->shared.at(*entry.shared_index);
                row_offset = entry.position.row - m.anchor.row;
                column_offset = entry.position.column - m.anchor.column;
                text = &m.text;
            }
            const Formula f = Formula::parse(*text);
            const CellValue v = f.evaluate(
                [&](int l, const std::optional<std::string>& s, CellRef at) { return read(sheet, l, s, at, depth); },
                row_offset, column_offset);
            if (!(v == entry.cell.value) || !child(entry.node, "v")) {
                wb_.write_cell(*wb_.sheets[sheet], entry.position, v, std::nullopt, true);
            }
            ++report_.evaluated;
        } catch (const UnsupportedFormula& e) {
            keep(sheet, entry, e.what());
        } catch (const KeepCached& e) {
            keep(sheet, entry, e.reason);
        } catch (const TooDeep&) {
            state_.erase(key);
            throw;
        }
        state_[key] = State::done;
    }

    void keep(std::size_t sheet, const CellEntry& entry, const std::string& reason) {
        ++report_.kept;
        log_once("workbook cell " + wb_.sheets[sheet]->name + "!" + to_a1(entry.position) +
                 " keeps its cached value: " + reason);
    }

    // The external-link part caches the values it last read from its workbook.
    void write_link_caches() {
        for (auto& l : wb_.links) {
            const auto it = external_values_.find(l.link.index);
            if (it == external_values_.end()) continue;
            for (const auto& entry : it->second) {
                const std::string& sheet_name = entry.first;
                const bool known = std::any_of(l.link.sheet_names.begin(), l.link.sheet_names.end(),
                                               [&](const std::string& n) { return lower(n) == lower(sheet_name); });
                if (!known) l.link.sheet_names.push_back(sheet_name);
            }
            l.dirty = true;
        }
    }

public:
    std::map<int, std::map<std::string, std::map<std::uint64_t, CellValue>>> external_values_;

private:
    WorkbookData& wb_;
    const LinkResolver& resolve_;
    std::map<int, const Workbook*> sources_;
    std::map<std::pair<std::size_t, std::uint64_t>, State> state_;
    LinkUpdateReport report_;
};

void append_external_cell(pugi::xml_node row, std::uint64_t key, const CellValue& v) {
    const CellRef at{static_cast<int>(key >> 16), static_cast<int>(key & 0xFFFF)};
    pugi::xml_node cell = row.append_child("cell");
    cell.append_attribute("r") = to_a1(at).c_str();
    std::visit(
        [&](const auto& x) {
            using T = std::decay_t<decltype(x)>;
            if constexpr (std::is_same_v<T, double>) {
                cell.append_child("v").text() = format_number(x).c_str();
            } else if constexpr (std::is_same_v<T, std::string>) {
                cell.append_attribute("t") = "str";
                cell.append_child("v").text() = x.c_str();
            } else if constexpr (std::is_same_v<T, bool>) {
                cell.append_attribute("t") = "b";
                cell.append_child("v").text() = x ? "1" : "0";
            } else if constexpr (std::is_same_v<T, ErrorValue>) {
                cell.append_attribute("t") = "e";
                cell.append_child("v").text() = x.code.c_str();
            }
        },
        v);
}

// Rebuilds the cached sheet data of an externalBook from the values just read.
void write_sheet_data_set(pugi::xml_node book, const ExternalLink& link,
                          const std::map<std::string, std::map<std::uint64_t, CellValue>>* values) {
    pugi::xml_node names = child(book, "sheetNames");
    if (!names) names = book.prepend_child("sheetNames");
    std::vector<std::string> present;
    each_child(names, "sheetName", [&](pugi::xml_node n) { present.push_back(n.attribute("val").value()); });
    for (const auto& n : link.sheet_names)
        if (std::find(present.begin(), present.end(), n) == present.end())
            names.append_child("sheetName").append_attribute("val") = n.c_str();
    if (!values) return;
    while (pugi::xml_node old = child(book, "sheetDataSet")) book.remove_child(old);
    const pugi::xml_node defined = child(book, "definedNames");
    pugi::xml_node set = book.insert_child_after("sheetDataSet", defined ? defined : names);
    for (std::size_t i = 0; i < link.sheet_names.size(); ++i) {
        pugi::xml_node sd = set.append_child("sheetData");
        sd.append_attribute("sheetId") = static_cast<unsigned long long>(i);
        const auto it = std::find_if(values->begin(), values->end(),
                                     [&](const auto& kv) { return lower(kv.first) == lower(link.sheet_names[i]); });
        if (it == values->end()) continue;
        int current_row = 0;
        pugi::xml_node row;
        for (const auto& [key, v] : it->second) {
            const int r = static_cast<int>(key >> 16);
            if (r != current_row) {
                row = sd.append_child("row");
                row.append_attribute("r") = r;
                current_row = r;
            }
            append_external_cell(row, key, v);
        }
    }
}

}  // namespace

LinkUpdateReport Workbook::update_links(const LinkResolver& resolve) {
    Evaluator evaluator(*data_, resolve);
    LinkUpdateReport report = evaluator.run();
    for (auto& l : data_->links) {
        if (!l.dirty || !l.doc) continue;
        const pugi::xml_node book = child(l.doc->document_element(), "externalBook");
        if (!book) continue;
        const auto it = evaluator.external_values_.find(l.link.index);
        write_sheet_data_set(book, l.link, it == evaluator.external_values_.end() ? nullptr : &it->second);
    }
    return report;
}

// ---- Saving -----------------------------------------------------------------------------

namespace {

void add_relationship(pugi::xml_node root, const std::string& id, const std::string& type, const std::string& target,
                      bool external = false) {
    pugi::xml_node r = root.append_child("Relationship");
    r.append_attribute("Id") = id.c_str();
    r.append_attribute("Type") = (std::string(ns::rel) + "/" + type).c_str();
    r.append_attribute("Target") = target.c_str();
    if (external) r.append_attribute("TargetMode") = "External";
}

constexpr const char* kStyles =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
    R"(<styleSheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">)"
    R"(<fonts count="2"><font><sz val="11"/><name val="Calibri"/><family val="2"/></font>)"
    R"(<font><b/><sz val="11"/><name val="Calibri"/><family val="2"/></font></fonts>)"
    R"(<fills count="2"><fill><patternFill patternType="none"/></fill><fill><patternFill patternType="gray125"/></fill></fills>)"
    R"(<borders count="1"><border><left/><right/><top/><bottom/><diagonal/></border></borders>)"
    R"(<cellStyleXfs count="1"><xf numFmtId="0" fontId="0" fillId="0" borderId="0"/></cellStyleXfs>)"
    R"(<cellXfs count="2"><xf numFmtId="0" fontId="0" fillId="0" borderId="0" xfId="0"/>)"
    R"(<xf numFmtId="0" fontId="1" fillId="0" borderId="0" xfId="0" applyFont="1"/></cellXfs>)"
    R"(<cellStyles count="1"><cellStyle name="Normal" xfId="0" builtinId="0"/></cellStyles>)"
    R"(</styleSheet>)";

std::string sheet_xml_with_columns(const SheetData& s) {
    if (s.column_widths.empty()) return serialize_xml(*s.doc);
    pugi::xml_document copy;
    copy.reset(*s.doc);
    pugi::xml_node root = copy.document_element();
    while (pugi::xml_node old = child(root, "cols")) root.remove_child(old);
    pugi::xml_node cols = root.insert_child_before("cols", child(root, "sheetData"));
    for (const auto& [column, width] : s.column_widths) {
        pugi::xml_node c = cols.append_child("col");
        c.append_attribute("min") = column;
        c.append_attribute("max") = column;
        c.append_attribute("width") = format_number(width).c_str();
        c.append_attribute("customWidth") = "1";
    }
    return serialize_xml(copy);
}

void build_created_package(WorkbookData& wb) {
    Package& p = wb.package;
    auto types = new_document("Types", ns::ct);
    pugi::xml_node troot = types->document_element();
    auto def = [&](const char* ext, const char* type) {
        pugi::xml_node d = troot.append_child("Default");
        d.append_attribute("Extension") = ext;
        d.append_attribute("ContentType") = type;
    };
    auto over = [&](const std::string& part, const char* type) {
        pugi::xml_node o = troot.append_child("Override");
        o.append_attribute("PartName") = ("/" + part).c_str();
        o.append_attribute("ContentType") = type;
    };
    def("rels", "application/vnd.openxmlformats-package.relationships+xml");
    def("xml", "application/xml");
    over("xl/workbook.xml", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml");
    over("xl/styles.xml", "application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml");
    over("xl/sharedStrings.xml", "application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml");

    auto root_rels = new_document("Relationships", ns::pkg_rel);
    add_relationship(root_rels->document_element(), "rId1", "officeDocument", "xl/workbook.xml");

    auto workbook = new_document("workbook", ns::main);
    pugi::xml_node wroot = workbook->document_element();
    wroot.append_attribute("xmlns:r") = ns::rel;
    wroot.append_child("bookViews").append_child("workbookView").append_attribute("activeTab") = 0;
    pugi::xml_node sheets = wroot.append_child("sheets");
    auto wb_rels = new_document("Relationships", ns::pkg_rel);
    pugi::xml_node rroot = wb_rels->document_element();
    int rid = 0;
    for (std::size_t i = 0; i < wb.sheets.size(); ++i) {
        SheetData& s = *wb.sheets[i];
        s.part = "xl/worksheets/sheet" + std::to_string(i + 1) + ".xml";
        const std::string id = "rId" + std::to_string(++rid);
        pugi::xml_node sh = sheets.append_child("sheet");
        sh.append_attribute("name") = s.name.c_str();
        sh.append_attribute("sheetId") = static_cast<unsigned long long>(i + 1);
        sh.append_attribute("r:id") = id.c_str();
        add_relationship(rroot, id, "worksheet", "worksheets/sheet" + std::to_string(i + 1) + ".xml");
        over(s.part, "application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml");
        p.put(s.part, sheet_xml_with_columns(s));
    }
    if (!wb.links.empty()) {
        // Every sheet a formula names in a linked workbook must be listed in its link part.
        for (const auto& s : wb.sheets)
            for (const auto& [key, entry] : s->cells) {
                if (!entry.cell.formula) continue;
                try {
                    for (const Reference& r : Formula::parse(*entry.cell.formula).references()) {
                        if (r.link < 1 || r.link > static_cast<int>(wb.links.size()) || !r.sheet) continue;
                        auto& names = wb.links[static_cast<std::size_t>(r.link - 1)].link.sheet_names;
                        if (std::none_of(names.begin(), names.end(),
                                         [&](const std::string& n) { return lower(n) == lower(*r.sheet); }))
                            names.push_back(*r.sheet);
                    }
                } catch (const UnsupportedFormula&) {
                }
            }
        pugi::xml_node refs = wroot.append_child("externalReferences");
        for (LinkData& l : wb.links) {
            const std::string n = std::to_string(l.link.index);
            l.part = "xl/externalLinks/externalLink" + n + ".xml";
            const std::string id = "rId" + std::to_string(++rid);
            refs.append_child("externalReference").append_attribute("r:id") = id.c_str();
            add_relationship(rroot, id, "externalLink", "externalLinks/externalLink" + n + ".xml");
            over(l.part, "application/vnd.openxmlformats-officedocument.spreadsheetml.externalLink+xml");
            write_sheet_data_set(child(l.doc->document_element(), "externalBook"), l.link, nullptr);
            p.put(l.part, serialize_xml(*l.doc));
            auto link_rels = new_document("Relationships", ns::pkg_rel);
            add_relationship(link_rels->document_element(), "rId1", "externalLinkPath", l.link.target, true);
            p.put(rels_of(l.part), serialize_xml(*link_rels));
        }
    }
    wroot.append_child("calcPr").append_attribute("calcId") = 191029;
    add_relationship(rroot, "rId" + std::to_string(++rid), "styles", "styles.xml");
    add_relationship(rroot, "rId" + std::to_string(++rid), "sharedStrings", "sharedStrings.xml");

    auto sst = new_document("sst", ns::main);
    pugi::xml_node sroot = sst->document_element();
    sroot.append_attribute("count") = static_cast<unsigned long long>(wb.strings.size());
    sroot.append_attribute("uniqueCount") = static_cast<unsigned long long>(wb.strings.size());
    for (const auto& s : wb.strings) {
        pugi::xml_node t = sroot.append_child("si").append_child("t");
        t.append_attribute("xml:space") = "preserve";
        t.text() = encode_escapes(s).c_str();
    }

    p.put("[Content_Types].xml", serialize_xml(*types));
    p.put("_rels/.rels", serialize_xml(*root_rels));
    p.put("xl/workbook.xml", serialize_xml(*workbook));
    p.put("xl/_rels/workbook.xml.rels", serialize_xml(*wb_rels));
    p.put("xl/styles.xml", kStyles);
    p.put("xl/sharedStrings.xml", serialize_xml(*sst));
}

// A workbook that had no shared strings part gets one, with its relationship and type.
void add_shared_strings_part(WorkbookData& wb, Package& p) {
    wb.sst_part = folder_of(wb.workbook_part) + "sharedStrings.xml";
    const std::string rels_name = rels_of(wb.workbook_part);
    const std::string* rels_text = p.find(rels_name);
    auto rels = rels_text ? parse_xml(*rels_text, rels_name) : new_document("Relationships", ns::pkg_rel);
    std::set<std::string> ids;
    each_child(rels->document_element(), "Relationship", [&](pugi::xml_node r) { ids.insert(r.attribute("Id").value()); });
    int n = 1;
    while (ids.count("rId" + std::to_string(n))) ++n;
    add_relationship(rels->document_element(), "rId" + std::to_string(n), "sharedStrings", "sharedStrings.xml");
    p.put(rels_name, serialize_xml(*rels));
    auto types = parse_xml(*p.find("[Content_Types].xml"), "[Content_Types].xml");
    pugi::xml_node o = types->document_element().append_child("Override");
    o.append_attribute("PartName") = ("/" + wb.sst_part).c_str();
    o.append_attribute("ContentType") = "application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml";
    p.put("[Content_Types].xml", serialize_xml(*types));
}

}  // namespace

std::string Workbook::to_bytes() const {
    WorkbookData& wb = *data_;
    if (wb.created) {
        if (wb.sheets.empty()) throw ValueError("a workbook needs at least one sheet");
        Package saved;
        std::swap(saved, wb.package);
        try {
            build_created_package(wb);
        } catch (...) {
            std::swap(saved, wb.package);
            throw;
        }
        return wb.package.serialize();
    }
    Package p = wb.package;
    for (const auto& s : wb.sheets)
        if (s->dirty) p.put(s->part, serialize_xml(*s->doc));
    for (const auto& l : wb.links)
        if (l.dirty && l.doc) p.put(l.part, serialize_xml(*l.doc));
    if (wb.sst_dirty && wb.sst_doc) {
        if (wb.sst_part.empty()) add_shared_strings_part(wb, p);
        pugi::xml_node root = wb.sst_doc->document_element();
        std::size_t unique = 0;
        each_child(root, "si", [&](pugi::xml_node) { ++unique; });
        root.remove_attribute("count");
        root.remove_attribute("uniqueCount");
        root.append_attribute("count") = static_cast<unsigned long long>(unique);
        root.append_attribute("uniqueCount") = static_cast<unsigned long long>(unique);
        p.put(wb.sst_part, serialize_xml(*wb.sst_doc));
    }
    return p.serialize();
}

void Workbook::save(const std::filesystem::path& file) const {
    write_file_atomically(file, to_bytes());
}

// ---- Link targets on disk ---------------------------------------------------------------

std::optional<std::filesystem::path> find_file_ignoring_case(const std::filesystem::path& folder,
                                                             const std::string& name) {
    std::error_code ec;
    if (std::filesystem::is_regular_file(folder / name, ec)) return folder / name;
    const std::string key = lower(name);
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        if (lower(it->path().filename().string()) == key && it->is_regular_file(ec)) return it->path();
    return std::nullopt;
}

std::string link_target_file_name(const std::string& target) {
    const auto slash = target.find_last_of("/\\");
    return slash == std::string::npos ? target : target.substr(slash + 1);
}

namespace {
std::string percent_decode(const std::string& s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%' && i + 2 < s.size() && std::isxdigit(static_cast<unsigned char>(s[i + 1])) &&
            std::isxdigit(static_cast<unsigned char>(s[i + 2]))) {
            out += static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}
}  // namespace

std::optional<std::filesystem::path> locate_link_target(const std::filesystem::path& workbook_file,
                                                        const std::string& raw_target) {
    namespace fs = std::filesystem;
    const std::string target = percent_decode(raw_target);
    const fs::path folder = workbook_file.has_parent_path() ? workbook_file.parent_path() : fs::path(".");
    std::vector<fs::path> candidates;
    if (target.rfind("file://", 0) == 0) {
        std::string path = target.substr(7);
        if (path.size() >= 3 && path[0] == '/' && path[2] == ':') path.erase(0, 1);
        candidates.emplace_back(path);
    } else if (target.find(":\\") == std::string::npos && target.find(":/") == std::string::npos) {
        std::string relative = target;
        std::replace(relative.begin(), relative.end(), '\\', '/');
        // LibreOffice measures from the workbook file itself, as if it were a folder.
        candidates.push_back((workbook_file / relative).lexically_normal());
        candidates.push_back((folder / relative).lexically_normal());
    }
    // As the spreadsheet application does when a folder has moved: the same name beside us.
    candidates.push_back(folder / link_target_file_name(target));
    for (const auto& c : candidates) {
        const fs::path dir = c.has_parent_path() ? c.parent_path() : fs::path(".");
        if (auto found = find_file_ignoring_case(dir, c.filename().string())) return found;
    }
    return std::nullopt;
}

LinkResolver disk_link_resolver(const std::filesystem::path& workbook_file, OpenOptions options) {
    auto cache = std::make_shared<std::map<std::string, std::unique_ptr<Workbook>>>();
    return [workbook_file, options = std::move(options), cache](const ExternalLink& link) -> const Workbook* {
        const auto where = locate_link_target(workbook_file, link.target);
        if (!where) return nullptr;
        const std::string key = where->string();
        if (auto it = cache->find(key); it != cache->end()) return it->second.get();
        std::unique_ptr<Workbook> book;
        try {
            book = std::make_unique<Workbook>(Workbook::open(*where, options));
        } catch (const FormatError& e) {
            log_once(std::string("linked workbook cannot be read: ") + e.what());
        }
        return cache->emplace(key, std::move(book)).first->second.get();
    };
}

}  // namespace slik::xlsx
