/*
 * Lists the spreadsheet functions with their English and Dutch names and computes those that work
 * on single values or on whole ranges. A caller finds a row by name, then hands evaluated
 * arguments to call_element, which works on scalars, or to call_values, which reads ranges through
 * OperandAccess. Rows marked S::special are listed for lookup and have no branch in either
 * dispatcher. The dispatchers index arguments without testing how many there are, so the limits in
 * the table have to be enforced before the call. Spreadsheet errors travel as ordinary results,
 * while a format or function that cannot be computed throws UnsupportedFormula. No state survives
 * between calls.
 */
#include "catalogue/xlsx/formula_functions.hpp"

#include "catalogue/xlsx/formula.hpp"

#include <utf8proc.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <numeric>

namespace slik::xlsx::detail {

namespace {

using S = Shape;

// The language's functions. Values follow the spreadsheet application's documentation;
// "edges" says what each gives where its arguments run out of its domain. Everywhere: an
// error value in an argument that is used comes out unchanged, a text that reads as a
// number counts as that number, an argument that is not a number where one is needed gives
// #VALUE!, a result beyond the doubles gives #NUM!.
constexpr FunctionInfo kFunctions[] = {
    // Sums and counts over ranges: numbers of ranges count, their text, booleans and empty
    // cells do not; values written as arguments count where they read as numbers.
    {"SUM", "SOM", 1, kMany, S::special, false, "nothing to add gives 0"},
    {"PRODUCT", "PRODUCT", 1, kMany, S::special, false, "no numbers gives 0"},
    {"AVERAGE", "GEMIDDELDE", 1, kMany, S::special, false, "no numbers: #DIV/0!"},
    {"MIN", "MIN", 1, kMany, S::special, false, "no numbers gives 0"},
    {"MAX", "MAX", 1, kMany, S::special, false, "no numbers gives 0"},
    {"COUNT", "AANTAL", 1, kMany, S::special, false, "counts numbers; errors are not counted"},
    {"COUNTA", "AANTALARG", 1, kMany, S::special, false, "counts every cell not empty"},
    {"COUNTBLANK", "AANTAL.LEGE.CELLEN", 1, 1, S::values, false,
     "counts empty cells and cells holding the empty text"},
    {"SUMPRODUCT", "SOMPRODUCT", 1, kMany, S::special, false,
     "arrays of different size: #VALUE!; text counts as 0"},
    {"MEDIAN", "MEDIAAN", 1, kMany, S::values, false, "no numbers: #NUM!"},
    {"LARGE", "GROOTSTE", 2, 2, S::values, false, "k below 1 or beyond the count: #NUM!"},
    {"SMALL", "KLEINSTE", 2, 2, S::values, false, "k below 1 or beyond the count: #NUM!"},
    {"RANK.EQ", "RANG.GELIJK", 2, 3, S::values, true,
     "a number not in the list: #N/A; order 0 ranks the largest first"},
    {"STDEV.S", "STDEV.S", 1, kMany, S::values, true, "fewer than two numbers: #DIV/0!"},
    {"STDEV.P", "STDEV.P", 1, kMany, S::values, true, "no numbers: #DIV/0!"},
    {"VAR.S", "VAR.S", 1, kMany, S::values, true, "fewer than two numbers: #DIV/0!"},
    {"VAR.P", "VAR.P", 1, kMany, S::values, true, "no numbers: #DIV/0!"},
    // With criteria: "<5", ">=x", "<>", "=a*" (wildcards * ? and ~), a number or a boolean;
    // text compares without regard to case; an order compares only values of its own kind.
    {"SUMIF", "SOM.ALS", 2, 3, S::values, false,
     "the sum range takes the shape of the range from its first cell"},
    {"SUMIFS", "SOMMEN.ALS", 3, kMany, S::values, false, "ranges of other shapes: #VALUE!"},
    {"COUNTIF", "AANTAL.ALS", 2, 2, S::values, false, "counts matching cells"},
    {"COUNTIFS", "AANTALLEN.ALS", 2, kMany, S::values, false, "ranges of other shapes: #VALUE!"},
    {"AVERAGEIF", "GEMIDDELDE.ALS", 2, 3, S::values, false, "no matching numbers: #DIV/0!"},
    {"AVERAGEIFS", "GEMIDDELDEN.ALS", 3, kMany, S::values, false,
     "no matching numbers: #DIV/0!; ranges of other shapes: #VALUE!"},
    {"MAXIFS", "MAX.ALS.VOORWAARDEN", 3, kMany, S::values, true,
     "no matching numbers gives 0; ranges of other shapes: #VALUE!"},
    {"MINIFS", "MIN.ALS.VOORWAARDEN", 3, kMany, S::values, true,
     "no matching numbers gives 0; ranges of other shapes: #VALUE!"},
    // Rounding: digits are truncated to whole numbers; halves go away from zero.
    {"ROUND", "AFRONDEN", 2, 2, S::element, false, "negative digits round left of the point"},
    {"ROUNDUP", "AFRONDEN.NAAR.BOVEN", 2, 2, S::element, false, "away from zero"},
    {"ROUNDDOWN", "AFRONDEN.NAAR.BENEDEN", 2, 2, S::element, false, "toward zero"},
    {"TRUNC", "GEHEEL", 1, 2, S::element, false, "toward zero at the digits (0 unless given)"},
    {"INT", "INTEGER", 1, 1, S::element, false, "down, toward minus infinity"},
    {"CEILING", "AFRONDEN.BOVEN", 2, 2, S::element, false,
     "significance 0 gives 0; a positive number with a negative significance: #NUM!"},
    {"CEILING.MATH", "AFRONDEN.BOVEN.WISK", 1, 3, S::element, true,
     "the significance's sign is ignored; mode not 0 rounds negatives away from zero"},
    {"FLOOR", "AFRONDEN.BENEDEN", 2, 2, S::element, false,
     "significance 0: #DIV/0!; a positive number with a negative significance: #NUM!"},
    {"FLOOR.MATH", "AFRONDEN.BENEDEN.WISK", 1, 3, S::element, true,
     "the significance's sign is ignored; mode not 0 rounds negatives toward zero"},
    {"MROUND", "AFRONDEN.N.VEELVOUD", 2, 2, S::element, false,
     "multiple 0 gives 0; number and multiple of other signs: #NUM!"},
    {"EVEN", "EVEN", 1, 1, S::element, false, "away from zero; EVEN(0) is 0"},
    {"ODD", "ONEVEN", 1, 1, S::element, false, "away from zero; ODD(0) is 1"},
    // Arithmetic.
    {"ABS", "ABS", 1, 1, S::element, false, ""},
    {"SIGN", "POS.NEG", 1, 1, S::element, false, "-1, 0 or 1"},
    {"PI", "PI", 0, 0, S::element, false, "15 digits"},
    {"MOD", "REST", 2, 2, S::element, false,
     "divisor 0: #DIV/0!; the sign of the divisor; exact for large quotients, 0 where the "
     "number or the quotient is beyond 2^53 and no digit of the remainder is left"},
    {"QUOTIENT", "QUOTIENT", 2, 2, S::element, false, "toward zero; divisor 0: #DIV/0!"},
    {"GCD", "GGD", 1, kMany, S::values, false,
     "numbers truncated; a negative one or one of 2^53 and above: #NUM!"},
    {"LCM", "KGV", 1, kMany, S::values, false,
     "numbers truncated; a 0 gives 0; a negative one: #NUM!"},
    {"POWER", "MACHT", 2, 2, S::element, false, "0^0: #NUM!; 0^negative: #DIV/0!"},
    {"SQRT", "WORTEL", 1, 1, S::element, false, "negative: #NUM!"},
    {"EXP", "EXP", 1, 1, S::element, false, "beyond the doubles: #NUM!"},
    {"LN", "LN", 1, 1, S::element, false, "0 or negative: #NUM!"},
    {"LOG10", "LOG10", 1, 1, S::element, false, "0 or negative: #NUM!"},
    {"LOG", "LOG", 1, 2, S::element, false,
     "base 10 unless given; number or base 0 or negative: #NUM!; base 1: #DIV/0!"},
    // Logic and choice: only the argument chosen is evaluated.
    {"IF", "ALS", 2, 3, S::special, false, "without the else part, FALSE"},
    {"IFERROR", "ALS.FOUT", 2, 2, S::special, false, ""},
    {"IFNA", "ALS.NB", 2, 2, S::special, true, "only #N/A is replaced"},
    {"IFS", "ALS.VOORWAARDEN", 2, kMany, S::special, true,
     "an odd number of arguments is refused; no condition true: #N/A"},
    {"SWITCH", "SCHAKELEN", 3, kMany, S::special, true, "no value matches and no default: #N/A"},
    {"CHOOSE", "KIEZEN", 2, kMany, S::special, false,
     "index truncated; below 1 or beyond the choices: #VALUE!"},
    {"AND", "EN", 1, kMany, S::special, false, "no booleans or numbers at all: #VALUE!"},
    {"OR", "OF", 1, kMany, S::special, false, "no booleans or numbers at all: #VALUE!"},
    {"NOT", "NIET", 1, 1, S::element, false, ""},
    {"TRUE", "WAAR", 0, 0, S::special, false, ""},
    {"FALSE", "ONWAAR", 0, 0, S::special, false, ""},
    // Lookups: text without regard to case; approximate lookups take the data as sorted.
    {"VLOOKUP", "VERT.ZOEKEN", 3, 4, S::special, false,
     "column below 1: #VALUE!, beyond the table: #REF!; not found: #N/A"},
    {"HLOOKUP", "HORIZ.ZOEKEN", 3, 4, S::special, false,
     "row below 1: #VALUE!, beyond the table: #REF!; not found: #N/A"},
    {"INDEX", "INDEX", 2, 3, S::special, false, "beyond the range: #REF!; 0 takes a whole row"},
    {"MATCH", "VERGELIJKEN", 2, 3, S::special, false, "not found or a 2-D range: #N/A"},
    {"LOOKUP", "ZOEKEN", 2, 3, S::special, false,
     "the largest value not above the one sought; smaller than all: #N/A"},
    {"XLOOKUP", "X.ZOEKEN", 3, 6, S::special, true,
     "match mode 0 exact, -1 or 1 the next smaller or larger, 2 wildcards; search mode 1, -1, "
     "2, -2; not found: the fourth argument, else #N/A; arrays of other lengths: #VALUE!"},
    // Information: never an error, whatever the argument holds.
    {"ISBLANK", "ISLEEG", 1, 1, S::element, false, "TRUE only for a cell that holds nothing"},
    {"ISNUMBER", "ISGETAL", 1, 1, S::element, false, "a text that reads as a number is no number"},
    {"ISTEXT", "ISTEKST", 1, 1, S::element, false, ""},
    {"ISLOGICAL", "ISLOGISCH", 1, 1, S::element, false, ""},
    {"ISERROR", "ISFOUT", 1, 1, S::element, false, "any error value"},
    {"ISERR", "ISFOUT2", 1, 1, S::element, false, "any error value but #N/A"},
    {"ISNA", "ISNB", 1, 1, S::element, false, "only #N/A"},
    {"N", "N", 1, 1, S::element, false, "text gives 0, TRUE 1; an error stays"},
    {"T", "T", 1, 1, S::element, false, "anything but text gives the empty text"},
    {"NA", "NB", 0, 0, S::element, false, "#N/A"},
    // Text, counted in characters, UTF-8 throughout; numbers become text as in a cell of
    // the General format. Results above 32767 characters: #VALUE!.
    {"LEFT", "LINKS", 1, 2, S::element, false, "count 1 unless given; negative: #VALUE!"},
    {"RIGHT", "RECHTS", 1, 2, S::element, false, "count 1 unless given; negative: #VALUE!"},
    {"MID", "DEEL", 3, 3, S::element, false, "start below 1 or a negative count: #VALUE!"},
    {"LEN", "LENGTE", 1, 1, S::element, false, ""},
    {"CONCATENATE", "TEKST.SAMENVOEGEN", 1, kMany, S::element, false, ""},
    {"CONCAT", "TEKST.SAMENV", 1, kMany, S::values, true, "ranges are joined cell by cell"},
    {"TEXTJOIN", "TEKST.COMBINEREN", 3, kMany, S::values, true,
     "the second argument TRUE leaves empty texts out"},
    {"VALUE", "WAARDE", 1, 1, S::element, false, "a text that is no number: #VALUE!"},
    {"TRIM", "SPATIES.WISSEN", 1, 1, S::element, false, "inner runs of spaces become one"},
    {"UPPER", "HOOFDLETTERS", 1, 1, S::element, false, "every alphabet, not only A to Z"},
    {"LOWER", "KLEINE.LETTERS", 1, 1, S::element, false, "every alphabet, not only A to Z"},
    {"PROPER", "BEGINLETTERS", 1, 1, S::element, false,
     "a capital after every character that is no letter"},
    {"SUBSTITUTE", "SUBSTITUEREN", 3, 4, S::element, false,
     "an empty old text changes nothing; an instance below 1: #VALUE!"},
    {"REPLACE", "VERVANGEN", 4, 4, S::element, false, "start below 1 or a negative count: #VALUE!"},
    {"FIND", "VIND.ALLES", 2, 3, S::element, false,
     "with regard to case; not found or a start outside the text: #VALUE!"},
    {"SEARCH", "VIND.SPEC", 2, 3, S::element, false,
     "without regard to case, wildcards * ? ~; not found: #VALUE!"},
    {"EXACT", "GELIJK", 2, 2, S::element, false, "with regard to case"},
    {"REPT", "HERHALING", 2, 2, S::element, false, "a negative count: #VALUE!"},
    {"TEXT", "TEKST", 2, 2, S::element, false,
     "number formats of 0 # , . % and quoted or escaped text, with up to three sections; "
     "date and time formats are refused"},
    // Money: payments made are negative, received positive; type 1 pays at the start of a
    // period. Rate 0 takes the plain sums.
    {"PMT", "BET", 3, 5, S::element, false, "no periods: #NUM!"},
    {"PV", "HW", 3, 5, S::element, false, ""},
    {"FV", "TW", 3, 5, S::element, false, ""},
    {"NPV", "NHW", 2, kMany, S::values, false,
     "the first value at the end of the first period; rate -1: #NUM!"},
    {"NPER", "NPER", 3, 5, S::element, false,
     "no solution (a payment that never pays off): #NUM!; rate 0 and payment 0: #NUM!"},
    {"RATE", "RENTE", 3, 6, S::element, false,
     "Newton's method from the guess (0.1 unless given); no convergence: #NUM!"},
};

// Writes to e only when it returns nothing, so a caller tests the optional first and then returns
// e as its own result. Most helpers here follow this pattern.
std::optional<double> number(const Scalar& v, ErrorValue& e) {
    const auto d = to_number(v);
    if (const auto* x = std::get_if<ErrorValue>(&d)) {
        e = *x;
        return std::nullopt;
    }
    return std::get<double>(d);
}

// Infinity and NaN both become #NUM! here, so a formula can compute straight through and leave
// overflow or an undefined result to this one test at the end.
Scalar checked(double r) {
    if (!std::isfinite(r)) return err("#NUM!");
    return r;
}

// Also serves as a ceiling for MID's arguments before they are cast from double to an integer
// type.
constexpr std::size_t kMaxText = 32767;

// Measures characters, not bytes, so a text of many multi-byte characters may hold well over 32767
// bytes and still pass. Used where joining or replacing can make a text longer than its inputs.
Scalar text_result(std::string s) {
    if (text_length(s) > kMaxText) return err("#VALUE!");
    return s;
}

// Evaluates f on the arguments as numbers (missing ones taking the defaults), or gives
// the first error.
template <std::size_t N, typename F>
Scalar with_numbers(const std::vector<Scalar>& v, std::array<double, N> defaults, F&& f) {
    // Arguments beyond N are ignored and those not given keep their default. Conversion runs from
    // left to right, so with several bad arguments the leftmost error is the one returned.
    std::array<double, N> x = defaults;
    for (std::size_t i = 0; i < v.size() && i < N; ++i) {
        if (i >= v.size()) break;
        // An Empty argument after the first counts as 0 and not as the default. LOG(8, Empty)
        // therefore sees base 0 and gives #NUM!, while LOG(8) uses base 10.
        if (std::holds_alternative<Empty>(v[i]) && i >= 1) {
            x[i] = 0;
            continue;
        }
        ErrorValue e;
        const auto d = number(v[i], e);
        if (!d) return e;
        x[i] = *d;
    }
    // The number of arguments goes along because x alone cannot tell an omitted argument from one
    // that happens to equal the default.
    return f(x, v.size());
}

// Turns the result type of round_to into a Scalar; an error from there is passed on as it is.
Scalar rounded(std::variant<double, ErrorValue> r) {
    if (const auto* e = std::get_if<ErrorValue>(&r)) return *e;
    return std::get<double>(r);
}

// Both zero cases must come before std::pow, which gives 1 for 0^0 and infinity for 0^-1. A
// negative base with a fractional exponent, such as (-8)^0.5, comes back as NaN and ends as #NUM!.
Scalar power(double x, double y) {
    if (x == 0 && y == 0) return err("#NUM!");
    if (x == 0 && y < 0) return err("#DIV/0!");
    const double r = std::pow(x, y);
    if (!std::isfinite(r)) return err("#NUM!");
    return r;
}

// Up to this bound every whole number has its own double. modulo uses it to see when a remainder
// has no digits left, gcd_lcm to keep its integer arithmetic exact.
constexpr double kExactIntegers = 9007199254740992.0;  // 2^53

Scalar modulo(double x, double y) {
    if (y == 0) return err("#DIV/0!");
    // fmod is exact; beyond 2^53 the number itself or the quotient has lost the digits the
    // remainder would be made of.
    if (std::fabs(x) >= kExactIntegers || std::fabs(x / y) >= kExactIntegers) return 0.0;
    // fmod takes the sign of the number, the result must take that of the divisor, so a remainder
    // of the other sign is moved by one divisor. MOD(-3, 2) goes from -1 to 1, MOD(3, -2) from 1
    // to -1.
    double r = std::fmod(x, y);
    if (r != 0 && (r < 0) != (y < 0)) r += y;
    // Decimal fractions leave a remainder of almost 0 or almost one whole divisor. For 0.3 and 0.1
    // fmod gives 0.09999999999999998, which is about 2.8e-17 short of the divisor; scale is about
    // 6.7e-17, so the result becomes 0.
    const double scale = std::max(std::fabs(x), std::fabs(y)) * 0x1p-52;
    if (std::fabs(r) <= scale || std::fabs(r - y) <= scale) r = 0;
    return checked(r);
}

// The zero test comes first and also guards the division. A negative number goes toward zero with
// a positive significance and away from it with a negative one: -7 with 2 gives ceil(-3.5) * 2 =
// -6, -7 with -2 gives ceil(3.5) * -2 = -8.
Scalar ceiling(double x, double s) {
    if (s == 0 || x == 0) return 0.0;
    if (x > 0 && s < 0) return err("#NUM!");
    return checked(std::ceil(approx(x / s)) * s);
}

// The number is tested before the significance, so FLOOR(0, 0) is 0 and not #DIV/0!. -7 with 2
// gives floor(-3.5) * 2 = -8, and -7 with -2 gives floor(3.5) * -2 = -6.
Scalar floor_to(double x, double s) {
    if (x == 0) return 0.0;
    if (s == 0) return err("#DIV/0!");
    if (x > 0 && s < 0) return err("#NUM!");
    return checked(std::floor(approx(x / s)) * s);
}

// With s made positive the quotient keeps the sign of x, so the direction depends on x and mode
// alone. -7 with 2 has quotient -3.5: mode 0 takes -3 and gives -6, any other mode takes -4 and
// gives -8.
Scalar ceiling_math(double x, double s, double mode) {
    s = std::fabs(s);
    if (s == 0 || x == 0) return 0.0;
    const double q = approx(x / s);
    return checked((x < 0 && mode != 0 ? std::floor(q) : std::ceil(q)) * s);
}

// Mirror image of ceiling_math: -7 with 2 gives -8 in mode 0 and -6 in any other mode. Mode has no
// effect on positive numbers.
Scalar floor_math(double x, double s, double mode) {
    s = std::fabs(s);
    if (s == 0 || x == 0) return 0.0;
    const double q = approx(x / s);
    return checked((x < 0 && mode != 0 ? std::ceil(q) : std::floor(q)) * s);
}

// After the sign test the quotient is positive, and std::round takes halves away from zero. 5 with
// 2 gives round(2.5) * 2 = 6, and -5 with -2 gives -6.
Scalar mround(double x, double m) {
    if (m == 0 || x == 0) return 0.0;
    if ((x < 0) != (m < 0)) return err("#NUM!");
    return checked(std::round(approx(x / m)) * m);
}

// Works on the absolute value and puts the sign back at the end, so both directions go away from
// zero. EVEN(-3.2) takes 3.2 up to 4 and gives -4; ODD(2) finds 2 even and gives 3.
Scalar even_odd(double x, bool odd) {
    const double a = std::ceil(approx(std::fabs(x)));
    double r = a;
    if (odd) {
        if (std::fmod(r, 2) == 0) r += 1;
    } else if (std::fmod(r, 2) != 0) {
        r += 1;
    }
    return checked(x < 0 ? -r : r);
}

// ---- Money ------------------------------------------------------------------------------

// (1+r)^n, and ((1+r)^n - 1)/r without the loss of digits near r = 0.
double growth(double r, double n) { return std::pow(1 + r, n); }
// The value at r = 0 is the limit n, which rate needs because its steps may land exactly on 0. For
// r = 0.1 and n = 2 the result is 0.21 / 0.1 = 2.1. Below -1 log1p gives NaN, which the callers
// turn into #NUM!.
double annuity(double r, double n) { return r == 0 ? n : std::expm1(n * std::log1p(r)) / r; }

// The money functions solve one equation for different unknowns: pv * growth + payment * (1 + r *
// t) * annuity + fv = 0. A change to one term has to be made in all of them. PMT(0.1, 2, 100)
// gives -121 / 2.1, about -57.62. The test on n guards the division in both branches below.
Scalar pmt(double r, double n, double pv, double fv, double type) {
    if (n == 0) return err("#NUM!");
    if (r == 0) return checked(-(pv + fv) / n);
    // Any type other than 0 counts as 1. The factor 1 + r * t then adds one period of interest to
    // each payment, as it is made a period earlier.
    const double t = type != 0 ? 1 : 0;
    return checked(-(fv + pv * growth(r, n)) / ((1 + r * t) * annuity(r, n)));
}

// The balance equation solved for the opening amount: what is still to be paid is valued at the
// end and divided back by growth. PV(0, 12, -100, 0) takes the plain sum and gives 1200.
Scalar pv(double r, double n, double payment, double fv, double type) {
    if (r == 0) return checked(-(fv + payment * n));
    const double t = type != 0 ? 1 : 0;
    return checked(-(fv + payment * (1 + r * t) * annuity(r, n)) / growth(r, n));
}

// The balance equation solved for the closing amount. Payments of -100 over 2 periods at 0.1 give
// 100 * 2.1 = 210, or 231 with type 1. No period count is refused here, since nothing is divided
// by n.
Scalar fv(double r, double n, double payment, double pv, double type) {
    if (r == 0) return checked(-(pv + payment * n));
    const double t = type != 0 ? 1 : 0;
    return checked(-(pv * growth(r, n) + payment * (1 + r * t) * annuity(r, n)));
}

// Multiplying the balance equation by r leaves (1 + r)^n = (a - fv * r) / (a + pv * r), and the
// logarithm gives n. With r = 0.1, payment -110 and pv 100 that is -110 / -100 = 1.1, so n is 1.
// At rate 0 the formula would divide 0 by 0, hence the separate branch.
Scalar nper(double r, double payment, double pv, double fv, double type) {
    if (r == 0) {
        if (payment == 0) return err("#NUM!");
        return checked(-(pv + fv) / payment);
    }
    const double t = type != 0 ? 1 : 0;
    const double a = payment * (1 + r * t);
    const double num = a - fv * r, den = a + pv * r;
    // A payment that just covers the interest makes den 0: -10 on 100 at 0.1 gives -10 + 10. A
    // smaller one, such as -5, makes the quotient negative, and its logarithm would be NaN.
    if (den == 0 || num / den <= 0 || r <= -1) return err("#NUM!");
    return checked(std::log(num / den) / std::log1p(r));
}

// Searches for the rate at which the balance equation comes to 0, since it cannot be solved for r
// directly. Where there is more than one such rate, the guess decides which one is found.
Scalar rate(double n, double payment, double pv, double fv, double type, double guess) {
    if (n <= 0) return err("#NUM!");
    const double t = type != 0 ? 1 : 0;
    const auto f = [&](double r) {
        return pv * growth(r, n) + payment * (1 + r * t) * annuity(r, n) + fv;
    };
    double r = guess;
    for (int i = 0; i < 100; ++i) {
        // Tested in every round because a step may jump to -1 or below, where annuity has no
        // usable value.
        if (r <= -1) return err("#NUM!");
        // The step for the slope grows with r, so that r + h still differs clearly from r for
        // large rates, and never falls below 1e-7, so that r = 0 does not lead to a division by 0.
        const double h = std::max(1e-7, std::fabs(r) * 1e-7);
        const double y = f(r);
        // Central difference, which takes three evaluations of f in each round. Close to -1 the
        // point r - h can fall below it and give NaN; the next test catches that.
        const double slope = (f(r + h) - f(r - h)) / (2 * h);
        if (slope == 0 || !std::isfinite(slope)) return err("#NUM!");
        const double next = r - y / slope;
        if (!std::isfinite(next)) return err("#NUM!");
        // The difference is absolute, not relative to the size of the rate. When it does not get
        // this small within 100 rounds the search ends in #NUM!.
        if (std::fabs(next - r) < 1e-12) return next;
        r = next;
    }
    return err("#NUM!");
}

// ---- Text -------------------------------------------------------------------------------

std::optional<std::string> text_arg(const Scalar& v, ErrorValue& e) {
    // Only an error value stops a text argument; numbers, booleans and empty cells are written out
    // as text by to_text.
    if (const auto* x = error_of(v)) {
        e = *x;
        return std::nullopt;
    }
    return to_text(v);
}

std::string substring(std::string_view s, std::size_t from, std::size_t count) {
    // starts holds the byte offset of each character and, as one extra entry, the end of the text,
    // so starts[to] is valid for to = n. In "aéb" the offsets are 0, 1, 3, 4: one character from
    // position 1 takes bytes 1 and 2.
    const auto starts = character_starts(s);
    const std::size_t n = starts.size() - 1;
    if (from >= n) return {};
    // count is limited to n before the addition, so a very large count cannot wrap around and give
    // an end before the start.
    const std::size_t to = std::min(n, from + std::min(count, n));
    return std::string(s.substr(starts[from], starts[to] - starts[from]));
}

// Counts on the same offsets that substring cuts at, so a position limited by this number fits
// substring.
std::size_t characters(std::string_view s) { return character_starts(s).size() - 1; }

// The five Unicode letter categories: upper case, lower case, title case, modifier and other
// letters. Digits, apostrophes and combining marks fall outside them, so proper starts a new
// capital after each of these.
bool is_letter(utf8proc_int32_t c) {
    switch (utf8proc_category(c)) {
    case UTF8PROC_CATEGORY_LU:
    case UTF8PROC_CATEGORY_LL:
    case UTF8PROC_CATEGORY_LT:
    case UTF8PROC_CATEGORY_LM:
    case UTF8PROC_CATEGORY_LO: return true;
    default: return false;
    }
}

// One flag carries the state: whether the previous character was a letter decides between lower
// and upper case. "it's 2nd" becomes "It'S 2Nd", because the apostrophe and the 2 are no letters.
std::string proper(std::string_view s) {
    std::string out;
    bool after_letter = false;
    const auto* bytes = reinterpret_cast<const utf8proc_uint8_t*>(s.data());
    std::size_t i = 0;
    while (i < s.size()) {
        utf8proc_int32_t c = 0;
        const utf8proc_ssize_t n =
            utf8proc_iterate(bytes + i, static_cast<utf8proc_ssize_t>(s.size() - i), &c);
        // A byte that is not valid UTF-8 is copied as it is and counts as no letter. Moving on by
        // that one byte is what keeps the loop going.
        if (n <= 0) {
            out += s[i++];
            after_letter = false;
            continue;
        }
        const utf8proc_int32_t mapped = after_letter ? utf8proc_tolower(c) : utf8proc_toupper(c);
        after_letter = is_letter(c);
        // Four bytes is the longest UTF-8 form of one character, which is the room
        // utf8proc_encode_char needs.
        utf8proc_uint8_t buf[4];
        const utf8proc_ssize_t m = utf8proc_encode_char(mapped, buf);
        out.append(reinterpret_cast<const char*>(buf), static_cast<std::size_t>(m));
        // Advances by the bytes read, not by those written, as the other case of a letter can have
        // another length in UTF-8.
        i += static_cast<std::size_t>(n);
    }
    return out;
}

// The character position (0-based) of needle in hay from start, or nothing.
std::optional<std::size_t> find_text(std::string_view needle, std::string_view hay,
                                     std::size_t start, bool search) {
    // Both searches take and give character positions, while string_view::find works in bytes;
    // starts translates between the two. A start equal to n, just after the last character, is
    // allowed.
    const auto starts = character_starts(hay);
    const std::size_t n = starts.size() - 1;
    if (start > n) return std::nullopt;
    if (!search) {
        const std::size_t at = hay.find(needle, starts[start]);
        if (at == std::string_view::npos) return std::nullopt;
        // The offsets are in ascending order, so the binary search turns the byte position of the
        // match into its character index. In "aéb" the b lies at byte 3 and gets index 2.
        return static_cast<std::size_t>(std::lower_bound(starts.begin(), starts.end(), at) -
                                        starts.begin());
    }
    // The added * lets the pattern match from the beginning of the remaining text whatever follows
    // it, so the first i that matches is the leftmost position. Folding case after cutting keeps i
    // a position in the original text, even where folding changes a length.
    const std::string pattern = fold_case(needle) + "*";
    // i runs up to n itself, where the remaining text is empty, so that a pattern that needs no
    // characters can still be tried there.
    for (std::size_t i = start; i <= n; ++i)
        if (wildcard_match(pattern, fold_case(hay.substr(starts[i])))) return i;
    return std::nullopt;
}

// A number format of the kind cost tables use: "0.00", "#,##0", "0%", "€ #,##0.00",
// "0.0 \"ton\"", up to three sections (positive; negative; zero).
std::optional<std::string> format_number(double x, std::string_view code) {
    std::vector<std::string_view> sections;
    std::size_t from = 0;
    bool quoted = false;
    for (std::size_t i = 0; i < code.size(); ++i) {
        if (code[i] == '"') quoted = !quoted;
        if (code[i] == '\\') ++i;
        if (code[i] == ';' && !quoted) {
            sections.push_back(code.substr(from, i - from));
            from = i + 1;
        }
    }
    // The last section has no semicolon after it and is added here, so sections is never empty and
    // sections[0] below exists.
    sections.push_back(code.substr(from));
    std::string_view section = sections[0];
    bool sign = true;
    // A negative number with its own section loses its sign, since that section says how to show
    // it: -5 in "0;(0)" gives "(5)". With a single section the sign is written in front of the
    // number instead.
    if (x < 0 && sections.size() > 1) {
        section = sections[1];
        sign = false;
        x = -x;
    } else if (x == 0 && sections.size() > 2) {
        section = sections[2];
    }
    // First pass: the shape of the number.
    int decimals = 0, min_integer = 0, percents = 0;
    bool grouping = false, after_point = false, seen_digit = false;
    for (std::size_t i = 0; i < section.size(); ++i) {
        const char c = section[i];
        if (c == '"') {
            const std::size_t close = section.find('"', i + 1);
            if (close == std::string_view::npos) return std::nullopt;
            i = close;
        } else if (c == '\\') {
            ++i;
        } else if (c == '0' || c == '#') {
            seen_digit = true;
            if (after_point)
                decimals += c == '0' ? 1 : 1;
            else if (c == '0')
                ++min_integer;
        } else if (c == '.') {
            after_point = true;
        } else if (c == ',') {
            // Only a comma after a digit placeholder and before the point turns on grouping. Its
            // exact place does not matter, since groups are always three digits wide.
            if (seen_digit && !after_point) grouping = true;
        } else if (c == '%') {
            ++percents;
        } else if (std::string_view("yYmMdDhHsSeE@/?[*_").find(c) != std::string_view::npos) {
            // No result means that the format is refused, which text_function turns into an
            // exception. Characters in this list would otherwise be copied into the result as
            // plain text.
            return std::nullopt;
        }
    }
    // The limit on decimals keeps the number within buf: the largest double has 309 digits before
    // the point, and with the point, 30 decimals and the closing zero that makes 341 of the 400
    // bytes.
    if (decimals > 30 || min_integer > 300 || percents > 3) return std::nullopt;
    for (int i = 0; i < percents; ++i) x *= 100;
    const double scale = std::pow(10.0, decimals);
    // Rounds before printing, on the absolute value, so halves go away from zero: 2.5 in "0" gives
    // 3, where printf alone commonly rounds such a tie to the even 2.
    const double value = std::round(approx(std::fabs(x) * scale)) / scale;
    char buf[400];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, value);
    std::string digits(buf);
    std::string integer = digits.substr(0, digits.find('.'));
    std::string fraction = decimals > 0 ? digits.substr(digits.find('.') + 1) : std::string();
    // Without a 0 before the point a zero integer part is left out: 0.5 in "#.0" gives ".5", in
    // "0.0" it gives "0.5".
    if (integer == "0" && min_integer == 0) integer.clear();
    while (static_cast<int>(integer.size()) < min_integer) integer.insert(0, "0");
    // Runs from right to left, so a comma already placed does not shift the positions still to
    // come: 1234567 becomes 1234,567 and then 1,234,567. The padding zeros are already there and
    // are grouped too, so 5 in "0,000" gives "0,005".
    if (grouping)
        for (int i = static_cast<int>(integer.size()) - 3; i > 0; i -= 3)
            integer.insert(static_cast<std::size_t>(i), ",");
    // Optional decimals (#) drop their trailing zeros.
    std::size_t optional_decimals = 0;
    // Only the unbroken run of # at the end counts, as each 0 sets the counter back. In "0.0##"
    // two decimals are optional, so 1.25 is printed as 1.250 and shown as 1.25.
    if (const auto point = section.find('.'); point != std::string_view::npos)
        for (std::size_t i = point + 1;
             i < section.size() && (section[i] == '0' || section[i] == '#'); ++i)
            optional_decimals = section[i] == '#' ? optional_decimals + 1 : 0;
    // The counter wraps around when the test finds it at 0, so it must not be read after this
    // loop.
    while (optional_decimals-- > 0 && !fraction.empty() && fraction.back() == '0')
        fraction.pop_back();
    // From here on this name hides the function number() within format_number.
    std::string number = integer;
    bool point_written = false;
    std::string out;
    bool number_written = false;
    // Tests the rounded value, so -0.001 in "0.0" gives "0.0" and not "-0.0".
    const bool negative = sign && x < 0 && value != 0;
    for (std::size_t i = 0; i < section.size(); ++i) {
        const char c = section[i];
        if (c == '"') {
            const std::size_t close = section.find('"', i + 1);
            out += section.substr(i + 1, close - i - 1);
            i = close;
        } else if (c == '\\') {
            if (i + 1 < section.size()) out += section[++i];
        } else if (c == '0' || c == '#' || c == ',' || c == '.') {
            // The whole integer part is written at the first placeholder; the later ones add
            // nothing, since their count is already in min_integer and decimals. The sign goes
            // directly before the digits, after any text that precedes them.
            if (!number_written) {
                if (negative) out += '-';
                out += number;
                number_written = true;
            }
            if (c == '.' && !point_written) {
                point_written = true;
                // The point stays even when # has dropped all the decimals: 5 in "0.#" gives "5.".
                if (!fraction.empty() || section.find_first_of("0#", i) != std::string_view::npos)
                    out += "." + fraction;
            }
        } else {
            out += c;
        }
    }
    // A section without placeholders shows its text only, and the sign then has no digits to stand
    // before: -5 in a single section of quoted "x" gives "-x".
    if (!number_written && negative) out.insert(0, "-");
    return out;
}

// ---- Element functions ------------------------------------------------------------------

Scalar information(std::string_view f, const Scalar& v) {
    // These tests look at the kind of value held and convert nothing. That is why an error value
    // can be answered with TRUE or FALSE here instead of being passed on.
    if (f == "ISBLANK") return std::holds_alternative<Empty>(v);
    if (f == "ISNUMBER") return std::holds_alternative<double>(v);
    if (f == "ISTEXT") return std::holds_alternative<std::string>(v);
    if (f == "ISLOGICAL") return std::holds_alternative<bool>(v);
    const ErrorValue* e = error_of(v);
    if (f == "ISERROR") return e != nullptr;
    if (f == "ISERR") return e != nullptr && e->code != "#N/A";
    return e != nullptr && e->code == "#N/A";  // ISNA
}

Scalar text_function(std::string_view f, const std::vector<Scalar>& v) {
    ErrorValue e;
    std::vector<std::string> t;
    // Handled before the shared first argument below, because it treats all its arguments alike
    // and stops at the first error from the left.
    if (f == "CONCATENATE") {
        std::string out;
        for (const auto& a : v) {
            const auto s = text_arg(a, e);
            if (!s) return e;
            out += *s;
        }
        return text_result(out);
    }
    const auto text = text_arg(v[0], e);
    if (!text) return e;
    // Gives the truncated number, the fallback when the argument was not written, or nothing with
    // the reason in e. Callers can therefore return e directly after a failed call.
    const auto count_arg = [&](std::size_t i, double fallback) -> std::optional<double> {
        if (i >= v.size()) return fallback;
        const auto d = number(v[i], e);
        if (!d) return std::nullopt;
        return std::trunc(*d);
    };
    if (f == "LEN") return static_cast<double>(text_length(*text));
    // Only the space character itself is trimmed. The loop drops leading spaces and leaves at most
    // one at the end, so removing a single one afterwards is enough: "  a   b " becomes "a b".
    // Going byte by byte is fine, since no multi-byte UTF-8 character contains the byte of a
    // space.
    if (f == "TRIM") {
        std::string out;
        for (char c : *text) {
            if (c == ' ' && (out.empty() || out.back() == ' ')) continue;
            out += c;
        }
        if (!out.empty() && out.back() == ' ') out.pop_back();
        return out;
    }
    if (f == "UPPER") return upper_text(*text);
    if (f == "LOWER") return lower_text(*text);
    if (f == "PROPER") return proper(*text);
    if (f == "VALUE") {
        if (std::holds_alternative<bool>(v[0])) return err("#VALUE!");
        // A number is returned as it is and does not pass through its text form, which could cost
        // digits.
        if (const auto* d = std::get_if<double>(&v[0])) return *d;
        if (const auto d = text_number(*text)) return *d;
        if (text->empty())
            return std::holds_alternative<Empty>(v[0]) ? Scalar(0.0) : err("#VALUE!");
        return err("#VALUE!");
    }
    if (f == "LEFT" || f == "RIGHT") {
        const auto n = count_arg(1, 1);
        if (!n) return e;
        if (*n < 0) return err("#VALUE!");
        const std::size_t len = characters(*text);
        // The limit is applied while the count is still a double, as casting one beyond the range
        // of size_t is undefined. A count above the length takes the whole text.
        const std::size_t k = static_cast<std::size_t>(std::min(*n, static_cast<double>(len)));
        return f == "LEFT" ? substring(*text, 0, k) : substring(*text, len - k, k);
    }
    if (f == "MID") {
        const auto start = count_arg(1, 1);
        if (!start) return e;
        const auto n = count_arg(2, 0);
        if (!n) return e;
        if (*start < 1 || *n < 0) return err("#VALUE!");
        // A start this far gives the empty text and not an error, and the return also keeps the
        // cast below in range.
        if (*start > static_cast<double>(kMaxText)) return std::string();
        return substring(*text, static_cast<std::size_t>(*start) - 1,
                         static_cast<std::size_t>(std::min(*n, static_cast<double>(kMaxText))));
    }
    if (f == "REPT") {
        const auto n = count_arg(1, 0);
        if (!n) return e;
        if (*n < 0) return err("#VALUE!");
        // The length is worked out before anything is built: "ab" repeated 20000 times would be
        // 40000 characters and is refused at once.
        if (*n * static_cast<double>(text_length(*text)) > static_cast<double>(kMaxText))
            return err("#VALUE!");
        std::string out;
        for (int i = 0; i < static_cast<int>(*n); ++i) out += *text;
        return out;
    }
    // Compares the text forms byte for byte, with no folding of case.
    if (f == "EXACT") {
        const auto other = text_arg(v[1], e);
        if (!other) return e;
        return *text == *other;
    }
    if (f == "SUBSTITUTE") {
        const auto old_text = text_arg(v[1], e);
        if (!old_text) return e;
        const auto new_text = text_arg(v[2], e);
        if (!new_text) return e;
        // No value means that all occurrences are replaced; otherwise only the one with this
        // number is, counted from 1.
        std::optional<double> instance;
        if (v.size() > 3) {
            instance = count_arg(3, 0);
            if (!instance) return e;
            if (*instance < 1) return err("#VALUE!");
        }
        // Needed before the loop: an empty text is found at every position without moving pos on,
        // so the loop would not end.
        if (old_text->empty()) return *text;
        std::string out;
        std::size_t pos = 0, seen = 0;
        for (;;) {
            const std::size_t at = text->find(*old_text, pos);
            if (at == std::string::npos) break;
            ++seen;
            out += text->substr(pos, at - pos);
            // The other occurrences are copied back unchanged. "a-b-c" with "-", "+" and instance
            // 2 gives "a-b+c". The search resumes after the match, so overlapping occurrences are
            // not counted.
            out += !instance || static_cast<double>(seen) == *instance ? *new_text : *old_text;
            pos = at + old_text->size();
        }
        out += text->substr(pos);
        return text_result(out);
    }
    if (f == "REPLACE") {
        const auto start = count_arg(1, 1);
        if (!start) return e;
        const auto n = count_arg(2, 0);
        if (!n) return e;
        const auto new_text = text_arg(v[3], e);
        if (!new_text) return e;
        // The range is tested after all arguments are read, so an error value in one of them comes
        // out before #VALUE! for a bad start or count.
        if (*start < 1 || *n < 0) return err("#VALUE!");
        // A start beyond the text means adding at its end: "abc" from position 10 with "x" has
        // from limited to 3 and count to 0, and gives "abcx".
        const std::size_t len = characters(*text);
        const std::size_t from = std::min(static_cast<std::size_t>(*start) - 1, len);
        const std::size_t count =
            static_cast<std::size_t>(std::min(*n, static_cast<double>(len - from)));
        return text_result(substring(*text, 0, from) + *new_text +
                           substring(*text, from + count, len));
    }
    if (f == "FIND" || f == "SEARCH") {
        const auto within = text_arg(v[1], e);
        if (!within) return e;
        const auto start = count_arg(2, 1);
        if (!start) return e;
        // One position past the last character is still a valid start, so looking for the empty
        // text in "abc" from 4 finds it at 4.
        if (*start < 1 || *start > static_cast<double>(characters(*within) + 1))
            return err("#VALUE!");
        const auto at =
            find_text(*text, *within, static_cast<std::size_t>(*start) - 1, f == "SEARCH");
        if (!at) return err("#VALUE!");
        return static_cast<double>(*at + 1);
    }
    if (f == "TEXT") {
        const auto code = text_arg(v[1], e);
        if (!code) return e;
        // An empty cell keeps this 0 and is formatted as a number. A text that is no number and a
        // boolean come back as their own text, whatever the format says.
        double x = 0;
        if (const auto* d = std::get_if<double>(&v[0]))
            x = *d;
        else if (const auto* s = std::get_if<std::string>(&v[0])) {
            const auto d = text_number(*s);
            if (!d) return *s;
            x = *d;
        } else if (std::holds_alternative<bool>(v[0])) {
            return *text;
        }
        if (code->empty()) return std::string();
        const auto out = format_number(x, *code);
        // Thrown and not returned as an error value, because an error value would count as the
        // formula's result and IFERROR or ISERROR could take it for one.
        if (!out)
            throw UnsupportedFormula("de notatie \"" + *code +
                                     "\" van TEXT kent Slikwijzer niet (alleen getalnotaties)");
        return *out;
    }
    return err("#VALUE!");
}

// The order of the branches matters for errors: the information functions must come before
// anything that converts its argument, as conversion passes errors on. What is left at the end
// takes up to three numbers.
Scalar element(std::string_view f, const std::vector<Scalar>& v) {
    if (f == "ISBLANK" || f == "ISNUMBER" || f == "ISTEXT" || f == "ISLOGICAL" || f == "ISERROR" ||
        f == "ISERR" || f == "ISNA")
        return information(f, v[0]);
    if (f == "NA") return err("#N/A");
    if (f == "PI") return 3.14159265358979;
    if (f == "N") {
        if (const auto* e = error_of(v[0])) return *e;
        if (const auto* d = std::get_if<double>(&v[0])) return *d;
        if (const auto* b = std::get_if<bool>(&v[0])) return *b ? 1.0 : 0.0;
        return 0.0;
    }
    if (f == "T") {
        if (const auto* e = error_of(v[0])) return *e;
        if (const auto* s = std::get_if<std::string>(&v[0])) return *s;
        return std::string();
    }
    if (f == "NOT") {
        const auto b = to_bool(v[0]);
        if (const auto* e = std::get_if<ErrorValue>(&b)) return *e;
        return !std::get<bool>(b);
    }
    if (f == "LEFT" || f == "RIGHT" || f == "MID" || f == "LEN" || f == "CONCATENATE" ||
        f == "VALUE" || f == "TRIM" || f == "UPPER" || f == "LOWER" || f == "PROPER" ||
        f == "SUBSTITUTE" || f == "REPLACE" || f == "FIND" || f == "SEARCH" || f == "EXACT" ||
        f == "REPT" || f == "TEXT")
        return text_function(f, v);

    if (f == "ROUND" || f == "ROUNDUP" || f == "ROUNDDOWN" || f == "TRUNC") {
        // TRUNC shares the mode of ROUNDDOWN and differs only in that its digits may be left out,
        // in which case the default of 0 applies.
        return with_numbers<2>(v, {0, 0}, [&](auto x, std::size_t) {
            const Rounding mode = f == "ROUND"     ? Rounding::nearest
                                  : f == "ROUNDUP" ? Rounding::up
                                                   : Rounding::down;
            return rounded(round_to(x[0], x[1], mode));
        });
    }
    if (f == "PMT" || f == "PV" || f == "FV" || f == "NPER") {
        return with_numbers<5>(v, {0, 0, 0, 0, 0}, [&](auto x, std::size_t) {
            if (f == "PMT") return pmt(x[0], x[1], x[2], x[3], x[4]);
            if (f == "PV") return pv(x[0], x[1], x[2], x[3], x[4]);
            if (f == "FV") return fv(x[0], x[1], x[2], x[3], x[4]);
            return nper(x[0], x[1], x[2], x[3], x[4]);
        });
    }
    if (f == "RATE") {
        // A guess that is written but Empty counts as 0, and the search then starts there; 0.1 is
        // used when the argument is absent.
        return with_numbers<6>(v, {0, 0, 0, 0, 0, 0.1}, [&](auto x, std::size_t n) {
            return rate(x[0], x[1], x[2], x[3], x[4], n > 5 ? x[5] : 0.1);
        });
    }
    // x[2] is 0 when no mode is given, the normal direction for CEILING.MATH and FLOOR.MATH. Where
    // the default for the second argument matters, the branch looks at n.
    return with_numbers<3>(v, {0, 1, 0}, [&](auto x, std::size_t n) -> Scalar {
        if (f == "INT") return checked(std::floor(approx(x[0])));
        if (f == "ABS") return std::fabs(x[0]);
        if (f == "SIGN") return x[0] > 0 ? 1.0 : x[0] < 0 ? -1.0 : 0.0;
        if (f == "MOD") return modulo(x[0], x[1]);
        if (f == "QUOTIENT") {
            if (x[1] == 0) return err("#DIV/0!");
            // Toward zero, unlike INT, which goes down: -7 divided by 2 gives -3 here, while
            // INT(-3.5) gives -4.
            return checked(std::trunc(approx(x[0] / x[1])));
        }
        if (f == "POWER") return power(x[0], x[1]);
        if (f == "SQRT") return x[0] < 0 ? Scalar(err("#NUM!")) : Scalar(std::sqrt(x[0]));
        if (f == "EXP") return checked(std::exp(x[0]));
        if (f == "LN") return x[0] <= 0 ? Scalar(err("#NUM!")) : Scalar(std::log(x[0]));
        if (f == "LOG10") return x[0] <= 0 ? Scalar(err("#NUM!")) : Scalar(std::log10(x[0]));
        if (f == "LOG") {
            const double base = n > 1 ? x[1] : 10;
            if (x[0] <= 0 || base <= 0) return err("#NUM!");
            if (base == 1) return err("#DIV/0!");
            // Base 10 has its own route because the quotient of logarithms is not exact: log(1000)
            // / log(10) gives 2.9999999999999996, log10(1000) gives 3.
            return checked(base == 10 ? std::log10(x[0]) : std::log(x[0]) / std::log(base));
        }
        if (f == "CEILING") return ceiling(x[0], x[1]);
        if (f == "FLOOR") return floor_to(x[0], x[1]);
        if (f == "CEILING.MATH") return ceiling_math(x[0], n > 1 ? x[1] : 1, x[2]);
        if (f == "FLOOR.MATH") return floor_math(x[0], n > 1 ? x[1] : 1, x[2]);
        if (f == "MROUND") return mround(x[0], x[1]);
        if (f == "EVEN") return even_odd(x[0], false);
        if (f == "ODD") return even_odd(x[0], true);
        // A table row that is computed as an element function but has no branch above ends here,
        // so a new function needs both.
        throw UnsupportedFormula("de functie " + std::string(f) + " kent Slikwijzer niet");
    });
}

// ---- Functions of ranges ----------------------------------------------------------------

// The numbers of the statistics: from ranges and arrays only numbers; a value written as
// an argument counts where it reads as a number, and is #VALUE! otherwise.
struct Numbers {
    // Incomplete as soon as error is set, so it must not be used before error has been tested.
    std::vector<double> values;
    // The first error met, in the order of the arguments.
    std::optional<ErrorValue> error;
};

// The alternative held by an operand tells the two cases apart: a Scalar was written as an
// argument and is converted, anything else is read cell by cell. from lets NPV leave out its rate.
Numbers numbers_of(const std::vector<Operand>& args, const OperandAccess& a, std::size_t from = 0) {
    Numbers out;
    for (std::size_t i = from; i < args.size() && !out.error; ++i) {
        if (const auto* s = std::get_if<Scalar>(&args[i])) {
            // An empty argument adds no number, so it changes neither the count nor the mean.
            if (std::holds_alternative<Empty>(*s)) continue;
            const auto d = to_number(*s);
            if (const auto* e = std::get_if<ErrorValue>(&d))
                out.error = *e;
            else
                out.values.push_back(std::get<double>(d));
            continue;
        }
        a.each_value(args[i], [&](const Scalar& v) {
            // The callback has no way to stop the walk over the range, so after an error it
            // ignores the remaining cells and keeps the first error.
            if (out.error) return;
            if (const auto* d = std::get_if<double>(&v)) out.values.push_back(*d);
            if (const auto* e = error_of(v)) out.error = *e;
        });
    }
    return out;
}

std::optional<double> one_number(const Operand& o, const OperandAccess& a, ErrorValue& e) {
    return number(a.scalar(o), e);
}

Operand statistics(std::string_view f, const std::vector<Operand>& args, const OperandAccess& a) {
    if (f == "LARGE" || f == "SMALL") {
        // Only the first argument is gathered; k is read separately, so that it does not count as
        // one of the numbers.
        Numbers n = numbers_of({args[0]}, a);
        if (n.error) return Scalar(*n.error);
        ErrorValue e;
        const auto k = one_number(args[1], a, e);
        if (!k) return Scalar(e);
        // A fractional k is taken up to the next whole number, so 1.2 asks for the second value.
        const double kk = std::ceil(*k);
        if (kk < 1 || kk > static_cast<double>(n.values.size())) return Scalar(err("#NUM!"));
        std::sort(n.values.begin(), n.values.end());
        const std::size_t i = static_cast<std::size_t>(kk) - 1;
        // One ascending sort serves both, SMALL counting from the front and LARGE from the back.
        // Of 3, 7, 9 with k = 1, SMALL takes index 0 and gives 3, LARGE takes index 2 and gives 9.
        return Scalar(f == "SMALL" ? n.values[i] : n.values[n.values.size() - 1 - i]);
    }
    if (f == "RANK.EQ") {
        ErrorValue e;
        const auto x = one_number(args[0], a, e);
        if (!x) return Scalar(e);
        Numbers n = numbers_of({args[1]}, a);
        if (n.error) return Scalar(*n.error);
        bool ascending = false;
        if (args.size() > 2) {
            const auto order = one_number(args[2], a, e);
            if (!order) return Scalar(e);
            ascending = *order != 0;
        }
        // The number must be equal to one in the list to the last bit; without this test a number
        // not in the list would still get a rank.
        if (std::find(n.values.begin(), n.values.end(), *x) == n.values.end())
            return Scalar(err("#N/A"));
        // The rank is one more than the count of numbers ahead, so equal numbers share a rank and
        // the next one is skipped: in 9, 7, 7, 3 both sevens get 2 and the 3 gets 4.
        double rank = 1;
        for (double v : n.values)
            if (ascending ? v < *x : v > *x) ++rank;
        return Scalar(rank);
    }
    const Numbers n = numbers_of(args, a);
    if (n.error) return Scalar(*n.error);
    const std::size_t count = n.values.size();
    if (f == "MEDIAN") {
        if (count == 0) return Scalar(err("#NUM!"));
        std::vector<double> v = n.values;
        std::sort(v.begin(), v.end());
        // An odd count has one middle value, an even count takes the mean of the two around the
        // middle: 1, 2, 4, 9 gives (2 + 4) / 2 = 3.
        return Scalar(count % 2 ? v[count / 2] : (v[count / 2 - 1] + v[count / 2]) / 2);
    }
    const bool sample = f == "STDEV.S" || f == "VAR.S";
    // Keeps the divisor below at 1 or more, as a sample is divided by count - 1. For 1 and 3 the
    // squares add up to 2, so VAR.S gives 2 and VAR.P gives 1.
    if (count < (sample ? 2u : 1u)) return Scalar(err("#DIV/0!"));
    const double mean =
        std::accumulate(n.values.begin(), n.values.end(), 0.0) / static_cast<double>(count);
    double squares = 0;
    for (double v : n.values) squares += (v - mean) * (v - mean);
    const double var = squares / static_cast<double>(sample ? count - 1 : count);
    return Scalar(checked(f.starts_with("STDEV") ? std::sqrt(var) : var));
}

Operand gcd_lcm(std::string_view f, const std::vector<Operand>& args, const OperandAccess& a) {
    Numbers n = numbers_of(args, a);
    if (n.error) return Scalar(*n.error);
    // The starting values leave the first number unchanged: gcd(0, x) is x and lcm(1, x) is x.
    // They are also the results when the arguments hold no numbers at all.
    double acc = f == "GCD" ? 0 : 1;
    for (double v : n.values) {
        v = std::trunc(v);
        if (v < 0 || v >= kExactIntegers) return Scalar(err("#NUM!"));
        const auto x = static_cast<unsigned long long>(v);
        const auto y = static_cast<unsigned long long>(acc);
        if (f == "GCD") {
            acc = static_cast<double>(std::gcd(x, y));
        } else {
            // Returns at once, so the numbers after a 0 are no longer tested for sign or size.
            if (x == 0) return Scalar(0.0);
            // Dividing before multiplying keeps the product as small as possible. For 4 and 6 the
            // divisor is 2, so 4 / 2 * 6 gives 12.
            acc = static_cast<double>(y / std::gcd(x, y)) * v;
            // Past 2^53 the product may already be rounded, and the next gcd would work on a wrong
            // number.
            if (acc >= kExactIntegers) return Scalar(err("#NUM!"));
        }
    }
    return Scalar(acc);
}

Operand join(std::string_view f, const std::vector<Operand>& args, const OperandAccess& a) {
    std::string delimiter;
    // The values set here are those of CONCAT: no delimiter, nothing skipped, joining from the
    // first argument on.
    bool skip_empty = false;
    std::size_t from = 0;
    if (f == "TEXTJOIN") {
        ErrorValue e;
        const Scalar d = a.scalar(args[0]);
        if (const auto* x = error_of(d)) return Scalar(*x);
        delimiter = to_text(d);
        const auto b = to_bool(a.scalar(args[1]));
        if (const auto* x = std::get_if<ErrorValue>(&b)) return Scalar(*x);
        skip_empty = std::get<bool>(b);
        from = 2;
    }
    std::string out;
    bool first = true;
    std::optional<ErrorValue> error;
    const auto add = [&](const Scalar& v) {
        if (error) return;
        if (const auto* e = error_of(v)) {
            error = *e;
            return;
        }
        const std::string t = to_text(v);
        if (skip_empty && t.empty()) return;
        // A flag, and not a test for an empty result, decides on the delimiter, so that an empty
        // text at the start is kept too: joining "" and "a" with a comma gives ",a".
        if (!first) out += delimiter;
        first = false;
        out += t;
    };
    for (std::size_t i = from; i < args.size(); ++i) {
        if (const auto* s = std::get_if<Scalar>(&args[i])) {
            add(*s);
            continue;
        }
        // Every cell, the empty ones too, as TEXTJOIN counts them.
        const GridPtr g = a.grid(args[i]);
        for (const auto& v : g->cells) add(v);
    }
    if (error) return Scalar(*error);
    return Scalar(text_result(out));
}

// The criteria functions: pairs of a range and a criterion, all ranges of one shape.
Operand with_criteria(std::string_view f, const std::vector<Operand>& args,
                      const OperandAccess& a) {
    // Stays null for COUNTIFS, which has no range of values. The main loop therefore has to finish
    // counting before it reads from values.
    GridPtr values;
    std::vector<std::pair<GridPtr, Criterion>> tests;
    const bool single = f == "SUMIF" || f == "COUNTIF" || f == "AVERAGEIF";
    if (single) {
        GridPtr range = a.grid(args[0]);
        tests.emplace_back(range, Criterion(a.scalar(args[1])));
        if (args.size() > 2 && !std::holds_alternative<Scalar>(args[2])) {
            // The sum range is as large as the range, from its own first cell.
            const GridPtr given = a.grid(args[2]);
            // A new grid is filled, so the one obtained from the argument stays unchanged. Cells
            // with no counterpart in the given range remain Empty and add nothing; rows and
            // columns beyond the shape of the criteria range are left out.
            auto g = std::make_shared<Grid>();
            g->rows = range->rows;
            g->columns = range->columns;
            g->cells.assign(g->rows * g->columns, Empty{});
            for (std::size_t r = 0; r < g->rows && r < given->rows; ++r)
                for (std::size_t c = 0; c < g->columns && c < given->columns; ++c)
                    g->cells[r * g->columns + c] = given->at(r, c);
            if (given->rows < g->rows || given->columns < g->columns) {
                // Beyond the given range: the cells the spreadsheet application would read
                // from the sheet. Rare enough to ask for the range written out in full.
                if (given->rows * given->columns != 1)
                    throw UnsupportedFormula(
                        "het optelbereik van " + std::string(f) +
                        " is kleiner dan het bereik; schrijf het even groot als het bereik");
            }
            values = g;
        } else if (args.size() > 2) {
            // A single value in the place of the sum range is no range to read from.
            return Scalar(err("#VALUE!"));
        } else {
            values = range;
        }
    } else {
        std::size_t i = 0;
        // Takes the first argument as the range of values and moves i on, so that what remains is
        // pairs. For COUNTIFS the pairs start at the first argument.
        if (f != "COUNTIFS") values = a.grid(args[i++]);
        if ((args.size() - i) % 2 != 0) return Scalar(err("#VALUE!"));
        for (; i + 1 < args.size(); i += 2)
            tests.emplace_back(a.grid(args[i]), Criterion(a.scalar(args[i + 1])));
        // One index walks all the grids in the main loop, so equal shapes are a condition for
        // reading them there, not just a rule of the functions.
        for (const auto& [g, c] : tests) {
            const Grid& shape = values ? *values : *tests.front().first;
            if (g->rows != shape.rows || g->columns != shape.columns) return Scalar(err("#VALUE!"));
        }
    }
    // The minimum numbers of arguments guarantee at least one pair, so front() exists.
    const Grid& shape = *tests.front().first;
    double count = 0, sum = 0;
    std::optional<double> best;
    for (std::size_t k = 0; k < shape.cells.size(); ++k) {
        bool all = true;
        // All criteria must hold; the first that fails ends the test for this position.
        for (const auto& [g, c] : tests)
            if (!c.matches(g->cells[k])) {
                all = false;
                break;
            }
        if (!all) continue;
        if (f == "COUNTIF" || f == "COUNTIFS") {
            ++count;
            continue;
        }
        const Scalar& v = values->cells[k];
        // An error counts only in a cell that passed the criteria; one in a row left out has no
        // effect on the result.
        if (const auto* e = error_of(v)) return Scalar(*e);
        const auto* d = std::get_if<double>(&v);
        if (!d) continue;
        // Raised after the test for a number, so a matching text or empty cell does not lower an
        // average.
        ++count;
        sum += *d;
        // best is kept in every case but is read only for MAXIFS and MINIFS. Being optional it
        // needs no starting value, which would go wrong when all numbers lie on one side of it.
        if (!best || (f == "MAXIFS" ? *d > *best : *d < *best)) best = *d;
    }
    if (f == "COUNTIF" || f == "COUNTIFS") return Scalar(count);
    if (f == "SUMIF" || f == "SUMIFS") return Scalar(checked(sum));
    if (f == "AVERAGEIF" || f == "AVERAGEIFS") {
        if (count == 0) return Scalar(err("#DIV/0!"));
        return Scalar(checked(sum / count));
    }
    return Scalar(best.value_or(0.0));
}

Operand values_dispatch(std::string_view f, const std::vector<Operand>& args,
                        const OperandAccess& a) {
    // Kept apart from the other functions because it needs the empty cells, which numbers_of
    // leaves out.
    if (f == "COUNTBLANK") {
        const GridPtr g = a.grid(args[0]);
        double n = 0;
        for (const auto& v : g->cells)
            if (std::holds_alternative<Empty>(v) ||
                (std::holds_alternative<std::string>(v) && std::get<std::string>(v).empty()))
                ++n;
        return Scalar(n);
    }
    if (f == "MEDIAN" || f == "LARGE" || f == "SMALL" || f == "RANK.EQ" || f.starts_with("STDEV") ||
        f.starts_with("VAR"))
        return statistics(f, args, a);
    if (f == "GCD" || f == "LCM") return gcd_lcm(f, args, a);
    if (f == "CONCAT" || f == "TEXTJOIN") return join(f, args, a);
    if (f == "NPV") {
        ErrorValue e;
        const auto r = one_number(args[0], a, e);
        if (!r) return Scalar(e);
        if (*r == -1) return Scalar(err("#NUM!"));
        // Numbers from ranges move up over text and empty cells, which therefore take no period of
        // their own.
        const Numbers n = numbers_of(args, a, 1);
        if (n.error) return Scalar(*n.error);
        double total = 0, factor = 1;
        for (double v : n.values) {
            // The factor is raised before its first use, so the first value is already discounted
            // once. At 0.1 the values 110 and 121 are divided by about 1.1 and 1.21 and give about
            // 200.
            factor *= 1 + *r;
            total += v / factor;
        }
        return Scalar(checked(total));
    }
    // Takes every name not handled above. A new function of ranges needs its branch before this
    // line, otherwise its arguments are read as ranges with criteria.
    return with_criteria(f, args, a);
}

}  // namespace

