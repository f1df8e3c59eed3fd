// The label stability on the small program directory: against the computation itself (zero
// spread), against itself (seeds) and against scoring every sample in full.

#include "assessment/label_explanation.hpp"
#include "assessment/label_stability.hpp"

#include "scoring/benchmark_loading.hpp"
#include "assessment/result_ordering.hpp"
#include "datagen/catalogue_source.hpp"
#include "tests/support/batches.hpp"
#include "tests/support/program_data.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace slik::assessment {
namespace {

// The catalogue is read on the first call and kept for the rest of the run, so the tests share one
// copy. It is handed out const: a test that wants other values has to change a copy.
const datagen::Catalogue& shipped_catalogue() {
    static const datagen::Catalogue c =
        datagen::load_catalogue(std::filesystem::path(SLIK_SOURCE_DIR) / "data" / "catalogue.json");
    return c;
}

// Loaded once and shared in the same way. The tests that flatten or widen the ranges take
// CatalogueRanges by value first, or the change would reach the tests that run after them.
const CatalogueRanges& shipped_ranges() {
    static const CatalogueRanges r = load_catalogue_ranges(
        catalogue_ranges_path(test::program_data().dir, scoring::data_version_date));
    return r;
}

// Holds what a computation needs besides the user's answers, so that one object can serve several
// runs. The benchmark is chosen by the constructor's sediment flag, and inputs() takes the flag
// again: both must be given the same value, or the scores are set against the benchmark of the
// other case.
struct World {
    scoring::Benchmark benchmark;
    ChainTemplateTable chains;
    Ketens ketens = initial_ketens();
    // The catalogue as shipped: every value at its central estimate.
    scoring::ParameterMatrix central = datagen::parameter_matrix(shipped_catalogue(), 1);

    explicit World(bool sediment)
        : benchmark(test::program_benchmark(sediment)), chains(test::program_chain_templates()) {}

