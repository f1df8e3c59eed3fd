/*
 * Tests the window and its start-up in process, and runs the executable as a child process for
 * failures that must end a run. In-process tests get a fresh program directory, adjust its files
 * or the context, then call start(), which builds the window and starts the workbook thread. Time
 * comes from a manual clock, so a delayed popup appears when a test advances it past the delay,
 * while results of the thread need a join first and sometimes a round of events. Services such as
 * the update check, the browser and the catalogue read are replaced by lambdas that record into
 * the fixture. The crash handler tests pass exceptions straight to the handler or let them escape
 * from the event loop. The latter cast the application object to SlikApplication, which is why
 * main creates one.
 */
#include "common/errors.hpp"
#include "common/settings.hpp"
#include "common/version.hpp"
#include "notify/event_log.hpp"
#include "screens/questionnaire/bagger_pagina.hpp"
#include "screens/shell/crash_handler.hpp"
#include "screens/shell/decoration_disc.hpp"
#include "screens/shell/screen_manager.hpp"
#include "screens/shell/slikwijzer.hpp"
#include "screens/ui/clock.hpp"
#include "screens/ui/dropdown.hpp"
#include "screens/ui/image_button.hpp"
#include "screens/ui/label.hpp"
#include "screens/ui/popup.hpp"
#include "screens/ui/scroll_view.hpp"
#include "screens/ui/stretch_image.hpp"
#include "tests/shell/program_dir_fixture.hpp"
#include "tests/support/batches.hpp"
#include "tests/support/temp_dir.hpp"

#include "catalogue/xlsx/workbook.hpp"
#include "screens/catalogue_editing/catalogue_editor.hpp"
#include "screens/catalogue_editing/consent.hpp"
#include "screens/results/result_page.hpp"

#include <QApplication>
#include <QMessageBox>
#include <QPainter>
#include <QProcess>
#include <QTest>
#include <QElapsedTimer>
#include <QTimer>

#include <gtest/gtest.h>
#include <spdlog/logger.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <thread>

namespace slik::screens {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// Title and open state must both match, because a closed popup can still be a child of the window.
// The tests therefore read nullptr as "not shown", whether the popup was closed or never made. The
// popup returned stays owned by the window and can be deleted once it has been closed.
ui::Popup* open_popup(QWidget& window, const QString& title) {
    for (ui::Popup* popup : window.findChildren<ui::Popup*>())
        if (popup->title() == title && popup->is_open()) return popup;
    return nullptr;
}

// Content that is not a ui::Label gives an empty string, so a test that looks for text fails on
// its expectation and not on a null pointer.
QString popup_content_text(ui::Popup& popup) {
    auto* label = qobject_cast<ui::Label*>(popup.content());
    return label ? label->raw_text() : QString();
}

// A press in the dimmed area of the window, far from the popup's panel.
void click_outside(ui::Popup& popup) {
    // The position is in the popup's own coordinates, so the corner at (3, 3) has to stay clear of
    // the panel for this to count as a click outside.
    QTest::mouseClick(&popup, Qt::LeftButton, {}, QPoint(3, 3));
}

// The fixture prepares the directory but does not start the program, so a test can still replace
// files, change the context or set workbook_outcome. Changes made after start() come too late for
// whatever the start-up has already read or copied.
class ShellTest : public ::testing::Test {
protected:
    void SetUp() override { test::make_program_dir(dir.path(), contents); }

    // Gives a context that touches nothing outside the test: settings are looked up with a
    // function that answers nullopt for each name, and the services are lambdas. These capture the
    // fixture, so the window that receives the context must be gone before the fixture is. Tests
    // change single members of the result before they pass it to start().
    SlikwijzerContext context() {
        SlikwijzerContext c;
        c.paths = ProgramPaths::in_place(dir.path());
        c.settings = load_settings(dir.path(), [](std::string_view) { return std::nullopt; });
        c.clock = &clock;
        // A default UpdateCheck stands for a check without news, so no update popup gets in the
        // way of tests about something else.
        c.start_services.update_checker = [](const Settings&, const fs::path&) {
            return notify::UpdateCheck{};
        };
        c.start_services.open_url = [this](const QUrl& url) { opened.push_back(url); };
        // Called from the workbook thread, not the UI thread. It records what was already in place
        // at that moment, which is how the order of the start-up steps is checked after the join.
        c.start_services.catalogus_update = [this](const catalogue::ReaderContext& reader) {
            // The thread may rely on the working copy and the reference matrix.
            copy_existed = fs::exists(reader.workbook_dir / "Catalogus_outline_edit.xlsx");
            matrix_set = reader.catalogus_matrix != nullptr;
            // Counted so that a test can tell one run from none or from two, also after a start-up
            // step before it has failed.
            ++workbook_runs;
            return workbook_outcome;
        };
        return c;
    }

    // As the program starts, and then (unless only the start-up to the first frame is asked
    // for) the rest that follows the first frame, so that the tests can reach every screen.
    void start(SlikwijzerContext c, bool to_first_frame = false) {
        // The new window is constructed before the assignment destroys an old one. Tests that
        // start twice therefore call app.reset() first, so that two windows never share the
        // directory and the clock.
        app = std::make_unique<Slikwijzer>(std::move(c));
        app->resize(1280, 720);
        app->show();
        app->build();
        // Without finish_build() the window stays as it is before its first frame: there is only
        // the "Start" screen and result_page2() is null.
        if (!to_first_frame) app->finish_build();
    }

    void start() { start(context()); }

    // Destroys the window while the fixture's clock, counters and directory still exist, since the
    // window holds pointers and lambdas that reach them. After a start that threw before the
    // assignment, app is null and the reset does nothing.
    void TearDown() override { app.reset(); }

