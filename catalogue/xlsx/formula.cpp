/*
 * Turns formula text into a tree of nodes, computes its value through callbacks that read cells,
 * and prints it back as text. The parser descends through one method per level of binding strength
 * and appends nodes to a flat vector, operands before the node that uses them, so the links are
 * indices. The evaluator starts at the root index and passes around single values, areas still
 * unread, or arrays, and reads cells once a step needs their values. Spreadsheet errors such as
 * #N/A travel as ordinary values, whereas UnsupportedFormula is thrown for what cannot be parsed
 * or computed. Evaluation and printing both move relative references by the row and column
 * offsets, which lets one tree serve a group of shared formulas.
 */
#include "catalogue/xlsx/formula.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace slik::xlsx {

namespace {

using Kind = Formula::Node::Kind;

// Bounds on the number of arguments, checked when the call is parsed, so the evaluator can index
// operands without checking. An argument left blank counts too: ROUND(1,) has two.
struct FunctionInfo {
    const char* name;
    std::size_t min_args, max_args;
};

// Both the upper bound for functions with an open argument list and the marker by which the
// parser's message chooses its "at least" wording.
constexpr std::size_t kMany = 255;
// Names are in capitals because find_function compares them with text already put in capitals. A
// function added here also needs a branch in FormulaEvaluator::call or math, or it parses and then
// throws on evaluation. The array size has to equal the number of entries: a spare slot would hold
// a null name, which the search would compare.
constexpr std::array<FunctionInfo, 30> kFunctions = {{
    {"SUM", 1, kMany}, {"PRODUCT", 1, kMany}, {"AVERAGE", 1, kMany}, {"MIN", 1, kMany},
    {"MAX", 1, kMany}, {"COUNT", 1, kMany},   {"COUNTA", 1, kMany},  {"ROUND", 2, 2},
    {"ROUNDUP", 2, 2}, {"ROUNDDOWN", 2, 2},   {"INT", 1, 1},         {"ABS", 1, 1},
    {"MOD", 2, 2},     {"POWER", 2, 2},       {"SQRT", 1, 1},        {"EXP", 1, 1},
    {"LN", 1, 1},      {"LOG10", 1, 1},       {"IF", 2, 3},          {"IFERROR", 2, 2},
    {"AND", 1, kMany}, {"OR", 1, kMany},      {"NOT", 1, 1},         {"SUMPRODUCT", 1, kMany},
    {"VLOOKUP", 3, 4}, {"HLOOKUP", 3, 4},     {"INDEX", 2, 3},       {"MATCH", 2, 3},
    {"TRUE", 0, 0},    {"FALSE", 0, 0},
}};

const FunctionInfo* find_function(const std::string& upper) {
    for (const auto& f : kFunctions)
        if (upper == f.name) return &f;
    return nullptr;
}

// No code is the beginning of another, so the parser may try them in any order and take the first
// that fits.
constexpr std::array<const char*, 7> kErrorCodes = {"#DIV/0!", "#N/A",  "#NAME?", "#NULL!",
                                                    "#NUM!",   "#REF!", "#VALUE!"};

std::string upper_ascii(std::string_view s) {
    std::string out(s);
    // The cast matters for bytes of 0x80 and up: where char is signed they are negative, and
    // passing such a value to toupper is undefined.
    for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

std::string lower_ascii(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

}  // namespace

// ---- Parsing ----------------------------------------------------------------------------

class FormulaParser {
public:
    explicit FormulaParser(std::string_view text) : s_(text) {}

    // Good for one run, since the finished formula is moved out. The leading = is optional, so
    // "=A1" and "A1" give the same tree. Anything left after the expression is an error: in "1 2"
    // the parser stops at the 2 and reports it.
    Formula run() {
        skip_blanks();
        if (peek() == '=') ++pos_;
        f_.root_ = comparison();
        skip_blanks();
        if (pos_ != s_.size()) fail("onverwacht \"" + std::string(s_.substr(pos_, 10)) + "\"");
        return std::move(f_);
    }

private:
    // Limits two different things: how deep the parser recurses, through DepthGuard, and how deep
    // the tree becomes, through add. Both are needed because a chain like 1+1+1 is built in a
    // loop, which deepens the tree at each operator without deepening the parser. The evaluator
    // and the printer recurse over that tree.
    static constexpr int kMaxDepth = 100;
    using Node = Formula::Node;

    [[noreturn]] void fail(const std::string& why) const { throw UnsupportedFormula(why); }
    // Gives a zero character past the end, so callers can compare the next characters without
    // testing the length first.
    char peek(std::size_t ahead = 0) const {
        return pos_ + ahead < s_.size() ? s_[pos_ + ahead] : '\0';
    }
    void skip_blanks() {
        while (pos_ < s_.size() &&
               (s_[pos_] == ' ' || s_[pos_] == '\n' || s_[pos_] == '\r' || s_[pos_] == '\t'))
            ++pos_;
    }
    // Operands are added before their parent, so their depth is known here and an operand's index
    // is lower than its parent's. Callers keep the returned index and not a pointer, because
    // push_back may move the nodes.
    std::size_t add(Node n) {
        for (std::size_t op : n.operands) n.depth = std::max(n.depth, f_.nodes_[op].depth + 1);
        if (n.depth > kMaxDepth) fail("de formule is te diep genest");
        if (f_.nodes_.size() >= 4000) fail("de formule is te lang");
        f_.nodes_.push_back(std::move(n));
        return f_.nodes_.size() - 1;
    }
    std::size_t binary(Kind kind, std::size_t left, std::size_t right) {
        Node n;
        n.kind = kind;
        n.operands = {left, right};
        return add(std::move(n));
    }
    std::size_t unary_node(Kind kind, std::size_t operand) {
        Node n;
        n.kind = kind;
        n.operands = {operand};
        return add(std::move(n));
    }
    // Counts a level of recursion for as long as it is in scope. Both comparison and prefix hold
    // one, so nested brackets and arguments as well as runs of signs like ---1 are bounded. A pair
    // of brackets passes through both methods and costs two levels: 49 pairs around a number reach
    // exactly 100, and a fiftieth is refused.
    struct DepthGuard {
        explicit DepthGuard(FormulaParser& p) : p_(p) {
            if (++p_.depth_ > kMaxDepth) p_.fail("de formule is te diep genest");
        }
        ~DepthGuard() { --p_.depth_; }
        FormulaParser& p_;
    };

    // The loosest level, and so the entry point for a whole formula, a bracketed part and an
    // argument. The loop makes it left-associative: 1<2=TRUE is read as (1<2)=TRUE.
    std::size_t comparison() {
        DepthGuard guard(*this);
        std::size_t left = concatenation();
        for (;;) {
            skip_blanks();
            Kind kind;
            const char c = peek(), d = peek(1);
            // The two-character operators have to be tested before < and >. Otherwise "<=" would
            // be taken as < and the = left over as the start of the right operand, which is an
            // error.
            if (c == '=') {
                kind = Kind::equal;
                ++pos_;
            } else if (c == '<' && d == '>') {
                kind = Kind::not_equal;
                pos_ += 2;
            } else if (c == '<' && d == '=') {
                kind = Kind::less_equal;
                pos_ += 2;
            } else if (c == '>' && d == '=') {
                kind = Kind::greater_equal;
                pos_ += 2;
            } else if (c == '<') {
                kind = Kind::less;
                ++pos_;
            } else if (c == '>') {
                kind = Kind::greater;
                ++pos_;
            } else {
                return left;
            }
            left = binary(kind, left, concatenation());
        }
    }
    std::size_t concatenation() {
        std::size_t left = additive();
        for (;;) {
            skip_blanks();
            if (peek() != '&') return left;
            ++pos_;
            left = binary(Kind::concat, left, additive());
        }
    }
    // The right operand comes from the next tighter level and the result becomes the new left
    // operand. So 10-4-3 is built as (10-4)-3 and gives 3; recursing on the right would give
    // 10-(4-3), which is 9.
    std::size_t additive() {
        std::size_t left = multiplicative();
        for (;;) {
            skip_blanks();
            const char c = peek();
            if (c != '+' && c != '-') return left;
            ++pos_;
            left = binary(c == '+' ? Kind::add : Kind::subtract, left, multiplicative());
        }
    }
    std::size_t multiplicative() {
        std::size_t left = power();
        for (;;) {
            skip_blanks();
            const char c = peek();
            if (c != '*' && c != '/') return left;
            ++pos_;
            left = binary(c == '*' ? Kind::multiply : Kind::divide, left, power());
        }
    }
    // Left to right, as the spreadsheet application reads 2^3^2.
    std::size_t power() {
        std::size_t left = postfix();
        for (;;) {
            skip_blanks();
            if (peek() != '^') return left;
            ++pos_;
            left = binary(Kind::power, left, postfix());
        }
    }
    // The percent sign binds tighter than ^ and looser than a sign in front, so 2^50% is 2^(50%)
    // and -5% is (-5)%. It may be repeated: 5%% is 0.0005.
    std::size_t postfix() {
        std::size_t operand = prefix();
        for (;;) {
            skip_blanks();
            if (peek() != '%') return operand;
            ++pos_;
            operand = unary_node(Kind::percent, operand);
        }
    }
    // Unary minus binds tighter than ^: -2^2 is 4.
    std::size_t prefix() {
        DepthGuard guard(*this);
        skip_blanks();
        const char c = peek();
        if (c == '-' || c == '+') {
            ++pos_;
            // A plus sign gets a node of its own rather than being dropped. It is printed back,
            // and it has an effect: its operand is turned into a number, so +"5" gives 5 and
            // +"abc" gives #VALUE!.
            return unary_node(c == '-' ? Kind::negate : Kind::plus, prefix());
        }
        return primary();
    }
    std::size_t primary() {
        skip_blanks();
        const char c = peek();
        if (c == '(') {
            ++pos_;
            // Brackets leave no node behind; the order they impose is already in the shape of the
            // tree. The printer puts them back from operator precedence, so (1*2)+3 comes out as
            // 1*2+3.
            const std::size_t inner = comparison();
            skip_blanks();
            if (peek() != ')') fail("er ontbreekt een \")\"");
            ++pos_;
            return inner;
        }
        if (std::isdigit(static_cast<unsigned char>(c)) || c == '.') return number();
        if (c == '"') return text();
        if (c == '#') return error();
        if (c == '{') fail("matrixconstanten ({...}) kent Slikwijzer niet");
        // Whatever can open a name, a sheet, a cell or a function goes to word. Bytes of 0x80 and
        // up are let in so that names with non-ASCII letters in UTF-8 work.
        if (c == '[' || c == '\'' || std::isalpha(static_cast<unsigned char>(c)) || c == '$' ||
            c == '_' || c == '\\' || static_cast<unsigned char>(c) >= 0x80)
            return word();
        fail(c == '\0' ? "de formule houdt onverwacht op"
                       : std::string("onverwacht teken \"") + c + "\"");
    }
    // from_chars ignores the locale, so the decimal sign is a point, and it stops at the first
    // character that is no part of the number: "1.5*2" yields 1.5 and leaves "*2". A value too
    // large for a double, such as 1E400, is refused. The node's kind is left at its default, which
    // therefore has to be number.
    std::size_t number() {
        const char* begin = s_.data() + pos_;
        const char* end = s_.data() + s_.size();
        double value = 0;
        const auto [ptr, ec] = std::from_chars(begin, end, value, std::chars_format::general);
        if (ec != std::errc() || !std::isfinite(value)) fail("een getal is onleesbaar");
        pos_ += static_cast<std::size_t>(ptr - begin);
        Node n;
        n.number = value;
        return add(std::move(n));
    }
    std::size_t text() {
        ++pos_;
        std::string out;
        for (;;) {
            if (pos_ >= s_.size()) fail("een tekst tussen aanhalingstekens is niet afgesloten");
            const char c = s_[pos_++];
            if (c == '"') {
                // A doubled quote stands for one quote inside the text: "a""b" holds a"b. A single
                // one ends it.
                if (peek() == '"') {
                    out += '"';
                    ++pos_;
                    continue;
                }
                break;
            }
            out += c;
        }
        Node n;
        n.kind = Kind::text;
        n.text = std::move(out);
        return add(std::move(n));
    }
    std::size_t error() {
        for (const char* code : kErrorCodes) {
            const std::string_view c(code);
            // Near the end of the text substr returns fewer characters, which then match no code.
            // The node stores the spelling from the table, so #n/a becomes #N/A and later
            // comparisons need no case folding.
            if (upper_ascii(s_.substr(pos_, c.size())) == c) {
                pos_ += c.size();
                Node n;
                n.kind = Kind::error;
                n.text = code;
                return add(std::move(n));
            }
        }
        fail("onbekende foutwaarde \"" + std::string(s_.substr(pos_, 8)) + "\"");
    }
    // The dollar sign is included so that $A$1 is gathered as one word, and the point so that
    // dotted names and prefixes such as _xlfn. stay whole. Bytes of 0x80 and up keep multi-byte
    // characters together.
    static bool word_char(char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.' || c == '$' ||
               c == '\\' || static_cast<unsigned char>(c) >= 0x80;
    }
    // Decides by what follows the word: "!" makes it a sheet, "(" a function, a cell-like shape a
    // reference, and what remains is TRUE, FALSE or a defined name. A workbook number in square
    // brackets may come before the sheet or inside its quotes.
    std::size_t word() {
        Reference ref;
        bool prefixed = false;
        if (peek() == '[') {
            ref.link = link_index();
            prefixed = true;
        }
        if (peek() == '\'') {
            std::string name = quoted();
            // In the quoted form the workbook number stands inside the quotes, as in '[12]Blad
            // 1'!A1. There close is 3, substr(1, 2) gives "12", and erasing four characters leaves
            // the sheet name. A number both before and inside the quotes is refused.
            if (!name.empty() && name.front() == '[') {
                if (prefixed) fail("een verwijzing naar een andere werkmap is onleesbaar");
                const std::size_t close = name.find(']');
                if (close == std::string::npos)
                    fail("een verwijzing naar een andere werkmap is onleesbaar");
                ref.link = parse_link(name.substr(1, close - 1));
                name.erase(0, close + 1);
            }
            if (peek() != '!') fail("een naam tussen enkele aanhalingstekens moet een blad zijn");
            ++pos_;
            if (name.empty()) fail("een bladnaam is leeg");
            ref.sheet = std::move(name);
            return cell_or_range(std::move(ref));
        }
        const std::size_t start = pos_;
        while (pos_ < s_.size() && word_char(s_[pos_])) ++pos_;
        std::string w(s_.substr(start, pos_ - start));
        if (w.empty()) fail("hier hoort een naam");
        if (peek() == '!') {
            ++pos_;
            ref.sheet = std::move(w);
            return cell_or_range(std::move(ref));
        }
        if (prefixed) {
            // "[1]!naam": a name defined in another workbook.
            fail("namen uit een andere werkmap kent Slikwijzer niet");
        }
        skip_blanks();
        // The bracket test has to come before the cell test. LOG10 has the shape of a cell, three
        // letters and a number, and LOG10(100) would otherwise be read as a reference. Blanks
        // before the bracket have been skipped, and call expects to start on the bracket itself.
        if (peek() == '(') return call(w);
        if (is_cell_text(w)) {
            // Goes back to the start of the word, because cell_or_range reads the dollar signs,
            // column and row itself.
            pos_ = start;
            return cell_or_range(std::move(ref));
        }
        if (peek() == ':') fail("hele kolommen of rijen (zoals A:A) kent Slikwijzer niet");
        const std::string upper = upper_ascii(w);
        if (upper == "TRUE" || upper == "FALSE") {
            Node n;
            n.kind = Kind::boolean;
            n.number = upper == "TRUE" ? 1 : 0;
            return add(std::move(n));
        }
        Node n;
        n.kind = Kind::name;
        n.text = std::move(w);
        return add(std::move(n));
    }
    // Tests the shape and not the limits of the sheet. ABC0 passes here and is then refused by
    // cell for its row number, instead of being taken for a defined name.
    static bool is_cell_text(std::string_view w) {
        std::size_t i = 0;
        if (i < w.size() && w[i] == '$') ++i;
        std::size_t letters = 0;
        while (i < w.size() && std::isalpha(static_cast<unsigned char>(w[i]))) ++i, ++letters;
        if (i < w.size() && w[i] == '$') ++i;
        std::size_t digits = 0;
        while (i < w.size() && std::isdigit(static_cast<unsigned char>(w[i]))) ++i, ++digits;
        return i == w.size() && letters >= 1 && letters <= 3 && digits >= 1;
    }
    std::size_t call(const std::string& written) {
        std::string upper = upper_ascii(written);
        // Workbook files put this prefix before functions newer than the format. It is dropped, so
        // the node holds the bare name in capitals, which is what the evaluator compares and the
        // printer writes.
        if (upper.starts_with("_XLFN.")) upper.erase(0, 6);
        const FunctionInfo* info = find_function(upper);
        if (!info) fail("de functie " + upper + " kent Slikwijzer niet");
        ++pos_;
        Node n;
        n.kind = Kind::call;
        n.text = upper;
        skip_blanks();
        if (peek() != ')') {
            for (;;) {
                skip_blanks();
                // A separator or closing bracket where an argument should begin means the argument
                // was left blank. It still takes its place as a missing node, so in IF(A1,,3) the
                // 3 stays the third operand. Commas and semicolons are both accepted as
                // separators.
                if (peek() == ',' || peek() == ';' || peek() == ')') {
                    Node missing;
                    missing.kind = Kind::missing;
                    n.operands.push_back(add(std::move(missing)));
                } else {
                    n.operands.push_back(comparison());
                }
                skip_blanks();
                if (peek() == ',' || peek() == ';') {
                    ++pos_;
                    continue;
                }
                break;
            }
        }
        if (peek() != ')') fail("er ontbreekt een \")\" na " + upper);
        ++pos_;
        if (n.operands.size() < info->min_args || n.operands.size() > info->max_args)
            fail(upper + " krijgt " + std::to_string(n.operands.size()) + " argumenten; " +
                 (info->min_args == info->max_args
                      ? "dat moeten er " + std::to_string(info->min_args) + " zijn"
                  : info->max_args == kMany
                      ? "dat moeten er minstens " + std::to_string(info->min_args) + " zijn"
                      : "dat moeten er " + std::to_string(info->min_args) + " tot " +
                            std::to_string(info->max_args) + " zijn"));
        // TRUE() and FALSE() become the same node as the bare words. The evaluator therefore has
        // no branch for them, and they print without brackets.
        if (info->max_args == 0) {
            Node b;
            b.kind = Kind::boolean;
            b.number = upper == "TRUE" ? 1 : 0;
            return add(std::move(b));
        }
        return add(std::move(n));
    }
    // The digits must fill the whole string, so "1a" and a file name are refused. Zero is refused
    // because a link of 0 stands for a reference without a workbook number.
    int parse_link(const std::string& digits) {
        int n = 0;
        const auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
        if (ec != std::errc() || ptr != digits.data() + digits.size() || n < 1 || n > 65535)
            fail("een andere werkmap kan alleen met haar nummer worden aangeduid, zoals [1]");
        return n;
    }
    int link_index() {
        const std::size_t close = s_.find(']', pos_);
        if (close == std::string_view::npos)
            fail("een verwijzing naar een andere werkmap is onleesbaar");
        const int n = parse_link(std::string(s_.substr(pos_ + 1, close - pos_ - 1)));
        pos_ = close + 1;
        return n;
    }
    std::string quoted() {
        ++pos_;
        std::string out;
        for (;;) {
            if (pos_ >= s_.size()) fail("een bladnaam tussen aanhalingstekens is niet afgesloten");
            const char c = s_[pos_++];
            if (c == '\'') {
                if (peek() == '\'') {
                    out += '\'';
                    ++pos_;
                    continue;
                }
                return out;
            }
            out += c;
        }
    }
    // Reads one corner, with its dollar signs, and leaves the position just after it. No blanks
    // are skipped, so the parts of a reference have to touch.
    void cell(CellRef& at, bool& row_abs, bool& col_abs) {
        col_abs = peek() == '$';
        if (col_abs) ++pos_;
        int column = 0;
        std::size_t letters = 0;
        while (std::isalpha(static_cast<unsigned char>(peek()))) {
            // Base 26 with A as 1 and no zero digit: AB is 1*26+2, or 28.
            column = column * 26 + (std::toupper(static_cast<unsigned char>(peek())) - 'A' + 1);
            ++pos_;
            // Counting inside the loop stops a long run of letters before the column can overflow.
            // The limit of seven digits below does the same for the row, which is then at most
            // 9,999,999 when it is checked against the sheet.
            if (++letters > 3) fail("hier hoort een celverwijzing");
        }
        row_abs = peek() == '$';
        if (row_abs) ++pos_;
        long row = 0;
        std::size_t digits = 0;
        while (std::isdigit(static_cast<unsigned char>(peek()))) {
            row = row * 10 + (peek() - '0');
            ++pos_;
            if (++digits > 7) fail("een rijnummer valt buiten het blad");
        }
        if (letters == 0 || digits == 0)
            fail("hier hoort een celverwijzing (hele kolommen of rijen kent Slikwijzer niet)");
        if (column > kMaxColumns || row < 1 || row > kMaxRows)
            fail("een celverwijzing valt buiten het blad");
        // Catches words that merely begin like a cell, such as the end of Blad1!A1x, so the
        // message names the reference and not a stray character behind it.
        if (word_char(peek()) || peek() == '(') fail("hier hoort een celverwijzing");
        at = {static_cast<int>(row), column};
    }
    // A single cell gets both corners, dollar flags included, so the evaluator can treat it as a
    // range of one. is_range records how it was written, by which A1:A1 prints back as a range.
    // The corners stay in the order written, even for B2:A1; the evaluator sorts them after
    // shifting.
    std::size_t cell_or_range(Reference ref) {
        cell(ref.first, ref.first_row_absolute, ref.first_column_absolute);
        ref.last = ref.first;
        ref.last_row_absolute = ref.first_row_absolute;
        ref.last_column_absolute = ref.first_column_absolute;
        if (peek() == ':') {
            ++pos_;
            cell(ref.last, ref.last_row_absolute, ref.last_column_absolute);
            ref.is_range = true;
        }
        Node n;
        n.kind = Kind::reference;
        n.reference = std::move(ref);
        return add(std::move(n));
    }

    // A view, not a copy: the text has to outlive the run. The nodes hold strings of their own, so
    // the finished formula does not depend on it.
    std::string_view s_;
    std::size_t pos_ = 0;
    int depth_ = 0;
    Formula f_;
};

Formula Formula::parse(std::string_view text) {
    // The limit counts bytes, so a letter that takes two bytes in UTF-8 counts twice.
    if (text.size() > 8192) throw UnsupportedFormula("de formule is te lang");
    return FormulaParser(text).run();
}

// In the order in which they stand in the formula, with duplicates kept and without any
// shared-formula offset applied. References inside the definition of a name are not followed.
std::vector<Reference> Formula::references() const {
    std::vector<Reference> out;
    for (const auto& n : nodes_)
        if (n.kind == Kind::reference) out.push_back(n.reference);
    return out;
}

std::vector<std::string> Formula::names() const {
    std::vector<std::string> out;
    for (const auto& n : nodes_)
        if (n.kind == Kind::name) out.push_back(n.text);
    return out;
}

std::string error_value_meaning(const std::string& code) {
    if (code == "#DIV/0!") return "een deling door nul";
    if (code == "#N/A") return "een waarde die niet gevonden is";
    if (code == "#NAME?") return "een onbekende naam";
    if (code == "#NULL!") return "een lege doorsnede van bereiken";
    if (code == "#NUM!") return "een getal buiten het rekenbereik";
    if (code == "#REF!") return "een verwijzing naar een cel of blad dat niet bestaat";
    if (code == "#VALUE!") return "een waarde van de verkeerde soort, zoals tekst in een som";
    return "een foutwaarde";
}

// ---- Evaluation -------------------------------------------------------------------------

namespace {

// A million cells, 1,048,576 to be exact. The checks refuse what is above it, so a range of
// precisely that size still goes through.
constexpr std::size_t kMaxRangeCells = 1u << 20;
// Values held in arrays over one evaluation: SUMPRODUCT over operations on ranges makes a new
// array for every operation.
constexpr std::size_t kMaxArrayValues = 1u << 21;
// How many definitions may be entered one inside another. It is also what stops a name that refers
// back to itself.
constexpr int kMaxNameDepth = 16;

// A blank is kept apart from 0 and from empty text because its meaning depends on the use:
// arithmetic takes it as 0, joining as no text, comparison as the blank of the other side's type,
// and COUNTA does not count an empty cell.
struct Empty {
    friend bool operator==(const Empty&, const Empty&) = default;
};
using Scalar = std::variant<Empty, double, std::string, bool, ErrorValue>;

/// A reference placed on its sheet.
struct Area {
    int link = 0;
    std::optional<std::string> sheet;
    CellRef first, last;
    // Both corners belong to the area, hence the extra one: rows 2 to 5 are four rows. The corners
    // have to be in order, which place sees to, or the subtraction would go negative before the
    // cast.
    std::size_t rows() const { return static_cast<std::size_t>(last.row - first.row + 1); }
    std::size_t columns() const { return static_cast<std::size_t>(last.column - first.column + 1); }
};

// Values row after row: in a grid of three columns, row 1 and column 2, counted from zero, is
// cells[5]. at does not check its arguments, so callers compare them with rows and columns first.
struct Grid {
    std::size_t rows = 0, columns = 0;
    std::vector<Scalar> cells;
    const Scalar& at(std::size_t r, std::size_t c) const { return cells[r * columns + c]; }
};

using Operand = std::variant<Scalar, Area, std::shared_ptr<const Grid>>;

Scalar from_cell(const CellValue& v) {
    return std::visit(
        [](const auto& x) -> Scalar {
            using T = std::decay_t<decltype(x)>;
            if constexpr (std::is_same_v<T, std::monostate>)
                return Empty{};
            else
                return x;
        },
        v);
}

// Null when the value is no error. The pointer looks into the argument, so use it while that value
// still exists.
const ErrorValue* error_of(const Scalar& s) { return std::get_if<ErrorValue>(&s); }

ErrorValue err(const char* code) { return ErrorValue{code}; }

// Spaces at both ends are ignored, and the rest has to be a number to its last character: " 12 "
// and "1e3" are read, "12 abc" and "1,5" are not. from_chars does not accept a leading plus, so
// that is stepped over. Empty or blank text gives nothing, not 0.
std::optional<double> text_number(const std::string& s) {
    const std::size_t a = s.find_first_not_of(' '), b = s.find_last_not_of(' ');
    if (a == std::string::npos) return std::nullopt;
    const char* begin = s.data() + a;
    const char* end = s.data() + b + 1;
    if (*begin == '+') ++begin;
    double d = 0;
    const auto [ptr, ec] = std::from_chars(begin, end, d, std::chars_format::general);
    if (ec == std::errc() && ptr == end && std::isfinite(d)) return d;
    return std::nullopt;
}

// A number for arithmetic, or the error arithmetic gives.
std::variant<double, ErrorValue> to_number(const Scalar& v) {
    if (const auto* d = std::get_if<double>(&v)) return *d;
    if (std::holds_alternative<Empty>(v)) return 0.0;
    if (const auto* b = std::get_if<bool>(&v)) return *b ? 1.0 : 0.0;
    if (const auto* e = std::get_if<ErrorValue>(&v)) return *e;
    // Text is what remains once the other four alternatives are ruled out, so std::get cannot
    // throw here. A new alternative in Scalar needs a test of its own above this line.
    if (const auto d = text_number(std::get<std::string>(v))) return *d;
    return err("#VALUE!");
}

std::variant<bool, ErrorValue> to_bool(const Scalar& v) {
    if (const auto* d = std::get_if<double>(&v)) return *d != 0;
    if (std::holds_alternative<Empty>(v)) return false;
    if (const auto* b = std::get_if<bool>(&v)) return *b;
    if (const auto* e = std::get_if<ErrorValue>(&v)) return *e;
    // Stricter than to_number: the text has to be one of the two words, in any case. The text "1"
    // is a number to arithmetic but gives #VALUE! as a condition.
    const std::string u = upper_ascii(std::get<std::string>(v));
    if (u == "TRUE") return true;
    if (u == "FALSE") return false;
    return err("#VALUE!");
}

// As the spreadsheet application writes a number into text: up to 15 significant digits.
std::string number_text(double d) {
    // Negative zero equals 0 as well, and would otherwise be printed as "-0".
    if (d == 0) return "0";
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.15G", d);
    std::string s(buf);
    // The exponent is split off before zeros are trimmed, so that 1E+20 does not lose its last
    // digit. The trimming also waits for a decimal point, which keeps 100 whole.
    const std::size_t e = s.find('E');
    std::string mantissa = s.substr(0, e), exponent = e == std::string::npos ? "" : s.substr(e);
    if (mantissa.find('.') != std::string::npos) {
        while (mantissa.back() == '0') mantissa.pop_back();
        if (mantissa.back() == '.') mantissa.pop_back();
    }
    return mantissa + exponent;
}

// A blank and an error both give empty text. The concatenation in binary has already passed errors
// on by then.
std::string to_text(const Scalar& v) {
    if (const auto* d = std::get_if<double>(&v)) return number_text(*d);
    if (const auto* b = std::get_if<bool>(&v)) return *b ? "TRUE" : "FALSE";
    if (const auto* s = std::get_if<std::string>(&v)) return *s;
    return {};
}

// The value rounded to 15 significant digits: how the spreadsheet application takes
// 267.49999999999997 (2.675 * 100) as 267.5 before it rounds.
double approx(double x) {
    if (x == 0 || !std::isfinite(x)) return x;
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.15g", x);
    return std::strtod(buf, nullptr);
}

double pow10(int n) { return std::pow(10.0, n); }

enum class Rounding { nearest, up, down };

// Moves the wanted digit to the units place, rounds there and moves it back. ROUND(2.675,2) scales
// to 267.49999999999997, which approx makes 267.5, so the result is 2.68. Negative digits divide
// first: ROUND(1234,-2) goes from 12.34 to 12 and back to 1200. The scale is a positive power of
// ten in both directions because 0.01 and its like have no exact double.
std::variant<double, ErrorValue> round_to(double x, double digits_value, Rounding mode) {
    const double t = std::trunc(digits_value);
    if (t > 308 || t < -308) return mode == Rounding::nearest || t > 0 ? x : 0.0;
    const int digits = static_cast<int>(t);
    const double scale = pow10(std::abs(digits));
    double scaled = digits >= 0 ? x * scale : x / scale;
    // When scaling overflows, as for 10 at 308 decimals, the number is returned as it is.
    if (!std::isfinite(scaled)) return x;
    scaled = approx(scaled);
    double r = 0;
    switch (mode) {
    case Rounding::nearest: r = std::round(scaled); break;  // halves away from zero
    // Up means away from zero and down towards it, on either side: -1.2 goes up to -2, and -1.8
    // goes down to -1.
    case Rounding::up: r = scaled < 0 ? std::floor(scaled) : std::ceil(scaled); break;
    case Rounding::down: r = std::trunc(scaled); break;
    }
    const double out = digits >= 0 ? r / scale : r * scale;
    if (!std::isfinite(out)) return err("#NUM!");
    return out;
}

// Text compares without regard to case; numbers before text before booleans.
int type_rank(const Scalar& v) {
    // Blanks and errors would fall in with the booleans, so they have to be dealt with before this
    // is called: compare replaces blanks, and its callers keep errors out.
    if (std::holds_alternative<double>(v)) return 0;
    if (std::holds_alternative<std::string>(v)) return 1;
    return 2;
}

int compare(const Scalar& a0, const Scalar& b0) {
    Scalar a = a0, b = b0;
    const bool ea = std::holds_alternative<Empty>(a), eb = std::holds_alternative<Empty>(b);
    if (ea && eb) return 0;
    // A blank takes the type of what it is compared with, so an empty cell equals 0, "" and FALSE
    // alike.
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
        // The margin is relative to x. For 0.1+0.2 against 0.3 the difference is about 5.6E-17 and
        // the margin about 1.1E-15, so they count as equal. When x is 0 the margin is 0 too, and
        // then nothing but 0 is equal to it.
        if (x == y || std::fabs(x - y) <= std::fabs(x) * 0x1p-48) return 0;
        return x < y ? -1 : 1;
    }
    if (ra == 1) {
        // After folding, the order is that of the bytes and not of any language's alphabet.
        const std::string x = lower_ascii(std::get<std::string>(a));
        const std::string y = lower_ascii(std::get<std::string>(b));
        return x < y ? -1 : x > y ? 1 : 0;
    }
    const bool x = std::get<bool>(a), y = std::get<bool>(b);
    return x == y ? 0 : (x ? 1 : -1);
}

// Exact matching in the lookups: same type, text without regard to case, with the
// wildcards * and ? and ~ as escape in a text to look for.
bool wildcard_match(std::string_view pattern, std::string_view text) {
    std::size_t p = 0, t = 0, star = std::string_view::npos, mark = 0;
    while (t < text.size()) {
        // A tilde makes the next character literal, so "~*" asks for an asterisk. As the last
        // character of the pattern it has nothing to escape and is compared as itself.
        if (p < pattern.size() && pattern[p] == '~' && p + 1 < pattern.size()) {
            if (pattern[p + 1] == text[t]) {
                p += 2;
                ++t;
                continue;
            }
        } else if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == text[t])) {
            ++p;
            ++t;
            continue;
        } else if (p < pattern.size() && pattern[p] == '*') {
            // Remembers where the star stands and where in the text it began, and first lets it
            // match nothing.
            star = p++;
            mark = t;
            continue;
        }
        // On a mismatch the latest star takes one character more and matching resumes behind it.
        // For "a*c" and "abcc" the star first takes nothing, then "b", which leaves a final "c"
        // unmatched, and then "bc", which fits. Going back to the latest star is enough, since an
        // earlier one could gain nothing by taking more.
        if (star == std::string_view::npos) return false;
        p = star + 1;
        t = ++mark;
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

bool exact_match(const Scalar& wanted, const Scalar& v) {
    // Different types do not match, so the text "5" does not find the number 5 and an empty cell
    // does not answer a search for 0.
    if (wanted.index() != v.index()) return false;
    if (const auto* w = std::get_if<std::string>(&wanted)) {
        const std::string pattern = lower_ascii(*w);
        const std::string text = lower_ascii(std::get<std::string>(v));
        if (pattern.find_first_of("*?~") != std::string::npos) return wildcard_match(pattern, text);
        return pattern == text;
    }
    // Numbers go through compare and its margin, so a search for 0.3 finds a cell holding 0.1+0.2.
    return compare(wanted, v) == 0;
}

}  // namespace

// Computes one formula once. array_mode travels down with the calls: with it on, operators and
// plain functions work element by element on ranges; with it off, a range of several cells is
// #VALUE! to them. The formula, the context and the definitions the context hands out have to
// outlive the run.
class FormulaEvaluator {
public:
    FormulaEvaluator(const Formula& f, const Formula::Context& c) : c_(c) { push(f); }

