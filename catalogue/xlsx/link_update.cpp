/*
 * Recalculates the formulas of a workbook and, when links are to be updated, refreshes the cached
 * values of its external links. The evaluator collects the formula cells, finds which of them read
 * each other, sorts them so that a cell follows those it reads, and evaluates them in that order,
 * writing results into the shared workbook data. A formula that cannot be computed falls back on
 * its cached value, or is marked as having none. Values read from linked workbooks are gathered
 * along the way and written to the link XML after the run.
 */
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

// A reason the engine cannot compute one cell; the cell may keep its cached value.
struct KeepCached {
    std::string reason;
};

// The cell reads a cell that has no value for want of an evaluation.
struct ReadsUncomputed {
    std::string reason;
};

std::string with_thousands(std::size_t n) {
    std::string digits = std::to_string(n);
    // Works from the right, so the positions still to come do not shift: 1234567 becomes 1234.567
    // and then 1.234.567. The test i > 3 prevents a leading point in 123456.
    for (std::size_t i = digits.size(); i > 3; i -= 3) digits.insert(i - 3, ".");
    return digits;
}

// One number for a cell in the whole workbook: the sheet sits above bit 40, the row above bit 16
// and the column below it. B3 on sheet 1 is (1 << 40) | (3 << 16) | 2.
std::uint64_t item_key(std::size_t sheet, CellRef at) {
    return (static_cast<std::uint64_t>(sheet) << 40) | cell_key(at.row, at.column);
}

// Names may refer to each other in a loop. This bound ends the recursion in add_dependencies.
constexpr int kMaxNameNesting = 16;

// Holds the state of a single run. Items, sources, parsed names and the work count are not cleared
// by run(), so each recalculation needs a new instance.
class Evaluator {
public:
    // resolve nullptr: links are not updated.
    Evaluator(WorkbookData& wb, const LinkResolver* resolve, const LinkCheck* check = nullptr)
        : wb_(wb), resolve_(resolve), check_(check && *check ? check : nullptr) {}

    // The steps depend on their order. The cell index must be complete before dependencies are
    // looked up, or a reference to a later cell would be missed. Sorting finishes before the first
    // evaluation, so a circular reference throws before a new value has been written.
    LinkUpdateReport run() {
        wb_.formula_warnings.clear();
        gather();
        for (std::size_t i = 0; i < items_.size(); ++i) find_dependencies(i);
        for (const std::size_t i : order()) evaluate(items_[i]);
        write_link_caches();
        // Lists just the links that a formula tried to read. linked_book() checks that the link
        // data exists before it calls source(), which is why the result of link() can be
        // dereferenced here.
        for (const auto& [index, book] : sources_)
            if (!book) report_.unresolved.push_back(wb_.link(index)->link.target);
        report_.work = work_;
        return report_;
    }

    // Values read from linked workbooks, by link index, then sheet name as the formula spells it,
    // then cell key. Public because update_links() takes them from here after the run.
    std::map<int, std::map<std::string, std::map<std::uint64_t, CellValue>>> external_values_;

private:
    // One formula cell. The entry points into the cell container of its sheet, so cells may not be
    // removed during a run. Dependencies are positions in items_.
    struct Item {
        std::size_t sheet = 0;
        CellEntry* entry = nullptr;
        std::shared_ptr<const Formula> formula;
        std::string failure;  // why it could not be parsed
        // Distance from the anchor of a shared formula, zero for a cell with its own text. With
        // the anchor in B2, cell B5 has row offset 3 and column offset 0.
        int row_offset = 0, column_offset = 0;
        bool external = false;
        std::vector<std::size_t> dependencies;
    };

    std::string book_name() const {
        return wb_.file_name.empty() ? "het werkboek" : "werkboek " + wb_.file_name;
    }
    std::string where(const Item& item) const {
        return wb_.sheets[item.sheet]->name + "!" + to_a1(item.entry->position);
    }

