/*
 * Turns one weight sensitivity result into a JSON object under a single key, or into a run of
 * extra cells at the end of each table row. Column names and cells come from separate functions
 * that must agree on the order: whether the row is the first application, four values per aspect,
 * then the notes. A change to one needs the same change in the other, or values land under the
 * wrong heading.
 */
#include "cli/weight_fields.hpp"

#include "scoring/chain_table.hpp"
#include "cli/assess_command.hpp"
#include "cli/json_values.hpp"

#include <cmath>

namespace slik::cli {

using json = nlohmann::ordered_json;

void add_weight_intervals(json& result, const assessment::WeightSensitivity& sensitivity) {
    json out;
    out["eerste"] = text_or_null(sensitivity.top);
    json aspects = json::object();
    // The index pairs sensitivity.aspects with scoring::aspect_names, so both must list the
    // aspects in the same order.
    for (std::size_t c = 0; c < 4; ++c) {
        const assessment::WeightInterval& iv = sensitivity.aspects[c];
        json a;
        a["gewicht"] = iv.weight;
        a["bereik"] =
            json::array({number_or_null(iv.reachable_low), number_or_null(iv.reachable_high)});
        a["van"] = number_or_null(iv.low);
        a["tot"] = number_or_null(iv.high);
        a["overname_onder"] = text_or_null(iv.takeover_below);
        a["overname_boven"] = text_or_null(iv.takeover_above);
        // Every stretch where the first stays first, also those apart from the weight's own.
        json pieces = json::array();
        for (const assessment::WeightRange& p : iv.pieces) pieces.push_back({p.low, p.high});
        a["delen"] = std::move(pieces);
        // The key is left out when there is no note, so a reader of the JSON must treat it as
        // optional.
        if (!iv.note.empty()) a["opmerking"] = iv.note;
        aspects[std::string(scoring::aspect_names[c])] = std::move(a);
    }
    out["aspecten"] = std::move(aspects);
    if (!sensitivity.note.empty()) out["opmerking"] = sensitivity.note;
    result["gewichtsgevoeligheid"] = std::move(out);
}

std::vector<std::string> weight_interval_columns() {
    std::vector<std::string> names = {"eerste"};
    for (const std::string_view aspect : scoring::aspect_names)
        for (const char* part :
             {"gewicht_van_", "gewicht_tot_", "overname_onder_", "overname_boven_"})
            names.push_back(part + std::string(aspect));
    names.emplace_back("opmerking_gewichten");
    return names;
}

void add_weight_interval_cells(std::vector<session::ResultRow>& rows,
                               const assessment::WeightSensitivity& sensitivity) {
    const std::size_t count = weight_interval_columns().size();
    for (session::ResultRow& row : rows) {
        // Without a first application every row goes this way. The resize adds as many cells as
        // there are columns, and only a row that names an application gets "nee" in the first of
        // them.
        if (!sensitivity.top || row.application != *sensitivity.top) {
            const std::size_t start = row.added.size();
            row.added.resize(start + count);
            if (!row.application.empty()) row.added[start] = std::string("nee");
            continue;
        }
        row.added.emplace_back(std::string("ja"));
        std::string notes = sensitivity.note;
        for (std::size_t c = 0; c < 4; ++c) {
            const assessment::WeightInterval& iv = sensitivity.aspects[c];
            // An absent or non-finite bound becomes an empty cell.
            const auto number = [](const std::optional<double>& x) -> session::AddedCell {
                if (x && std::isfinite(*x)) return *x;
                return std::monostate{};
            };
            const auto name = [](const std::optional<std::string>& n) -> session::AddedCell {
                if (n) return *n;
                return std::monostate{};
            };
            row.added.push_back(number(iv.low));
            row.added.push_back(number(iv.high));
            row.added.push_back(name(iv.takeover_below));
            row.added.push_back(name(iv.takeover_above));
            // The aspect's name goes before its note, and "; " only between notes, so the first
            // one has no separator before it.
            if (!iv.note.empty())
                notes += (notes.empty() ? "" : "; ") + std::string(scoring::aspect_names[c]) +
                         ": " + iv.note;
        }
        // Added even when empty, to complete the row: 1 + 4 * 4 + 1 = 18 cells.
        row.added.emplace_back(notes);
    }
}

}  // namespace slik::cli
