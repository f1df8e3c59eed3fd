/*
 * Drives the questionnaire page through its real widgets: presses and key strokes go in, and the
 * tests read back what the widgets show, what the answers hold and what the page asked of its
 * host. A fixture builds a fresh page in a 1920 by 1080 window for each test, finds widgets by
 * object name and replaces time with a clock that moves only when told to. Much of what is checked
 * is the difference between a value that is merely shown and one that is stored, so the order of
 * forward, back and edit matters. The fraction tests run the shared table of cases through the
 * same inputs.
 */
#include "assessment/project_answers.hpp"
#include "assets/texture_triangle.hpp"
#include "screens/questionnaire/bagger_pagina.hpp"
#include "screens/ui/cursor.hpp"
#include "screens/ui/dropdown.hpp"
#include "screens/ui/image_button.hpp"
#include "screens/ui/label.hpp"
#include "screens/ui/stretch_image.hpp"
#include "screens/ui/text_input.hpp"
#include "tests/screens/fraction_cases.hpp"

#include <QLabel>

#include <QApplication>
#include <QGuiApplication>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

using slik::screens::BaggerPagina;
using slik::ui::DropDown;
using slik::ui::ImageButton;
using slik::ui::TextInput;

// An answer is either a text or something else, mostly a number. The marker "<number>" makes a
// comparison with the expected text fail readably, where std::get alone would throw.
std::string text_answer(const slik::assessment::ProjectAnswers& a, std::string_view key) {
    const slik::Value v = a.get(key);
    return std::holds_alternative<std::string>(v) ? std::get<std::string>(v) : "<number>";
}

// The questionnaire alone in a window, with a clock the test moves and a host that records
// what the page asks of the application.
class Questionnaire : public ::testing::Test {
protected:
    // Sets up window, host and page in the order they depend on each other. A failed assertion
    // here is fatal inside SetUp, so the test body is then not run.
    void build(QSize size) {
        window = std::make_unique<QWidget>();
        window->resize(size);
        slik::screens::BaggerPaginaHost host;
        host.image_dir = QString::fromUtf8(SLIK_SOURCE_DIR "/tests/fixtures/screens/absent");
        host.clock = &clock;
        host.show_screen = [this](const QString& s) { screens.push_back(s.toStdString()); };
        // Follows the recorded requests, so the page sees the switch it asked for. Before the
        // first request the questionnaire itself, "Bagger", counts as the current screen.
        host.current_screen = [this] {
            return screens.empty() ? QStringLiteral("Bagger")
                                   : QString::fromStdString(screens.back());
        };
        host.open_waiting_popup = [this] { ++waiting_popups; };
        host.step_to_refresh = [this] { ++refreshes; };
        page = new BaggerPagina(host, window.get());
        page->setGeometry(window->rect());
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }
    void SetUp() override { build({1920, 1080}); }