    test::ProgramDirContents contents;
    TempDir dir;
    // Stands still until advance() is called. Two calls of 1.9 and 0.2 thus test a delay of 2
    // seconds from both sides, at 1.9 and at 2.1, without any waiting.
    ui::ManualClock clock;
    std::vector<QUrl> opened;
    // Atomic because the workbook thread writes these three while the test runs on the UI thread.
    // A join is still needed before reading them, or the thread may not have got there yet.
    std::atomic<int> workbook_runs{0};
    std::atomic<bool> copy_existed{false};
    std::atomic<bool> matrix_set{false};
    // A plain value that the workbook thread reads, so a test has to set it before start() and
    // leave it alone until the thread is joined.
    catalogue::StartupOutcome workbook_outcome = catalogue::StartupOutcome::done;
    // Declared last and so destroyed first, ahead of the clock and the counters its callbacks use,
    // even if TearDown has not emptied it.
    std::unique_ptr<Slikwijzer> app;
};

TEST_F(ShellTest, StartUpSetsTheSharedValuesCopiesTheCatalogueAndStartsTheThreadLast) {
    // Read for the group is added to the owner's rights so that the later comparison of
    // permissions has something specific to find: the working copy must take over the mode of the
    // shipped file as well as its bytes.
    fs::permissions(dir / "Catalogus_outline.xlsx",
                    fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read,
                    fs::perm_options::replace);
    test::write_file(dir / "Catalogus_outline_edit.xlsx", "an earlier copy, longer than the new");
    // Temporaries of saves killed in an earlier run.
    test::write_file(dir / ".Invul_tabel_bdvariabelen_V9.xlsx.1234.tmp", "half a workbook");
    // The second temporary lies in a subdirectory, so a cleaning that looked at the program
    // directory alone would leave it behind.
    fs::create_directories(dir / "Barcharts");
    test::write_file(dir / "Barcharts" / ".2.x.png.99.tmp", "half a chart");
    start(context(), true);
    // Joined before anything is checked, because the counters below are set by the thread and it
    // could otherwise still be running.
    app->start_page()->join_workbook_thread();
    EXPECT_FALSE(fs::exists(dir / ".Invul_tabel_bdvariabelen_V9.xlsx.1234.tmp"));
    EXPECT_FALSE(fs::exists(dir / "Barcharts" / ".2.x.png.99.tmp"));

    StartupValues& v = app->values();
    EXPECT_NE(v.logger, nullptr);
    EXPECT_EQ(v.base_path, dir.path() / "Local_scripts/Benchmarks/");
    EXPECT_EQ(v.accepted.get(), catalogue_editing::Consent::not_answered);
    // Zero is the value expected when the catalogue has not met an error during the start-up.
    EXPECT_EQ(v.catalogue.excel_error(), 0);
    EXPECT_EQ(v.data.version_date, "20210618");
    EXPECT_TRUE(v.data.emission_sed);
    EXPECT_EQ(v.data.prev_check_state, 1);
    ASSERT_NE(v.data.chain_table, nullptr);
    ASSERT_NE(v.data.catalogus_matrix, nullptr);
    // The index lists the products of the fixture's small workbook in order, so this also shows
    // that the matrix was read from that file and is not an empty object.
    EXPECT_EQ(v.data.catalogus_matrix->index, (std::vector<std::string>{"p1", "p2"}));
    ASSERT_NE(v.data.benchmark, nullptr);
    EXPECT_EQ(v.data.benchmark->data_benchmark.datasets.size(), 7u);
    EXPECT_EQ(v.data.benchmark->df_all_sum.rows(), 2u * 3u * 2u * 2u);
    EXPECT_FALSE(v.data.benchmark->df_all_sum.single_precision());

    // Compared byte for byte: the text written there above has to be replaced completely by the
    // shipped workbook.
    EXPECT_EQ(test::read_file(dir / "Catalogus_outline_edit.xlsx"), test::catalogue_bytes());
    EXPECT_EQ(fs::status(dir / "Catalogus_outline_edit.xlsx").permissions(),
              fs::status(dir / "Catalogus_outline.xlsx").permissions());
    // The thread ran once, and at that moment the working copy and the matrix were there. Starting
    // it earlier in the sequence would turn one of the two flags false.
    EXPECT_EQ(workbook_runs, 1);
    EXPECT_TRUE(copy_existed);
    EXPECT_TRUE(matrix_set);

    // The other screens follow the first frame.
    EXPECT_EQ(app->screen_manager()->names(), std::vector<QString>{QStringLiteral("Start")});
    // The result page is made after the first frame, so code that runs before it must reckon with
    // a null pointer here.
    EXPECT_EQ(app->result_page2(), nullptr);
    // The signal is connected before this test waits for the window, so that its emission is not
    // missed. The extra update() and the 20 ms afterwards give the window a chance to paint again,
    // and the count must still be 1.
    int shown = 0;
    QObject::connect(app.get(), &Slikwijzer::first_frame_shown, [&] { ++shown; });
    ASSERT_TRUE(QTest::qWaitForWindowExposed(app.get()));
    QCoreApplication::processEvents();
    app->update();
    QTest::qWait(20);
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(app->screen_manager()->names(),
              (std::vector<QString>{QStringLiteral("Start"), QStringLiteral("Bagger"),
                                    QStringLiteral("Result")}));
    EXPECT_NE(app->result_page2(), nullptr);
    EXPECT_EQ(app->current_screen(), QStringLiteral("Start"));
    EXPECT_EQ(app->windowTitle(), QStringLiteral("Slikwijzer"));
    // Nothing is announced when the check finds no update.
    clock.advance(5.0);
    // Five seconds is past both popup delays, 0.1 s for a failed check and 2 s for an update, so
    // an empty list means that nothing was scheduled.
    EXPECT_TRUE(app->start_page()->popups().empty());
}

// Sorted because a directory iterator promises no order, and relative so that two listings of one
// directory compare equal. It holds names alone: a file rewritten in place under the same name
// does not show.
std::vector<std::string> listing(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(dir))
        names.push_back(fs::relative(entry.path(), dir).string());
    std::sort(names.begin(), names.end());
    return names;
}

// Installed: the program directory is only read, the user's folder takes every file written,
// and the catalogue the user edited outlives the run until the menu restores the shipped one.
TEST_F(ShellTest, InstalledTheUsersFolderTakesTheWrittenFilesAndKeepsTheEditedCatalogue) {
    test::write_file(dir / "Invul_tabel_bdvariabelen_V9.xlsx", test::variables_bytes());
    TempDir user;
    // Taken after the variables workbook is written and before the first start, so that any file
    // the program adds to or removes from its own directory makes a later listing differ.
    const std::vector<std::string> shipped = listing(dir.path());
    // Makes a new context for each start, because start() takes its context by move. The program
    // still comes from dir, while writing is directed to the user's folder.
    auto installed = [&] {
        SlikwijzerContext c = context();
        c.paths.per_user = true;
        c.paths.writable_dir = user.path();
        return c;
    };

    start(installed());
    app->start_page()->join_workbook_thread();
    EXPECT_TRUE(copy_existed);
    EXPECT_EQ(test::read_file(user / "Catalogus_outline_edit.xlsx"), test::catalogue_bytes());
    EXPECT_EQ(test::read_file(user / "Invul_tabel_bdvariabelen_V9.xlsx"), test::variables_bytes());
    EXPECT_TRUE(fs::exists(user / "file_dir.txt"));
    // The three files above exist in the user's folder, and this shows that they were not put in
    // the program directory as well.
    EXPECT_EQ(listing(dir.path()), shipped);

    // Both files in the user's folder are changed, and the next start must treat them differently:
    // the edited catalogue is kept, while the variables workbook is replaced by the shipped one.
    const std::string edits = test::small_workbook("Graafmachine", "the user's edits");
    test::write_file(user / "Catalogus_outline_edit.xlsx", edits);
    test::write_file(user / "Invul_tabel_bdvariabelen_V9.xlsx",
                     test::small_workbook("Blad1", "refreshed last run"));
    // The first window has to be gone before the second starts, as both use the same user folder
    // and the same fixture clock.
    app.reset();
    start(installed());
    app->start_page()->join_workbook_thread();
    EXPECT_EQ(test::read_file(user / "Catalogus_outline_edit.xlsx"), edits);
    EXPECT_EQ(test::read_file(user / "Invul_tabel_bdvariabelen_V9.xlsx"), test::variables_bytes());

    // Looked up first to prove that the menu has the entry at all. The selection itself goes
    // through the list by the item's text.
    auto* restore =
        app->dropdown3()->findChild<ui::ImageButton*>(QStringLiteral("menu_restore_catalogue"));
    ASSERT_NE(restore, nullptr);
    app->dropdown3()->select(QString::fromUtf8(Slikwijzer::restore_catalogue_item));
    // The restore hands work to the editor that must be finished before the file is compared, or
    // the test could read it too early.
    app->catalogue_editor()->join_cat_ref();
    EXPECT_EQ(test::read_file(user / "Catalogus_outline_edit.xlsx"), test::catalogue_bytes());
    // Results computed with the edited catalogue no longer fit the restored one, so the stale
    // indicator of the results screen must be fully visible.
    EXPECT_EQ(app->warning()->opacity(), 1.0);
    EXPECT_NE(open_popup(*app, QStringLiteral("Standaardcatalogus hersteld")), nullptr);
    EXPECT_EQ(app->current_screen(), QStringLiteral("Start"));
    EXPECT_EQ(listing(dir.path()), shipped);

    // In a program directory every start copies the shipped catalogue: no entry for it.
    app.reset();
    start();
    EXPECT_EQ(
        app->dropdown3()->findChild<ui::ImageButton*>(QStringLiteral("menu_restore_catalogue")),
        nullptr);
}

// The exception thrown by the check must not leave start(): it is turned into a popup, and the
// later start-up steps still run.
TEST_F(ShellTest, FailedUpdateCheckOpensItsPopupAfterATenthOfASecondAndAClickOutsideClosesIt) {
    SlikwijzerContext c = context();
    c.start_services.update_checker = [](const Settings&, const fs::path&) -> notify::UpdateCheck {
        throw MissingEntryError("no connection");
    };
    start(std::move(c));
    const QString title = QString::fromUtf8(StartPage::update_failure_title);

    // The two advances add up to 0.11 s and so stand on either side of the tenth of a second:
    // nothing at 0.05, the popup at 0.11.
    clock.advance(0.05);
    EXPECT_EQ(open_popup(*app, title), nullptr);
    clock.advance(0.06);
    ui::Popup* popup = open_popup(*app, title);
    ASSERT_NE(popup, nullptr);
    EXPECT_EQ(
        popup_content_text(*popup),
        QStringLiteral("De tool is optimaal te gebruiken met een werkende internetverbinding"));
    // The sequence went on: the page and the thread are there.
    app->start_page()->join_workbook_thread();
    EXPECT_EQ(workbook_runs, 1);
    click_outside(*popup);
    EXPECT_FALSE(popup->is_open());
}

