// The road of one assessment through the questionnaire and the results page together:
// answers typed page by page, "Berekenen", the waiting popup, the refresh 2 s later with
// the ranked list, a later change shown as stale and refreshed by "Ververs score".

#include "tests/support/results_world.hpp"

#include "assessment/feasibility.hpp"
#include "screens/questionnaire/bagger_pagina.hpp"
#include "screens/ui/dropdown.hpp"
#include "screens/ui/image_button.hpp"
#include "screens/ui/label.hpp"
#include "screens/ui/popup.hpp"
#include "screens/ui/progress_bar.hpp"
#include "screens/ui/stretch_image.hpp"
#include "screens/ui/text_input.hpp"

#include <QApplication>
#include <QTest>

#include <gtest/gtest.h>

namespace slik::test {
namespace {

using ui::ImageButton;
using ui::TextInput;

class Road : public ::testing::Test {
protected:
    void SetUp() override {
        questionnaire_window = std::make_unique<QWidget>();
        questionnaire_window->resize(1280, 720);
        screens::BaggerPaginaHost host;
        host.image_dir = QString::fromStdString((program_data().dir / "Button_icons").string());
        host.clock = &questionnaire_clock;
        host.show_screen = [this](const QString& s) { show(s); };
        host.current_screen = [this] { return screen; };
        host.open_waiting_popup = [this] { world->page().waiting_screen_popup(); };
        host.step_to_refresh = [this] { world->page().step_to_refresh(); };
        questionnaire = new screens::BaggerPagina(host, questionnaire_window.get());
        questionnaire->setGeometry(questionnaire_window->rect());
        world = std::make_unique<ResultsWorld>(questionnaire->shared_answers(), QSize(1280, 720));
        questionnaire_window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(questionnaire_window.get()));
    }

    // Time moves for both pages alike.
    void advance(double seconds) {
        questionnaire_clock.advance(seconds);
        world->clock().advance(seconds);
    }

