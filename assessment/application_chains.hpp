#pragma once

#include "scoring/chain_table.hpp"

#include <array>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace slik::assessment {

/// The eight applications shown; the index is that of the chain template and of the entries
/// of AssessmentResult.
inline constexpr std::array<std::string_view, 8> alle_toepassingen = {
    "Storten",      "Op de kant",      "Oeverblokken",         "Dijkversterking",
    "Weilanddepot", "Terreinophoging", "Afdekken Stortplaats", "Wegophoging"};
/// The application keys of the five evaluated chains.
inline constexpr std::array<std::string_view, 5> short_toepassingen = {"storten", "kant", "oever",
                                                                       "dijk", "weiland"};
/// How many applications are evaluated and scored.
inline constexpr std::size_t scored_application_count = short_toepassingen.size();
/// The display names of the same five, in key order.
inline constexpr std::array<std::string_view, scored_application_count> pos_toepassingen = {
    "Storten", "Op de kant", "Oeverblokken", "Dijkversterking", "Weilanddepot"};
/// Whether an application display name is one of the five scored ones.
bool is_scored(std::string_view application);

/// The step alternatives per kind, in the order offered.
inline constexpr std::array<std::string_view, 4> dredging_steps = {
    "Schuifboot +\nDraadkraan", "Snijkopzuiger", "Schuifboot +\nGraafmachine", "Tractor met pomp"};
inline constexpr std::array<std::string_view, 3> transport_steps = {
    "Transport per schip", "Transport per leiding", "Transport per as"};
/// The short forms the chain editor stores for transport steps.
inline constexpr std::array<std::string_view, 3> short_transport_steps = {"Per schip",
                                                                          "Per leiding", "Per as"};

enum class StepKind { dredging, transport, none };
StepKind step_kind(std::string_view step);
/// alle_stappen of a kind: four dredging, three transport alternatives, none otherwise.
std::span<const std::string_view> alle_stappen(StepKind kind);

/// The step key of a display name, when the name is in the step-key mapping.
std::optional<std::string_view> step_key_of(std::string_view display_name);
/// A cell mapped to its step key; any other cell, an empty one included, unchanged.
scoring::StepKey map_step(const scoring::StepKey& cell);

/// The eight chain templates `ketens`, lists of step display names in the order of
/// alle_toepassingen.
using Ketens = std::array<std::vector<std::string>, 8>;
Ketens initial_ketens();

/// For every template that holds `step`, sets its step at `position` to `new_step`.
/// MissingEntryError when such a template has no step at that position.
void replace_keten(Ketens& ketens, std::string_view step, std::size_t position,
                   std::string new_step);

/// The template of an application display name. MissingEntryError for an unknown name.
std::size_t template_index(std::string_view application);
const std::vector<std::string>& template_of(const Ketens& ketens, std::string_view application);

/// The cells of one chain, one per stage ("baggeren" … "toepassing"), each a step display
/// name, a step key or empty.
using StageCells = std::array<scoring::StepKey, scoring::stage_count>;

/// The stored chain template table: rows of stage cells.
struct ChainTemplateTable {
    std::vector<StageCells> rows;
};

/// "<version_date>_df_ketens.json"
std::string chain_template_file_name(std::string_view version_date);
/// The chain template table file in a program directory: "Local_scripts/Benchmarks/" and the
/// file name above, matched without regard to case.
std::filesystem::path chain_template_path(const std::filesystem::path& program_dir,
                                          std::string_view version_date);
/// Parses the table from JSON in the split orientation (index, columns, data; null empty).
/// MissingEntryError when it is not such a table or lacks one of the five columns.
ChainTemplateTable parse_chain_template_table(std::string_view json);
/// Reads and parses the file. MissingEntryError when it is missing or unreadable.
ChainTemplateTable load_chain_template_table(const std::filesystem::path& file);

/// Where each stage of an evaluated chain takes its step from in the template of its
/// application (a display name of pos_toepassingen with `template_size` steps): the template
/// position, or none for a stage that only the stored table fills. The application stage
/// belongs to the template's last step, the application itself, even where the stored table
/// fills it.
std::array<std::optional<std::size_t>, scoring::stage_count> stage_template_positions(
    std::string_view application, std::size_t template_size);

/// The display name of a step key: the first name that maps to it, else the key itself.
std::string display_name_of(std::string_view step_key);

/// The five evaluated chains, in the order of short_toepassingen, from the templates and the
/// stored table. ValueError when an application key matches no assembled chain or several;
/// MissingEntryError when the table lacks one of the rows the assembly reads.
std::array<scoring::ChainTable, scored_application_count> assemble_chains(
    const Ketens& ketens, const ChainTemplateTable& table);

}  // namespace slik::assessment
