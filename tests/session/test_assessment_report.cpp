// The report model: the reasons agree with the feasibility rules, and a report of a
// refreshed batch holds its answers, its ranking in display order, its chains with the
// distances the computation used and the catalogue columns the chains matched.

#include "session/assessment_report.hpp"
#include "session/saved_assessment.hpp"

#include "assessment/explanation_text.hpp"
#include "assessment/stability_text.hpp"
#include "assessment/feasibility.hpp"
#include "assessment/project_answers.hpp"
#include "assessment/result_ordering.hpp"
#include "catalogue/catalogue_state.hpp"
#include "common/errors.hpp"
#include "session/refresh_controller.hpp"
#include "tests/support/batches.hpp"
#include "tests/support/program_data.hpp"

#include <gtest/gtest.h>

#include <map>

namespace slik::session {
namespace {

using assessment::ProjectAnswers;

// Checks the feasibility reasons and the assessment report against the functions they must agree
// with. Most report tests build a World, run a refresh on its controller and only then build the
// report, because a report without a refresh is refused. Expected values mainly come from the
// controller's own result, explanation and stability, put through the same text helpers, so these
// tests guard agreement between screen and report more than fixed numbers. The builder here makes
// a batch from three classes and four fractions, stored as text.
ProjectAnswers batch(const char* land, const char* water, const char* spreading, int sand, int silt,
                     int clay, int organic) {
    ProjectAnswers a;
    a.put("Hoeveelheid vrijkomende baggerspecie", std::string("1000"));
    a.store_classes(land, water, spreading);
    a.put("Zand fractie", std::to_string(sand));
    a.put("Silt fractie", std::to_string(silt));
    a.put("Klei fractie", std::to_string(clay));
    a.put("Organische fractie", std::to_string(organic));
    return a;
}

TEST(FeasibilityReasons, AgreeWithTheRulesAndNameWhatDecides) {
    // Pairs a batch with fragments of the reasons expected for it, keyed by application.
    // Applications left out of the map are still checked for agreement with the rules, just not
    // for their wording.
    struct Case {
        ProjectAnswers answers;
        std::map<std::string, std::string> reason_parts;
    };
    // Several batches sit on or near a limit: clay of exactly 20 % already rules out Wegophoging,
    // sand of 30 % is under the 40 % that Dijkversterking asks for, and organic matter of 55 %
    // passes the 50 % limit for Oeverblokken. The fractions 48, 22 and 5 give no texture category
    // at all.
    const std::vector<Case> cases = {
        {batch("Klasse industrie", "Klasse B", "Verspreidbaar over aangrenzend perceel", 60, 35, 5,
               3),
         {{"Dijkversterking", "textuurcategorie 2, 3 of 4; de partij heeft textuurcategorie 1"},
          {"Storten", "Alleen aan de orde"}}},
        {batch("Altijd toepasbaar", "Klasse A", "Vrij verspreidbaar", 30, 50, 20, 5),
         {{"Wegophoging", "Kleifractie 20 % is 20 % of meer"},
          {"Dijkversterking", "zandfractie 30 % (onder 40 %)"}}},
        {batch("Klasse wonen", "Vrij toepasbaar", "Vrij verspreidbaar", 40, 40, 10, 55),
         {{"Oeverblokken", "Organische fractie 55 % is 50 % of meer"},
          {"Terreinophoging", "textuurcategorie 5"}}},
        {batch("Klasse wonen", "Niet toepasbaar", "Niet verspreidbaar over aangrenzend perceel", 48,
               22, 5, 0),
         {{"Terreinophoging", "geen textuurcategorie"},
          {"Op de kant", "'Niet verspreidbaar over aangrenzend perceel'"},
          {"Storten", "waterbodem 'Niet toepasbaar'"}}},
        {batch("Niet toepasbaar", "Niet toepasbaar", "Niet verspreidbaar over aangrenzend perceel",
               20, 40, 25, 15),
         {{"Afdekken Stortplaats", "Landbodemklasse 'Niet toepasbaar'"}}},
        {batch("Kies klasse", "Kies klasse", "Kies klasse", 60, 30, 5, 5),
         {{"Oeverblokken", "Waterbodemklasse 'Kies klasse'"}}},
    };
    for (const Case& c : cases) {
        // The rules return only the names they allow, while the reasons give a line for every
        // application with a verdict. Both are computed from the same answers, so a rule changed
        // on one side only shows up here as a mismatch.
        const std::vector<std::string> allowed = assessment::stroomschema(c.answers);
        const std::vector<FeasibilityLine> lines = feasibility_reasons(c.answers);
        ASSERT_EQ(lines.size(), 8u);
        for (const FeasibilityLine& line : lines) {
            const bool in_rules =
                std::find(allowed.begin(), allowed.end(), line.application) != allowed.end();
            EXPECT_EQ(line.feasible, in_rules) << line.application;
            // A feasible application must have a reason too, not only a rejected one.
            EXPECT_FALSE(line.reason.empty()) << line.application;
            const auto part = c.reason_parts.find(line.application);
            if (part != c.reason_parts.end()) {
                // Searches for a fragment, so the rest of the sentence may change freely.
                EXPECT_NE(line.reason.find(part->second), std::string::npos)
                    << line.application << ": " << line.reason;
            }
        }
    }
    // A class still holding the placeholder number counts as not chosen.
    ProjectAnswers placeholder =
        batch("Klasse wonen", "Klasse A", "Vrij verspreidbaar", 60, 30, 5, 5);
    // Replaces the class text with a number, which must be reported as a missing choice and not as
    // a class named 50.
    placeholder.put("Toepassen op waterbodem", 50.0);
    EXPECT_NE(feasibility_reasons(placeholder)[2].reason.find("niet gekozen"), std::string::npos);
}

// Holds everything a refresh needs. The controller is built on data, state and answers, so it is
// declared last: members are destroyed in reverse order and it goes first. The service below
// captures this, so a World must stay where it was constructed; moving it would leave the callback
// pointing at the old object.
struct World {
    StartupData data = load_startup_data(test::program_data().dir, default_settings());
    catalogue::CatalogueState state;
    // Shared with the controller, so a test that puts an answer here changes the controller's live
    // inputs as well.
    std::shared_ptr<ProjectAnswers> answers;
    std::unique_ptr<RefreshController> refresh;

