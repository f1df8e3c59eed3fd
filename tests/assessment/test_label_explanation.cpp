// The explanation of the labels checked against the straightforward computation on the
// small program directory: the percentile by ranking the benchmark scores, each stated change
// by scoring again with the aspect moved by it and by 1 % less.

#include "assessment/label_explanation.hpp"
#include "assessment/explanation_text.hpp"

#include "scoring/benchmark_loading.hpp"
#include "assessment/benchmark_blocks.hpp"
#include "assessment/label_edge_cache.hpp"
#include "tests/assessment/reference_scoring.hpp"
#include "tests/support/batches.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/program_data.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace slik::assessment {
namespace {

using scoring::BenchmarkTable;

// The data one set of inputs is built from. The sediment flag picks the benchmark here and is
// given again to inputs(); the tests pass the same value to both, so that the answers are scored
// against the benchmark that belongs to them.
struct World {
    scoring::Benchmark benchmark;
    ChainTemplateTable chains;
    Ketens ketens = initial_ketens();

    explicit World(bool sediment)
        : benchmark(test::program_benchmark(sediment)), chains(test::program_chain_templates()) {}

    ScoreInputs inputs(const ProjectAnswers& a, AspectValues w, bool sediment) const {
        return ScoreInputs{a,
                           *test::program_data().matrix,
                           test::program_data().laagdiktes,
                           benchmark.df_all_sum,
                           sediment,
                           w,
                           ketens,
                           chains};
    }
};

// Every benchmark row's score, the plain way: the columns with the user rows, min-max,
// weighted.
std::vector<double> straight_benchmark_scores(const BenchmarkTable& t,
                                              std::span<const AspectValues> user,
                                              const AspectValues& w) {
    // reference_scores() returns user rows only, so the benchmark's own scores are computed here.
    // The user rows still take part in the ranges: one beyond the table's extremes changes every
    // benchmark score.
    std::array<double, 4> lo, hi;
    for (std::size_t c = 0; c < 4; ++c) {
        lo[c] = NaN;
        hi[c] = NaN;
        const auto see = [&](double v) {
            // Negated here and again when normalising below; both places must agree, or the range
            // would not belong to the values.
            if (c == 1) v = -v;
            if (std::isnan(v)) return;
            // Written so that a NaN bound is replaced by the first number; v < lo[c] would leave
            // it NaN forever.
            if (!(v >= lo[c])) lo[c] = v;
            if (!(v <= hi[c])) hi[c] = v;
        };
        for (std::size_t i = 0; i < t.rows(); ++i) see(t.columns[c][i]);
        for (const auto& u : user) see(u[c]);
    }
    std::vector<double> s(t.rows());
    for (std::size_t i = 0; i < t.rows(); ++i) {
        std::array<double, 4> n;
        for (std::size_t c = 0; c < 4; ++c) {
            const double v = c == 1 ? -t.columns[c][i] : t.columns[c][i];
            // A column with one value contributes 0 to every score instead of dividing by zero.
            n[c] = hi[c] == lo[c] ? 0.0 : (v - lo[c]) / (hi[c] - lo[c]);
        }
        s[i] =
            (w[0] * n[0] + w[1] * n[1] + w[2] * n[2] + w[3] * n[3]) / (w[0] + w[1] + w[2] + w[3]);
    }
    return s;
}

// Compares the doubles exactly, without a tolerance, because both ways of explaining are meant to
// arrive at the same numbers and not merely at close ones.
void expect_same(const Explanation& a, const Explanation& b) {
    EXPECT_EQ(a.attempt, b.attempt);
    for (std::size_t u = 0; u < a.applications.size(); ++u) {
        SCOPED_TRACE(pos_toepassingen[u]);
        const LabelExplanation &x = a.applications[u], &y = b.applications[u];
        EXPECT_EQ(x.label, y.label);
        EXPECT_EQ(x.score, y.score);
        EXPECT_EQ(x.percentile, y.percentile);
        EXPECT_EQ(x.interval_low, y.interval_low);
        EXPECT_EQ(x.interval_high, y.interval_high);
        EXPECT_EQ(x.best, y.best);
        EXPECT_EQ(x.target_label, y.target_label);
        EXPECT_EQ(x.gap_points, y.gap_points);
        for (std::size_t c = 0; c < 4; ++c) {
            EXPECT_EQ(x.aspect_changes[c].change, y.aspect_changes[c].change);
            EXPECT_EQ(x.aspect_changes[c].reached_label, y.aspect_changes[c].reached_label);
        }
        EXPECT_EQ(x.note, y.note);
    }
}

// The name becomes part of the test's name, so it may hold only letters, digits and underscores.
// The weights need not add up to 1, since scores are divided by their sum: those of
// typical_no_sediment add up to 1.15.
struct Case {
    const char* name;
    bool polluted;
    bool sediment;
    AspectValues weights;
};

class ExplanationOnProgramData : public ::testing::TestWithParam<Case> {};

// Runs the calculation and the explanation on one state, then derives every stated figure again
// from the reference scores: percentile, interval, distance to the next label and the change
// needed per aspect.
TEST_P(ExplanationOnProgramData, AgreesWithScoringAgain) {
    const Case& c = GetParam();
    const World world(c.sediment);
    const ProjectAnswers answers = c.polluted ? test::polluted_batch() : test::typical_batch();
    ScoreState state;
    const ScoreInputs in = world.inputs(answers, c.weights, c.sediment);
    const AssessmentResult result = calculator(in, state);
    const Explanation ex = explain(in, state);
    const auto sums = evaluate_chains(in, state);
    const BenchmarkTable& table = world.benchmark.df_all_sum;

    // As a refresh explains: from the scores near the edges that its score computation kept,
    // with the percentiles' counts taken in the same pass.
    {
        LabelEdgeCache edges;
        // The copy differs only in its edge cache and gets a state of its own, so nothing computed
        // above can stand in for what the cached route has to find.
        ScoreInputs refresh = in;
        refresh.scoring_options.edge_cache = &edges;
        ScoreState refresh_state;
        calculator(refresh, refresh_state);
        expect_same(explain(refresh, refresh_state), ex);
    }

    const auto reference = test::reference_scores(table, sums, c.weights);
    std::vector<double> bench = straight_benchmark_scores(table, sums, c.weights);
    // Two populations are needed: the edges are cut from benchmark and user scores together, while
    // the percentile ranks a score among the benchmark alone.
    std::vector<double> all = bench;
    all.insert(all.end(), reference.score.begin(), reference.score.end());
    std::sort(bench.begin(), bench.end());
    std::sort(all.begin(), all.end());
    // The checks below assume six bins, for instance that bin 5 is the best and that edge 5 is its
    // lower bound, so another attempt has to stop the test here.
    ASSERT_EQ(reference.attempt, 0) << "the cases are chosen to label in six bins";
    const auto edges = test::reference_edges(all, 6);
    ASSERT_TRUE(edges);

    std::size_t changes_checked = 0;
    for (std::size_t u = 0; u < 5; ++u) {
        SCOPED_TRACE(pos_toepassingen[u]);
        const LabelExplanation& e = ex.applications[u];
        EXPECT_EQ(e.label, result.labels[u].ce_label);
        EXPECT_EQ(e.score, reference.score[u]);

        // Scores equal to this one count for half. With 200 benchmark scores, 140 below and 4
        // equal, the percentile is (140 + 2) / 200 * 100 = 71.
        const auto below = std::lower_bound(bench.begin(), bench.end(), e.score) - bench.begin();
        const auto upto = std::upper_bound(bench.begin(), bench.end(), e.score) - bench.begin();
        EXPECT_DOUBLE_EQ(e.percentile,
                         (static_cast<double>(below) + 0.5 * static_cast<double>(upto - below)) /
                             static_cast<double>(bench.size()) * 100.0);

        const int bin = test::reference_bin(e.score, *edges);
        ASSERT_GE(bin, 0);
        EXPECT_EQ(*e.interval_low, (*edges)[static_cast<std::size_t>(bin)]);
        EXPECT_EQ(*e.interval_high, (*edges)[static_cast<std::size_t>(bin) + 1]);
        EXPECT_EQ(e.best, bin == 5);
        // Scores run from 0 to 1 and points from 0 to 100. A score of 0.63 below an upper edge of
        // 0.70 is 7 points short; in the best bin the distance is measured down to the edge it
        // would fall through.
        EXPECT_DOUBLE_EQ(*e.gap_points,
                         100.0 * (e.best ? e.score - (*edges)[5] : (*edges)[bin + 1] - e.score));
        ASSERT_TRUE(e.target_label);
        // The target is the adjacent label: one up, or one down for an application that already
        // has the best label.
        EXPECT_EQ(*e.target_label,
                  label_names[static_cast<std::size_t>(e.best ? bin - 1 : bin + 1)]);

        for (std::size_t a = 0; a < 4; ++a) {
            SCOPED_TRACE(scoring::aspect_names[a]);
            const AspectChange& change = e.aspect_changes[a];
            // Scores the whole population again instead of comparing with the old edges, because
            // moving one row can also shift the ranges, the other scores and the edges themselves.
            const auto label_with = [&](double delta) {
                auto moved = sums;
                moved[u][a] += delta;
                return test::reference_scores(table, moved, c.weights).label[u];
            };
            if (!change.change) {
                // Not even the benchmark's extreme in the helpful direction reaches it.
                const bool up = e.best ? a == 1 : a != 1;
                const double extreme = up ? table.maximum[a] : table.minimum[a];
                // Skipped when the weight is 0, since the aspect then has no pull on the score,
                // and when the application already lies at or past the extreme, since the move
                // would go the wrong way.
                if (c.weights[a] != 0.0 && (extreme - sums[u][a]) * (up ? 1 : -1) > 0) {
                    EXPECT_NE(label_with(extreme - sums[u][a]), e.target_label);
                }
                continue;
            }
            ++changes_checked;
            EXPECT_EQ(change.reached_label, e.target_label);
            EXPECT_EQ(label_with(*change.change), e.target_label);
            // Together with the line above this pins down the size of the change: the full amount
            // reaches the target and 99 % of it leaves the label as it was, so a needlessly large
            // change fails.
            EXPECT_EQ(label_with(*change.change * 0.99), e.label);
            // Towards the better value, or for the best label towards the worse.
            const bool raises = *change.change > 0;
            EXPECT_EQ(raises, e.best ? a == 1 : a != 1);
        }
    }
    // Without this the test would also pass if no change were ever stated.
    EXPECT_GT(changes_checked, 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ExplanationOnProgramData,
    ::testing::Values(Case{"typical", false, true, {0.25, 0.25, 0.25, 0.25}},
                      Case{"typical_costs", false, true, {1, 0, 0, 0}},
                      Case{"typical_no_sediment", false, false, {0.5, 0.25, 0.1, 0.3}},
                      Case{"polluted", true, true, {0.25, 0.25, 0.25, 0.25}}),
    [](const auto& info) { return std::string(info.param.name); });

// Every change the explanation states, added to its aspect and scored again by the score
// computation, moves the label: as the number it holds and as the Dutch text states it. Over
// the five applications of several batches and weightings, so that changes landing near a
// label edge (which belongs to the lower label) come up.
TEST(AspectChanges, EveryStatedChangeMovesTheLabel) {
    // One world serves all combinations below; the answers and the state are made anew for each,
    // so that no batch sees the results of another.
    const World world(true);
    const BenchmarkTable& table = world.benchmark.df_all_sum;
    struct Batch {
        const char* name;
        std::vector<std::pair<std::string_view, Value>> changed;
    };
    // Each batch is the typical one with the listed answers replaced, which moves the chain sums
    // and with them the distance to the edges.
    const std::vector<Batch> batches = {
        {"typical", {}},
        {"no_organic", {{keys::organic, std::string("0")}}},
        {"organic_20", {{keys::organic, std::string("20")}}},
        {"large_volume", {{keys::volume, std::string("200000")}}},
        {"far",
         {{keys::distance_landfill, std::string("80")}, {"Km_Oeverblokken", std::string("75")}}},
        {"contaminated", {{keys::physical_contamination, std::string("Ja")}}},
    };
    // Uneven weightings, two of which do not add up to 1, and one that leaves a single aspect in
    // play.
    const std::vector<AspectValues> weightings = {
        {0.25, 0.25, 0.25, 0.25}, {0.6, 0.1, 0.5, 0.2}, {0, 1, 0, 0}, {0.1, 0.3, 0.9, 0.05}};
    std::size_t checked = 0;
    for (const Batch& b : batches)
        for (const AspectValues& w : weightings) {
            ProjectAnswers answers = test::typical_batch();
            for (const auto& [key, value] : b.changed) answers.put(key, value);
            SCOPED_TRACE(std::string(b.name) + " weights " + std::to_string(w[0]) + "," +
                         std::to_string(w[1]) + "," + std::to_string(w[2]) + "," +
                         std::to_string(w[3]));
            ScoreState state;
            const ScoreInputs in = world.inputs(answers, w, true);
            calculator(in, state);
            const Explanation ex = explain(in, state);
            const auto sums = evaluate_chains(in, state);
            for (std::size_t u = 0; u < 5; ++u) {
                const LabelExplanation& e = ex.applications[u];
                // Without a label or a target there is nothing to move from or towards.
                if (!e.label || !e.target_label) continue;
                // Labels are compared by their position in label_names, which runs from the lowest
                // label to the highest.
                const auto now = std::find(label_names.begin(), label_names.end(), *e.label);
                // Unlike the test above, this scores with score_against_benchmark(), so a stated
                // change has to hold in the computation that hands out the labels.
                const auto label_with = [&](std::size_t a, double delta) {
                    auto moved = sums;
                    moved[u][a] += delta;
                    const auto r = score_against_benchmark(table, moved, w);
                    return r.rows[u].label;
                };
                const auto moved_the_right_way = [&](const std::optional<std::string>& l) {
                    if (!l) return false;
                    const auto at = std::find(label_names.begin(), label_names.end(), *l);
                    return e.best ? at < now : at > now;
                };
                for (std::size_t a = 0; a < 4; ++a) {
                    const AspectChange& change = e.aspect_changes[a];
                    if (!change.change) continue;
                    SCOPED_TRACE(std::string(pos_toepassingen[u]) + " " +
                                 std::string(scoring::aspect_names[a]));
                    ++checked;
                    const auto reached = label_with(a, *change.change);
                    // The direction is checked before the exact label, so a failure shows whether
                    // the label stayed put or landed somewhere other than stated.
                    EXPECT_TRUE(moved_the_right_way(reached)) << *change.change;
                    EXPECT_EQ(reached, change.reached_label);
                    // The text: "3,41 EUR/m3 lager", volumes in percentage points.
                    const std::string text = aspect_change_value(a, change);
                    // Cuts the text at the first space and reads the number back: "3,41 EUR/m3
                    // lager" gives 3.41.
                    const DutchNumber n = read_dutch_number(text.substr(0, text.find(' ')));
                    ASSERT_EQ(n.kind, DutchNumber::Kind::number) << text;
                    // Volumes are fractions inside but percentage points in the text, so a stated
                    // 1,6 stands for a change of 0.016.
                    const double size = a == 2 ? n.value / 100.0 : n.value;
                    // The text puts the direction in a word and not in a sign, so the sign is
                    // taken from the change itself.
                    const double stated = *change.change > 0 ? size : -size;
                    // A reader who applies the rounded figure must see the label move too, which
                    // is why rounding may not make the change smaller. Only the direction is
                    // required here, not the exact label.
                    EXPECT_TRUE(moved_the_right_way(label_with(a, stated))) << text;
                }
            }
        }
    // At most 6 batches * 4 weightings * 5 applications * 4 aspects = 480 changes can come up; the
    // lower bound keeps the skips above from emptying the test.
    EXPECT_GT(checked, 100u);
}

// Compares the steps of each explanation with the chain tables evaluated from the same inputs and
// state: the amounts must add up to the chain's sum and the shares to 1.
TEST(StepShares, StagesAddUpToTheChainSums) {
    const World world(true);
    const ProjectAnswers answers = test::typical_batch();
    ScoreState state;
    const ScoreInputs in = world.inputs(answers, {0.25, 0.25, 0.25, 0.25}, true);
    calculator(in, state);
    const auto tables = evaluate_chain_tables(in, state);
    const Explanation ex = explain(in, state);
    for (std::size_t u = 0; u < 5; ++u) {
        SCOPED_TRACE(pos_toepassingen[u]);
        const auto& steps = ex.applications[u].steps;
        ASSERT_FALSE(steps.empty());
        EXPECT_EQ(steps.front().stage, "baggeren");
        EXPECT_EQ(steps.back().stage, "toepassing");
        double costs = 0, emissions = 0, cost_share = 0, emission_share = 0;
        for (const StepShare& s : steps) {
            costs += s.kosten_baten;
            emissions += s.emissies;
            cost_share += s.kosten_baten_share;
            emission_share += s.emissies_share;
        }
        EXPECT_DOUBLE_EQ(costs, tables[u].sum->kosten_baten);
        EXPECT_DOUBLE_EQ(emissions, tables[u].sum->emissies);
        // Each share is a rounded quotient, so their sum may miss 1 by a few last digits.
        EXPECT_NEAR(cost_share, 1.0, 1e-12);
        EXPECT_NEAR(emission_share, 1.0, 1e-12);
    }
    // Each stage named by the template step it came from.
    const std::vector<std::vector<std::optional<std::size_t>>> positions = {
        {0, 1, 2}, {0, 1}, {0, 1, 2, 4, 5}, {0, 1, 2, 3, 4}, {0, 1, 2}};
    for (std::size_t u = 0; u < 5; ++u) {
        SCOPED_TRACE(pos_toepassingen[u]);
        const auto& steps = ex.applications[u].steps;
        const auto& keten = template_of(world.ketens, pos_toepassingen[u]);
        ASSERT_EQ(steps.size(), positions[u].size());
        for (std::size_t i = 0; i < steps.size(); ++i) {
            EXPECT_EQ(steps[i].position, positions[u][i]) << steps[i].stage;
            EXPECT_EQ(steps[i].name, keten[*steps[i].position]);
        }
    }
    // A table that gives "Op de kant" a transport of its own: a stage without a step in the
    // template, named by its step.
    World with_transport(true);
    with_transport.chains = load_chain_template_table(
        test::fixtures_dir() / "assessment" / chain_template_file_name(scoring::data_version_date));
    const auto kant = explain(with_transport.inputs(answers, {0.25, 0.25, 0.25, 0.25}, true), state)
                          .applications[1]
                          .steps;
    // The same application had two steps above; the extra transport comes between them and leaves
    // the last step at template position 1.
    ASSERT_EQ(kant.size(), 3u);
    EXPECT_EQ(kant[1].stage, "transport1");
    EXPECT_EQ(kant[1].position, std::nullopt);
    EXPECT_EQ(kant[1].name, "Transport per as");
    EXPECT_EQ(kant[2].position, std::optional<std::size_t>(1));

    // A chain whose costs sum to 0 has no shares rather than infinite ones.
    scoring::ChainTable t =
        scoring::ChainTable::from_keys({std::string("graafmachine"), std::nullopt, std::nullopt,
                                        std::nullopt, std::string("kant")});
    t.rows[0].kosten_baten = -2.0;
    t.rows[4].kosten_baten = 2.0;
    // The sum is set by hand to fit costs of -2 and 2. The emissions total is 1 and not 0, so that
    // share is a plain 0 while the cost share is NaN.
    t.sum = scoring::ChainRow{{}, 0.0, 1.0, 0.0, 0.0};
    const auto shares = step_shares(t);
    ASSERT_EQ(shares.size(), 2u);
    EXPECT_TRUE(std::isnan(shares[0].kosten_baten_share));
    EXPECT_EQ(shares[1].emissies_share, 0.0);
}

// Labels from the sorted population, in each of the three attempts, as the scoring gives them.
TEST(ScorePopulation, LabelsAsTheScoringInEveryAttempt) {
    // With distinct at 0, three rows in four take the value 3 and only the remaining quarter is
    // spread.
    struct Table {
        const char* name;
        std::size_t rows;
        std::size_t distinct;  // rows take this many different values
        LabelAttempt attempt;
    };
    for (const Table& tc : {Table{"spread", 500, 500, LabelAttempt::six_bins},
                            Table{"half_equal", 400, 0, LabelAttempt::ranks}}) {
        SCOPED_TRACE(tc.name);
        BenchmarkTable t;
        std::array<std::vector<double>, 4> cols;
        for (std::size_t i = 0; i < tc.rows; ++i) {
            // 997 is prime and no divisor of 7919, so the 500 rows of the spread table get 500
            // different values. In the other table 300 of 400 rows are equal; that block is wider
            // than a fifth of the population, so edges coincide with six and with five bins and
            // ranks are needed.
            const double x =
                tc.distinct == 0 && i % 4 != 0 ? 3.0 : static_cast<double>((i * 7919) % 997);
            cols[0].push_back(x);
            cols[1].push_back(x * 0.5);
            cols[2].push_back(x * 0.01);
            cols[3].push_back(x * 0.02);
        }
        for (std::size_t c = 0; c < 4; ++c) t.columns[c] = scoring::AspectColumn(cols[c]);
        scoring::compute_extremes(t);
        // The first and fourth rows are equal and match the table's rows at value 3, which tests
        // ties. The third lies outside the table, with -10 below the first column and 600 above
        // the second, so the normalisation differs from the table's own.
        const std::array<AspectValues, 5> user = {{{3, 1.5, 0.03, 0.06},
                                                   {500, 100, 2, 5},
                                                   {-10, 600, 0, 0},
                                                   {3, 1.5, 0.03, 0.06},
                                                   {990, 0, 9.9, 19}}};
        const AspectValues w{0.4, 0.2, 0.2, 0.2};
        const ScoringResult scored = score_against_benchmark(t, user, w);
        EXPECT_EQ(scored.attempt, tc.attempt);
        // Built from the same table, rows and weights as the scoring above; any difference would
        // put the population on another scale than the scores looked up in it.
        const detail::Normaliser nm = detail::make_normaliser(t, user, w);
        const ScorePopulation pop(t, nm, nullptr);
        std::vector<double> s;
        for (const auto& r : scored.rows) s.push_back(r.score);
        const ScorePopulation::Labelling l = pop.label(s);
        EXPECT_EQ(l.attempt, scored.attempt);
        for (std::size_t u = 0; u < 5; ++u) {
            ASSERT_TRUE(l.bins[u]);
            EXPECT_EQ(label_of(l.attempt, *l.bins[u]), scored.rows[u].label);
        }
    }
}

}  // namespace
}  // namespace slik::assessment

