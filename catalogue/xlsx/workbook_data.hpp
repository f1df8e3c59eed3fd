#pragma once

// The inside of a Workbook, shared by the files that read, evaluate and save it.

#include "catalogue/xlsx/workbook.hpp"
#include "common/file_names.hpp"

#include <pugixml.hpp>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace slik::xlsx {

namespace ns {
inline constexpr const char* main = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
inline constexpr const char* rel =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
inline constexpr const char* pkg_rel =
    "http://schemas.openxmlformats.org/package/2006/relationships";
inline constexpr const char* ct = "http://schemas.openxmlformats.org/package/2006/content-types";
}  // namespace ns

namespace detail {

inline constexpr std::size_t kMaxCells = 4'000'000;
inline constexpr std::size_t kMaxRangeValues = 4'000'000;
inline constexpr int kMaxEvaluationDepth = 48;
// Cells read plus the area of every range summed, in one evaluation of a workbook. The
// shipped workbooks need a few hundred; a hostile one reaches this within a second or so.
inline constexpr std::size_t kEvaluationBudget = 10'000'000;

// Names in the XML are compared by local name: producers choose their own prefixes.
std::string_view local_name(const char* name);
pugi::xml_node child(pugi::xml_node parent, std::string_view name);
// In one pass: a hostile cell may hold thousands of children.
void remove_children(pugi::xml_node parent, std::string_view name);
template <typename F>
void each_child(pugi::xml_node parent, std::string_view name, F&& f) {
    for (pugi::xml_node c = parent.first_child(); c; c = c.next_sibling())
        if (c.type() == pugi::node_element && local_name(c.name()) == name) f(c);
}
pugi::xml_attribute attribute(pugi::xml_node node, std::string_view name);
// The relationship id, whatever prefix the producer gave the relationships namespace.
std::string relationship_id(pugi::xml_node node);
/// FormatError for malformed XML and for any document type declaration.
std::unique_ptr<pugi::xml_document> parse_xml(const std::string& text, const std::string& part);
std::string serialize_xml(const pugi::xml_document& doc);
std::unique_ptr<pugi::xml_document> new_document(const char* root_name, const char* xmlns);
std::string folder_of(const std::string& part);
std::string rels_of(const std::string& part);
// A part name from a relationship target relative to the folder of the source part.
std::string resolve_part(const std::string& source_folder, const std::string& target);

struct Relationship {
    std::string id, type, target;
    bool external = false;
};
bool type_is(const Relationship& r, std::string_view suffix);

std::string format_number(double d);
std::optional<double> parse_number(std::string_view s);
std::string decode_escapes(std::string_view s);
std::string encode_escapes(std::string_view s);
// Text of an <si> or <is> element: its <t>, or the <t> of its runs; phonetic hints skipped.
std::string rich_text(pugi::xml_node node);
// Each distinct reason is worth one line in the diagnostic log, not one per refresh.
void log_once(const std::string& message);

}  // namespace detail

struct CellEntry {
    Cell cell;
    pugi::xml_node node;
    std::optional<std::string> shared_index;  // follower of a shared formula
    CellRef position;
    bool array_formula = false;  // <f t="array">: evaluated element by element
};

namespace detail {
// The stored cells of a rectangle in reading order. The rows between are skipped by a
// search, so the time grows with the cells stored in those rows, not with the rectangle.
template <typename Cells, typename F>
void each_stored_cell(Cells& cells, CellRef first, CellRef last, F&& visit) {
    auto it = cells.lower_bound(cell_key(first.row, first.column));
    while (it != cells.end()) {
        const CellRef at = it->second.position;
        if (at.row > last.row) return;
        if (at.column < first.column)
            it = cells.lower_bound(cell_key(at.row, first.column));
        else if (at.column > last.column)
            it = cells.lower_bound(cell_key(at.row + 1, first.column));
        else
            visit(it++->second);
    }
}
}  // namespace detail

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
    /// The file it was opened from, for messages; empty for one made or read from bytes.
    std::string file_name;
    Package package;
    // What the package was encrypted with; a save encrypts it again.
    std::optional<std::string> password;
    std::uint32_t spin_count = kDefaultSpinCount;
    std::vector<std::unique_ptr<SheetData>> sheets;
    /// Sheet positions by ascii_lower(name).
    std::unordered_map<std::string, std::size_t> sheet_index;
    std::vector<LinkData> links;
    std::string workbook_part = "xl/workbook.xml";
    /// definedName texts by ascii_lower(name): global ones under no sheet, local ones
    /// under their sheet's position.
    std::map<std::string, std::map<std::optional<std::size_t>, std::string>> defined_names;
    std::vector<FormulaWarning> formula_warnings;

    // Shared strings: the DOM is kept so that formatted entries survive a save.
    std::string sst_part;
    std::unique_ptr<pugi::xml_document> sst_doc;
    std::vector<std::string> strings;
    std::unordered_map<std::string, std::size_t> string_index;
    bool sst_dirty = false;

    /// The cell styles of a workbook made here: a number format code (empty: General) and
    /// bold, by style index; 0 is the default, 1 bold.
    std::vector<std::pair<std::string, bool>> cell_styles{{"", false}, {"", true}};
    /// The index of that style, added when new.
    int style_index(const std::string& format, bool bold);

    std::size_t shared_string(const std::string& text);
    SheetData& sheet(std::size_t i) { return *sheets[i]; }
    /// The position of the sheet of that name, compared without regard to case.
    std::optional<std::size_t> find_sheet(std::string_view name) const;
    /// The link of "[index]", or nullptr.
    LinkData* link(int index);
    void write_cell(SheetData& s, CellRef at, const CellValue& value,
                    const std::optional<std::string>& formula, bool keep_formula,
                    std::optional<int> style = std::nullopt);
};

namespace detail {
// Rebuilds the cached sheet data of an externalBook; values nullptr only lists the sheets.
void write_sheet_data_set(pugi::xml_node book, const ExternalLink& link,
                          const std::map<std::string, std::map<std::uint64_t, CellValue>>* values);
}  // namespace detail

}  // namespace slik::xlsx