    // Reduces the outcome to one cell value. A range of several cells is refused with an
    // exception, an array gives its first element, and a blank becomes 0, so a formula that just
    // refers to an empty cell yields 0.
    CellValue run() {
        const Operand result = eval(root(), c_.array);
        Scalar s;
        if (const auto* area = std::get_if<Area>(&result)) {
            if (area->rows() != 1 || area->columns() != 1)
                throw UnsupportedFormula(
                    "de uitkomst is een bereik van meer cellen; Slikwijzer verwacht één waarde");
            s = cell(*area, 0, 0);
        } else if (const auto* g = std::get_if<std::shared_ptr<const Grid>>(&result)) {
            s = (*g)->cells.empty() ? Scalar(err("#VALUE!")) : (*g)->cells.front();
        } else {
            s = scalar(result);
        }
        return std::visit(
            [](const auto& x) -> CellValue {
                using T = std::decay_t<decltype(x)>;
                if constexpr (std::is_same_v<T, Empty>)
                    return 0.0;
                else
                    return x;
            },
            s);
    }

private:
    using Node = Formula::Node;

    // The formula being evaluated and the defined names entered from it, innermost last.
    struct Frame {
        // offsets is true for the formula itself and false for a defined name entered from it,
        // whose references are used as they were written.
        const Formula* formula;
        bool offsets;
    };
    void push(const Formula& f) { frames_.push_back({&f, frames_.empty()}); }
    std::size_t root() const { return frames_.back().formula->root_; }
    const Node& node(std::size_t i) const { return frames_.back().formula->nodes_[i]; }

