#include "catalogue/xlsx/workbook_data.hpp"

#include "catalogue/xlsx/formula.hpp"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <set>
#include <unordered_map>
#include <unordered_set>

namespace slik::xlsx {

using namespace detail;

// ---- Evaluation -------------------------------------------------------------------------

namespace {

struct KeepCached {
    std::string reason;
};
// Unwinds a chain of references that is too deep to follow from here; the cell where it
// stopped is evaluated first, then the cells waiting for it.
struct TooDeep {
    std::size_t sheet;
    CellEntry* entry;
};

using CellId = std::pair<std::size_t, std::uint64_t>;
CellId id_of(std::size_t sheet, const CellEntry& entry) {
    return {sheet, cell_key(entry.position.row, entry.position.column)};
}

std::string with_thousands(std::size_t n) {
    std::string digits = std::to_string(n);
    for (std::size_t i = digits.size(); i > 3; i -= 3) digits.insert(i - 3, ".");
    return digits;
}

class Evaluator {
public:
    Evaluator(WorkbookData& wb, const LinkResolver& resolve) : wb_(wb), resolve_(resolve) {}

    LinkUpdateReport run() {
        // Later cells first: chains mostly point down and right, so most need no recursion.
        std::vector<std::pair<std::size_t, CellEntry*>> pending;
        for (std::size_t i = wb_.sheets.size(); i-- > 0;)
            for (auto it = wb_.sheets[i]->cells.rbegin(); it != wb_.sheets[i]->cells.rend(); ++it)
                if (it->second.cell.formula) pending.emplace_back(i, &it->second);
        for (const auto& first : pending) {
            std::vector<std::pair<std::size_t, CellEntry*>> stack{first};
            std::set<CellId> waiting{id_of(first.first, *first.second)};
            while (!stack.empty()) {
                const auto [sheet, entry] = stack.back();
                try {
                    evaluate(sheet, *entry, 0);
                    waiting.erase(id_of(sheet, *entry));
                    stack.pop_back();
                } catch (const TooDeep& deep) {
                    const CellId id = id_of(deep.sheet, *deep.entry);
                    if (waiting.insert(id).second) {
                        stack.emplace_back(deep.sheet, deep.entry);
                    } else {
                        // It waits for itself: a cycle longer than the recursion goes.
                        keep(deep.sheet, *deep.entry, "circular reference");
                        state_[id] = State::done;
                    }
                }
            }
        }
        write_link_caches();
        for (const auto& [index, book] : sources_)
            if (!book) report_.unresolved.push_back(wb_.link(index)->link.target);
        report_.work = work_;
        return report_;
    }

private:
    enum class State { busy, done };

    const Workbook* source(int index) {
        if (const auto it = sources_.find(index); it != sources_.end()) return it->second;
        LinkData* l = wb_.link(index);
        const Workbook* book =
            l && l->doc && !l->link.target.empty() && resolve_ ? resolve_(l->link) : nullptr;
        sources_[index] = book;
        return book;
    }

    // A range costs its whole area, as the spreadsheet application sums every cell of it,
    // even though only the stored cells are read.
    void charge(std::size_t units, std::size_t sheet, const CellEntry& at) {
        work_ += units;
        if (work_ <= kEvaluationBudget) return;
        const std::string book =
            wb_.file_name.empty() ? "het werkboek" : "werkboek " + wb_.file_name;
        throw EvaluationLimitError(
            "De herberekening van " + book + " is gestopt bij " + wb_.sheets[sheet]->name + "!" +
            to_a1(at.position) + ": de formules lazen of telden al meer dan " +
            with_thousands(kEvaluationBudget) +
            " cellen op (een bereik telt met al zijn cellen), meer dan een werkboek van "
            "Slikwijzer ooit vraagt.");
    }

    const Workbook* linked_book(int link_index) {
        LinkData* l = wb_.link(link_index);
        if (!l) return nullptr;
        const Workbook* book = source(link_index);
        if (!book) throw KeepCached{"the linked workbook " + l->link.target + " was not found"};
        return book;
    }

    CellValue read(std::size_t own_sheet, int link_index, const std::optional<std::string>& sheet,
                   CellRef at, int depth) {
        if (link_index != 0) {
            const Workbook* book = linked_book(link_index);
            if (!book || !sheet) return ErrorValue{"#REF!"};
            const auto ws = book->find_sheet(*sheet);
            CellValue v = ws ? ws->value(at.row, at.column) : CellValue{ErrorValue{"#REF!"}};
            external_values_[link_index][*sheet][cell_key(at.row, at.column)] = v;
            return v;
        }
        std::size_t target = own_sheet;
        if (sheet) {
            const auto found = wb_.find_sheet(*sheet);
            if (!found) return ErrorValue{"#REF!"};
            target = *found;
        }
        auto& cells = wb_.sheets[target]->cells;
        const auto it = cells.find(cell_key(at.row, at.column));
        if (it == cells.end()) return std::monostate{};
        if (it->second.cell.formula) evaluate(target, it->second, depth + 1);
        return it->second.cell.value;
    }

