#include "cli/explain_fields.hpp"

#include "assessment/explanation_text.hpp"

namespace slik::cli {

using json = nlohmann::ordered_json;

namespace {

json number_or_null(const std::optional<double>& x) {
    return x && std::isfinite(*x) ? json(*x) : json(nullptr);
}

json number_or_null(double x) { return std::isfinite(x) ? json(x) : json(nullptr); }

}  // namespace

bool take_explain_flag(const std::string& flag, bool& explain) {
    if (flag != "--explain") return false;
    explain = true;
    return true;
}

void add_explanation(json& result, const assessment::Explanation& explanation) {
    json all = json::object();
    for (const assessment::LabelExplanation& e : explanation.applications) {
        json a;
        a["CE label"] = e.label ? json(*e.label) : json(nullptr);
        a["CE score numeriek"] = number_or_null(e.score);
        a["percentiel"] = number_or_null(e.percentile);
        a["scoregrenzen"] =
            json::array({number_or_null(e.interval_low), number_or_null(e.interval_high)});
        a["beste_label"] = e.best;
        a["doel_label"] = e.target_label ? json(*e.target_label) : json(nullptr);
        a[e.best ? "marge_punten" : "punten_tot_doel"] = number_or_null(e.gap_points);
        a["regel"] = assessment::label_line(e);
        json aspects = json::object();
        for (std::size_t c = 0; c < 4; ++c) {
            const assessment::AspectChange& change = e.aspect_changes[c];
            json x;
            x["verandering"] = number_or_null(change.change);
            x["eenheid"] = c == 2 ? "fractie" : assessment::aspect_unit(c);
            x["bereikt_label"] = change.reached_label ? json(*change.reached_label) : json(nullptr);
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
        if (!e.note.empty()) a["opmerking"] = e.note;
        all[e.toepassing] = std::move(a);
    }
    result["uitleg"] = std::move(all);
}

}  // namespace slik::cli
