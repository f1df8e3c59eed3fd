/*
 * Runs the update check against a local HTTPS server that serves files from a temporary folder. A
 * test writes notices and a JSON listing that points to them, then passes the listing's address to
 * update_checker through the settings. The results are the returned check, the update.txt left in
 * the program folder and the progress text. The server and its folder are shared by the suite, so
 * file names start with the name of the test. Failures fall into two types: ValueError for content
 * of the wrong form, MissingEntryError for what could not be fetched or written.
 */
#include "notify/update_checker.hpp"

#include "common/errors.hpp"
#include "common/settings.hpp"
#include "tests/support/net_peers.hpp"
#include "tests/support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <sstream>

namespace {

using slik::notify::update_checker;
using slik::test::read_file;
using slik::test::write_file;
using namespace std::chrono_literals;

// The message of the MissingEntryError the call raises.
template <typename Call>
std::string failure_of(Call call) {
    // Another exception type is not caught here and fails the test through GoogleTest. If nothing
    // is thrown, the empty result makes the caller's search for a text fail as well.
    try {
        call();
    } catch (const slik::MissingEntryError& e) {
        return e.what();
    }
    ADD_FAILURE() << "no MissingEntryError";
    return {};
}

// One server answers for all tests, while program_dir and progress are new for each, so a notice
// or output from an earlier test cannot satisfy a later one.
class UpdateCheckNet : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        certificates = std::make_unique<slik::test::TempDir>();
        trusted = slik::test::make_test_ca(certificates->path(), "trusted");
        untrusted = slik::test::make_test_ca(certificates->path(), "untrusted");
        feed_root = std::make_unique<slik::test::TempDir>();
        // Started last, because its arguments need both the certificate files and the folder it
        // serves.
        feed = std::make_unique<slik::test::PeerProcess>(
            slik::test::peers_dir() / "https_peer.py",
            std::vector<std::string>{"--cert", trusted.server_cert.string(), "--key",
                                     trusted.server_key.string(), "--root",
                                     feed_root->path().string()});
    }
    static void TearDownTestSuite() {
        // The server stops first, before the folder and the certificate it uses are removed.
        feed.reset();
        feed_root.reset();
        certificates.reset();
    }

    static std::string address(int port, const std::string& path) {
        return "https://127.0.0.1:" + std::to_string(port) + "/" + path;
    }

    // Serves the notices as one feed entry each, one file per entry, and returns the listing's address.
    std::string serve_feed(const std::vector<std::string>& notices) {
        // The listing holds only names and addresses; the notice texts stay in their own files and
        // need no JSON escaping. Ids count from 0 and file names from 1, so the second notice has
        // id e1 and a name ending in -notice2.txt.
        std::string listing = "[";
        for (std::size_t i = 0; i < notices.size(); ++i) {
            const std::string name = test_name() + "-notice" + std::to_string(i + 1) + ".txt";
            write_file(feed_root->path() / name, notices[i]);
            // The comma goes before each entry but the first, as JSON allows none after the last.
            listing += (i ? "," : "") + std::string(R"({"id": "e)") + std::to_string(i) +
                       R"(", "files": {")" + name + R"(": {"filename": ")" + name +
                       R"(", "raw_url": ")" + address(feed->port(), name) + R"("}}})";
        }
        listing += "]";
        return serve_listing(listing);
    }

    // A second call in the same test overwrites the first listing, so a check must be finished
    // before the next listing is served.
    std::string serve_listing(const std::string& listing) {
        write_file(feed_root->path() / (test_name() + "-listing.json"), listing);
        return address(feed->port(), test_name() + "-listing.json");
    }

    static std::string test_name() {
        std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        // The name of a parameterised test contains a slash, as in
        // StatusAndMessageOfTheLastNotice/status_no, which would point into a folder that does not
        // exist.
        std::replace(name.begin(), name.end(), '/', '_');
        return name;
    }

    slik::Settings settings_for(const std::string& feed_url) const {
        slik::Settings s = slik::default_settings();
        s.update_feed_url = feed_url;
        // The feed server's certificate is signed by this authority; a server with another one
        // must be refused.
        s.tls_ca_file = trusted.ca_file.string();
        s.connect_timeout = 2s;
        // Tests that depend on the time limit set their own value after this.
        s.update_timeout = 4s;
        return s;
    }

    static inline std::unique_ptr<slik::test::TempDir> certificates;
    static inline slik::test::TestCa trusted;
    static inline slik::test::TestCa untrusted;
    static inline std::unique_ptr<slik::test::TempDir> feed_root;
    static inline std::unique_ptr<slik::test::PeerProcess> feed;

    slik::test::TempDir program_dir;
    std::ostringstream progress;
};

