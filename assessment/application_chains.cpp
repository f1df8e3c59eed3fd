#include "assessment/application_chains.hpp"

#include "Local_scripts/Scripts/CE_tool_determine_score_january_20210118_V3.hpp"
#include "common/errors.hpp"
#include "common/file_names.hpp"
#include "common/whole_file.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace slik::assessment {

namespace {

using scoring::StepKey;

constexpr std::array<std::pair<std::string_view, std::string_view>, 15> step_key_mapping = {{
    {"Op de kant", "kant"},
    {"Storten", "storten"},
    {"Toepassen als\nOeverblokken", "oever"},
    {"Doorgangsdepot", "doorgangsdepot"},
    {"Transport per as", "as"},
    {"Schuifboot +\nGraafmachine", "graafmachine"},
    {"Snijkopzuiger", "snijkopzuiger"},
    {"Schuifboot +\nDraadkraan", "draadkraan"},
    {"Transport per leiding", "leiding"},
    {"Transport per schip", "schip"},
    {"Per as", "as"},
    {"Per leiding", "leiding"},
    {"Per schip", "schip"},
    {"Weilanddepot", "weiland"},
    {"Tractor met pomp", "tractor_pomp"},
}};

template <std::size_t N>
bool one_of(std::string_view s, const std::array<std::string_view, N>& list) {
    return std::find(list.begin(), list.end(), s) != list.end();
}

// Where each stage of an application's chain comes from: a position in its template, or
// the stored cell of its row.
constexpr std::size_t stored = static_cast<std::size_t>(-1);
constexpr std::size_t from_kant_source = static_cast<std::size_t>(-2);
struct Assembly {
    std::string_view key;
    std::size_t row;
    std::size_t template_index;
    std::array<std::size_t, 5> stage_source;
};
constexpr std::array<Assembly, 5> assemblies = {{
    {"storten", 9, 0, {0, 1, stored, stored, stored}},
    {"kant", 18, 1, {0, from_kant_source, stored, stored, stored}},
    {"oever", 22, 2, {0, 1, 2, 4, 5}},
    {"dijk", 40, 3, {0, 1, 2, 3, stored}},
    {"weiland", 8, 4, {0, 1, stored, stored, 2}},
}};
constexpr std::size_t kant_source_row = 11;
constexpr std::size_t kant_source_column = 2;

const std::array<StepKey, 5>& table_row(const ChainTemplateTable& table, std::size_t row) {
    if (row >= table.rows.size())
        throw MissingEntryError("ketentabel heeft geen rij " + std::to_string(row) + " (" +
                                std::to_string(table.rows.size()) + " rijen)");
    return table.rows[row];
}

}  // namespace

bool is_scored(std::string_view application) { return one_of(application, pos_toepassingen); }

StepKind step_kind(std::string_view step) {
    if (one_of(step, dredging_steps)) return StepKind::dredging;
    if (one_of(step, transport_steps) || one_of(step, short_transport_steps))
        return StepKind::transport;
    return StepKind::none;
}

std::span<const std::string_view> alle_stappen(StepKind kind) {
    switch (kind) {
    case StepKind::dredging: return dredging_steps;
    case StepKind::transport: return transport_steps;
    case StepKind::none: break;
    }
    return {};
}

std::optional<std::string_view> step_key_of(std::string_view display_name) {
    for (const auto& [name, key] : step_key_mapping)
        if (name == display_name) return key;
    return std::nullopt;
}

StepKey map_step(const StepKey& cell) {
    if (!cell) return cell;
    if (const auto key = step_key_of(*cell)) return std::string(*key);
    return cell;
}

Ketens initial_ketens() {
    return {{
        {"Schuifboot +\nDraadkraan", "Transport per schip", "Storten"},
        {"Schuifboot +\nGraafmachine", "Op de kant"},
        {"Snijkopzuiger", "Transport per leiding", "Doorgangsdepot", "Fysische verbetering",
         "Transport per as", "Toepassen als\nOeverblokken"},
        {"Snijkopzuiger", "Transport per leiding", "Doorgangsdepot", "Transport per as",
         "Toepassen als\nDijkversterking"},
        {"Snijkopzuiger", "Transport per leiding", "Weilanddepot"},
        {"Snijkopzuiger", "Transport per leiding", "Doorgangsdepot", "Transport per as",
         "Toepassen als\nTerreinophoging"},
        {"Snijkopzuiger", "Transport per leiding", "Doorgangsdepot", "Transport per as",
         "Afdekken\nStortplaats"},
        {"Snijkopzuiger", "Transport per leiding", "Doorgangsdepot", "Transport per as",
         "Toepassen als\nWegophoging"},
    }};
}

