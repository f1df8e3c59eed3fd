/*
 * Compares a workbook's cell values from before and after an edit in another program, and decides
 * whether the file can be taken back. A snapshot holds the recalculated values in a map keyed by
 * sheet index and packed cell position; two snapshots are matched sheet by sheet, then key by key,
 * to list the differences. The return check takes its own second snapshot, but only once lock
 * files and copies in other formats are ruled out. Nothing is kept between calls: the caller holds
 * the earlier snapshot and the time from which a copy counts.
 */
#include "catalogue/external_edit.hpp"

#include "catalogue/xlsx/workbook.hpp"
#include "common/dutch_number.hpp"
#include "common/errors.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <system_error>

namespace slik::catalogue {
namespace fs = std::filesystem;

namespace {

// Packs the row above the column, so that ascending keys give reading order: B5 (row 5, column 2)
// becomes 5 * 65536 + 2 = 327682, after the cells of row 4. The column must fit in 16 bits, or it
// would spill into the row.
std::uint64_t key_of(xlsx::CellRef at) {
    return (static_cast<std::uint64_t>(at.row) << 16) | static_cast<std::uint64_t>(at.column);
}

xlsx::CellRef ref_of(std::uint64_t key) {
    return {static_cast<int>(key >> 16), static_cast<int>(key & 0xFFFF)};
}

// After the empty, number, text and boolean cases, what remains is an error value, shown by its
// code.
std::string shown(const xlsx::CellValue& v) {
    return std::visit(
        [](const auto& x) -> std::string {
            using T = std::decay_t<decltype(x)>;
            if constexpr (std::is_same_v<T, std::monostate>)
                return "leeg";
            else if constexpr (std::is_same_v<T, double>)
                return dutch_number_text(x);
            else if constexpr (std::is_same_v<T, std::string>)
                return "\"" + x + "\"";
            else if constexpr (std::is_same_v<T, bool>)
                return x ? "WAAR" : "ONWAAR";
            else
                return x.code;
        },
        v);
}

// The cast to unsigned char is needed because tolower is undefined for negative values, which
// bytes above 127 are where char is signed.
std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

}  // namespace

CatalogueSnapshot snapshot_workbook(const fs::path& file,
                                    const std::optional<std::string>& password) {
    xlsx::OpenOptions options;
    options.password = password;
    xlsx::Workbook book = xlsx::Workbook::open(file, options);
    book.recalculate();
    CatalogueSnapshot out;
    for (std::size_t s = 0; s < book.sheet_count(); ++s) {
        const xlsx::Worksheet sheet = book.sheet(s);
        // The name goes in before the test for an empty sheet, since the cell keys use s as an
        // index into this list; leaving a name out would shift the later sheets.
        out.sheets.push_back(sheet.name());
        const xlsx::CellRef extent = sheet.used_extent();
        if (extent.row == 0) continue;
        sheet.for_each_cell({1, 1}, extent, [&](xlsx::CellRef at, const xlsx::Cell& c) {
            // Empty cells stay out of the map, so a cell present without a value and an absent
            // cell compare as equal.
            if (!std::holds_alternative<std::monostate>(c.value))
                out.cells[{s, key_of(at)}] = c.value;
        });
    }
    return out;
}

std::vector<ChangedCell> changed_cells(const CatalogueSnapshot& before,
                                       const CatalogueSnapshot& after) {
    // Sheets are matched by name: a program may write them in another order.
    const auto index_in = [](const CatalogueSnapshot& s, const std::string& name) {
        const auto it = std::find_if(s.sheets.begin(), s.sheets.end(),
                                     [&](const auto& n) { return lower(n) == lower(name); });
        return it == s.sheets.end() ? std::optional<std::size_t>()
                                    : std::optional<std::size_t>(it - s.sheets.begin());
    };
    const auto cells_of = [](const CatalogueSnapshot& s, std::optional<std::size_t> sheet) {
        std::map<std::uint64_t, xlsx::CellValue> out;
        if (!sheet) return out;
        // Keys sort by sheet first, so the search from {sheet, 0} lands on the sheet's first cell
        // and the loop ends where the next sheet begins.
        for (auto it = s.cells.lower_bound({*sheet, 0});
             it != s.cells.end() && it->first.first == *sheet; ++it)
            out.emplace(it->first.second, it->second);
        return out;
    };
    std::vector<std::string> names = after.sheets;
    // A sheet found only in the earlier snapshot is compared with an empty map, so its cells are
    // listed as cleared. A renamed sheet therefore shows up twice: as new cells under the new name
    // and as cleared ones under the old.
    for (const auto& n : before.sheets)
        if (!index_in(after, n)) names.push_back(n);
    std::vector<ChangedCell> out;
    for (const std::string& name : names) {
        const auto old_cells = cells_of(before, index_in(before, name));
        const auto new_cells = cells_of(after, index_in(after, name));
        std::map<std::uint64_t, std::pair<xlsx::CellValue, xlsx::CellValue>> both;
        // The subscript creates a missing entry with default values, so a cell known to one side
        // only is paired with an empty value on the other.
        for (const auto& [k, v] : old_cells) both[k].first = v;
        for (const auto& [k, v] : new_cells) both[k].second = v;
        for (const auto& [k, pair] : both)
            if (!(pair.first == pair.second))
                out.push_back({name, ref_of(k), pair.first, pair.second});
    }
    return out;
}

std::string describe(const ChangedCell& change) {
    return change.sheet + "!" + xlsx::to_a1(change.at) + ": " + shown(change.before) + " → " +
           shown(change.after);
}

std::vector<fs::path> lock_files_of(const fs::path& file) {
    const fs::path dir = file.parent_path();
    const std::string name = file.filename().string();
    std::vector<fs::path> candidates = {dir / (".~lock." + name + "#"), dir / ("~$" + name)};
    // The length test keeps substr within the name and avoids a candidate that is only the bare
    // prefix.
    if (name.size() > 2) candidates.push_back(dir / ("~$" + name.substr(2)));
    std::vector<fs::path> out;
    std::error_code ec;
    for (const fs::path& p : candidates)
        if (fs::exists(p, ec)) out.push_back(p);
    return out;
}

std::optional<fs::path> other_format_copy(const fs::path& file, fs::file_time_type since) {
    constexpr std::array<const char*, 6> extensions = {".ods",  ".fods", ".xls",
                                                       ".xlsm", ".xlsb", ".csv"};
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(file.parent_path(), ec)) {
        const fs::path& p = entry.path();
        if (lower(p.stem().string()) != lower(file.stem().string())) continue;
        const std::string ext = lower(p.extension().string());
        if (std::find(extensions.begin(), extensions.end(), ext) == extensions.end()) continue;
        std::error_code time_ec;
        // A copy whose time cannot be read is passed over, as is one older than since, which was
        // there before this edit. A time equal to since counts.
        const auto written = fs::last_write_time(p, time_ec);
        if (!time_ec && written >= since) return p;
    }
    return std::nullopt;
}

