// Comparing variants: what differs between their inputs is named, catalogue values included
// where the files hold them, and per application the aspect that moved its score most.

#include "session/assessment_comparison.hpp"

#include "common/errors.hpp"
#include "scoring/parameter_matrix.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace slik::session {
namespace {

// Checks how saved assessments are compared. Each test starts from variants that are equal apart
// from their name, changes a few fields in them and expects those changes back as named
// differences, notes, a largest change per application or rows of a table. The builder here scores
// the first five applications and gives the others a NaN score and no label. The workbooks passed
// as second argument are the catalogue that the variants are held against, so a variant with
// another digest earns a note.
ComparedVariant variant(std::string name) {
    ComparedVariant v;
    v.name = std::move(name);
    v.saved.answers = {{"Hoeveelheid vrijkomende baggerspecie", 10000.0},
                       {"Toepassen op landbodem", std::string("Klasse industrie")}};
    v.saved.workbooks = {{"Catalogus_outline_edit.xlsx", std::string(64, 'a')},
                         {"Invul_tabel_bdvariabelen_V9.xlsx", std::string(64, 'b')}};
    for (std::size_t k = 0; k < v.applications.size(); ++k) {
        VariantApplication& a = v.applications[k];
        a.application = std::string(assessment::alle_toepassingen[k]);
        a.scored = k < 5;
        a.feasible = true;
        a.label = a.scored ? std::optional<std::string>("B") : std::nullopt;
        a.score = a.scored ? 0.5 : std::nan("");
        a.subscores = {5, 5, 5, 5};
        a.aspects = {0.5, 0.5, 0.5, 0.5};
        a.steps = {{"transport", "Transport per schip", "Transport per schip", 1, 100, 10, 0, 0},
                   {"baggeren", "Snijkopzuiger", "Snijkopzuiger", 0, 50, 5, 0, 0}};
    }
    return v;
}

// Matches on kind and item together and gives null when the input is not listed, which the tests
// also use to prove that an equal input stays out. The pointer refers into the comparison's own
// list, so that comparison must outlive it.
const InputDifference* find(const Comparison& c, std::string_view kind, std::string_view item) {
    for (const InputDifference& d : c.differences)
        if (d.kind == kind && d.item == item) return &d;
    return nullptr;
}

TEST(AssessmentComparison, IdenticalVariantsDifferInNothing) {
    const Comparison c =
        compare_assessments({variant("A"), variant("B")}, variant("A").saved.workbooks);
    EXPECT_TRUE(c.differences.empty());
    EXPECT_TRUE(c.notes.empty());
    for (const ApplicationComparison& a : c.applications) {
        EXPECT_FALSE(a.label_differs || a.score_differs) << a.application;
        // The second variant is described against the first. A scored application without change
        // says so in words, while an unscored one stays empty.
        EXPECT_EQ(a.largest_change[1], a.variants[1].scored ? "geen verschil in de aspecten" : "");
    }
}

TEST(AssessmentComparison, NamesEachInputThatDiffersWithItsValueInEveryVariant) {
    ComparedVariant a = variant("A"), b = variant("B"), c = variant("C");
    b.saved.answers[0].second = 20000.0;
    c.saved.answers.pop_back();  // an answer one variant lacks
    c.saved.settings.asp_weights = {0.7, 0.1, 0.1, 0.1};
    c.saved.settings.check_state[4] = 0;
    // Position 1 counts from zero, so the difference is reported below as "stap 2".
    assessment::replace_keten(c.saved.ketens, "Storten", 1, "Per as");
    const Comparison cmp = compare_assessments({a, b, c}, a.saved.workbooks);

    const auto* volume = find(cmp, "Antwoord", "Hoeveelheid vrijkomende baggerspecie");
    ASSERT_NE(volume, nullptr);
    EXPECT_EQ(volume->values, (std::vector<std::string>{"10000", "20000", "10000"}));
    const auto* land = find(cmp, "Antwoord", "Toepassen op landbodem");
    ASSERT_NE(land, nullptr);
    // C lost this answer through pop_back; a missing answer still takes its place in the values,
    // which keep one entry per variant.
    EXPECT_EQ(land->values[2], "(geen antwoord)");
    const auto* weight = find(cmp, "Weging", "Kosten/baten");
    ASSERT_NE(weight, nullptr);
    EXPECT_EQ(weight->values, (std::vector<std::string>{"0,25", "0,25", "0,70"}));
    EXPECT_NE(find(cmp, "Schakelaar", "Emissies uit sediment"), nullptr);
    const auto* step = find(cmp, "Ketenstap", "Storten, stap 2");
    ASSERT_NE(step, nullptr);
    EXPECT_EQ(step->values[2], "Per as");
    // Only what differs is listed.
    EXPECT_EQ(cmp.differences.size(), 8u);
}

TEST(AssessmentComparison, AnotherCatalogueIsNamedByFingerprintAndItsChangedValues) {
    ComparedVariant a = variant("A"), b = variant("B");
    b.saved.workbooks[1].sha256 = std::string(64, 'c');
    a.saved.catalogue_values = {{"Kosten", "Transport per schip", 2.5},
                                {"CO2", "Transport per schip", 1.0}};
    b.saved.catalogue_values = {{"Kosten", "Transport per schip", 3.0},
                                {"CO2", "Transport per schip", 1.0}};
    const Comparison cmp = compare_assessments({a, b}, a.saved.workbooks);

    const auto* book = find(cmp, "Catalogus", "Invul_tabel_bdvariabelen_V9.xlsx");
    ASSERT_NE(book, nullptr);
    // Only the first 12 of the 64 digest characters are shown.
    EXPECT_EQ(book->values, (std::vector<std::string>{"bbbbbbbbbbbb", "cccccccccccc"}));
    EXPECT_EQ(find(cmp, "Catalogus", "Catalogus_outline.xlsx"), nullptr);
    const auto* cost = find(cmp, "Cataloguswaarde", "Kosten / Transport per schip");
    ASSERT_NE(cost, nullptr);
    // Catalogue values lose their trailing zeros, so 3.0 reads "3", whereas weights keep two
    // decimals, as in "0,70".
    EXPECT_EQ(cost->values, (std::vector<std::string>{"2,5", "3"}));
    EXPECT_EQ(find(cmp, "Cataloguswaarde", "CO2 / Transport per schip"), nullptr);

    // A's own workbooks are the ones compared with, so only B gets a note.
    ASSERT_EQ(cmp.notes.size(), 1u);
    EXPECT_NE(cmp.notes[0].find("B: gemaakt met een andere catalogus"), std::string::npos);
    EXPECT_NE(cmp.notes[0].find("Invul_tabel_bdvariabelen_V9.xlsx"), std::string::npos);
}

TEST(AssessmentComparison, TheLargestChangeIsTheWeighedAspectThatMovedMostAndTheStepBehindIt) {
    ComparedVariant a = variant("A"), b = variant("B");
    // A reference into b. Every comparison below copies b into its argument list, so a change made
    // through it must come before the call that has to see it.
    VariantApplication& storten = b.applications[0];
    storten.score = 0.45;
    storten.label = "C";
    storten.aspects = {0.3, 0.45, 0.5, 0.5};  // costs moved most
    storten.steps[0].kosten_baten = 400;      // through the transport
    const Comparison cmp = compare_assessments({a, b}, a.saved.workbooks);
    const ApplicationComparison& first = cmp.applications[0];
    EXPECT_TRUE(first.label_differs);
    EXPECT_TRUE(first.score_differs);
    EXPECT_EQ(first.largest_change[0], "");
    // Costs move by 0.25 * (0.3 - 0.5) = -0.05, shown times 100 as -5,0. Emissions move by only
    // 0.25 * (0.45 - 0.5) = -0.0125, so costs lead.
    EXPECT_EQ(first.largest_change[1],
              "Kosten/baten: -5,0 scorepunten, vooral door Transport per schip");
    // Each variant's own weights count: with none on costs, their whole share is gone.
    b.saved.settings.asp_weights = {0, 0.5, 0.25, 0.25};
    const Comparison weighed = compare_assessments({a, b}, a.saved.workbooks);
    // Costs go from 0.25 * 0.5 to 0 * 0.3, a loss of 12.5 points, and still outrank emissions,
    // which gain 0.5 * 0.45 - 0.25 * 0.5 = 10 points. The rfind at position 0 tests only how the
    // text begins, leaving the step open.
    EXPECT_EQ(weighed.applications[0].largest_change[1].rfind("Kosten/baten: -12,5", 0), 0u);
    // The equal weights have to come back first, otherwise costs would still lead with -12.5.
    // Emissions then give 0.25 * (0.1 - 0.5), or -10 points.
    b.saved.settings.asp_weights = {0.25, 0.25, 0.25, 0.25};
    storten.aspects = {0.5, 0.1, 0.5, 0.5};
    const Comparison emissions = compare_assessments({a, b}, a.saved.workbooks);
    EXPECT_EQ(emissions.applications[0].largest_change[1].rfind("Emissies: -10,0", 0), 0u);
}

TEST(AssessmentComparison, TheSavedValuesMakeTheMatrixTheyCameFrom) {
    SavedAssessment saved;
    // An assessment without catalogue values yields null, not an error.
    EXPECT_EQ(saved_matrix(saved), nullptr);
    saved.catalogue_values = {{"Kosten", "Per as", 1.0},
                              {"Kosten", "Per schip", std::nan("")},
                              {"CO2", "Per as", 3.0},
                              {"CO2", "Per schip", 4.0}};
    const auto m = saved_matrix(saved);
    ASSERT_NE(m, nullptr);
    // Rows keep the order in which they first appear. A NaN is a cell that exists and survives as
    // NaN, unlike the absent cell further down.
    EXPECT_EQ(m->row_labels(), (std::vector<std::string>{"Kosten", "CO2"}));
    EXPECT_EQ(m->cell("CO2", "Per schip"), 4.0);
    EXPECT_TRUE(std::isnan(m->cell("Kosten", "Per schip")));
    saved.catalogue_values.pop_back();  // a hole in the table
    // Two rows and two columns need four values; with CO2 / Per schip gone the three left cannot
    // fill the matrix.
    EXPECT_THROW(saved_matrix(saved), ValueError);

    saved.workbooks = {{"Catalogus_outline_edit.xlsx", std::string(64, 'a')}};
    // The file names differ by "_edit" but the digests are equal, so this counts as the same
    // catalogue.
    EXPECT_FALSE(other_catalogue(saved, {{"Catalogus_outline.xlsx", std::string(64, 'a')}}));
    EXPECT_TRUE(other_catalogue(saved, {{"Catalogus_outline.xlsx", std::string(64, 'b')}}));
    // With no workbooks recorded, sameness cannot be shown, so the answer is true even against an
    // empty list.
    EXPECT_TRUE(other_catalogue(SavedAssessment{}, {}));
}

TEST(AssessmentComparison, TakesTwoToFourVariants) {
    EXPECT_THROW(compare_assessments({variant("A")}, {}), ValueError);
    EXPECT_THROW(compare_assessments(
                     {variant("A"), variant("B"), variant("C"), variant("D"), variant("E")}, {}),
                 ValueError);
}

TEST(AssessmentComparison, TheTableHasOneRowPerVariantAndApplication) {
    ComparedVariant a = variant("A"), b = variant("B; met puntkomma");
    const Comparison cmp = compare_assessments({a, b}, a.saved.workbooks);
    const ComparisonTable t = comparison_table(cmp);
    // Two variants times eight applications. Rows run variant by variant, so row 7 is A's last
    // application and row 8 is B's first.
    ASSERT_EQ(t.rows.size(), 16u);
    EXPECT_EQ(t.rows[8][1].text, "B; met puntkomma");
    EXPECT_FALSE(t.rows[7][5].number);  // an unscored application has no score
    const std::string csv = comparison_csv(cmp);
    // The separator is a semicolon, so a name that contains one must be quoted here, while the
    // table cell above holds it bare. The leading line break pins the match to the start of a row.
    EXPECT_NE(csv.find("\r\n2;\"B; met puntkomma\";Storten;ja;B;0,5;5;5;5;5;nee;"),
              std::string::npos);
}

}  // namespace
}  // namespace slik::session
