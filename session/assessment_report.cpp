/*
 * Turns one finished computation, held by the refresh controller, into the plain texts and tables
 * of the assessment report, in Dutch. build_assessment_report is the way in: it requires a result
 * with its scored inputs and has a helper build each section from that snapshot. The ranking is
 * made before the label reasons and the stability tables, because both take their row order from
 * it. The explanation, stability and weight computations may fail on their own: each failure
 * becomes a note in its section and the rest of the report still appears.
 */
#include "session/assessment_report.hpp"

#include "assessment/explanation_text.hpp"
#include "assessment/stability_text.hpp"
#include "assessment/feasibility.hpp"
#include "assessment/project_answers.hpp"
#include "assessment/result_ordering.hpp"
#include "assessment/score_computation.hpp"
#include "assets/texture_triangle.hpp"
#include "catalogue/catalogue_state.hpp"
#include "common/errors.hpp"
#include "common/platform.hpp"
#include "session/disclaimer.hpp"
#include "session/refresh_controller.hpp"

#include <algorithm>
#include <cfenv>
#include <cmath>
#include <ctime>
#include <iomanip>
#include <sstream>

namespace slik::session {

namespace {

using assessment::ProjectAnswers;
namespace keys = assessment::keys;

// Indexed like asp_weights and the first four entries of check_state, so the order here must
// follow theirs. The fifth check_state entry is no aspect; settings_of gives it a line of its own.
constexpr std::array<const char*, 4> aspect_titles = {"Kosten/waarde", "Emissies", "Volumes",
                                                      "Natuur en systeem"};

// Each newline becomes a space rather than being dropped, so the words on either side stay apart.
// destination_of relies on this to find its prefix in a step name that is broken over two lines.
std::string one_line(std::string_view text) {
    std::string out(text);
    std::replace(out.begin(), out.end(), '\n', ' ');
    return out;
}

// Text passes through unchanged, a whole number loses its decimals (3.0 gives "3") and other
// numbers are written the Dutch way. A value that is neither text nor number gives "(leeg)"; a
// question without any answer is handled by the callers, which choose their own wording.
std::string value_text(const Value& v) {
    if (is_text(v)) return text_of(v);
    if (is_number(v)) {
        const double x = number_of(v);
        // The bound keeps the cast to long long within range and exact, and isfinite keeps
        // infinities and NaN away from it. Whatever fails the test goes to dutch_number_text.
        if (std::isfinite(x) && x == std::trunc(x) && std::fabs(x) < 1e15)
            return std::to_string(static_cast<long long>(x));
        // As the answer's input shows it: "1,5" km, not "1,500".
        return dutch_number_text(x);
    }
    return "(leeg)";
}

std::string local_time_text(std::chrono::system_clock::time_point at, const char* format) {
    const std::time_t t = std::chrono::system_clock::to_time_t(at);
    const std::tm tm = platform::local_time(t);
    std::ostringstream out;
    out << std::put_time(&tm, format);
    return out.str();
}

// A class answer as the rules compare it; the placeholder number reads as not chosen.
std::string class_text(const ProjectAnswers& answers, std::string_view key) {
    // A missing answer and a non-text answer both give the empty string. That matches none of the
    // class names in feasibility_reasons, so it counts as not allowed, and quoted_class prints it
    // as "niet gekozen".
    const auto v = answers.find(key);
    return v && is_text(*v) ? text_of(*v) : std::string();
}

std::string quoted_class(const std::string& c) {
    return c.empty() ? std::string("niet gekozen") : "'" + c + "'";
}

bool contains(const std::vector<std::string>& list, std::string_view name) {
    return std::find(list.begin(), list.end(), name) != list.end();
}

// Builds one section per page of the outline, in outline order, with a line for each question
// whether answered or not. Every label is also appended to `listed`, which build_assessment_report
// then uses to find the answers that no page asks for.
std::vector<AnswerSection> answer_sections(const ProjectAnswers& answers,
                                           const QuestionnaireOutline& outline,
                                           std::vector<std::string>& listed) {
    std::vector<AnswerSection> out;
    for (const auto& page : outline.pages) {
        AnswerSection section{page.title, {}};
        for (const auto& q : page.questions) {
            const auto v = answers.find(q.label);
            section.lines.push_back(
                {q.label, v ? value_text(*v) : std::string("(niet ingevuld)"), q.unit});
            listed.push_back(q.label);
        }
        out.push_back(std::move(section));
    }
    return out;
}

// Reads the fractions twice: as numbers for the values shown and the texture class, as whole
// numbers for the texture category. Any ValueError on the way clears `known`, but fields filled
// before it keep their values, so `known` must be checked before the others are used.
TextureSummary texture_of(const ProjectAnswers& answers) {
    TextureSummary t;
    try {
        t.sand = answers.get_number(keys::sand);
        t.silt = answers.get_number(keys::silt);
        t.clay = answers.get_number(keys::clay);
        t.organic = answers.get_number(keys::organic);
        // Set before the class and category are worked out; the handler below takes it back if
        // either of those raises ValueError.
        t.known = true;
        t.texture_class = assets::texture_class_name(t.sand, t.clay);
        t.category = assessment::texture_category(
            answers.get_whole(keys::clay), answers.get_whole(keys::silt),
            answers.get_whole(keys::sand), answers.get_whole(keys::organic));
    } catch (const ValueError&) {
        t.known = false;
    }
    return t;
}

// Two indexes run side by side: i is the place in the display order, which also indexes
// order.subscores, while k is the application's fixed template index, which the labels, costs,
// emissions and score_is_number use. Swapping them would put one application's figures under
// another's name.
std::vector<RankedApplication> ranking_of(const ScoredAssessment& result,
                                          const std::vector<std::string>& alternatieven,
                                          const std::string& sort_status) {
    const assessment::DisplayOrder order = assessment::order_results(result.scores, sort_status);
    std::vector<RankedApplication> out;
    for (std::size_t i = 0; i < order.toep.size(); ++i) {
        const std::string& a = order.toep[i];
        const std::size_t k = assessment::template_index(a);
        RankedApplication r;
        r.position = static_cast<int>(i) + 1;
        r.application = a;
        r.scored = assessment::is_scored(a);
        r.feasible = contains(alternatieven, a);
        r.subscores = order.subscores[i];
        // The whole set of four goes along with each value, because subscore_text decides on "?"
        // from the four together.
        for (std::size_t j = 0; j < 4; ++j)
            r.subscore_texts[j] = subscore_text(r.subscores[j], r.subscores);
        // Bars need a place among the first five as well as a scored, feasible application with a
        // numeric score. An application in sixth place gets none, however good its data.
        r.bars_shown = i < 5 && r.scored && r.feasible && result.score_is_number[k];
        r.kosten_abs = result.scores.kosten_abs[k];
        r.emissies_abs = result.scores.emissies_abs[k];
        if (r.scored) {
            r.label = result.labels[k];
            // The numeric score is looked up by name, not by index. When no row matches or its
            // value is not finite, r.score keeps its default.
            for (const auto& row : result.scores.labels)
                if (row.toepassing == a && std::isfinite(row.ce_score_numeriek))
                    r.score = row.ce_score_numeriek;
        }
        out.push_back(std::move(r));
    }
    return out;
}

// The first four check states switch the aspects and are printed beside their weights; the fifth
// tells whether sediment emissions were counted. build_assessment_report has by then replaced the
// weights and that fifth state with those of the computation.
std::vector<ReportLine> settings_of(const ReportSettings& s) {
    std::vector<ReportLine> out;
    for (std::size_t i = 0; i < 4; ++i)
        out.push_back({std::string("Weging ") + aspect_titles[i], dutch_number(s.asp_weights[i], 2),
                       s.check_state[i] == 1 ? "aspect aan" : "aspect uit"});
    out.push_back(
        {"Emissies van sediment", s.check_state[4] == 1 ? "meegenomen" : "niet meegenomen", ""});
    out.push_back({"Sortering", s.sort_status, ""});
    return out;
}

// The destination of a transport step: the next step's name as the chain editor keys its
// distance input.
std::string destination_of(std::string_view next_step) {
    // Newlines must go first, since the prefix is searched with plain spaces. "Toepassen
    // als\nOeverblokken" becomes "Toepassen als Oeverblokken" and then "Oeverblokken"; a name
    // without the prefix is returned whole.
    std::string d = one_line(next_step);
    const std::string prefix = "Toepassen als ";
    if (const auto at = d.find(prefix); at != std::string::npos) d.erase(at, prefix.size());
    return d;
}

// A missing answer gives an empty text here, so the distance stays blank in the report instead of
// reading "(niet ingevuld)".
std::string km_answer(const ProjectAnswers& answers, std::string_view key) {
    const auto v = answers.find(key);
    return v ? value_text(*v) : std::string();
}

// Lists the steps of each chain, the unscored applications included. A transport's distance comes
// from the computation's own input table where that has one, and otherwise from the answer
// belonging to its destination.
std::vector<ChainSection> chains_of(const ScoredInputs& scored) {
    const ProjectAnswers& answers = *scored.answers;
    const assessment::Ketens& ketens = scored.ketens;
    // The distances the computation used for the five evaluated chains.
    std::optional<std::array<assessment::UserInput, assessment::scored_application_count>> used;
    // The table needs both the matrix and the layer thicknesses. Without either, or when building
    // it throws, `used` stays empty and all distances come from the answers, so the chains are
    // still listed.
    if (scored.idx_cat && scored.laagdiktes) {
        try {
            used = assessment::user_input_table(answers, *scored.idx_cat, *scored.laagdiktes,
                                                scored.distances);
        } catch (const std::exception&) {
            used.reset();
        }
    }

    std::vector<ChainSection> out;
    for (std::size_t k = 0; k < ketens.size(); ++k) {
        const std::string application(assessment::alle_toepassingen[k]);
        ChainSection section{application, assessment::is_scored(application), {}};
        const std::vector<std::string>& steps = ketens[k];
        int transports = 0;
        std::optional<std::size_t> scored_row;
        // ketens follows alle_toepassingen while the input table follows pos_toepassingen, so k
        // cannot index that table and the row is found by name. It stays empty for an application
        // that is not in pos_toepassingen.
        for (std::size_t s = 0; s < assessment::pos_toepassingen.size(); ++s)
            if (assessment::pos_toepassingen[s] == application) scored_row = s;
        for (std::size_t q = 0; q < steps.size(); ++q) {
            ChainStepLine line;
            line.position = static_cast<int>(q) + 1;
            line.step = one_line(steps[q]);
            switch (assessment::step_kind(steps[q])) {
            case assessment::StepKind::dredging: line.kind = "Baggeren"; break;
            case assessment::StepKind::transport: line.kind = "Transport"; break;
            case assessment::StepKind::none:
                // A step that is neither dredging nor transport is the application itself when it
                // closes the chain, and an intermediate step anywhere before that.
                line.kind = q + 1 == steps.size() ? "Toepassing" : "Tussenstap";
                break;
            }
            // Only a transport with a step after it has a destination. One that ends the chain
            // gets neither destination nor distance and does not count towards `transports`.
            if (assessment::step_kind(steps[q]) == assessment::StepKind::transport &&
                q + 1 < steps.size()) {
                line.destination = destination_of(steps[q + 1]);
                ++transports;
                // The input table holds two distances per chain. In a chain with transport to a
                // depot and then transport to the application, the first takes dis1 and the second
                // dis2; a third would fall through to the answers below.
                if (used && scored_row && transports <= 2) {
                    const auto& row = (*used)[*scored_row];
                    line.distance_km = dutch_number(transports == 1 ? row.dis1 : row.dis2, 0);
                } else if (line.destination == "Doorgangsdepot") {
                    line.distance_km = km_answer(answers, keys::distance_depot);
                } else if (line.destination == "Storten") {
                    line.distance_km = km_answer(answers, keys::distance_landfill);
                } else {
                    line.distance_km =
                        km_answer(answers, assessment::distance_answer_key(line.destination));
                }
            }
            section.steps.push_back(std::move(line));
        }
        out.push_back(std::move(section));
    }
    return out;
}

// Makes one parameter table per scored chain, limited to the matrix columns its steps match.
// Without a chain table the result is empty. `units_missing` is only ever raised here, so the
// caller must start it at false.
std::vector<CatalogueSection> catalogue_of(RefreshController& refresh,
                                           const assessment::Ketens& ketens,
                                           const scoring::ParameterMatrix& matrix,
                                           bool& units_missing) {
    std::vector<CatalogueSection> out;
    const auto& table = refresh.data().chain_table;
    if (!table) return out;
    const auto chains = assessment::assemble_chains(ketens, *table);
    const auto& units = matrix.row_units();
    for (std::size_t k = 0; k < chains.size(); ++k) {
        CatalogueSection section;
        // The assembled chains are taken to stand in the order of pos_toepassingen; the name comes
        // from the position alone.
        section.application = std::string(assessment::pos_toepassingen[k]);
        std::vector<std::size_t> columns;
        for (const auto& row : chains[k].rows) {
            if (!row.stappen) continue;
            // Columns stay in the order the chain first meets them, and the search keeps a column
            // matched by two steps from appearing twice.
            for (std::size_t c : matrix.matching_columns(row.stappen))
                if (std::find(columns.begin(), columns.end(), c) == columns.end())
                    columns.push_back(c);
        }
        section.table.header = {"Parameter", "Eenheid"};
        section.table.numeric = {false, false};
        for (std::size_t c : columns) {
            section.table.header.push_back(matrix.column_labels()[c]);
            section.table.numeric.push_back(true);
        }
        for (std::size_t r = 0; r < matrix.rows(); ++r) {
            // The list of units may be shorter than the matrix has rows, hence the bounds check. A
            // row beyond its end is treated like one with an empty unit: a dash in the table and a
            // note under it.
            const std::string unit = r < units.size() ? units[r] : std::string();
            if (unit.empty()) units_missing = true;
            std::vector<std::string> cells{matrix.row_labels()[r], unit.empty() ? "–" : unit};
            for (std::size_t c : columns) {
                const double v = matrix.at(r, c);
                // NaN marks a cell without a value and is shown as a dash, which keeps it distinct
                // from a real zero, printed as a number.
                cells.push_back(std::isnan(v) ? "–" : dutch_number(v, 3));
            }
            section.table.rows.push_back(std::move(cells));
        }
        out.push_back(std::move(section));
    }
    return out;
}

// The names belong to the entries of laagdiktes by position, so reordering one without the other
// would mislabel the thicknesses. An entry that is not a number is shown through value_text
// instead of being left out.
ReportTable layers_of(const catalogue::Laagdiktes& laagdiktes) {
    ReportTable t;
    t.header = {"Laagdikte", "Waarde (m)"};
    t.numeric = {false, true};
    const std::array<const char*, 4> names = {"storten", "op de kant", "doorgangsdepot",
                                              "weilanddepot"};
    for (std::size_t i = 0; i < 4; ++i)
        t.rows.push_back({names[i], is_number(laagdiktes[i])
                                        ? dutch_number(number_of(laagdiktes[i]), 2)
                                        : value_text(laagdiktes[i])});
    return t;
}

// Takes its wording from the assessment text functions and only arranges it in lines and tables.
// Interval and distance lines are left out when their text is empty.
LabelReason label_reason_of(const assessment::LabelExplanation& e) {
    LabelReason out;
    out.application = e.toepassing;
    out.label = e.label;
    out.note = e.note;
    out.facts.push_back({"Score", assessment::score_text(e), ""});
    out.facts.push_back({"Positie", assessment::percentile_text(e), ""});
    if (const std::string interval = assessment::interval_text(e); !interval.empty())
        out.facts.push_back({"Labelinterval", interval, ""});
    if (const std::string distance = assessment::distance_text(e); !distance.empty())
        out.facts.push_back({e.best ? "Marge" : "Afstand", distance, ""});
    // Without a target label there is no change to describe, so the aspect heading and table both
    // stay empty.
    if (e.target_label) {
        out.aspects_heading = assessment::aspect_changes_heading(e);
        out.aspects.header = {"Aspect", "Verandering"};
        out.aspects.numeric = {false, false};
        for (std::size_t c = 0; c < 4; ++c)
            out.aspects.rows.push_back(
                {assessment::aspect_title(c),
                 assessment::aspect_change_value(c, e.aspect_changes[c], e.target_label)});
    }
    // A step that brings money or avoids emissions is a benefit with its share of the
    // benefits, not a negative share of the chain's net costs.
    out.steps.header = {"Stap", "Kosten/baten (EUR/m3)", "Aandeel", "Emissies (kg CO2-eq/m3)",
                        "Aandeel"};
    out.steps.numeric = {false, true, true, true, true};
    // A step without a position is marked "(vaste stap)". Each amount is followed by its share,
    // for which step_part_text needs all the steps and not just this one.
    for (const assessment::StepShare& s : e.steps)
        out.steps.rows.push_back({one_line(s.name) + (s.position ? "" : " (vaste stap)"),
                                  assessment::step_amount_text(0, s.kosten_baten),
                                  assessment::step_part_text(0, s.kosten_baten, e.steps),
                                  assessment::step_amount_text(1, s.emissies),
                                  assessment::step_part_text(1, s.emissies, e.steps)});
    return out;
}

// Fills two independent tables: how often each application gets each label, and between which
// weights the first application stays first. Each has its own try block, so a failure in one
// leaves the other intact, and the headers are set outside them so that they exist even when no
// rows follow.
StabilitySection stability_of(RefreshController& refresh,
                              const std::vector<RankedApplication>& ranking) {
    StabilitySection out;
    out.applications.header = {"Toepassing", "Label"};
    // One column per label name, between two leading and two closing columns. The rows below push
    // the label probabilities in sequence, so those must match label_names in number and order.
    for (const auto label : assessment::label_names) out.applications.header.emplace_back(label);
    out.applications.header.insert(out.applications.header.end(),
                                   {"Score 5–95 % (punten)", "Zelfde plaats"});
    // Takes its size from the header, so it has to come after the last header column is added.
    // Only the application and its label are text columns.
    out.applications.numeric.assign(out.applications.header.size(), true);
    out.applications.numeric[0] = out.applications.numeric[1] = false;
    try {
        // The report waits for it: a tenth of a second on the shipped data.
        const auto stability = refresh.stability();
        // A computation that was broken off returns nothing rather than throwing. Throwing here
        // sends it through the same handler as a real failure, so the reader gets a note instead
        // of an unexplained empty table.
        if (!stability) throw ValueError("de berekening is afgebroken");
        out.samples = stability->samples;
        out.seed = stability->seed;
        out.varied = stability->varied.size();
        out.full_computations = stability->full_computations;
        out.notes = stability->notes;
        // The ranking is the outer loop so that the rows follow the report's order and not that of
        // the stability result. Unscored applications get no row.
        for (const RankedApplication& r : ranking)
            for (const assessment::ApplicationStability& a : stability->applications) {
                if (!r.scored || a.toepassing != r.application) continue;
                std::vector<std::string> row = {a.toepassing, a.label.value_or("–")};
                for (const double p : a.label_probabilities)
                    row.push_back(p > 0.0 ? assessment::percent_text(p) : "–");
                // Scores are fractions shown as points out of a hundred: 0.42 to 0.47 reads "42,0
                // – 47,0". A NaN lower bound stands for the whole range, which then becomes a
                // single dash.
                row.push_back(std::isnan(a.score_low)
                                  ? "–"
                                  : dutch_number(100.0 * a.score_low, 1) + " – " +
                                        dutch_number(100.0 * a.score_high, 1));
                row.push_back(assessment::rank_text(a));
                out.applications.rows.push_back(std::move(row));
            }
    } catch (const std::exception& e) {
        out.note = std::string("De zekerheid van de labels kon niet worden berekend: ") + e.what();
    }

    out.weights.header = {"Aspect", "Gewicht",          "Eerste van",
                          "tot",    "Daaronder eerste", "Daarboven eerste"};
    out.weights.numeric = {false, true, true, true, false, false};
    try {
        const assessment::WeightSensitivity w = refresh.weight_sensitivity();
        if (w.top) out.top = *w.top;
        out.weights_note = w.note;
        // Without a first application there is nothing to hold an interval for, so the table keeps
        // just its header and the note from the computation has to explain it.
        if (w.top)
            for (std::size_t c = 0; c < 4; ++c) {
                const assessment::WeightInterval& i = w.aspects[c];
                const auto number = [](const std::optional<double>& x) {
                    return x ? dutch_number(*x, 2) : std::string("–");
                };
                out.weights.rows.push_back({assessment::aspect_title(c), dutch_number(i.weight, 2),
                                            number(i.low), number(i.high),
                                            i.takeover_below.value_or("–"),
                                            i.takeover_above.value_or("–")});
                // The stretches apart from the one around the weight, where the first is
                // first again.
                std::string elsewhere;
                // The piece equal to low and high is already in the table's own columns, so only
                // the others go into the note. The first is introduced by "ook eerste bij" and
                // later ones are joined with "en".
                for (const assessment::WeightRange& p : i.pieces)
                    if (!(p.low == *i.low && p.high == *i.high))
                        elsewhere += (elsewhere.empty() ? "ook eerste bij " : " en ") +
                                     assessment::weight_range_text(p);
                // Both texts go into the one shared note, each prefixed with its aspect and
                // separated by semicolons, since the table has no column for them.
                for (const std::string& part : {elsewhere, i.note})
                    if (!part.empty())
                        out.weights_note += (out.weights_note.empty() ? "" : "; ") +
                                            assessment::aspect_title(c) + ": " + part;
            }
    } catch (const std::exception& e) {
        out.weights_note =
            std::string("De gewichtsintervallen konden niet worden berekend: ") + e.what();
    }
    return out;
}

}  // namespace

std::string dutch_number(double value, int decimals) {
    return assessment::dutch_number(value, decimals);
}

std::string subscore_text(double value, const std::array<double, 4>& all) {
    // With subscores from 1 to 10 the sum is 4 only when all four are 1, and then each is shown as
    // "?". A NaN among them makes the sum NaN, which never equals 4, so such a set goes on to the
    // next test.
    if (all[0] + all[1] + all[2] + all[3] == 4.0) return "?";
    if (!std::isfinite(value)) return "nan";
    // nearbyint follows the thread's current rounding mode, so the mode is fixed for the call and
    // put back afterwards. Ties go to the even number: 2.5 gives "2" and 3.5 gives "4".
    const int previous = std::fegetround();
    std::fesetround(FE_TONEAREST);
    const double rounded = std::nearbyint(value);
    std::fesetround(previous);
    return dutch_number(rounded, 0);
}

// Whether an application is feasible comes from stroomschema; the sentence explaining it is worked
// out separately here from the same answers. The class names and limits below therefore have to
// change together with the rules there, or a reason will contradict its own verdict.
std::vector<FeasibilityLine> feasibility_reasons(const ProjectAnswers& answers) {
    const std::vector<std::string> allowed = assessment::stroomschema(answers);
    std::vector<FeasibilityLine> out;
    const bool any_fraction = answers.contains(keys::sand) || answers.contains(keys::silt) ||
                              answers.contains(keys::clay) || answers.contains(keys::organic);
    // One filled-in fraction is enough to go past this point, and from there all four are read.
    // With none filled in, every application is reported as feasible.
    if (!any_fraction) {
        for (std::string_view a : assessment::alle_toepassingen)
            out.push_back({std::string(a), true, assessment::is_scored(a),
                           "Geen fracties ingevuld: de regels sluiten niets uit."});
        return out;
    }
    const long long clay = answers.get_whole(keys::clay);
    const long long silt = answers.get_whole(keys::silt);
    const long long sand = answers.get_whole(keys::sand);
    const long long organic = answers.get_whole(keys::organic);
    const auto category = assessment::texture_category(clay, silt, sand, organic);
    const std::string land = class_text(answers, keys::land_class);
    const std::string water = class_text(answers, keys::water_class);
    const std::string spreading = class_text(answers, keys::spreading_class);

    // Classes are compared as exact texts, so a renamed choice in the questionnaire would count as
    // not allowed until it is changed here too.
    const bool spreading_ok =
        spreading == "Vrij verspreidbaar" || spreading == "Verspreidbaar over aangrenzend perceel";
    const bool water_ok = water == "Vrij toepasbaar" || water == "Klasse A" || water == "Klasse B";
    const bool land_ok =
        land == "Altijd toepasbaar" || land == "Klasse wonen" || land == "Klasse industrie";
    const std::string cat_text = category ? "textuurcategorie " + std::to_string(*category)
                                          : std::string("geen textuurcategorie");

    // Gives the first rule that decides, in a fixed order: land class, then texture category, then
    // the limits of the application itself. A batch failing on both class and category is thus
    // explained by its class. The category may be dereferenced only after the check that it
    // exists.
    const auto land_rule = [&](std::string_view application) -> std::string {
        if (!land_ok)
            return "Landbodemklasse " + quoted_class(land) + " staat toepassen op land niet toe.";
        if (!category) return "De fracties vallen in geen textuurcategorie.";
        // Categories 2 to 4 suit covering a landfill and reinforcing a dike. Category 1 fails this
        // test but still passes for Wegophoging, which rules out only category 5.
        const bool mid = *category >= 2 && *category <= 4;
        if (application == "Terreinophoging")
            return "Landbodemklasse " + quoted_class(land) + " en " + cat_text + ".";
        if (application == "Afdekken Stortplaats")
            return mid ? "Landbodemklasse " + quoted_class(land) + " en " + cat_text + "."
                       : "Vraagt textuurcategorie 2, 3 of 4; de partij heeft " + cat_text + ".";
        if (application == "Wegophoging") {
            if (*category == 5)
                return "Vraagt textuurcategorie 1 tot 4; de partij heeft " + cat_text + ".";
            // The limit itself is excluded: 19 % clay passes and 20 % does not. The 40 % sand
            // limit further down works the same way.
            return clay < 20 ? "Landbodemklasse " + quoted_class(land) + ", " + cat_text +
                                   " en kleifractie " + std::to_string(clay) + " % (onder 20 %)."
                             : "Kleifractie " + std::to_string(clay) + " % is 20 % of meer.";
        }
        // Dijkversterking
        if (!mid) return "Vraagt textuurcategorie 2, 3 of 4; de partij heeft " + cat_text + ".";
        return sand < 40 ? "Landbodemklasse " + quoted_class(land) + ", " + cat_text +
                               " en zandfractie " + std::to_string(sand) + " % (onder 40 %)."
                         : "Zandfractie " + std::to_string(sand) + " % is 40 % of meer.";
    };

    for (std::string_view a : assessment::alle_toepassingen) {
        FeasibilityLine line{std::string(a), contains(allowed, a), assessment::is_scored(a), {}};
        if (a == "Op de kant" || a == "Weilanddepot") {
            line.reason = spreading_ok ? "Verspreidingsklasse " + quoted_class(spreading) +
                                             " staat verspreiden toe."
                                       : "Verspreidingsklasse " + quoted_class(spreading) +
                                             " staat verspreiden op het aangrenzende perceel "
                                             "niet toe.";
        } else if (a == "Oeverblokken") {
            // The water class is tested before the organic fraction, so a batch failing both is
            // explained by its class. The limit is exclusive: 49 % passes, 50 % does not. The
            // texture category plays no part here.
            if (!water_ok)
                line.reason = "Waterbodemklasse " + quoted_class(water) +
                              " staat toepassen in water niet toe.";
            else if (organic >= 50)
                line.reason =
                    "Organische fractie " + std::to_string(organic) + " % is 50 % of meer.";
            else
                line.reason = "Waterbodemklasse " + quoted_class(water) +
                              " en organische fractie " + std::to_string(organic) +
                              " % (onder 50 %).";
        } else if (a == "Storten") {
            // The only reason chosen from the verdict itself: landfill is feasible as the last
            // resort, so the text depends on what stroomschema decided about the other uses.
            line.reason = line.feasible
                              ? "Niet toepasbaar op land of in water (landbodem " +
                                    quoted_class(land) + ", waterbodem " + quoted_class(water) +
                                    ")."
                              : "Alleen aan de orde wanneer de partij op land of in water niet "
                                "toepasbaar is.";
        } else {
            line.reason = land_rule(a);
        }
        out.push_back(std::move(line));
    }
    return out;
}

// Raises ValueError unless there is a refresh controller with both a result and its scored inputs;
// the references taken below rest on that check.
AssessmentReport build_assessment_report(const ReportInputs& in) {
    if (!in.refresh || !in.refresh->result() || !in.refresh->scored_inputs())
        throw ValueError("Er is nog geen berekening om in een rapport op te nemen");
    RefreshController& refresh = *in.refresh;
    // Everything from the computation the scores come from, not from inputs changed since.
    const ScoredInputs& scored = *refresh.scored_inputs();
    const ProjectAnswers& answers = *scored.answers;
    const ScoredAssessment& result = *refresh.result();
    ReportSettings settings = in.settings;
    // The weights and the sediment switch are taken from the computation, since the user may have
    // moved them afterwards. The sort order and the four aspect switches remain those passed in.
    settings.asp_weights = scored.asp_weights;
    settings.check_state[4] = scored.sediment_emissions ? 1 : 0;

    AssessmentReport r;
    r.title = "Circulair gebruik van bagger";
    r.subtitle = "Rapport van de beoordeling van een partij baggerspecie";
    r.made_at = local_time_text(in.made_at, "%d-%m-%Y %H:%M");
    r.program_version = std::string(program_version());
    r.data_version = refresh.data().version_date;
    if (const auto v = answers.find(keys::volume)) r.volume_text = value_text(*v);

    std::vector<std::string> listed;
    r.answers = answer_sections(answers, in.outline, listed);
    // Needs `listed` as filled by answer_sections just above. What remains are answers that no
    // page of the outline shows, such as distances keyed by destination; those starting with "Km_"
    // get their unit in the next loop.
    for (const auto& [key, value] : answers.entries())
        if (!contains(listed, key)) r.other_answers.push_back({key, value_text(value), ""});
    for (ReportLine& line : r.other_answers)
        if (line.label.rfind("Km_", 0) == 0) line.unit = "km";
    r.texture = texture_of(answers);

    r.feasibility = feasibility_reasons(answers);
    r.ranking = ranking_of(result, refresh.alternatieven(), settings.sort_status);
    r.settings = settings_of(settings);
    r.chains = chains_of(scored);
    // The ranking is the outer loop, so the reasons appear in the order of the ranking, for scored
    // applications only. A failure leaves a note and does not stop the report.
    try {
        const assessment::Explanation& explanation = refresh.explanation();
        for (const RankedApplication& a : r.ranking)
            for (const assessment::LabelExplanation& e : explanation.applications)
                if (a.scored && e.toepassing == a.application)
                    r.label_reasons.push_back(label_reason_of(e));
    } catch (const std::exception& e) {
        r.label_reasons_note =
            std::string("De toelichting bij de labels kon niet worden berekend: ") + e.what();
    }
    r.stability = stability_of(refresh, r.ranking);

    // Without a matrix in the scored inputs the catalogue section stays empty, and so does the
    // note on units.
    if (const auto& matrix = scored.idx_cat) {
        bool units_missing = false;
        r.catalogue = catalogue_of(refresh, scored.ketens, *matrix, units_missing);
        if (units_missing)
            r.units_note =
                "Het variabelenbestand vermeldt niet bij elke parameter een eenheid; waar die "
                "ontbreekt staat een streepje.";
    }
    if (const auto& layers = scored.laagdiktes) r.layer_thicknesses = layers_of(*layers);
    // Fingerprints passed in take precedence; otherwise they are taken from the workbooks in the
    // writable directory at the moment the report is made.
    r.fingerprints = in.fingerprints ? *in.fingerprints
                                     : workbook_fingerprints(refresh.data().paths.writable_dir);
    r.disclaimer = disclaimer_lines(in.mail_to);
    return r;
}

// The extension must bring its own dot. A volume of "1500" with ".pdf" gives a name ending in
// "1500 m3.pdf", and an empty volume becomes "onbekend". The date is in local time with the year
// first, so names sort by day.
std::string default_file_name(std::string_view volume_text,
                              std::chrono::system_clock::time_point at,
                              std::string_view extension) {
    std::string volume = volume_text.empty() ? std::string("onbekend") : std::string(volume_text);
    // A file name holds no path separators, whatever the answer held.
    std::replace(volume.begin(), volume.end(), '/', '-');
    std::replace(volume.begin(), volume.end(), '\\', '-');
    return "Slikwijzer " + local_time_text(at, "%Y-%m-%d") + " " + volume + " m3" +
           std::string(extension);
}

// Uses the volume as the report shows it, so the file name and the contents agree.
std::string default_report_name(const AssessmentReport& report,
                                std::chrono::system_clock::time_point at) {
    return default_file_name(report.volume_text, at, ".pdf");
}

}  // namespace slik::session
