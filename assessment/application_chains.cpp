/*
 * Builds the step chains of the scored applications by combining editable chain templates with a
 * stored table of stage cells. The table is parsed from JSON first; assemble_chains then copies
 * one table row per application, overwrites some stages with template steps, turns display names
 * into step keys and picks each chain by the key in its application stage. The assemblies table
 * decides which stage comes from where, and stage_template_positions reads it too, so both agree
 * on the origin of a stage. A missing row or template position ends the assembly with an exception
 * instead of a partial result.
 */
#include "assessment/application_chains.hpp"

#include "scoring/benchmark_loading.hpp"
#include "common/errors.hpp"
#include "common/file_names.hpp"
#include "common/whole_file.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace slik::assessment {

namespace {

using scoring::StepKey;

// Names must be unique, as a lookup by name stops at the first match, but a key may occur twice.
// Order matters then: the long form stands first, so display_name_of("as") gives "Transport per
// as" and not "Per as". The line breaks are part of the text compared.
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

// Where one stage of an application's chain comes from: the stored cell of its row, a
// step of its template, or the one stored cell that "op de kant" takes from another row.
struct StageSource {
    enum class From { stored_cell, template_step, kant_source_cell } from;
    std::size_t position;  // in the template, for template_step
};
constexpr StageSource stored{StageSource::From::stored_cell, 0};
constexpr StageSource kant_source{StageSource::From::kant_source_cell, 0};
constexpr StageSource step(std::size_t position) {
    return {StageSource::From::template_step, position};
}
// Both count from 0, and the column is an index into StageCells, thus a stage and not a column of
// the JSON file. The cell at stage 2 of this row fills stage 1 of the "kant" chain.
constexpr std::size_t kant_source_row = 11;
constexpr std::size_t kant_source_column = 2;

struct Assembly {
    std::string_view key;
    std::size_t row;
    std::size_t template_index;
    std::array<StageSource, scoring::stage_count> stage_source;
};
// The sources of an entry stand in stage order, but a template position need not equal its stage:
// "oever" passes over position 3, so its stages 3 and 4 take positions 4 and 5. The last stage of
// "dijk" stays stored; step_key_mapping has no entry for the last step of that template, which
// would remain a display name and not match the key "dijk".
constexpr std::array<Assembly, scored_application_count> assemblies = {{
    {"storten", 9, 0, {step(0), step(1), stored, stored, stored}},
    {"kant", 18, 1, {step(0), kant_source, stored, stored, stored}},
    {"oever", 22, 2, {step(0), step(1), step(2), step(4), step(5)}},
    {"dijk", 40, 3, {step(0), step(1), step(2), step(3), stored}},
    {"weiland", 8, 4, {step(0), step(1), stored, stored, step(2)}},
}};

// The stage whose cell names the application a chain ends in.
constexpr std::size_t application_stage = scoring::stage_count - 1;

// Rows count from 0 in the order of the JSON data, so the highest row in assemblies, 40, needs a
// table of at least 41 rows. The result refers into the table and lives no longer than it.
const StageCells& table_row(const ChainTemplateTable& table, std::size_t row) {
    if (row >= table.rows.size())
        throw MissingEntryError("ketentabel heeft geen rij " + std::to_string(row) + " (" +
                                std::to_string(table.rows.size()) + " rijen)");
    return table.rows[row];
}

}  // namespace

// Compares display names exactly: "Storten" is scored, its key "storten" is not.
bool is_scored(std::string_view application) { return one_of(application, pos_toepassingen); }

