/*
 * Checks the three parsing functions of the update notice on literal inputs. One group runs
 * key-and-value notices through parse_update_notice and compares the status, link and message
 * character by character; another feeds JSON to parse_update_listing and checks the files it
 * returns. Bad input is expected to raise slik::ValueError in both, never to give a half-filled
 * result. The tests share no state, so their order does not matter.
 */
#include "notify/update_notice.hpp"

#include "common/errors.hpp"

#include <gtest/gtest.h>

namespace {

using slik::notify::parse_update_listing;
using slik::notify::parse_update_notice;

struct NoticeCase {
    const char* notice;
    const char* status;
    const char* link;
    const char* message;
};

TEST(UpdateNotice, ValuesAreTakenBetweenTheMarkers) {
    // The link and message are filled only for a status of exactly "yes": "yes " with its trailing
    // space leaves both empty. With no link line the status runs on to the end of the text, giving
    // "yes\nmessage = M".
    const NoticeCase cases[] = {
        {"update = yes\nlink = L\nmessage = M", "yes", "L", " M"},
        {"update = yes\nlink = L\nmessage = M\n", "yes", "L", " M\n"},
        {"update = yes\nlink = L\nmessage =M", "yes", "L", "M"},
        {"update = yes\nlink = L\nmessage = one\ntwo\nmessage = three", "yes", "L", " one\ntwo"},
        {"Notes\nupdate = yes\nlink = L\nmessage = M", "yes", "L", " M"},
        {"update = no\nlink = L\nmessage = M", "no", "", ""},
        {"update = yes \nlink = L\nmessage = M", "yes ", "", ""},
        {"update = no", "no", "", ""},
        {"update = no\n", "no\n", "", ""},
        {"update = yes\nmessage = M", "yes\nmessage = M", "", ""},
        {"update = yes\nlinks = L\nlink = K\nmessage = M", "yes", "K", " M"},
    };
    for (const auto& c : cases) {
        const auto n = parse_update_notice(c.notice);
        EXPECT_EQ(n.update_status, c.status) << c.notice;
        EXPECT_EQ(n.link, c.link) << c.notice;
        EXPECT_EQ(n.message, c.message) << c.notice;
    }
}

TEST(UpdateNotice, MissingMarkersFail) {
    // The last notice fails on "link=" without the space before the equals sign, whereas "message
    // =M" without the space after it is accepted above.
    for (const char* notice : {"", "status = yes\nlink = L\nmessage = M", "link = L\nupdate = yes",
                               "update = yes\nlink = L", "update = yes\nlink= L\nmessage = M"})
        EXPECT_THROW(parse_update_notice(notice), slik::ValueError) << notice;
}

TEST(UpdateNotice, LineEndsAreReadAsLineBreaks) {
    // "\r\n" counts as one break and a lone "\r" as one too, so "d\r\r\ne" holds two: first the
    // lone "\r", then the pair.
    EXPECT_EQ(slik::notify::normalise_line_ends("a\r\nb\rc\nd\r\r\ne\r"), "a\nb\nc\nd\n\ne\n");
}

TEST(UpdateListing, FilesOfEveryEntryInTheirListedOrder) {
    const auto files = parse_update_listing(R"([
        {"id": "1", "files": {"z.txt": {"filename": "z.txt", "raw_url": "https://h/z"},
                              "a.txt": {"filename": "a.txt", "raw_url": "https://h/a", "size": 3}}},
        {"id": "2", "files": {}},
        {"id": "3", "files": {"m.txt": {"filename": "m.txt", "raw_url": "https://h/m"}}}])");
    // Stops the test here on a wrong count, since the lines below index up to 2. z.txt before
    // a.txt shows that the listed order is kept and not sorted.
    ASSERT_EQ(files.size(), 3u);
    EXPECT_EQ(files[0].filename, "z.txt");
    EXPECT_EQ(files[1].raw_url, "https://h/a");
    EXPECT_EQ(files[2].filename, "m.txt");
}

TEST(UpdateListing, WrongShapesFail) {
    // A listing whose only entry has no files fails, although an empty entry between filled ones
    // passes above.
    for (const char* body :
         {"", "not json", R"({"message": "Not Found"})", "[]", R"([{"files": {}}])",
          R"([{"id": 1}])", R"([{"files": []}])", R"([{"files": {"a": "text"}}])",
          R"([{"files": {"a": {"filename": "a"}}}])",
          R"([{"files": {"a": {"filename": 1, "raw_url": "u"}}}])", R"([1])"})
        EXPECT_THROW(parse_update_listing(body), slik::ValueError) << body;
}

}  // namespace