// The span refers to the constant table itself, so it stays valid for the whole run of the
// program.
std::span<const FunctionInfo> function_table() { return kFunctions; }

// Compares exactly, so the caller must have put the name in upper case. The pointer leads into the
// table and is not to be freed; an unknown name gives nullptr.
const FunctionInfo* find_function(std::string_view upper_name) {
    for (const auto& f : kFunctions)
        if (upper_name == f.name) return &f;
    return nullptr;
}

// The same search over the Dutch names. Some words occur in both languages for different
// functions, such as INTEGER for INT and GEHEEL for TRUNC beside the English names, so the caller
// has to know which language it reads.
const FunctionInfo* find_dutch_function(std::string_view upper_name) {
    for (const auto& f : kFunctions)
        if (upper_name == f.dutch) return &f;
    return nullptr;
}

// Expects the English name, as the branches compare with that; a Dutch name has to be translated
// through the table first.
Scalar call_element(std::string_view name, const std::vector<Scalar>& args) {
    return element(name, args);
}

// Also expects the English name. Ranges are read through access during the call, so it has to stay
// valid until the call returns.
Operand call_values(std::string_view name, const std::vector<Operand>& args,
                    const OperandAccess& access) {
    return values_dispatch(name, args, access);
}

}  // namespace slik::xlsx::detail