void replace_keten(Ketens& ketens, std::string_view step, std::size_t position,
                   std::string new_step) {
    for (auto& keten : ketens) {
        if (std::find(keten.begin(), keten.end(), step) == keten.end()) continue;
        if (position >= keten.size())
            throw MissingEntryError("keten heeft geen stap op positie " + std::to_string(position));
        keten[position] = new_step;
    }
}

std::size_t template_index(std::string_view application) {
    const auto it = std::find(alle_toepassingen.begin(), alle_toepassingen.end(), application);
    if (it == alle_toepassingen.end())
        throw MissingEntryError("onbekende toepassing \"" + std::string(application) + "\"");
    return static_cast<std::size_t>(it - alle_toepassingen.begin());
}

const std::vector<std::string>& template_of(const Ketens& ketens, std::string_view application) {
    return ketens[template_index(application)];
}

std::string chain_template_file_name(std::string_view version_date) {
    return std::string(version_date) + "_df_ketens.json";
}

std::filesystem::path chain_template_path(const std::filesystem::path& program_dir,
                                          std::string_view version_date) {
    const std::filesystem::path dir = program_dir / scoring::benchmark_folder;
    const std::string name = chain_template_file_name(version_date);
    return find_file_ignoring_case(dir, name).value_or(dir / name);
}

ChainTemplateTable parse_chain_template_table(std::string_view json) {
    nlohmann::json doc;
    try {
        doc = nlohmann::json::parse(json);
    } catch (const nlohmann::json::exception& e) {
        throw MissingEntryError(std::string("ketentabel is geen geldige JSON: ") + e.what());
    }
    if (!doc.is_object() || !doc.contains("columns") || !doc.contains("data") ||
        !doc["columns"].is_array() || !doc["data"].is_array())
        throw MissingEntryError("ketentabel mist \"columns\" of \"data\"");
    std::array<std::size_t, 5> column_of{};
    for (std::size_t s = 0; s < scoring::stage_count; ++s) {
        const auto& cols = doc["columns"];
        const auto it = std::find(cols.begin(), cols.end(), std::string(scoring::stage_names[s]));
        if (it == cols.end())
            throw MissingEntryError("ketentabel mist de kolom \"" +
                                    std::string(scoring::stage_names[s]) + "\"");
        column_of[s] = static_cast<std::size_t>(it - cols.begin());
    }
    ChainTemplateTable table;
    for (const auto& row : doc["data"]) {
        if (!row.is_array() || row.size() != doc["columns"].size())
            throw MissingEntryError("ketentabel heeft een rij met een verkeerd aantal cellen");
        std::array<StepKey, 5> cells;
        for (std::size_t s = 0; s < scoring::stage_count; ++s) {
            const auto& cell = row[column_of[s]];
            if (cell.is_null()) continue;
            if (!cell.is_string())
                throw MissingEntryError("ketentabel heeft een cel die geen tekst is: " +
                                        cell.dump());
            cells[s] = cell.get<std::string>();
        }
        table.rows.push_back(std::move(cells));
    }
    return table;
}

ChainTemplateTable load_chain_template_table(const std::filesystem::path& file) {
    const auto text = read_whole_file(file);
    if (!text) throw MissingEntryError("ketentabel ontbreekt of is onleesbaar: " + file.string());
    return parse_chain_template_table(*text);
}

std::array<scoring::ChainTable, 5> assemble_chains(const Ketens& ketens,
                                                   const ChainTemplateTable& table) {
    std::array<std::array<StepKey, 5>, 5> columns;
    for (std::size_t a = 0; a < assemblies.size(); ++a) {
        const Assembly& as = assemblies[a];
        std::array<StepKey, 5> cells = table_row(table, as.row);
        const auto& keten = ketens[as.template_index];
        for (std::size_t s = 0; s < 5; ++s) {
            const std::size_t source = as.stage_source[s];
            if (source == stored) continue;
            if (source == from_kant_source) {
                cells[s] = table_row(table, kant_source_row)[kant_source_column];
            } else {
                if (source >= keten.size())
                    throw MissingEntryError(
                        "keten van \"" + std::string(alle_toepassingen[as.template_index]) +
                        "\" heeft geen stap op positie " + std::to_string(source));
                cells[s] = keten[source];
            }
        }
        for (auto& c : cells) c = map_step(c);
        columns[a] = cells;
    }
    std::array<scoring::ChainTable, 5> chains;
    for (std::size_t k = 0; k < short_toepassingen.size(); ++k) {
        const std::string_view key = short_toepassingen[k];
        std::size_t found = 0, at = 0;
        for (std::size_t a = 0; a < columns.size(); ++a)
            if (columns[a][4] && *columns[a][4] == key) {
                ++found;
                at = a;
            }
        if (found != 1)
            throw ValueError("toepassing \"" + std::string(key) + "\" komt " +
                             std::to_string(found) + " keer voor in de samengestelde ketens");
        chains[k] = scoring::ChainTable::from_keys(columns[at]);
    }
    return chains;
}

}  // namespace slik::assessment