    explicit World(ProjectAnswers batch)
        : answers(std::make_shared<ProjectAnswers>(std::move(batch))) {
        RefreshServices services;
        // Stands in for reading the catalogue from disk: it publishes the test catalogue into
        // state and then sets the trigger from the current volume answer.
        services.read_parameter_matrix = [this] {
            test::publish_catalogue(state);
            answers->set_bb_trigger(answers->get(assessment::keys::volume));
        };
        refresh = std::make_unique<RefreshController>(data, state, answers, std::move(services));
    }
};

// Three pages with ten questions. Answers whose key is not among them must turn up under the
// report's other answers. The class questions have an empty unit.
QuestionnaireOutline outline() {
    return {{{"Volumes en transport",
              {{"Hoeveelheid vrijkomende baggerspecie", "m3"},
               {"Transportafstand naar de dichtstbijzijnde stort", "km"},
               {"Transportafstand naar het dichtstbijzijnde doorgangsdepot", "km"}}},
             {"Chemische kwaliteit",
              {{"Toepassen op landbodem", ""},
               {"Toepassen op waterbodem", ""},
               {"Verspreiden op aangrenzend perceel", ""}}},
             {"Fysische kwaliteit",
              {{"Zand fractie", "%"},
               {"Silt fractie", "%"},
               {"Klei fractie", "%"},
               {"Organische fractie", "%"}}}}};
}

TEST(AssessmentReport, IsRefusedBeforeAnyComputation) {
    World w(test::typical_batch());
    ReportInputs in{w.refresh.get(), &w.state, {}, outline(), "info@example.nl"};
    // No refresh has run on this World, so there is no result to report and the builder throws
    // instead of returning an empty report.
    EXPECT_THROW(build_assessment_report(in), ValueError);
}

TEST(AssessmentReport, HoldsEveryAnswerTheRankingAndTheChainsAsComputed) {
    World w(test::typical_batch());
    ReportSettings settings;
    // Four different weights, so that a swapped or defaulted weight would show in the settings
    // lines checked further down.
    settings.asp_weights = {0.4, 0.3, 0.2, 0.1};
    settings.sort_status = "Kosten aflopend";
    settings.check_state = {1, 1, 1, 1, 1};
    ASSERT_EQ(w.refresh->refresh({settings.asp_weights, true}).failure, RefreshFailure::none);
    ReportInputs in{w.refresh.get(), &w.state, settings, outline(), "info@example.nl"};
    const AssessmentReport r = build_assessment_report(in);

    // Every answer appears once, on its page or among the others.
    std::map<std::string, std::string> shown;
    // Gathers the lines of the pages and the other answers into one map by label, so that the loop
    // after it can ask for each stored key without knowing where it was placed.
    for (const auto& section : r.answers)
        for (const auto& line : section.lines) shown[line.label] = line.value;
    for (const auto& line : r.other_answers) shown[line.label] = line.value;
    for (const auto& [key, value] : w.answers->entries()) {
        ASSERT_TRUE(shown.count(key)) << key;
        // Only text answers are compared literally; for a numeric answer the test asks no more
        // than that it is present.
        if (is_text(value)) {
            EXPECT_EQ(shown[key], text_of(value)) << key;
        }
    }
    ASSERT_EQ(r.answers.size(), 3u);
    EXPECT_EQ(r.answers[0].lines[0].value, "500");
    EXPECT_EQ(r.answers[0].lines[0].unit, "m3");
    EXPECT_EQ(r.volume_text, "500");
    EXPECT_EQ(r.texture.texture_class, "Zand");
    EXPECT_EQ(r.texture.category, 1);

    // The ranking is the display order of the chosen ordering, with the screen's values.
    const auto order = assessment::order_results(w.refresh->result()->scores, "Kosten aflopend");
    // The expected order is computed afresh from the same scores and the same sort text, then
    // compared position by position, so subscores attached to the wrong application would fail
    // too.
    ASSERT_EQ(r.ranking.size(), 8u);
    for (std::size_t i = 0; i < 8; ++i) {
        EXPECT_EQ(r.ranking[i].application, order.toep[i]);
        EXPECT_EQ(r.ranking[i].subscores, order.subscores[i]);
        EXPECT_EQ(r.ranking[i].scored, assessment::is_scored(order.toep[i]));
        if (r.ranking[i].scored) {
            EXPECT_TRUE(r.ranking[i].label.has_value());
        }
    }
    // The first settings line is the first weight with two decimals, the last one the chosen sort
    // order.
    EXPECT_EQ(r.settings[0].value, "0,40");
    EXPECT_EQ(r.settings.back().value, "Kosten aflopend");

    // Storten goes to the nearest landfill (25 km), Oeverblokken via the depot (12 km) and
    // then its own distance.
    const auto chain = [&](const char* a) {
        for (const auto& c : r.chains)
            if (c.application == a) return c;
        // An unknown application gives an empty chain, so the comparison of distances fails with a
        // readable message instead of reading past the end.
        return ChainSection{};
    };
    // Keeps only the steps that have a destination, in chain order, so steps without transport do
    // not disturb the expected lists.
    const auto distances = [](const ChainSection& c) {
        std::vector<std::pair<std::string, std::string>> out;
        for (const auto& s : c.steps)
            if (!s.destination.empty()) out.emplace_back(s.destination, s.distance_km);
        return out;
    };
    using D = std::vector<std::pair<std::string, std::string>>;
    EXPECT_EQ(distances(chain("Storten")), (D{{"Storten", "25"}}));
    // The depot leg must come first, since the lists are compared in order. The second distance is
    // read back from the answers, or expected to be empty when that key is absent.
    EXPECT_EQ(distances(chain("Oeverblokken")),
              (D{{"Doorgangsdepot", "12"},
                 {"Oeverblokken", w.answers->find("Km_Oeverblokken")
                                      ? std::to_string(w.answers->get_whole("Km_Oeverblokken"))
                                      : ""}}));
    EXPECT_EQ(r.chains.size(), 8u);

    // The catalogue columns are those the chain's steps find, with every matrix row.
    ASSERT_EQ(r.catalogue.size(), 5u);
    // There are five catalogue tables against eight chains, and the first belongs to Storten. Its
    // row count must equal that of the full matrix, so selecting columns may not drop rows.
    const auto& storten = r.catalogue[0].table;
    EXPECT_EQ(storten.rows.size(), test::program_data().matrix->rows());
    EXPECT_NE(std::find(storten.header.begin(), storten.header.end(), "storten_h"),
              storten.header.end());
    EXPECT_EQ(r.disclaimer.size(), 5u);
    // The address from the inputs is worked into the second paragraph, directly followed by the
    // full stop that ends the sentence.
    EXPECT_NE(r.disclaimer[1].find("info@example.nl."), std::string::npos);
    EXPECT_EQ(r.fingerprints.size(), 2u);
}

TEST(AssessmentReport, SaysWhyEachScoredApplicationGotItsLabelInDisplayOrder) {
    World w(test::polluted_batch());
    ReportSettings settings;
    settings.sort_status = "Emissies aflopend";
    ASSERT_EQ(w.refresh->refresh({settings.asp_weights, true}).failure, RefreshFailure::none);
    const AssessmentReport r =
        build_assessment_report({w.refresh.get(), &w.state, settings, outline(), ""});
    // Reasons exist only for scored applications. Filtering the ranking the same way gives the
    // order they must follow, here that of the emissions sort and not the default one.
    std::vector<std::string> scored_in_order, reasons_in_order;
    for (const RankedApplication& a : r.ranking)
        if (a.scored) scored_in_order.push_back(a.application);
    for (const LabelReason& reason : r.label_reasons)
        reasons_in_order.push_back(reason.application);
    EXPECT_EQ(reasons_in_order, scored_in_order);
    EXPECT_TRUE(r.label_reasons_note.empty());

    int benefits = 0;
    for (const LabelReason& reason : r.label_reasons) {
        SCOPED_TRACE(reason.application);
        const assessment::LabelExplanation* e = nullptr;
        // Looks the explanation up by name, because its order need not be the display order of the
        // reasons.
        for (const auto& x : w.refresh->explanation().applications)
            if (x.toepassing == reason.application) e = &x;
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(reason.label, e->label);
        std::map<std::string, std::string> facts;
        for (const ReportLine& f : reason.facts) facts[f.label] = f.value;
        EXPECT_EQ(facts["Score"], assessment::score_text(*e));
        EXPECT_EQ(facts["Positie"], assessment::percentile_text(*e));
        EXPECT_EQ(facts["Labelinterval"], assessment::interval_text(*e));
        // The fact's label depends on the case: an application that has the best label shows a
        // margin, any other a distance.
        EXPECT_EQ(facts[e->best ? "Marge" : "Afstand"], assessment::distance_text(*e));
        // The aspect table has four rows when there is a target label to move to and none
        // otherwise. The size is asserted first because the loop below uses the same index in both
        // lists.
        ASSERT_EQ(reason.aspects.rows.size(), e->target_label ? 4u : 0u);
        for (std::size_t c = 0; c < reason.aspects.rows.size(); ++c)
            EXPECT_EQ(reason.aspects.rows[c][1],
                      assessment::aspect_change_value(c, e->aspect_changes[c], e->target_label));
        ASSERT_EQ(reason.steps.rows.size(), e->steps.size());
        for (std::size_t i = 0; i < e->steps.size(); ++i) {
            const auto& row = reason.steps.rows[i];
            const assessment::StepShare& step = e->steps[i];
            // Columns 1 and 2 hold the amount and share for costs, columns 3 and 4 those for
            // emissions; the first argument, 0 or 1, selects the aspect.
            EXPECT_EQ(row[1], assessment::step_amount_text(0, step.kosten_baten));
            EXPECT_EQ(row[2], assessment::step_part_text(0, step.kosten_baten, e->steps));
            EXPECT_EQ(row[3], assessment::step_amount_text(1, step.emissies));
            EXPECT_EQ(row[4], assessment::step_part_text(1, step.emissies, e->steps));
            // A benefit is a share of the benefits, never a negative share of the costs.
            for (const std::string& cell : row) EXPECT_EQ(cell.find('-'), std::string::npos);
            // A positive kosten_baten is money coming in, so both the amount and the share have to
            // be worded as benefits. The hyphen check above covers the step name in the first cell
            // as well.
            if (step.kosten_baten > 0) {
                ++benefits;
                EXPECT_EQ(row[1].rfind("baten ", 0), 0u) << row[1];
                EXPECT_NE(row[2].find("van de baten"), std::string::npos) << row[2];
            }
        }
    }
    // Without at least one such step the branch above would never run and the test would pass
    // without checking benefits.
    EXPECT_GT(benefits, 0) << "the case needs a step that brings money";
}

// Inputs changed after the last refresh do not reach the report or a saved assessment:
// both hold what that refresh scored, its weights included, and the refresh says they differ.
TEST(AssessmentReport, HoldsTheInputsOfTheLastRefreshNotThoseChangedSince) {
    World w(test::typical_batch());
    const RefreshRequest request{{0.4, 0.3, 0.2, 0.1}, true};
    ASSERT_EQ(w.refresh->refresh(request).failure, RefreshFailure::none);
    // Taken before the answer is overwritten, as this is the value the report must still show.
    const std::string volume = text_of(w.answers->get(assessment::keys::volume));
    EXPECT_FALSE(w.refresh->differs_from_scored(request));
    w.answers->put(assessment::keys::volume, std::string("99999"));
    // Changes the controller's live chains, not the copy that was scored.
    assessment::replace_keten(w.refresh->ketens(), "Storten", 1, "Per as");
    EXPECT_TRUE(w.refresh->differs_from_scored(request));

    ReportSettings now;
    // These weights are passed to the report and the capture on purpose: both must ignore them in
    // favour of those of the refresh, so the first settings line reads 0,40 and not 1,00.
    now.asp_weights = {1, 0, 0, 0};
    const AssessmentReport r =
        build_assessment_report({w.refresh.get(), &w.state, now, outline(), ""});
    for (const AnswerSection& section : r.answers)
        for (const ReportLine& line : section.lines) {
            if (line.label == assessment::keys::volume) {
                EXPECT_EQ(line.value, volume);
            }
        }
    EXPECT_EQ(r.settings[0].value, "0,40");
    for (const ChainSection& c : r.chains) {
        if (c.application != "Storten") continue;
        // The step was swapped in after the refresh, so it may not appear in the Storten chain.
        for (const ChainStepLine& step : c.steps) EXPECT_NE(step.step, "Per as");
    }

    const SavedAssessment saved = capture_assessment(*w.refresh, now);
    for (const auto& [key, value] : saved.answers) {
        if (key == assessment::keys::volume) {
            EXPECT_EQ(text_of(value), volume);
        }
    }
    EXPECT_EQ(saved.settings.asp_weights, request.asp_weights);
    // No chain was altered before the refresh, so the scored chains are the initial ones.
    EXPECT_EQ(saved.ketens, assessment::initial_ketens());

    // The answers as the panel stores them and as the rebalancing stores them are the same.
    w.answers->put(assessment::keys::volume, volume);
    // Chain 0, position 1 is the step replaced earlier. Once it and the volume are back, the
    // inputs count as equal again: the check compares values and does not remember that something
    // was edited.
    assessment::replace_keten(w.refresh->ketens(), "Storten", 1,
                              assessment::initial_ketens()[0][1]);
    w.answers->put(assessment::keys::sand, 60.0);
    EXPECT_FALSE(w.refresh->differs_from_scored(request));
    // One weight changed from 0.1 to 0.2, or the flag alone switched off, is enough to count as
    // different.
    EXPECT_TRUE(w.refresh->differs_from_scored({{0.4, 0.3, 0.2, 0.2}, true}));
    EXPECT_TRUE(w.refresh->differs_from_scored({request.asp_weights, false}));
}

TEST(AssessmentReport, SaysHowSureEachLabelIsAndHowFarTheWeightsMayMove) {
    World w(test::polluted_batch());
    ReportSettings settings;
    ASSERT_EQ(w.refresh->refresh({settings.asp_weights, true}).failure, RefreshFailure::none);
    const AssessmentReport r =
        build_assessment_report({w.refresh.get(), &w.state, settings, outline(), ""});
    const StabilitySection& s = r.stability;
    // An empty note means the section could be filled; the checks that follow rely on that.
    ASSERT_TRUE(s.note.empty()) << s.note;
    const auto expected = w.refresh->stability();
    ASSERT_TRUE(expected);
    EXPECT_EQ(s.samples, assessment::default_stability_samples);
    EXPECT_EQ(s.seed, assessment::default_stability_seed);
    EXPECT_EQ(s.full_computations, expected->full_computations);
    EXPECT_EQ(s.notes, expected->notes);

    std::vector<std::string> scored_in_order, rows_in_order;
    for (const RankedApplication& a : r.ranking)
        if (a.scored) scored_in_order.push_back(a.application);
    for (const auto& row : s.applications.rows) {
        // Asserted before the row is read, because the cells up to index 9 are addressed directly.
        ASSERT_EQ(row.size(), s.applications.header.size());
        rows_in_order.push_back(row[0]);
        const auto& a = *std::find_if(
            expected->applications.begin(), expected->applications.end(),
            [&](const assessment::ApplicationStability& x) { return x.toepassing == row[0]; });
        SCOPED_TRACE(row[0]);
        EXPECT_EQ(row[1], a.label.value_or("–"));
        // The label chances start at column 2, one column per label name. A chance of exactly zero
        // is shown as a dash, not as a percentage.
        for (std::size_t l = 0; l < assessment::label_names.size(); ++l)
            EXPECT_EQ(row[2 + l], a.label_probabilities[l] > 0
                                      ? assessment::percent_text(a.label_probabilities[l])
                                      : "–");
        // Scores are fractions, shown times 100 with one decimal: a low of 0.45 and a high of 0.5
        // read "45,0 – 50,0".
        EXPECT_EQ(row[8],
                  dutch_number(100 * a.score_low, 1) + " – " + dutch_number(100 * a.score_high, 1));
        EXPECT_EQ(row[9], assessment::rank_text(a));
    }
    EXPECT_EQ(rows_in_order, scored_in_order);

    const assessment::WeightSensitivity ws = w.refresh->weight_sensitivity();
    // The top application is optional and is dereferenced on the next line, hence the assertion.
    ASSERT_TRUE(ws.top);
    EXPECT_EQ(s.top, *ws.top);
    ASSERT_EQ(s.weights.rows.size(), 4u);
    for (std::size_t c = 0; c < 4; ++c) {
        const auto& row = s.weights.rows[c];
        EXPECT_EQ(row[0], assessment::aspect_title(c));
        EXPECT_EQ(row[2], dutch_number(*ws.aspects[c].low, 2));
        EXPECT_EQ(row[3], dutch_number(*ws.aspects[c].high, 2));
        // The names of the applications that would take over below or above the range are
        // optional; without one the cell holds a dash.
        EXPECT_EQ(row[4], ws.aspects[c].takeover_below.value_or("–"));
        EXPECT_EQ(row[5], ws.aspects[c].takeover_above.value_or("–"));
    }
}

TEST(AssessmentReport, NumbersAreWrittenTheDutchWay) {
    EXPECT_EQ(dutch_number(0.25, 2), "0,25");
    // Rounds to zero at three decimals, and the minus sign must then disappear.
    EXPECT_EQ(dutch_number(-0.0004, 3), "0,000");
    // Thousands get no separator.
    EXPECT_EQ(dutch_number(1234.5, 1), "1234,5");
    // Halves round to the even neighbour: 2.5 becomes 2 and 3.5 becomes 4. Rounding halves up
    // would give 3 for the first.
    EXPECT_EQ(subscore_text(2.5, {2.5, 3.5, 1, 1}), "2");
    EXPECT_EQ(subscore_text(3.5, {2.5, 3.5, 1, 1}), "4");
    // When all four subscores are 1 the text is a question mark instead of "1", which is why the
    // whole set is passed along with the single value.
    EXPECT_EQ(subscore_text(1, {1, 1, 1, 1}), "?");
}

}  // namespace
}  // namespace slik::session
