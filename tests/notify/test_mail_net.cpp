/*
 * Sends mails over TLS to a Python SMTP server on this machine and inspects what that server wrote
 * to its mailbox folder. The fixture makes three certificate authorities once for the suite, and
 * each test starts the server with the one it needs. settings_for trusts only the first, so a
 * server with another certificate must be refused. The last two tests let servers stop answering
 * and measure how long the failure takes.
 */
#include "notify/notification_mail.hpp"

#include "common/errors.hpp"
#include "common/settings.hpp"
#include "tests/support/net_peers.hpp"
#include "tests/support/mail_settings.hpp"
#include "tests/support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <iostream>
#include <memory>
#include <regex>
#include <sstream>
#include <thread>

namespace {

using slik::notify::send_email_notification2;
using slik::test::read_file;
using slik::test::write_file;
using namespace std::chrono_literals;

const std::string user(slik::test::mail_user);
const std::string password = "correct horse battery staple";

// Certificates are shared by the suite because they are only read. The mailbox and program folder
// are new for each test, so the first mail a test delivers is message-1.
class MailNet : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        certificates = std::make_unique<slik::test::TempDir>();
        trusted = slik::test::make_test_ca(certificates->path(), "trusted");
        untrusted = slik::test::make_test_ca(certificates->path(), "untrusted");
        // The extra argument puts a different host name in the certificate, for the case where the
        // issuer is trusted but the name does not fit.
        other_host =
            slik::test::make_test_ca(certificates->path(), "otherhost", "DNS:smtp.elsewhere.test");
    }
    static void TearDownTestSuite() { certificates.reset(); }

    // The caller must keep the result for as long as it needs the server, since the destructor of
    // PeerProcess stops it. stall_at names the SMTP command at which the server stops answering;
    // by default none is named.
    std::unique_ptr<slik::test::PeerProcess> start_server(const slik::test::TestCa& ca,
                                                          const std::string& stall_at = "") {
        return std::make_unique<slik::test::PeerProcess>(
            slik::test::peers_dir() / "smtps_peer.py",
            std::vector<std::string>{"--cert", ca.server_cert.string(), "--key",
                                     ca.server_key.string(), "--user", user, "--password", password,
                                     "--out", mailbox.path().string(), "--stall-at", stall_at});
    }

    // A one-second exchange time-out keeps the stalling-server cases short.
    slik::Settings settings_for(int port) const {
        slik::test::LocalMail mail;
        mail.port = port;
        mail.password = password;
        // Always the first authority, whichever server the port belongs to. A test that wants
        // another one trusted changes tls_ca_file itself.
        mail.ca_file = trusted.ca_file;
        mail.exchange_timeout = 1s;
        mail.mail_timeout = 10s;
        return mail.applied_to(slik::default_settings());
    }

    static std::vector<std::string> lines_of(const std::string& text) {
        std::vector<std::string> lines;
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);) {
            // Mail lines end in CR LF and getline removes only the line feed.
            if (!line.empty() && line.back() == '\r') line.pop_back();
            lines.push_back(line);
        }
        return lines;
    }

    // QUIT is sent as the connection closes; the server may log it a moment after we return.
    bool quit_seen() const {
        // Looks at most 100 times with 20 ms between, so about 2 s, and stops as soon as the file
        // is there.
        for (int i = 0; i < 100 && !std::filesystem::exists(mailbox / "quit.log"); ++i)
            std::this_thread::sleep_for(20ms);
        return std::filesystem::exists(mailbox / "quit.log");
    }

    // Held by pointer so that the folder is made in SetUpTestSuite and removed in
    // TearDownTestSuite, not at program start and exit.
    static inline std::unique_ptr<slik::test::TempDir> certificates;
    static inline slik::test::TestCa trusted;
    static inline slik::test::TestCa untrusted;
    static inline slik::test::TestCa other_host;

    slik::test::TempDir mailbox;
    slik::test::TempDir program_dir;
};

