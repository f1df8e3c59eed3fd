/*
 * Checks how the fraction form completes sand, silt and clay to 100, how an input on a page finds
 * the label it belongs to, and what the questionnaire's lists contain. A form test hands a fresh
 * ProjectAnswers to a FractionForm, edits rows by number and then reads both the form's texts and
 * the answers, which the form writes to while it settles. Rows 0, 1 and 2 are sand, silt and clay;
 * row 3 stays outside the sum. The label tests describe a page as a list of widgets and expect the
 * index of the winner back.
 */
#include "screens/questionnaire/fraction_completion.hpp"
#include "screens/questionnaire/option_association.hpp"
#include "screens/questionnaire/questionnaire_content.hpp"
#include "tests/screens/fraction_cases.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using slik::assessment::ProjectAnswers;
using slik::screens::FractionForm;

using slik::test::fraction_cases;
using slik::test::FractionCase;
using slik::test::Step;

// Plays one step of a case as a user would. An empty text needs the direct edit, as the loop over
// its characters would make no edit at all.
void apply(FractionForm& form, const Step& step) {
    if (step.one_edit || step.text.empty()) {
        form.edit(step.row, step.text);
        return;
    }
    // The text is read from the form again for each character, because the form may have changed
    // it after the previous one; the next character is added to what the user would then see.
    for (char c : step.text) form.edit(step.row, form.text(step.row) + c);
}

class FractionCompletion : public ::testing::TestWithParam<FractionCase> {};

TEST_P(FractionCompletion, SettlesOnTheExpectedTextsAndAnswers) {
    ProjectAnswers answers;
    FractionForm form(answers);
    for (const Step& s : GetParam().steps) apply(form, s);
    const auto& want = GetParam().shown;
    for (int row = 0; row < 4; ++row) {
        const std::string& shown = want[static_cast<std::size_t>(row)];
        const auto label = slik::screens::fraction_label(row);
        EXPECT_EQ(form.text(row), shown) << "row " << row;
        // An empty text means no answer at all, not an empty one. The row a case marks as refused
        // keeps its text as typed, and the other rows must be readable as whole numbers.
        if (shown.empty())
            EXPECT_FALSE(answers.contains(label)) << "row " << row;
        else if (row == GetParam().refused)
            EXPECT_EQ(std::get<std::string>(answers.get(label)), shown) << "row " << row;
        else
            EXPECT_EQ(answers.get_whole(label), std::stoll(shown)) << "row " << row;
    }
    // The sum is defined only when sand, silt and clay are all numbers, so a case with an empty
    // sand or a refused row among 0 to 2 stops here. A refused row 3 does not matter for it, and a
    // negative number means that no row is refused.
    if (want[0].empty() || (GetParam().refused >= 0 && GetParam().refused < 3)) return;
    // Whenever sand, silt and clay are answered they add up to 100 within 0..100.
    const long long sand = answers.get_whole("Zand fractie");
    const long long silt = answers.get_whole("Silt fractie");
    const long long clay = answers.get_whole("Klei fractie");
    EXPECT_EQ(sand + silt + clay, 100);
    EXPECT_TRUE(form.marker_drawn());
    EXPECT_EQ(form.marker_sand(), static_cast<double>(sand));
    EXPECT_EQ(form.marker_clay(), static_cast<double>(clay));
}