StepKind step_kind(std::string_view step) {
    if (one_of(step, dredging_steps)) return StepKind::dredging;
    // Both spellings count as transport here, whereas alle_stappen offers only the long ones.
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

// Mapping twice changes nothing, since no key is itself a display name in the mapping. A stored
// cell that already holds "kant" passes through.
StepKey map_step(const StepKey& cell) {
    if (!cell) return cell;
    if (const auto key = step_key_of(*cell)) return std::string(*key);
    return cell;
}

// Each list ends in the application itself, which stage_template_positions relies on for the
// application stage. Lengths differ, from two steps for "Op de kant" to six for "Oeverblokken", so
// a position must be checked against the list in use.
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
        // The given step only selects the templates; the step overwritten is the one at position,
        // which may be another.
        if (std::find(keten.begin(), keten.end(), step) == keten.end()) continue;
        // Templates are handled in turn, so those changed before this throw keep their new step.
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
    return scoring::benchmark_folder_file(program_dir, chain_template_file_name(version_date));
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
    // Columns are found by name, so the file may hold them in another order and have extra ones.
    // If the first stage is the third column of the file, column_of[0] is 2.
    std::array<std::size_t, scoring::stage_count> column_of{};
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
        // The exact width makes every index in column_of valid for this row.
        if (!row.is_array() || row.size() != doc["columns"].size())
            throw MissingEntryError("ketentabel heeft een rij met een verkeerd aantal cellen");
        StageCells cells;
        for (std::size_t s = 0; s < scoring::stage_count; ++s) {
            const auto& cell = row[column_of[s]];
            // A null leaves the cell empty, and map_step later keeps it empty.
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
    std::string why_not;
    const auto text = read_whole_file(file, std::uint64_t{64} << 20, why_not);
    if (!text)
        throw MissingEntryError("ketentabel ontbreekt of is onleesbaar: " + utf8_of(file) + ": " +
                                why_not);
    return parse_chain_template_table(*text);
}

std::array<std::optional<std::size_t>, scoring::stage_count> stage_template_positions(
    std::string_view application, std::size_t template_size) {
    // A known application without an assembly, such as "Wegophoging", gets no positions at all,
    // while an unknown name throws here.
    const std::size_t index = template_index(application);
    std::array<std::optional<std::size_t>, scoring::stage_count> out;
    for (const Assembly& as : assemblies) {
        if (as.template_index != index) continue;
        // A position beyond the template is left out, where assemble_chains would throw.
        for (std::size_t s = 0; s < scoring::stage_count; ++s)
            if (as.stage_source[s].from == StageSource::From::template_step &&
                as.stage_source[s].position < template_size)
                out[s] = as.stage_source[s].position;
        // For "Op de kant" with 2 steps the table fills the application stage, yet the result
        // there is position 1. The size check keeps 0 - 1 from wrapping to a huge position.
        if (!out[application_stage] && template_size > 0)
            out[application_stage] = template_size - 1;
    }
    return out;
}

std::string display_name_of(std::string_view step_key) {
    for (const auto& [name, key] : step_key_mapping)
        if (key == step_key) return std::string(name);
    return std::string(step_key);
}

std::array<scoring::ChainTable, scored_application_count> assemble_chains(
    const Ketens& ketens, const ChainTemplateTable& table) {
    std::array<StageCells, assemblies.size()> assembled;
    for (std::size_t a = 0; a < assemblies.size(); ++a) {
        const Assembly& as = assemblies[a];
        // This is a copy, so the table stays as loaded and stages marked stored need no further
        // work.
        StageCells cells = table_row(table, as.row);
        const auto& keten = ketens[as.template_index];
        for (std::size_t s = 0; s < scoring::stage_count; ++s) {
            const StageSource& source = as.stage_source[s];
            switch (source.from) {
            case StageSource::From::stored_cell: break;
            case StageSource::From::kant_source_cell:
                // Read from the table itself and not from a chain assembled earlier, so the order
                // of assemblies has no effect.
                cells[s] = table_row(table, kant_source_row)[kant_source_column];
                break;
            case StageSource::From::template_step:
                if (source.position >= keten.size())
                    throw MissingEntryError(
                        "keten van \"" + std::string(alle_toepassingen[as.template_index]) +
                        "\" heeft geen stap op positie " + std::to_string(source.position));
                cells[s] = keten[source.position];
                break;
            }
        }
        // Runs once all stages are filled, so stored cells and template steps are mapped alike.
        // The match on the application stage below compares keys and needs this.
        for (auto& c : cells) c = map_step(c);
        assembled[a] = cells;
    }
    std::array<scoring::ChainTable, scored_application_count> chains;
    for (std::size_t k = 0; k < short_toepassingen.size(); ++k) {
        const std::string_view key = short_toepassingen[k];
        // Chains are matched by content, not by their place in assemblies. If rows 9 and 18 both
        // ended in "storten", that key would be found 2 times and the assembly would throw.
        std::size_t found = 0, at = 0;
        for (std::size_t a = 0; a < assembled.size(); ++a)
            if (assembled[a][application_stage] && *assembled[a][application_stage] == key) {
                ++found;
                at = a;
            }
        if (found != 1)
            throw ValueError("toepassing \"" + std::string(key) + "\" komt " +
                             std::to_string(found) + " keer voor in de samengestelde ketens");
        chains[k] = scoring::ChainTable::from_keys(assembled[at]);
    }
    return chains;
}

}  // namespace slik::assessment