    void read_range(std::size_t own_sheet, int link_index, const std::optional<std::string>& sheet,
                    CellRef first, CellRef last, int depth,
                    const std::function<void(const CellValue&)>& add) {
        if (link_index != 0) {
            const Workbook* book = linked_book(link_index);
            const auto ws = book && sheet ? book->find_sheet(*sheet) : std::nullopt;
            if (!ws) return add(ErrorValue{"#REF!"});
            auto& cache = external_values_[link_index][*sheet];
            ws->for_each_cell(first, last, [&](CellRef at, const Cell& c) {
                cache[cell_key(at.row, at.column)] = c.value;
                add(c.value);
            });
            return;
        }
        std::size_t target = own_sheet;
        if (sheet) {
            const auto found = wb_.find_sheet(*sheet);
            if (!found) return add(ErrorValue{"#REF!"});
            target = *found;
        }
        each_stored_cell(wb_.sheets[target]->cells, first, last, [&](CellEntry& e) {
            if (e.cell.formula) evaluate(target, e, depth + 1);
            add(e.cell.value);
        });
    }

    void evaluate(std::size_t sheet, CellEntry& entry, int depth) {
        const CellId key = id_of(sheet, entry);
        if (const auto it = state_.find(key); it != state_.end()) {
            if (it->second == State::busy) keep(sheet, entry, "circular reference");
            return;
        }
        if (depth > kMaxEvaluationDepth) throw TooDeep{sheet, &entry};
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
                [&](int l, const std::optional<std::string>& s, CellRef at) {
                    charge(1, sheet, entry);
                    return read(sheet, l, s, at, depth);
                },
                row_offset, column_offset,
                [&](int l, const std::optional<std::string>& s, CellRef first, CellRef last,
                    const std::function<void(const CellValue&)>& add) {
                    charge(static_cast<std::size_t>(last.row - first.row + 1) *
                               static_cast<std::size_t>(last.column - first.column + 1),
                           sheet, entry);
                    read_range(sheet, l, s, first, last, depth, add);
                });
            if (!(v == entry.cell.value) || !child(entry.node, "v")) {
                wb_.write_cell(*wb_.sheets[sheet], entry.position, v, std::nullopt, true);
            }
            ++report_.evaluated;
        } catch (const UnsupportedFormula& e) {
            keep(sheet, entry, e.what());
        } catch (const KeepCached& e) {
            keep(sheet, entry, e.reason);
        } catch (...) {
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
            std::unordered_set<std::string> known;
            for (const auto& n : l.link.sheet_names) known.insert(ascii_lower(n));
            for (const auto& entry : it->second)
                if (known.insert(ascii_lower(entry.first)).second)
                    l.link.sheet_names.push_back(entry.first);
            l.dirty = true;
        }
    }

public:
    std::map<int, std::map<std::string, std::map<std::uint64_t, CellValue>>> external_values_;

private:
    WorkbookData& wb_;
    const LinkResolver& resolve_;
    std::map<int, const Workbook*> sources_;
    std::map<CellId, State> state_;
    std::size_t work_ = 0;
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
    std::unordered_set<std::string> present;
    each_child(names, "sheetName",
               [&](pugi::xml_node n) { present.insert(n.attribute("val").value()); });
    for (const auto& n : link.sheet_names)
        if (present.insert(n).second)
            names.append_child("sheetName").append_attribute("val") = n.c_str();
    if (!values) return;
    // The first of the names that differ only in case, as a search in name order finds it.
    std::unordered_map<std::string, const std::map<std::uint64_t, CellValue>*> by_name;
    for (const auto& [name, cells] : *values) by_name.emplace(ascii_lower(name), &cells);
    remove_children(book, "sheetDataSet");
    const pugi::xml_node defined = child(book, "definedNames");
    pugi::xml_node set = book.insert_child_after("sheetDataSet", defined ? defined : names);
    for (std::size_t i = 0; i < link.sheet_names.size(); ++i) {
        pugi::xml_node sd = set.append_child("sheetData");
        sd.append_attribute("sheetId") = static_cast<unsigned long long>(i);
        const auto it = by_name.find(ascii_lower(link.sheet_names[i]));
        if (it == by_name.end()) continue;
        int current_row = 0;
        pugi::xml_node row;
        for (const auto& [key, v] : *it->second) {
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
