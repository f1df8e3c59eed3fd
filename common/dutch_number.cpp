/*
 * Reads numbers typed in Dutch notation and writes doubles back in it. Reading first decides
 * whether the entry is meant as a number at all, then refuses each doubtful form with a hint of
 * its own, and only then rebuilds the entry in C notation for std::from_chars. The order of those
 * checks decides which hint the user sees. The writers differ in how they round and whether they
 * group the thousands; all work on UTF-8 bytes, in which the special signs take two or three.
 */
#include "common/dutch_number.hpp"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <optional>
#include <system_error>

namespace slik {
namespace {

constexpr std::string_view kMinusSign = "\xE2\x88\x92";   // −
constexpr std::string_view kEuroSign = "\xE2\x82\xAC";    // €
constexpr std::string_view kNoBreakSpace = "\xC2\xA0";    // the space of pasted numbers
constexpr std::string_view kOpenQuote = "\xE2\x80\x9E";   // „
constexpr std::string_view kCloseQuote = "\xE2\x80\x9C";  // “

bool is_digit(char c) { return c >= '0' && c <= '9'; }
// True for empty text as well, so callers test for emptiness themselves where it matters.
bool all_digits(std::string_view s) {
    for (char c : s)
        if (!is_digit(c)) return false;
    return true;
}

// The no-break space takes two bytes, so it is matched as a string instead of by the
// single-character test.
std::string_view trimmed(std::string_view s) {
    auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    while (!s.empty() && space(s.front())) s.remove_prefix(1);
    while (!s.empty() && space(s.back())) s.remove_suffix(1);
    while (s.starts_with(kNoBreakSpace)) s.remove_prefix(kNoBreakSpace.size());
    while (s.ends_with(kNoBreakSpace)) s.remove_suffix(kNoBreakSpace.size());
    return s;
}

std::string in_quotes(std::string_view entry) {
    return std::string(kOpenQuote) + std::string(entry) + std::string(kCloseQuote);
}

DutchNumber refused(std::string hint) { return {DutchNumber::Kind::refused, 0, std::move(hint)}; }

DutchNumber refused_generally(std::string_view entry) {
    return refused(in_quotes(entry) +
                   " is geen getal. Typ een getal zoals 500.000 of 1.234,5 (een komma voor de "
                   "decimalen, punten tussen de duizendtallen).");
}

// Only these may make up something meant as a number; anything else is a text.
bool looks_numeric(std::string_view s, bool& has_digit) {
    has_digit = false;
    for (std::size_t i = 0; i < s.size();) {
        const std::string_view rest = s.substr(i);
        if (rest.starts_with(kMinusSign) || rest.starts_with(kEuroSign)) {
            // Both signs are three bytes long. They are skipped whole, because their bytes taken
            // one by one would fail the character test below and turn the entry into a text.
            i += 3;
            continue;
        }
        if (rest.starts_with(kNoBreakSpace)) {
            i += 2;
            continue;
        }
        const char c = s[i++];
        if (is_digit(c)) {
            has_digit = true;
            continue;
        }
        if (c != '.' && c != ',' && c != '+' && c != '-' && c != 'e' && c != 'E' && c != '%' &&
            c != ' ')
            return false;
    }
    return true;
}

// The digits before the comma: plain, or grouped in threes by dots after a first group of
// one to three digits that does not start with 0. Empty when they are neither.
std::optional<std::string> integer_digits(std::string_view part) {
    // Without dots any number of digits will do: 1234567 is as good as 1.234.567.
    if (part.find('.') == std::string_view::npos)
        return all_digits(part) ? std::optional<std::string>(part) : std::nullopt;
    std::string digits;
    std::size_t start = 0;
    // "1.234.567" passes as 1, 234 and 567 and gives "1234567". "1.23" fails on its second group,
    // "0.500" on the leading 0 of its first.
    for (bool first = true;; first = false) {
        const std::size_t dot = part.find('.', start);
        // For the last group dot is npos; the huge count that results is cut off at the end of the
        // text.
        const std::string_view group = part.substr(start, dot - start);
        if (!all_digits(group)) return std::nullopt;
        if (first ? (group.empty() || group.size() > 3 || group.front() == '0') : group.size() != 3)
            return std::nullopt;
        digits += group;
        if (dot == std::string_view::npos) return digits;
        start = dot + 1;
    }
}

}  // namespace

DutchNumber read_dutch_number(std::string_view typed) {
    const std::string_view entry = trimmed(typed);
    bool has_digit = false;
    // A text such as "n.v.t." or a lone "-" is not an attempt at a number, so it gets the default
    // result and no hint.
    if (entry.empty() || !looks_numeric(entry, has_digit) || !has_digit) return {};

    // This check and the next two come before any parsing, so that a percent sign, euro sign or
    // space gets its own hint rather than the general one.
    if (entry.find('%') != std::string_view::npos)
        return refused(in_quotes(entry) +
                       " bevat een procentteken. Typ alleen het getal, zonder %: de eenheid "
                       "staat ernaast.");
    if (entry.find(kEuroSign) != std::string_view::npos)
        return refused(in_quotes(entry) +
                       " bevat een euroteken. Typ alleen het getal, zonder \xE2\x82\xAC: de "
                       "eenheid staat ernaast.");
    if (entry.find(' ') != std::string_view::npos ||
        entry.find(kNoBreakSpace) != std::string_view::npos)
        return refused(in_quotes(entry) +
                       " bevat een spatie. Typ het getal zonder spaties; duizendtallen kunt u "
                       "scheiden met een punt, zoals in 500.000.");

    std::string_view body = entry;
    // Holds "-" for either kind of minus. A plus is dropped, because std::from_chars accepts none
    // in front. Only one sign is taken off: the second of "--5" stays in body and is refused
    // below.
    std::string sign;
    if (body.starts_with(kMinusSign)) {
        sign = "-";
        body.remove_prefix(kMinusSign.size());
    } else if (body.starts_with("-") || body.starts_with("+")) {
        if (body.front() == '-') sign = "-";
        body.remove_prefix(1);
    }

    std::string_view exponent;
    // "1,5e3" splits into body "1,5" and exponent "3". The exponent keeps its own sign, and a
    // second e, as in "1e2e3", fails the digit test.
    if (const std::size_t e = body.find_first_of("eE"); e != std::string_view::npos) {
        exponent = body.substr(e + 1);
        body = body.substr(0, e);
        std::string_view exponent_digits = exponent;
        if (exponent_digits.starts_with("-") || exponent_digits.starts_with("+"))
            exponent_digits.remove_prefix(1);
        if (exponent_digits.empty() || exponent_digits.size() > 4 || !all_digits(exponent_digits))
            return refused_generally(entry);
    }
    // Refuses a sign in the middle, as in "5-3", and an entry with nothing before the exponent,
    // such as "e5". From here on body holds only digits, dots and commas.
    if (body.empty() || body.find_first_not_of("0123456789.,") != std::string_view::npos)
        return refused_generally(entry);

    const std::size_t comma = body.find(',');
    const std::size_t dot = body.find('.');
    // A second comma ("1,234,567") or a dot after the comma ("1,234.5") shows that commas were
    // meant for the thousands. Past this check the fraction can hold nothing but digits.
    if (comma != std::string_view::npos &&
        (body.find(',', comma + 1) != std::string_view::npos ||
         (dot != std::string_view::npos && body.find('.', comma) != std::string_view::npos)))
        return refused(in_quotes(entry) +
                       " is Engelse schrijfwijze. In het Nederlands scheidt de komma de "
                       "decimalen en de punt de duizendtallen, zoals in 1.234,5.");

    // Without a comma this is the whole body, since substr stops at the end.
    const std::string_view whole = body.substr(0, comma);
    const std::string_view fraction =
        comma == std::string_view::npos ? std::string_view() : body.substr(comma + 1);
    if (comma != std::string_view::npos && (whole.empty() || fraction.empty()))
        return refused(in_quotes(entry) +
                       " is onvolledig: zet cijfers v\xC3\xB3\xC3\xB3r en na de komma, zoals in "
                       "0,5.");

    const std::optional<std::string> digits = integer_digits(whole);
    if (!digits) {
        std::string hint = in_quotes(entry) +
                           " is geen Nederlands getal: de punt scheidt alleen groepen van drie "
                           "cijfers (500.000 is vijfhonderdduizend), decimalen komen na een komma";
        // With a single dot and no comma, the dot was probably meant as the decimal sign: "1.5" is
        // answered with "1,5". The suggestion is made from entry, so it keeps the sign and the
        // exponent.
        if (comma == std::string_view::npos && whole.find('.') == whole.rfind('.')) {
            std::string with_comma(entry);
            with_comma[with_comma.find('.')] = ',';
            hint += ". Bedoelt u " + with_comma + "? Typ dan de komma.";
        } else {
            hint += ".";
        }
        return refused(std::move(hint));
    }
    // "1,234" may be 1.234 or an English 1234, so the user has to choose: "1,2340" has four
    // decimals and passes this test, "1234" has no comma. There is no doubt about "0,500",
    // "1234,567" or "1.234,567", as none of them is a properly grouped English number.
    if (dot == std::string_view::npos && comma != std::string_view::npos && fraction.size() == 3 &&
        whole.size() <= 3 && whole.front() != '0') {
        const std::string w = sign + std::string(whole);
        const std::string f(fraction);
        return refused(in_quotes(entry) + " is dubbelzinnig: Nederlands gelezen is het " + w +
                       " komma " + f + ", Engels gelezen " + w + f + ". Typ " + w + "," + f +
                       "0 voor het eerste of " + w + f + " voor het tweede.");
    }

    // "−1.234,5e2" becomes "-1234.5e2", which reads as -123450.
    std::string c_text = sign + *digits;
    if (!fraction.empty()) c_text += "." + std::string(fraction);
    if (!exponent.empty()) c_text += "e" + std::string(exponent);
    double value = 0;
    const auto [end, error] = std::from_chars(c_text.data(), c_text.data() + c_text.size(), value);
    if (error == std::errc::result_out_of_range || !std::isfinite(value))
        return refused(in_quotes(entry) + " is te groot of te klein om mee te rekenen.");
    // A parse that stops before the end would silently drop the rest of the entry, so it counts as
    // a failure.
    if (error != std::errc() || end != c_text.data() + c_text.size())
        return refused_generally(entry);
    if (value == 0) value = 0;  // no "-0" in a cell
    return {DutchNumber::Kind::number, value, {}};
}

// Writes the shortest digits that give back the same double, with dots between the thousands:
// 1234567.5 becomes "1.234.567,5". What is not finite gets an error text, and both zeros become
// "0".
std::string dutch_number_text(double value) {
    if (std::isnan(value)) return "#GETAL!";
    if (std::isinf(value)) return value > 0 ? "#GETAL!" : "-#GETAL!";
    if (value == 0) return "0";
    const double magnitude = std::fabs(value);
    // Outside this range plain digits would be mostly zeros, so the value is written with an
    // exponent: 5e-7 becomes "5E-7".
    const bool fixed = magnitude >= 1e-6 && magnitude < 1e15;
    char buffer[64];
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, value,
                      fixed ? std::chars_format::fixed : std::chars_format::scientific);
    std::string_view text(buffer, static_cast<std::size_t>(result.ptr - buffer));