    // Moves one coordinate of a reference by the shared-formula offset, unless a dollar sign fixes
    // it: row 1 with offset 2 becomes 3. A result off the sheet throws rather than wrapping round.
    int shifted(int value, bool absolute, int offset, int limit) const {
        if (absolute || !frames_.back().offsets) return value;
        const int v = value + offset;
        if (v < 1 || v > limit)
            throw UnsupportedFormula("een gedeelde formule schuift een verwijzing van het blad af");
        return v;
    }
    Area place(const Reference& r) const {
        Area a;
        a.link = r.link;
        a.sheet = r.sheet;
        a.first.row = shifted(r.first.row, r.first_row_absolute, c_.row_offset, kMaxRows);
        a.first.column =
            shifted(r.first.column, r.first_column_absolute, c_.column_offset, kMaxColumns);
        a.last.row = shifted(r.last.row, r.last_row_absolute, c_.row_offset, kMaxRows);
        a.last.column =
            shifted(r.last.column, r.last_column_absolute, c_.column_offset, kMaxColumns);
        // The corners are sorted after the shift, not before. In A$5:A1 the first row is fixed;
        // moved six rows down it runs from 5 to 7, and unmoved from 5 to 1, which is turned round
        // here. Sorting first would attach the dollar sign to the wrong corner.
        if (a.first.row > a.last.row) std::swap(a.first.row, a.last.row);
        if (a.first.column > a.last.column) std::swap(a.first.column, a.last.column);
        return a;
    }