// The notice carries a message and a link. The popup must show the message unchanged, with its
// leading space and its line break, and end with the link, so trimming either would fail here.
TEST_F(ShellTest, AnnouncedUpdateOpensTwoSecondsAfterStartUpWithMessageAndLink) {
    SlikwijzerContext c = context();
    c.start_services.update_checker = [](const Settings&, const fs::path&) {
        notify::UpdateCheck check;
        check.checked = true;
        check.notice = {"yes", "https://example.org/nieuw", " Versie 2 staat klaar\n"};
        return check;
    };
    start(std::move(c));
    const QString title = QString::fromUtf8(StartPage::update_title);
    // At 1.9 s the popup must not be there and at 2.1 s it must, which pins the delay to about 2
    // seconds.
    clock.advance(1.9);
    EXPECT_EQ(open_popup(*app, title), nullptr);
    clock.advance(0.2);
    ui::Popup* popup = open_popup(*app, title);
    ASSERT_NE(popup, nullptr);
    EXPECT_TRUE(popup_content_text(*popup).startsWith(QStringLiteral(" Versie 2 staat klaar\n")));
    EXPECT_TRUE(popup_content_text(*popup).endsWith(QStringLiteral("https://example.org/nieuw")));
    EXPECT_EQ(open_popup(*app, QString::fromUtf8(StartPage::update_failure_title)), nullptr);
}

// The program runs the check on a worker once the start page is up: its outcome, whenever it
// comes, opens the same popups after the same delays.
TEST_F(ShellTest, UpdateCheckRunElsewhereOpensItsPopupsWhenItsOutcomeArrives) {
    // One row for each outcome of the check. The delay is counted from the arrival of the outcome,
    // unlike in the two tests above where the check runs during the start-up.
    const struct {
        bool fails;
        const char* title;
        double delay;
    } cases[] = {{false, StartPage::update_title, 2.0},
                 {true, StartPage::update_failure_title, 0.1}};
    for (const auto& c : cases) {
        SlikwijzerContext ctx = context();
        int page_checks = 0;
        // Should the page run this check, it would be counted. With update_check_elsewhere set it
        // must leave the work to the future it is given, so the count is expected to stay 0.
        ctx.start_services.update_checker = [&](const Settings&, const fs::path&) {
            ++page_checks;
            return notify::UpdateCheck{};
        };
        ctx.update_check_elsewhere = true;
        start(std::move(ctx));
        std::promise<notify::UpdateCheck> outcome;
        app->start_page()->watch_update_check(outcome.get_future());
        const QString title = QString::fromUtf8(c.title);
        // The clock goes past both delays while the outcome is still open. A delay counted from
        // the start of the program would have run out here and could open a popup too early.
        clock.advance(5.0);
        QTest::qWait(30);
        EXPECT_EQ(open_popup(*app, title), nullptr) << c.title;
        if (c.fails) {
            // The failure travels through the future as an exception, the same way as one thrown
            // on a worker thread would.
            outcome.set_exception(std::make_exception_ptr(MissingEntryError("no connection")));
        } else {
            notify::UpdateCheck check;
            check.checked = true;
            check.notice = {"yes", "https://example.org/nieuw", " Versie 2 staat klaar\n"};
            outcome.set_value(check);
        }
        // Taken once it is there: its popup is then waiting on the clock.
        const int waiting = clock.pending_count();
        // Waits in real time until the page has noticed the outcome and put its popup on the
        // clock. Advancing before that would move the time past without the popup being scheduled,
        // and the checks below would fail by chance.
        QTRY_COMPARE(clock.pending_count(), waiting + 1);
        // Brackets the delay by 0.02 s on both sides: an update is absent at 1.98 s and open at
        // 2.02 s, a failure absent at 0.08 s and open at 0.12 s.
        clock.advance(c.delay - 0.02);
        EXPECT_EQ(open_popup(*app, title), nullptr) << c.title;
        clock.advance(0.04);
        EXPECT_NE(open_popup(*app, title), nullptr) << c.title;
        EXPECT_EQ(page_checks, 0) << "the page ran a check of its own";
        // The window's check holds a reference to page_checks, a variable of this loop pass, so
        // the window has to go before the pass ends.
        app.reset();
    }
}

TEST_F(ShellTest, LockedWorkingCopyOpensABlockingPopupTwoSecondsLater) {
    SlikwijzerContext c = context();
    // Refuses the copy with permission_denied, the error that stands for a working copy held by
    // another program. Other tests leave copy_catalogue unset and so get the real copy.
    c.start_services.copy_catalogue = [](const fs::path& from, const fs::path& to) {
        throw fs::filesystem_error("copy", from, to,
                                   std::make_error_code(std::errc::permission_denied));
    };
    start(std::move(c));
    const QString title = QString::fromUtf8(StartPage::locked_copy_title);
    clock.advance(1.9);
    EXPECT_EQ(open_popup(*app, title), nullptr);
    clock.advance(0.2);
    ui::Popup* popup = open_popup(*app, title);
    ASSERT_NE(popup, nullptr);
    // The user has to act on this message, so it may not vanish by accident: the click below has
    // to leave it open, where the same click closes the popup of a failed update check.
    EXPECT_FALSE(popup->auto_dismiss());
    EXPECT_TRUE(popup_content_text(*popup).contains(QStringLiteral(
        "vervolgens \"excel.exe\" in taakbeheer bij het kopje \"details\" te beindigen\n")));
    click_outside(*popup);
    EXPECT_TRUE(popup->is_open());
    // The background thread still starts after a refused copy.
    app->start_page()->join_workbook_thread();
    EXPECT_EQ(workbook_runs, 1);
}

TEST_F(ShellTest, RealCopyRefusedForLackOfPermissionIsTheLockedCase) {
    // The superuser may write to a read-only file, so the copy would succeed and the popup this
    // test waits for would not come.
    if (::geteuid() == 0) GTEST_SKIP() << "permissions do not bind the superuser";
    // The working copy exists beforehand with read permission for the owner alone. The real copy
    // then fails to write to it, which must lead to the same popup as the simulated refusal in the
    // test above.
    test::write_file(dir / "Catalogus_outline_edit.xlsx", "held by another program");
    fs::permissions(dir / "Catalogus_outline_edit.xlsx", fs::perms::owner_read,
                    fs::perm_options::replace);
    start();
    clock.advance(2.1);
    EXPECT_NE(open_popup(*app, QString::fromUtf8(StartPage::locked_copy_title)), nullptr);
}

// Installed, a piece of the edited catalogue that an earlier version left (a full disk, a
// kill) is put aside and replaced, and the user is told what was lost two seconds later.
TEST_F(ShellTest, InstalledADamagedEditedCatalogueIsReplacedWithANoteToTheUser) {
    test::write_file(dir / "Invul_tabel_bdvariabelen_V9.xlsx", test::variables_bytes());
    TempDir user;
    // A workbook is a zip archive with its directory at the end, so the first 100 bytes cannot be
    // opened as one. That is how the program can tell this piece from a catalogue the user edited.
    test::write_file(user / "Catalogus_outline_edit.xlsx", test::catalogue_bytes().substr(0, 100));
    SlikwijzerContext c = context();
    c.paths.per_user = true;
    c.paths.writable_dir = user.path();
    start(std::move(c));
    app->start_page()->join_workbook_thread();
    EXPECT_EQ(test::read_file(user / "Catalogus_outline_edit.xlsx"), test::catalogue_bytes());
    // The piece is kept exactly as it was found under the new name, so that nothing the user had
    // is thrown away by the replacement.
    EXPECT_EQ(test::read_file(user / "Catalogus_outline_edit.xlsx.beschadigd"),
              test::catalogue_bytes().substr(0, 100));
    const QString title = QString::fromUtf8(StartPage::damaged_copy_title);
    clock.advance(1.9);
    EXPECT_EQ(open_popup(*app, title), nullptr);
    clock.advance(0.2);
    ui::Popup* popup = open_popup(*app, title);
    ASSERT_NE(popup, nullptr);
    const QString text = popup_content_text(*popup);
    EXPECT_TRUE(
        text.contains(QStringLiteral("Uw eigen wijzigingen in de catalogus zijn daarmee "
                                     "verloren")))
        << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Catalogus_outline_edit.xlsx.beschadigd")))
        << text.toStdString();
    // Here a click outside may close the popup: the catalogue is already replaced and the message
    // only informs.
    click_outside(*popup);
    EXPECT_FALSE(popup->is_open());
}