    void gather() {
        std::map<std::pair<std::size_t, std::string>, std::shared_ptr<const Formula>> masters;
        for (std::size_t s = 0; s < wb_.sheets.size(); ++s)
            for (auto& [key, entry] : wb_.sheets[s]->cells) {
                if (!entry.cell.formula) continue;
                Item item;
                item.sheet = s;
                item.entry = &entry;
                // Marks from an earlier run must go first. observe() would otherwise refuse a cell
                // that can be computed this time.
                entry.cell.uncomputed.reset();
                entry.cell.error_origin.reset();
                std::string text = *entry.cell.formula;
                std::optional<std::pair<std::size_t, std::string>> master_key;
                // Cells that share a formula use the text of the master and differ only in their
                // offsets, so the master is parsed once and the result shared. A master that fails
                // to parse is not remembered, and each of its cells records the failure itself.
                if (entry.shared_index) {
                    const SharedMaster& m = wb_.sheets[s]->shared.at(*entry.shared_index);
                    item.row_offset = entry.position.row - m.anchor.row;
                    item.column_offset = entry.position.column - m.anchor.column;
                    text = m.text;
                    master_key.emplace(s, *entry.shared_index);
                    if (const auto it = masters.find(*master_key); it != masters.end())
                        item.formula = it->second;
                }
                if (!item.formula) {
                    try {
                        item.formula = std::make_shared<const Formula>(Formula::parse(text));
                    } catch (const UnsupportedFormula& e) {
                        item.failure = e.what();
                    }
                    if (master_key && item.formula) masters[*master_key] = item.formula;
                }
                // Taken before the push, so the size is the position the new item is about to get.
                index_[item_key(s, entry.position)] = items_.size();
                items_.push_back(std::move(item));
            }
    }

    // A range costs its whole area, as the spreadsheet application sums every cell of it,
    // even though only the stored cells are read.
    void charge(std::size_t units, const Item& at) {
        // The count runs over the whole recalculation, dependency search included, not per
        // formula. Reaching the budget exactly is still allowed.
        work_ += units;
        if (work_ <= kEvaluationBudget) return;
        throw EvaluationLimitError("De herberekening van " + book_name() + " is gestopt bij " +
                                   where(at) + ": de formules lazen of telden al meer dan " +
                                   with_thousands(kEvaluationBudget) +
                                   " cellen op (een bereik telt met al zijn cellen), meer dan "
                                   "een werkboek van Slikwijzer ooit vraagt.");
    }

    // The definition of a defined name as seen from a sheet: its own first, then the
    // workbook's.
    const Formula* defined_name(const std::string& name, std::size_t sheet) {
        // Returns null for a name that is unknown from this sheet and throws for one that is known
        // but unreadable. The pointer belongs to names_ and lasts as long as the evaluator.
        const std::string key = ascii_lower(name);
        const auto it = wb_.defined_names.find(key);
        if (it == wb_.defined_names.end()) return nullptr;
        std::optional<std::size_t> scope;
        if (it->second.count(sheet))
            scope = sheet;
        else if (!it->second.count(std::nullopt))
            return nullptr;
        // An entry with neither formula nor error text has not been tried yet. Storing the error
        // text saves a second parse, while the exception is still thrown for every cell that uses
        // the name.
        auto& parsed = names_[{key, scope}];
        if (!parsed.first && parsed.second.empty()) {
            try {
                parsed.first =
                    std::make_shared<const Formula>(Formula::parse(it->second.at(scope)));
            } catch (const UnsupportedFormula& e) {
                parsed.second = e.what();
            }
        }
        if (!parsed.first)
            throw UnsupportedFormula("de naam " + name + " is onleesbaar: " + parsed.second);
        return parsed.first.get();
    }

    std::optional<std::size_t> target_sheet(std::size_t own, const std::optional<std::string>& s) {
        // A reference without a sheet name means the sheet of the formula itself.
        if (!s) return own;
        return wb_.find_sheet(*s);
    }