TEST_F(UpdateCheckNet, AnnouncedUpdateGivesMessageAndLinkAndLeavesTheNotice) {
    const std::string notice =
        "update = yes\nlink = https://example.org/Slikwijzer-2.zip\nmessage = Versie 2 is er";
    const auto check =
        update_checker(settings_for(serve_feed({notice})), program_dir.path(), progress);

    EXPECT_TRUE(check.announces_update());
    EXPECT_EQ(check.notice.update_status, "yes");
    EXPECT_EQ(check.notice.link, "https://example.org/Slikwijzer-2.zip");
    // The message keeps the space after the equals sign, whereas the status and the link lose it.
    EXPECT_EQ(check.notice.message, " Versie 2 is er");
    EXPECT_EQ(slik::notify::announcement_text(check.notice),
              " Versie 2 is er\nhttps://example.org/Slikwijzer-2.zip");
    // The status can also be read without the returned check, through a function that takes no
    // arguments.
    EXPECT_EQ(slik::notify::update_status(), "yes");
    // The notice is stored exactly as it was served.
    EXPECT_EQ(read_file(program_dir / "update.txt"), notice);

    const std::string name = test_name() + "-notice1.txt";
    // The order is fixed: name and address, the success line, the notice itself, then its link and
    // message.
    EXPECT_EQ(progress.str(), name + ":" + address(feed->port(), name) + "\n" + name +
                                  " downloaded successfully\n" + notice + "\n" +
                                  "https://example.org/Slikwijzer-2.zip\n Versie 2 is er\n");
}

// status and message are what the check must return; announced is whether that counts as an
// update. The label becomes part of the test name, so it may hold only letters, digits and
// underscores.
struct FeedCase {
    const char* label;
    std::vector<std::string> notices;
    bool announced;
    const char* status;
    const char* message;
};

// GoogleTest finds this by argument type and prints the label where it would otherwise dump the
// bytes of the struct.
void PrintTo(const FeedCase& c, std::ostream* out) { *out << c.label; }

class UpdateFeedCases : public UpdateCheckNet, public ::testing::WithParamInterface<FeedCase> {};

TEST_P(UpdateFeedCases, StatusAndMessageOfTheLastNotice) {
    const FeedCase& c = GetParam();
    const auto check =
        update_checker(settings_for(serve_feed(c.notices)), program_dir.path(), progress);
    EXPECT_TRUE(check.checked);
    EXPECT_EQ(check.announces_update(), c.announced);
    EXPECT_EQ(check.notice.update_status, c.status);
    EXPECT_EQ(check.notice.message, c.message);
    // Every notice must have been downloaded, though only the last one decides the result.
    // Counting starts at 1 to match the names made by serve_feed.
    for (std::size_t i = 1; i <= c.notices.size(); ++i)
        EXPECT_NE(progress.str().find(test_name() + "-notice" + std::to_string(i) +
                                      ".txt downloaded successfully"),
                  std::string::npos)
            << progress.str();
}

