/*
 * Exercises the results page end to end: a refresh scores the stored answers and lays out ranked
 * rows, panels and charts, and later presses, typed values and resizes change answers or weights
 * until the next refresh. Each test builds its own ResultsWorld and most start with
 * step_to_refresh, because rows and inputs are looked up by object name once a refresh has laid
 * them out. The world counts catalogue reads, records screens and opened steps, and supplies a
 * manual clock, so deferred work runs when a test advances that clock. The opacity of the
 * "Ververs" control serves throughout as the sign that the shown results are stale.
 */
#include "tests/support/results_world.hpp"

#include "scoring/benchmark_loading.hpp"
#include "assessment/application_chains.hpp"
#include "assessment/feasibility.hpp"
#include "common/errors.hpp"
#include "screens/results/page_rules.hpp"
#include "screens/results/plotter.hpp"
#include "screens/ui/check_box.hpp"
#include "screens/ui/cursor.hpp"
#include "screens/ui/dropdown.hpp"
#include "screens/ui/image_cache.hpp"
#include "screens/ui/image_button.hpp"
#include "screens/ui/label.hpp"
#include "screens/ui/popup.hpp"
#include "screens/ui/progress_bar.hpp"
#include "screens/ui/scroll_view.hpp"
#include "screens/ui/stretch_image.hpp"
#include "screens/ui/text_input.hpp"
#include "screens/ui/window_events.hpp"

#include <QApplication>
#include <QPointer>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>