    // The sheets from first to last, in the workbook's order.
    std::optional<std::vector<std::string>> sheet_span(const Workbook* linked,
                                                       const std::string& first,
                                                       const std::string& last) const {
        std::optional<std::size_t> a, b;
        std::vector<std::string> names;
        if (linked) {
            for (std::size_t i = 0; i < linked->sheet_count(); ++i)
                names.push_back(linked->sheet(i).name());
        } else {
            for (const auto& sheet : wb_.sheets) names.push_back(sheet->name);
        }
        for (std::size_t i = 0; i < names.size(); ++i) {
            if (equals_ignoring_case(names[i], first)) a = i;
            if (equals_ignoring_case(names[i], last)) b = i;
        }
        // An unknown sheet at either end gives no span at all. A span written backwards is turned
        // round, so Mar:Jan covers the same sheets as Jan:Mar.
        if (!a || !b) return std::nullopt;
        if (*a > *b) std::swap(a, b);
        return std::vector<std::string>(names.begin() + static_cast<std::ptrdiff_t>(*a),
                                        names.begin() + static_cast<std::ptrdiff_t>(*b) + 1);
    }

    CellRef used_extent(const Item& item, int link_index, const std::optional<std::string>& sheet) {
        // An extent of 0, 0 stands for a sheet that is not found or holds no cells.
        if (link_index != 0) {
            const Workbook* book = linked_book(link_index);
            const auto ws = book && sheet ? book->find_sheet(*sheet) : std::nullopt;
            return ws ? ws->used_extent() : CellRef{0, 0};
        }
        const auto target = target_sheet(item.sheet, sheet);
        if (!target) return {0, 0};
        const auto it = extents_.find(*target);
        if (it != extents_.end()) return it->second;
        // Row and column are maximised separately, so the corner need not be a stored cell: with
        // B7 and D2 stored, the extent is row 7, column 4. The result is kept, as finding it walks
        // through every cell of the sheet.
        CellRef extent{0, 0};
        for (const auto& [key, e] : wb_.sheets[*target]->cells) {
            extent.row = std::max(extent.row, e.position.row);
            extent.column = std::max(extent.column, e.position.column);
        }
        return extents_[*target] = extent;
    }

    // Collects what a formula reads, through defined names as well. The offsets flag is true for
    // the formula of the cell and false inside a name, whose references are taken as written.
    void add_dependencies(Item& item, const Formula& f, bool offsets, int nesting) {
        for (const Reference& whole : f.references()) {
            charge(1, item);
            if (whole.link != 0) {
                // Cells in another workbook have no item here and so no place in the order. The
                // flag makes evaluate() leave the cell alone when links are not updated.
                item.external = true;
                continue;
            }
            // A reference across several sheets becomes one reference per sheet. If the span
            // cannot be found no parts remain, and no dependencies are added.
            std::vector<Reference> parts{whole};
            if (whole.last_sheet && whole.sheet) {
                parts.clear();
                for (const std::string& name : sheet_span(nullptr, *whole.sheet, *whole.last_sheet)
                                                   .value_or(std::vector<std::string>{})) {
                    Reference one = whole;
                    one.sheet = name;
                    one.last_sheet.reset();
                    parts.push_back(std::move(one));
                }
            }
            for (const Reference& r : parts) add_reference(item, r, offsets);
        }
        if (nesting >= kMaxNameNesting) return;  // evaluation reports the loop of names
        for (const std::string& name : f.names()) {
            const Formula* def = nullptr;
            try {
                def = defined_name(name, item.sheet);
            } catch (const UnsupportedFormula&) {
                continue;  // evaluation reports it
            }
            if (def) add_dependencies(item, *def, false, nesting + 1);
        }
    }

