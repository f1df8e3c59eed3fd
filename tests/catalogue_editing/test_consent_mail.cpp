// The consent question after a catalogue edit, its answers, and the mails they lead to.

#include "common/settings.hpp"
#include "screens/catalogue_editing/catalogue_editor.hpp"
#include "screens/ui/image_button.hpp"
#include "screens/ui/label.hpp"
#include "screens/ui/popup.hpp"
#include "tests/catalogue_editing/editing_world.hpp"
#include "tests/support/net_peers.hpp"
#include "tests/support/mail_settings.hpp"

#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <sstream>

namespace {

using slik::catalogue_editing::Consent;
using slik::test::EditingWorld;
using namespace std::chrono_literals;

const char* const kConsentTitle = "Verzoek om data te gebruiken voor verbeteringsdoeleinden";

// Runs the editor against a counter in place of a mail sender, so a test can tell how many mails
// an edit would send without a mail server. Time passes only through the world's own clock, which
// the tests advance by hand, so a minute of waiting takes no real time.
class ConsentQuestion : public ::testing::Test {
protected:
    void SetUp() override {
        // Held by pointer so that a test can end the world halfway:
        // ConsentGivenEarlierIsMailedByTheRefreshWithoutAsking resets it to wait for the mail
        // thread before it reads the count. The reset in TearDown then meets a null pointer, which
        // does no harm.
        world = std::make_unique<EditingWorld>();
        count_mails();
    }
    // Members are destroyed in reverse order, so mails would go before world. Resetting world here
    // joins the mail thread while the counter that its sender writes to still exists.
    void TearDown() override { world.reset(); }

    void count_mails() {
        world->editor().set_mail_sender(
            [this](const slik::Settings&, std::string_view subject, const std::string& file) {
                // This may run on the mail thread while the test's own thread goes on, hence the
                // atomic counter.
                mails.fetch_add(1);
                // EXPECT rather than ASSERT: an ASSERT returns without a value, which a lambda
                // that returns bool cannot do.
                EXPECT_EQ(subject, "Someone changed the catalogus");
                EXPECT_EQ(file, (std::filesystem::absolute(world->variables_file())).string());
                return true;
            });
    }

    // One edit: open a step, change a value, maximise the tool, let the refresh finish and
    // the queued question be built.
    void edit_once() {
        world->open_step("Snijkopzuiger");
        // A failed ASSERT leaves this helper but not the test that called it, so the tests still
        // check the popup for null themselves before they use it.
        ASSERT_TRUE(world->editor().editing());
        world->change_a_value();
        world->maximise_tool();
        ASSERT_FALSE(world->editor().editing());
        // The order matters: joining first makes sure the refresh has finished, and with it
        // whatever it posts to the event loop. Events processed before the join could run too
        // early and leave the question unbuilt.
        world->editor().join_cat_ref();
        EditingWorld::process_events();
    }

    // Finds a button by its object name, which is the Dutch text of the answer. Gives null both
    // when no question is there and when it has no such button.
    slik::ui::ImageButton* answer(const char* text) {
        auto* popup = world->editor().consent_popup();
        return popup ? popup->findChild<slik::ui::ImageButton*>(QString::fromUtf8(text)) : nullptr;
    }