namespace slik::test {
namespace {

using screens::ResultPage2;
using ui::ImageButton;
using ui::Popup;
using ui::StretchImage;
using ui::TextInput;

// The vector's range constructor builds each std::string explicitly from its view, which is needed
// because a string_view does not convert to std::string implicitly. The copies can be sorted and
// compared with the page's own vector of strings.
std::vector<std::string> names(const std::array<std::string_view, 8>& a) {
    return {a.begin(), a.end()};
}

// Returns the first open popup among the window's descendants, or null when none is open. Tests
// use it both ways: to fetch the popup they expect and to prove that an action opened none.
Popup* open_popup(QWidget& window) {
    for (Popup* p : window.findChildren<Popup*>())
        if (p->is_open()) return p;
    return nullptr;
}

// Reads the text only when the popup's content is itself a Label. A null popup, missing content or
// a panel that merely contains a label all give an empty string, so the tests on the
// missing-answers popup search inside the content with findChild instead.
QString popup_content_text(Popup* p) {
    if (!p || !p->content()) return {};
    if (auto* l = qobject_cast<ui::Label*>(p->content())) return l->raw_text();
    return {};
}

// Sends press and release as two events at the widget's centre. ASSERT_NE leaves only this helper,
// so with a null widget the failure is recorded and the calling test carries on with its next
// line.
void press(QWidget* w) {
    ASSERT_NE(w, nullptr);
    QTest::mousePress(w, Qt::LeftButton);
    QTest::mouseRelease(w, Qt::LeftButton);
}

// Collects the chain editor's step and info buttons by object name: exactly "dropdown2" or
// "transport", or anything starting with "Km". The distance inputs also have names starting with
// "Km", but they are TextInputs and so never enter this list.
std::vector<ImageButton*> visible_buttons_in_editor(ResultPage2& page) {
    std::vector<ImageButton*> out;
    for (ImageButton* b : page.findChildren<ImageButton*>()) {
        // Hidden buttons and buttons without an area are left out, so the counts in the tests
        // cover what a user could see and not every child object that still exists.
        if (!b->isVisible() || b->width() == 0 || b->height() == 0) continue;
        const QString id = b->objectName();
        if (id == QLatin1String("dropdown2") || id == QLatin1String("transport") ||
            id.startsWith(QLatin1String("Km")))
            out.push_back(b);
    }
    return out;
}

// ---- the road and the rows ----

TEST(ResultPage, ARefreshAfterBerekenenEndsOnTheRankedListWithLabelsAndCharts) {
    ResultsWorld w;
    ResultPage2& page = w.page();
    w.set_screen(QStringLiteral("Result"));
    page.waiting_screen_popup();
    ASSERT_NE(page.waiting_bar(), nullptr);
    EXPECT_EQ(page.waiting_popup()->title(), QStringLiteral("Even wachten AUB.........."));
    w.clock().advance(1.0);
    // 500 after one second and 1000 after four: at the first second's pace the bar would have
    // reached 2000, so the second check shows that it stops at its end value.
    EXPECT_DOUBLE_EQ(page.waiting_bar()->value(), 500.0);
    w.clock().advance(3.0);
    EXPECT_DOUBLE_EQ(page.waiting_bar()->value(), 1000.0);

    // With the trigger at 0 instead of at the batch's volume, the refresh is expected to read the
    // catalogue once. The counterpart is the test on the unchanged volume, where a second refresh
    // adds no read.
    w.answers().set_bb_trigger(0.0);
    page.step_to_refresh();
    EXPECT_EQ(w.screen(), QStringLiteral("Result"));
    EXPECT_EQ(w.reads, 1);
    EXPECT_EQ(w.joins, 1);
    EXPECT_EQ(ui::system_cursor(), ui::CursorShape::arrow);
    EXPECT_EQ(open_popup(w.window()), nullptr);
    EXPECT_EQ(page.height(), 2 * w.window().height());
    ASSERT_TRUE(page.has_result());

    const auto feasible = assessment::stroomschema(w.answers());
    EXPECT_EQ(page.alternatieven(), feasible);
    ASSERT_EQ(page.toep().size(), 8u);
    // The order of the scored rows depends on the results, so both lists are sorted before they
    // are compared. Together with the size check this proves that each of the eight applications
    // has one row, without a duplicate or a gap.
    auto sorted = page.toep();
    std::sort(sorted.begin(), sorted.end());
    auto all = names(assessment::alle_toepassingen);
    std::sort(all.begin(), all.end());
    EXPECT_EQ(sorted, all);
    // The unscored come last under "Beste resultaten", Z to A.
    EXPECT_EQ(std::vector<std::string>(page.toep().begin() + 5, page.toep().end()),
              (std::vector<std::string>{"Wegophoging", "Terreinophoging", "Afdekken Stortplaats"}));

    // The position is kept with each chart because the chart files are addressed by place in the
    // list, not by the name of the application.
    std::vector<std::pair<StretchImage*, int>> charts;
    for (std::size_t i = 0; i < 8; ++i) {
        const QString a = QString::fromStdString(page.toep()[i]);
        const bool scored = assessment::is_scored(page.toep()[i]);
        const bool ok =
            std::find(feasible.begin(), feasible.end(), page.toep()[i]) != feasible.end();
        auto* row = w.find<ImageButton>(a);
        ASSERT_NE(row, nullptr) << a.toStdString();
        // The row's text encodes feasibility: "s" for a chain that the answers allow and "ss" for
        // one they rule out. The icon is there in both cases, while the label depends only on
        // whether the application is scored.
        EXPECT_EQ(row->text(), ok ? QStringLiteral("s") : QStringLiteral("ss"));
        EXPECT_NE(w.find<StretchImage>(QStringLiteral("icon:") + a), nullptr);
        auto* label = w.find<StretchImage>(QStringLiteral("label:") + a);
        EXPECT_EQ(label != nullptr, scored) << a.toStdString();
        if (label) {
            EXPECT_TRUE(label->has_image());
        }
        auto* chart = w.find<StretchImage>(QStringLiteral("chart:") + a);
        // A chart needs all three: scored, feasible and among the first five. In this ordering the
        // unscored rows take positions 5 to 7, so a scored row is also within the first five, and
        // feasibility decides which of those rows go without a chart.
        EXPECT_EQ(chart != nullptr, scored && ok && i < 5) << a.toStdString();
        if (chart) {
            EXPECT_TRUE(chart->has_image());
            charts.push_back({chart, static_cast<int>(i)});
        }
    }
    // The charts show without waiting for their files; once written, each file is the
    // picture on screen, pixel for pixel.
    page.finish_chart_files();
    for (const auto& [chart, position] : charts) {
        const QImage file =
            ui::load_image(QString::fromStdString(
                               screens::chart_path(page.paths().charts_dir(), position).string()),
                           false);
        // Two null images compare equal in Qt, so a file that failed to load has to stop the test
        // here before the comparison below could pass on nothing.
        ASSERT_FALSE(file.isNull()) << position;
        EXPECT_TRUE(file == chart->image()) << position;
    }
}

TEST(ResultPage, RowPressesOpenTheEditorOrTheNoticeAndNonScoredRowsShowIconAndNameOnly) {
    ResultsWorld w(polluted_batch());
    ResultPage2& page = w.page();
    page.step_to_refresh();
    // These answers leave one feasible chain, which gives the test both kinds of row: Storten
    // opens the editor, and Oeverblokken, scored but ruled out, keeps its label, loses its chart
    // and is greyed by its tint.
    ASSERT_EQ(page.alternatieven(), std::vector<std::string>{"Storten"});
    EXPECT_EQ(w.find<StretchImage>(QStringLiteral("chart:Oeverblokken")), nullptr);
    EXPECT_NE(w.find<StretchImage>(QStringLiteral("label:Oeverblokken")), nullptr);
    EXPECT_EQ(w.find<StretchImage>(QStringLiteral("label:Wegophoging")), nullptr);
    EXPECT_NE(w.find<StretchImage>(QStringLiteral("icon:Wegophoging")), nullptr);
    EXPECT_EQ(w.find<ImageButton>(QStringLiteral("Oeverblokken"))->tint(),
              (ui::Rgba{0.7, 0.7, 0.7, 0.5}));

    press(w.find<ImageButton>(QStringLiteral("Oeverblokken")));
    Popup* notice = open_popup(w.window());
    ASSERT_NE(notice, nullptr);
    EXPECT_EQ(notice->title(), QStringLiteral("Keten niet beschikbaar vanwege gekozen variabelen"));
    // The notice names the choice that rules the chain out and what the chain asks for.
    EXPECT_EQ(popup_content_text(notice),
              QStringLiteral("Oeverblokken is uitgesloten door:\n\u2022 Toepassen op waterbodem is "
                             "\"Niet toepasbaar\"; nodig is \"Vrij toepasbaar\", \"Klasse A\" "
                             "of \"Klasse B\""));
    // The wrapped text must not be higher than the label that holds it, otherwise the last lines
    // of the explanation would be cut off.
    EXPECT_LE(qobject_cast<ui::Label*>(notice->content())->text_height(),
              notice->content()->height());
    // The click lands in the popup's corner, away from its content, and closes the notice. The
    // same click on the catalogue popup in a later test must leave that one open.
    QTest::mouseClick(notice, Qt::LeftButton, {}, QPoint(2, 2));
    EXPECT_FALSE(notice->is_open());

    press(w.find<ImageButton>(QStringLiteral("Storten")));
    EXPECT_EQ(open_popup(w.window()), nullptr);
    EXPECT_EQ(visible_buttons_in_editor(page).size(),
              3u + 3u);  // three steps with their info buttons
}

TEST(ResultPage, TwoRefreshesWithDifferentResultsShowTheNewChart) {
    ResultsWorld w;
    w.page().step_to_refresh();
    const QString top = QString::fromStdString(w.page().toep()[0]);
    // The picture is grabbed before the second refresh, as that refresh lays the list out anew and
    // the chart widget found here may not outlive it.
    const QImage first = w.find<StretchImage>(QStringLiteral("chart:") + top)->grab().toImage();
    w.page().aspect_check(1, false);
    w.page().aspect_check(2, false);
    w.page().aspect_check(3, false);  // costs alone
    w.page().step_to_refresh();
    // With costs as the only weight another application may come first, so the top row's name is
    // read again instead of reusing the earlier one.
    const QString now = QString::fromStdString(w.page().toep()[0]);
    auto* chart = w.find<StretchImage>(QStringLiteral("chart:") + now);
    const QImage second = chart->grab().toImage();
    EXPECT_NE(first, second);
    // The first refresh's file may still be in writing; the second one's ends on disk.
    w.page().finish_chart_files();
    // Both refreshes write the top chart to the path for position 0. If the older write could
    // finish last, the file would hold the first picture and differ from the one on screen.
    EXPECT_TRUE(ui::load_image(QString::fromStdString(
                                   screens::chart_path(w.page().paths().charts_dir(), 0).string()),
                               false) == chart->image());
}

// ---- ordering ----

TEST(ResultPage, SortChoicesWithinOnePassGiveOneRefreshInTheLastOrdering) {
    ResultsWorld w;
    ResultPage2& page = w.page();
    page.step_to_refresh();
    const int before = page.refresh_count();
    const int reads = w.reads;

    // Through the drop-down: the button's list and its items.
    press(w.find<ImageButton>(QStringLiteral("dropdown")));
    // The list is searched from the window and not from the page, since an opened drop-down need
    // not be a child of the page.
    auto* list = w.window().findChild<ui::DropDown*>(QStringLiteral("sort_list"));
    ASSERT_NE(list, nullptr);
    ASSERT_TRUE(list->is_open());
    press(list->items()[1]);  // "Kosten aflopend"
    EXPECT_FALSE(list->is_open());
    // A second choice before the clock moves. The count must still be unchanged and a refresh
    // pending, which shows that choosing an ordering only schedules the work.
    page.sorter(QStringLiteral("Emissies aflopend"));
    EXPECT_EQ(page.refresh_count(), before);
    EXPECT_TRUE(page.refresh_pending());
    // Advancing by zero seconds runs what is due now without letting time pass. Both choices end
    // in this one refresh, and the later one decides the ordering.
    w.clock().advance(0.0);
    EXPECT_EQ(page.refresh_count(), before + 1);
    EXPECT_EQ(page.sort_status(), QStringLiteral("Emissies aflopend"));
    EXPECT_EQ(w.find<ImageButton>(QStringLiteral("dropdown"))->text(),
              QStringLiteral("Emissies aflopend"));
    EXPECT_EQ(w.reads, reads);  // the ordering reads no workbook

    for (const char* ordering : {"Beste resultaten", "Kosten aflopend", "Emissies aflopend"}) {
        page.sorter(QString::fromUtf8(ordering));
        w.clock().advance(0.0);
        ASSERT_EQ(page.sort_status(), QString::fromUtf8(ordering));
        ASSERT_EQ(page.toep().size(), 8u);
        // Each row keeps its own subscores: the top row's chart file shows them.
        const auto& top = page.toep().front();
        EXPECT_EQ(page.subscores().size(), 8u);
        if (std::string(ordering) == "Beste resultaten") {
            EXPECT_TRUE(assessment::is_scored(top));
        } else {
            // By costs or emissions Wegophoging closes the list, whereas under "Beste resultaten"
            // it is the first of the three unscored rows. The expected last row therefore differs
            // per ordering.
            EXPECT_EQ(page.toep().back(), "Wegophoging") << ordering;
        }
    }
    // One refresh for the two choices made together, plus one for each of the three orderings in
    // the loop, gives four.
    EXPECT_EQ(page.refresh_count(), before + 4);
}

TEST(ResultPage, ResizesInARowGiveOneRefreshFiveSecondsAfterTheLast) {
    ResultsWorld w;
    ResultPage2& page = w.page();
    page.step_to_refresh();
    const int before = page.refresh_count();
    // The changes come at 0, 2 and 4 seconds. Each one must restart the wait: a timer left over
    // from the first would fire at 5 seconds, while the check at 8.9 still expects no refresh and
    // the one at 9.1 expects exactly one.
    page.update_rect({1300, 720});
    w.clock().advance(2.0);
    page.update_rect({1320, 720});
    w.clock().advance(2.0);
    page.update_rect({1340, 720});
    w.clock().advance(4.9);
    EXPECT_EQ(page.refresh_count(), before);
    w.clock().advance(0.2);
    EXPECT_EQ(page.refresh_count(), before + 1);

    // The refresh registered the handler for the window's own size changes.
    w.window().resize(1360, 760);
    // The window's resize reaches the page as an event, so the loop has to run before the pending
    // refresh and the remembered size can be checked.
    QApplication::processEvents();
    EXPECT_TRUE(page.resize_refresh_pending());
    EXPECT_EQ(page.prev_window(), QSize(1360, 760));
}

// ---- the view across a refresh and a resize ----

// "Ververs score" with the keyboard focus in a panel input: the view stays where the user
// scrolled it and the new input of the same answer takes the focus back.
TEST(ResultPage, VerversKeepsTheScrollPositionAndTheFocusWhereTheUserLeftThem) {
    ResultsWorld w;
    ui::ScrollView& view = w.put_in_scroll_view();
    // Qt reports a focus widget only for an active window, so the test waits for activation before
    // it relies on keyboard focus.
    w.window().activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w.window()));
    w.set_screen(QStringLiteral("Result"));
    w.page().step_to_refresh();
    QApplication::processEvents();
    QScrollBar* bar = view.verticalScrollBar();
    // Without a scroll range the bar would stand at 0 before and after, and the check on the kept
    // position would pass without proving anything.
    ASSERT_GT(bar->maximum(), 0);
    bar->setValue(bar->maximum() / 3);
    const int scrolled = bar->value();