    Scalar cell(const Area& a, std::size_t r, std::size_t col) const {
        return from_cell(
            c_.read(a.link, a.sheet,
                    {a.first.row + static_cast<int>(r), a.first.column + static_cast<int>(col)}));
    }
    // Visits the stored cells of an area, in reading order.
    template <typename F>
    void each(const Area& a, F&& visit) const {
        // Checked before reading, so an oversized range costs nothing.
        if (a.rows() * a.columns() > kMaxRangeCells)
            throw UnsupportedFormula("een bereik is groter dan Slikwijzer doorrekent");
        // With read_range the visitor sees what that callback reports; without it, cells are read
        // one by one and blanks are visited too. Visitors must work either way: grid fills its
        // cells with blanks beforehand, and collect skips blanks.
        if (c_.read_range) {
            c_.read_range(a.link, a.sheet, a.first, a.last,
                          [&](CellRef at, const CellValue& v) { visit(at, from_cell(v)); });
            return;
        }
        for (int row = a.first.row; row <= a.last.row; ++row)
            for (int col = a.first.column; col <= a.last.column; ++col)
                visit(CellRef{row, col}, from_cell(c_.read(a.link, a.sheet, {row, col})));
    }
    // Adds to a total that does not go down when an array is released, so the limit is on all
    // arrays made in one evaluation. SUMPRODUCT(A1:A1000*B1:B1000) counts 3000: two ranges and
    // their product. Called before the memory is taken.
    void hold(std::size_t values) const {
        held_ += values;
        if (held_ > kMaxArrayValues)
            throw UnsupportedFormula(
                "de formule rekent met meer waarden tegelijk dan Slikwijzer doorrekent");
    }
    std::shared_ptr<const Grid> grid(const Area& a) const {
        auto g = std::make_shared<Grid>();
        g->rows = a.rows();
        g->columns = a.columns();
        if (g->rows * g->columns > kMaxRangeCells)
            throw UnsupportedFormula("een bereik is groter dan Slikwijzer doorrekent");
        hold(g->rows * g->columns);
        g->cells.assign(g->rows * g->columns, Empty{});
        each(a, [&](CellRef at, const Scalar& v) {
            // The callback gives positions on the sheet, which are turned into positions within
            // the area. They have to lie inside the corners asked for, as the index is not
            // checked.
            g->cells[static_cast<std::size_t>(at.row - a.first.row) * g->columns +
                     static_cast<std::size_t>(at.column - a.first.column)] = v;
        });
        return g;
    }
    // An existing array is shared and not copied, which is why grids are const. A single value
    // becomes an array of one by one.
    std::shared_ptr<const Grid> grid(const Operand& o) const {
        if (const auto* a = std::get_if<Area>(&o)) return grid(*a);
        if (const auto* g = std::get_if<std::shared_ptr<const Grid>>(&o)) return *g;
        auto g = std::make_shared<Grid>();
        g->rows = g->columns = 1;
        g->cells.push_back(std::get<Scalar>(o));
        return g;
    }
    // One value where one is needed: a one-cell range gives its cell, a larger one
    // #VALUE!, an array its first element.
    Scalar scalar(const Operand& o) const {
        if (const auto* s = std::get_if<Scalar>(&o)) return *s;
        if (const auto* a = std::get_if<Area>(&o)) {
            if (a->rows() == 1 && a->columns() == 1) return cell(*a, 0, 0);
            return err("#VALUE!");
        }
        const auto& g = std::get<std::shared_ptr<const Grid>>(o);
        return g->cells.empty() ? Scalar(err("#VALUE!")) : g->cells.front();
    }
    // An area counts as an array even when it is a single cell. In array mode such an operand
    // takes the element-wise path and gives a one-by-one array.
    static bool is_array(const Operand& o) { return !std::holds_alternative<Scalar>(o); }