    // Several widgets can carry one name, for example while replaced ones wait for deletion, so a
    // visible one is preferred. A drop-down is accepted while hidden, because it must be found
    // when closed too. If none qualifies the first match is returned, and null only if the name is
    // unknown.
    template <typename T>
    T* find(const QString& name) const {
        const auto all = window->findChildren<T*>(name);
        for (T* w : all)
            if (w->isVisible() || qobject_cast<DropDown*>(w)) return w;
        return all.isEmpty() ? nullptr : all.first();
    }
    ImageButton* button(const char* name) const {
        return find<ImageButton>(QString::fromUtf8(name));
    }
    // Rows are counted from 0 on each page, so the same number is a different input on page 1 and
    // page 3. The pointer should be fetched again after a page change.
    TextInput* input(int row) const { return find<TextInput>(QString::number(row)); }
    // The assertion ends only this helper, not the calling test. Deferred deletions are carried
    // out at once, so that the next lookup by name does not meet widgets of the page just left.
    void click(const char* name) {
        ImageButton* b = button(name);
        ASSERT_NE(b, nullptr) << name;
        QTest::mouseClick(b, Qt::LeftButton);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // Opens a drop-down by its button and presses the item with that text.
    void choose(const char* button_name, const char* list_name, const char* item) {
        click(button_name);
        auto* list = find<DropDown>(QString::fromUtf8(list_name));
        ASSERT_NE(list, nullptr);
        ASSERT_TRUE(list->is_open());
        // The loop ends with the press, so the item list is not used again after the page has
        // reacted to the choice. Only a list without the wanted text reaches the failure below.
        for (ImageButton* i : list->items())
            if (i->text() == QString::fromUtf8(item)) {
                QTest::mouseClick(i, Qt::LeftButton);
                return;
            }
        FAIL() << "no item " << item;
    }
    // The count starts at 0, so 2 means page 3. Nothing is filled in on the way, which leaves the
    // class buttons on their placeholder.
    void to_page_3() {
        click("volgende");
        click("volgende");
        ASSERT_EQ(page->count(), 2);
    }
    slik::assessment::ProjectAnswers& answers() { return page->answers(); }

    // Declared before the window and therefore destroyed after it: the page keeps a pointer to
    // this clock as long as it lives.
    slik::ui::ManualClock clock;
    std::unique_ptr<QWidget> window;
    // Owned by the window as its parent; it must not be deleted here.
    BaggerPagina* page = nullptr;
    // Requested screens, oldest first. Tests compare the whole list, so an extra request fails
    // them too.
    std::vector<std::string> screens;
    int waiting_popups = 0;
    int refreshes = 0;
};

TEST_F(Questionnaire, StartsOnPageOneWithItsInputsAndOnlyTheContaminationAnswer) {
    EXPECT_EQ(page->count(), 0);
    EXPECT_EQ(answers().size(), 1u);
    EXPECT_EQ(text_answer(answers(), "Fysische verontreiniging"), "Nee");
    auto* title = find<slik::ui::Label>(QStringLiteral("title"));
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->raw_text(), QStringLiteral("Volumes en transport"));
    for (int row = 0; row < 3; ++row) {
        ASSERT_NE(input(row), nullptr) << row;
        // No character is dropped on the way in: the answer rules judge the whole text.
        EXPECT_EQ(input(row)->filter(), slik::ui::InputFilter::none);
    }
    EXPECT_EQ(input(0)->hint(), QStringLiteral("Volume"));
    EXPECT_EQ(input(1)->hint(), QStringLiteral("Afstand"));
    // Row 3 is the organic fraction, which exists on page 3 only.
    EXPECT_EQ(input(3), nullptr);
    EXPECT_EQ(button("volgende")->text(), QStringLiteral("Volgende"));
    // Placement: input row 1 is 0.2 × 0.05 around (0.6, 0.72).
    EXPECT_EQ(input(0)->geometry(), QRect(960, 275, 384, 54));
}

TEST_F(Questionnaire, ForwardFromPageOneAddsDistanceDefaultsOnceAndClassPlaceholders) {
    click("volgende");
    EXPECT_EQ(page->count(), 1);
    for (const char* k : {"Km_Op de kant", "Km_Oeverblokken", "Km_Dijkversterking",
                          "Km_Terreinophoging", "Km_Afdekken Stortplaats", "Km_Wegophoging"})
        EXPECT_EQ(text_answer(answers(), k), "30") << k;
    EXPECT_EQ(text_answer(answers(), "Km_Weilanddepot"), "1");
    // Until page 2 is left forward, the three class answers hold the number 50 and not a text.
    // std::get<double> throws if a text is already there.
    for (const char* k : {"Toepassen op landbodem", "Toepassen op waterbodem",
                          "Verspreiden op aangrenzend perceel"})
        EXPECT_EQ(std::get<double>(answers().get(k)), 50.0) << k;
    for (const char* b : {"klasse1", "klasse2", "klasse3"})
        EXPECT_EQ(button(b)->text(), QStringLiteral("Kies klasse")) << b;
    // The second pass forward must find its defaults present and add no further keys.
    const auto size_after_first = answers().size();
    click("vorige");
    click("volgende");
    EXPECT_EQ(answers().size(), size_after_first);
}