    TextInput* silt = w.find<TextInput>(QStringLiteral("Silt fractie"));
    ASSERT_NE(silt, nullptr);
    silt->setFocus();
    // The cursor is put after the first character, a place that differs from the end of the text,
    // so that the last check can tell a restored cursor from one that merely went to the end.
    silt->setCursorPosition(1);
    ASSERT_EQ(QApplication::focusWidget(), silt);
    QPointer<TextInput> old = silt;

    w.page().step_to_refresh();
    // processEvents does not carry out deleteLater by itself, so the deferred deletions are sent
    // explicitly. Only then does the QPointer become null, which proves that the focused input
    // found below is a new widget and not the old one that kept its focus.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QApplication::processEvents();
    EXPECT_EQ(w.page().refresh_count(), 2);
    EXPECT_TRUE(old.isNull());
    EXPECT_EQ(bar->value(), scrolled);
    auto* focused = qobject_cast<TextInput*>(QApplication::focusWidget());
    ASSERT_NE(focused, nullptr);
    EXPECT_EQ(focused->objectName(), QStringLiteral("Silt fractie"));
    EXPECT_EQ(focused->cursorPosition(), 1);
}

// A larger window: the rows, the panels and the page's height follow at once; the list is
// laid out anew by the one refresh 5 s after the last change.
TEST(ResultPage, AResizeMovesEverythingOnThePageAtOnceAndRefreshesFiveSecondsLater) {
    ResultsWorld w;
    w.put_in_scroll_view();
    w.set_screen(QStringLiteral("Result"));
    w.page().step_to_refresh();
    QApplication::processEvents();
    ResultPage2& page = w.page();
    const QSize before = w.window().size();
    ImageButton* row = w.find<ImageButton>(QString::fromStdString(page.toep()[1]));
    TextInput* volume = w.find<TextInput>(QStringLiteral("Hoeveelheid vrijkomende baggerspecie"));
    ASSERT_TRUE(row && volume);
    // Centres are stored as fractions of the page, so they can be compared after the resize. A
    // tolerance of 0.002 is about three pixels on a page some 1600 wide and 1800 high.
    const double row_x = row->geometry().center().x() / double(page.width());
    const double row_y = row->geometry().center().y() / double(page.height());
    const double volume_x = volume->geometry().center().x() / double(page.width());

    w.window().resize(1600, 900);
    QApplication::processEvents();
    // The page is kept at twice the window's height, here 2 x 900, without waiting for the
    // refresh.
    EXPECT_EQ(page.height(), 1800);
    EXPECT_NEAR(row->geometry().center().x() / double(page.width()), row_x, 0.002);
    EXPECT_NEAR(row->geometry().center().y() / double(page.height()), row_y, 0.002);
    EXPECT_NEAR(volume->geometry().center().x() / double(page.width()), volume_x, 0.002);
    EXPECT_GT(row->width(), 0.6 * 1500);
    EXPECT_EQ(page.refresh_count(), 1);
    EXPECT_TRUE(page.resize_refresh_pending());
    // The row and input pointers are not used after this point: the refresh builds new inputs, so
    // a widget found before it may be gone.
    w.clock().advance(5.0);
    EXPECT_EQ(page.refresh_count(), 2);
    // Guards the test itself: if the window had not taken the new size, the unchanged fractions
    // above would say nothing.
    EXPECT_NE(before, w.window().size());
}