    void add_reference(Item& item, const Reference& r, bool offsets) {
        {
            const auto sheet = target_sheet(item.sheet, r.sheet);
            if (!sheet) return;
            // Shifts a relative coordinate by the offset of a shared formula. If the master in C2
            // reads A2, then C5, with row offset 3, reads A5, while $A$2 stays put. The rows of a
            // whole-column reference, and the columns of a whole-row one, do not move, or they
            // would run off the sheet.
            const auto move = [&](int v, bool absolute, int offset, bool whole) {
                return absolute || !offsets || whole ? v : v + offset;
            };
            CellRef first{
                move(r.first.row, r.first_row_absolute, item.row_offset, r.whole_columns),
                move(r.first.column, r.first_column_absolute, item.column_offset, r.whole_rows)};
            CellRef last{
                move(r.last.row, r.last_row_absolute, item.row_offset, r.whole_columns),
                move(r.last.column, r.last_column_absolute, item.column_offset, r.whole_rows)};
            // Shifting one corner and not the other can reverse them: A1:A$5 moved down 7 rows
            // gives 8 and 5, and must be read as A5:A8.
            if (first.row > last.row) std::swap(first.row, last.row);
            if (first.column > last.column) std::swap(first.column, last.column);
            if (first.row < 1 || first.column < 1 || last.row > kMaxRows ||
                last.column > kMaxColumns)
                return;  // evaluation reports the shifted reference
            if (!r.is_range) {
                // A cell missing from the index holds a plain value or nothing, and needs no
                // evaluation before this one.
                if (const auto it = index_.find(item_key(*sheet, first)); it != index_.end())
                    item.dependencies.push_back(it->second);
                return;
            }
            each_stored_cell(wb_.sheets[*sheet]->cells, first, last, [&](const CellEntry& e) {
                // Only stored cells are charged here. The whole area of the range is charged when
                // read_range() reads it.
                charge(1, item);
                if (!e.cell.formula) return;
                if (const auto it = index_.find(item_key(*sheet, e.position)); it != index_.end())
                    item.dependencies.push_back(it->second);
            });
        }
    }

    void find_dependencies(std::size_t i) {
        Item& item = items_[i];
        if (!item.formula) return;
        add_dependencies(item, *item.formula, true, 0);
        // A formula such as SUM(A1:A3)+A2 finds A2 twice. Sorting brings the duplicates together
        // so that unique() can drop them.
        std::sort(item.dependencies.begin(), item.dependencies.end());
        item.dependencies.erase(std::unique(item.dependencies.begin(), item.dependencies.end()),
                                item.dependencies.end());
    }

    // Every cell after the cells it reads, by a depth-first search without recursion.
    std::vector<std::size_t> order() {
        // Open means on the stack and still waiting for dependencies, closed means already in the
        // output. Meeting an open item again therefore proves a loop.
        enum : unsigned char { unseen, open, closed };
        std::vector<unsigned char> state(items_.size(), unseen);
        std::vector<std::size_t> out;
        out.reserve(items_.size());
        std::vector<std::pair<std::size_t, std::size_t>> stack;  // item, next dependency
        for (std::size_t start = 0; start < items_.size(); ++start) {
            if (state[start] != unseen) continue;
            stack.emplace_back(start, 0);
            state[start] = open;
            while (!stack.empty()) {
                // These names refer into the top of the stack. Pushing a dependency may move the
                // stack's storage, so they must not be used after emplace_back(). The loop
                // continues at once and binds them anew.
                auto& [i, next] = stack.back();
                if (next < items_[i].dependencies.size()) {
                    const std::size_t d = items_[i].dependencies[next++];
                    if (state[d] == open) circular(stack, d);
                    if (state[d] == unseen) {
                        state[d] = open;
                        stack.emplace_back(d, 0);
                    }
                    continue;
                }
                state[i] = closed;
                // All dependencies are in the output by now. If A1 reads B1 and B1 reads C1, the
                // result is C1, B1, A1.
                out.push_back(i);
                stack.pop_back();
            }
        }
        return out;
    }

    [[noreturn]] void circular(const std::vector<std::pair<std::size_t, std::size_t>>& stack,
                               std::size_t back_to) {
        // Cells below back_to on the stack lead to the loop but are not part of it. With A1, B1,
        // C1 on the stack and C1 reading B1, the message shows B1 → C1 → B1. The search must end,
        // since back_to is open and so on the stack.
        std::size_t from = 0;
        while (stack[from].first != back_to) ++from;
        std::vector<std::string> cells;
        for (std::size_t k = from; k < stack.size(); ++k)
            cells.push_back(where(items_[stack[k].first]));
        std::string chain;
        constexpr std::size_t kShown = 12;
        for (std::size_t k = 0; k < cells.size() && k < kShown; ++k) chain += cells[k] + " → ";
        // The chain closes with the cell it began with. Beyond twelve cells the middle is replaced
        // by an ellipsis.
        chain += cells.size() > kShown ? "… → " + cells.front() : cells.front();
        throw CircularReferenceError(
            "Kringverwijzing in " + book_name() + ": " + chain +
            ". Een formule mag niet, direct of via andere cellen, haar eigen cel gebruiken; "
            "vervang een van deze formules door een getal.");
    }