TEST_F(ShellTest, PermissionFailureOfTheStartUpReadShowsItsPopupOnTheUiThread) {
    workbook_outcome = catalogue::StartupOutcome::permission_denied;
    start();
    // The order matters: the join makes sure the thread has delivered its outcome, the events
    // carry it over to the UI thread, and only then can the clock bring up the popup. Advancing
    // the clock first would leave nothing scheduled to open.
    app->start_page()->join_workbook_thread();
    QCoreApplication::processEvents();
    clock.advance(2.1);
    ui::Popup* popup = open_popup(*app, QString::fromUtf8(StartPage::locked_read_title));
    ASSERT_NE(popup, nullptr);
    EXPECT_FALSE(popup->auto_dismiss());
}

// Unlike a locked working copy or a failed update check, a missing shipped catalogue is not
// reported in a popup. The exception leaves start(), so the caller has to deal with it.
TEST_F(ShellTest, MissingCatalogueWorkbookIsAFailureOfTheStartUp) {
    fs::remove(dir / "Catalogus_outline.xlsx");
    EXPECT_THROW(start(), MissingEntryError);
}

// The process starts reading the data before the window exists; the page takes that read,
// and its failure, at its own step.
TEST_F(ShellTest, AReadStartedBeforeThePageIsTheOneTheStartUpTakes) {
    SlikwijzerContext failing = context();
    // With std::launch::deferred the function runs when the future is asked for its value. The
    // exception therefore appears at the step where the page takes the data, not here.
    failing.startup_data = std::async(std::launch::deferred, []() -> session::StartupData {
        throw MissingEntryError("benchmark file missing");
    });
    EXPECT_THROW(start(std::move(failing)), MissingEntryError);
    app.reset();

    SlikwijzerContext handed = context();
    // Real data with one changed field: had the page read the files again, version_date would be
    // "20210618" as in the first test and not the mark set here.
    auto data = session::load_startup_data(handed.paths, handed.settings);
    data.version_date = "handed in";
    std::promise<session::StartupData> ready;
    ready.set_value(std::move(data));
    handed.startup_data = ready.get_future();
    start(std::move(handed));
    EXPECT_EQ(app->values().data.version_date, "handed in");
}

TEST_F(ShellTest, TheBackgroundIsDecodedAtTheWindowSize) {
    fs::create_directories(dir / "Button_icons");
    // The picture is much smaller than the window of 1280 by 720 but has the same proportions, 16
    // to 9. An image size equal to the window's can therefore only come from scaling at decoding.
    // The file has to be there before start().
    QImage picture(64, 36, QImage::Format_RGB32);
    picture.fill(QColor(10, 40, 80));
    ASSERT_TRUE(
        picture.save(QString::fromStdString((dir / "Button_icons" / "ZRW_kalder.png").string())));
    start();
    auto* background =
        app->start_page()->findChild<ui::StretchImage*>(QStringLiteral("background"));
    ASSERT_NE(background, nullptr);
    EXPECT_EQ(background->image_size(), app->size());
    EXPECT_EQ(background->displayed_rect().size(), QSizeF(app->size()));
}

// Drawn only where its circles lie, the disc paints the same pixels as the circles drawn over
// the whole window, also where it runs off the window.
TEST(DecorationDiscTest, PaintsWhatTheCirclesOverTheWholeWindowWould) {
    // For the smallest window the centre is at x = 180 and, counted from the top, y = 100 - 92 =
    // 8, with a radius of 35. The circles thus run off the right and the upper edge, which is the
    // case where a cropped drawing most easily goes wrong.
    for (const QSize window : {QSize(200, 100), QSize(1366, 768), QSize(1920, 1080)}) {
        const int H = window.height();
        const QPointF centre(0.9 * window.width(), 0.92 * H);
        const double radius = 0.35 * H;
        const int circles = static_cast<int>(std::floor(H / 1.3));
        QImage whole(window, QImage::Format_ARGB32_Premultiplied);
        whole.fill(Qt::transparent);
        QPainter painter(&whole);
        painter.setPen(QPen(Qt::white, 1.0));
        for (int i = 0; i < circles; ++i) {
            // The radius shrinks by half a pixel a circle and grows again once it passes zero. At
            // height 100 there are 76 circles: the radius is 35 at first, 0 at i = 70 and 2.5 at i
            // = 75, hence the absolute value.
            const double r = std::abs(radius - 0.5 * i);
            painter.drawEllipse(QPointF(centre.x(), H - centre.y()), r, r);
        }
        painter.end();

        DecorationDisc disc(DecorationDisc::draw(window, centre, radius, circles));
        disc.resize(window);
        QImage painted(window, QImage::Format_ARGB32_Premultiplied);
        painted.fill(Qt::transparent);
        // With DrawChildren alone the widget does not paint its window background, which would
        // otherwise fill the transparent pixels and make the images differ.
        disc.render(&painted, QPoint(), QRegion(), QWidget::DrawChildren);
        EXPECT_EQ(painted, whole) << window.width();
        // The upper right corner lies inside the circles and must be opaque. Two empty images
        // would be equal too, and this rules that out.
        EXPECT_EQ(qAlpha(painted.pixel(window.width() - 1, 0)), 255);
    }
}

TEST_F(ShellTest, NavigationMenusSwitchScreensOnEveryScreen) {
    start();
    struct Step {
        QString from;
        QString item;
        QString to;
    };
    // Each step starts on the screen where the one before it ended. Together the six steps cover
    // every pair of the three screens in both directions and finish on "Start".
    const std::vector<Step> steps = {
        {QStringLiteral("Start"), QStringLiteral("Toets"), QStringLiteral("Bagger")},
        {QStringLiteral("Bagger"), QStringLiteral("Resultaat"), QStringLiteral("Result")},
        {QStringLiteral("Result"), QStringLiteral("Hoofdmenu"), QStringLiteral("Start")},
        {QStringLiteral("Start"), QStringLiteral("Resultaat"), QStringLiteral("Result")},
        {QStringLiteral("Result"), QStringLiteral("Toets"), QStringLiteral("Bagger")},
        {QStringLiteral("Bagger"), QStringLiteral("Hoofdmenu"), QStringLiteral("Start")}};
    for (const Step& step : steps) {
        ASSERT_EQ(app->current_screen(), step.from);
        QWidget* screen = app->screen_manager()->screen(step.from);
        ui::ImageButton* menu = nullptr;
        // A screen may hold more than one button of this name, so the visible one is taken, as a
        // user would see it.
        for (auto* b : screen->findChildren<ui::ImageButton*>(QStringLiteral("mainbutton")))
            if (b->isVisible()) menu = b;
        ASSERT_NE(menu, nullptr) << step.from.toStdString();
        QTest::mouseClick(menu, Qt::LeftButton);
        ui::DropDown* list = nullptr;
        // The lists are searched in the whole window and not below the screen, and the open state
        // tells which one belongs to the button just pressed.
        for (auto* d : app->findChildren<ui::DropDown*>(QStringLiteral("dropdown_menu")))
            if (d->is_open()) list = d;
        ASSERT_NE(list, nullptr) << step.from.toStdString();
        ui::ImageButton* item = nullptr;
        for (ui::ImageButton* candidate : list->items())
            if (candidate->text() == step.item) item = candidate;
        ASSERT_NE(item, nullptr);
        // The start page shows its menu items in white and the other screens in black, so a list
        // that kept the tint of another screen is noticed.
        const ui::Rgba tint =
            step.from == QLatin1String("Start") ? ui::Rgba{1, 1, 1, 1} : ui::Rgba{0, 0, 0, 1};
        EXPECT_EQ(item->tint(), tint) << step.from.toStdString();
        QTest::mouseClick(item, Qt::LeftButton);
        EXPECT_EQ(app->current_screen(), step.to);
        EXPECT_FALSE(list->is_open());
    }
}