// ---- failures ----

TEST(ResultPage, VerversBeforeAnyAnswerReturnsToTheQuestionnaireNamingTheAnswer) {
    // The braces matter. With round brackets this line would declare a function taking a function,
    // not a world with empty answers.
    ResultsWorld w{assessment::ProjectAnswers()};
    w.set_screen(QStringLiteral("Result"));
    w.page().step_to_refresh();
    EXPECT_EQ(w.screen(), QStringLiteral("Bagger"));
    Popup* p = open_popup(w.window());
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(
        p->title(),
        QStringLiteral(
            "U bent iets vergeten in te vullen in de vorige paginas, gelieve dit te herstellen"));
    ASSERT_NE(p->content(), nullptr);
    auto* list = p->content()->findChild<ui::Label*>();
    ASSERT_NE(list, nullptr);
    // Only the start of the list is fixed, because with no answers at all the lines for the other
    // missing ones follow it.
    EXPECT_TRUE(list->raw_text().startsWith(
        QStringLiteral("Pagina 1: Hoeveelheid vrijkomende baggerspecie: niet ingevuld\n")));
    EXPECT_EQ(ui::system_cursor(), ui::CursorShape::arrow);
}

// All that is missing in one popup, classes left at "Kies klasse" among them, and one press
// to the page of the first; nothing is scored meanwhile.
TEST(ResultPage, MissingAnswersAreListedTogetherWithTheirPagesAndTheButtonGoesToTheFirst) {
    // Four gaps of three kinds on two pages. The first and third class stand at "Kies klasse" and
    // each give a line, while the second, "Klasse A", gives none. Organic is absent and reads
    // "niet ingevuld"; clay is present but not a number, so its line quotes the text and names the
    // allowed range.
    assessment::ProjectAnswers a = typical_batch();
    a.store_classes("Kies klasse", "Klasse A", "Kies klasse");
    a.remove(assessment::keys::organic);
    a.put(assessment::keys::clay, std::string("-"));
    ResultsWorld w(a);
    w.set_screen(QStringLiteral("Result"));
    w.page().step_to_refresh();
    // The answers are checked before the catalogue is read, so an incomplete questionnaire costs
    // no read and leaves no result behind.
    EXPECT_EQ(w.reads, 0);
    EXPECT_FALSE(w.page().has_result());
    EXPECT_EQ(w.screen(), QStringLiteral("Bagger"));

    Popup* p = open_popup(w.window());
    ASSERT_NE(p, nullptr);
    auto* list = p->content()->findChild<ui::Label*>();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->raw_text(),
              QStringLiteral(
                  "Pagina 2: Toepassen op landbodem: geen klasse gekozen (staat op "
                  "\"Kies klasse\")\n"
                  "Pagina 2: Verspreiden op aangrenzend perceel: geen klasse gekozen "
                  "(staat op \"Kies klasse\")\n"
                  "Pagina 3: Klei fractie: \u201E-\u201C is geen getal: toegestaan is een heel "
                  "getal van 0 tot en met 100 %.\n"
                  "Pagina 3: Organische fractie: niet ingevuld"));
    // The whole list fits its panel.
    EXPECT_LE(list->text_height(), list->height());
    auto* to_page = p->content()->findChild<ImageButton*>(QStringLiteral("naar_pagina"));
    ASSERT_NE(to_page, nullptr);
    EXPECT_EQ(to_page->text(), QStringLiteral("Naar pagina 2"));
    QTest::mouseClick(to_page, Qt::LeftButton);
    // The recorded page index counts from zero: the button says page 2 and the questionnaire is
    // sent to index 1.
    EXPECT_EQ(w.questionnaire_pages, std::vector<int>{1});
    EXPECT_FALSE(p->is_open());
}

TEST(ResultPage, ATextCellInTheVariablesWorkbookShowsAPopupThatCannotBeClosed) {
    ResultsWorld w;
    // Takes the place of the world's normal read. It publishes layer thicknesses with text in the
    // first cell and a good matrix, then sets the trigger to the current volume, so the text cell
    // is the only thing wrong with this read.
    w.read_behaviour = [&w] {
        catalogue::Laagdiktes l = program_data().laagdiktes;
        l[0] = std::string("dik");
        w.catalogue().publish_laagdiktes(l);
        w.catalogue().publish_idx_cat(program_data().matrix);
        w.answers().set_bb_trigger(w.answers().get(assessment::keys::volume));
    };
    w.page().step_to_refresh();
    Popup* p = open_popup(w.window());
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->title(),
              QStringLiteral(
                  "U heeft de catalogus foutief ingevuld, u dient de applicatie te herstarten"));
    // The popup asks for a restart, so it must survive a click in its corner, the gesture that
    // closes the ordinary notice.
    EXPECT_FALSE(p->auto_dismiss());
    QTest::mouseClick(p, Qt::LeftButton, {}, QPoint(2, 2));
    EXPECT_TRUE(p->is_open());
    // The page is still laid out.
    EXPECT_NE(w.find<ImageButton>(QStringLiteral("Storten")), nullptr);
    EXPECT_EQ(w.screen(), QStringLiteral("Result"));
}