    const Workbook* source(int index) {
        // The resolver is asked once per link. A null answer is remembered too, and run() reports
        // it as unresolved.
        if (const auto it = sources_.find(index); it != sources_.end()) return it->second;
        LinkData* l = wb_.link(index);
        const Workbook* book = l && l->doc && !l->link.target.empty() && resolve_ && *resolve_
                                   ? (*resolve_)(l->link)
                                   : nullptr;
        sources_[index] = book;
        return book;
    }

    // What a cell read means for the one reading it: no value at all, or an error value
    // whose origin the reader inherits.
    void observe(const Cell& c, const std::string& workbook, const std::string& sheet, CellRef at) {
        // Thrown before the caller gets a value, so a cell without a value cannot silently count
        // as empty or zero.
        if (c.uncomputed) throw ReadsUncomputed{*c.uncomputed};
        const auto* e = std::get_if<ErrorValue>(&c.value);
        if (!e || read_errors_.count(e->code)) return;
        // Keeps the first origin per error code. If the cell read had itself inherited the error,
        // its recorded origin is passed on, so a chain of formulas still points to the cell where
        // the error began.
        read_errors_[e->code] = c.error_origin.value_or(CellOrigin{workbook, sheet, at});
    }

    CellValue read(const Item& item, int link_index, const std::optional<std::string>& sheet,
                   CellRef at) {
        charge(1, item);
        if (link_index != 0) {
            const Workbook* book = linked_book(link_index);
            if (!book || !sheet) return ErrorValue{"#REF!"};
            const auto ws = book->find_sheet(*sheet);
            // The redirect comes before the lookup, so the value, the origin of an error and the
            // key in the link cache all belong to the cell actually read.
            if (ws && check_) at = checked(item, *book, ws->name(), at);
            const Cell* c = ws ? ws->find(at.row, at.column) : nullptr;
            CellValue v = !ws ? CellValue{ErrorValue{"#REF!"}} : c ? c->value : CellValue{};
            // Observed before the value is stored: a linked cell without a value throws here and
            // stays out of the link cache.
            if (c) observe(*c, linked_name(link_index), ws->name(), at);
            external_values_[link_index][*sheet][cell_key(at.row, at.column)] = v;
            return v;
        }
        const auto target = target_sheet(item.sheet, sheet);
        if (!target) return ErrorValue{"#REF!"};
        const auto& cells = wb_.sheets[*target]->cells;
        const auto it = cells.find(cell_key(at.row, at.column));
        if (it == cells.end()) return CellValue{};
        observe(it->second.cell, wb_.file_name, wb_.sheets[*target]->name, at);
        return it->second.cell.value;
    }

    std::string linked_name(int link_index) {
        const Workbook* book = source(link_index);
        // Prefers the name the opened workbook gives itself and falls back on the file name in the
        // link target.
        if (book && !book->name().empty()) return book->name();
        LinkData* l = wb_.link(link_index);
        return l ? link_target_file_name(l->link.target) : std::string();
    }