TEST_F(ShellTest, StartToetsAndVorigeShowTheQuestionnaireWhereItWasLeft) {
    start();
    QTest::mouseClick(app->start_page()->findChild<ui::ImageButton*>(QStringLiteral("start_toets")),
                      Qt::LeftButton);
    EXPECT_EQ(app->current_screen(), QStringLiteral("Bagger"));
    EXPECT_EQ(app->country_page()->count(), 0);
    // Each choice() goes one page further, so two calls bring the count from 0 to 2. Going to
    // another screen and back, by either button, must not reset it.
    app->country_page()->choice();
    app->country_page()->choice();
    ASSERT_EQ(app->country_page()->count(), 2);
    app->show_screen(QStringLiteral("Result"));
    QTest::mouseClick(app->vorige2(), Qt::LeftButton);
    EXPECT_EQ(app->current_screen(), QStringLiteral("Bagger"));
    EXPECT_EQ(app->country_page()->count(), 2);
    app->show_screen(QStringLiteral("Start"));
    QTest::mouseClick(app->start_page()->findChild<ui::ImageButton*>(QStringLiteral("start_toets")),
                      Qt::LeftButton);
    EXPECT_EQ(app->country_page()->count(), 2);
}

TEST_F(ShellTest, ResultScreenChromeSitsAboveTheScrollViewInItsOrder) {
    start();
    app->show_screen(QStringLiteral("Result"));
    ui::FloatPage* overlay = app->root_extra();
    std::vector<QWidget*> stacked;
    // Qt keeps the children of a widget in stacking order, the lowest first, so the order of this
    // list is the order in which the widgets cover each other.
    for (QObject* child : overlay->children())
        if (auto* w = qobject_cast<QWidget*>(child); w && w->isVisibleTo(overlay))
            stacked.push_back(w);
    const std::vector<QWidget*> expected = {app->root(),      app->mainbutton3(),  app->pdf(),
                                            app->vorige2(),   app->ververs_knop(), app->warning(),
                                            app->disclaimer()};
    std::vector<QWidget*> order;
    // Other visible children are left out, so adding one does not break the test. What is checked
    // is the relative order of these seven, with the scroll view's root at the bottom.
    for (QWidget* w : stacked)
        if (std::find(expected.begin(), expected.end(), w) != expected.end()) order.push_back(w);
    EXPECT_EQ(order, expected);

    EXPECT_EQ(app->warning()->objectName(), QStringLiteral("ververs"));
    // The indicator is transparent but not hidden, which is why it was still found among the
    // visible children above. It is shown and put away by its opacity.
    EXPECT_EQ(app->warning()->opacity(), 0.0);
    EXPECT_EQ(app->root()->height(), 720);
    EXPECT_EQ(app->pdf()->width(), app->pdf()->height());
    EXPECT_EQ(app->vorige2()->tint(), (ui::Rgba{0, 1, 0, 1}));
}

TEST_F(ShellTest, ReleasingVerversScoreHidesTheStaleIndicator) {
    start();
    app->show_screen(QStringLiteral("Result"));
    auto* indicator = app->root_extra()->findChild<ui::StretchImage*>(QStringLiteral("ververs"));
    ASSERT_NE(indicator, nullptr);
    // Makes the indicator visible by hand, as no calculation has taken place. A click on the
    // refresh button must then clear it, even without a result.
    indicator->set_opacity(1.0);
    QTest::mouseClick(app->ververs_knop(), Qt::LeftButton);
    EXPECT_EQ(indicator->opacity(), 0.0);
}

TEST_F(ShellTest, PdfPopupIsOneObjectAndTheDisclaimerIsMadeAnewWithTheContactAddress) {
    SlikwijzerContext c = context();
    int dialogs = 0;
    // Counts the calls and returns an empty name, as for a dialog that was cancelled. The test
    // expects that it is not called while there is no result.
    c.choose_file = [&](QWidget*, bool, const QString&, const QString&, const QString&) {
        ++dialogs;
        return QString();
    };
    start(std::move(c));
    app->show_screen(QStringLiteral("Result"));
    // Before any result there is no report to save: a notice, no dialog.
    QTest::mouseClick(app->pdf(), Qt::LeftButton);
    ui::Popup* pdf = open_popup(*app, QStringLiteral("Er is nog geen resultaat: bereken eerst een "
                                                     "toets en maak daarna het rapport"));
    ASSERT_NE(pdf, nullptr);
    EXPECT_EQ(pdf, app->popup());
    EXPECT_EQ(dialogs, 0);
    click_outside(*pdf);
    EXPECT_FALSE(pdf->is_open());
    // Opened a second time, the notice must be the same object as before. The disclaimer below is
    // made anew at each opening and so needs its old popup cleaned up.
    QTest::mouseClick(app->pdf(), Qt::LeftButton);
    EXPECT_EQ(open_popup(*app, pdf->title()), pdf);
    click_outside(*pdf);

    QTest::mouseClick(app->disclaimer(), Qt::LeftButton);
    ui::Popup* first = open_popup(*app, QStringLiteral("Disclaimer"));
    ASSERT_NE(first, nullptr);
    const QString text = popup_content_text(*first);
    EXPECT_TRUE(
        text.contains(QStringLiteral("kunnen geadresseerd worden aan makers@kalder.test.\n")));
    // Five line breaks make six lines, the last of which is the version line checked next.
    EXPECT_EQ(text.count(QLatin1Char('\n')), 5);
    EXPECT_TRUE(text.endsWith(QStringLiteral("\nSlikwijzer versie ") +
                              QString::fromUtf8(std::string(program_version).c_str())));
    click_outside(*first);
    // A closed disclaimer is deleted through a deferred delete, which is carried out here
    // explicitly because no event loop is running. The count of 1 below shows that old popups do
    // not pile up in the window.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QTest::mouseClick(app->disclaimer(), Qt::LeftButton);
    ui::Popup* second = open_popup(*app, QStringLiteral("Disclaimer"));
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(app->findChildren<ui::Popup*>(QStringLiteral("disclaimer_popup")).size(), 1);
}

TEST_F(ShellTest, OpeningAFileThatCannotBeUsedSaysWhyAndChangesNothing) {
    const fs::path damaged = dir.path() / "kapot.slikwijzer";
    // The JSON stops after a key, so it cannot be parsed. The second file is valid JSON with a
    // version number far above 1, and the third case names a file that does not exist: three
    // causes, each with its own message.
    test::write_file(damaged, "{\"format_version\": 1, \"answers\": ");
    const fs::path newer = dir.path() / "nieuw.slikwijzer";
    test::write_file(newer, "{\"format_version\": 99}");
    QString chosen;
    SlikwijzerContext c = context();
    // Captures chosen by reference, so each case sets the name the dialog will return. The check
    // on save also guards the end of the test: if saving without a result asked for a file, it
    // would fail here.
    c.choose_file = [&](QWidget*, bool save, const QString&, const QString&, const QString&) {
        EXPECT_FALSE(save);
        return chosen;
    };
    start(std::move(c));
    // Gives the questionnaire an answer of its own, so that an open that clears or overwrites the
    // answers before it fails is noticed.
    app->country_page()->answers().put("Zand fractie", std::string("60"));
    const auto answers_before = app->country_page()->answers().entries();
    const std::vector<std::pair<fs::path, QString>> cases = {
        {damaged, QStringLiteral("beschadigd")},
        {newer, QStringLiteral("nieuwere versie van Slikwijzer")},
        {dir.path() / "bestaat-niet.slikwijzer", QStringLiteral("kan niet worden gelezen")}};
    for (const auto& [file, part] : cases) {
        chosen = QString::fromStdString(file.string());
        app->navigate(QStringLiteral("Openen"));
        ui::Popup* message =
            open_popup(*app, QStringLiteral("Het bestand kan niet worden geopend"));
        ASSERT_NE(message, nullptr) << file;
        EXPECT_TRUE(popup_content_text(*message).contains(part))
            << popup_content_text(*message).toStdString();
        click_outside(*message);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(app->country_page()->answers().entries(), answers_before);
        EXPECT_FALSE(app->result_page2()->has_result());
    }
    // Saving or exporting before any result says so and asks for no file.
    chosen.clear();
    app->navigate(QStringLiteral("Opslaan"));
    ui::Popup* nothing_saved =
        open_popup(*app, QStringLiteral("Er is nog geen beoordeling om op te slaan"));
    ASSERT_NE(nothing_saved, nullptr);
    click_outside(*nothing_saved);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    app->navigate(QStringLiteral("Exporteren"));
    EXPECT_NE(open_popup(*app, QStringLiteral("Er zijn nog geen resultaten om te exporteren")),
              nullptr);
}

TEST_F(ShellTest, IntroVideoOpensTheConfiguredAddress) {
    start();
    // A press without a release is enough: the button acts as soon as it is pressed. The address
    // goes to the replaced open_url, so no browser is started.
    QTest::mousePress(app->start_page()->findChild<ui::ImageButton*>(QStringLiteral("movie")),
                      Qt::LeftButton);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened.front(), QUrl(QStringLiteral("https://example.org/intro")));
}