// A choice changes only the button's text at first. Going back throws that away, and going forward
// writes the text of each button, even an untouched "Kies klasse".
TEST_F(Questionnaire, AClassChosenAndLeftBackwardIsLostAndForwardStoresWhatIsShown) {
    click("volgende");
    choose("klasse1", "klasse_lijst1", "Klasse wonen");
    EXPECT_EQ(button("klasse1")->text(), QStringLiteral("Klasse wonen"));
    // Still the number from the defaults, although the button already shows the chosen class.
    EXPECT_EQ(std::get<double>(answers().get("Toepassen op landbodem")), 50.0);
    click("vorige");
    click("volgende");
    EXPECT_EQ(button("klasse1")->text(), QStringLiteral("Kies klasse"));
    click("volgende");
    EXPECT_EQ(page->count(), 2);
    EXPECT_EQ(text_answer(answers(), "Toepassen op landbodem"), "Kies klasse");
    EXPECT_EQ(text_answer(answers(), "Verspreiden op aangrenzend perceel"), "Kies klasse");
    EXPECT_EQ(text_answer(answers(), "Chemische kwaliteit"), "Gedeeltelijk toepasbaar");
}

// The class cards of page 2 are pressable: a press chooses the class of the card, as the
// drop-down would, and a press between two cards chooses nothing.
TEST_F(Questionnaire, APressOnAClassCardChoosesItsClass) {
    click("volgende");
    auto* cards = find<slik::ui::StretchImage>(QStringLiteral("BBK2"));
    ASSERT_NE(cards, nullptr);
    // Pressed through the window, as the pointer reaches whatever lies under it.
    const auto press_at = [&](slik::ui::StretchImage* picture, double u) {
        // Measured on the picture as drawn, which may be smaller than its widget, so that u = 0
        // and u = 1 are the picture's own edges.
        const QRectF r = picture->displayed_rect();
        const QPoint local(static_cast<int>(r.left() + u * r.width()),
                           static_cast<int>(r.center().y()));
        QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {},
                          picture->mapTo(window.get(), local));
    };
    // Four cards take a quarter of the width each, so the second runs from 0.25 to 0.5 and 0.375
    // is its middle.
    press_at(cards, 0.375);  // the second of four cards
    EXPECT_EQ(button("klasse2")->text(), QStringLiteral("Klasse A"));
    press_at(cards, 0.2485);  // between the first two
    EXPECT_EQ(button("klasse2")->text(), QStringLiteral("Klasse A"));
    press_at(find<slik::ui::StretchImage>(QStringLiteral("BBK3")), 0.9);
    EXPECT_EQ(button("klasse3")->text(),
              QStringLiteral("Niet verspreidbaar over aangrenzend perceel"));
    click("volgende");
    EXPECT_EQ(text_answer(answers(), "Toepassen op waterbodem"), "Klasse A");
}

// A note is milder than a refusal: the value is stored all the same. The label is looked up once
// and read after each edit, so this test also relies on the page changing its text without
// replacing it.
TEST_F(Questionnaire, AnUnlikelyVolumeIsNotedBesideItsInputAndStillStored) {
    input(0)->setText(QStringLiteral("0"));
    auto* note = find<slik::ui::Label>(QStringLiteral("note0"));
    ASSERT_NE(note, nullptr);
    EXPECT_EQ(note->raw_text(), QStringLiteral("Let op: een volume van 0 m3 of minder"));
    EXPECT_EQ(text_answer(answers(), "Hoeveelheid vrijkomende baggerspecie"), "0");
    EXPECT_GT(note->geometry().left(), input(0)->geometry().right());
    // Above the ten million of the note, yet within the eight digits the answer rules still
    // accept.
    input(0)->setText(QStringLiteral("20000000"));
    EXPECT_EQ(note->raw_text(), QStringLiteral("Let op: meer dan 10.000.000 m3"));
    input(0)->setText(QStringLiteral("2000"));
    EXPECT_TRUE(note->raw_text().isEmpty());
}

// The counterpart of the placeholder case: with these three classes the derived quality becomes
// "Overal toepasbaar" instead of "Gedeeltelijk toepasbaar". Because they were stored by going
// forward, going back shows them again.
TEST_F(Questionnaire, ChosenClassesAreStoredWithTheDerivedQualityAndShownAgain) {
    click("volgende");
    choose("klasse1", "klasse_lijst1", "Altijd toepasbaar");
    choose("klasse2", "klasse_lijst2", "Vrij toepasbaar");
    choose("klasse3", "klasse_lijst3", "Vrij verspreidbaar");
    click("volgende");
    EXPECT_EQ(text_answer(answers(), "Toepassen op waterbodem"), "Vrij toepasbaar");
    EXPECT_EQ(text_answer(answers(), "Chemische kwaliteit"), "Overal toepasbaar");
    click("vorige");
    EXPECT_EQ(button("klasse3")->text(), QStringLiteral("Vrij verspreidbaar"));
}