TEST_F(MailNet, ReceivedMailCarriesTheFileAsTheOnlyPart) {
    const auto server = start_server(trusted);
    std::string content;
    // Each line is 59 bytes here, so the loop stops after six lines with 354 bytes. In base64 that
    // is six full lines of 57 bytes and a last one of 12 bytes, or 16 characters, enough to test
    // the line length.
    for (int i = 0; content.size() < 300; ++i)
        content +=
            "2026-12-18 15:00:00,000 - my_application - ERROR - regel " + std::to_string(i) + "\n";
    const std::string file = (program_dir / "file_dir.txt").string();
    write_file(file, content);

    ASSERT_TRUE(
        send_email_notification2(settings_for(server->port()), slik::notify::crash_subject, file));

    // The envelope holds the addresses given in the SMTP dialogue, which are separate from the
    // From and To headers checked below.
    EXPECT_EQ(lines_of(read_file(mailbox / "message-1.envelope")),
              (std::vector<std::string>{user, "makers@kalder.test"}));
    const auto lines = lines_of(read_file(mailbox / "message-1.eml"));
    // Guards the iterators below, which reach up to begin() + 12.
    ASSERT_GE(lines.size(), 13u);
    std::smatch m;
    ASSERT_TRUE(std::regex_match(
        lines[0], m, std::regex(R"re(Content-Type: multipart/mixed; boundary="(.+)")re")));
    // The boundary differs for each mail, so it is taken from the first line and then expected in
    // the delimiters.
    const std::string boundary = m[1];
    EXPECT_EQ(
        std::vector<std::string>(lines.begin() + 1, lines.begin() + 12),
        (std::vector<std::string>{"MIME-Version: 1.0", "From: " + user, "To: makers@kalder.test",
                                  "Subject: Error encountered when using the tool", "",
                                  "--" + boundary, "Content-Type: application/octet-stream",
                                  "MIME-Version: 1.0", "Content-Transfer-Encoding: base64",
                                  "Content-Disposition: attachment; filename= " + file, ""}));
    std::vector<std::string> body(lines.begin() + 12, lines.end());
    while (!body.empty() && body.back().empty()) body.pop_back();
    ASSERT_FALSE(body.empty());
    EXPECT_EQ(body.back(), "--" + boundary + "--");
    body.pop_back();
    while (!body.empty() && body.back().empty()) body.pop_back();
    int delimiters = 0;
    // The closing delimiter has two more hyphens and does not compare equal, so a count of 1 means
    // a single part.
    for (const auto& l : lines) delimiters += l == "--" + boundary;
    EXPECT_EQ(delimiters, 1);
    ASSERT_GE(body.size(), 4u);
    for (std::size_t i = 0; i + 1 < body.size(); ++i) EXPECT_EQ(body[i].size(), 76u) << i;
    EXPECT_LE(body.back().size(), 76u);
    EXPECT_TRUE(quit_seen());
}

TEST_F(MailNet, OneByteFileGivesFourBase64Characters) {
    const auto server = start_server(trusted);
    const std::string file = (program_dir / "Invul_tabel_bdvariabelen_V9.xlsx").string();
    write_file(file, "A");
    ASSERT_TRUE(send_email_notification2(settings_for(server->port()),
                                         slik::notify::catalogue_subject, file));
    // Read as raw text, not through lines_of, because the search includes the CR LF pairs around
    // the encoded byte.
    const std::string mail = read_file(mailbox / "message-1.eml");
    EXPECT_NE(mail.find("Subject: Someone changed the catalogus"), std::string::npos);
    EXPECT_NE(mail.find("filename= " + file + "\r\n\r\nQQ==\r\n"), std::string::npos) << mail;
}

