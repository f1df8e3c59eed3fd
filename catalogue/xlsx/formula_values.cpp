/*
 * Turns cell contents into the values formulas compute with, converts them to numbers, booleans
 * and text, and rounds, orders and matches them. A value that cannot become a number or boolean
 * comes back as an error value in the returned variant, not as an exception. Text is walked as
 * UTF-8 through utf8proc, and fold_case decides which texts count as equal; wildcard_match
 * compares characters as given, so exact_match folds both sides first. A Criterion is parsed once
 * into an operator and a typed operand, and its matches then tests values through compare and
 * exact_match.
 */
#include "catalogue/xlsx/formula_values.hpp"

#include <utf8proc.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace slik::xlsx::detail {

Scalar from_cell(const CellValue& v) {
    return std::visit(
        [](const auto& x) -> Scalar {
            using T = std::decay_t<decltype(x)>;
            // Only the empty alternative needs translating; the others must convert to Scalar as
            // they are, or this does not compile.
            if constexpr (std::is_same_v<T, std::monostate>)
                return Empty{};
            else
                return x;
        },
        v);
}

std::optional<double> text_number(const std::string& s) {
    // Only spaces are trimmed, so a tab or line break at either end makes the text no number.
    const std::size_t a = s.find_first_not_of(' '), b = s.find_last_not_of(' ');
    if (a == std::string::npos) return std::nullopt;
    const char* begin = s.data() + a;
    const char* end = s.data() + b + 1;
    bool negative = false;
    // The sign is taken by hand because from_chars refuses a leading "+".
    if (*begin == '+' || *begin == '-') {
        negative = *begin == '-';
        ++begin;
    }
    // from_chars would accept a "-" itself, so without this test "--5" would read as 5.
    if (begin == end || *begin == '+' || *begin == '-') return std::nullopt;
    bool percent = false;
    if (end[-1] == '%') {
        percent = true;
        --end;
    }
    double d = 0;
    const auto [ptr, ec] = std::from_chars(begin, end, d, std::chars_format::general);
    // The whole text must be used up: "12a" stops at the "a" and is refused. The isfinite test is
    // there because from_chars also reads "inf" and "nan".
    if (ec != std::errc() || ptr != end || !std::isfinite(d)) return std::nullopt;
    if (percent) d /= 100;
    return negative ? -d : d;
}

std::variant<double, ErrorValue> to_number(const Scalar& v) {
    if (const auto* d = std::get_if<double>(&v)) return *d;
    if (std::holds_alternative<Empty>(v)) return 0.0;
    if (const auto* b = std::get_if<bool>(&v)) return *b ? 1.0 : 0.0;
    if (const auto* e = std::get_if<ErrorValue>(&v)) return *e;
    // The four other kinds have returned by now, so std::get cannot throw here.
    if (const auto d = text_number(std::get<std::string>(v))) return *d;
    return err("#VALUE!");
}

std::variant<bool, ErrorValue> to_bool(const Scalar& v) {
    if (const auto* d = std::get_if<double>(&v)) return *d != 0;
    if (std::holds_alternative<Empty>(v)) return false;
    if (const auto* b = std::get_if<bool>(&v)) return *b;
    if (const auto* e = std::get_if<ErrorValue>(&v)) return *e;
    // Unlike to_number, text is not trimmed or read as a number: "true" gives true, but "1" gives
    // #VALUE!.
    const std::string u = upper_text(std::get<std::string>(v));
    if (u == "TRUE") return true;
    if (u == "FALSE") return false;
    return err("#VALUE!");
}

std::string number_text(double d) {
    // Also catches negative zero, which printf would write as "-0".
    if (d == 0) return "0";
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.15G", d);
    std::string s(buf);
    const std::size_t e = s.find('E');
    // The exponent is split off so that trimming zeros cannot touch it: in "1E+20" the last zero
    // belongs to the exponent.
    std::string mantissa = s.substr(0, e), exponent = e == std::string::npos ? "" : s.substr(e);
    if (mantissa.find('.') != std::string::npos) {
        while (mantissa.back() == '0') mantissa.pop_back();
        if (mantissa.back() == '.') mantissa.pop_back();
    }
    return mantissa + exponent;
}

std::string to_text(const Scalar& v) {
    if (const auto* d = std::get_if<double>(&v)) return number_text(*d);
    if (const auto* b = std::get_if<bool>(&v)) return *b ? "TRUE" : "FALSE";
    if (const auto* s = std::get_if<std::string>(&v)) return *s;
    // An error gives the same empty text as an empty value, so a caller that must pass errors on
    // has to look for them first.
    return {};
}