TEST_F(ShellTest, PointerFeedbackColoursTheStartPageButtons) {
    start();
    StartPage& page = *app->start_page();
    auto* start_toets = page.findChild<ui::ImageButton*>(QStringLiteral("start_toets"));
    auto* movie = page.findChild<ui::ImageButton*>(QStringLiteral("movie"));
    auto* frame = page.findChild<ui::ImageButton*>(QStringLiteral("frame"));
    EXPECT_EQ(start_toets->tint(), (ui::Rgba{0, 1, 1, 0.3}));
    EXPECT_EQ(frame->tint(), (ui::Rgba{1, 0, 0, 0}));

    const QPoint over_start = start_toets->geometry().center();
    // Called directly with a position, which makes the outcome independent of the real pointer.
    // The frame belongs to the movie button: it turns green when the pointer is over the movie,
    // while the start button turns green for itself.
    page.on_mouse_pos(over_start);
    EXPECT_EQ(start_toets->tint(), (ui::Rgba{0, 1, 0, 1}));
    EXPECT_EQ(movie->tint(), (ui::Rgba{1, 1, 1, 0.5}));
    EXPECT_EQ(frame->tint(), (ui::Rgba{1, 1, 1, 0.5}));

    page.on_mouse_pos(movie->geometry().center());
    EXPECT_EQ(start_toets->tint(), (ui::Rgba{1, 1, 1, 0.5}));
    EXPECT_EQ(movie->tint(), (ui::Rgba{1, 1, 1, 1}));
    EXPECT_EQ(frame->tint(), (ui::Rgba{0, 1, 0, 1}));

    // Real pointer movements reach the feedback through the window's events.
    QTest::mouseMove(app.get(), over_start);
    // Mouse events arrive through the event queue, so the colour is polled for and not read at
    // once.
    QTRY_COMPARE(start_toets->tint(), (ui::Rgba{0, 1, 0, 1}));

    // Only while "Start" is shown.
    app->show_screen(QStringLiteral("Bagger"));
    // The page would normally recolour its buttons on a call like this one. With another screen
    // shown it must ignore the position, and the green of the last movement stays.
    page.on_mouse_pos(QPoint(1, 700));
    EXPECT_EQ(start_toets->tint(), (ui::Rgba{0, 1, 0, 1}));
}

TEST(CrashHandler, WritesTheFailureWithItsTraceAndIgnoresAFailedMail) {
    TempDir dir;
    auto logger = notify::logger_error(dir.path());
    std::exception_ptr failure;
    // Thrown and caught for real, so that the handler gets the exception as it would after a
    // failure in the program.
    try {
        throw MissingEntryError("benchmark dataset x.nc is missing");
    } catch (...) {
        failure = std::current_exception();
    }
    std::string mailed_subject, mailed_file;
    std::vector<FailureNotice> shown;
    crash_handler(
        failure, logger.get(), default_settings(), dir.path(),
        [&](const Settings&, std::string_view subject, const std::string& file) {
            mailed_subject = subject;
            mailed_file = file;
            // The mail fails after its arguments have been recorded. The handler has to swallow
            // this second failure and still show the notice, which the single entry in shown
            // proves.
            throw MissingEntryError("no connection");
        },
        [&](const FailureNotice& notice) { shown.push_back(notice); });
    const std::string log = test::read_file(dir / "file_dir.txt");
    EXPECT_NE(log.find(" - my_application - ERROR - benchmark dataset x.nc is missing\n"),
              std::string::npos);
    EXPECT_NE(log.find("slik::MissingEntryError: benchmark dataset x.nc is missing"),
              std::string::npos);
    EXPECT_EQ(mailed_subject, "Error encountered when using the tool");
    EXPECT_EQ(mailed_file, (dir.path() / "file_dir.txt").string());
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_TRUE(shown[0].text.contains(QStringLiteral("benchmark dataset x.nc is missing")));
}

TEST(CrashHandler, WithoutAnEventLogOnlyTheNoticeIsShown) {
    TempDir dir;
    bool mailed = false;
    std::vector<FailureNotice> shown;
    // A null logger means that the failure came before the event log was opened. The handler then
    // neither mails nor creates the log file, and the notice is all the user gets.
    crash_handler(
        std::make_exception_ptr(ValueError("settings.ini, regel 4: verwacht \"sleutel = waarde\"")),
        nullptr, default_settings(), dir.path(),
        [&](const Settings&, std::string_view, const std::string&) { mailed = true; },
        [&](const FailureNotice& notice) { shown.push_back(notice); });
    EXPECT_FALSE(mailed);
    EXPECT_FALSE(fs::exists(dir / "file_dir.txt"));
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_TRUE(shown[0].text.contains(QStringLiteral("settings.ini, regel 4")));
}

// The user is told what failed and where the event log is; what they can mend is named as
// such, a fault of the program itself is said to go to the makers.
TEST(CrashHandler, EveryFailureGetsANoticeNamingTheEventLog) {
    const fs::path program_dir = "/opt/slikwijzer";
    const fs::path log = program_dir / "file_dir.txt";
    // The three error types of the program count as something the user can mend, while a standard
    // logic_error does not. The thrown int is no std::exception and has no text of its own, so the
    // notice falls back on a fixed phrase.
    const struct {
        std::exception_ptr failure;
        const char* text;
        bool user_can_mend;
    } cases[] = {
        {std::make_exception_ptr(MissingEntryError("benchmarkbestand a.nc ontbreekt")),
         "benchmarkbestand a.nc ontbreekt", true},
        {std::make_exception_ptr(ValueError("settings.ini, regel 2: smtp_port")),
         "settings.ini, regel 2", true},
        {std::make_exception_ptr(TypeError("tekst in een getalcel")), "tekst in een getalcel",
         true},
        {std::make_exception_ptr(std::logic_error("a bug")), "a bug", false},
        {std::make_exception_ptr(42), "een fout zonder beschrijving", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const FailureNotice notice = failure_notice(c.failure, log);
        EXPECT_EQ(notice.title, QStringLiteral("Slikwijzer kan niet verder"));
        EXPECT_TRUE(notice.text.contains(QString::fromUtf8(c.text)));
        // The two sentences exclude each other: a notice either asks the user to repair the file
        // or says that the program is at fault. Both are tested with the same flag, so neither can
        // be missing or appear beside the other.
        EXPECT_EQ(notice.text.contains(QStringLiteral("Herstel het genoemde bestand")),
                  c.user_can_mend);
        EXPECT_EQ(notice.text.contains(QStringLiteral("fout in het programma")), !c.user_can_mend);
        EXPECT_TRUE(notice.text.contains(
            QStringLiteral("Het logboek staat in /opt/slikwijzer/file_dir.txt")));
    }
    // Before the event log exists there is none to point to.
    EXPECT_FALSE(
        failure_notice(cases[0].failure, std::nullopt).text.contains(QStringLiteral("logboek")));
    bool shown = false;
    // An empty mail function is passed along with a null logger. As no mail is sent without an
    // event log, the handler must reach the notice without calling it.
    crash_handler(std::make_exception_ptr(std::logic_error("a bug")), nullptr, default_settings(),
                  program_dir, {}, [&](const FailureNotice&) { shown = true; });
    EXPECT_TRUE(shown);
}

// The program's notice is a modal message box that holds the run until the user closes it,
// also after a failure has stopped the event loop.
TEST(CrashHandler, DefaultNoticeIsAModalBoxThatBlocksUntilClosed) {
    auto* application = static_cast<SlikApplication*>(QCoreApplication::instance());
    QObject context;
    // Brings the application into the state after a failure: the handler throws, the loop stops
    // and run_event_loop() raises the exception again. The notice below must still be able to run
    // a loop of its own.
    QTimer::singleShot(0, &context, [] { throw MissingEntryError("benchmarkbestand a.nc"); });
    EXPECT_THROW(application->run_event_loop(), MissingEntryError);

    QString seen_title, seen_text;
    bool closed_by_user = false;
    // Queued before the notice opens, because the call that shows it does not return until the box
    // is closed. The timer fires within the box's own event loop, reads the texts and clicks the
    // first button to let the call return.
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        seen_title = box->windowTitle();
        seen_text = box->text();
        closed_by_user = true;
        box->buttons().front()->click();
    });
    default_show_notice()(FailureNotice{QStringLiteral("Titel"), QStringLiteral("Tekst")});
    EXPECT_TRUE(closed_by_user);
    EXPECT_EQ(seen_title, QStringLiteral("Titel"));
    EXPECT_EQ(seen_text, QStringLiteral("Tekst"));
}