TEST_F(MailNet, WrongPasswordUntrustedCertificateOtherHostAndMissingFileFail) {
    const std::string file = (program_dir / "file_dir.txt").string();
    write_file(file, "log");
    {
        const auto server = start_server(trusted);
        auto settings = settings_for(server->port());
        // Only the password differs from settings that work, so the failure comes from the login.
        settings.smtp_password = "wrong";
        EXPECT_THROW(send_email_notification2(settings, slik::notify::crash_subject, file),
                     slik::MissingEntryError);
        EXPECT_THROW(
            send_email_notification2(settings_for(server->port()), slik::notify::crash_subject,
                                     (program_dir / "missing.txt").string()),
            slik::MissingEntryError);
    }
    {
        // The server's certificate comes from an authority that settings_for does not trust.
        const auto impostor = start_server(untrusted);
        EXPECT_THROW(send_email_notification2(settings_for(impostor->port()),
                                              slik::notify::crash_subject, file),
                     slik::MissingEntryError);
    }
    {
        const auto elsewhere = start_server(other_host);
        auto settings = settings_for(elsewhere->port());
        // With the issuer trusted, only the host name is left to object to. The message is checked
        // too, since any other failure would raise the same type.
        settings.tls_ca_file = other_host.ca_file.string();
        try {
            send_email_notification2(settings, slik::notify::crash_subject, file);
            ADD_FAILURE() << "a certificate for another host was accepted";
        } catch (const slik::MissingEntryError& e) {
            EXPECT_NE(std::string(e.what()).find("target host name"), std::string::npos)
                << e.what();
        }
    }
    // All three servers write to this mailbox, so one check at the end covers every attempt above.
    EXPECT_FALSE(std::filesystem::exists(mailbox / "message-1.eml"));
}

TEST_F(MailNet, ServerThatStopsAnsweringFailsInBoundedTime) {
    const std::string file = (program_dir / "file_dir.txt").string();
    write_file(file, "log");
    const auto stalling = start_server(trusted, "MAIL");
    const auto start = std::chrono::steady_clock::now();
    EXPECT_THROW(
        send_email_notification2(settings_for(stalling->port()), slik::notify::crash_subject, file),
        slik::MissingEntryError);
    // 8 s lies below the 10 s limit for the whole mail, so the one-second limit per exchange must
    // have ended the wait.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 8s);

    // This peer stays silent from the start, so no SMTP dialogue begins. The bound of 12 s leaves
    // room for the whole 10 s mail limit.
    slik::test::PeerProcess silent(slik::test::peers_dir() / "https_peer.py", {"--silent"});
    const auto again = std::chrono::steady_clock::now();
    EXPECT_THROW(
        send_email_notification2(settings_for(silent.port()), slik::notify::crash_subject, file),
        slik::MissingEntryError);
    EXPECT_LT(std::chrono::steady_clock::now() - again, 12s);
}

// mail_timeout bounds the whole mail, however long each exchange may take.
TEST_F(MailNet, ServerThatStallsAfterTheMessageIsBoundedByTheWholeMailTimeOut) {
    const std::string file = (program_dir / "file_dir.txt").string();
    // Encoded, this is 266668 characters in 3509 lines, so a message of some size goes out before
    // the server falls silent.
    write_file(file, std::string(200000, 'x'));
    const auto stalling = start_server(trusted, "DATA");
    auto settings = settings_for(stalling->port());
    // The whole mail gets less time than a single exchange, the reverse of settings_for. Only the
    // 3 s limit can therefore end the wait in time, and the text of the error confirms that it
    // did.
    settings.mail_timeout = 3s;
    settings.mail_exchange_timeout = 20s;
    const auto start = std::chrono::steady_clock::now();
    try {
        send_email_notification2(settings, slik::notify::crash_subject, file);
        ADD_FAILURE() << "a mail the server never confirmed was taken as sent";
    } catch (const slik::MissingEntryError& e) {
        EXPECT_NE(std::string(e.what()).find("time-out for the whole exchange"), std::string::npos)
            << e.what();
    }
    const auto took = std::chrono::steady_clock::now() - start;
    // The margin covers the work around the time-out itself: the call must return within 4.5 s.
    EXPECT_LT(took, settings.mail_timeout + 1500ms)
        << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
    std::cout << "stalled mail failed after "
              << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms\n";
}

}  // namespace
