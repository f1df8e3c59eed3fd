// The whole road of an assessment with the keyboard alone: from the start page through the
// three questionnaire pages to the results, then saving the assessment and writing the
// report through the program's own (Dutch) file dialogs. Only key events reach the program,
// each sent where the keyboard focus is, as a keyboard sends it.

#include "screens/questionnaire/bagger_pagina.hpp"
#include "screens/questionnaire/questionnaire_content.hpp"
#include "screens/results/result_page.hpp"
#include "screens/shell/dutch_toolkit.hpp"
#include "screens/shell/slikwijzer.hpp"
#include "screens/ui/clock.hpp"
#include "screens/ui/dropdown.hpp"
#include "screens/ui/image_button.hpp"
#include "screens/ui/popup.hpp"
#include "screens/ui/text_input.hpp"
#include "session/saved_assessment.hpp"
#include "tests/cli/cli_fixture.hpp"
#include "tests/support/temp_dir.hpp"

#include <QApplication>
#include <QDeadlineTimer>
#include <QFileDialog>
#include <QLineEdit>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <filesystem>

namespace slik::screens {
namespace {

namespace fs = std::filesystem;

QWidget* focus() { return QApplication::focusWidget(); }

class KeyboardRoad : public ::testing::Test {
protected:
    static void SetUpTestSuite() { QStandardPaths::setTestModeEnabled(true); }

    void SetUp() override {
        ASSERT_FALSE(cli::test_fixture::app_dir().empty()) << "SLIK_APP_DIR is not set";
        program_dir = cli::test_fixture::linked_program_dir(
            dir, {"Catalogus_outline.xlsx", "Invul_tabel_bdvariabelen_V9.xlsx", "settings.ini"});
        fs::create_directories(documents.path());
        SlikwijzerContext c;
        c.paths = ProgramPaths::in_place(program_dir);
        c.settings = load_settings(program_dir, [](std::string_view) { return std::nullopt; });
        c.clock = &clock;
        c.start_services.update_checker = [](const Settings&, const fs::path&) {
            return notify::UpdateCheck{};
        };
        c.start_services.open_url = [](const QUrl&) {};
        c.ask = [this](QWidget*, const ui::Question& q) {
            asked << q.title;
            return q.safe_choice;
        };
        app = std::make_unique<Slikwijzer>(std::move(c));
        app->resize(1366, 768);
        app->show();
        app->build();
        app->finish_build();
        QApplication::setActiveWindow(app.get());
        ASSERT_TRUE(QTest::qWaitForWindowActive(app.get()));
        app->start_page()->join_workbook_thread();
    }

    void TearDown() override { app.reset(); }

    // One key, pressed and released where the focus is.
    void key(Qt::Key k, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QWidget* target = focus() ? focus() : app.get();
        QTest::keyClick(target, k, modifiers);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    void type(const QString& text) {
        ASSERT_NE(qobject_cast<QLineEdit*>(focus()), nullptr)
            << "typing into " << (focus() ? focus()->objectName().toStdString() : "nothing");
        QTest::keyClicks(focus(), text);
    }
    // Tab until the focus is on the widget of that name; fails after a full round.
    void tab_to(const QString& name) {
        for (int i = 0; i < 60; ++i) {
            if (focus() && focus()->objectName() == name && focus()->isVisible()) return;
            key(Qt::Key_Tab);
        }
        FAIL() << "Tab never reaches " << name.toStdString();
    }
    // In an open drop-down: down the list until the item, then Enter.
    void choose_in_open_list(const QString& item) {
        auto* list = focus() ? qobject_cast<ui::DropDown*>(focus()->parentWidget()) : nullptr;
        ASSERT_NE(list, nullptr) << "no list has the focus";
        for (std::size_t i = 0; i <= list->items().size(); ++i) {
            if (qobject_cast<ui::ImageButton*>(focus())->text() == item) {
                key(Qt::Key_Return);
                EXPECT_FALSE(list->is_open());
                return;
            }
            key(Qt::Key_Down);
        }
        FAIL() << "no item " << item.toStdString();
    }
    // Answers the next file dialog from the keyboard: the whole name typed over the proposed
    // one, then Enter. Returns what the dialog's texts were, to check they are Dutch.
    void answer_next_file_dialog(const QString& file) {
        auto poll = std::make_shared<QTimer>();
        poll->setInterval(20);
        QObject::connect(poll.get(), &QTimer::timeout, [this, poll, file] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (!dialog || !dialog->isVisible()) return;
            poll->stop();
            dialog_texts.clear();
            for (auto* b : dialog->findChildren<QAbstractButton*>()) dialog_texts << b->text();
            dialog_start = dialog->directory().absolutePath();
            // The name field has the focus in the dialog's window; the offscreen platform does
            // not always make that window the active one, so the keys go to the field itself.
            QApplication::setActiveWindow(dialog);
            QWidget* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            if (!name) name = QApplication::focusWidget();
            QTest::keyClick(name, Qt::Key_A, Qt::ControlModifier);
            QTest::keyClicks(name, file);
            QTest::keyClick(name, Qt::Key_Return);
        });
        poll->start();
    }
    // The window manager makes the program's window active again once a dialog has gone; the
    // offscreen platform leaves that to the test.
    void back_from_dialog() {
        QApplication::setActiveWindow(app.get());
        QApplication::processEvents();
    }
    bool wait_for(const std::function<bool()>& done, int ms = 60000) {
        QDeadlineTimer deadline(ms);
        while (!done() && !deadline.hasExpired())
            QApplication::processEvents(QEventLoop::AllEvents, 20);
        return done();
    }
    ui::Popup* open_popup(const QString& title) const {
        for (ui::Popup* p : app->findChildren<ui::Popup*>())
            if (p->is_open() && p->title() == title) return p;
        return nullptr;
    }