// How the spreadsheet application takes 267.49999999999997 (2.675 * 100) as 267.5 before
// it rounds.
double approx(double x) {
    // Zero and non-finite values need no rounding and skip the trip through text.
    if (x == 0 || !std::isfinite(x)) return x;
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.15g", x);
    return std::strtod(buf, nullptr);
}

std::variant<double, ErrorValue> round_to(double x, double digits_value, Rounding mode) {
    // A fractional count of digits is cut towards zero: 2.9 counts as 2, -1.5 as -1.
    const double t = std::trunc(digits_value);
    if (t > 308 || t < -308) return mode == Rounding::nearest || t > 0 ? x : 0.0;
    const int digits = static_cast<int>(t);
    // Scaling by the positive power and dividing where needed avoids factors such as 0.01, which a
    // double cannot hold exactly. For 1234 at -2 digits, rounding up: 1234 / 100 = 12.34, up to
    // 13, times 100 = 1300.
    const double scale = std::pow(10.0, std::abs(digits));
    double scaled = digits >= 0 ? x * scale : x / scale;
    // When x * scale overflows, x is so large that it has no digits at that place, and it stays as
    // it is.
    if (!std::isfinite(scaled)) return x;
    scaled = approx(scaled);
    double r = 0;
    switch (mode) {
    case Rounding::nearest: r = std::round(scaled); break;  // halves away from zero
    // Up means away from zero, so a negative value takes floor: -2.1 becomes -3.
    case Rounding::up: r = scaled < 0 ? std::floor(scaled) : std::ceil(scaled); break;
    case Rounding::down: r = std::trunc(scaled); break;
    }
    const double out = digits >= 0 ? r / scale : r * scale;
    // Scaling back can overflow: 1.5e308 rounded up at -308 digits becomes 2 * 1e308.
    if (!std::isfinite(out)) return err("#NUM!");
    return out;
}

namespace {

// Decodes one code point at a time, maps it and encodes the result again. The mapped form may take
// a different number of bytes, so offsets into s do not hold for the output.
template <typename Map>
std::string map_code_points(std::string_view s, Map&& map) {
    std::string out;
    out.reserve(s.size());
    const auto* bytes = reinterpret_cast<const utf8proc_uint8_t*>(s.data());
    std::size_t i = 0;
    while (i < s.size()) {
        utf8proc_int32_t c = 0;
        const utf8proc_ssize_t n =
            utf8proc_iterate(bytes + i, static_cast<utf8proc_ssize_t>(s.size() - i), &c);
        // A byte that does not decode is copied alone, which also guarantees that the loop moves
        // on.
        if (n <= 0) {
            out += s[i++];
            continue;
        }
        utf8proc_uint8_t buf[4];
        const utf8proc_ssize_t m = utf8proc_encode_char(map(c), buf);
        out.append(reinterpret_cast<const char*>(buf), static_cast<std::size_t>(m));
        i += static_cast<std::size_t>(n);
    }
    return out;
}

// The letters without their accents, for the first level of the order: "é" sorts with
// "e", before "f".
std::string base_letters(std::string_view s) {
    utf8proc_uint8_t* mapped = nullptr;
    const utf8proc_ssize_t n = utf8proc_map(
        reinterpret_cast<const utf8proc_uint8_t*>(s.data()),
        static_cast<utf8proc_ssize_t>(s.size()), &mapped,
        static_cast<utf8proc_option_t>(UTF8PROC_DECOMPOSE | UTF8PROC_STRIPMARK | UTF8PROC_STABLE));
    // utf8proc_map fails on text that is not valid UTF-8; the order then falls back on the lower
    // case with accents kept.
    if (n < 0) return lower_text(s);
    std::string out(reinterpret_cast<const char*>(mapped), static_cast<std::size_t>(n));
    // utf8proc_map allocates the buffer with malloc, so it is the caller's to free.
    std::free(mapped);
    // Going through upper case first brings together letters that share a capital: "ς" and "σ"
    // both become "Σ" and then "σ".
    return lower_text(upper_text(out));
}

}  // namespace

std::string upper_text(std::string_view s) {
    return map_code_points(s, [](utf8proc_int32_t c) { return utf8proc_toupper(c); });
}

std::string lower_text(std::string_view s) {
    return map_code_points(s, [](utf8proc_int32_t c) { return utf8proc_tolower(c); });
}

// For "aé" this gives 0, 1, 3: character i runs from entry i to entry i + 1. The list is never
// empty, so the number of characters is its size less one.
std::vector<std::size_t> character_starts(std::string_view s) {
    std::vector<std::size_t> out;
    const auto* bytes = reinterpret_cast<const utf8proc_uint8_t*>(s.data());
    std::size_t i = 0;
    while (i < s.size()) {
        out.push_back(i);
        utf8proc_int32_t c = 0;
        const utf8proc_ssize_t n =
            utf8proc_iterate(bytes + i, static_cast<utf8proc_ssize_t>(s.size() - i), &c);
        i += n <= 0 ? 1 : static_cast<std::size_t>(n);
    }
    out.push_back(s.size());
    return out;
}