ExternalReturn check_external_return(const fs::path& file,
                                     const std::optional<std::string>& password,
                                     fs::file_time_type since, const CatalogueSnapshot& before) {
    const std::string name = file.filename().string();
    ExternalReturn out;
    // The locks come first because, while the program has the file open, its contents may still
    // lack edits the user has not saved.
    if (const auto locks = lock_files_of(file); !locks.empty()) {
        out.refusal = {"De catalogus is nog geopend in uw rekenprogramma",
                       "Uw rekenprogramma heeft " + name + " nog open (het slot " +
                           locks.front().filename().string() +
                           " staat er nog). Sla de catalogus daar op, sluit hem, en maximaliseer "
                           "Slikwijzer daarna opnieuw. Tot dan rekent Slikwijzer niet met uw "
                           "wijzigingen."};
        return out;
    }
    if (const auto copy = other_format_copy(file, since)) {
        out.refusal = {"De catalogus is in een ander formaat opgeslagen",
                       "Uw rekenprogramma heeft de catalogus opgeslagen als " +
                           copy->filename().string() + ". Slikwijzer leest alleen " + name +
                           ": sla de catalogus op als Excel-werkmap (.xlsx) onder die naam "
                           "(in LibreOffice: \"Huidige indeling gebruiken\" of \"Excel "
                           "2007-365\"), verwijder " +
                           copy->filename().string() +
                           " en maximaliseer Slikwijzer daarna opnieuw."};
        return out;
    }
    CatalogueSnapshot after;
    // Opening and recalculating report failure by throwing; here that becomes a refusal carrying
    // the exception's text, so the caller has one result to handle.
    try {
        after = snapshot_workbook(file, password);
    } catch (const std::exception& e) {
        out.refusal = {"De catalogus is in een ander formaat opgeslagen",
                       name + " is geen Excel-werkmap (.xlsx) meer (" + e.what() +
                           "). Sla de catalogus in uw rekenprogramma op als Excel-werkmap "
                           "(.xlsx) onder die naam en maximaliseer Slikwijzer daarna opnieuw."};
        return out;
    }
    // Reached only without a refusal, so an empty list here means that no value changed.
    out.changes = changed_cells(before, after);
    return out;
}

}  // namespace slik::catalogue