    // Applies a scalar operation to every element where an operand is an array (inside
    // SUMPRODUCT), as the spreadsheet application does; a single row or column is repeated
    // to fit, a position outside a smaller operand gives #N/A.
    template <typename F>
    Operand lift(const std::vector<Operand>& args, bool array_mode, F&& f) const {
        if (!array_mode || std::none_of(args.begin(), args.end(), is_array)) {
            std::vector<Scalar> s;
            s.reserve(args.size());
            for (const auto& a : args) s.push_back(scalar(a));
            return Scalar(f(s));
        }
        std::vector<std::shared_ptr<const Grid>> grids;
        std::size_t rows = 1, columns = 1;
        for (const auto& a : args) {
            grids.push_back(grid(a));
            rows = std::max(rows, grids.back()->rows);
            columns = std::max(columns, grids.back()->columns);
        }
        if (rows * columns > kMaxRangeCells)
            throw UnsupportedFormula("een bereik is groter dan Slikwijzer doorrekent");
        hold(rows * columns);
        auto out = std::make_shared<Grid>();
        out->rows = rows;
        out->columns = columns;
        out->cells.reserve(rows * columns);
        std::vector<Scalar> s(args.size());
        for (std::size_t r = 0; r < rows; ++r)
            for (std::size_t col = 0; col < columns; ++col) {
                bool outside = false;
                for (std::size_t i = 0; i < grids.size(); ++i) {
                    const Grid& g = *grids[i];
                    // An operand with one row or column is read at 0 throughout and so repeats:
                    // three rows by one column times one row by two columns gives three by two.
                    // Operands of three and two rows do not repeat, so the third row is #N/A.
                    const std::size_t gr = g.rows == 1 ? 0 : r, gc = g.columns == 1 ? 0 : col;
                    if (gr >= g.rows || gc >= g.columns) {
                        outside = true;
                        break;
                    }
                    s[i] = g.at(gr, gc);
                }
                out->cells.push_back(outside ? Scalar(err("#N/A")) : f(s));
            }
        return out;
    }

    // The index belongs to the formula of the innermost frame. References come back as areas
    // without being read, which lets SUM take a whole range and INDEX pick from one.
    Operand eval(std::size_t index, bool array_mode) {
        const Node& n = node(index);
        switch (n.kind) {
        case Kind::number: return Scalar(n.number);
        case Kind::text: return Scalar(n.text);
        case Kind::boolean: return Scalar(n.number != 0);
        case Kind::error: return Scalar(ErrorValue{n.text});
        case Kind::missing: return Scalar(Empty{});
        case Kind::reference: return place(n.reference);
        case Kind::name: return name(n.text, array_mode);
        case Kind::call: return call(n, array_mode);
        case Kind::negate:
        case Kind::plus:
        case Kind::percent: {
            const Kind kind = n.kind;
            return lift({eval(n.operands[0], array_mode)}, array_mode,
                        [kind](const std::vector<Scalar>& v) -> Scalar {
                            const auto x = to_number(v[0]);
                            if (const auto* e = std::get_if<ErrorValue>(&x)) return *e;
                            const double d = std::get<double>(x);
                            return kind == Kind::negate ? -d : kind == Kind::percent ? d / 100 : d;
                        });
        }
        // Takes in all the two-operand kinds. A kind added to Node without its own case ends up
        // here and would need two operands.
        default: {
            const Kind kind = n.kind;
            Operand a = eval(n.operands[0], array_mode);
            Operand b = eval(n.operands[1], array_mode);
            return lift({std::move(a), std::move(b)}, array_mode,
                        [kind](const std::vector<Scalar>& v) { return binary(kind, v[0], v[1]); });
        }
        }
    }