TEST(ResultPage, MatrixReadOnlyWhenTheVolumeChangedAndAFailedReadKeepsThePreviousMatrix) {
    ResultsWorld w;
    ResultPage2& page = w.page();
    page.step_to_refresh();
    EXPECT_EQ(w.reads, 1);
    page.step_to_refresh();
    EXPECT_EQ(w.reads, 1);
    // From here on each read throws. The new volume of 800 makes the next refresh try one, and the
    // counter goes to 2 because it counts attempts, including those that fail. The result must
    // then rest on the matrix from the first read.
    w.read_behaviour = [] { throw std::runtime_error("Excel reageert niet"); };
    auto* volume = w.find<TextInput>(QStringLiteral("Hoeveelheid vrijkomende baggerspecie"));
    ASSERT_NE(volume, nullptr);
    volume->setText(QStringLiteral("800"));
    page.step_to_refresh();
    EXPECT_EQ(w.reads, 2);
    EXPECT_TRUE(page.has_result());
    // The previous values are used, and the user is told so.
    Popup* note = open_popup(w.window());
    ASSERT_NE(note, nullptr);
    EXPECT_TRUE(popup_content_text(note).contains(QStringLiteral("Excel reageert niet")))
        << popup_content_text(note).toStdString();
}

// ---- sediment switch ----

TEST(ResultPage, TheSedimentSwitchLoadsTheOtherVariantOnlyWhenChangedAtRefreshTime) {
    ResultsWorld w;
    ResultPage2& page = w.page();
    page.step_to_refresh();
    // Only the address is kept and compared. The same address after a refresh means that the
    // loaded set was left alone; once the variant changes, that set is released and this pointer
    // must not be followed.
    const scoring::Benchmark* original = w.shared().benchmark.get();

    // The box is looked up again for each press, since a refresh rebuilds the panels and a stored
    // pointer could be stale. Only a visible box counts. The typed null gives both returns the
    // same type, which a lambda without a declared return type needs.
    auto sediment_box = [&] {
        for (auto* b : page.findChildren<ui::CheckBox*>(QStringLiteral("4")))
            if (b->isVisible()) return b;
        return static_cast<ui::CheckBox*>(nullptr);
    };
    // Off and on again before a refresh: the first press already marks the results stale, but at
    // refresh time the switch equals the loaded variant, so the benchmark is not loaded anew.
    press(sediment_box());
    EXPECT_EQ(page.check_state()[4], 0);
    EXPECT_EQ(w.ververs().opacity(), 1.0);
    press(sediment_box());
    EXPECT_EQ(page.check_state()[4], 1);
    page.step_to_refresh();
    EXPECT_EQ(w.shared().benchmark.get(), original);
    EXPECT_TRUE(w.shared().emission_sed);

    press(sediment_box());
    page.step_to_refresh();
    ASSERT_NE(w.shared().benchmark, nullptr);
    EXPECT_FALSE(w.shared().emission_sed);
    // prev_check_state follows the variant that is loaded, not the box on screen, and changes with
    // it during the refresh.
    EXPECT_EQ(w.shared().prev_check_state, 0);
    EXPECT_FALSE(w.shared().benchmark->data_benchmark.emissions_from_sed);
    EXPECT_TRUE(w.shared().benchmark->df_all_sum.single_precision());

    press(sediment_box());
    page.step_to_refresh();
    EXPECT_TRUE(w.shared().emission_sed);
    EXPECT_EQ(w.shared().prev_check_state, 1);
    EXPECT_TRUE(w.shared().benchmark->data_benchmark.emissions_from_sed);
    EXPECT_TRUE(w.shared().benchmark->df_all_sum.single_precision());
}

// Peak memory: the loaded set and its table are released before the other variant is opened,
// so a load that fails leaves no benchmark behind rather than the old one.
TEST(ResultPage, TheOldBenchmarkIsReleasedBeforeTheOtherVariantLoads) {
    ResultsWorld w;
    ResultPage2& page = w.page();
    page.step_to_refresh();
    ASSERT_NE(w.shared().benchmark, nullptr);

    // A folder that does not exist makes the load fail after the old set has been let go. The
    // error leaves step_to_refresh, and the benchmark pointer is then null instead of pointing at
    // the old variant.
    w.shared().benchmark_folder = "no such folder";
    for (auto* b : page.findChildren<ui::CheckBox*>(QStringLiteral("4")))
        if (b->isVisible()) press(b);
    ASSERT_EQ(page.check_state()[4], 0);
    EXPECT_THROW(page.step_to_refresh(), MissingEntryError);
    EXPECT_EQ(w.shared().benchmark, nullptr);
    // The remembered state stays at 1 although the box now says 0: it moves on only when a load
    // succeeds.
    EXPECT_EQ(w.shared().prev_check_state, 1);
}

// ---- panels ----

struct PanelCase {
    const char* name;
    // Answers stored over the default batch before the first refresh. An empty list keeps the
    // batch as it is, with a volume of 500 and a landfill distance of 25, the values that the
    // refused cases must leave in place.
    std::vector<std::pair<std::string, std::string>> before;
    const char* input;  // object name of the text input
    const char* typed;
    // Left empty for the weight cases, because weights are held by the page and not among the
    // answers. Those cases are judged by the text, the stale sign and the refusal.
    std::vector<std::pair<std::string, double>> after;  // answers read as numbers
    const char* shown;                                  // the input's text afterwards
    // Whether typing must mark the results stale. It stays false for refused text, and also for an
    // emptied input, which is not refused but leaves the stored answer at its old value.
    bool stale;
    // The answer rules refuse the text: it stays in the input with the reason beside it,
    // and the answer or weight stays as it was.
    bool refused = false;
};