    void read_range(const Item& item, int link_index, const std::optional<std::string>& sheet,
                    CellRef first, CellRef last,
                    const std::function<void(CellRef, const CellValue&)>& visit) {
        // A1:C10 costs 30 units even if one cell is stored. The corners must be in order, because
        // a negative height or width would turn into a huge number in the cast.
        charge(static_cast<std::size_t>(last.row - first.row + 1) *
                   static_cast<std::size_t>(last.column - first.column + 1),
               item);
        if (link_index != 0) {
            const Workbook* book = linked_book(link_index);
            const auto ws = book && sheet ? book->find_sheet(*sheet) : std::nullopt;
            // An unknown sheet is passed on as a single #REF! at the first corner, so the formula
            // sees an error and not an empty range.
            if (!ws) return visit(first, ErrorValue{"#REF!"});
            // The entry arises even if the range has no stored cells, so the link is still marked
            // as changed.
            auto& cache = external_values_[link_index][*sheet];
            const std::string name = linked_name(link_index);
            ws->for_each_cell(first, last, [&](CellRef at, const Cell& c) {
                observe(c, name, ws->name(), at);
                cache[cell_key(at.row, at.column)] = c.value;
                visit(at, c.value);
            });
            return;
        }
        const auto target = target_sheet(item.sheet, sheet);
        if (!target) return visit(first, ErrorValue{"#REF!"});
        const std::string& sheet_name = wb_.sheets[*target]->name;
        // Empty cells are not visited. The visitor gets the position along with the value and can
        // tell from it where the gaps are.
        each_stored_cell(wb_.sheets[*target]->cells, first, last, [&](const CellEntry& e) {
            observe(e.cell, wb_.file_name, sheet_name, e.position);
            visit(e.position, e.cell.value);
        });
    }

    // The link check sees the read first; each note of a redirect is told once.
    CellRef checked(const Item& item, const Workbook& book, const std::string& sheet, CellRef at) {
        const std::string& own_sheet = wb_.sheets[item.sheet]->name;
        const auto& own_cells = wb_.sheets[item.sheet]->cells;
        // The request lets the check look at other cells on the sheet of the formula. It sees
        // their values at this moment: a cell the formula does not depend on may not have been
        // evaluated yet.
        const LinkedRead request{book,
                                 sheet,
                                 at,
                                 own_sheet,
                                 item.entry->position,
                                 [&](int row, int column) -> CellValue {
                                     const auto it = own_cells.find(cell_key(row, column));
                                     return it == own_cells.end() ? CellValue{}
                                                                  : it->second.cell.value;
                                 }};
        const std::optional<LinkRedirect> redirect = (*check_)(request);
        if (!redirect) return at;
        // Only the note is limited to once per run. The redirect itself applies to every read for
        // which the check returns one.
        if (!redirect->note.empty() && told_.insert(redirect->note).second) {
            FormulaWarning w;
            w.sheet = own_sheet;
            w.cell = item.entry->position;
            w.message = redirect->note;
            log_once(w.message);
            wb_.formula_warnings.push_back(std::move(w));
        }
        return redirect->at;
    }

    // Null means the workbook has no link with this index, which readers turn into #REF!. A link
    // whose workbook cannot be had throws instead, so that the cell keeps its cached value.
    const Workbook* linked_book(int link_index) {
        LinkData* l = wb_.link(link_index);
        if (!l) return nullptr;
        const Workbook* book = source(link_index);
        if (!book)
            throw KeepCached{"de gekoppelde werkmap " + link_target_file_name(l->link.target) +
                             " is niet gevonden"};
        return book;
    }

    void evaluate(Item& item) {
        CellEntry& entry = *item.entry;
        if (!item.formula) return cannot_compute(item, item.failure);
        if (item.external && !resolve_) {
            // Links are not updated: the cell keeps the value it was saved with.
            if (std::holds_alternative<std::monostate>(entry.cell.value))
                cannot_compute(item,
                               "zij verwijst naar een andere werkmap en de koppelingen "
                               "zijn bij het openen niet bijgewerkt");
            // cannot_compute() does not raise this count for a cell without a value, so the cell
            // is counted once on either path.
            ++report_.kept;
            return;
        }
        try {
            Formula::Context c;
            c.read = [&](int l, const std::optional<std::string>& s, CellRef at) {
                return read(item, l, s, at);
            };
            c.read_range = [&](int l, const std::optional<std::string>& s, CellRef first,
                               CellRef last,
                               const std::function<void(CellRef, const CellValue&)>& visit) {
                read_range(item, l, s, first, last, visit);
            };
            c.name = [&](const std::string& name) { return defined_name(name, item.sheet); };
            c.sheets = [&](int l, const std::string& first, const std::string& last) {
                return sheet_span(l != 0 ? linked_book(l) : nullptr, first, last);
            };
            c.extent = [&](int l, const std::optional<std::string>& s) {
                return used_extent(item, l, s);
            };
            c.row_offset = item.row_offset;
            c.column_offset = item.column_offset;
            c.array = entry.array_formula;
            // Errors read by the previous cell must not be taken for the origin of an error in
            // this one.
            read_errors_.clear();
            const CellValue v = item.formula->evaluate(c);
            // An unchanged result leaves the XML alone, unless the cell has no "v" element yet and
            // the value still has to be put there.
            if (!(v == entry.cell.value) || !child(entry.node, "v"))
                wb_.write_cell(*wb_.sheets[item.sheet], entry.position, v, std::nullopt, true);
            if (const auto* e = std::get_if<ErrorValue>(&v)) {
                // An error passed on comes from where the first cell read with it got it;
                // otherwise this formula made it.
                const auto it = read_errors_.find(e->code);
                entry.cell.error_origin =
                    it != read_errors_.end()
                        ? it->second
                        : CellOrigin{wb_.file_name, wb_.sheets[item.sheet]->name, entry.position};
            }
            ++report_.evaluated;
        } catch (const UnsupportedFormula& e) {
            cannot_compute(item, e.what());
        } catch (const KeepCached& e) {
            cannot_compute(item, e.reason);
        } catch (const ReadsUncomputed& e) {
            // Only the cell it starts from is worth a note; this one has no value either.
            entry.cell.uncomputed = e.reason;
        }
    }

