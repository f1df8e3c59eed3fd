#include "catalogue/xlsx/workbook_data.hpp"

#include "catalogue/xlsx/formula.hpp"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <set>

namespace slik::xlsx {

using namespace detail;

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
                for (const auto& [sheet, entry] : deferred)
                    keep(sheet, *entry, "references nested too deeply");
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
        const Workbook* book =
            l && l->doc && !l->link.target.empty() && resolve_ ? resolve_(l->link) : nullptr;
        sources_[index] = book;
        return book;
    }

    CellValue read(std::size_t own_sheet, int link_index, const std::optional<std::string>& sheet,
                   CellRef at, int depth) {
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
            bool found = false;
            for (std::size_t i = 0; i < wb_.sheets.size() && !found; ++i)
                if (equals_ignoring_case(wb_.sheets[i]->name, *sheet)) target = i, found = true;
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
            const CellValue v = f.evaluate([&](int l, const std::optional<std::string>& s,
                                               CellRef at) { return read(sheet, l, s, at, depth); },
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
                const bool known = std::any_of(
                    l.link.sheet_names.begin(), l.link.sheet_names.end(),
                    [&](const std::string& n) { return equals_ignoring_case(n, sheet_name); });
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

}  // namespace

void detail::write_sheet_data_set(
    pugi::xml_node book, const ExternalLink& link,
    const std::map<std::string, std::map<std::uint64_t, CellValue>>* values) {
    pugi::xml_node names = child(book, "sheetNames");
    if (!names) names = book.prepend_child("sheetNames");
    std::vector<std::string> present;
    each_child(names, "sheetName",
               [&](pugi::xml_node n) { present.push_back(n.attribute("val").value()); });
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
        const auto it = std::find_if(values->begin(), values->end(), [&](const auto& kv) {
            return equals_ignoring_case(kv.first, link.sheet_names[i]);
        });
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

LinkUpdateReport Workbook::update_links(const LinkResolver& resolve) {
    Evaluator evaluator(*data_, resolve);
    LinkUpdateReport report = evaluator.run();
    for (auto& l : data_->links) {
        if (!l.dirty || !l.doc) continue;
        const pugi::xml_node book = child(l.doc->document_element(), "externalBook");
        if (!book) continue;
        const auto it = evaluator.external_values_.find(l.link.index);
        write_sheet_data_set(book, l.link,
                             it == evaluator.external_values_.end() ? nullptr : &it->second);
    }
    return report;
}

}  // namespace slik::xlsx