// Holds no state of its own, so the cases cannot influence each other: each one builds a fresh
// world.
class PanelInputs : public ::testing::TestWithParam<PanelCase> {};

// The starting answers go in before the refresh because the inputs are filled from them. The
// opacity is then set to 0 by hand, so that a value of 1 can come only from the typing. setText
// takes effect at once, and no clock step is needed before the checks.
TEST_P(PanelInputs, WriteTheAnswersAndMarkStale) {
    const PanelCase& c = GetParam();
    ResultsWorld w;
    for (const auto& [k, v] : c.before) w.answers().put(k, v);
    w.page().step_to_refresh();
    w.ververs().set_opacity(0.0);
    auto* input = w.find<TextInput>(QString::fromUtf8(c.input));
    ASSERT_NE(input, nullptr) << c.input;
    input->setText(QString::fromUtf8(c.typed));
    for (const auto& [k, v] : c.after)
        EXPECT_DOUBLE_EQ(w.answers().get_number(k), v) << c.name << " " << k;
    EXPECT_EQ(input->text(), QString::fromUtf8(c.shown)) << c.name;
    EXPECT_EQ(w.ververs().opacity(), c.stale ? 1.0 : 0.0) << c.name;
    EXPECT_EQ(!input->refusal().isEmpty(), c.refused) << c.name;
}

// Sand, silt and clay add up to 100, and organic matter stands outside that sum. A change to one
// of the three must therefore be made up by the other two.
const std::vector<std::pair<std::string, std::string>> soil_60_30_10 = {
    {"Zand fractie", "60"},
    {"Silt fractie", "30"},
    {"Klei fractie", "10"},
    {"Organische fractie", "5"}};

// Worked rebalancing from 60/30/10. Sand 70 is 10 too many, and clay gives it: 70/30/0. Sand 80 is
// 20 too many: clay gives its 10 and silt the other 10, so 80/20/0. Clay 90 is 80 too many: sand
// gives all 60 and silt 20, so 0/10/90. From 30/40/30, silt 50 takes its 10 from clay and leaves
// sand at 30.
INSTANTIATE_TEST_SUITE_P(
    Cases, PanelInputs,
    ::testing::Values(
        PanelCase{"volume of nine digits refused, not cut",
                  {},
                  "Hoeveelheid vrijkomende baggerspecie",
                  "123456789",
                  {{"Hoeveelheid vrijkomende baggerspecie", 500}},
                  "123456789",
                  false,
                  true},
        PanelCase{"volume with a thousands point",
                  {},
                  "Hoeveelheid vrijkomende baggerspecie",
                  "1.000",
                  {{"Hoeveelheid vrijkomende baggerspecie", 1000}},
                  "1.000",
                  true},
        PanelCase{"distance with a decimal comma",
                  {},
                  "Transportafstand naar de dichtstbijzijnde stort",
                  "1,5",
                  {{"Transportafstand naar de dichtstbijzijnde stort", 1.5}},
                  "1,5",
                  true},
        PanelCase{"negative distance refused",
                  {},
                  "Transportafstand naar de dichtstbijzijnde stort",
                  "-5",
                  {{"Transportafstand naar de dichtstbijzijnde stort", 25}},
                  "-5",
                  false,
                  true},
        PanelCase{"volume emptied",
                  {},
                  "Hoeveelheid vrijkomende baggerspecie",
                  "",
                  {{"Hoeveelheid vrijkomende baggerspecie", 500}},
                  "",
                  false},
        PanelCase{"sand 70",
                  soil_60_30_10,
                  "Zand fractie",
                  "70",
                  {{"Zand fractie", 70}, {"Silt fractie", 30}, {"Klei fractie", 0}},
                  "70",
                  true},
        PanelCase{"sand 80",
                  soil_60_30_10,
                  "Zand fractie",
                  "80",
                  {{"Zand fractie", 80}, {"Silt fractie", 20}, {"Klei fractie", 0}},
                  "80",
                  true},
        PanelCase{"silt 50",
                  {{"Zand fractie", "30"},
                   {"Silt fractie", "40"},
                   {"Klei fractie", "30"},
                   {"Organische fractie", "0"}},
                  "Silt fractie",
                  "50",
                  {{"Zand fractie", 30}, {"Silt fractie", 50}, {"Klei fractie", 20}},
                  "50",
                  true},
        PanelCase{"clay 90",
                  soil_60_30_10,
                  "Klei fractie",
                  "90",
                  {{"Zand fractie", 0}, {"Silt fractie", 10}, {"Klei fractie", 90}},
                  "90",
                  true},
        PanelCase{"sand 150 refused",
                  soil_60_30_10,
                  "Zand fractie",
                  "150",
                  {{"Zand fractie", 60}, {"Silt fractie", 30}, {"Klei fractie", 10}},
                  "150",
                  false,
                  true},
        PanelCase{"organic 150 refused",
                  soil_60_30_10,
                  "Organische fractie",
                  "150",
                  {{"Organische fractie", 5},
                   {"Zand fractie", 60},
                   {"Silt fractie", 30},
                   {"Klei fractie", 10}},
                  "150",
                  false,
                  true},
        PanelCase{"weight 0,5", {}, "0", "0,5", {}, "0,5", true},
        PanelCase{"weight 1,7 refused", {}, "0", "1,7", {}, "1,7", false, true},
        PanelCase{"weight with a decimal point refused", {}, "0", "0.5", {}, "0.5", false, true},
        PanelCase{"weight lone point", {}, "1", ".", {}, ".", false, true}),
    [](const auto& info) {
        // GoogleTest accepts only letters, digits and underscores in a case name, so "sand 70"
        // becomes "sand_70". Names must also stay unique after this step: two that differ only in
        // punctuation or spaces would collide.
        std::string n = info.param.name;
        for (char& ch : n)
            if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return n;
    });

