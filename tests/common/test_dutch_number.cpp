/*
 * Checks how typed text is read as a number in Dutch notation, with a comma for decimals and dots
 * between groups of three, and how numbers are written back. read_dutch_number sorts an entry into
 * one of three kinds: a number, a refusal with a hint for the user, or no number at all.
 * dutch_number_text writes for people and its output is fed back to the reader, while
 * dutch_number_exact writes plain digits for other programs.
 */
#include "common/dutch_number.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace {

using slik::dutch_number_exact;
using slik::dutch_number_text;
using slik::DutchNumber;
using slik::read_dutch_number;

struct Accepted {
    const char* typed;
    double value;
};

TEST(DutchNumber, ReadsWhatADutchReaderReadsTheSame) {
    // The bytes E2 88 92 are the typographic minus sign in UTF-8. That literal is split because a
    // hex escape takes in every hex digit that follows, so the 2 of "2,5" would become part of it.
    const Accepted cases[] = {
        {"500.000", 500000},
        {"500000", 500000},
        {"1,2", 1.2},
        {"1.234,5", 1234.5},
        {"1.234.567", 1234567},
        {"1.234.567,89", 1234567.89},
        {"0,125", 0.125},
        {"1234,567", 1234.567},
        {"-10", -10},
        {"+7", 7},
        {"\xE2\x88\x92"
         "2,5",
         -2.5},
        {"  12,5  ", 12.5},
        {"1,5E-3", 0.0015},
        {"2e6", 2e6},
        {"007", 7},
        {"-0", 0},
        {"1,2345", 1.2345},
        {"12,50", 12.5},
        {"999", 999},
        {"1.000", 1000},
    };
    for (const auto& c : cases) {
        const DutchNumber n = read_dutch_number(c.typed);
        ASSERT_EQ(n.kind, DutchNumber::Kind::number) << c.typed << ": " << n.hint;
        EXPECT_EQ(n.value, c.value) << c.typed;
        // 0 and -0 compare equal, so the sign is checked apart: "-0" must be read as plain zero.
        EXPECT_EQ(std::signbit(n.value), std::signbit(c.value)) << c.typed;
    }
}

struct Refused {
    const char* typed;
    const char* hint_part;  // what the hint must tell the user
};

TEST(DutchNumber, RefusesWhatCouldBeMisreadWithAHintThatQuotesTheEntry) {
    // What is refused has two plausible readings or breaks the grouping. "1,234" is 1.234 to a
    // Dutch reader and 1234 to an English one, so the hint offers 1,2340 and 1234, while "1,2345"
    // cannot be English grouping and is accepted.
    const Refused cases[] = {
        {"1.5", "Bedoelt u 1,5?"},
        {"12.34", "Bedoelt u 12,34?"},
        {"0.500", "Bedoelt u 0,500?"},
        {"1234.567", "de punt scheidt alleen groepen van drie"},
        {"1.23.456", "de punt scheidt alleen groepen van drie"},
        {".5", "de punt scheidt"},
        {"1,234", "Typ 1,2340 voor het eerste of 1234 voor het tweede"},
        {"-12,500", "Engels gelezen -12500"},
        {"1,234.5", "Engelse schrijfwijze"},
        {"1,234,567", "Engelse schrijfwijze"},
        {"5,", "onvolledig"},
        {",5", "onvolledig"},
        {"500 000", "zonder spaties"},
        {"500\xC2\xA0"
         "000",
         "zonder spaties"},
        {"10%", "zonder %"},
        {"\xE2\x82\xAC"
         "5",
         "zonder \xE2\x82\xAC"},
        {"1e999", "te groot of te klein"},
        {"5-3", "is geen getal"},
        {"1,5e", "is geen getal"},
    };
    for (const auto& c : cases) {
        const DutchNumber n = read_dutch_number(c.typed);
        ASSERT_EQ(n.kind, DutchNumber::Kind::refused) << c.typed << " read as " << n.value;
        EXPECT_NE(n.hint.find(c.hint_part), std::string::npos) << c.typed << ": " << n.hint;
        // Searching backwards from position 0 can match only at the start, so the hint must open
        // with the entry itself between Dutch quotation marks.
        EXPECT_EQ(n.hint.rfind(std::string("\xE2\x80\x9E") + c.typed + "\xE2\x80\x9C", 0), 0u)
            << n.hint;
    }
}

TEST(DutchNumber, TextsAndEmptyEntriesAreNotNumbers) {
    // These give no hint, because they are ordinary cell texts and not failed attempts at a
    // number; a number with a unit, such as "1,5 m3", counts as text too.
    for (const char* typed : {"", "   ", "kosten", "EUR/m3", "1,5 m3", "-", "WAAR", "n.v.t."})
        EXPECT_EQ(read_dutch_number(typed).kind, DutchNumber::Kind::not_a_number) << typed;
}

TEST(DutchNumber, ShowsNumbersTheDutchWayAndReadsThemBack) {
    // The text must hold enough digits to give back the same double: 0.1 + 0.2 is shown as
    // 0,30000000000000004, not as 0,3. Very large and very small values change to an exponent.
    const std::pair<double, const char*> cases[] = {
        {500000, "500.000"},
        {1234.5, "1.234,5"},
        {1.2, "1,2"},
        {-10, "-10"},
        {0, "0"},
        {6, "6"},
        {0.0015, "0,0015"},
        {-1234567.25, "-1.234.567,25"},
        {1.5e-12, "1,5E-12"},
        {2.5e20, "2,5E20"},
        {0.1 + 0.2, "0,30000000000000004"},
    };
    for (const auto& [value, text] : cases) {
        EXPECT_EQ(dutch_number_text(value), text);
        const DutchNumber back = read_dutch_number(dutch_number_text(value));
        ASSERT_EQ(back.kind, DutchNumber::Kind::number) << text << ": " << back.hint;
        EXPECT_EQ(back.value, value) << text;
    }
    // The one exception to reading back: three decimals after one to three digits.
    EXPECT_EQ(dutch_number_text(1.234), "1,234");
    EXPECT_EQ(read_dutch_number("1,234").kind, DutchNumber::Kind::refused);
}

// For csv and the values whose every digit matters: every digit, never an exponent, no
// thousands separator for a program to misread.
TEST(DutchNumber, ExactTextKeepsEveryDigitWithoutExponentOrGrouping) {
    // 1.1199999999999999 lies just beside 1.12 and must not be rounded to it, and 2.5e20 is
    // written out in its full 21 digits.
    const std::pair<double, const char*> cases[] = {
        {1234.5, "1234,5"},
        {0.00001, "0,00001"},
        {1.1199999999999999, "1,1199999999999999"},
        {2.5e20, "250000000000000000000"},
        {-0.5, "-0,5"},
        {0, "0"},
    };
    for (const auto& [value, text] : cases) EXPECT_EQ(dutch_number_exact(value), text);
    // A value that is not a number becomes an empty text, which leaves an empty field in a csv
    // file.
    EXPECT_EQ(dutch_number_exact(std::nan("")), "");
}

}  // namespace
