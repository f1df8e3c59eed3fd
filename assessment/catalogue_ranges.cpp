/*
 * Reads the table of low, middle and high catalogue values from JSON and looks entries up by row
 * and column. Loading resolves the path in the benchmark folder, reads the file and passes its
 * text to the parser, which checks each row before keeping it and throws MissingEntryError at the
 * first one it cannot use. The combined loader adds the parameter domains from their own file. A
 * separate fixed table translates column labels into sheet names.
 */
#include "assessment/catalogue_ranges.hpp"

#include "scoring/benchmark_loading.hpp"
#include "common/errors.hpp"
#include "common/file_names.hpp"
#include "common/whole_file.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <iterator>
#include <utility>

namespace slik::assessment {

std::string catalogue_ranges_file_name(std::string_view version_date) {
    return std::string(version_date) + "_bandbreedtes.json";
}

std::filesystem::path catalogue_ranges_path(const std::filesystem::path& program_dir,
                                            std::string_view version_date) {
    return scoring::benchmark_folder_file(program_dir, catalogue_ranges_file_name(version_date));
}

CatalogueRanges parse_catalogue_ranges(std::string_view json, std::string_view file_name) {
    const std::string file(file_name);
    nlohmann::json doc;
    try {
        // Library exceptions are turned into MissingEntryError, so callers have one error type to
        // handle for unusable content.
        doc = nlohmann::json::parse(json);
    } catch (const nlohmann::json::exception& e) {
        throw MissingEntryError("bandbreedtes " + file + " is geen geldige JSON: " + e.what());
    }
    // The tests run from left to right: the keys are known to exist before operator[] reads them,
    // as it would otherwise insert nulls into doc.
    if (!doc.is_object() || !doc.contains("columns") || !doc.contains("data") ||
        !doc["columns"].is_array() || !doc["data"].is_array())
        throw MissingEntryError("bandbreedtes " + file + " mist \"columns\" of \"data\"");
    // Holds, for each entry of range_columns, its position in the file. The lambdas below take an
    // index in range_columns, so the file's own column order does not matter and extra columns are
    // ignored.
    std::array<std::size_t, std::size(range_columns)> column_of{};
    const auto& columns = doc["columns"];
    for (std::size_t k = 0; k < column_of.size(); ++k) {
        const auto it = std::find(columns.begin(), columns.end(), std::string(range_columns[k]));
        if (it == columns.end())
            throw MissingEntryError("bandbreedtes " + file + " mist de kolom \"" +
                                    std::string(range_columns[k]) + "\"");
        column_of[k] = static_cast<std::size_t>(it - columns.begin());
    }
    CatalogueRanges out;
    const auto& data = doc["data"];
    for (std::size_t r = 0; r < data.size(); ++r) {
        const std::string where = "bandbreedtes " + file + ", rij " + std::to_string(r);
        const auto& row = data[r];
        // Every row must be as long as the column list, extra columns included; this keeps
        // row[column_of[k]] within the row.
        if (!row.is_array() || row.size() != columns.size())
            throw MissingEntryError(where + ": niet " + std::to_string(columns.size()) + " cellen");
        const auto text = [&](std::size_t k) {
            const auto& cell = row[column_of[k]];
            if (!cell.is_string() || cell.get<std::string>().empty())
                throw MissingEntryError(where + ": \"" + std::string(range_columns[k]) +
                                        "\" is geen tekst");
            return cell.get<std::string>();
        };
        // Unlike the bounds of a domain, a null is not accepted here: all three numbers must be
        // present and finite.
        const auto number = [&](std::size_t k) {
            const auto& cell = row[column_of[k]];
            if (!cell.is_number() || !std::isfinite(cell.get<double>()))
                throw MissingEntryError(where + ": \"" + std::string(range_columns[k]) +
                                        "\" is geen getal");
            return cell.get<double>();
        };
        // Braces evaluate their elements from left to right, so with several bad cells the error
        // names the first in the order of range_columns.
        ValueRange v{text(0), text(1), number(2), number(3), number(4)};
        // Equal values are allowed: 2, 2, 2 passes as a range without width, while a laag of 3
        // with a waarde of 2 is refused.
        if (!(v.laag <= v.waarde && v.waarde <= v.hoog))
            throw MissingEntryError(where + " (" + v.row + " van " + v.column +
                                    "): laag, waarde en hoog staan niet op volgorde");
        out.values.push_back(std::move(v));
    }
    return out;
}

// Both names must match exactly, case included. The parser does not reject a repeated pair, and
// the first one in file order is returned. The pointer stays valid only as long as values is
// neither reallocated nor destroyed.
const ValueRange* CatalogueRanges::find(std::string_view row, std::string_view column) const {
    const auto it = std::find_if(values.begin(), values.end(), [&](const ValueRange& v) {
        return v.row == row && v.column == column;
    });
    return it == values.end() ? nullptr : &*it;
}

// Both files are required: a failure in either one throws, and no ranges are returned without
// their domains. Calling load_catalogue_ranges directly reads no domains.
CatalogueRanges load_catalogue_ranges_and_domains(const std::filesystem::path& program_dir,
                                                  std::string_view version_date) {
    CatalogueRanges ranges =
        load_catalogue_ranges(catalogue_ranges_path(program_dir, version_date));
    ranges.domains = load_catalogue_domains(catalogue_domains_path(program_dir, version_date));
    return ranges;
}

CatalogueRanges load_catalogue_ranges(const std::filesystem::path& file) {
    std::string why_not;
    const auto text = read_whole_file(file, std::uint64_t{64} << 20, why_not);
    // why_not is used only here, where reading gave no text. The message shows the full path,
    // whereas errors from the parser carry just the file name.
    if (!text)
        throw MissingEntryError("bandbreedtes ontbreken of zijn onleesbaar: " + utf8_of(file) +
                                ": " + why_not);
    return parse_catalogue_ranges(*text, utf8_of(file.filename()));
}

// Matches the label exactly, so "tractor_pomp" gives "Tractor met pomp". The size in the array
// type has to grow with each added pair, or the initialiser no longer compiles.
std::string catalogue_sheet_of_column(std::string_view column_label) {
    // The columns of the reference matrix and the catalogue's step sheets, one for one.
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 17> sheets = {{
        {"schuifboot", "Schuifboot"},
        {"graafmachine", "Graafmachine"},
        {"draadkraan", "Draadkraan"},
        {"snijkopzuiger", "Snijkopzuiger"},
        {"tractor_pomp", "Tractor met pomp"},
        {"transport_schip", "Transport per schip"},
        {"transport_leiding", "Transport per leiding"},
        {"transport_as", "Transport per as"},
        {"doorgangsdepot", "Doorgangsdepot"},
        {"storten_h", "Storten"},
        {"kant_h", "Op de kant"},
        {"oever_h", "Oeverblokken"},
        {"dijkversterking_h", "Dijkversterking"},
        {"weilanddepot_h", "Weilanddepot"},
        {"terreinophoging_h", "Terreinophoging"},
        {"afdekken_stortplaats_h", "Afdekken Stortplaats"},
        {"wegophoging_h", "Wegophoging"},
    }};
    for (const auto& [label, sheet] : sheets)
        if (label == column_label) return std::string(sheet);
    // An unlisted label is no error: it comes back unchanged, so a caller cannot tell from the
    // result alone whether it was found.
    return std::string(column_label);
}

}  // namespace slik::assessment