    // The cached value stands in, and the user is told. Without one the cell has no value:
    // that is a note as long as nothing that is read depends on it, and a refusal, with
    // this text, where something is (whoever reads the cell sees `uncomputed`).
    void cannot_compute(const Item& item, const std::string& reason) {
        CellEntry& entry = *item.entry;
        const std::string shown = "=" + entry.cell.formula.value_or("");
        // Two texts are made here: the refusal stays with the cell for whoever reads it, the
        // milder note goes to the warnings straight away.
        if (std::holds_alternative<std::monostate>(entry.cell.value)) {
            const std::string refusal =
                "Slikwijzer kan de formule " + shown + " in " + where(item) + " van " +
                book_name() + " niet uitrekenen: " + reason +
                ". Er is ook geen bewaarde uitkomst. Vul daar een getal in, of een formule met "
                "+ - * / ^ en functies als SUM, ROUND of IF.";
            entry.cell.uncomputed = refusal;
            FormulaWarning w;
            w.sheet = wb_.sheets[item.sheet]->name;
            w.cell = entry.position;
            w.message = "In " + book_name() + " kan Slikwijzer de formule " + shown + " in " +
                        where(item) + " niet uitrekenen: " + reason +
                        ". Geen waarde die Slikwijzer leest hangt ervan af; de cel telt niet mee.";
            w.no_value = true;
            log_once(w.message);
            wb_.formula_warnings.push_back(std::move(w));
            return;
        }
        // Counted as kept, with the old value untouched, so cells that read this one go on with
        // that value.
        ++report_.kept;
        FormulaWarning w;
        w.sheet = wb_.sheets[item.sheet]->name;
        w.cell = entry.position;
        w.message = "In " + book_name() + " is voor " + where(item) + " (" + shown +
                    ") de bewaarde uitkomst gebruikt: " + reason + ".";
        log_once(w.message);
        wb_.formula_warnings.push_back(std::move(w));
    }

    // The external-link part caches the values it last read from its workbook.
    void write_link_caches() {
        for (auto& l : wb_.links) {
            const auto it = external_values_.find(l.link.index);
            if (it == external_values_.end()) continue;
            // Sheet names are compared in lower case, so a formula that spells a known sheet
            // differently adds no second name. New names go at the end, which leaves the positions
            // of the existing ones unchanged.
            std::unordered_set<std::string> known;
            for (const auto& n : l.link.sheet_names) known.insert(ascii_lower(n));
            for (const auto& entry : it->second)
                if (known.insert(ascii_lower(entry.first)).second)
                    l.link.sheet_names.push_back(entry.first);
            l.dirty = true;
        }
    }