    std::string out;
    if (text.starts_with("-")) {
        out = "-";
        text.remove_prefix(1);
    }
    std::string_view exponent;
    if (const std::size_t e = text.find('e'); e != std::string_view::npos) {
        exponent = text.substr(e + 1);
        text = text.substr(0, e);
    }
    const std::size_t point = text.find('.');
    const std::string_view whole = text.substr(0, point);
    for (std::size_t i = 0; i < whole.size(); ++i) {
        // A dot goes in wherever the digits still to come are a multiple of three. In "1234567"
        // that is before the 2, with six left, and before the 5, with three left.
        if (i > 0 && (whole.size() - i) % 3 == 0) out += '.';
        out += whole[i];
    }
    if (point != std::string_view::npos) out += "," + std::string(text.substr(point + 1));
    // std::to_chars writes at least two exponent digits and always a sign. The plus and the
    // leading zeros go, so "e+20" becomes "E20" and "e-07" becomes "E-7".
    if (!exponent.empty()) {
        out += 'E';
        if (exponent.starts_with("-")) {
            out += '-';
            exponent.remove_prefix(1);
        } else if (exponent.starts_with("+")) {
            exponent.remove_prefix(1);
        }
        while (exponent.size() > 1 && exponent.front() == '0') exponent.remove_prefix(1);
        out += exponent;
    }
    return out;
}