// The page only asks the host for the other screen; its own position stays at page 1.
TEST_F(Questionnaire, BackFromPageOneShowsTheStartScreen) {
    click("vorige");
    ASSERT_EQ(screens, std::vector<std::string>{"Start"});
    EXPECT_EQ(page->count(), 0);
}

TEST_F(Questionnaire, BerekenenSwitchesToResultAndRefreshesTwoSecondsLater) {
    to_page_3();
    EXPECT_EQ(button("volgende")->text(), QStringLiteral("Berekenen"));
    // A text is planted here so that the reset to the number 0 by the press can be seen.
    answers().set_bb_trigger(std::string("500"));
    click("volgende");
    EXPECT_EQ(screens, std::vector<std::string>{"Result"});
    EXPECT_EQ(waiting_popups, 1);
    EXPECT_EQ(std::get<double>(answers().bb_trigger()), 0.0);
    // The two advances bracket the delay: nothing at 1.99 s, one refresh at 2.01 s.
    clock.advance(1.99);
    EXPECT_EQ(refreshes, 0);
    clock.advance(0.02);
    EXPECT_EQ(refreshes, 1);
    EXPECT_EQ(page->count(), 2);
    EXPECT_EQ(button("volgende")->text(), QStringLiteral("Berekenen"));
}

TEST_F(Questionnaire, PageOneRefusesBesideTheInputWhatTheRulesRefuseAndClearingRemovesTheAnswer) {
    // A ninth digit is not cut off (that would be another number): it is refused, visibly.
    QTest::keyClicks(input(0), QStringLiteral("12345678"));
    EXPECT_EQ(input(0)->refusal(), QString());
    QTest::keyClicks(input(0), QStringLiteral("9"));
    EXPECT_EQ(input(0)->text(), QStringLiteral("123456789"));
    EXPECT_TRUE(input(0)->refusal().contains(QStringLiteral("99.999.999")))
        << input(0)->refusal().toStdString();
    ASSERT_NE(input(0)->refusal_label(), nullptr);
    EXPECT_TRUE(input(0)->refusal_label()->isVisible());
    // Kept as typed, so that the refresh names it with the same reason.
    EXPECT_EQ(text_answer(answers(), "Hoeveelheid vrijkomende baggerspecie"), "123456789");
    // Names the answer that belongs to the input edited last.
    EXPECT_EQ(page->selectie_text(), QStringLiteral("Hoeveelheid vrijkomende baggerspecie"));
    // A lone minus is no number yet, so it is refused, but it is stored as typed like other
    // refused text.
    QTest::keyClicks(input(2), QStringLiteral("-"));
    EXPECT_EQ(text_answer(answers(), "Transportafstand naar het dichtstbijzijnde doorgangsdepot"),
              "-");
    EXPECT_FALSE(input(2)->refusal().isEmpty());
    // A Dutch decimal comma means what it says.
    input(2)->clear();
    QTest::keyClicks(input(2), QStringLiteral("1,5"));
    EXPECT_EQ(input(2)->refusal(), QString());
    EXPECT_EQ(answers().get_number("Transportafstand naar het dichtstbijzijnde doorgangsdepot"),
              1.5);
    // Clearing takes the key out of the answers instead of storing an empty text, and the reason
    // beside the input goes with it.
    input(0)->clear();
    EXPECT_EQ(input(0)->refusal(), QString());
    EXPECT_EQ(input(0)->refusal_label(), nullptr);
    EXPECT_FALSE(answers().contains("Hoeveelheid vrijkomende baggerspecie"));
    // Answers come back into the inputs when the page is drawn again, without an edit.
    QTest::keyClicks(input(1), QStringLiteral("12"));
    click("volgende");
    click("vorige");
    EXPECT_EQ(input(1)->text(), QStringLiteral("12"));
}