// Only the exact status yes announces an update: "yes " with a space keeps that space and counts
// as no. The message stays empty unless an update is announced. CR LF and a lone CR both end a
// line, and a line end after the message stays in it as a line feed, hence " M" plus a line feed
// in the CR LF case. With two notices the second replaces the first in either direction.
INSTANTIATE_TEST_SUITE_P(
    Notices, UpdateFeedCases,
    ::testing::Values(
        FeedCase{"status_no", {"update = no\nlink = L\nmessage = M"}, false, "no", ""},
        FeedCase{
            "yes_with_trailing_space", {"update = yes \nlink = L\nmessage = M"}, false, "yes ", ""},
        FeedCase{
            "crlf_line_ends", {"update = yes\r\nlink = L\r\nmessage = M\r\n"}, true, "yes", " M\n"},
        FeedCase{"lone_cr_line_ends", {"update = yes\rlink = L\rmessage = M"}, true, "yes", " M"},
        FeedCase{"second_entry_decides_no",
                 {"update = yes\nlink = L\nmessage = M", "update = no\nlink = L"},
                 false,
                 "no",
                 ""},
        FeedCase{"second_entry_decides_yes",
                 {"update = no\nlink = L", "update = yes\nlink = L2\nmessage = M2"},
                 true,
                 "yes",
                 " M2"}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(UpdateCheckNet, ListingOrNoticeOfTheWrongFormFails) {
    // An empty listing is valid JSON but names no notice, so it counts as a wrong form and not as
    // "no update".
    EXPECT_THROW(update_checker(settings_for(serve_listing("[]")), program_dir.path(), progress),
                 slik::ValueError);
    EXPECT_THROW(update_checker(settings_for(serve_listing("<html>rate limited</html>")),
                                program_dir.path(), progress),
                 slik::ValueError);
    // The message line is required once the status is yes; a notice with status no passes without
    // it in the cases above.
    EXPECT_THROW(update_checker(settings_for(serve_feed({"update = yes\nlink = L"})),
                                program_dir.path(), progress),
                 slik::ValueError);
}

TEST_F(UpdateCheckNet, UnwritableNoticeFileFails) {
    // A folder with the notice's name keeps the file from being written, although the download
    // itself can succeed.
    std::filesystem::create_directory(program_dir / "update.txt");
    EXPECT_THROW(update_checker(settings_for(serve_feed({"update = no\nlink = L"})),
                                program_dir.path(), progress),
                 slik::MissingEntryError);
}

TEST_F(UpdateCheckNet, EmptyFeedAddressSkipsTheCheckWithoutARequest) {
    const auto check = update_checker(settings_for(""), program_dir.path(), progress);
    // checked tells a skipped check from one that found no update, since announces_update() is
    // false for both.
    EXPECT_FALSE(check.checked);
    EXPECT_FALSE(check.announces_update());
    EXPECT_FALSE(std::filesystem::exists(program_dir / "update.txt"));
    EXPECT_EQ(progress.str(), "");
}

TEST_F(UpdateCheckNet, SilentServerFailsWithinTheConfiguredTime) {
    slik::test::PeerProcess silent(slik::test::peers_dir() / "https_peer.py", {"--silent"});
    auto settings = settings_for(address(silent.port(), "listing.json"));
    // Shorter than the 4 s of settings_for. The bound of 6 s below leaves room for a slow machine,
    // yet still catches a wait without end.
    settings.update_timeout = 1500ms;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_THROW(update_checker(settings, program_dir.path(), progress), slik::MissingEntryError);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 6s);
}

TEST_F(UpdateCheckNet, EndlessNoticeIsRefusedWithoutReadingItWhole) {
    // Written by hand because serve_feed can only point to files it wrote, and this notice comes
    // from a special path of the server.
    const std::string listing =
        R"([{"files": {"update.txt": {"filename": "update.txt", "raw_url": ")" +
        address(feed->port(), "endless") + R"("}}}])";
    auto settings = settings_for(serve_listing(listing));
    // Raised so that the time limit is unlikely to strike first. The word "refused" in the error
    // then tells that the notice was turned down and did not merely time out.
    settings.update_timeout = 30s;
    try {
        update_checker(settings, program_dir.path(), progress);
        FAIL() << "an endless notice was accepted";
    } catch (const slik::MissingEntryError& e) {
        EXPECT_NE(std::string(e.what()).find("refused"), std::string::npos) << e.what();
    }
}

TEST_F(UpdateCheckNet, UntrustedCertificateOrPlainHttpRedirectFails) {
    slik::test::PeerProcess impostor(
        slik::test::peers_dir() / "https_peer.py",
        {"--cert", untrusted.server_cert.string(), "--key", untrusted.server_key.string(), "--root",
         feed_root->path().string()});
    const std::string listing_name = test_name() + "-listing.json";
    // A listing that can really be fetched: if the certificate were accepted, the empty list would
    // raise ValueError, which failure_of lets through, and the test would fail.
    write_file(feed_root->path() / listing_name, "[]");
    const std::string impostor_failure = failure_of([&] {
        update_checker(settings_for(address(impostor.port(), listing_name)), program_dir.path(),
                       progress);
    });
    EXPECT_NE(impostor_failure.find("certificate"), std::string::npos) << impostor_failure;

    const std::string redirect_failure = failure_of([&] {
        // Uses the server with the accepted certificate, so the first request succeeds and only
        // the step from https to http is left to fail.
        update_checker(settings_for(address(feed->port(), "redirect-to-http")), program_dir.path(),
                       progress);
    });
    EXPECT_NE(redirect_failure.find("\"http\" not supported"), std::string::npos)
        << redirect_failure;
}

}  // namespace