// Never uses grouping dots or an exponent: 1234567.5 becomes "1234567,5". NaN gives empty text.
std::string dutch_number_exact(double value) {
    if (std::isnan(value)) return {};
    if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
    // Without an exponent the largest doubles take 309 digits and the smallest well over 300
    // decimals, so the 64 bytes used elsewhere would not do.
    char buffer[400];
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    std::string text(buffer, result.ptr);
    for (char& ch : text)
        if (ch == '.') ch = ',';
    return text;
}

std::string dutch_number(double x, int decimals) {
    if (std::isnan(x)) return "–";
    if (std::isinf(x)) return x > 0 ? "∞" : "-∞";
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.*f", decimals, x);
    std::string s = buffer;
    // A small negative value can round to nothing but zeros: -0.004 with two decimals prints as
    // "-0.00". The minus is removed then, giving "0,00".
    if (!s.empty() && s[0] == '-' && s.find_first_not_of("-0.") == std::string::npos) s.erase(0, 1);
    for (char& ch : s)
        if (ch == '.') ch = ',';
    return s;
}

// Rounds away from zero, so the text does not understate the size of a change: 1.231 with two
// decimals becomes "1,24". The work is done on the magnitude and the sign is put back at the end.
std::string dutch_number_up(double x, int decimals) {
    if (std::isnan(x)) return "?";
    const double magnitude = std::abs(x);
    // A change too small for the decimals asked gets as many as it needs, up to six.
    while (decimals < 6 && magnitude > 0 && magnitude * std::pow(10.0, decimals) < 1.0) ++decimals;
    // With one decimal asked, 0.00035 has been raised to four by now: times 10000 it is 3.5, which
    // rounds up to 4 and prints "0,0004". Zero keeps the decimals asked.
    const double scale = std::pow(10.0, decimals);
    const double up = std::ceil(magnitude * scale) / scale;
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%s%.*f", x < 0 ? "-" : "", decimals, up);
    std::string s = buffer;
    for (char& ch : s)
        if (ch == '.') ch = ',';
    return s;
}

}  // namespace slik
