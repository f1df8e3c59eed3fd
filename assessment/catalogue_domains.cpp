/*
 * Reads the table of parameter domains from JSON and tests, describes and clamps values against
 * them. Loading reads the file and hands its text to the parser, which checks every row before
 * adding it, so that a parsed table has unique, non-empty parameter names and a lower bound
 * strictly below the upper one where both exist. A row that cannot be used stops the whole load
 * with a MissingEntryError; no partial table is returned.
 */
#include "assessment/catalogue_domains.hpp"

#include "scoring/benchmark_loading.hpp"
#include "common/dutch_number.hpp"
#include "common/errors.hpp"
#include "common/whole_file.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <iterator>
#include <limits>

namespace slik::assessment {

bool ValueDomain::contains(double value) const {
    // Refuses NaN and both infinities even when the domain has no bounds; NaN would otherwise
    // pass, as every comparison below is false for it.
    if (!std::isfinite(value)) return false;
    // An excluded bound also refuses the bound itself: with an open minimum of 0, the value 0
    // fails on 0 <= 0, while a closed minimum accepts it.
    if (minimum && (minimum_included ? value < *minimum : value <= *minimum)) return false;
    if (maximum && (maximum_included ? value > *maximum : value >= *maximum)) return false;
    return true;
}

std::string ValueDomain::description() const {
    const auto text = [](double x) { return dutch_number_text(x); };
    // With two bounds an open lower one is spelled out, as in "van 0 (niet inbegrepen) tot en met
    // 100", while an open upper one shows only as "tot" instead of "tot en met".
    if (minimum && maximum)
        return "van " + text(*minimum) + (minimum_included ? "" : " (niet inbegrepen)") +
               (maximum_included ? " tot en met " : " tot ") + text(*maximum);
    if (minimum)
        return minimum_included ? text(*minimum) + " of meer" : "groter dan " + text(*minimum);
    if (maximum)
        return maximum_included ? text(*maximum) + " of minder" : "kleiner dan " + text(*maximum);
    return "een eindig getal";
}

// NaN comes back as NaN, because std::max and std::min return their first argument when the
// comparison is false. An infinity survives only on a side without a bound, so the result need not
// satisfy contains.
double ValueDomain::clamp(double value) const {
    constexpr double inf = std::numeric_limits<double>::infinity();
    if (minimum) {
        // An open minimum of 0 gives the smallest positive double, about 4.9e-324, which contains
        // accepts where 0 itself would fail.
        const double low = minimum_included ? *minimum : std::nextafter(*minimum, inf);
        value = std::max(value, low);
    }
    if (maximum) {
        const double high = maximum_included ? *maximum : std::nextafter(*maximum, -inf);
        value = std::min(value, high);
    }
    return value;
}

// Compares names exactly, case included. The pointer refers into domains and is invalid once that
// vector reallocates or is destroyed.
const ValueDomain* CatalogueDomains::find(std::string_view parameter) const {
    const auto it = std::find_if(domains.begin(), domains.end(),
                                 [&](const ValueDomain& d) { return d.parameter == parameter; });
    return it == domains.end() ? nullptr : &*it;
}

std::string catalogue_domains_file_name(std::string_view version_date) {
    return std::string(version_date) + "_domeinen.json";
}

std::filesystem::path catalogue_domains_path(const std::filesystem::path& program_dir,
                                             std::string_view version_date) {
    return scoring::benchmark_folder_file(program_dir, catalogue_domains_file_name(version_date));
}

CatalogueDomains parse_catalogue_domains(std::string_view json, std::string_view file_name) {
    const std::string file(file_name);
    nlohmann::json doc;
    try {
        doc = nlohmann::json::parse(json);
    } catch (const nlohmann::json::exception& e) {
        throw MissingEntryError("domeinen " + file + " is geen geldige JSON: " + e.what());
    }
    // The order matters: contains has to come before doc["columns"], since operator[] on a
    // non-const object inserts a null for a missing key.
    if (!doc.is_object() || !doc.contains("columns") || !doc.contains("data") ||
        !doc["columns"].is_array() || !doc["data"].is_array())
        throw MissingEntryError("domeinen " + file + " mist \"columns\" of \"data\"");
    // Maps an index in domain_columns to the position in the file, so the file may order its
    // columns freely and carry extra ones. If "eenheid" comes first there, column_of[5] is 0.
    std::array<std::size_t, std::size(domain_columns)> column_of{};
    const auto& columns = doc["columns"];
    for (std::size_t k = 0; k < column_of.size(); ++k) {
        const auto it = std::find(columns.begin(), columns.end(), std::string(domain_columns[k]));
        if (it == columns.end())
            throw MissingEntryError("domeinen " + file + " mist de kolom \"" +
                                    std::string(domain_columns[k]) + "\"");
        column_of[k] = static_cast<std::size_t>(it - columns.begin());
    }
    CatalogueDomains out;
    const auto& data = doc["data"];
    for (std::size_t r = 0; r < data.size(); ++r) {
        const std::string where = "domeinen " + file + ", rij " + std::to_string(r);
        const auto& row = data[r];
        // Guards the indexing in cell: a shorter row would be read past its end. The row number in
        // messages counts from 0.
        if (!row.is_array() || row.size() != columns.size())
            throw MissingEntryError(where + ": niet " + std::to_string(columns.size()) + " cellen");
        const auto cell = [&](std::size_t k) -> const nlohmann::json& { return row[column_of[k]]; };
        // null means there is no bound on that side; any other value that is not a finite number
        // is an error.
        const auto bound = [&](std::size_t k) -> std::optional<double> {
            if (cell(k).is_null()) return std::nullopt;
            if (!cell(k).is_number() || !std::isfinite(cell(k).get<double>()))
                throw MissingEntryError(where + ": \"" + std::string(domain_columns[k]) +
                                        "\" is geen getal");
            return cell(k).get<double>();
        };
        const auto flag = [&](std::size_t k) {
            if (!cell(k).is_boolean())
                throw MissingEntryError(where + ": \"" + std::string(domain_columns[k]) +
                                        "\" is geen true of false");
            return cell(k).get<bool>();
        };
        if (!cell(0).is_string() || cell(0).get<std::string>().empty())
            throw MissingEntryError(where + ": \"parameter\" is geen tekst");
        ValueDomain d;
        d.parameter = cell(0).get<std::string>();
        d.minimum = bound(1);
        // Both flags must be true or false even when their bound is null.
        d.minimum_included = flag(2);
        d.maximum = bound(3);
        d.maximum_included = flag(4);
        // The unit is the one lenient cell: anything but text becomes an empty unit.
        d.unit = cell(5).is_string() ? cell(5).get<std::string>() : std::string();
        // Equal bounds are refused too, so a domain of a single value, such as 5 to 5, cannot be
        // stored.
        if (d.minimum && d.maximum && !(*d.minimum < *d.maximum))
            throw MissingEntryError(where + " (" + d.parameter +
                                    "): de ondergrens ligt niet onder de bovengrens");
        if (out.find(d.parameter))
            throw MissingEntryError(where + ": " + d.parameter + " staat er twee keer in");
        out.domains.push_back(std::move(d));
    }
    return out;
}

CatalogueDomains load_catalogue_domains(const std::filesystem::path& file) {
    std::string why_not;
    // 64 << 20 is 67,108,864 bytes, or 64 MiB.
    const auto text = read_whole_file(file, std::uint64_t{64} << 20, why_not);
    if (!text)
        throw MissingEntryError("domeinen ontbreken of zijn onleesbaar: " + file.string() + ": " +
                                why_not);
    return parse_catalogue_domains(*text, file.filename().string());
}

}  // namespace slik::assessment