    std::unique_ptr<EditingWorld> world;
    std::atomic<int> mails{0};
};

TEST_F(ConsentQuestion, IsRaisedAfterAnEditAndClosesUnansweredAfterAMinute) {
    edit_once();
    EXPECT_NE(world->progress().find("StagePage.accepted=False\n"), std::string::npos);
    auto* popup = world->editor().consent_popup();
    ASSERT_NE(popup, nullptr);
    EXPECT_FALSE(popup->is_open());
    // The popup exists as soon as the events have run, but it opens after the clock has moved a
    // little. A test that clicks an answer therefore advances the clock first.
    world->clock().advance(0.1);
    EXPECT_TRUE(popup->is_open());
    EXPECT_EQ(popup->title(), QString::fromUtf8(kConsentTitle));
    EXPECT_FALSE(popup->auto_dismiss());
    auto* text = popup->content()->findChild<slik::ui::Label*>(QStringLiteral("popup_text"));
    ASSERT_NE(text, nullptr);
    EXPECT_TRUE(text->raw_text().startsWith(
        QStringLiteral("Beste gebruiker,\n\nU heeft net de catalogus")));
    ASSERT_NE(answer("ACCEPTEREN"), nullptr);
    ASSERT_NE(answer("WEIGEREN"), nullptr);
    EXPECT_GE(answer("ACCEPTEREN")->width(), text->width() / 5);

    // Counted from the moment the popup was seen open: after 59.8 seconds it still is, and 0.2
    // more make the 60.0 at which it closes.
    world->clock().advance(59.8);
    EXPECT_TRUE(popup->is_open());
    world->clock().advance(0.2);
    EXPECT_FALSE(popup->is_open());
    EditingWorld::process_events();
    EXPECT_EQ(world->editor().consent_popup(), nullptr);
    // Letting the time run out is not a refusal: the consent keeps its own third state, and that
    // is why the second edit below raises the question again.
    EXPECT_EQ(world->accepted().get(), Consent::not_answered);

    // Unanswered, the question comes again at the next refresh.
    edit_once();
    EXPECT_NE(world->editor().consent_popup(), nullptr);
    EXPECT_EQ(mails.load(), 0);
}

TEST_F(ConsentQuestion, WeigerenRejectsForTheRunAndNoMailIsEverSent) {
    edit_once();
    world->clock().advance(0.1);
    auto* popup = world->editor().consent_popup();
    ASSERT_NE(popup, nullptr);
    QTest::mouseClick(answer("WEIGEREN"), Qt::LeftButton);
    // The answer counts from the click itself, while the popup stays open until the clock has
    // moved on. Accepting differs: there the popup is closed right after the click.
    EXPECT_EQ(world->accepted().get(), Consent::rejected);
    EXPECT_NE(world->progress().find("StartPage.accepted=rejected\n"), std::string::npos);
    EXPECT_TRUE(popup->is_open());
    world->clock().advance(1.0);
    EXPECT_FALSE(popup->is_open());

    // Two further edits, to show that the refusal outlasts the first refresh after it. The clock
    // is advanced in both rounds because a popup opens with time, so one that was merely delayed
    // would still be found.
    for (int i = 0; i < 2; ++i) {
        edit_once();
        EXPECT_EQ(world->editor().consent_popup(), nullptr);
        world->clock().advance(1.0);
        EXPECT_TRUE(world->editor().open_popups().empty());
    }
    EXPECT_NE(world->progress().find("StagePage.accepted=rejected\n"), std::string::npos);
    EXPECT_EQ(mails.load(), 0);
}

TEST_F(ConsentQuestion, ConsentGivenEarlierIsMailedByTheRefreshWithoutAsking) {
    // Set before the edit, so the refresh finds the consent already given when it decides between
    // asking and mailing.
    world->accepted().set(Consent::accepted);
    edit_once();
    EXPECT_NE(world->progress().find("StagePage.accepted=True\n"), std::string::npos);
    EXPECT_EQ(world->editor().consent_popup(), nullptr);
    world.reset();  // joins the mail thread
    EXPECT_EQ(mails.load(), 1);
}

// Sends real mails through the editor's own sender to a mail server that runs as a separate
// process on this machine. The certificates are made once for the suite, while the mailbox is new
// for each test, so the numbering of the messages starts afresh.
class ConsentMail : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The directory has to exist before the certificates are written into it, and to stay
        // until the last test is done, since ca refers to files inside it.
        certificates = std::make_unique<slik::test::TempDir>();
        ca = slik::test::make_test_ca(certificates->path(), "editing");
    }
    static void TearDownTestSuite() { certificates.reset(); }

    static inline std::unique_ptr<slik::test::TempDir> certificates;
    static inline slik::test::TestCa ca;
    slik::test::TempDir mailbox;
};

// Returns false instead of failing when the file does not appear in time, so the caller chooses
// between ASSERT and EXPECT.
bool wait_for_file(const std::filesystem::path& file) {
    return slik::test::wait_until([&] { return std::filesystem::exists(file); }, 20000);
}

TEST_F(ConsentMail, AccepterenMailsTheVariablesWorkbookAndEveryLaterEdit) {
    const std::string user(slik::test::mail_user);
    const std::string password = "catalogus wachtwoord";
    // Declared before world and so destroyed after it: the server is still running when the world
    // ends and waits for its mail thread.
    slik::test::PeerProcess server(
        slik::test::peers_dir() / "smtps_peer.py",
        {"--cert", ca.server_cert.string(), "--key", ca.server_key.string(), "--user", user,
         "--password", password, "--out", mailbox.path().string(), "--stall-at", ""});
    EditingWorld world;
    slik::test::LocalMail peer;
    peer.port = server.port();
    peer.password = password;
    peer.ca_file = ca.ca_file;
    world.settings() = peer.applied_to(world.settings());
    // The settings were changed after the world had made its editor, so the editor is made again
    // with the port, password and certificate of the local server before a step is opened.
    world.remake_editor();

    world.open_step("Schuifboot +\nGraafmachine");
    world.change_a_value();
    world.maximise_tool();
    world.editor().join_cat_ref();
    EditingWorld::process_events();
    world.clock().advance(0.1);
    auto* popup = world.editor().consent_popup();
    ASSERT_NE(popup, nullptr);
    auto* accept = popup->findChild<slik::ui::ImageButton*>(QStringLiteral("ACCEPTEREN"));
    ASSERT_NE(accept, nullptr);
    QTest::mouseClick(accept, Qt::LeftButton);
    // No clock step is needed here: accepting closes the popup at once.
    EXPECT_FALSE(popup->is_open());
    EXPECT_EQ(world.accepted().get(), Consent::accepted);

    // The mail goes out on another thread, so the test waits for the envelope file and reads the
    // message after that. ASSERT, because without the file there is nothing to read.
    ASSERT_TRUE(wait_for_file(mailbox / "message-1.envelope"));
    const std::string mail = slik::test::read_file(mailbox / "message-1.eml");
    const std::string file = std::filesystem::absolute(world.variables_file()).string();
    EXPECT_NE(mail.find("Subject: Someone changed the catalogus\r\n"), std::string::npos);
    EXPECT_NE(mail.find("Content-Disposition: attachment; filename= " + file + "\r\n"),
              std::string::npos);
    EXPECT_NE(mail.find("To: makers@kalder.test\r\n"), std::string::npos);

    // Consent holds for the run: the next edit is mailed by the refresh, without asking.
    world.open_step("Per schip");
    world.change_a_value();
    world.maximise_tool();
    world.editor().join_cat_ref();
    EditingWorld::process_events();
    EXPECT_EQ(world.editor().consent_popup(), nullptr);
    // The second number shows that this is a new mail and not the first one found again.
    EXPECT_TRUE(wait_for_file(mailbox / "message-2.envelope"));
    EXPECT_NE(world.progress().find("StagePage.accepted=True\n"), std::string::npos);
}

}  // namespace