class QuestionnaireFractions : public Questionnaire,
                               public ::testing::WithParamInterface<slik::test::FractionCase> {};

// Each case starts on a fresh page 3. Key strokes add to what is there: in sand_5_then_0 the
// second step turns "5" into "50", and the completion moves from 60 and 35 to 50 and 0.
TEST_P(QuestionnaireFractions, TypedValuesSettleAsTheTableSays) {
    to_page_3();
    for (const auto& step : GetParam().steps) {
        TextInput* in = input(step.row);
        ASSERT_NE(in, nullptr);
        // Typing an empty text would send no key at all, so clearing has to go through setText.
        if (step.one_edit || step.text.empty())
            in->setText(QString::fromStdString(step.text));
        else
            QTest::keyClicks(in, QString::fromStdString(step.text));
    }
    for (int row = 0; row < 4; ++row) {
        EXPECT_EQ(input(row)->text().toStdString(), GetParam().shown[static_cast<std::size_t>(row)])
            << "row " << row;
        // A refused text says why beside its input; the others say nothing.
        EXPECT_EQ(input(row)->refusal().isEmpty(), row != GetParam().refused) << "row " << row;
    }
    // Completing a fraction writes into other inputs, which are edits themselves and can trigger
    // further ones. The bound catches write-backs that keep answering each other.
    EXPECT_LT(page->deepest_nesting(), 400);
}