    // The questionnaire's window is shown exactly while "Bagger" is the screen, as the
    // screen manager shows its page.
    void show(const QString& s) {
        screen = s;
        if (world) world->set_screen(s);
        if (questionnaire_window) questionnaire_window->setVisible(s == QLatin1String("Bagger"));
    }
    template <typename T>
    T* in_questionnaire(const QString& name) const {
        for (T* w : questionnaire_window->findChildren<T*>(name))
            if (w->isVisible() || qobject_cast<ui::DropDown*>(w)) return w;
        return nullptr;
    }
    void click(const char* name) {
        ImageButton* b = in_questionnaire<ImageButton>(QString::fromUtf8(name));
        ASSERT_NE(b, nullptr) << name;
        QTest::mouseClick(b, Qt::LeftButton);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    void choose(const char* button, const char* list, const char* item) {
        click(button);
        auto* l = in_questionnaire<ui::DropDown>(QString::fromUtf8(list));
        ASSERT_NE(l, nullptr) << list;
        for (ImageButton* i : l->items())
            if (i->text() == QString::fromUtf8(item)) {
                QTest::mouseClick(i, Qt::LeftButton);
                return;
            }
        FAIL() << "no item " << item;
    }
    void type(int row, const char* text) {
        TextInput* in = in_questionnaire<TextInput>(QString::number(row));
        ASSERT_NE(in, nullptr) << row;
        in->clear();
        QTest::keyClicks(in, QString::fromUtf8(text));
    }
    // Pages 1 and 2 of the typical batch, ending on page 3.
    void answer_volume_distances_and_classes() {
        show(QStringLiteral("Bagger"));
        type(0, "500");
        type(1, "25");
        type(2, "12");
        click("volgende");
        choose("klasse1", "klasse_lijst1", "Klasse wonen");
        choose("klasse2", "klasse_lijst2", "Klasse A");
        choose("klasse3", "klasse_lijst3", "Vrij verspreidbaar");
        click("volgende");
    }

    ui::ManualClock questionnaire_clock;
    std::unique_ptr<QWidget> questionnaire_window;
    screens::BaggerPagina* questionnaire = nullptr;
    std::unique_ptr<ResultsWorld> world;
    QString screen = QStringLiteral("Start");
};

TEST_F(Road, ATypicalBatchFromTheQuestionnaireToTheRankedList) {
    // 1. "Start Toets" shows the questionnaire; page 1, then 2. page 2: the three classes.
    answer_volume_distances_and_classes();
    ASSERT_EQ(questionnaire->count(), 2);
    // Page 3: the fractions, completed to 100 by the questionnaire.
    type(0, "60");
    type(1, "30");
    type(3, "5");
    auto& answers = questionnaire->answers();
    EXPECT_EQ(answers.get_whole("Zand fractie") + answers.get_whole("Silt fractie") +
                  answers.get_whole("Klei fractie"),
              100);

    // 3. "Berekenen": the results screen with the waiting popup; the refresh 2 s later.
    click("volgende");
    EXPECT_EQ(screen, QStringLiteral("Result"));
    ASSERT_NE(world->page().waiting_popup(), nullptr);
    EXPECT_TRUE(world->page().waiting_popup()->is_open());
    EXPECT_EQ(world->page().refresh_count(), 0);
    advance(1.9);
    EXPECT_EQ(world->page().refresh_count(), 0);
    advance(0.2);

    // 4.-5. The workbook was read for the new volume, the rows are ranked and drawn.
    EXPECT_EQ(world->page().refresh_count(), 1);
    EXPECT_EQ(world->reads, 1);
    EXPECT_EQ(screen, QStringLiteral("Result"));
    ASSERT_NE(world->page().waiting_popup(), nullptr);
    EXPECT_FALSE(world->page().waiting_popup()->is_open());
    EXPECT_EQ(world->page().alternatieven(), assessment::stroomschema(answers));
    const std::string top = world->page().toep().front();
    EXPECT_TRUE(assessment::is_scored(top));
    EXPECT_NE(world->find<ui::StretchImage>(QString::fromStdString("label:" + top)), nullptr);
    int charts = 0;
    for (const auto& a : world->page().toep())
        if (world->find<ui::StretchImage>(QString::fromStdString("chart:" + a))) ++charts;
    EXPECT_GT(charts, 0);

    // 6. A later change on the results screen only marks the results stale.
    EXPECT_EQ(world->ververs().opacity(), 0.0);
    world->find<TextInput>(QStringLiteral("Hoeveelheid vrijkomende baggerspecie"))
        ->setText(QStringLiteral("900"));
    EXPECT_EQ(world->ververs().opacity(), 1.0);
    EXPECT_EQ(world->page().refresh_count(), 1);
    // "Ververs score" refreshes, reading the workbook again for the new volume.
    world->page().step_to_refresh();
    EXPECT_EQ(world->page().refresh_count(), 2);
    EXPECT_EQ(world->reads, 2);
}

// The panel and the questionnaire hold one set of answers; each page shows it as it is
// stored when it is shown, wherever it was changed last.
TEST_F(Road, EveryPageShowsTheStoredAnswersWhereverTheyWereChangedLast) {
    answer_volume_distances_and_classes();
    type(0, "40");
    type(1, "40");
    type(3, "5");
    const auto shown = [this] {
        std::vector<QString> texts;
        for (int row = 0; row < 4; ++row)
            texts.push_back(in_questionnaire<TextInput>(QString::number(row))->text());
        return texts;
    };
    ASSERT_EQ(shown(), (std::vector<QString>{QStringLiteral("40"), QStringLiteral("40"),
                                             QStringLiteral("20"), QStringLiteral("5")}));
    click("volgende");
    advance(2.1);
    ASSERT_TRUE(world->page().has_result());

    // %Zand 90 and %Org 60 in the results panel.
    world->find<TextInput>(QStringLiteral("Zand fractie"))->setText(QStringLiteral("90"));
    world->find<TextInput>(QStringLiteral("Organische fractie"))->setText(QStringLiteral("60"));
    auto& answers = questionnaire->answers();
    ASSERT_EQ(answers.get_whole("Zand fractie"), 90);
    ASSERT_EQ(answers.get_whole("Organische fractie"), 60);

    // "Vorige": page 3 shows what "Berekenen" will score, and showing it is no edit.
    show(QStringLiteral("Bagger"));
    EXPECT_EQ(questionnaire->count(), 2);
    EXPECT_EQ(shown(), (std::vector<QString>{QStringLiteral("90"), QStringLiteral("10"),
                                             QStringLiteral("0"), QStringLiteral("60")}));
    EXPECT_EQ(answers.get_whole("Silt fractie"), 10);
    EXPECT_EQ(answers.get_whole("Klei fractie"), 0);
    // The note on the organic matter stands beside its input.
    EXPECT_EQ(in_questionnaire<ui::Label>(QStringLiteral("note3"))->raw_text(),
              QStringLiteral("Let op: meer dan 50 % organisch materiaal"));

    // And the other way: a change on page 3 shows in the panel when the results are shown.
    type(0, "70");
    show(QStringLiteral("Result"));
    world->page().hide();
    world->page().show();
    EXPECT_EQ(world->find<TextInput>(QStringLiteral("Zand fractie"))->text(), QStringLiteral("70"));
    EXPECT_EQ(world->find<TextInput>(QStringLiteral("Silt fractie"))->text(),
              QString::number(answers.get_whole("Silt fractie")));
}

}  // namespace
}  // namespace slik::test