TEST(ResultPage, WeightsAndSwitches) {
    ResultsWorld w;
    ResultPage2& page = w.page();
    page.step_to_refresh();
    // Weight inputs and aspect boxes share the same numeric object names, so the type given to the
    // lookup decides which one is found.
    auto* weight0 = w.find<TextInput>(QStringLiteral("0"));
    ASSERT_NE(weight0, nullptr);
    EXPECT_EQ(weight0->text(), QStringLiteral("0,25"));
    // Above 1 is refused, saying what is still used; the note then sums the weights used.
    weight0->setText(QStringLiteral("1,7"));
    EXPECT_DOUBLE_EQ(page.asp_weights()[0], 0.25);
    EXPECT_TRUE(weight0->refusal().endsWith(QStringLiteral("Er wordt gerekend met 0,25.")))
        << weight0->refusal().toStdString();
    // The note below then reads 1,25: 0,5 for this aspect plus 0,25 for each of the other three.
    // The refused 1,7 does not count in the sum.
    weight0->setText(QStringLiteral("0,5"));
    EXPECT_DOUBLE_EQ(page.asp_weights()[0], 0.5);
    EXPECT_EQ(weight0->refusal(), QString());
    auto* note = w.find<ui::Label>(QStringLiteral("weights_note"));
    ASSERT_NE(note, nullptr);
    EXPECT_EQ(note->raw_text(),
              QStringLiteral("Let op: de wegingen tellen op tot 1,25 in plaats van 1"));
    // A typed 0 is accepted and leaves the box ticked. It also sets up the step below, where the
    // restored 0.25 can then be told apart from a weight that was simply left alone.
    weight0->setText(QStringLiteral("0"));
    EXPECT_DOUBLE_EQ(page.asp_weights()[0], 0.0);

    // Unticking all but one, then the last: it stays ticked with weight 0.25.
    page.aspect_check(1, false);
    page.aspect_check(2, false);
    page.aspect_check(3, false);
    EXPECT_EQ(page.asp_weights()[1], 0.0);
    auto* box0 = [&] {
        for (auto* b : page.findChildren<ui::CheckBox*>(QStringLiteral("0")))
            if (b->isVisible()) return b;
        return static_cast<ui::CheckBox*>(nullptr);
    }();
    ASSERT_NE(box0, nullptr);
    // One aspect must stay switched on, so the page ticks the last box again and gives it back the
    // default weight of 0.25 in place of the typed 0.
    box0->setChecked(false);
    EXPECT_TRUE(box0->isChecked());
    EXPECT_EQ(page.check_state()[0], 1);
    EXPECT_DOUBLE_EQ(page.asp_weights()[0], 0.25);

    // A weight typed for a switched-off aspect counts; re-ticking resets it to 0.25.
    w.find<TextInput>(QStringLiteral("2"))->setText(QStringLiteral("0,6"));
    EXPECT_DOUBLE_EQ(page.asp_weights()[2], 0.6);
    EXPECT_EQ(page.check_state()[2], 0);
    page.aspect_check(2, true);
    EXPECT_DOUBLE_EQ(page.asp_weights()[2], 0.25);

    // A refresh rebuilds the inputs from the stored values: a rebalanced number 33 shows
    // as 33 (a fraction that is not whole is refused by the answer rules).
    w.answers().put("Zand fractie", 33.0);
    page.step_to_refresh();
    EXPECT_EQ(w.find<TextInput>(QStringLiteral("Zand fractie"))->text(), QStringLiteral("33"));
    EXPECT_EQ(w.find<TextInput>(QStringLiteral("2"))->text(), QStringLiteral("0,25"));
}

// ---- chain editor ----

TEST(ChainEditor, OeverblokkenHasTwoDistanceInputsWritingTheirTwoAnswers) {
    ResultsWorld w;
    w.page().step_to_refresh();
    w.page().keten_popup(QStringLiteral("Oeverblokken"));
    // A distance input is named "Km?" plus its step, and an info button "Km" plus its step. The
    // question mark keeps the two apart when they are looked up by name.
    auto* depot = w.find<TextInput>(QStringLiteral("Km?Doorgangsdepot"));
    auto* oever = w.find<TextInput>(QStringLiteral("Km?Oeverblokken"));
    ASSERT_NE(depot, nullptr);
    ASSERT_NE(oever, nullptr);
    EXPECT_EQ(depot->text(), QStringLiteral("12"));
    EXPECT_EQ(oever->text(), screens::answer_text(w.answers(), "Km_Oeverblokken"));
    EXPECT_EQ(
        w.page().findChildren<TextInput*>(QRegularExpression(QStringLiteral("^Km\\?"))).size(), 2);

    // Opening the editor fills the inputs, and that must not look like an edit. The stale sign
    // appears only once the distance really differs, here from 12 to 14.
    EXPECT_EQ(w.ververs().opacity(), 0.0);
    depot->setText(QStringLiteral("12"));
    EXPECT_EQ(w.ververs().opacity(), 0.0);  // the same distance marks nothing
    depot->setText(QStringLiteral("14"));
    EXPECT_EQ(w.answers().get_number(assessment::keys::distance_depot), 14);
    EXPECT_EQ(w.ververs().opacity(), 1.0);
    oever->setText(QStringLiteral("44"));
    EXPECT_EQ(w.answers().get_number("Km_Oeverblokken"), 44);

    // "Fysische verbetering" has no info mark and no info button; every other step has one.
    EXPECT_EQ(w.find<ImageButton>(QStringLiteral("KmFysische verbetering")), nullptr);
    EXPECT_EQ(w.find<StretchImage>(QStringLiteral("Fysische verbetering")), nullptr);
    for (const char* step :
         {"Snijkopzuiger", "Transport per leiding", "Doorgangsdepot", "Transport per as"})
        EXPECT_NE(w.find<ImageButton>(QStringLiteral("Km") + QString::fromUtf8(step)), nullptr)
            << step;
    press(w.find<ImageButton>(QStringLiteral("KmSnijkopzuiger")));
    EXPECT_EQ(w.opened_steps, std::vector<QString>{QStringLiteral("KmSnijkopzuiger")});
}