    test::TempDir dir;
    test::TempDir documents;
    fs::path program_dir;
    ui::ManualClock clock;
    std::unique_ptr<Slikwijzer> app;
    QStringList dialog_texts;
    QStringList asked;
    QString dialog_start;
};

TEST_F(KeyboardRoad, FromTheStartPageToASavedAssessmentAndAReportWithKeysAlone) {
    (void)load_toolkit_dutch(*qApp, cli::test_fixture::app_dir());
    // Start page: "Start Toets" has the focus; Enter starts the questionnaire.
    ASSERT_NE(focus(), nullptr);
    EXPECT_EQ(focus()->objectName(), QStringLiteral("start_toets"));
    key(Qt::Key_Return);
    ASSERT_EQ(app->current_screen(), QStringLiteral("Bagger"));

    // Page 1: the volume input has the focus, so the first digits typed count.
    EXPECT_EQ(focus()->objectName(), QStringLiteral("0"));
    type(QStringLiteral("10000"));
    key(Qt::Key_Tab);
    type(QStringLiteral("20"));
    key(Qt::Key_Tab);
    type(QStringLiteral("15"));
    key(Qt::Key_Return);  // Volgende
    ASSERT_EQ(app->country_page()->count(), 1);
    EXPECT_EQ(app->country_page()->answers().get_whole("Hoeveelheid vrijkomende baggerspecie"),
              10000);

    // Page 2: the first class button has the focus; Space opens its list, the arrows and
    // Enter choose. The second class is chosen on its row of cards with the arrow keys.
    EXPECT_EQ(focus()->objectName(), QStringLiteral("klasse1"));
    key(Qt::Key_Space);
    choose_in_open_list(QStringLiteral("Klasse industrie"));
    EXPECT_EQ(focus()->objectName(), QStringLiteral("klasse1"));
    tab_to(QStringLiteral("BBK2"));
    key(Qt::Key_Space);  // the first card
    for (int i = 0; i < 3; ++i) key(Qt::Key_Right);
    auto* klasse2 = app->country_page()->findChild<ui::ImageButton*>(QStringLiteral("klasse2"));
    ASSERT_NE(klasse2, nullptr);
    EXPECT_EQ(klasse2->text().toStdString(), chem_options().at(1).at(3));
    tab_to(QStringLiteral("klasse2"));
    key(Qt::Key_Return);
    choose_in_open_list(QStringLiteral("Klasse B"));
    tab_to(QStringLiteral("klasse3"));
    key(Qt::Key_Space);
    // Escape closes a list without choosing.
    key(Qt::Key_Escape);
    EXPECT_EQ(focus()->objectName(), QStringLiteral("klasse3"));
    key(Qt::Key_Space);
    choose_in_open_list(QStringLiteral("Verspreidbaar over aangrenzend perceel"));
    tab_to(QStringLiteral("volgende"));
    key(Qt::Key_Space);
    ASSERT_EQ(app->country_page()->count(), 2);
    EXPECT_EQ(app->country_page()->answers().find("Toepassen op waterbodem").value_or(Value{}),
              Value{std::string("Klasse B")});

    // Page 3: the fractions, then the contamination list, then Enter in an input: Berekenen.
    EXPECT_EQ(focus()->objectName(), QStringLiteral("0"));
    type(QStringLiteral("60"));
    key(Qt::Key_Tab);
    key(Qt::Key_A, Qt::ControlModifier);
    type(QStringLiteral("30"));
    tab_to(QStringLiteral("3"));
    key(Qt::Key_A, Qt::ControlModifier);
    type(QStringLiteral("5"));
    tab_to(QStringLiteral("verontreiniging"));
    key(Qt::Key_Return);
    choose_in_open_list(QStringLiteral("Nee"));
    tab_to(QStringLiteral("3"));
    key(Qt::Key_Return);  // Berekenen
    ASSERT_EQ(app->current_screen(), QStringLiteral("Result"));
    clock.advance(2.0);
    ASSERT_TRUE(wait_for([&] { return app->result_page2()->has_result(); }));
    EXPECT_EQ(app->result_page2()->toep().size(), 8u);
    // The results open with their first control in the focus: the ordering.
    ASSERT_NE(focus(), nullptr);
    EXPECT_TRUE(app->result_page2()->isAncestorOf(focus()));
    EXPECT_EQ(focus()->objectName(), QStringLiteral("dropdown"));

    // Ctrl+S: the save dialog, in Dutch, starting in the documents folder; Opslaan confirms.
    const QString saved = QString::fromStdString((documents.path() / "toets.slikwijzer").string());
    answer_next_file_dialog(saved);
    key(Qt::Key_S, Qt::ControlModifier);
    back_from_dialog();
    ASSERT_TRUE(fs::exists(saved.toStdString()));
    EXPECT_TRUE(dialog_texts.contains(QStringLiteral("&Opslaan")) ||
                dialog_texts.contains(QStringLiteral("Opslaan")))
        << dialog_texts.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(dialog_texts.contains(QStringLiteral("Annuleren")))
        << dialog_texts.join(QLatin1Char('|')).toStdString();
    EXPECT_FALSE(dialog_start.startsWith(QString::fromStdString(program_dir.string())));
    ui::Popup* confirmed = open_popup(QStringLiteral("De beoordeling is opgeslagen"));
    ASSERT_NE(confirmed, nullptr);
    key(Qt::Key_Escape);
    EXPECT_FALSE(confirmed->is_open());
    EXPECT_FALSE(app->has_unsaved_work());
    const std::string bytes = test::read_file(saved.toStdString());
    EXPECT_EQ(session::read_saved_assessment(bytes).answers,
              app->country_page()->answers().entries());

    // Ctrl+P: the report.
    const QString report = QString::fromStdString((documents.path() / "rapport.pdf").string());
    answer_next_file_dialog(report);
    key(Qt::Key_P, Qt::ControlModifier);
    back_from_dialog();
    ASSERT_TRUE(fs::exists(report.toStdString()));
    EXPECT_GT(fs::file_size(report.toStdString()), 1000u);
    ASSERT_NE(open_popup(QStringLiteral("Het rapport is opgeslagen")), nullptr);
    key(Qt::Key_Escape);
    EXPECT_EQ(open_popup(QStringLiteral("Het rapport is opgeslagen")), nullptr);

    // The saved file is first in the menu's recent files; the report is not among them.
    EXPECT_EQ(app->recent_files(), QStringList{saved});

    // Another ordering is work not saved: Ctrl+Q asks, and the safe answer keeps the window.
    tab_to(QStringLiteral("dropdown"));
    key(Qt::Key_Space);
    key(Qt::Key_Down);
    key(Qt::Key_Return);
    QApplication::processEvents();
    EXPECT_TRUE(app->has_unsaved_work());
    EXPECT_TRUE(asked.isEmpty());
    key(Qt::Key_Q, Qt::ControlModifier);
    EXPECT_EQ(asked, QStringList{QStringLiteral("De beoordeling is niet opgeslagen")});
    EXPECT_TRUE(app->isVisible());
}

}  // namespace
}  // namespace slik::screens
