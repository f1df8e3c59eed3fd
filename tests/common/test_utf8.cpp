/*
 * Runs fixed tables through the text conversions: repair of ill-formed UTF-8, conversion to
 * UTF-16, and base64 both ways. valid_utf8 mends bad input with U+FFFD, whereas utf16_units
 * answers bad input with nullopt.
 */
#include "common/utf8.hpp"

#include <gtest/gtest.h>

namespace {

TEST(Utf8, IllFormedSequencesBecomeOneReplacementEachAndTheRestStays) {
    const std::string fffd = "\xEF\xBF\xBD";
    struct Case {
        std::string in, out;
    };
    // A sequence that is right as far as it goes but cut short gives one replacement: E2 82
    // becomes one. Bytes that cannot belong together give one each: A0 may not follow ED, so ED A0
    // 80 becomes three.
    const Case cases[] = {
        {"Klasse B", "Klasse B"},
        {"\xC3\xA9\xC3\xA9n \xE2\x82\xAC \xF0\x9F\x98\x80",
         "\xC3\xA9\xC3\xA9n \xE2\x82\xAC \xF0\x9F\x98\x80"},
        {std::string("a\0b", 3), std::string("a\0b", 3)},
        {"a\xFF"
         "b",
         "a" + fffd + "b"},
        {"\x80\x80", fffd + fffd},
        // An encoded surrogate, as the workbook escape _xD800_ decodes: each byte on its own.
        {"\xED\xA0\x80", fffd + fffd + fffd},
        {"\xC0\xAF", fffd + fffd},                        // overlong
        {"\xF4\x90\x80\x80", fffd + fffd + fffd + fffd},  // beyond U+10FFFF
        {"\xE2\x82", fffd},                               // cut off at the end
        {"\xE2\x82x", fffd + "x"},                        // cut off inside
        {"\xF0\x9F\x98", fffd},
        {"\xC3", fffd},
    };
    for (const Case& c : cases) EXPECT_EQ(slik::valid_utf8(c.in), c.out) << c.in;
}

}  // namespace

namespace {

TEST(Utf16Units, CodePointsBecomeUnitsAndSurrogatePairsAndIllFormedTextIsRefused) {
    EXPECT_EQ(slik::utf16_units("Bagger \xC3\xA9\xC3\xA9n"),
              std::u16string(u"Bagger \u00e9\u00e9n"));
    // U+1F600 lies above U+FFFF and takes two units, D83D and DE00.
    EXPECT_EQ(slik::utf16_units("\xE2\x82\xAC\xF0\x9F\x98\x80"),
              std::u16string(u"\u20ac\U0001F600"));
    // The explicit length keeps the zero byte, at which a plain C string would end.
    EXPECT_EQ(slik::utf16_units(std::string("a\0b", 3)), std::u16string(u"a\0b", 3));
    EXPECT_EQ(slik::utf16_units(""), std::u16string());
    EXPECT_EQ(slik::utf16_units("a\xFF"), std::nullopt);
    EXPECT_EQ(slik::utf16_units("\xED\xA0\x80"), std::nullopt);
}

TEST(Base64, TheStandardVectorsBothWaysAndTheDecoderSkipsWhatIsNotOfTheAlphabet) {
    const std::pair<std::string, std::string> vectors[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
        {std::string("\xff\x00\xfe", 3), "/wD+"},
    };
    for (const auto& [bytes, text] : vectors) {
        EXPECT_EQ(slik::base64_encode(bytes), text);
        EXPECT_EQ(slik::base64_decode(text), bytes) << text;
    }
    EXPECT_EQ(slik::base64_decode("Zm9v\r\nYmFy"), "foobar");
    // Decoding stops at the padding, so the valid group Zm9v behind it adds nothing.
    EXPECT_EQ(slik::base64_decode("Zg==Zm9v"), "f");
}

}  // namespace