namespace slik::assessment {
namespace {

// Changes are rounded away from zero, so that the stated amount is enough: 3.401 becomes 3,41
// while 3.4 stays 3,40, and 0.0153 is 1.53 percentage points and becomes 1,6. A small change such
// as 0.004 gets more decimals instead of being blown up. For costs a positive change reads as
// lower.
TEST(ExplanationText, DutchLinesNeverShortOfTheChange) {
    struct Row {
        std::size_t aspect;
        std::optional<double> change;
        const char* text;
    };
    for (const Row& r :
         {Row{0, 3.401, "kosten 3,41 EUR/m3 lager"}, Row{0, -3.4, "kosten 3,40 EUR/m3 hoger"},
          Row{1, -1.2, "emissies 1,2 kg CO2-eq/m3 lager"},
          Row{1, -0.004, "emissies 0,004 kg CO2-eq/m3 lager"},
          Row{2, 0.0153, "volumes 1,6 procentpunt hoger"},
          Row{3, -0.5, "natuur en systeem 0,50 punt lager"},
          Row{2, std::nullopt, "volumes: niet haalbaar"}})
        EXPECT_EQ(aspect_change_text(r.aspect, {r.change, std::nullopt}), r.text);

    LabelExplanation e;
    // An application without a label gets an empty line instead of one with gaps.
    EXPECT_EQ(label_line(e), "");
    e.label = "A+";
    e.target_label = "A++";
    e.gap_points = 2.93;
    // The distance is rounded up as well, 2.93 to 3,0, so that it is not understated; the
    // certainty below is rounded to the nearest percent.
    EXPECT_EQ(label_line(e), "A+ · 3,0 punten tot A++");
    EXPECT_EQ(label_line(e, 0.824), "A+ · 82 % zeker · 3,0 punten tot A++");
    e.label = "A++";
    e.target_label = "A+";
    e.best = true;
    e.gap_points = 0.25;
    EXPECT_EQ(label_line(e), "A++ · 0,3 punten boven A+");
}

TEST(ExplanationText, TheDetailTexts) {
    LabelExplanation e;
    e.toepassing = "Oeverblokken";
    e.label = "A";
    e.score = 0.6349;
    e.percentile = 71.26;
    e.interval_low = 0.6;
    e.interval_high = 0.7012;
    e.target_label = "A+";
    e.gap_points = 6.63;
    // Scores and percentiles are rounded to the nearest tenth, 63.49 to 63,5, whereas the distance
    // of 6.63 is rounded up to 6,7.
    EXPECT_EQ(score_text(e), "63,5 punten");
    EXPECT_EQ(percentile_text(e), "hoger dan 71,3 % van de benchmarkscenario's");
    EXPECT_EQ(interval_text(e), "A: boven 60,0 tot en met 70,1 punten");
    EXPECT_EQ(distance_text(e), "6,7 punten tot A+");
    EXPECT_EQ(aspect_changes_heading(e), "Eén aspect alleen bereikt A+ bij");
    e.label = "D";
    // The lowest label includes its lower edge, so its text says "van" where the others say
    // "boven".
    EXPECT_EQ(interval_text(e), "D: van 60,0 tot en met 70,1 punten");
    e.best = true;
    e.target_label = "A+";
    EXPECT_EQ(aspect_changes_heading(e), "Eén aspect alleen zakt naar A+ bij");

    // A change that jumps past the target says where it lands.
    EXPECT_EQ(aspect_change_value(1, {-1.2, "A++"}, std::string("A+")),
              "1,2 kg CO2-eq/m3 lager (geeft A++)");
    EXPECT_EQ(aspect_change_value(1, {-1.2, "A+"}, std::string("A+")), "1,2 kg CO2-eq/m3 lager");
    EXPECT_EQ(aspect_change_value(0, {std::nullopt, std::nullopt}), "niet haalbaar");

    struct Share {
        double share;
        const char* text;
    };
    // Shares may be negative or exceed 100 % when a chain mixes costs and benefits. One that would
    // round to 0 without being 0 shows as "< 1 %", and NaN shows as a dash.
    for (const Share& s : {Share{0.425, "43 %"}, Share{-0.12, "-12 %"}, Share{1.3, "130 %"},
                           Share{-0.001, "< 1 %"}, Share{0.0, "0 %"}, Share{NaN, "–"}})
        EXPECT_EQ(share_text(s.share), s.text) << s.share;
    // A chain of two costs and a benefit, one emission and one avoided: every step is a
    // share of its own kind.
    std::vector<StepShare> chain(3);
    // Negative amounts are costs and positive ones benefits, each measured against its own total:
    // costs add up to 8, so 6 is 75 % and 2 is 25 %, while the single benefit of 4 is 100 %. For
    // emissions the signs are reversed, and a step of 0 belongs to neither kind.
    chain[0].kosten_baten = -6.0;
    chain[1].kosten_baten = -2.0;
    chain[2].kosten_baten = 4.0;
    chain[0].emissies = 3.0;
    chain[1].emissies = 0.0;
    chain[2].emissies = -1.5;
    struct Part {
        std::size_t aspect;
        double value;
        const char* amount;
        const char* part;
    };
    for (const Part& p :
         {Part{0, -6.0, "kosten 6,00", "75 % van de kosten"},
          Part{0, -2.0, "kosten 2,00", "25 % van de kosten"},
          Part{0, 4.0, "baten 4,00", "100 % van de baten"},
          Part{1, 3.0, "uitstoot 3,00", "100 % van de uitstoot"}, Part{1, 0.0, "0,00", "–"},
          Part{1, -1.5, "vermeden 1,50", "100 % van de vermeden uitstoot"},
          Part{1, NaN, "–", "–"}}) {
        EXPECT_EQ(step_amount_text(p.aspect, p.value), p.amount) << p.value;
        EXPECT_EQ(step_part_text(p.aspect, p.value, chain), p.part) << p.value;
    }

    StepShare step;
    step.kosten_baten_share = 0.5;
    step.emissies_share = 0.25;
    EXPECT_EQ(step_share_line(step), "kosten 50 % · emissies 25 %");
}

}  // namespace
}  // namespace slik::assessment