// An unattended run still ends: the notice closes itself (after 30 s; here after 50 ms).
TEST(CrashHandler, TheNoticeClosesItself) {
    // The variable shortens the closing time to 50 ms. The limit of 5 seconds below leaves ample
    // room on a slow machine but is well under the 30 seconds that apply without the variable.
    qputenv(notice_close_variable, "50");
    QElapsedTimer clock;
    clock.start();
    default_show_notice()(FailureNotice{QStringLiteral("Titel"), QStringLiteral("Tekst")});
    EXPECT_LT(clock.elapsed(), 5000);
    // Removed again because the environment is shared by the whole process, and later tests would
    // otherwise get notices that close after 50 ms.
    qunsetenv(notice_close_variable);
    EXPECT_EQ(notice_close_ms, 30'000);
}

TEST(CrashHandler, AFailureInAHandlerStopsTheEventLoopAndIsRaisedAfterIt) {
    auto* application = static_cast<SlikApplication*>(QCoreApplication::instance());
    QObject context;
    QTimer::singleShot(0, &context, [] { throw TypeError("handler failed"); });
    // Without the failure stopping it, the loop would run on until this timer.
    bool ran_on = false;
    // A way out if the failure does not stop the loop, so the test fails instead of hanging. The
    // timer is bound to context and disappears with it, so it cannot end the loop of a later test
    // or write to ran_on after it is gone.
    QTimer::singleShot(5000, &context, [&] {
        ran_on = true;
        QCoreApplication::exit(0);
    });
    try {
        application->run_event_loop();
        FAIL() << "the failure was not raised";
    } catch (const TypeError& failure) {
        EXPECT_STREQ(failure.what(), "handler failed");
    }
    EXPECT_FALSE(ran_on);
}

// The whole program, with its notices closing themselves at once.
void start_closing_notices(QProcess& process, const fs::path& program) {
    // Starts from the environment of the test run and adds one variable, because setting a new
    // environment replaces the inherited one as a whole.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromUtf8(notice_close_variable), QStringLiteral("0"));
    process.setProcessEnvironment(environment);
    process.start(QString::fromStdString(program.string()), {});
}

TEST(ProcessStartUp, MissingBenchmarkFileEndsTheRunThroughTheCrashHandler) {
    TempDir dir;
    test::ProgramDirContents contents;
    contents.benchmark_sum = false;
    test::make_program_dir(dir.path(), contents);
    const fs::path program = dir / "Slikwijzer";
    // The executable is copied into the prepared directory because the program looks for its files
    // where it stands itself, not in the working directory.
    fs::copy_file(SLIK_SLIKWIJZER_EXE, program);

    QProcess process;
    start_closing_notices(process, program);
    ASSERT_TRUE(process.waitForFinished(60000));
    // Both checks are needed: NormalExit says that the process was not killed by a signal, and
    // code 1 that it reported a failure.
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 1);

    const std::string log = test::read_file(dir / "file_dir.txt");
    // The log must hold the error line, the name of the missing file and a trace that leads to
    // load_benchmark_data, so that the place of the failure can be found from the log alone.
    EXPECT_NE(log.find(" - my_application - ERROR - "), std::string::npos) << log;
    EXPECT_NE(log.find("20210618_scens_ds_sum_demo_emissions_from_sed_True.nc"), std::string::npos);
    EXPECT_NE(log.find("Trace (most recent call last):"), std::string::npos) << log;
    EXPECT_NE(log.find("load_benchmark_data"), std::string::npos) << log;
    EXPECT_NE(log.find("slik::MissingEntryError: "), std::string::npos);
    const QString error = QString::fromUtf8(process.readAllStandardError());
    EXPECT_TRUE(error.contains(QStringLiteral("slik::MissingEntryError: "))) << error.toStdString();
    // The crash mail was attempted and failed: nothing listens on the mail port.
    EXPECT_TRUE(error.contains(QStringLiteral("crash mail not sent"))) << error.toStdString();
    // The notice was shown, naming the file.
    EXPECT_TRUE(error.contains(QStringLiteral("Slikwijzer kan niet verder: ")) &&
                error.contains(QStringLiteral("benchmarkbestand ")) &&
                error.contains(QStringLiteral(" ontbreekt")))
        << error.toStdString();
}

TEST(ProcessStartUp, BadSettingsLineEndsTheRunWithANoticeNamingTheLine) {
    TempDir dir;
    test::ProgramDirContents contents;
    contents.settings = "; Slikwijzer\nsmtp_host = localhost\nsmtp_port = zeventien\n";
    test::make_program_dir(dir.path(), contents);
    const fs::path program = dir / "Slikwijzer";
    fs::copy_file(SLIK_SLIKWIJZER_EXE, program);

    QProcess process;
    start_closing_notices(process, program);
    ASSERT_TRUE(process.waitForFinished(60000));
    EXPECT_EQ(process.exitCode(), 1);
    const QString error = QString::fromUtf8(process.readAllStandardError());
    EXPECT_TRUE(error.contains(QStringLiteral("Slikwijzer kan niet verder: ")) &&
                error.contains(QStringLiteral("settings.ini, regel 3: smtp_port")))
        << error.toStdString();
    // No event log yet: nothing was written or mailed.
    EXPECT_FALSE(fs::exists(dir / "file_dir.txt"));
}

// Switching the sediment emissions off loads the other variant; a file of it that is missing
// ends the run with the notice naming it, after the event log and the crash mail.
TEST_F(ShellTest, FailedSedimentSwitchEndsTheRunWithANoticeNamingTheFile) {
    start();
    app->start_page()->join_workbook_thread();
    ResultPage2& page = *app->result_page2();
    // Every answer given, so that the refresh gets as far as the switch.
    for (auto& [key, value] : test::typical_batch().entries()) page.answers().put(key, value);
    // Run from a timer so that the exception is thrown inside the event loop, as after a click by
    // the user. The switch is set first, since refresh() is the step that loads the other variant
    // and fails on its missing file.
    QTimer::singleShot(0, app.get(), [&page] {
        page.aspect_check(4, false);
        page.refresh();
    });
    // Keeps the exception beyond the catch block, so that it can be handed to the crash handler
    // just as a run that ends this way would do.
    std::exception_ptr failure;
    try {
        static_cast<SlikApplication*>(QCoreApplication::instance())->run_event_loop();
    } catch (const MissingEntryError&) {
        failure = std::current_exception();
    }
    ASSERT_TRUE(failure) << "the switch did not fail";
    bool mailed = false;
    std::vector<FailureNotice> shown;
    crash_handler(
        failure, app->values().logger.get(), app->settings(), dir.path(),
        [&](const Settings&, std::string_view, const std::string&) { mailed = true; },
        [&](const FailureNotice& notice) { shown.push_back(notice); });
    EXPECT_TRUE(mailed);
    ASSERT_EQ(shown.size(), 1u);
    // The name differs from the file loaded at the start in its last part, False instead of True.
    // Finding it in the notice shows that the failure came from the switch and not from the
    // start-up.
    const auto missing = dir.path() / "Local_scripts/Benchmarks" /
                         "20210618_scens_ds_sum_demo_emissions_from_sed_False.nc";
    EXPECT_TRUE(shown[0].text.contains(QString::fromStdString(missing.string())))
        << shown[0].text.toStdString();
    EXPECT_NE(test::read_file(dir / "file_dir.txt").find(" - ERROR - "), std::string::npos);
}

