/*
 * Checks how settings are put together: built-in defaults, overridden key by key from ini text,
 * with both passwords taken from the environment alone. Text goes straight into parse_settings,
 * while load_settings and load_settings_files are run on files in a temporary folder. What is
 * merely reported is read back from a captured diagnostic log; what is refused arrives as an
 * exception whose message must name the line or the file.
 */
#include "common/settings.hpp"

#include "common/diagnostic_log.hpp"
#include "common/errors.hpp"
#include "tests/support/captured_log.hpp"
#include "tests/support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <map>

#include <sys/stat.h>

namespace {

using namespace std::chrono_literals;

// Gives the parser a fixed set of variables, so that passwords set in the real environment cannot
// change a result. A name that is not in the set reads as unset.
slik::Environment environment_of(std::map<std::string, std::string> variables) {
    return [variables = std::move(variables)](std::string_view name) -> std::optional<std::string> {
        const auto at = variables.find(std::string(name));
        if (at == variables.end()) return std::nullopt;
        return at->second;
    };
}

TEST(Settings, FileValuesOverrideTheDefaultsAndSecretsComeFromTheEnvironment) {
    // One text holds what the parser must put up with: a UTF-8 byte order mark, CRLF beside LF,
    // both comment signs, a section header, and blanks around keys and values. The feed URL
    // contains more '=' signs, so a line may be split at its first one only.
    const std::string ini =
        "\xEF\xBB\xBF; comment\r\n"
        "[mail]\r\n"
        "smtp_host = mail.example.org  \r\n"
        "# another comment\n"
        "mail_to=makers@example.org\n"
        "update_feed_url = https://api.example.org/users/x/gists?per_page=5&page=1\n"
        "\n"
        "update_timeout_s = 2.5\n";
    const auto s =
        slik::parse_settings(ini, environment_of({{"SLIKWIJZER_SMTP_PASSWORD", "s3cret"},
                                                  {"SLIKWIJZER_WORKBOOK_PASSWORD", "wb"}}));
    EXPECT_EQ(s.smtp_host, "mail.example.org");
    EXPECT_EQ(s.mail_to, "makers@example.org");
    EXPECT_EQ(s.update_feed_url, "https://api.example.org/users/x/gists?per_page=5&page=1");
    // The fraction must survive the conversion: 2.5 s becomes 2500 ms, not 2 s.
    EXPECT_EQ(s.update_timeout, 2500ms);
    EXPECT_EQ(s.smtp_password, "s3cret");
    EXPECT_EQ(s.workbook_password, "wb");

    // Keys missing from the text keep their defaults. The port is compared with a plain 465, so a
    // changed default shows up here.
    const auto d = slik::default_settings();
    EXPECT_EQ(s.smtp_user, d.smtp_user);
    EXPECT_EQ(s.smtp_port, 465);
    EXPECT_EQ(s.connect_timeout, d.connect_timeout);
    EXPECT_EQ(d.update_timeout, 10s);
    EXPECT_EQ(d.smtp_password, "");
}

TEST(Settings, SecretInTheFileIsIgnoredAndNeverLogged) {
    // Must exist before the parse, or the messages of that parse would not be captured.
    const slik::test::CapturedDiagnostics diagnostics;
    const auto s = slik::parse_settings(
        "smtp_password = hunter2\nworkbook_password = opensesame\nsmpt_host = typo\n",
        environment_of({}));
    EXPECT_EQ(s.smtp_password, "");
    EXPECT_EQ(s.workbook_password, "");
    // The value on a password line must not reach the log, while an unknown key such as smpt_host
    // is named there, so that a user can find the typing error.
    EXPECT_EQ(diagnostics.str().find("hunter2"), std::string::npos);
    EXPECT_EQ(diagnostics.str().find("opensesame"), std::string::npos);
    EXPECT_NE(diagnostics.str().find("smpt_host"), std::string::npos) << diagnostics.str();
}

TEST(Settings, AnUpdateTimeOutBeyondWhatTheStartUpWaitsIsCappedAndSaidSo) {
    const slik::test::CapturedDiagnostics diagnostics;
    // The limit itself is allowed: 30 s is taken over and nothing is logged. Passing nullptr for
    // the environment must work as well.
    EXPECT_EQ(slik::parse_settings("update_timeout_s = 30\n", nullptr).update_timeout, 30s);
    EXPECT_EQ(diagnostics.str(), "");
    const auto s =
        slik::parse_settings("update_timeout_s = 86400\nmail_timeout_s = 86400\n", nullptr);
    EXPECT_EQ(s.update_timeout, slik::max_update_timeout);
    // The cap belongs to the update time-out alone; the same 86400 s, a full day, is kept for
    // mail.
    EXPECT_EQ(s.mail_timeout, 86400s);
    EXPECT_NE(diagnostics.str().find("update_timeout_s = 86400 is longer"), std::string::npos)
        << diagnostics.str();
    EXPECT_NE(diagnostics.str().find("30 s is used"), std::string::npos) << diagnostics.str();
}

TEST(Settings, MalformedLinesAndNumbersAreRefusedNamingTheLine) {
    // The refused forms are a line without '=', an empty key, zero, a number with a unit behind
    // it, a negative number, a port above 65535, and nan. The last needs care in a range check,
    // since nan compares false with every bound.
    for (const char* line :
         {"smtp_host", "= value", "connect_timeout_s = 0", "mail_timeout_s = 5s",
          "update_timeout_s = -1", "smtp_port = 70000", "mail_exchange_timeout_s = nan"}) {
        // The comment and the empty line in front must both be counted, which puts the bad line at
        // number 3.
        const std::string ini = "; Slikwijzer\n\n" + std::string(line) + "\n";
        try {
            slik::parse_settings(ini, nullptr);
            ADD_FAILURE() << "accepted: " << line;
        } catch (const slik::ValueError& e) {
            // Searching backwards from position 0 can only match at the start, so this tests that
            // the message begins with the file name and line number.
            EXPECT_EQ(std::string(e.what()).rfind("settings.ini, regel 3: ", 0), 0u) << e.what();
        }
    }
}

TEST(Settings, ShippedFileHasNoFeedAndNoSecrets) {
    const std::string shipped = slik::test::read_file(std::filesystem::path(SLIK_SOURCE_DIR) /
                                                      "notify" / "settings.default.ini");
    // A plain substring search catches smtp_password and workbook_password alike, in a
    // commented-out line too.
    EXPECT_EQ(shipped.find("password ="), std::string::npos);
    const auto s = slik::parse_settings(shipped, nullptr);
    EXPECT_EQ(s.update_feed_url, "");
    EXPECT_FALSE(s.mail_to.empty());
    EXPECT_FALSE(s.intro_video_url.empty());
    EXPECT_EQ(s.tls_ca_file, "");
    EXPECT_EQ(s.update_timeout, 10s);
}

TEST(Settings, LoadReadsTheProgramDirectoryAndFallsBackToDefaults) {
    slik::test::TempDir dir;
    // The folder is still empty: a missing settings.ini gives the defaults, not an error.
    EXPECT_EQ(slik::load_settings(dir.path(), environment_of({})).smtp_host,
              slik::default_settings().smtp_host);
    slik::test::write_file(dir / "settings.ini", "smtp_host = smtp.example.net\n");
    const auto s =
        slik::load_settings(dir.path(), environment_of({{"SLIKWIJZER_SMTP_PASSWORD", "pw"}}));
    EXPECT_EQ(s.smtp_host, "smtp.example.net");
    EXPECT_EQ(s.smtp_password, "pw");
}

// The shape of an installation: the system-wide file, then the user's.
TEST(Settings, LaterFilesOverrideEarlierOnesKeyByKeyAndTheLogNamesEachFile) {
    slik::test::CapturedDiagnostics diagnostics;
    slik::test::TempDir dir;
    const auto system_file = dir / "share" / "settings.ini";
    const auto user_file = dir / "config" / "settings.ini";
    std::filesystem::create_directories(system_file.parent_path());
    std::filesystem::create_directories(user_file.parent_path());
    slik::test::write_file(system_file,
                           "smtp_host = smtp.waterschap.nl\nmail_to = a@example.org\n");
    slik::test::write_file(user_file, "mail_to = b@example.org\n");

    // The order of the list is the order of precedence. mail_to is in both files and takes the
    // second value; smtp_host is only in the first and must survive the second file.
    const auto s = slik::load_settings_files({system_file, user_file}, environment_of({}));
    EXPECT_EQ(s.smtp_host, "smtp.waterschap.nl");
    EXPECT_EQ(s.mail_to, "b@example.org");
    EXPECT_EQ(s.smtp_user, slik::default_settings().smtp_user);
    EXPECT_NE(diagnostics.str().find("settings: read " + system_file.string()), std::string::npos)
        << diagnostics.str();
    EXPECT_NE(diagnostics.str().find("settings: read " + user_file.string()), std::string::npos);

    // Only the user's file, which the program may not find either: each step is told.
    std::filesystem::remove(system_file);
    // Emptied so that the search below sees only what the second load logs.
    diagnostics.clear();
    EXPECT_EQ(slik::load_settings_files({system_file, user_file}, environment_of({})).mail_to,
              "b@example.org");
    EXPECT_NE(diagnostics.str().find("settings: " + system_file.string() + " not found"),
              std::string::npos)
        << diagnostics.str();

    // A wrong value is refused naming the file that set it, not the one read first.
    slik::test::write_file(system_file, "mail_timeout_s = 30\n");
    // The first file holds a valid number for the same key, so only the second can be to blame,
    // and the message must show that.
    slik::test::write_file(user_file, "mail_timeout_s = lang\n");
    try {
        slik::load_settings_files({system_file, user_file}, environment_of({}));
        ADD_FAILURE() << "a time-out of \"lang\" was taken";
    } catch (const slik::ValueError& e) {
        EXPECT_NE(std::string(e.what()).find(user_file.string()), std::string::npos) << e.what();
    }
}

}  // namespace