std::size_t text_length(std::string_view s) {
    std::size_t units = 0;
    const auto* bytes = reinterpret_cast<const utf8proc_uint8_t*>(s.data());
    std::size_t i = 0;
    while (i < s.size()) {
        utf8proc_int32_t c = 0;
        const utf8proc_ssize_t n =
            utf8proc_iterate(bytes + i, static_cast<utf8proc_ssize_t>(s.size() - i), &c);
        // Code points above 0xFFFF take a surrogate pair in UTF-16, so an emoji such as 😀 counts
        // as 2, though character_starts sees one character.
        units += n > 0 && c > 0xFFFF ? 2 : 1;
        i += n <= 0 ? 1 : static_cast<std::size_t>(n);
    }
    return units;
}

namespace {

int type_rank(const Scalar& v) {
    if (std::holds_alternative<double>(v)) return 0;
    if (std::holds_alternative<std::string>(v)) return 1;
    return 2;
}

// Decides in steps, each used only when the one before ties: equal when folded, then base letters,
// then lower case with accents. "cote" and "côté" share their base letters, so the third step puts
// "cote" first. The last test keeps texts that differ when folded from comparing as 0.
int compare_text(const std::string& a, const std::string& b) {
    const std::string x = fold_case(a), y = fold_case(b);
    if (x == y) return 0;
    const std::string bx = base_letters(a), by = base_letters(b);
    if (bx != by) return bx < by ? -1 : 1;
    const std::string lx = lower_text(x), ly = lower_text(y);
    return lx < ly ? -1 : lx > ly ? 1 : (x < y ? -1 : 1);
}

}  // namespace

int compare(const Scalar& a0, const Scalar& b0) {
    Scalar a = a0, b = b0;
    const bool ea = std::holds_alternative<Empty>(a), eb = std::holds_alternative<Empty>(b);
    if (ea && eb) return 0;
    // The blank side takes the kind of the other, so a blank equals 0, "" and FALSE alike. With
    // both blank, compare has already returned.
    const auto blank_like = [](const Scalar& other) -> Scalar {
        if (std::holds_alternative<std::string>(other)) return std::string();
        if (std::holds_alternative<bool>(other)) return false;
        return 0.0;
    };
    if (ea) a = blank_like(b);
    if (eb) b = blank_like(a);
    const int ra = type_rank(a), rb = type_rank(b);
    if (ra != rb) return ra < rb ? -1 : 1;
    if (ra == 0) {
        // Equal when they agree to about 15 significant digits, as 0.1+0.2 and 0.3 do.
        const double x = std::get<double>(a), y = std::get<double>(b);
        // The margin scales with x: for 0.1+0.2 against 0.3 the difference is about 5.6e-17 and
        // the margin about 1.1e-15, so they are equal. With 0 on either side, only an exact 0 is
        // equal.
        if (x == y || std::fabs(x - y) <= std::fabs(x) * 0x1p-48) return 0;
        return x < y ? -1 : 1;
    }
    if (ra == 1) return compare_text(std::get<std::string>(a), std::get<std::string>(b));
    const bool x = std::get<bool>(a), y = std::get<bool>(b);
    return x == y ? 0 : (x ? 1 : -1);
}

bool wildcard_match(std::string_view pattern, std::string_view text) {
    // Matched character by character: "?" stands for one letter, é as much as e.
    const auto ps = character_starts(pattern), ts = character_starts(text);
    const auto pc = [&](std::size_t i) { return pattern.substr(ps[i], ps[i + 1] - ps[i]); };
    const auto tc = [&](std::size_t i) { return text.substr(ts[i], ts[i + 1] - ts[i]); };
    const std::size_t np = ps.size() - 1, nt = ts.size() - 1;
    // star remembers the last "*" passed and mark the text position where its run ends; np + 1 is
    // no valid position and means no "*" yet.
    std::size_t p = 0, t = 0, star = np + 1, mark = 0;
    while (t < nt) {
        if (p < np && pc(p) == "~" && p + 1 < np) {
            // After "~" the next character stands for itself: "a~*" matches "a*" but not "ab". A
            // "~" at the very end has nothing to escape and is compared literally.
            if (pc(p + 1) == tc(t)) {
                p += 2;
                ++t;
                continue;
            }
        } else if (p < np && (pc(p) == "?" || pc(p) == tc(t))) {
            ++p;
            ++t;
            continue;
        } else if (p < np && pc(p) == "*") {
            star = p++;
            mark = t;
            continue;
        }
        if (star == np + 1) return false;
        // On a mismatch the last "*" takes one more character and the rest is tried again. With
        // "a*c" on "abcbc", the "c" first matches at position 2, text is left over, and the
        // retries end with the "c" at position 4.
        p = star + 1;
        t = ++mark;
    }
    while (p < np && pc(p) == "*") ++p;
    return p == np;
}

