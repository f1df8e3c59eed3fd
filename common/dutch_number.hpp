#pragma once

// Numbers as Dutch users type and read them: one reading and one writing for every place a
// person types or reads a number.

#include <string>
#include <string_view>

namespace slik {

/// What a typed entry is when read as a Dutch number.
struct DutchNumber {
    enum class Kind {
        number,        ///< a number; `value` holds it
        not_a_number,  ///< no digits, or letters among them: a text, not meant as a number
        refused,       ///< meant as a number but not written unambiguously; `hint` says why
    };
    Kind kind = Kind::not_a_number;
    double value = 0;
    /// For a refused entry: a Dutch sentence for the user, quoting the entry.
    std::string hint;
};

/// Reads a typed entry (UTF-8) the Dutch way (nl_NL), without guessing.
///
/// Accepted, with spaces around the whole: an optional sign (+, - or the minus sign −);
/// digits; at most one decimal comma with digits on both sides; the digits before the comma
/// either plain ("500000") or grouped in threes by dots, the first group one to three digits
/// not starting with 0 ("500.000", "1.234.567", "1.234,5"); an optional exponent ("1,5E-3").
/// So "500.000" is 500000, "1,2" is 1.2, "0,125" is 0.125 and "1234,567" is 1234.567.
///
/// Refused, because a Dutch and an English reader would read them differently or because
/// they are not numbers as written:
/// - a dot that does not group three digits after a first group of one to three ("1.5",
///   "12.34", "0.500", "1234.567", "1.23.456");
/// - a comma before a dot, or two commas ("1,234.5", "1,234,567"): English grouping;
/// - one to three digits not starting with 0, a comma and exactly three digits, and no dot
///   ("1,234", "-12,500"): in English a thousands group. Write "1,2340" or "1234" instead;
/// - a comma without digits on both sides ("5,", ",5");
/// - spaces inside, a percent or a euro sign, a value too large for a double.
/// An entry without digits, or with characters other than these, is not a number at all.
DutchNumber read_dutch_number(std::string_view typed);

/// A number as the Dutch read it: decimal comma, dots between thousands, as few digits as
/// give the same double back ("500.000", "1.234,5", "-0,001"); exponent form ("1,5E-12") far
/// from 1. read_dutch_number reads every result back to the same value, except where
/// exactly three decimals follow one to three leading digits ("1,234"), which it refuses.
std::string dutch_number_text(double value);

/// A number exactly as stored, the Dutch way: the fewest digits that give the same double
/// back, a decimal comma, no thousands separator, never an exponent ("0,00001", "1234,5");
/// "" for a value that is not a number. For files read by programs (csv) and for values
/// whose every digit matters.
std::string dutch_number_exact(double value);

/// A number the Dutch way: decimal comma, `decimals` places, no thousands separator, "–"
/// for a value that is not a number, no sign on a value that rounds to zero.
std::string dutch_number(double x, int decimals);

/// A number the Dutch way with `decimals` decimals, rounded away from zero so that a stated
/// change or distance is never short of the real one: 3.401 → "3,41" with two decimals.
std::string dutch_number_up(double x, int decimals);

}  // namespace slik