namespace {

// A settings file that is a device or a FIFO is refused at once, naming the file; one that
// is far too large is refused before it is read.
TEST(Settings, ASettingsFileThatIsADeviceAFifoOrHugeIsRefusedAtOnce) {
    slik::test::TempDir dir;
    // Reading this device never reaches an end. The kind has to be judged on what the link points
    // to, not on the link.
    std::filesystem::create_symlink("/dev/zero", dir / "zero.ini");
    ::mkfifo((dir / "fifo.ini").c_str(), 0600);
    // The limit is 1 << 20 = 1048576 bytes and this file is one byte longer.
    slik::test::write_file(dir / "huge.ini", std::string((1u << 20) + 1, '#'));
    const struct {
        const char* name;
        const char* reason;
    } cases[] = {{"zero.ini", "apparaat"}, {"fifo.ini", "FIFO"}, {"huge.ini", "groter dan 1 MB"}};
    // Nothing ever writes to the FIFO, so a load that simply opened it for reading would block,
    // and the test would hang instead of failing.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            slik::load_settings_files({dir / c.name}, environment_of({}));
            ADD_FAILURE() << "read";
        } catch (const slik::MissingEntryError& e) {
            const std::string message = e.what();
            EXPECT_NE(message.find((dir / c.name).string()), std::string::npos) << message;
            EXPECT_NE(message.find(c.reason), std::string::npos) << message;
        }
    }
}

}  // namespace
