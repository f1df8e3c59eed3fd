// Why an application got its label, on the results screen: the detail popup behind the line
// under each label, and the shares of the steps in the chain editor.

#include "tests/support/results_world.hpp"

#include "assessment/application_chains.hpp"
#include "assessment/explanation_text.hpp"
#include "screens/results/label_detail.hpp"
#include "screens/ui/dropdown.hpp"
#include "screens/ui/image_button.hpp"
#include "screens/ui/label.hpp"
#include "screens/ui/popup.hpp"

#include <QAbstractButton>
#include <QApplication>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>

namespace slik::test {
namespace {

using assessment::LabelExplanation;

QString q(const std::string& s) { return QString::fromStdString(s); }

// A null root or a missing label gives a marker text that holds the widget's name, such as
// "<detail_score ontbreekt>". The comparison in the test then fails with a readable message
// instead of ending in a null pointer.
std::string text_in(QWidget* root, const QString& name) {
    auto* label = root ? root->findChild<ui::Label*>(name) : nullptr;
    return label ? label->raw_text().toStdString() : "<" + name.toStdString() + " ontbreekt>";
}

// The fatal assertion leaves only this helper, so after a null widget the calling test goes on.
// Both events are delivered to w itself, whatever widget lies above it on the screen.
void press(QWidget* w) {
    ASSERT_NE(w, nullptr);
    QTest::mousePress(w, Qt::LeftButton);
    QTest::mouseRelease(w, Qt::LeftButton);
}

// Looks the application up by name in the explanation the last refresh left behind. An unknown
// name throws, which the test framework reports as a failure of the running test, so callers need
// no check of their own.
const LabelExplanation& explanation_of(ResultsWorld& w, const std::string& application) {
    for (const LabelExplanation& e : w.refresh().explanation().applications)
        if (e.toepassing == application) return e;
    throw std::runtime_error("geen toelichting bij " + application);
}

// Every figure of the popup against the explanation of the last refresh.
void expect_popup_shows(ui::Popup* popup, const LabelExplanation& e) {
    // A missing popup has to stop here, because every check below goes through its content.
    ASSERT_NE(popup, nullptr);
    EXPECT_EQ(popup->title(), screens::label_detail_title(e));
    QWidget* c = popup->content();
    EXPECT_EQ(text_in(c, QStringLiteral("detail_score")),
              assessment::score_text(e) + ", " + assessment::percentile_text(e));
    EXPECT_EQ(text_in(c, QStringLiteral("detail_interval")), assessment::interval_text(e));
    EXPECT_EQ(text_in(c, QStringLiteral("detail_distance")), assessment::distance_text(e));
    // The best application has no better one to be distant from, so its figure carries the caption
    // of a margin.
    EXPECT_EQ(text_in(c, QStringLiteral("detail_distance_caption")), e.best ? "Marge" : "Afstand");
    for (std::size_t a = 0; a < 4; ++a)
        EXPECT_EQ(text_in(c, QStringLiteral("detail_aspect:%1").arg(a)),
                  assessment::aspect_change_value(a, e.aspect_changes[a], e.target_label));
    // Without steps the loop below would compare nothing and the check would pass emptily.
    ASSERT_FALSE(e.steps.empty());
    for (std::size_t i = 0; i < e.steps.size(); ++i) {
        const assessment::StepShare& s = e.steps[i];
        const QString n = QString::number(i);
        // A step name may hold a line break, while the popup shows it on one line: "Toepassen
        // als\nOeverblokken" has to appear as "Toepassen als Oeverblokken". The rfind() at
        // position 0 tests only the beginning, so the label may carry more text after the name.
        std::string name = s.name;
        std::replace(name.begin(), name.end(), '\n', ' ');
        EXPECT_EQ(text_in(c, QStringLiteral("detail_step:") + n).rfind(name, 0), 0u);
        EXPECT_EQ(text_in(c, QStringLiteral("detail_cost:") + n),
                  assessment::dutch_number(s.kosten_baten, 2));
        EXPECT_EQ(text_in(c, QStringLiteral("detail_emission:") + n),
                  assessment::dutch_number(s.emissies, 2));
        // The shares are drawn by bars and not by labels, so they are looked up by their own type
        // and compared through the text the bar reports.
        auto* cost = c->findChild<screens::ShareBar*>(QStringLiteral("detail_cost_share:") + n);
        auto* emission =
            c->findChild<screens::ShareBar*>(QStringLiteral("detail_emission_share:") + n);
        ASSERT_NE(cost, nullptr);
        ASSERT_NE(emission, nullptr);
        EXPECT_EQ(cost->text(), q(assessment::share_text(s.kosten_baten_share)));
        EXPECT_EQ(emission->text(), q(assessment::share_text(s.emissies_share)));
    }
}

// Presses the line of each application in turn and compares the popup with the explanation of the
// same refresh. The two batches each get a world of their own, so nothing of the first carries
// over into the second.
TEST(LabelDetail, ThePressOnTheLineOpensThePopupWithTheFiguresOfTheRefresh) {
    for (const auto& batch : {typical_batch(), polluted_batch()}) {
        ResultsWorld w(batch);
        w.page().step_to_refresh();
        for (std::string_view a : assessment::pos_toepassingen) {
            SCOPED_TRACE(std::string(a));
            const QString name = q(std::string(a));
            auto* line = w.find<QAbstractButton>(QStringLiteral("label_line:") + name);
            ASSERT_NE(line, nullptr);
            // The line stands above the row's button: the press reaches the line, not the
            // chain editor.
            EXPECT_EQ(w.page().childAt(line->geometry().center()), line);
            // Since press() hands its events straight to the line, the childAt() check above is
            // what shows that a user's press would land there as well. The missing "dropdown2"
            // button afterwards shows that the chain editor stayed closed.
            press(line);
            EXPECT_EQ(w.find<ui::ImageButton>(QStringLiteral("dropdown2")), nullptr);
            expect_popup_shows(w.page().detail_popup(), explanation_of(w, std::string(a)));
            // Closed before the next application, so that each press has to open the popup itself.
            w.page().detail_popup()->dismiss();
        }
    }
}

// One popup is opened and then lives through two refreshes: the first succeeds and has to refill
// it, the second fails and has to close it.
TEST(LabelDetail, AnOpenPopupFollowsEveryRefreshAndClosesWhenOneFails) {
    ResultsWorld w;
    w.page().step_to_refresh();
    w.page().label_detail_popup(QStringLiteral("Oeverblokken"));
    ui::Popup* popup = w.page().detail_popup();
    ASSERT_NE(popup, nullptr);
    // Kept as a copy of the text, because the refresh below changes what the popup shows.
    const std::string before = text_in(popup->content(), QStringLiteral("detail_score"));

    // Without the costs aspect the scores move, and no change of costs reaches another label.
    w.page().aspect_check(0, false);
    w.page().step_to_refresh();
    // The same pointer means that the open popup was refilled, not replaced by a new one.
    ASSERT_EQ(w.page().detail_popup(), popup);
    // Looked up after the refresh, so the popup is held against the new figures.
    const LabelExplanation& e = explanation_of(w, "Oeverblokken");
    expect_popup_shows(popup, e);
    EXPECT_NE(text_in(popup->content(), QStringLiteral("detail_score")), before);
    // Without a target label there is no other label to reach, and the text for that case is
    // already covered by expect_popup_shows().
    if (e.target_label) {
        EXPECT_EQ(text_in(popup->content(), QStringLiteral("detail_aspect:0")), "niet haalbaar");
    }

    // A refresh cannot succeed without the sand fraction. Figures of an earlier computation must
    // not stay open then, so the page has to give up its popup.
    w.answers().remove(assessment::keys::sand);
    w.page().step_to_refresh();
    EXPECT_EQ(w.page().detail_popup(), nullptr);
}

// Goes through the editor of every application twice over: from the explained steps to the labels,
// and from the steps of the template back to the explanation. After that one step is changed, to
// see its share go and return with the next refresh.
TEST(ChainEditor, EachStepShowsItsSharesOfTheLastRefreshUntilItIsChanged) {
    ResultsWorld w;
    w.page().step_to_refresh();
    for (std::string_view a : assessment::pos_toepassingen) {
        SCOPED_TRACE(std::string(a));
        w.page().keten_popup(q(std::string(a)));
        QApplication::processEvents();
        const LabelExplanation& e = explanation_of(w, std::string(a));
        for (const assessment::StepShare& s : e.steps) {
            // A step without a position has no place in the editable chain; its share stands in
            // the one label "aandeel:vast". That label has other text in front, hence the
            // comparison of its end only.
            if (!s.position) {
                auto* label = w.find<ui::Label>(QStringLiteral("aandeel:vast"));
                ASSERT_NE(label, nullptr);
                EXPECT_TRUE(label->raw_text().endsWith(q(assessment::step_share_line(s))));
                continue;
            }
            // The position must point at the step of the same name, otherwise a share would stand
            // beside the wrong step.
            EXPECT_EQ(w.page().ketens()[assessment::template_index(a)][*s.position], s.name);
            EXPECT_EQ(text_in(&w.page(), QStringLiteral("aandeel:%1").arg(*s.position)),
                      assessment::step_share_line(s));
        }
        // A step of the template that is no stage of the evaluated chain ("Fysische
        // verbetering") says so.
        const auto& keten = w.page().ketens()[assessment::template_index(a)];
        // Here q is an index and hides the helper q() of this file. Comparing it with an empty
        // position gives false, so a step without a position never counts as a match.
        for (std::size_t q = 0; q < keten.size(); ++q) {
            if (std::any_of(e.steps.begin(), e.steps.end(),
                            [q](const assessment::StepShare& s) { return s.position == q; }))
                continue;
            EXPECT_EQ(text_in(&w.page(), QStringLiteral("aandeel:%1").arg(q)),
                      "niet apart berekend")
                << keten[q];
        }
    }

    // A step changed since the refresh has no share until the next one.
    w.page().keten_popup(QStringLiteral("Storten"));
    press(w.find<ui::ImageButton>(QStringLiteral("transport")));
    ui::DropDown* list = nullptr;
    // Several lists can carry this name, so the one that is open is taken.
    for (auto* d : w.window().findChildren<ui::DropDown*>(QStringLiteral("Storten?1")))
        if (d->is_open()) list = d;
    ASSERT_NE(list, nullptr);
    // The third entry is transport "as", as the step shows after the refresh below.
    press(list->items()[2]);
    // Only the changed position loses its share. Its neighbour at position 0 still shows the
    // figures of the last refresh, as nothing has been computed since.
    EXPECT_EQ(text_in(&w.page(), QStringLiteral("aandeel:1")), "aandeel na Ververs score");
    EXPECT_EQ(text_in(&w.page(), QStringLiteral("aandeel:0")),
              assessment::step_share_line(explanation_of(w, "Storten").steps[0]));
    w.page().step_to_refresh();
    // Opened again after the refresh, so the labels are read from an editor that shows the new
    // computation.
    w.page().keten_popup(QStringLiteral("Storten"));
    // Shows that the choice made in the list reached the computation, and not just the screen.
    EXPECT_EQ(explanation_of(w, "Storten").steps[1].step, "as");
    EXPECT_EQ(text_in(&w.page(), QStringLiteral("aandeel:1")),
              assessment::step_share_line(explanation_of(w, "Storten").steps[1]));
}

}  // namespace
}  // namespace slik::test