    static Scalar binary(Kind kind, const Scalar& a, const Scalar& b) {
        // The left error wins: #N/A+#REF! gives #N/A. It comes before the operators so that
        // joining and comparing pass errors on as well.
        if (const auto* e = error_of(a)) return *e;
        if (const auto* e = error_of(b)) return *e;
        switch (kind) {
        case Kind::concat: return to_text(a) + to_text(b);
        case Kind::equal: return compare(a, b) == 0;
        case Kind::not_equal: return compare(a, b) != 0;
        case Kind::less: return compare(a, b) < 0;
        case Kind::less_equal: return compare(a, b) <= 0;
        case Kind::greater: return compare(a, b) > 0;
        case Kind::greater_equal: return compare(a, b) >= 0;
        default: break;
        }
        // Joining and comparing have returned by now, so what is left is arithmetic. Text that
        // reads as a number takes part: "5"+1 is 6, while "abc"+1 is #VALUE!.
        const auto na = to_number(a);
        if (const auto* e = std::get_if<ErrorValue>(&na)) return *e;
        const auto nb = to_number(b);
        if (const auto* e = std::get_if<ErrorValue>(&nb)) return *e;
        const double x = std::get<double>(na), y = std::get<double>(nb);
        double r = 0;
        switch (kind) {
        case Kind::add: r = x + y; break;
        case Kind::subtract: r = x - y; break;
        case Kind::multiply: r = x * y; break;
        case Kind::divide:
            // Tested beforehand because the quotient would be infinite or undefined and come out
            // below as #NUM!.
            if (y == 0) return err("#DIV/0!");
            r = x / y;
            break;
        default: return power(x, y);
        }
        if (!std::isfinite(r)) return err("#NUM!");
        return r;
    }

    // Shared by the ^ operator and POWER. Zero is handled before std::pow, which would return 1
    // for 0^0 and infinity for 0^-1. A negative base with a fractional exponent gives NaN and so
    // #NUM!.
    static Scalar power(double x, double y) {
        if (x == 0 && y == 0) return err("#NUM!");
        if (x == 0 && y < 0) return err("#DIV/0!");
        const double r = std::pow(x, y);
        if (!std::isfinite(r)) return err("#NUM!");
        return r;
    }

    Operand name(const std::string& text, bool array_mode) {
        const Formula* def = c_.name ? c_.name(text) : nullptr;
        if (!def) return Scalar(err("#NAME?"));
        // The formula itself is the first frame, so sixteen names may be nested and the
        // seventeenth throws.
        if (static_cast<int>(frames_.size()) > kMaxNameDepth)
            throw UnsupportedFormula("de naam " + text +
                                     " verwijst, via andere namen, naar zichzelf");
        frames_.push_back({def, false});
        Operand out = eval(root(), array_mode);
        // Popped before returning so that the caller's node indices refer to its own formula
        // again. The result holds no link to the frame.
        frames_.pop_back();
        return out;
    }

    // The values of the arguments of SUM and its kind. A reference or an array gives the
    // numbers it holds (text, booleans and empty cells skipped); a value written as an
    // argument counts as a number where it reads as one, and is #VALUE! otherwise.
    // visit returns false to stop at an error.
    struct Collected {
        // COUNT and COUNTA push zeros here as mere tallies, since for them just the size matters.
        std::vector<double> numbers;
        std::size_t nonempty = 0;
        std::optional<ErrorValue> error;
    };
    // count_mode keeps going past errors, for COUNT and COUNTA. logical lets booleans found in
    // ranges take part, for AND and OR. A value counts differently by its place: with TRUE in A1,
    // SUM(A1) is 0 while SUM(TRUE) is 1.
    Collected collect(const Node& n, bool count_mode, bool logical, bool array_mode) {
        Collected c;
        for (std::size_t op : n.operands) {
            const Operand o = eval(op, array_mode);
            const auto take_from_range = [&](const Scalar& v) {
                if (c.error && !count_mode) return;
                if (!std::holds_alternative<Empty>(v)) ++c.nonempty;
                if (const auto* d = std::get_if<double>(&v))
                    c.numbers.push_back(*d);
                else if (const auto* b = std::get_if<bool>(&v); b && logical)
                    c.numbers.push_back(*b ? 1 : 0);
                else if (const auto* e = error_of(v); e && !c.error)
                    c.error = *e;
            };
            if (const auto* a = std::get_if<Area>(&o)) {
                each(*a, [&](CellRef, const Scalar& v) { take_from_range(v); });
            } else if (const auto* g = std::get_if<std::shared_ptr<const Grid>>(&o)) {
                for (const auto& v : (*g)->cells) take_from_range(v);
            } else {
                const Scalar& v = std::get<Scalar>(o);
                if (node(op).kind != Kind::missing) ++c.nonempty;
                if (count_mode) {
                    // COUNT counts what reads as a number; COUNTA anything written.
                    if (!error_of(v) && !std::holds_alternative<std::string>(v))
                        c.numbers.push_back(0);
                    else if (const auto* s = std::get_if<std::string>(&v); s && text_number(*s))
                        c.numbers.push_back(0);
                    continue;
                }
                // Text written as an argument of AND or OR is read by to_bool, so AND("true")
                // works and AND("1") gives #VALUE!; to_number would do the opposite.
                if (logical && std::holds_alternative<std::string>(v)) {
                    const auto b = to_bool(v);
                    if (const auto* e = std::get_if<ErrorValue>(&b)) {
                        if (!c.error) c.error = *e;
                    } else {
                        c.numbers.push_back(std::get<bool>(b) ? 1 : 0);
                    }
                    continue;
                }
                // An argument left blank reads as 0 and takes part, so AVERAGE(4,) is 2.
                const auto x = to_number(v);
                if (const auto* e = std::get_if<ErrorValue>(&x)) {
                    if (!c.error) c.error = *e;
                } else {
                    c.numbers.push_back(std::get<double>(x));
                }
            }
        }
        return c;
    }

    std::variant<double, ErrorValue> number_arg(std::size_t op, bool array_mode = false) {
        return to_number(scalar(eval(op, array_mode)));
    }

    // Functions are split by how they treat their arguments. Totals and counts gather values
    // through collect, IF and IFERROR evaluate as little as they can, lookups need the table
    // itself, and the rest work on single values through lift and math.
    Operand call(const Node& n, bool array_mode) {
        const std::string& f = n.text;
        if (f == "SUM" || f == "PRODUCT" || f == "AVERAGE" || f == "MIN" || f == "MAX") {
            const Collected c = collect(n, false, false, array_mode);
            if (c.error) return Scalar(*c.error);
            double r = 0;
            if (f == "SUM") {
                for (double d : c.numbers) r += d;
            } else if (f == "PRODUCT") {
                // Without any numbers the product is 0, not the 1 that multiplication starts from.
                // MIN and MAX over nothing give 0 as well.
                r = c.numbers.empty() ? 0 : 1;
                for (double d : c.numbers) r *= d;
            } else if (f == "AVERAGE") {
                if (c.numbers.empty()) return Scalar(err("#DIV/0!"));
                for (double d : c.numbers) r += d;
                r /= static_cast<double>(c.numbers.size());
            } else if (!c.numbers.empty()) {
                r = f == "MIN" ? *std::min_element(c.numbers.begin(), c.numbers.end())
                               : *std::max_element(c.numbers.begin(), c.numbers.end());
            }
            if (!std::isfinite(r)) return Scalar(err("#NUM!"));
            return Scalar(r);
        }
        if (f == "COUNT" || f == "COUNTA") {
            const Collected c = collect(n, true, false, array_mode);
            return Scalar(static_cast<double>(f == "COUNT" ? c.numbers.size() : c.nonempty));
        }
        if (f == "AND" || f == "OR") {
            const Collected c = collect(n, false, true, array_mode);
            if (c.error) return Scalar(*c.error);
            if (c.numbers.empty()) return Scalar(err("#VALUE!"));
            const bool is_and = f == "AND";
            // Starts from the value that changes nothing, TRUE for AND and FALSE for OR. An empty
            // list has already been answered with #VALUE!.
            bool r = is_and;
            for (double d : c.numbers) r = is_and ? (r && d != 0) : (r || d != 0);
            return Scalar(r);
        }
        if (f == "IF") {
            const Operand cond = eval(n.operands[0], array_mode);
            if (array_mode && is_array(cond)) {
                // With an array as condition, elements may choose differently, so both branches
                // are worked out and the choice is made per position. An absent third argument
                // stands for FALSE.
                std::vector<Operand> args{
                    cond, eval(n.operands[1], true),
                    n.operands.size() > 2 ? eval(n.operands[2], true) : Operand(Scalar(false))};
                return lift(args, true, [](const std::vector<Scalar>& v) -> Scalar {
                    const auto b = to_bool(v[0]);
                    if (const auto* e = std::get_if<ErrorValue>(&b)) return *e;
                    return std::get<bool>(b) ? v[1] : v[2];
                });
            }
            const auto b = to_bool(scalar(cond));
            if (const auto* e = std::get_if<ErrorValue>(&b)) return Scalar(*e);
            // Just the chosen branch is evaluated, so neither an error nor an unsupported part in
            // the other one matters. The branch comes back unreduced, so SUM(IF(A1,B1:B3)) still
            // receives the range.
            if (std::get<bool>(b)) return eval(n.operands[1], array_mode);
            if (n.operands.size() > 2) return eval(n.operands[2], array_mode);
            return Scalar(false);
        }
        if (f == "IFERROR") {
            const Operand v = eval(n.operands[0], array_mode);
            if (array_mode && is_array(v)) {
                return lift({v, eval(n.operands[1], true)}, true, [](const std::vector<Scalar>& s) {
                    return error_of(s[0]) ? s[1] : s[0];
                });
            }
            // The fallback is evaluated when it is needed. Otherwise the first argument is
            // returned as it was, still an area if it was one. Outside array mode a range of
            // several cells counts as #VALUE! here and leads to the fallback.
            if (error_of(scalar(v))) return eval(n.operands[1], array_mode);
            return v;
        }
        if (f == "SUMPRODUCT") return sumproduct(n);
        if (f == "VLOOKUP" || f == "HLOOKUP") return lookup(n, f == "HLOOKUP");
        if (f == "INDEX") return index(n);
        if (f == "MATCH") return match(n);

        std::vector<Operand> args;
        for (std::size_t op : n.operands) args.push_back(eval(op, array_mode));
        return lift(args, array_mode, [&f](const std::vector<Scalar>& v) { return math(f, v); });
    }