TEST(ProcessStartUp, StartsInItsOwnDirectoryFromAnyWorkingDirectoryAndEndsNormally) {
    TempDir dir;
    test::make_program_dir(dir.path());
    const fs::path program = dir / "Slikwijzer";
    fs::copy_file(SLIK_SLIKWIJZER_EXE, program);
    // An empty directory to run from. It must still be empty at the end, which shows that the
    // files went to the directory of the program.
    TempDir elsewhere;

    QProcess process;
    process.setWorkingDirectory(QString::fromStdString(elsewhere.path().string()));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // With this variable set the program is expected to report its first frame on the standard
    // output and to end by itself, so no one has to close the window.
    environment.insert(QStringLiteral("SLIKWIJZER_FIRST_FRAME_PROBE"), QStringLiteral("1"));
    process.setProcessEnvironment(environment);
    // Arguments are not read: an option the toolkit would otherwise take changes nothing.
    process.start(QString::fromStdString(program.string()),
                  {QStringLiteral("-platform"), QStringLiteral("no-such-platform")});
    ASSERT_TRUE(process.waitForFinished(60000));
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    EXPECT_TRUE(
        QString::fromUtf8(process.readAllStandardOutput()).contains(QStringLiteral("first frame")));
    EXPECT_TRUE(fs::exists(dir / "file_dir.txt"));
    EXPECT_EQ(test::read_file(dir / "file_dir.txt").find("ERROR"), std::string::npos);
    EXPECT_EQ(test::read_file(dir / "Catalogus_outline_edit.xlsx"), test::catalogue_bytes());
    EXPECT_TRUE(fs::is_empty(elsewhere.path()));
}

TEST_F(ShellTest, BerekenenSwitchesToResultWithTheWaitingPopup) {
    start();
    app->show_screen(QStringLiteral("Bagger"));
    BaggerPagina& pages = *app->country_page();
    // Two steps lead to the last page, count 2, where "Berekenen" stands. The button is then
    // picked by its text and its visibility.
    pages.choice();
    pages.choice();
    ui::ImageButton* berekenen = nullptr;
    for (auto* b : pages.findChildren<ui::ImageButton*>())
        if (b->text() == QLatin1String("Berekenen") && b->isVisible()) berekenen = b;
    ASSERT_NE(berekenen, nullptr);
    QTest::mouseClick(berekenen, Qt::LeftButton);
    EXPECT_EQ(app->current_screen(), QStringLiteral("Result"));
    // The waiting popup must be open right after the click, before any events are processed. The
    // questionnaire stays on its last page, so going back shows it as it was left.
    ASSERT_NE(app->result_page2()->waiting_popup(), nullptr);
    EXPECT_TRUE(app->result_page2()->waiting_popup()->is_open());
    EXPECT_EQ(pages.count(), 2);
}

// The chain editor's info buttons reach the catalogue editing: pressing the one of the
// dredging step opens the working copy at the sheet of that step and minimises the tool.
TEST_F(ShellTest, InfoButtonOfAChainStepOpensTheCatalogueAtItsSheet) {
    {
        // Replaces the shipped workbook before the start, since the start-up makes the working
        // copy from it. The sheet named after the dredging step has to exist in that copy for the
        // editor to open it.
        auto book = xlsx::Workbook::create();
        book.add_sheet("Graafmachine").set_text(1, 1, "Parameter");
        book.add_sheet("Storten").set_text(1, 1, "Parameter");
        book.save(dir.path() / "Catalogus_outline.xlsx");
    }
    start();
    ASSERT_NE(app->catalogue_editor(), nullptr);
    app->show_screen(QStringLiteral("Result"));
    app->result_page2()->keten_popup(QStringLiteral("Op de kant"));
    // The object name contains a line break and has to match exactly. Emitting the signal directly
    // makes the test independent of where the button is on the screen.
    auto* info = app->result_page2()->findChild<ui::ImageButton*>(
        QStringLiteral("KmSchuifboot +\nGraafmachine"));
    ASSERT_NE(info, nullptr);
    emit info->clicked();
    EXPECT_TRUE(app->catalogue_editor()->editing());
    EXPECT_TRUE(app->catalogue_editor()->watching());
    EXPECT_TRUE(app->windowState() & Qt::WindowMinimized);
}

// A window that grows (a laptop docked to a larger screen): the chrome of the results screen
// stands where the new size puts it at once, and the scroll view fills the window.
TEST_F(ShellTest, AResizedResultScreenMovesItsChromeAtOnce) {
    start();
    app->show_screen(QStringLiteral("Result"));
    app->resize(1600, 900);
    QApplication::processEvents();
    const QSize window(1600, 900);
    ASSERT_EQ(app->size(), window);
    EXPECT_EQ(app->root()->geometry(), QRect(QPoint(0, 0), window));
    // Works out the expected geometry from fractions of the window with the same function for each
    // widget, so a widget that kept its old rectangle does not match.
    const auto at = [&](double x, double y, double a, double b) {
        return ui::placement_rect({{x, y}, ui::Box{a, b}}, window);
    };
    EXPECT_EQ(app->vorige2()->geometry(), at(0.1, 0.05, 0.2, 0.05));
    EXPECT_EQ(app->ververs_knop()->geometry(), at(0.9, 0.05, 0.2, 0.05));
    EXPECT_EQ(app->warning()->geometry(), at(0.98, 0.05, 0.045, 0.045));
    EXPECT_EQ(app->disclaimer()->geometry(), at(0.95, 0.95, 0.07, 0.1));
    EXPECT_EQ(app->mainbutton3()->geometry(), at(0.05, 0.95, 0.1, 0.1));
    // A width is a fraction of the window's width, so the fraction is corrected for the
    // proportions to get a square: 0.1 * 900 / 1600 = 0.05625, and 0.05625 * 1600 = 90 pixels,
    // equal to 0.1 * 900 for the height.
    EXPECT_EQ(app->pdf()->geometry(), at(0.2, 0.95, 0.1 * 900 / 1600.0, 0.1));
    EXPECT_EQ(app->pdf()->width(), app->pdf()->height());
    EXPECT_EQ(app->ververs_knop()->font_px(), 27);
    // Back to the smaller size: nothing stays on a position of the larger one.
    app->resize(1280, 720);
    QApplication::processEvents();
    EXPECT_EQ(app->ververs_knop()->geometry(),
              ui::placement_rect({{0.9, 0.05}, ui::Box{0.2, 0.05}}, QSize(1280, 720)));
    EXPECT_EQ(app->root()->height(), 720);
}

// Closing the main window while the catalogue is open ends the run: the catalogue window
// goes without a save, and the event loop returns.
TEST_F(ShellTest, ClosingTheMainWindowWithTheCatalogueOpenEndsTheRun) {
    {
        auto book = xlsx::Workbook::create();
        book.add_sheet("Graafmachine").set_text(1, 1, "Parameter");
        book.save(dir.path() / "Catalogus_outline.xlsx");
    }
    start();
    app->start_page()->join_workbook_thread();
    app->show_screen(QStringLiteral("Result"));
    app->result_page2()->keten_popup(QStringLiteral("Op de kant"));
    auto* info = app->result_page2()->findChild<ui::ImageButton*>(
        QStringLiteral("KmSchuifboot +\nGraafmachine"));
    ASSERT_NE(info, nullptr);
    emit info->clicked();
    ASSERT_TRUE(app->catalogue_editor()->editing());
    // Counts visible top-level windows by their title. It gives 1 while the catalogue is open and
    // must give 0 after the close, as a window left open could keep the run alive.
    const auto catalogue_windows = [] {
        int n = 0;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible() && w->windowTitle().contains(QStringLiteral("Catalogus"))) ++n;
        return n;
    };
    ASSERT_EQ(catalogue_windows(), 1);
    // Read once the catalogue is open and compared again after the close, to show that closing
    // this way does not write to the working copy.
    const std::string copy_before = test::read_file(dir / "Catalogus_outline_edit.xlsx");

    bool ended_by_close = true;
    // Queued so that the window closes while the loop is running. Closed before exec(), it could
    // not make the loop return.
    QTimer::singleShot(0, app.get(), [this] { app->close(); });
    QTimer::singleShot(5000, [&ended_by_close] {
        ended_by_close = false;
        QCoreApplication::exit(1);
    });
    // Status 0 means that the loop ended because of the close, whereas the fallback timer would
    // end it with 1.
    const int status = QApplication::exec();
    EXPECT_TRUE(ended_by_close);
    EXPECT_EQ(status, 0);
    EXPECT_FALSE(app->catalogue_editor()->editing());
    EXPECT_EQ(catalogue_windows(), 0);
    EXPECT_EQ(test::read_file(dir / "Catalogus_outline_edit.xlsx"), copy_before);
}

}  // namespace
}  // namespace slik::screens

int main(int argc, char** argv) {
    // Created before the tests, because widgets need an application object and some tests cast the
    // running instance to SlikApplication. It outlives the run of the tests, so the windows they
    // make are destroyed before it.
    slik::screens::SlikApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
