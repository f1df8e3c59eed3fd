// How sure each label is, on the results screen: the samples run on a worker thread after
// the refresh, and only the run of the computation on screen ever reaches the line under a
// label and the detail popup.

#include "tests/support/results_world.hpp"

#include "assessment/explanation_text.hpp"
#include "assessment/label_stability.hpp"
#include "assessment/stability_text.hpp"
#include "screens/results/label_detail.hpp"
#include "screens/results/stability_block.hpp"
#include "screens/ui/label.hpp"
#include "screens/ui/popup.hpp"
#include "screens/ui/text_input.hpp"

#include <QAbstractButton>
#include <QApplication>
#include <QDeadlineTimer>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>

namespace slik::test {
namespace {

QString q(const std::string& s) { return QString::fromStdString(s); }

// Runs the event loop while it waits, because a result from a worker thread reaches the page
// through events. The condition is tested before the deadline, so one that already holds succeeds
// even with a wait of 0 ms.
bool wait_until(const std::function<bool()>& done, int ms = 20000) {
    QDeadlineTimer deadline(ms);
    while (!done()) {
        if (deadline.hasExpired()) return false;
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        QTest::qSleep(2);
    }
    return true;
}

// A missing label gives a marker with its name instead of a null access, so a failed comparison
// tells which label was absent. The marker would also satisfy a check that some text does not
// occur, so such checks need one beside them that requires a text.
std::string text_in(QWidget* root, const QString& name) {
    auto* label = root ? root->findChild<ui::Label*>(name) : nullptr;
    return label ? label->raw_text().toStdString() : "<" + name.toStdString() + " ontbreekt>";
}

// The reference points into s, which must outlive it. An application that is not listed throws,
// which ends the test with its name in the message.
const assessment::ApplicationStability& of(const assessment::StabilityResult& s,
                                           const std::string& application) {
    for (const auto& a : s.applications)
        if (a.toepassing == application) return a;
    throw std::runtime_error("geen stabiliteit voor " + application);
}

// Compares by position, so both results must list the applications in the same order. The figures
// are compared exactly, without tolerance: the same inputs, seed and sample count must give the
// same numbers, on the worker thread or off it.
void expect_same(const assessment::StabilityResult& shown,
                 const assessment::StabilityResult& expected) {
    EXPECT_EQ(shown.samples, expected.samples);
    EXPECT_EQ(shown.seed, expected.seed);
    for (std::size_t u = 0; u < shown.applications.size(); ++u) {
        const auto& a = shown.applications[u];
        const auto& b = expected.applications[u];
        SCOPED_TRACE(a.toepassing);
        EXPECT_EQ(a.label_probabilities, b.label_probabilities);
        EXPECT_EQ(a.score_low, b.score_low);
        EXPECT_EQ(a.score_high, b.score_high);
        EXPECT_EQ(a.rank_probability, b.rank_probability);
    }
}

// Opens the popup right after the refresh, waits for the samples, then compares the page with a
// synchronous run and checks that both the lines and the open popup have taken up the figures.
TEST(LabelStabilityScreen, TheLineAndThePopupShowTheStabilityOfTheRefreshOnScreen) {
    ResultsWorld w;
    w.page().step_to_refresh();
    // The refresh returns before the samples are in: the line is the one without them.
    const std::string first = "Oeverblokken";
    w.page().label_detail_popup(q(first));
    ui::Popup* popup = w.page().detail_popup();
    ASSERT_NE(popup, nullptr);
    // The run may already have delivered its figures at this point; the waiting text is required
    // only when it has not.
    if (!w.page().stability()) {
        EXPECT_EQ(text_in(popup->content(), QStringLiteral("detail_stability_pending")),
                  "Hoe zeker is het label: wordt berekend…");
    }

    ASSERT_TRUE(wait_until([&] { return w.page().stability() != nullptr; }))
        << w.page().stability_failure().toStdString();
    const assessment::StabilityResult& shown = *w.page().stability();
    // The same figures as the synchronous run the CLI makes on the same inputs and seed.
    const auto expected = w.refresh().stability();
    // This run is made by the test itself on the refresh's inputs, so it checks the page's figures
    // without relying on the worker.
    ASSERT_TRUE(expected);
    expect_same(shown, *expected);
    EXPECT_EQ(shown.samples, assessment::default_stability_samples);
    EXPECT_EQ(shown.seed, assessment::default_stability_seed);

    const auto& labels = w.refresh().result()->labels;
    for (const std::string& a : w.page().toep()) {
        // An application without a score or without a label has no certainty to show, so it is
        // passed over.
        if (!assessment::is_scored(a) || !labels[assessment::template_index(a)]) continue;
        SCOPED_TRACE(a);
        auto* line = w.find<QAbstractButton>(QStringLiteral("label_line:") + q(a));
        ASSERT_NE(line, nullptr);
        const std::string zeker =
            " · " + assessment::percent_text(of(shown, a).label_probability) + " zeker · ";
        EXPECT_NE(line->text().toStdString().find(zeker), std::string::npos)
            << line->text().toStdString();
        // rfind with position 0 can match only at the very start, so this requires the line to
        // begin with the label.
        EXPECT_EQ(line->text().toStdString().rfind(*labels[assessment::template_index(a)], 0), 0u);
        // The longer line still fits its place under the label.
        EXPECT_GE(line->width(), line->sizeHint().width() - 1);
    }

    // The popup that was open follows the result as it arrives.
    popup = w.page().detail_popup();
    ASSERT_NE(popup, nullptr);
    // The popup was asked for again above, because the page may have built a new one when the
    // result arrived; the earlier pointer is not used after the wait.
    QWidget* c = popup->content();
    const auto& a = of(shown, first);
    auto* bar = c->findChild<screens::LabelProbabilityBar*>(QStringLiteral("detail_stability_bar"));
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->probabilities(), a.label_probabilities);
    EXPECT_EQ(bar->legend().toStdString(), assessment::label_probabilities_text(a));
    EXPECT_EQ(text_in(c, QStringLiteral("detail_stability_interval")),
              assessment::score_interval_text(a));
    EXPECT_EQ(text_in(c, QStringLiteral("detail_stability_rank")), assessment::rank_text(a));
    // The waiting text has to be gone, not merely joined by the figures.
    EXPECT_EQ(c->findChild<ui::Label*>(QStringLiteral("detail_stability_pending")), nullptr);
}

// Catalogue values the user changed: each popup's "Let op" names only the values of its own
// chain, as the catalogue's sheets name them, and the popup scrolls where it does not fit
// the window of a 1366 × 768 screen.
TEST(LabelStabilityScreen, ThePopupNotesConcernItsChainAndScrollOnASmallScreen) {
    ResultsWorld w(typical_batch(), {1366, 768});
    // A copy of the matrix, since program_data() is shared with other tests and must keep its
    // values.
    auto changed = std::make_shared<scoring::ParameterMatrix>(*program_data().matrix);
    const auto set = [&](std::string_view row, std::string_view column, double value) {
        // Turns the names into indexes by their distance from the start. A name that does not
        // occur would give an index one past the end, so the names below must exist in the matrix.
        const auto& r = changed->row_labels();
        const auto& c = changed->column_labels();
        changed->set_at(static_cast<std::size_t>(std::find(r.begin(), r.end(), row) - r.begin()),
                        static_cast<std::size_t>(std::find(c.begin(), c.end(), column) - c.begin()),
                        value);
    };
    set("kosten_uitvoering", "kant_h", 1.1199999999999999);
    // Three values in each of three columns, nine changes in all, which give the Weilanddepot
    // popup enough notes to outgrow the window.
    for (const char* column : {"snijkopzuiger", "weilanddepot_h", "transport_leiding"}) {
        set("kosten_uitvoering", column, 4.95);
        set("CO2_uitvoering", column, 0.78);
        set("kosten_transport", column, 0.138);
    }
    // Stands in for reading the workbook. The changed matrix is published after the standard
    // catalogue so that it is the one that remains; the last call stores the current volume as the
    // trigger.
    w.read_behaviour = [&] {
        publish_catalogue(w.catalogue());
        w.catalogue().publish_idx_cat(changed);
        w.answers().set_bb_trigger(w.answers().get(assessment::keys::volume));
    };
    w.page().step_to_refresh();
    ASSERT_TRUE(wait_until([&] { return w.page().stability() != nullptr; }));

    w.page().label_detail_popup(QStringLiteral("Op de kant"));
    const std::string bank =
        text_in(w.page().detail_popup()->content(), QStringLiteral("detail_stability_notes"));
    // The value set was 1.1199999999999999 under the column kant_h. The note must show it rounded,
    // as 1,12, and give the sheet's name in place of the column's.
    EXPECT_NE(bank.find("kosten_uitvoering op blad Op de kant: uw waarde 1,12 in plaats van 2"),
              std::string::npos)
        << bank;
    // The column name, the unrounded figure and the sheets of another chain must all stay out of
    // this note.
    for (const char* other : {"kant_h", "1,1199", "Snijkopzuiger", "Weilanddepot"})
        EXPECT_EQ(bank.find(other), std::string::npos) << other << " in " << bank;

    w.page().label_detail_popup(QStringLiteral("Weilanddepot"));
    ui::Popup* popup = w.page().detail_popup();
    const std::string meadow = text_in(popup->content(), QStringLiteral("detail_stability_notes"));
    EXPECT_NE(meadow.find("op blad Snijkopzuiger"), std::string::npos) << meadow;
    EXPECT_EQ(meadow.find("Op de kant"), std::string::npos) << meadow;
    // Within the window, and what does not fit is reached by scrolling.
    EXPECT_LE(popup->panel_rect().height(), 768);
    auto* scroll = qobject_cast<QScrollArea*>(popup->content());
    ASSERT_NE(scroll, nullptr);
    // Lets the layout settle first; the heights read below would otherwise be those from before
    // the popup was laid out.
    QApplication::processEvents();
    // Guards the case itself: if the content fitted, the scroll checks below would say nothing.
    ASSERT_GT(scroll->heightForWidth(scroll->width()), scroll->height())
        << "the case needs a popup taller than the window";
    EXPECT_GT(scroll->verticalScrollBar()->maximum(), 0);
    // The furthest scroll position plus the visible height must cover the content. With content of
    // 1000 pixels and 600 visible, the maximum has to be at least 400, or the last lines could not
    // be reached.
    EXPECT_GE(scroll->verticalScrollBar()->maximum() + scroll->viewport()->height(),
              scroll->widget()->height());
}

// The weight intervals belong to the application ranked first, so its popup shows one for each of
// the four aspects and the popups of the others have no such block.
TEST(LabelStabilityScreen, TheFirstApplicationsPopupShowsTheWeightIntervals) {
    ResultsWorld w;
    w.page().step_to_refresh();
    const assessment::WeightSensitivity s = w.refresh().weight_sensitivity();
    ASSERT_TRUE(s.top);
    w.page().label_detail_popup(q(*s.top));
    QWidget* c = w.page().detail_popup()->content();
    for (std::size_t aspect = 0; aspect < 4; ++aspect)
        EXPECT_EQ(text_in(c, QStringLiteral("detail_weight:%1").arg(aspect)),
                  assessment::weight_interval_text(aspect, s.aspects[aspect]));
    for (const std::string other :
         {"Storten", "Op de kant", "Oeverblokken", "Dijkversterking", "Weilanddepot"}) {
        // Which application ranks first follows from the scores, so it is skipped by name and not
        // left out of the list by hand.
        if (other == *s.top) continue;
        w.page().label_detail_popup(q(other));
        EXPECT_EQ(w.page().detail_popup()->content()->findChild<QWidget*>(
                      QStringLiteral("detail_weights")),
                  nullptr)
            << other;
    }
}

TEST(LabelStabilityScreen, ASecondRefreshDropsTheRunOfTheFirst) {
    ResultsWorld w;
    // A first run so long that it is still going at the second refresh: should its figures
    // ever come through, they would carry its sample count.
    assessment::StabilityOptions slow;
    slow.samples = 200'000;
    w.page().set_stability_options(slow);
    w.page().step_to_refresh();
    // Requires the first run to be under way still; had it finished, the second refresh would have
    // nothing to drop.
    ASSERT_TRUE(w.page().stability_running());

    // Back to the default options, so the two runs differ in sample count and the figures show
    // which run they came from.
    w.page().set_stability_options({});
    auto* weight = w.find<ui::TextInput>(QStringLiteral("0"));
    ASSERT_NE(weight, nullptr);
    // Changes a weight, so the second refresh also works on other inputs than the first.
    w.page().number_input(weight, QStringLiteral("0.7"));
    w.page().step_to_refresh();
    // Between the second refresh and its own samples the page must show no stability at all,
    // rather than that of the first.
    EXPECT_EQ(w.page().stability(), nullptr);

    ASSERT_TRUE(wait_until([&] { return w.page().stability() != nullptr; }));
    const auto expected = w.refresh().stability();
    ASSERT_TRUE(expected);
    expect_same(*w.page().stability(), *expected);
    // Nothing later replaces it.
    QTest::qWait(200);
    QApplication::processEvents();
    // Counts deliveries, not just values: a late result of the first run would make this 2 even if
    // a newer one had replaced it on screen.
    EXPECT_EQ(w.page().stability_arrivals(), 1);
    EXPECT_EQ(w.page().stability()->samples, assessment::default_stability_samples);
}

// The inner block destroys the world while its run is going. The clock starts before it, so the
// limit covers building the world, the refresh and the stop together.
TEST(LabelStabilityScreen, ClosingThePageWhileARunGoesStopsIt) {
    const auto started = std::chrono::steady_clock::now();
    {
        ResultsWorld w;
        assessment::StabilityOptions slow;
        slow.samples = 200'000;
        w.page().set_stability_options(slow);
        w.page().step_to_refresh();
        ASSERT_TRUE(w.page().stability_running());
    }
    // Handles events still queued after the page is gone, so a result that was on its way is dealt
    // with inside this test and not in a later one.
    QApplication::processEvents();
    // The samples asked would take far longer than the cancelled run.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
}

}  // namespace
}  // namespace slik::test
