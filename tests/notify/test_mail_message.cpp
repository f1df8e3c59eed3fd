/*
 * Checks the text of a mail without any network: base64 encoding, the complete multipart message,
 * refusal of line breaks in header values, and the boundary. The boundary is an argument of
 * build_notification_message, so a test can pass a fixed one and compare the whole message, while
 * make_boundary is tested separately.
 */
#include "notify/mail_message.hpp"

#include "common/errors.hpp"

#include <gtest/gtest.h>

#include <regex>

namespace {

using slik::notify::base64_lines;
using slik::notify::build_notification_message;

TEST(Base64, KnownValuesAndLinesOf76Characters) {
    EXPECT_EQ(base64_lines(""), "");
    EXPECT_EQ(base64_lines("A"), "QQ==\r\n");
    EXPECT_EQ(base64_lines("AB"), "QUI=\r\n");
    EXPECT_EQ(base64_lines("ABC"), "QUJD\r\n");
    // The explicit length keeps the zero byte, which would otherwise end the string after one
    // character.
    EXPECT_EQ(base64_lines(std::string("\xff\x00\x80", 3)), "/wCA\r\n");

    // 57 bytes fill one line, since 57 / 3 * 4 = 76. These 115 bytes give two full lines and one
    // byte over, which becomes Wg==.
    const std::string bytes(57 * 2 + 1, '\x5a');
    const std::string z =
        "WlpaWlpaWlpaWlpaWlpaWlpaWlpaWlpaWlpaWlpaWlpaWlpaWlpaWlpaWlpaWlpaWlpaWlpaWlpa";
    EXPECT_EQ(base64_lines(bytes), z + "\r\n" + z + "\r\nWg==\r\n");
    // An exact multiple of 57 must not add an empty line.
    EXPECT_EQ(base64_lines(std::string(57, '\x5a')), z + "\r\n");
}

TEST(NotificationMessage, HeadersInOrderAndOneAttachmentPart) {
    const std::string path = R"(C:\Program Files\Slikwijzer\Invul_tabel_bdvariabelen_V9.xlsx)";
    const std::string message = build_notification_message(
        {"tool@kalder.nl", "makers@kalder.nl", "Someone changed the catalogus"}, path, "A",
        "==b==");
    EXPECT_EQ(message,
              "Content-Type: multipart/mixed; boundary=\"==b==\"\r\n"
              "MIME-Version: 1.0\r\n"
              "From: tool@kalder.nl\r\n"
              "To: makers@kalder.nl\r\n"
              "Subject: Someone changed the catalogus\r\n"
              "\r\n"
              "--==b==\r\n"
              "Content-Type: application/octet-stream\r\n"
              "MIME-Version: 1.0\r\n"
              "Content-Transfer-Encoding: base64\r\n"
              "Content-Disposition: attachment; filename= " +
                  path +
                  "\r\n"
                  "\r\n"
                  "QQ==\r\n"
                  "\r\n"
                  "--==b==--\r\n");
}

// The recipient, the subject and the file name are each tried, as all three end up in header
// lines. The subject case uses a lone line feed, which must be refused just like CR LF.
TEST(NotificationMessage, LineBreaksCannotForgeHeaders) {
    const slik::notify::MailHeaders ok{"a@kalder.nl", "b@kalder.nl", "s"};
    EXPECT_THROW(build_notification_message({"a@kalder.nl", "b@kalder.nl\r\nBcc: x@evil", "s"}, "f",
                                            "", "b"),
                 slik::ValueError);
    EXPECT_THROW(
        build_notification_message({"a@kalder.nl", "b@kalder.nl", "s\nX: y"}, "f", "", "b"),
        slik::ValueError);
    EXPECT_THROW(build_notification_message(ok, "f\r\nContent-Type: text/html", "", "b"),
                 slik::ValueError);
}

TEST(NotificationMessage, BoundaryIsFreshAndOfItsForm) {
    const std::string a = slik::notify::make_boundary();
    // 15 equals signs, 19 digits and 2 equals signs: 36 characters.
    EXPECT_TRUE(std::regex_match(a, std::regex("={15}[0-9]{19}==")));
    EXPECT_NE(a, slik::notify::make_boundary());
}

}  // namespace
