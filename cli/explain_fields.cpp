/*
 * Turns a label explanation into output in two shapes: nested JSON under "uitleg", and flat cells
 * appended to the rows of a table. explanation_columns gives the headers for the cells that
 * add_explanation_cells appends, and the two must agree in order and number, since nothing but
 * position links a cell to its column. Missing and non-finite numbers become null in the JSON and
 * empty cells in the table.
 */
#include "cli/explain_fields.hpp"

#include "scoring/chain_table.hpp"
#include "assessment/explanation_text.hpp"
#include "cli/json_values.hpp"

#include <algorithm>

namespace slik::cli {

using json = nlohmann::ordered_json;

// Leaves `explain` untouched for other arguments, so an earlier --explain stays in force. The
// whole string is compared, so `--explain=x` is not taken.
bool take_explain_flag(const std::string& flag, bool& explain) {
    if (flag != "--explain") return false;
    explain = true;
    return true;
}

void add_explanation(json& result, const assessment::Explanation& explanation) {
    json all = json::object();
    for (const assessment::LabelExplanation& e : explanation.applications) {
        json a;
        a["CE label"] = text_or_null(e.label);
        a["CE score numeriek"] = number_or_null(e.score);
        a["percentiel"] = number_or_null(e.percentile);
        a["scoregrenzen"] =
            json::array({number_or_null(e.interval_low), number_or_null(e.interval_high)});
        a["beste_label"] = e.best;
        a["doel_label"] = text_or_null(e.target_label);
        // gap_points has two meanings: the margin for an application with the best label, the
        // distance to the target otherwise. Only one of the two keys is written, so a reader has
        // to check "beste_label" or look for both.
        a[e.best ? "marge_punten" : "punten_tot_doel"] = number_or_null(e.gap_points);
        a["regel"] = assessment::label_line(e);
        json aspects = json::object();
        // `c` indexes aspect_changes and scoring::aspect_names together, so both must list the
        // aspects in the same order.
        for (std::size_t c = 0; c < 4; ++c) {
            const assessment::AspectChange& change = e.aspect_changes[c];
            json x;
            x["verandering"] = number_or_null(change.change);
            // The unit of index 2 is set here and not asked of aspect_unit, so reordering the
            // aspects means moving this index too.
            x["eenheid"] = c == 2 ? "fractie" : assessment::aspect_unit(c);
            x["bereikt_label"] = text_or_null(change.reached_label);
            // Without a target label there is nothing to reach, and the text stays empty.
            x["tekst"] = e.target_label ? assessment::aspect_change_text(c, change) : "";
            aspects[std::string(scoring::aspect_names[c])] = std::move(x);
        }
        a["aspecten"] = std::move(aspects);
        json steps = json::array();
        for (const assessment::StepShare& s : e.steps)
            steps.push_back({{"stap", s.stage},
                             {"keuze", s.step},
                             {"kosten_baten", number_or_null(s.kosten_baten)},
                             {"aandeel_kosten_baten", number_or_null(s.kosten_baten_share)},
                             {"emissies", number_or_null(s.emissies)},
                             {"aandeel_emissies", number_or_null(s.emissies_share)}});
        a["stappen"] = std::move(steps);
        // The key is left out when there is no note, unlike the table, where its column is always
        // present.
        if (!e.note.empty()) a["opmerking"] = e.note;
        all[e.toepassing] = std::move(a);
    }
    result["uitleg"] = std::move(all);
}

// Seven fixed columns, one per aspect, three per stage and one for the note: with four aspects
// and, say, five stages that makes 7 + 4 + 15 + 1 = 27.
std::vector<std::string> explanation_columns() {
    std::vector<std::string> names = {"percentiel",  "scoregrens_laag", "scoregrens_hoog",
                                      "beste_label", "doel_label",      "punten_tot_doel",
                                      "marge_punten"};
    for (const std::string_view aspect : scoring::aspect_names)
        names.push_back("verandering_" + std::string(aspect));
    for (const std::string_view stage : scoring::stage_names) {
        names.push_back("stap_" + std::string(stage));
        names.push_back("aandeel_kosten_baten_" + std::string(stage));
        names.push_back("aandeel_emissies_" + std::string(stage));
    }
    names.emplace_back("opmerking_uitleg");
    return names;
}

void add_explanation_cells(std::vector<session::ResultRow>& rows,
                           const assessment::Explanation& explanation) {
    using session::AddedCell;
    const std::size_t count = explanation_columns().size();
    const auto number = [](const std::optional<double>& x) -> AddedCell {
        if (x && std::isfinite(*x)) return *x;
        return std::monostate{};
    };
    const auto text = [](const std::optional<std::string>& t) -> AddedCell {
        if (t) return *t;
        return std::monostate{};
    };
    for (session::ResultRow& row : rows) {
        const auto& apps = explanation.applications;
        // A row without an application name never matches, not even an explanation whose own name
        // is empty.
        const auto e = std::find_if(apps.begin(), apps.end(), [&](const auto& a) {
            return !row.application.empty() && a.toepassing == row.application;
        });
        if (e == apps.end()) {
            // Pads with default cells, so that cells appended to this row later still line up with
            // those of the other rows.
            row.added.resize(row.added.size() + count);
            continue;
        }
        row.added.push_back(number(e->percentile));
        row.added.push_back(number(e->interval_low));
        row.added.push_back(number(e->interval_high));
        row.added.emplace_back(std::string(e->best ? "ja" : "nee"));
        row.added.push_back(text(e->target_label));
        // Two columns share gap_points and at most one is filled: a gap of 3.5 lands in
        // "marge_punten" when the label is the best, otherwise in "punten_tot_doel".
        row.added.push_back(e->best ? AddedCell{} : number(e->gap_points));
        row.added.push_back(e->best ? number(e->gap_points) : AddedCell{});
        for (const assessment::AspectChange& change : e->aspect_changes) {
            // Keeps two cases apart: an empty cell when there is no target label, "niet haalbaar"
            // when there is one but no change of this aspect is given.
            if (!e->target_label)
                row.added.emplace_back();
            else if (change.change)
                row.added.push_back(number(change.change));
            else
                row.added.emplace_back(std::string("niet haalbaar"));
        }
        // Walks the stage names and not the steps, so the columns hold whatever the order of
        // e->steps. A stage without a step gets three empty cells, for its step and two shares.
        for (const std::string_view stage : scoring::stage_names) {
            const auto s = std::find_if(e->steps.begin(), e->steps.end(),
                                        [&](const auto& step) { return step.stage == stage; });
            if (s == e->steps.end()) {
                row.added.resize(row.added.size() + 3);
                continue;
            }
            row.added.emplace_back(s->step);
            row.added.push_back(number(s->kosten_baten_share));
            row.added.push_back(number(s->emissies_share));
        }
        // Added even when the note is empty, to bring the row to the full number of columns.
        row.added.emplace_back(e->note);
    }
}

}  // namespace slik::cli
