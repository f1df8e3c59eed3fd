// Save, then open in a new world (a new questionnaire and results page on fresh answers):
// the same results value for value, the same panels, weights, switches, ordering and chain
// steps, and the questionnaire's last page showing the answers again.

#include "tests/support/results_world.hpp"

#include "screens/questionnaire/bagger_pagina.hpp"
#include "screens/ui/check_box.hpp"
#include "screens/ui/image_button.hpp"
#include "screens/ui/text_input.hpp"
#include "session/saved_assessment.hpp"

#include <QTest>

#include <gtest/gtest.h>

#include <map>

namespace slik::test {
namespace {

// A questionnaire and a results page on the answers the questionnaire owns.
struct Pages {
    std::unique_ptr<QWidget> questionnaire_window = std::make_unique<QWidget>();
    ui::ManualClock questionnaire_clock;
    screens::BaggerPagina* questionnaire = nullptr;
    std::unique_ptr<ResultsWorld> world;

    Pages() {
        questionnaire_window->resize(1280, 720);
        screens::BaggerPaginaHost host;
        host.image_dir = QString::fromStdString((program_data().dir / "Button_icons").string());
        host.clock = &questionnaire_clock;
        host.show_screen = [this](const QString& s) {
            if (world) world->set_screen(s);
        };
        host.current_screen = [this] { return world ? world->screen() : QString(); };
        questionnaire = new screens::BaggerPagina(host, questionnaire_window.get());
        questionnaire->setGeometry(questionnaire_window->rect());
        world = std::make_unique<ResultsWorld>(questionnaire->shared_answers(), QSize(1280, 720));
        questionnaire_window->show();
    }

    // The texts of the visible inputs of a widget tree, by object name.
    static std::map<QString, QString> inputs(QWidget& root) {
        std::map<QString, QString> out;
        for (ui::TextInput* in : root.findChildren<ui::TextInput*>())
            if (in->isVisible()) out[in->objectName()] = in->text();
        return out;
    }
    static std::map<QString, bool> switches(QWidget& root) {
        std::map<QString, bool> out;
        for (ui::CheckBox* box : root.findChildren<ui::CheckBox*>())
            if (box->isVisible()) out[box->objectName()] = box->isChecked();
        return out;
    }
};

TEST(ReopenAssessment, GivesTheSameResultsPanelsAndQuestionnaireValueForValue) {
    std::string file;
    session::ScoredAssessment before;
    std::vector<std::string> toep, alternatieven;
    std::vector<std::array<double, 4>> subscores;
    std::map<QString, QString> panel_inputs;
    std::map<QString, bool> panel_switches;
    assessment::Ketens ketens;
    std::vector<assessment::ProjectAnswers::Entry> answers;
    {
        Pages first;
        for (const auto& [key, value] : polluted_batch().entries())
            first.world->answers().put(key, value);
        screens::ResultPage2& page = first.world->page();
        page.step_to_refresh();
        // Settings away from the defaults: a switch off, a typed weight, another ordering,
        // a changed chain step and distance.
        page.aspect_check(3, false);
        page.sorter(QStringLiteral("Emissies aflopend"));
        assessment::replace_keten(page.ketens(), "Storten", 1, "Per as");
        first.world->answers().put("Km_Oeverblokken", std::string("42"));
        first.world->answers().put("Zand fractie", 22.0);
        first.world->clock().advance(0.0);
        ASSERT_TRUE(page.has_result());
        ASSERT_EQ(page.asp_weights()[3], 0.0);

        file = session::write_saved_assessment(
            session::capture_assessment(page.refresh_controller(), page.report_settings()));
        before = *first.world->refresh().result();
        toep = page.toep();
        alternatieven = page.alternatieven();
        subscores = page.subscores();
        panel_inputs = Pages::inputs(page);
        panel_switches = Pages::switches(page);
        ASSERT_GE(panel_inputs.size(), 7u);
        ASSERT_EQ(panel_switches.size(), 5u);
        ketens = page.ketens();
        answers = first.world->answers().entries();
    }

    Pages second;
    screens::ResultPage2& page = second.world->page();
    ASSERT_FALSE(page.has_result());
    page.restore(session::read_saved_assessment(file));
    second.questionnaire->show_last_page_from_answers();

    ASSERT_TRUE(page.has_result());
    const session::ScoredAssessment& after = *second.world->refresh().result();
    EXPECT_EQ(after.scores.marks_toep, before.scores.marks_toep);
    EXPECT_EQ(after.scores.subscores, before.scores.subscores);
    EXPECT_EQ(after.scores.kosten_abs, before.scores.kosten_abs);
    EXPECT_EQ(after.scores.emissies_abs, before.scores.emissies_abs);
    EXPECT_EQ(after.labels, before.labels);
    EXPECT_EQ(page.toep(), toep);
    EXPECT_EQ(page.alternatieven(), alternatieven);
    EXPECT_EQ(page.subscores(), subscores);
    EXPECT_EQ(page.sort_status(), QStringLiteral("Emissies aflopend"));
    EXPECT_EQ(page.check_state(), (std::array<int, 5>{1, 1, 1, 0, 1}));
    EXPECT_EQ(page.asp_weights(), (std::array<double, 4>{0.25, 0.25, 0.25, 0.0}));
    EXPECT_EQ(page.ketens(), ketens);
    EXPECT_EQ(page.ketens()[0][1], "Per as");
    EXPECT_EQ(second.world->answers().entries(), answers);
    EXPECT_EQ(Pages::inputs(page), panel_inputs);
    EXPECT_EQ(Pages::switches(page), panel_switches);
    // The matrix was read again for the opened volume: current catalogue values count.
    EXPECT_EQ(second.world->reads, 1);

    // The questionnaire is back on its last page with the fractions as stored.
    EXPECT_EQ(second.questionnaire->count(), 2);
    std::map<QString, QString> fractions = Pages::inputs(*second.questionnaire);
    EXPECT_EQ(fractions[QStringLiteral("0")], QStringLiteral("22"));
    EXPECT_EQ(fractions[QStringLiteral("3")], QStringLiteral("15"));
}

}  // namespace
}  // namespace slik::test