// The case name becomes part of the test's name, so it has to be unique in the table and made of
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Table, QuestionnaireFractions,
                         ::testing::ValuesIn(slik::test::fraction_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

// A click into a prefilled input selects its text: typing replaces the value shown instead of
// adding digits to it (the completed organic 4, clicked, 5 typed, is 5, not 45). A click into
// the input that has the focus already places the cursor as usual.
TEST_F(Questionnaire, ClickingAPrefilledInputAndTypingReplacesItsValue) {
    to_page_3();
    QTest::keyClicks(input(0), QStringLiteral("5"));
    ASSERT_EQ(input(3)->text(), QStringLiteral("4"));
    QTest::mouseClick(input(3), Qt::LeftButton);
    // Lets events queued by the press and the change of focus run before the next key arrives.
    QCoreApplication::processEvents();
    QTest::keyClicks(input(3), QStringLiteral("5"));
    EXPECT_EQ(input(3)->text(), QStringLiteral("5"));
    EXPECT_EQ(text_answer(answers(), "Organische fractie"), "5");

    // With the focus given beforehand, the press is no longer the one that enters the input. It
    // lands near the right edge, so the cursor stands after the 5 and the 0 makes 50; a selected
    // text would have become 0.
    input(3)->setFocus(Qt::OtherFocusReason);
    QTest::mouseClick(input(3), Qt::LeftButton, {}, QPoint(input(3)->width() - 3, 5));
    QCoreApplication::processEvents();
    QTest::keyClicks(input(3), QStringLiteral("0"));
    EXPECT_EQ(input(3)->text(), QStringLiteral("50"));
}

TEST_F(Questionnaire, NestedWriteBackThroughTheRealInputsTerminates) {
    to_page_3();
    // Starts from a silt share at the edge of its range, so that the accepted sand value further
    // down has to be fitted around it.
    input(1)->setText(QStringLiteral("0"));
    // A negative sand share is refused and completes nothing; the others stay as they were.
    for (int v = -9; v <= -1; ++v) input(0)->setText(QString::number(v));
    EXPECT_EQ(input(1)->text(), QStringLiteral("0"));
    EXPECT_FALSE(input(0)->refusal().isEmpty());
    input(0)->setText(QStringLiteral("7"));
    std::cout << "deepest nesting of edits through the inputs: " << page->deepest_nesting() << '\n';
    EXPECT_LT(page->deepest_nesting(), 400);
    // Whatever split the write-backs settle on, the three stored shares must be whole and add up
    // to 100.
    const long long sum = answers().get_whole("Zand fractie") +
                          answers().get_whole("Silt fractie") + answers().get_whole("Klei fractie");
    EXPECT_EQ(sum, 100);
}

TEST_F(Questionnaire, MarkerStandsOnTheCompositionsPointOfTheTriangle) {
    to_page_3();
    EXPECT_TRUE(page->layer_above().empty());
    // Answering organic alone completes the other three, and only then is there a composition to
    // mark.
    QTest::keyClicks(input(3), QStringLiteral("4"));  // organic answered: 30 / 60 / 10
    const auto& shapes = page->layer_above().shapes();
    ASSERT_EQ(shapes.size(), 101u);
    // On the composition's point of the picture as drawn, whatever box the triangle got.
    auto* triangle = find<slik::ui::StretchImage>(QStringLiteral("textuur_driehoek"));
    ASSERT_NE(triangle, nullptr);
    const QRect box = triangle->geometry();
    // The picture keeps its proportions inside the widget and is centred, which leaves equal bands
    // on two sides. Half the difference in size is therefore added to the box's edge below.
    const QSizeF shown =
        QSizeF(slik::assets::texture_picture_width, slik::assets::texture_picture_height)
            .scaled(QSizeF(box.size()), Qt::KeepAspectRatio);
    const auto p = slik::assets::texture_picture_point(30, 10);
    EXPECT_NEAR(shapes[0].a.x(),
                box.left() + (box.width() - shown.width()) / 2 + p.u * shown.width(), 0.5);
    // The shapes count y upwards from the bottom of the 1080 pixel window, while widget geometry
    // counts downwards from the top.
    EXPECT_NEAR(1080 - shapes[0].a.y(),
                box.top() + (box.height() - shown.height()) / 2 + p.v * shown.height(), 0.5);
    // The triangle keeps clear of the explanation above it.
    auto* message = find<slik::ui::Label>(QStringLiteral("message"));
    EXPECT_GT(box.top(), message->geometry().top() + message->text_height());
    EXPECT_NEAR(shapes[0].radius, 8.0, 1e-9);
    // Fits a radius that grows by 2/99 per shape from 8: 8 + 98 × 2/99 = 10 − 2/99.
    EXPECT_NEAR(shapes[98].radius, 10.0 - 2.0 / 99, 1e-9);
    // The frame around sand, silt and clay lies behind the widgets and stays.
    EXPECT_EQ(page->layer_behind().shapes().size(), 1u);
    // A redraw of page 3 starts without the marker, although the answers are still there.
    click("vorige");
    click("volgende");
    EXPECT_TRUE(page->layer_above().empty());
}

// Unlike the classes of page 2, this choice is written when it is made, so going back does not
// lose it.
TEST_F(Questionnaire, ContaminationChoiceIsStoredAtOnceAndShownAfterARedraw) {
    to_page_3();
    EXPECT_EQ(button("verontreiniging")->text(), QStringLiteral("Nee"));
    choose("verontreiniging", "verontreiniging_lijst", "Ja");
    EXPECT_EQ(text_answer(answers(), "Fysische verontreiniging"), "Ja");
    EXPECT_EQ(button("verontreiniging")->text(), QStringLiteral("Ja"));
    click("vorige");
    click("volgende");
    EXPECT_EQ(button("verontreiniging")->text(), QStringLiteral("Ja"));
}

// The shown class reaches the answers here without a press on forward, since the delayed steps
// store it before the page is drawn again.
TEST_F(Questionnaire, ASizeChangeOnPageTwoStoresTheShownClassesAboutFourSecondsLater) {
    click("volgende");
    choose("klasse2", "klasse_lijst2", "Klasse B");
    window->resize(1366, 768);
    EXPECT_EQ(page->pending_relayouts(), 6);
    clock.advance(2.0);
    window->resize(1600, 900);  // only the six steps of the last change stay pending
    EXPECT_EQ(page->pending_relayouts(), 6);
    // Now 6 s after the first change and 4 s after the second. Steps left over from the first
    // would have run by now and lowered the count.
    clock.advance(4.0);
    EXPECT_EQ(page->pending_relayouts(), 6);
    // Just past 4 s after the last change, two of the six steps have run; the other four follow
    // within the next 2 s.
    clock.advance(0.02);
    EXPECT_EQ(page->pending_relayouts(), 4);
    EXPECT_EQ(text_answer(answers(), "Toepassen op waterbodem"), "Klasse B");
    EXPECT_EQ(page->count(), 1);
    clock.advance(2.0);
    EXPECT_EQ(page->pending_relayouts(), 0);
    EXPECT_EQ(page->count(), 1);
    EXPECT_EQ(page->prev_window(), QSize(1600, 900));
    // Drawn again at the new size.
    EXPECT_EQ(button("volgende")->geometry(), QRect(1280, 833, 320, 45));
}

TEST_F(Questionnaire, ASizeChangeOnPageThreeRedrawsPageThree) {
    to_page_3();
    QTest::keyClicks(input(0), QStringLiteral("40"));
    window->resize(1366, 768);
    clock.advance(5.1);
    EXPECT_EQ(page->count(), 2);
    EXPECT_EQ(input(0)->text(), QStringLiteral("40"));
    // This text belongs to page 3 only, so it shows that the redraw did not fall back to an
    // earlier page.
    EXPECT_EQ(button("volgende")->text(), QStringLiteral("Berekenen"));
}

TEST_F(Questionnaire, PointerFeedbackColoursButtonsAndSetsTheCursorShape) {
    click("volgende");
    ImageButton* forward = button("volgende");
    // The forward button is bright before any pointer position is known; the contrast with the
    // other buttons appears with the first call of on_mouse_pos.
    EXPECT_EQ(forward->tint(), (slik::ui::Rgba{0, 1, 0, 1}));
    EXPECT_TRUE(
        button("klasse1")->background_image().endsWith(QStringLiteral("dropdown_button1.png")));
    page->on_mouse_pos(forward->geometry().center());
    EXPECT_EQ(forward->tint(), (slik::ui::Rgba{0, 1, 0, 1}));
    EXPECT_EQ(button("vorige")->tint(), (slik::ui::Rgba{0, 0.5, 0, 1}));
    EXPECT_TRUE(button("klasse1")->background_image().endsWith(QStringLiteral("/button.png")));
    // Sets a known shape first, so that the change to the hand can be told from what an earlier
    // step left behind. The hand comes between 0.04 and 0.06 s after the pointer reaches the
    // button.
    slik::ui::set_system_cursor(slik::ui::CursorShape::arrow);
    clock.advance(0.04);
    EXPECT_EQ(slik::ui::system_cursor(), slik::ui::CursorShape::arrow);
    clock.advance(0.02);
    EXPECT_EQ(slik::ui::system_cursor(), slik::ui::CursorShape::hand);

    page->on_mouse_pos(button("klasse2")->geometry().center());
    EXPECT_TRUE(button("klasse2")->background_image().endsWith(QStringLiteral("/button4.png")));
    EXPECT_EQ(forward->tint(), (slik::ui::Rgba{0, 0.5, 0, 1}));

    // Leaving the buttons sets the arrow at once and drops a pending hand.
    page->on_mouse_pos(button("klasse2")->geometry().center());
    page->on_mouse_pos(QPoint(5, 600));
    EXPECT_EQ(slik::ui::system_cursor(), slik::ui::CursorShape::arrow);
    // Well past the delay of the hand, so a pending one would have shown itself by now.
    clock.advance(0.1);
    EXPECT_EQ(slik::ui::system_cursor(), slik::ui::CursorShape::arrow);
}

// No time passes on the clock here: the font follows at the next pointer position and does not
// wait for the delayed redraw.
TEST_F(Questionnaire, PointerFeedbackScalesFontsWhenTheWidthChanged) {
    ImageButton* forward = button("volgende");
    const int before = forward->font_px();
    window->resize(960, 1080);
    page->on_mouse_pos(QPoint(5, 5));
    // The width is halved, and an odd size rounds up: 31 becomes 16, 30 becomes 15.
    EXPECT_EQ(forward->font_px(), (before + 1) / 2);
}

TEST_F(Questionnaire, TheNavigationMenuSwitchesScreens) {
    click("mainbutton");
    auto* list = find<DropDown>(QStringLiteral("dropdown_menu"));
    ASSERT_NE(list, nullptr);
    ASSERT_TRUE(list->is_open());
    // The third entry leads to the result screen; the order of the menu's entries is part of what
    // this test fixes.
    QTest::mouseClick(list->items()[2], Qt::LeftButton);
    EXPECT_EQ(screens, std::vector<std::string>{"Result"});
    EXPECT_FALSE(list->is_open());
}

}  // namespace