TEST(ChainEditor, PerAsStoredForStortenAndEvaluatedAsAs) {
    ResultsWorld w;
    ResultPage2& page = w.page();
    page.step_to_refresh();
    page.keten_popup(QStringLiteral("Storten"));
    auto* transport = w.find<ImageButton>(QStringLiteral("transport"));
    ASSERT_NE(transport, nullptr);
    EXPECT_EQ(transport->text(), QStringLiteral("Per schip"));
    press(transport);
    // The lists are named after the chain and the step's index: 0 for the dredging method and 1
    // for the transport that follows it.
    auto* list = w.window().findChild<ui::DropDown*>(QStringLiteral("Storten?1"));
    ASSERT_NE(list, nullptr);
    ASSERT_TRUE(list->is_open());
    ASSERT_EQ(list->items().size(), 3u);
    press(list->items()[2]);
    EXPECT_EQ(transport->text(), QStringLiteral("Per as"));
    // The choice is stored at once and in the wording of the list. Storten is the first chain and
    // its transport is at index 1.
    EXPECT_EQ(page.ketens()[0][1], "Per as");
    EXPECT_EQ(w.ververs().opacity(), 1.0);

    // The dredging list of Storten offers three methods, that of Op de kant four.
    press(w.find<ImageButton>(QStringLiteral("dropdown2")));
    EXPECT_EQ(w.window().findChild<ui::DropDown*>(QStringLiteral("Storten?0"))->items().size(), 3u);

    page.keten_popup(QStringLiteral("Storten"));
    // Opening the chain again may replace its controls, so the button is fetched anew. Its text
    // must now come from the stored chain and not from the earlier press.
    transport = w.find<ImageButton>(QStringLiteral("transport"));
    ASSERT_NE(transport, nullptr);
    EXPECT_EQ(transport->text(), QStringLiteral("Per as"));
    EXPECT_NE(w.find<TextInput>(QStringLiteral("Km?Storten")), nullptr);
    EXPECT_EQ(w.find<TextInput>(QStringLiteral("Km?Storten"))->text(), QStringLiteral("25"));

    const auto table =
        assessment::load_chain_template_table(program_data().dir / "Local_scripts/Benchmarks" /
                                              assessment::chain_template_file_name("20210618"));
    // The stored wording is translated only when the chains are assembled: "Per as" in the
    // editor's data becomes "as" in the first transport stage.
    const auto chains = assessment::assemble_chains(page.ketens(), table);
    EXPECT_EQ(chains[0][scoring::Stage::transport1].stappen, std::optional<std::string>("as"));

    page.keten_popup(QStringLiteral("Op de kant"));
    EXPECT_EQ(w.window().findChild<ui::DropDown*>(QStringLiteral("Op de kant?0"))->items().size(),
              4u);
}

TEST(ChainEditor, NoControlOfALongerPreviousChainStaysAndOpeningKeepsTheStaleIndicator) {
    ResultsWorld w;
    ResultPage2& page = w.page();
    page.step_to_refresh();
    // Run once with fresh and once with stale results, since opening a chain must neither set the
    // sign nor clear it.
    for (double stale : {0.0, 1.0}) {
        w.ververs().set_opacity(stale);
        page.keten_popup(QStringLiteral("Oeverblokken"));
        QApplication::processEvents();
        // Six steps but five info buttons, because "Fysische verbetering" has none. Opening this
        // longer chain first gives the shorter one something to leave behind.
        EXPECT_EQ(visible_buttons_in_editor(page).size(), 6u + 5u);
        page.keten_popup(QStringLiteral("Storten"));
        QApplication::processEvents();
        const auto left = visible_buttons_in_editor(page);
        EXPECT_EQ(left.size(), 3u + 3u);
        for (ImageButton* b : left) {
            EXPECT_NE(b->objectName(), QStringLiteral("KmFysische verbetering"));
            EXPECT_NE(b->objectName(), QStringLiteral("KmDoorgangsdepot"));
            EXPECT_NE(b->text(), QStringLiteral("Per leiding"));
        }
        // This search does not filter on visibility, so an input of the longer chain that was
        // merely hidden would fail here as well.
        for (TextInput* t :
             page.findChildren<TextInput*>(QRegularExpression(QStringLiteral("^Km\\?"))))
            EXPECT_EQ(t->objectName(), QStringLiteral("Km?Storten"));
        EXPECT_EQ(w.ververs().opacity(), stale);
    }
}

TEST(ChainEditor, DistanceInputsOpenEmptyWithoutQuestionnaireDistances) {
    assessment::ProjectAnswers a = typical_batch();
    // Without the questionnaire's distances the inputs must open empty. A 0 or a default shown
    // here would look like a distance that the user had entered.
    a.remove(assessment::keys::distance_landfill);
    a.remove(assessment::keys::distance_depot);
    ResultsWorld w(a);
    w.page().step_to_refresh();
    w.page().keten_popup(QStringLiteral("Oeverblokken"));
    EXPECT_EQ(w.find<TextInput>(QStringLiteral("Km?Doorgangsdepot"))->text(), QString());
    EXPECT_EQ(w.find<TextInput>(QStringLiteral("Km?Oeverblokken"))->text(), QString());
}

// ---- pointer feedback ----

TEST(ResultPage, PointerOverAFeasibleRowTintsItAndShowsTheHand) {
    ResultsWorld w;
    w.set_screen(QStringLiteral("Result"));
    w.page().step_to_refresh();
    auto* row = w.find<ImageButton>(QStringLiteral("Op de kant"));
    ASSERT_NE(row, nullptr);
    // The page expects pointer positions in window coordinates, so the row's centre is mapped to
    // the window first.
    const QPoint centre = row->mapTo(&w.window(), row->rect().center());
    // Pointer movements over the window reach the page once a refresh registered it.
    auto* events = w.page().findChild<ui::WindowEvents*>();
    ASSERT_NE(events, nullptr);
    emit events->pointer_moved(centre);
    EXPECT_EQ(row->tint(), (ui::Rgba{0, 0, 1, 0.3}));
    // The pointer leaves and comes back before the clock moves. The tint follows at once, while
    // the cursor is checked after 0.05 seconds and must match the last position, the row, and not
    // the empty corner.
    w.page().on_mouse_pos(QPoint(1, 1));
    w.page().on_mouse_pos(centre);
    EXPECT_EQ(row->tint(), (ui::Rgba{0, 0, 1, 0.3}));
    w.clock().advance(0.05);
    EXPECT_EQ(ui::system_cursor(), ui::CursorShape::hand);
    w.page().on_mouse_pos(QPoint(1, 1));
    EXPECT_EQ(row->tint(), (ui::Rgba{0, 0, 0, 0}));

    // The same position on another screen must not tint the row, although the page and its rows
    // still exist.
    w.set_screen(QStringLiteral("Bagger"));
    w.page().on_mouse_pos(centre);
    EXPECT_EQ(row->tint(), (ui::Rgba{0, 0, 0, 0}));
}

}  // namespace
}  // namespace slik::test