    WorkbookData& wb_;
    // Null for a plain recalculation, in which formulas with external references are not
    // evaluated.
    const LinkResolver* resolve_;
    const LinkCheck* check_;
    std::set<std::string> told_;
    std::vector<Item> items_;
    // From item_key() to the position in items_, for formula cells only.
    std::unordered_map<std::uint64_t, std::size_t> index_;
    // Defined names by lower-case name and scope, with either the parsed formula or the text of
    // the parse error.
    std::map<std::pair<std::string, std::optional<std::size_t>>,
             std::pair<std::shared_ptr<const Formula>, std::string>>
        names_;
    // The evaluator does not own these workbooks, so whoever supplied them must keep them alive
    // during the run. Null marks a link that was tried without result.
    std::map<int, const Workbook*> sources_;
    std::map<std::size_t, CellRef> extents_;
    // Origins by error code, for the cell being evaluated at the moment.
    std::map<std::string, CellOrigin> read_errors_;
    std::size_t work_ = 0;
    LinkUpdateReport report_;
};

void append_external_cell(pugi::xml_node row, std::uint64_t key, const CellValue& v) {
    // Undoes the packing of the cell key: 0x30002 gives row 3, column 2, which is B3.
    const CellRef at{static_cast<int>(key >> 16), static_cast<int>(key & 0xFFFF)};
    pugi::xml_node cell = row.append_child("cell");
    cell.append_attribute("r") = to_a1(at).c_str();
    // An empty value matches none of the branches and leaves a cell element with just its
    // reference.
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
    // The names are the first child in the schema, hence prepend and not append.
    if (!names) names = book.prepend_child("sheetNames");
    std::unordered_set<std::string> present;
    each_child(names, "sheetName",
               [&](pugi::xml_node n) { present.insert(n.attribute("val").value()); });
    for (const auto& n : link.sheet_names)
        if (present.insert(n).second)
            names.append_child("sheetName").append_attribute("val") = n.c_str();
    // Without values only the names are completed, and the data set already present stays.
    if (!values) return;
    // The first of the names that differ only in case, as a search in name order finds it.
    std::unordered_map<std::string, const std::map<std::uint64_t, CellValue>*> by_name;
    for (const auto& [name, cells] : *values) by_name.emplace(ascii_lower(name), &cells);
    // The whole set is replaced, so sheets not read in this run end up with an empty sheetData
    // element.
    remove_children(book, "sheetDataSet");
    // The schema wants sheetNames, definedNames and sheetDataSet in that order, so the set goes
    // after the last of the first two that is present.
    const pugi::xml_node defined = child(book, "definedNames");
    pugi::xml_node set = book.insert_child_after("sheetDataSet", defined ? defined : names);
    for (std::size_t i = 0; i < link.sheet_names.size(); ++i) {
        pugi::xml_node sd = set.append_child("sheetData");
        // The id is the position in the list of sheet names. That is why sheets without values get
        // an element too.
        sd.append_attribute("sheetId") = static_cast<unsigned long long>(i);
        const auto it = by_name.find(ascii_lower(link.sheet_names[i]));
        if (it == by_name.end()) continue;
        // The map is sorted by key, so by row and then by column, and the cells of a row come
        // together. Rows count from 1, so starting at 0 makes the first cell open a row element.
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

LinkUpdateReport Workbook::recalculate() {
    // Without a resolver, cells that refer to other workbooks keep their cached values.
    Evaluator evaluator(*data_, nullptr);
    return evaluator.run();
}

LinkUpdateReport Workbook::update_links(const LinkResolver& resolve, const LinkCheck& check) {
    // The evaluator has to outlive run(), because the values for the link XML are still read from
    // it below.
    Evaluator evaluator(*data_, &resolve, &check);
    LinkUpdateReport report = evaluator.run();
    for (auto& l : data_->links) {
        if (!l.dirty || !l.doc) continue;
        const pugi::xml_node book = child(l.doc->document_element(), "externalBook");
        if (!book) continue;
        const auto it = evaluator.external_values_.find(l.link.index);
        // A link can still be marked from an earlier run without having been read in this one. It
        // then gets null, which spares its existing data set.
        write_sheet_data_set(book, l.link,
                             it == evaluator.external_values_.end() ? nullptr : &it->second);
    }
    return report;
}

}  // namespace slik::xlsx