// The last argument makes the case's own name part of the test's name, so the names must be unique
// and consist of characters GoogleTest accepts there.
INSTANTIATE_TEST_SUITE_P(Table, FractionCompletion, ::testing::ValuesIn(fraction_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(FractionCompletion, ClearingSandKeepsTheOthersAndRemovesOnlyItsAnswer) {
    ProjectAnswers answers;
    FractionForm form(answers);
    apply(form, {0, "40"});
    // The first step has left 40, 60, 0 and 4. Emptying sand must not start a new completion,
    // which would change the others.
    form.edit(0, "");
    EXPECT_FALSE(answers.contains("Zand fractie"));
    EXPECT_EQ(form.text(0), "");
    EXPECT_EQ(form.text(1), "60");
    EXPECT_EQ(form.text(2), "0");
    EXPECT_EQ(form.text(3), "4");
}

TEST(FractionCompletion, LoneMinusIsStoredAsTypedButCompletesNothing) {
    ProjectAnswers answers;
    FractionForm form(answers);
    // A minus is the beginning of a negative number, so it is kept as text while the user goes on
    // typing, and nothing is worked out from it.
    form.edit(0, "-");
    EXPECT_EQ(std::get<std::string>(answers.get("Zand fractie")), "-");
    EXPECT_FALSE(answers.contains("Silt fractie"));
    EXPECT_EQ(form.text(3), "");
    EXPECT_FALSE(form.marker_drawn());
}

// Every value a user can type into one input in one edit settles, within bounded nesting.
TEST(FractionCompletion, EveryOneEditValueTerminatesWithBoundedNesting) {
    int deepest = 0;
    // Four rows times 341 values, each on a new form, so no result depends on an earlier edit. The
    // range goes well outside 0 to 100 on both sides.
    for (int row = 0; row < 4; ++row)
        for (int v = -120; v <= 220; ++v) {
            ProjectAnswers answers;
            FractionForm form(answers);
            form.edit(row, std::to_string(v));
            deepest = std::max(deepest, form.deepest_nesting());
            // Not every value answers all three rows, so the sum is checked only where there is
            // one.
            if (answers.contains("Zand fractie") && answers.contains("Silt fractie") &&
                answers.contains("Klei fractie")) {
                const long long s = answers.get_whole("Zand fractie");
                const long long si = answers.get_whole("Silt fractie");
                const long long c = answers.get_whole("Klei fractie");
                ASSERT_EQ(s + si + c, 100) << "row " << row << " value " << v;
                ASSERT_TRUE(s >= 0 && si >= 0 && c >= 0) << "row " << row << " value " << v;
            }
        }
    // Also after silt 0, where small negative sand values nest deepest.
    for (int v = -9; v <= -1; ++v) {
        ProjectAnswers answers;
        FractionForm form(answers);
        form.edit(1, "0");
        form.edit(0, std::to_string(v));
        deepest = std::max(deepest, form.deepest_nesting());
    }
    std::cout << "deepest nesting of edits: " << deepest << '\n';
    // An edit can set off further edits inside itself, each using stack; the bound makes a
    // completion that goes round in circles, or nearly so, fail here.
    EXPECT_LT(deepest, 400);
}

TEST(FractionCompletion, CompletionReadsNumbersStoredByThePanelAsWell) {
    ProjectAnswers answers;
    answers.put("Zand fractie", 20.0);
    // One answer is a double and the other a text, put in without the form. Both have to be read
    // as numbers: 100 - 20 - 30 leaves 50 for silt.
    answers.put("Klei fractie", std::string("30"));
    const auto f = slik::screens::complete_fractions(answers, "Klei fractie");
    EXPECT_EQ(f.sand, 20);
    EXPECT_EQ(f.silt, 50);
    EXPECT_EQ(f.clay, 30);
    EXPECT_FALSE(f.draw_marker);
}

TEST(OptionAssociation, BracketedPartsAreRemovedShortestFirst) {
    using slik::screens::remove_bracketed;
    // The opening and the closing tag go separately. A match up to the last bracket would take
    // "m3" along with them.
    EXPECT_EQ(remove_bracketed("[color=353839]m3[/color]"), "m3");
    // The spaces on both sides of the removed part stay, hence two in a row.
    EXPECT_EQ(remove_bracketed("zand (63um-2mm) en [b]x[/b]"), "zand  en x");
    EXPECT_EQ(remove_bracketed("open ( zonder einde"), "open ( zonder einde");
    // Either kind of closing bracket ends a part, so "(a]" is removed and the last bracket, now
    // without an opening one, stays.
    EXPECT_EQ(remove_bracketed("(a]b)"), "b)");
}

TEST(OptionAssociation, InputFindsItsOwnRowLabelInThePageLayout) {
    using slik::screens::PageWidget;
    const auto& options = slik::screens::questionnaire_pages()[2].options;
    const std::array<double, 4> ys{0.25, 0.4, 0.55, 0.7};
    std::vector<PageWidget> widgets;
    widgets.push_back({0.05, 0.95, false, ""});  // menu button
    for (std::size_t i = 0; i < 4; ++i) {
        // In the first row the input is at height 0.72 and its own label at 0.78, 0.06 away. The
        // label of the second row is at 0.63, 0.09 away at the same horizontal distance, so the
        // own label wins.
        widgets.push_back({0.6, 0.97 - ys[i], true, ""});
        // The unit is the nearest text, 0.06 to the side on the same height, and must still not be
        // chosen.
        widgets.push_back({0.66, 0.97 - ys[i], false, "[color=353839]%[/color]"});
        widgets.push_back({1.0, 1.03 - ys[i], false, options[i].label});
    }
    widgets.push_back({0.5, 0.95, false, "Fysische kwaliteit"});
    widgets.push_back({0.9, 0.05, false, "Berekenen"});
    const auto labels = slik::screens::all_option_labels();
    for (std::size_t i = 0; i < 4; ++i) {
        const auto winner = slik::screens::associate_option(widgets, 0.6, 0.97 - ys[i], labels);
        ASSERT_TRUE(winner.has_value());
        EXPECT_EQ(widgets[*winner].text, options[i].label);
    }
    // The horizontal distance is divided by 1.5 and the vertical one counts in full: 0.4 / 1.5 +
    // 0.06 is about 0.327.
    EXPECT_NEAR(slik::screens::association_distance(1.0, 0.78, 0.6, 0.72), 0.4 / 1.5 + 0.06, 1e-12);
}

TEST(OptionAssociation, EqualDistancesGoToTheMostRecentlyAddedAndUnitsNeverWin) {
    using slik::screens::PageWidget;
    const std::vector<std::string> labels{"A", "B", "km"};
    // "A" and "B" are both 0.1 from the height asked for, so the later one, index 1, wins. "km" is
    // nearer and even in the list of labels, but is a unit; the last widget is nearer still, but
    // is an input itself.
    const std::vector<PageWidget> widgets{{0.5, 0.6, false, "A"},
                                          {0.5, 0.4, false, "B"},
                                          {0.5, 0.51, false, "km"},
                                          {0.5, 0.505, true, "A"}};
    const auto winner = slik::screens::associate_option(widgets, 0.5, 0.5, labels);
    ASSERT_TRUE(winner.has_value());
    EXPECT_EQ(*winner, 1u);
    // A widget exactly at the position asked for, at distance 0, does not count as a label, so
    // there is no winner.
    EXPECT_FALSE(slik::screens::associate_option({{0.5, 0.5, false, "A"}}, 0.5, 0.5, labels));
}

TEST(QuestionnaireContent, ListsForTheVariablePanelAreFlattenedPageByPage) {
    const auto& l = slik::screens::questionnaire_lists();
    // An ASSERT, so that the indexes up to 9 below are not used on a shorter list.
    ASSERT_EQ(l.options.size(), 10u);
    EXPECT_EQ(l.options[0], "Hoeveelheid vrijkomende baggerspecie");
    EXPECT_EQ(l.options[3], "Toepassen op landbodem");
    EXPECT_EQ(l.options[9], "Organische fractie");
    EXPECT_EQ(l.options_short[7], "%Silt");
    EXPECT_EQ(l.txtinp_label[1], "Afstand");
    EXPECT_EQ(l.txtinp_units[0], "m3");
    // An input without a unit has an empty text in the list, so the entries after it keep their
    // places.
    EXPECT_EQ(l.txtinp_units[4], "");
}

}  // namespace