bool exact_match(const Scalar& wanted, const Scalar& v, bool wildcards) {
    // Kinds are not converted: the number 5 does not match the text "5", and an empty value does
    // not match 0.
    if (wanted.index() != v.index()) return false;
    if (const auto* w = std::get_if<std::string>(&wanted)) {
        const std::string pattern = fold_case(*w);
        const std::string text = fold_case(std::get<std::string>(v));
        if (wildcards && pattern.find_first_of("*?~") != std::string::npos)
            return wildcard_match(pattern, text);
        return pattern == text;
    }
    return compare(wanted, v) == 0;
}

// ---- Criteria ---------------------------------------------------------------------------

Criterion::Criterion(const Scalar& written) {
    const auto* text = std::get_if<std::string>(&written);
    if (!text) {
        // An empty criterion value means equal to 0, unlike the empty text "", which looks for
        // blanks.
        operand_ = std::holds_alternative<Empty>(written) ? Scalar(0.0) : written;
        return;
    }
    std::string_view rest = *text;
    // The two-character operators must be tested first, or "<=5" would be read as "<" with the
    // text "=5".
    if (rest.starts_with("<=")) {
        op_ = Op::le;
        rest.remove_prefix(2);
    } else if (rest.starts_with(">=")) {
        op_ = Op::ge;
        rest.remove_prefix(2);
    } else if (rest.starts_with("<>")) {
        op_ = Op::ne;
        rest.remove_prefix(2);
    } else if (rest.starts_with("<")) {
        op_ = Op::lt;
        rest.remove_prefix(1);
    } else if (rest.starts_with(">")) {
        op_ = Op::gt;
        rest.remove_prefix(1);
    } else if (rest.starts_with("=")) {
        rest.remove_prefix(1);
    }
    const std::string value(rest);
    if (value.empty()) {
        blank_ = true;
        operand_ = std::string();
        return;
    }
    // What follows the operator gets a type here, number first: ">=1e3" compares with 1000 and
    // "5%" with 0.05. What is no number, boolean or error code stays text in its written case, as
    // the comparisons do the folding.
    if (const auto d = text_number(value)) {
        operand_ = *d;
        return;
    }
    const std::string upper = upper_text(value);
    if (upper == "TRUE" || upper == "FALSE") {
        operand_ = upper == "TRUE";
        return;
    }
    for (const char* code : {"#DIV/0!", "#N/A", "#NAME?", "#NULL!", "#NUM!", "#REF!", "#VALUE!"})
        if (upper == code) {
            operand_ = ErrorValue{code};
            return;
        }
    operand_ = value;
}

bool Criterion::matches(const Scalar& v) const {
    if (blank_) {
        const bool empty =
            std::holds_alternative<Empty>(v) ||
            (std::holds_alternative<std::string>(v) && std::get<std::string>(v).empty());
        // "=" alone matches only what holds nothing; "<>" alone everything that holds something.
        if (op_ == Op::eq) return empty;
        if (op_ == Op::ne) return !std::holds_alternative<Empty>(v);
        return false;
    }
    // A number criterion also accepts text that reads as that number: "=5" matches 5 and "5", but
    // not TRUE. "<>" is the plain opposite, so "<>5" also matches blanks and other texts.
    if (op_ == Op::eq || op_ == Op::ne) {
        bool same = false;
        if (const auto* d = std::get_if<double>(&operand_)) {
            if (const auto* x = std::get_if<double>(&v))
                same = compare(*x, *d) == 0;
            else if (const auto* s = std::get_if<std::string>(&v))
                same = text_number(*s) && compare(*text_number(*s), *d) == 0;
        } else if (std::holds_alternative<std::string>(operand_)) {
            same = std::holds_alternative<std::string>(v) && exact_match(operand_, v, true);
        } else {
            same = v.index() == operand_.index() && v == operand_;
        }
        return op_ == Op::eq ? same : !same;
    }
    // An order compares only values of the criterion's own kind.
    if (v.index() != operand_.index()) return false;
    const int c = compare(v, operand_);
    switch (op_) {
    case Op::lt: return c < 0;
    case Op::le: return c <= 0;
    case Op::gt: return c > 0;
    // Only ge is left here, since eq and ne returned above.
    default: return c >= 0;
    }
}

}  // namespace slik::xlsx::detail