    static Scalar math(const std::string& f, const std::vector<Scalar>& v) {
        if (f == "NOT") {
            const auto b = to_bool(v[0]);
            if (const auto* e = std::get_if<ErrorValue>(&b)) return *e;
            return !std::get<bool>(b);
        }
        // Two places suffice because the functions that reach this point take at most two
        // arguments. A function with more would need a larger array.
        std::array<double, 2> x{};
        for (std::size_t i = 0; i < v.size(); ++i) {
            const auto d = to_number(v[i]);
            if (const auto* e = std::get_if<ErrorValue>(&d)) return *e;
            x[i] = std::get<double>(d);
        }
        const auto checked = [](double r) -> Scalar {
            if (!std::isfinite(r)) return err("#NUM!");
            return r;
        };
        const auto rounded = [](std::variant<double, ErrorValue> r) -> Scalar {
            if (const auto* e = std::get_if<ErrorValue>(&r)) return *e;
            return std::get<double>(r);
        };
        if (f == "ROUND") return rounded(round_to(x[0], x[1], Rounding::nearest));
        if (f == "ROUNDUP") return rounded(round_to(x[0], x[1], Rounding::up));
        if (f == "ROUNDDOWN") return rounded(round_to(x[0], x[1], Rounding::down));
        // Rounding to 15 digits first lets (0.1+0.7)*10, held as 7.999999999999999, give 8. The
        // floor goes down for negatives too: INT(-1.5) is -2.
        if (f == "INT") return checked(std::floor(approx(x[0])));
        if (f == "ABS") return std::fabs(x[0]);
        if (f == "MOD") {
            if (x[1] == 0) return err("#DIV/0!");
            // Taking the floor gives the result the sign of the divisor: for MOD(-7,3) the
            // quotient is -3 and the rest -7+9, or 2.
            const double q = std::floor(approx(x[0] / x[1]));
            double r = x[0] - x[1] * q;
            // Clears what rounding leaves behind. For MOD(0.3,0.1) the quotient is taken as 3 and
            // the rest is about -5.6E-17, which becomes 0.
            if (std::fabs(r) <= std::fabs(x[0]) * 1e-15) r = 0;
            return checked(r);
        }
        if (f == "POWER") return power(x[0], x[1]);
        if (f == "SQRT") return x[0] < 0 ? Scalar(err("#NUM!")) : Scalar(std::sqrt(x[0]));
        if (f == "EXP") return checked(std::exp(x[0]));
        if (f == "LN") return x[0] <= 0 ? Scalar(err("#NUM!")) : Scalar(std::log(x[0]));
        if (f == "LOG10") return x[0] <= 0 ? Scalar(err("#NUM!")) : Scalar(std::log10(x[0]));
        throw UnsupportedFormula("de functie " + f + " kent Slikwijzer niet");
    }

    // Turns array mode on for its arguments, whatever the mode around it. All arguments must have
    // the same shape; unlike in lift, a single row or column is not repeated to fit.
    Operand sumproduct(const Node& n) {
        std::vector<std::shared_ptr<const Grid>> grids;
        for (std::size_t op : n.operands) {
            grids.push_back(grid(eval(op, true)));
            if (grids.back()->rows != grids.front()->rows ||
                grids.back()->columns != grids.front()->columns)
                return Scalar(err("#VALUE!"));
        }
        double total = 0;
        for (std::size_t i = 0; i < grids.front()->cells.size(); ++i) {
            double product = 1;
            for (const auto& g : grids) {
                const Scalar& v = g->cells[i];
                if (const auto* e = error_of(v)) return Scalar(*e);
                const auto* d = std::get_if<double>(&v);
                // Whatever is not a number counts as 0, booleans included. So SUMPRODUCT(A1:A3>1)
                // is 0, while SUMPRODUCT((A1:A3>1)*1) counts the matches, because the
                // multiplication has made numbers of them.
                product *= d ? *d : 0;
            }
            total += product;
        }
        if (!std::isfinite(total)) return Scalar(err("#NUM!"));
        return Scalar(total);
    }

    // The position of wanted among n values read by at(i): exact (the first equal one) or,
    // in ascending data, the last one not above it; in descending data the last one not
    // below it. The data are taken as sorted, as the spreadsheet application does.
    template <typename At>
    static std::optional<std::size_t> position(const Scalar& wanted, std::size_t count, int mode,
                                               At&& at) {
        if (mode == 0) {
            for (std::size_t i = 0; i < count; ++i)
                if (exact_match(wanted, at(i))) return i;
            return std::nullopt;
        }
        std::optional<std::size_t> found;
        for (std::size_t i = 0; i < count; ++i) {
            const Scalar v = at(i);
            // Values of another type, such as blanks or a heading above numbers, are stepped over
            // and do not end the search.
            if (v.index() != wanted.index() || error_of(v)) continue;
            const int c = compare(v, wanted);
            // For 10, 20, 30 and a wanted 25 the search keeps 10, then 20, and stops at 30, giving
            // position 1 counted from zero. Among equal values the last is taken, where exact mode
            // takes the first.
            if (mode > 0 ? c <= 0 : c >= 0)
                found = i;
            else
                break;
        }
        return found;
    }

    Operand lookup(const Node& n, bool horizontal) {
        Scalar wanted = scalar(eval(n.operands[0], false));
        if (const auto* e = error_of(wanted)) return Scalar(*e);
        // An empty cell is looked up as the number 0, whereas MATCH answers #N/A for it.
        if (std::holds_alternative<Empty>(wanted)) wanted = 0.0;
        const Operand table = eval(n.operands[1], false);
        if (std::holds_alternative<Scalar>(table)) {
            const Scalar& s = std::get<Scalar>(table);
            return Scalar(error_of(s) ? *error_of(s) : err("#N/A"));
        }
        const auto which = number_arg(n.operands[2]);
        if (const auto* e = std::get_if<ErrorValue>(&which)) return Scalar(*e);
        // Approximate when the fourth argument is absent. When it is there but blank, as in
        // VLOOKUP(A1,B1:C9,2,), it reads as FALSE and the match is exact.
        bool approximate = true;
        if (n.operands.size() > 3) {
            const auto b = to_bool(scalar(eval(n.operands[3], false)));
            if (const auto* e = std::get_if<ErrorValue>(&b)) return Scalar(*e);
            approximate = std::get<bool>(b);
        }
        const auto g = grid(table);
        const double k = std::trunc(std::get<double>(which));
        // across is the number of lines the third argument may choose from, along the number of
        // keys to search. VLOOKUP in B2:D10 has 3 and 9, so column 4 gives #REF!. The choice is
        // cut to a whole number first: 2.9 means 2.
        const std::size_t across = horizontal ? g->rows : g->columns;
        const std::size_t along = horizontal ? g->columns : g->rows;
        if (k < 1) return Scalar(err("#VALUE!"));
        if (k > static_cast<double>(across)) return Scalar(err("#REF!"));
        const auto key = [&](std::size_t i) { return horizontal ? g->at(0, i) : g->at(i, 0); };
        const auto found = position(wanted, along, approximate ? 1 : 0, key);
        if (!found) return Scalar(err("#N/A"));
        const std::size_t other = static_cast<std::size_t>(k) - 1;
        return Scalar(horizontal ? g->at(other, *found) : g->at(*found, other));
    }

