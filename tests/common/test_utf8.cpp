#include "common/utf8.hpp"

#include <gtest/gtest.h>

namespace {

TEST(Utf8, IllFormedSequencesBecomeOneReplacementEachAndTheRestStays) {
    const std::string fffd = "\xEF\xBF\xBD";
    struct Case {
        std::string in, out;
    };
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