    // Without a matrix the computation runs on the central estimates; a test that plays a user who
    // changed values passes its own. Both branches of the conditional are existing objects, so no
    // temporary matrix is made. The four weights are equal and add up to 1.
    ScoreInputs inputs(const ProjectAnswers& a, bool sediment,
                       const scoring::ParameterMatrix* matrix = nullptr) const {
        return ScoreInputs{a,
                           matrix ? *matrix : central,
                           test::program_data().laagdiktes,
                           benchmark.df_all_sum,
                           sediment,
                           {0.25, 0.25, 0.25, 0.25},
                           ketens,
                           chains};
    }
};

// A run without a result is recorded as a failure, and an empty StabilityResult lets the caller go
// on without dereferencing nothing. A test that expects no result has to call label_stability
// itself.
StabilityResult run(const ScoreInputs& in, const ScoreState& state, const CatalogueRanges& ranges,
                    StabilityOptions options) {
    auto r = label_stability(in, state, ranges, options);
    EXPECT_TRUE(r);
    return r ? *r : StabilityResult{};
}

// Compares doubles with exact equality, not within a tolerance. That holds only if both runs use
// the same draws and arrive at the same bits, which is what a fixed seed and the shortcut have to
// deliver.
void expect_same_figures(const StabilityResult& a, const StabilityResult& b) {
    for (std::size_t u = 0; u < scored_application_count; ++u) {
        SCOPED_TRACE(pos_toepassingen[u]);
        const ApplicationStability &x = a.applications[u], &y = b.applications[u];
        EXPECT_EQ(x.label, y.label);
        EXPECT_EQ(x.label_probabilities, y.label_probabilities);
        EXPECT_EQ(x.score_low, y.score_low);
        EXPECT_EQ(x.score_high, y.score_high);
        EXPECT_EQ(x.rank, y.rank);
        EXPECT_EQ(x.rank_probability, y.rank_probability);
    }
}

TEST(LabelStability, ZeroSpreadGivesTheComputedLabelForCertain) {
    for (const bool sediment : {true, false}) {
        SCOPED_TRACE(sediment);
        const World world(sediment);
        CatalogueRanges flat = shipped_ranges();
        // With both ends on the central value every draw returns that value, so each of the 50
        // samples repeats the ordinary computation.
        for (ValueRange& v : flat.values) v.laag = v.hoog = v.waarde;
        const ProjectAnswers answers = test::typical_batch();
        ScoreState state;
        const ScoreInputs in = world.inputs(answers, sediment);
        // The state starts empty and calculator comes first; the stability run then takes the
        // state as const and works from what the computation left there. The other tests keep the
        // same order.
        const AssessmentResult computed = calculator(in, state);
        const StabilityResult r = run(in, state, flat, {.samples = 50});
        // The matrix holds the same central values as the ranges, so there is no changed value to
        // tell about.
        EXPECT_TRUE(r.notes.empty());
        const DisplayOrder order = order_results(computed, "Beste resultaten");
        for (std::size_t u = 0; u < scored_application_count; ++u) {
            SCOPED_TRACE(pos_toepassingen[u]);
            const ApplicationStability& a = r.applications[u];
            ASSERT_TRUE(a.label);
            EXPECT_EQ(a.label, computed.labels[u].ce_label);
            // Exact equality is right here: 50 of 50 samples is exactly 1, and the other labels
            // have exactly 0, so the sum below carries no rounding either.
            EXPECT_EQ(a.label_probability, 1.0);
            double total = 0;
            for (const double p : a.label_probabilities) total += p;
            EXPECT_EQ(total, 1.0);
            EXPECT_EQ(a.score_low, a.score);
            EXPECT_EQ(a.score_high, a.score);
            EXPECT_EQ(a.rank_probability, 1.0);
            // Ranks count from 1 and follow the order in which the results are displayed: the
            // application at index 0 of the order has rank 1.
            EXPECT_EQ(a.rank, static_cast<std::size_t>(
                                  std::find(order.toep.begin(), order.toep.end(), a.toepassing) -
                                  order.toep.begin()) +
                                  1);
        }
    }
}

// A value the user changed is told about under each application whose chain reads it, in
// the catalogue's own names and at a precision a person reads.
TEST(LabelStability, EachApplicationHasTheNotesAboutItsOwnChain) {
    const World world(true);
    scoring::ParameterMatrix changed = world.central;
    // Turns a row and column name into indices for the matrix. Both names must exist: a name that
    // is not found gives the length of the list, which is past the last index.
    const auto at = [&](std::string_view row, std::string_view column) {
        const auto& r = changed.row_labels();
        const auto& c = changed.column_labels();
        return std::pair{
            static_cast<std::size_t>(std::find(r.begin(), r.end(), row) - r.begin()),
            static_cast<std::size_t>(std::find(c.begin(), c.end(), column) - c.begin())};
    };
    // Typed as 1,12 in the catalogue and read back through a formula: not quite 1.12.
    const auto [bank_row, bank_column] = at("kosten_uitvoering", "kant_h");
    changed.set_at(bank_row, bank_column, 1.1199999999999999);
    const auto [pipe_row, pipe_column] = at("kosten_transport", "transport_leiding");
    // Doubling makes the value differ from the central estimate whatever the catalogue holds, as
    // long as it is not zero.
    changed.set_at(pipe_row, pipe_column, changed.at(pipe_row, pipe_column) * 2);
    const ProjectAnswers answers = test::typical_batch();
    ScoreState state;
    const ScoreInputs in = world.inputs(answers, true, &changed);
    calculator(in, state);
    // The ranges are still the shipped ones, and it is the difference between their central values
    // and the changed matrix that produces the notes.
    const StabilityResult r = run(in, state, shipped_ranges(), {.samples = 20});
    // One note for each of the two changed values in the list of the whole run, however many
    // applications repeat it.
    ASSERT_EQ(r.notes.size(), 2u);
    const auto notes_of = [&](std::string_view application) {
        for (const ApplicationStability& a : r.applications)
            if (a.toepassing == application) return a.notes;
        return std::vector<std::string>{};
    };
    const std::vector<std::string> bank = notes_of("Op de kant");
    ASSERT_EQ(bank.size(), 1u);
    EXPECT_NE(bank[0].find("kosten_uitvoering op blad Op de kant: uw waarde 1,12 in plaats van 2"),
              std::string::npos)
        << bank[0];
    // The note names the sheet, Op de kant, and not the column label kant_h. The next check
    // catches a value printed with all its digits instead of rounded to 1,12.
    EXPECT_EQ(bank[0].find("kant_h"), std::string::npos);
    EXPECT_EQ(bank[0].find("1,1199"), std::string::npos);
    // The pipeline carries the sediment to the meadow depot and to the transit depot.
    for (const char* piped : {"Weilanddepot", "Oeverblokken", "Dijkversterking"}) {
        const std::vector<std::string> n = notes_of(piped);
        ASSERT_EQ(n.size(), 1u) << piped;
        EXPECT_NE(n[0].find("kosten_transport op blad Transport per leiding"), std::string::npos);
    }
    // This chain reads neither of the two changed values, so a note here would mean that notes are
    // handed to every application.
    EXPECT_TRUE(notes_of("Storten").empty());
}

TEST(LabelStability, TheSeedFixesTheFigures) {
    const World world(true);
    const ProjectAnswers answers = test::typical_batch();
    ScoreState state;
    const ScoreInputs in = world.inputs(answers, true);
    calculator(in, state);
    const StabilityResult a = run(in, state, shipped_ranges(), {.samples = 200, .seed = 7});
    const StabilityResult again = run(in, state, shipped_ranges(), {.samples = 200, .seed = 7});
    expect_same_figures(a, again);
    const StabilityResult other = run(in, state, shipped_ranges(), {.samples = 200, .seed = 8});
    // One differing application is enough. Two seeds may well give the same label probabilities
    // for an application whose label is far from an edge.
    bool differs = false;
    for (std::size_t u = 0; u < scored_application_count; ++u)
        differs |=
            other.applications[u].score_low != a.applications[u].score_low ||
            other.applications[u].label_probabilities != a.applications[u].label_probabilities;
    EXPECT_TRUE(differs);
}

// The shortcut through the benchmark's sorted scores gives what scoring every sample in full
// gives, sample for sample; with other draws the probabilities agree within sampling error.
TEST(LabelStability, AgreesWithScoringEverySampleInFull) {
    struct Case {
        const char* name;
        bool polluted, sediment;
        double widen;  // the spread of every range times this, about its central value
    };
    const Case cases[] = {{"typical", false, true, 1},
                          {"polluted", true, true, 1},
                          {"typical_no_sediment", false, false, 1},
                          {"typical_wide", false, true, 6}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const World world(c.sediment);
        CatalogueRanges ranges = shipped_ranges();
        // Each side is stretched separately about the central value, so a skewed range stays
        // skewed. With widen 6, a range of 4, 6, 9 becomes 6 - 6 * 2 = -6 to 6 + 6 * 3 = 24; with
        // widen 1 it stays as it is, apart from rounding.
        for (ValueRange& v : ranges.values) {
            v.laag = v.waarde - c.widen * (v.waarde - v.laag);
            v.hoog = v.waarde + c.widen * (v.hoog - v.waarde);
        }
        const ProjectAnswers answers = c.polluted ? test::polluted_batch() : test::typical_batch();
        ScoreState state;
        const ScoreInputs in = world.inputs(answers, c.sediment);
        calculator(in, state);
        constexpr std::size_t n = 400;
        // Both runs use seed 11 and so the same draws; only the route to the score differs. That
        // is why the figures can be compared exactly.
        const StabilityResult fast = run(in, state, ranges, {.samples = n, .seed = 11});
        const StabilityResult full =
            run(in, state, ranges, {.samples = n, .seed = 11, .brute_force = true});
        expect_same_figures(fast, full);
        // Brute force counts each sample as a full computation. The fast run has to stay below
        // that number, or the shortcut was not used for a single sample.
        EXPECT_EQ(full.full_computations, n);
        // The polluted batch's landfill chain lies beyond the small benchmark's costs.
        if (!c.polluted) {
            EXPECT_LT(fast.full_computations, n);
        }
        if (c.widen > 1) {
            EXPECT_GT(fast.full_computations, 0u) << "the wide ranges leave the benchmark's";
        }

        // Near a label edge the label is neither certain nor impossible.
        const Explanation ex = explain(in, state);
        // Looks for the application with the smallest gap in points. Those that have the best
        // label or no gap are passed over. With gaps of 0.8 and 0.3 the second is taken.
        std::size_t nearest = 0;
        double gap = INFINITY;
        for (std::size_t u = 0; u < scored_application_count; ++u)
            if (ex.applications[u].gap_points && !ex.applications[u].best &&
                *ex.applications[u].gap_points < gap) {
                gap = *ex.applications[u].gap_points;
                nearest = u;
            }
        SCOPED_TRACE(pos_toepassingen[nearest]);
        // Strictly between 0 and 1: among the 400 samples some must keep the computed label and
        // some must lose it.
        EXPECT_GT(fast.applications[nearest].label_probability, 0.0);
        EXPECT_LT(fast.applications[nearest].label_probability, 1.0);

        // Another seed gives other draws, so this run is an independent estimate of the same
        // probabilities and can only agree within sampling error.
        const StabilityResult others =
            run(in, state, ranges, {.samples = n, .seed = 12, .brute_force = true});
        for (std::size_t u = 0; u < scored_application_count; ++u)
            for (std::size_t l = 0; l < label_names.size(); ++l) {
                const double p = fast.applications[u].label_probabilities[l];
                const double q = others.applications[u].label_probabilities[l];
                // Both proportions estimate the same probability, so their mean serves for the
                // standard error. At p = q = 0.5 and n = 400 the bound is 5 * sqrt(0.5 / 400) +
                // 0.0025, about 0.179. At p = q = 0 the root vanishes and just the one sample,
                // 0.0025, is left.
                const double pooled = (p + q) / 2;
                // Five standard errors of a difference of two proportions, and one sample.
                EXPECT_LE(std::abs(p - q), 5 * std::sqrt(2 * pooled * (1 - pooled) / n) + 1.0 / n)
                    << pos_toepassingen[u] << " " << label_names[l];
            }
    }
}

TEST(LabelStability, ACancelledRunGivesNothing) {
    const World world(true);
    const ProjectAnswers answers = test::typical_batch();
    ScoreState state;
    const ScoreInputs in = world.inputs(answers, true);
    calculator(in, state);
    // The flag is already set when the run starts, so the outcome does not depend on timing. The
    // run gets a pointer to it, so the flag has to outlive the call.
    std::atomic<bool> cancel{true};
    EXPECT_FALSE(label_stability(in, state, shipped_ranges(), {.samples = 100, .cancel = &cancel}));
}

TEST(SampledValues, CentredOnTheUsersValue) {
    // The numbers are laag, waarde and hoog. Each entry stands for one case: unchanged, doubled,
    // sign turned, central value 0, emptied in the matrix, and a column the matrix does not have.
    const CatalogueRanges ranges{{
                                     {"kosten_uitvoering", "graafmachine", 4, 6, 9},
                                     {"CO2_uitvoering", "graafmachine", 0.8, 1.2, 1.8},
                                     {"volume_vermindering", "graafmachine", -20, -10, -5},
                                     {"hoogwaardig hergebruik", "storten_h", 0, 0, 1},
                                     {"kosten_transport", "transport_as", 0.18, 0.25, 0.35},
                                     {"kosten_uitvoering", "bestaat_niet", 1, 2, 3},
                                 },
                                 {}};
    const std::vector<std::string> rows = {"kosten_uitvoering", "CO2_uitvoering",
                                           "volume_vermindering", "hoogwaardig hergebruik",
                                           "kosten_transport"};
    const std::vector<std::string> columns = {"graafmachine", "storten_h", "transport_as"};
    // Row by row, three columns to a row, in the order of the two name lists above. NaN marks an
    // empty cell.
    const std::vector<double> values = {
        6,   NaN, NaN,   // kosten_uitvoering: unchanged
        2.4, NaN, NaN,   // CO2_uitvoering: doubled
        5,   NaN, NaN,   // volume_vermindering: the sign turned
        NaN, 2,   NaN,   // hoogwaardig hergebruik: 2 where the central value is 0
        NaN, NaN, NaN};  // kosten_transport: emptied
    std::vector<StabilityNote> found;
    const auto sampled =
        sampled_values(ranges, scoring::ParameterMatrix(rows, columns, values), found);
    std::vector<std::string> notes;
    for (const StabilityNote& n : found) notes.push_back(n.text);
    EXPECT_EQ(found[3].row, "kosten_transport");
    EXPECT_EQ(found[3].column, "transport_as");
    // Six ranges give four sampled values: the emptied cell and the unknown column have no value
    // to centre on and leave only a note.
    ASSERT_EQ(sampled.size(), 4u);
    // The ends come out of a multiplication or addition, so they are compared within a few units
    // in the last place.
    const auto expect_range = [](const SampledValue& v, double laag, double modus, double hoog) {
        EXPECT_DOUBLE_EQ(v.laag, laag) << v.row;
        EXPECT_DOUBLE_EQ(v.modus, modus) << v.row;
        EXPECT_DOUBLE_EQ(v.hoog, hoog) << v.row;
    };
    expect_range(sampled[0], 4, 6, 9);
    // The range scales with the value: 2.4 / 1.2 = 2, so 0.8 and 1.8 become 1.6 and 3.6.
    expect_range(sampled[1], 1.6, 2.4, 3.6);
    // The factor is 5 / -10 = -0.5, which turns -20 into 10 and -5 into 2.5. The ends have to
    // change places to keep laag below hoog.
    expect_range(sampled[2], 2.5, 5, 10);
    // A central value of 0 allows no ratio, so the distances are kept instead: 0 below and 1 above
    // the user's 2.
    expect_range(sampled[3], 2, 2, 3);
    // The notes follow the order of the ranges, and the unchanged first value has none. The
    // indices below depend on that.
    ASSERT_EQ(notes.size(), 5u);
    EXPECT_NE(notes[0].find("CO2_uitvoering op blad Graafmachine: uw waarde 2,4 in plaats van "
                            "1,2; getrokken tussen 1,6 en 3,6"),
              std::string::npos)
        << notes[0];
    EXPECT_NE(notes[2].find("dezelfde absolute bandbreedte"), std::string::npos) << notes[2];
    EXPECT_NE(notes[3].find("kosten_transport op blad Transport per as is leeg"), std::string::npos)
        << notes[3];
    EXPECT_NE(notes[4].find("bestaat_niet staat niet in de catalogus"), std::string::npos)
        << notes[4];
}

// A spread carried over to a changed value never reaches past what the parameter can mean:
// a score of 9,5 where the shipped 8 spans 7 to 9 would otherwise be drawn up to 10,69.
TEST(SampledValues, NeverLeaveTheDomain) {
    CatalogueRanges ranges{{{"Natuur flow en ontwikkelling", "oever_h", 7, 8, 9},
                            {"kosten_uitvoering", "oever_h", 15, 25, 40}},
                           {}};
    // The first parameter is bounded on both sides, from 0 to 10; nullopt leaves the second
    // without an upper limit.
    ranges.domains.domains = {{"Natuur flow en ontwikkelling", 0.0, true, 10.0, true, ""},
                              {"kosten_uitvoering", 0.0, true, std::nullopt, true, ""}};
    const std::vector<double> values = {9.5, 1.0};  // both changed by the user
    std::vector<StabilityNote> notes;
    const auto sampled = sampled_values(
        ranges,
        scoring::ParameterMatrix({"Natuur flow en ontwikkelling", "kosten_uitvoering"}, {"oever_h"},
                                 values),
        notes);
    ASSERT_EQ(sampled.size(), 2u);
    EXPECT_DOUBLE_EQ(sampled[0].laag, 7 * 9.5 / 8);
    // The scaled end would be 9 * 9.5 / 8 = 10.6875. It is replaced by the limit itself, hence the
    // exact comparison, while the user's own 9.5 stays the mode.
    EXPECT_EQ(sampled[0].hoog, 10.0);
    EXPECT_EQ(sampled[0].modus, 9.5);
    EXPECT_DOUBLE_EQ(sampled[1].laag, 0.6);  // inside the domain: not cut
    // Two notes for the changed values and one more for the cut, which comes directly after the
    // note of the value it belongs to.
    ASSERT_EQ(notes.size(), 3u);
    EXPECT_NE(notes[1].text.find("begrensd door het domein (van 0 tot en met 10)"),
              std::string::npos)
        << notes[1].text;
    double highest = 0;
    // The draws must stay under the limit but also come near it. About 5 in 100 draws from the
    // range 8.3125, 9.5, 10 lie above 9.8, so 20000 samples reach it easily.
    for (std::size_t s = 0; s < 20000; ++s) highest = std::max(highest, draw(sampled[0], 7, s, 0));
    EXPECT_LE(highest, 10.0);
    EXPECT_GT(highest, 9.8);
}

// The draws are pinned: the same seed gives the same values on every platform and thread
// count, and they follow the triangular distribution.
TEST(Draw, TriangularAndTheSameEverywhere) {
    const SampledValue v{"r", "c", 2.0, 3.0, 6.0};
    // A draw depends only on its arguments: the range, the seed, the sample and the last index. No
    // generator state passes from one draw to the next, so order and threads cannot matter. The
    // three checks that follow change one argument at a time.
    EXPECT_EQ(draw(v, 1, 0, 0), draw(v, 1, 0, 0));
    EXPECT_NE(draw(v, 1, 0, 0), draw(v, 1, 1, 0));
    EXPECT_NE(draw(v, 1, 0, 0), draw(v, 1, 0, 1));
    EXPECT_NE(draw(v, 1, 0, 0), draw(v, 2, 0, 0));
    // Hexadecimal literals give the exact bits, here about 4.08. Any change in the generator or in
    // the order of the arithmetic shows up, and it would also change the figures users get for a
    // given seed.
    EXPECT_EQ(draw(v, 1, 0, 0), 0x1.054333e25cca9p+2);
    EXPECT_EQ(draw(v, 1, 1, 0), 0x1.9838b5d821d9cp+1);
    EXPECT_EQ(draw(v, 20210618, 999, 87), 0x1.6f1b47130fa16p+1);
    // A range without width must give the value itself, not the NaN of a division by hoog - laag.
    // The zero spread test relies on this.
    EXPECT_EQ(draw({"r", "c", 4.0, 4.0, 4.0}, 1, 0, 0), 4.0);

    constexpr std::size_t n = 100000;
    double sum = 0, below_mode = 0;
    for (std::size_t s = 0; s < n; ++s) {
        const double x = draw(v, 3, s, 5);
        // ASSERT stops at the first draw out of range instead of reporting up to 100000 of them.
        ASSERT_GE(x, 2.0);
        ASSERT_LE(x, 6.0);
        sum += x;
        below_mode += x < 3.0;
    }
    // The mean of a triangular distribution is the mean of its three corners, 11 / 3, and the
    // share below the mode is 1 / 4. Both tolerances are about seven standard errors at this n,
    // and the seed is fixed, so the outcome does not vary between runs.
    EXPECT_NEAR(sum / n, (2.0 + 3.0 + 6.0) / 3, 0.02);
    EXPECT_NEAR(below_mode / n, (3.0 - 2.0) / (6.0 - 2.0), 0.01);
}

TEST(ShippedRanges, EveryRangedValueTheChainsCanUse) {
    const CatalogueRanges& r = shipped_ranges();
    std::size_t expected = 0;
    for (const auto& column : shipped_catalogue().columns)
        for (const auto& [row, e] : column.values) {
            // Columns with one of these three words in their label are not scored and must have no
            // range.
            const bool scored = column.label.find("terreinophoging") == std::string::npos &&
                                column.label.find("afdekken") == std::string::npos &&
                                column.label.find("wegophoging") == std::string::npos;
            // A value with only one end, or none, has no spread to draw from.
            if (!scored || std::isnan(e.laag) || std::isnan(e.hoog)) continue;
            ++expected;
            const auto& row_key = row;  // a structured binding no lambda may capture
            const auto it = std::find_if(r.values.begin(), r.values.end(), [&](const auto& v) {
                return v.row == row_key && v.column == column.label;
            });
            // Has to stop the test here, because the lines below dereference the iterator.
            ASSERT_NE(it, r.values.end()) << row << " " << column.label;
            EXPECT_EQ(it->laag, e.laag);
            EXPECT_EQ(it->waarde, e.waarde);
            EXPECT_EQ(it->hoog, e.hoog);
        }
    // The loop shows that no expected range is missing; the equal count shows that there are no
    // others besides.
    EXPECT_EQ(r.values.size(), expected);
}

}  // namespace
}  // namespace slik::assessment