    // From a range it returns a smaller range without reading cells, so SUM(INDEX(A1:C3,0,2)) adds
    // up B1:B3. A number that is 0, blank or absent keeps the full extent in that direction.
    Operand index(const Node& n) {
        const Operand table = eval(n.operands[0], false);
        if (const auto* s = std::get_if<Scalar>(&table); s && error_of(*s)) return table;
        std::array<double, 2> at{0, 0};
        for (std::size_t i = 1; i < n.operands.size(); ++i) {
            const auto d = number_arg(n.operands[i]);
            if (const auto* e = std::get_if<ErrorValue>(&d)) return Scalar(*e);
            at[i - 1] = std::trunc(std::get<double>(d));
            if (at[i - 1] < 0) return Scalar(err("#VALUE!"));
        }
        std::size_t rows = 1, columns = 1;
        if (const auto* a = std::get_if<Area>(&table)) {
            rows = a->rows();
            columns = a->columns();
        } else if (const auto* g = std::get_if<std::shared_ptr<const Grid>>(&table)) {
            rows = (*g)->rows;
            columns = (*g)->columns;
        }
        double r = at[0], c = at[1];
        // One row: the single number chooses the column.
        if (n.operands.size() == 2 && rows == 1 && columns > 1) std::swap(r, c);
        if (r > static_cast<double>(rows) || c > static_cast<double>(columns))
            return Scalar(err("#REF!"));
        if (const auto* a = std::get_if<Area>(&table)) {
            Area out = *a;
            if (r > 0) out.first.row = out.last.row = a->first.row + static_cast<int>(r) - 1;
            if (c > 0)
                out.first.column = out.last.column = a->first.column + static_cast<int>(c) - 1;
            return out;
        }
        const auto g = grid(table);
        // From an array a whole row or column is not handed back, so 0 gives #VALUE! unless the
        // array holds just one value.
        if (r == 0 || c == 0) {
            if (g->rows * g->columns == 1) return Scalar(g->cells.front());
            return Scalar(err("#VALUE!"));
        }
        return Scalar(g->at(static_cast<std::size_t>(r) - 1, static_cast<std::size_t>(c) - 1));
    }

    Operand match(const Node& n) {
        Scalar wanted = scalar(eval(n.operands[0], false));
        if (const auto* e = error_of(wanted)) return Scalar(*e);
        if (std::holds_alternative<Empty>(wanted)) return Scalar(err("#N/A"));
        const Operand where = eval(n.operands[1], false);
        int mode = 1;
        if (n.operands.size() > 2) {
            const auto d = number_arg(n.operands[2]);
            if (const auto* e = std::get_if<ErrorValue>(&d)) return Scalar(*e);
            const double m = std::get<double>(d);
            // The sign alone matters: 0.5 searches ascending data just as 1 does.
            mode = m > 0 ? 1 : m < 0 ? -1 : 0;
        }
        const auto g = grid(where);
        // With a single row or column, reading order and position are the same, so the flat list
        // of cells can be searched directly.
        if (g->rows != 1 && g->columns != 1) return Scalar(err("#N/A"));
        const auto found =
            position(wanted, g->cells.size(), mode, [&](std::size_t i) { return g->cells[i]; });
        if (!found) return Scalar(err("#N/A"));
        return Scalar(static_cast<double>(*found + 1));
    }

    const Formula::Context& c_;
    std::vector<Frame> frames_;
    mutable std::size_t held_ = 0;
};

// A new evaluator for each call, so the frames and the count of held values start afresh and one
// formula can be evaluated repeatedly with different contexts.
CellValue Formula::evaluate(const Context& context) const {
    return FormulaEvaluator(*this, context).run();
}

CellValue Formula::evaluate(const CellReader& read, int row_offset, int column_offset,
                            const RangeReader& read_range) const {
    // The name lookup and the array flag keep the defaults of Context.
    Context c;
    c.read = read;
    c.read_range = read_range;
    c.row_offset = row_offset;
    c.column_offset = column_offset;
    return evaluate(c);
}

// ---- Printing ---------------------------------------------------------------------------

namespace {

// Must agree with the parser's levels, from comparison at 1 to the signs at 7, or printed text
// would read back as another tree. Values, references and calls get 8 and are not bracketed.
int precedence(Kind k) {
    switch (k) {
    case Kind::equal:
    case Kind::not_equal:
    case Kind::less:
    case Kind::less_equal:
    case Kind::greater:
    case Kind::greater_equal: return 1;
    case Kind::concat: return 2;
    case Kind::add:
    case Kind::subtract: return 3;
    case Kind::multiply:
    case Kind::divide: return 4;
    case Kind::power: return 5;
    case Kind::percent: return 6;
    case Kind::negate:
    case Kind::plus: return 7;
    default: return 8;
    }
}

const char* operator_text(Kind k) {
    switch (k) {
    case Kind::equal: return "=";
    case Kind::not_equal: return "<>";
    case Kind::less: return "<";
    case Kind::less_equal: return "<=";
    case Kind::greater: return ">";
    case Kind::greater_equal: return ">=";
    case Kind::concat: return "&";
    case Kind::add: return "+";
    case Kind::subtract: return "-";
    case Kind::multiply: return "*";
    case Kind::divide: return "/";
    default: return "^";
    }
}

// Quotes are used when a name is empty, starts with a digit or contains anything but letters,
// digits, underscores and points. The workbook number then goes inside them, as in '[1]Jan''s
// blad'!, where the apostrophe is doubled. The parser reads both forms back.
std::string sheet_prefix(const Reference& r) {
    const std::string link = r.link ? "[" + std::to_string(r.link) + "]" : "";
    if (!r.sheet) return link;
    bool plain = !r.sheet->empty() && !std::isdigit(static_cast<unsigned char>(r.sheet->front()));
    for (char c : *r.sheet)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '.') plain = false;
    if (plain) return link + *r.sheet + "!";
    std::string quoted = "'" + link;
    for (char c : *r.sheet) quoted += c == '\'' ? std::string("''") : std::string(1, c);
    return quoted + "'!";
}

// The counterpart of FormulaEvaluator::shifted. It needs no test for defined names, because those
// are printed by name and their definitions are not entered.
int shift_for_text(int value, bool absolute, int offset, int limit) {
    if (absolute) return value;
    const int v = value + offset;
    if (v < 1 || v > limit)
        throw UnsupportedFormula("een gedeelde formule schuift een verwijzing van het blad af");
    return v;
}

}  // namespace

std::string Formula::to_text(int row_offset, int column_offset) const {
    auto cell = [](CellRef at, bool row_abs, bool col_abs) {
        return (col_abs ? "$" : "") + column_name(at.column) + (row_abs ? "$" : "") +
               std::to_string(at.row);
    };
    // Held in a std::function so that the lambda can call itself. The offsets affect references
    // alone, and the text has no leading =.
    std::function<std::string(std::size_t)> print = [&](std::size_t index) -> std::string {
        const Node& n = nodes_[index];
        // A child is bracketed when it binds more loosely, or equally on the right of a
        // left-associative operator.
        auto operand = [&](std::size_t child, bool right) {
            // The parser groups to the left, so 1-(2-3) needs its brackets on the right and
            // (1-2)-3 does not need them on the left. An equal level on the right is bracketed for
            // + as well, which keeps the tree the same when read back.
            const int mine = precedence(n.kind), theirs = precedence(nodes_[child].kind);
            const std::string text = print(child);
            return (right ? theirs <= mine : theirs < mine) ? "(" + text + ")" : text;
        };
        switch (n.kind) {
        case Kind::number: {
            char buf[64];
            // Writes the shortest digits that read back as the same double, where number_text
            // stops at 15 digits and may lose the last ones.
            const auto [ptr, ec] = std::to_chars(buf, buf + sizeof buf, n.number);
            return ec == std::errc() ? std::string(buf, ptr) : std::string("0");
        }
        case Kind::text: {
            std::string out = "\"";
            for (char c : n.text) out += c == '"' ? std::string("\"\"") : std::string(1, c);
            return out + "\"";
        }
        case Kind::boolean: return n.number != 0 ? "TRUE" : "FALSE";
        case Kind::error:
        case Kind::name: return n.text;
        case Kind::missing: return "";
        case Kind::reference: {
            const Reference& r = n.reference;
            const auto move = [&](CellRef at, bool row_abs, bool col_abs) {
                return CellRef{shift_for_text(at.row, row_abs, row_offset, kMaxRows),
                               shift_for_text(at.column, col_abs, column_offset, kMaxColumns)};
            };
            std::string text =
                sheet_prefix(r) + cell(move(r.first, r.first_row_absolute, r.first_column_absolute),
                                       r.first_row_absolute, r.first_column_absolute);
            if (r.is_range)
                text += ":" + cell(move(r.last, r.last_row_absolute, r.last_column_absolute),
                                   r.last_row_absolute, r.last_column_absolute);
            return text;
        }
        // A sign binds tighter than ^, so the negative of 2^3 is printed as -(2^3); without
        // brackets it would read back as (-2)^3.
        case Kind::negate: return "-" + operand(n.operands[0], false);
        case Kind::plus: return "+" + operand(n.operands[0], false);
        case Kind::percent: return operand(n.operands[0], false) + "%";
        case Kind::call: {
            std::string text = n.text + "(";
            for (std::size_t i = 0; i < n.operands.size(); ++i)
                text += (i ? "," : "") + print(n.operands[i]);
            return text + ")";
        }
        default:
            return operand(n.operands[0], false) + operator_text(n.kind) +
                   operand(n.operands[1], true);
        }
    };
    return print(root_);
}

}  // namespace slik::xlsx
