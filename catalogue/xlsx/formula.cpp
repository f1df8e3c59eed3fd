/*
 * Reads spreadsheet formula text, in English or Dutch notation, into a tree, computes the tree's
 * value from cells supplied by callbacks, and prints it back as text. The parser appends each node
 * to one flat vector after its operands, so operands have lower indexes than their parent and the
 * root comes last. Function names and error codes are stored in English whichever notation was
 * read. Evaluation passes references around as unread areas until cells are needed. Spreadsheet
 * errors such as #N/A travel as values, while a formula the engine cannot handle throws
 * UnsupportedFormula. Shared-formula offsets are applied when evaluating or printing, so one tree
 * can serve many cells.
 */
#include "catalogue/xlsx/formula.hpp"

#include "catalogue/xlsx/formula_functions.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace slik::xlsx {

using namespace detail;

namespace {

using Kind = Formula::Node::Kind;

// The index ties this table to kDutchErrorCodes: both dutch_error_code and error_value translate
// by position, so a code must be added to both at the same place. No code in either table is the
// start of another, which lets error_value accept the first one that fits.
constexpr std::array<const char*, 7> kErrorCodes = {"#DIV/0!", "#N/A",  "#NAME?", "#NULL!",
                                                    "#NUM!",   "#REF!", "#VALUE!"};
// As a Dutch spreadsheet program shows them, in the order of kErrorCodes.
constexpr std::array<const char*, 7> kDutchErrorCodes = {"#DEEL/0!", "#N/B",   "#NAAM?",  "#LEEG!",
                                                         "#GETAL!",  "#VERW!", "#WAARDE!"};

// Works byte by byte, so the result has the length of the input. The cast to unsigned char is
// needed because toupper is undefined for negative values, which the bytes of accented UTF-8
// letters become where char is signed.
std::string upper_ascii(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

}  // namespace

// Upper-cases before looking for the prefix, so "_xlfn." in the spelling used by files is removed
// too; 6 is the length of that prefix. A name absent from the function table gives nullopt, not an
// exception.
std::optional<std::string> dutch_function_name(std::string_view english) {
    std::string upper = upper_ascii(english);
    if (upper.starts_with("_XLFN.")) upper.erase(0, 6);
    if (const FunctionInfo* f = find_function(upper)) return std::string(f->dutch);
    return std::nullopt;
}

// Looks only in the Dutch names and removes no prefix; an unknown name gives nullopt.
std::optional<std::string> english_function_name(std::string_view dutch) {
    if (const FunctionInfo* f = find_dutch_function(upper_text(dutch))) return std::string(f->name);
    return std::nullopt;
}

std::vector<FunctionDescription> formula_functions() {
    std::vector<FunctionDescription> out;
    for (const FunctionInfo& f : function_table()) out.push_back({f.name, f.dutch, f.edges});
    return out;
}

// A code that is not in the table comes back unchanged, so the printer can pass through whatever
// an error node holds. For example "#N/A" stands at index 1 and gives "#N/B".
std::string dutch_error_code(const std::string& code) {
    for (std::size_t i = 0; i < kErrorCodes.size(); ++i)
        if (code == kErrorCodes[i]) return kDutchErrorCodes[i];
    return code;
}

// ---- Parsing ----------------------------------------------------------------------------

class FormulaParser {
public:
    // The text is kept as a view and not copied, so the caller's characters must outlive the
    // parser. Formula::parse creates and runs the parser in one expression, which keeps to this.
    FormulaParser(std::string_view text, Notation notation)
        : s_(text), dutch_(notation == Notation::dutch) {}

    // Runs once for each parser, since the finished formula is moved out. One leading "=" is
    // optional. Whatever remains after a complete expression is an error; a leftover argument
    // separator, as in A1:A2,C1:C2, gets its own message because it means a union of ranges.
    Formula run() {
        skip_blanks();
        if (peek() == '=') ++pos_;
        f_.root_ = comparison();
        skip_blanks();
        if (pos_ != s_.size()) {
            if (peek() == (dutch_ ? ';' : ','))
                fail("een vereniging van bereiken (zoals A1:A2" + std::string(1, peek()) +
                     "C1:C2) kent Slikwijzer niet");
            fail("onverwacht \"" + std::string(s_.substr(pos_, 10)) + "\"");
        }
        return std::move(f_);
    }

private:
    // Bounds two things: how deep the parser calls itself, through DepthGuard, and how high the
    // tree grows, through add(). The second matters after parsing as well, because the evaluator
    // and the printer recurse over the tree.
    static constexpr int kMaxDepth = 100;
    using Node = Formula::Node;

    [[noreturn]] void fail(const std::string& why) const { throw UnsupportedFormula(why); }
    // Gives '\0' beyond the end, so callers can look one or two characters ahead without testing
    // the length. A '\0' inside the text looks the same as the end to them.
    char peek(std::size_t ahead = 0) const {
        return pos_ + ahead < s_.size() ? s_[pos_ + ahead] : '\0';
    }
    // English notation takes ";" between arguments as well as ",". Dutch takes ";" only, because
    // there the comma is the decimal sign.
    bool separator(char c) const { return dutch_ ? c == ';' : c == ',' || c == ';'; }
    void skip_blanks() {
        while (pos_ < s_.size() &&
               (s_[pos_] == ' ' || s_[pos_] == '\n' || s_[pos_] == '\r' || s_[pos_] == '\t'))
            ++pos_;
    }
    // The operands must already be in nodes_, since their depth is read here. A chain such as
    // 1+1+1 is built in a loop and adds a tree level for every operator without deeper parser
    // calls, so DepthGuard alone would not limit it. The size test comes before the push, which
    // keeps the tree at 4000 nodes at most.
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
    // Counts the open calls of comparison() and prefix() and takes the count back on every way
    // out. Each pair of brackets passes through both, so it costs two: 49 nested pairs around a
    // number reach 2 + 2*49 = 100 and are accepted, 50 are refused. If the constructor throws, the
    // destructor does not run, but the exception ends the parse anyway.
    struct DepthGuard {
        explicit DepthGuard(FormulaParser& p) : p_(p) {
            if (++p_.depth_ > kMaxDepth) p_.fail("de formule is te diep genest");
        }
        ~DepthGuard() { --p_.depth_; }
        FormulaParser& p_;
    };

    // The loosest level of the grammar. Each level first reads an operand from the next tighter
    // one and then loops over its own operators: comparison, concatenation, additive,
    // multiplicative, power, postfix, prefix, primary. The precedence() table of the printer must
    // keep the same order.
    std::size_t comparison() {
        DepthGuard guard(*this);
        std::size_t left = concatenation();
        for (;;) {
            skip_blanks();
            Kind kind;
            // Two characters are looked at because "<>", "<=" and ">=" have to be tried before "<"
            // and ">". Otherwise "<>" would be taken as "<" and the ">" left over would fail as an
            // operand.
            const char c = peek(), d = peek(1);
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
            // The tree so far becomes the left child, which makes the operators group from the
            // left: 1<2=TRUE is read as (1<2)=TRUE.
            left = binary(kind, left, concatenation());
        }
    }
    // Binds more loosely than arithmetic, so "a"&1+2 joins "a" with 3, and more tightly than a
    // comparison, so "a"&"b"="ab" compares the joined text.
    std::size_t concatenation() {
        std::size_t left = additive();
        for (;;) {
            skip_blanks();
            if (peek() != '&') return left;
            ++pos_;
            left = binary(Kind::concat, left, additive());
        }
    }
    // The loop groups from the left: 5-2-1 becomes (5-2)-1 = 2. Reading the right side through
    // additive() instead would give 5-(2-1) = 4.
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
    // Multiplication and division share one level and group from the left, so 6/2*3 is (6/2)*3 =
    // 9.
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
        // Both sides are read by postfix(), so a sign or a percent sign needs no brackets there:
        // 2^-1 gives 0.5. With the loop, 2^3^2 becomes 8^2 = 64.
        std::size_t left = postfix();
        for (;;) {
            skip_blanks();
            if (peek() != '^') return left;
            ++pos_;
            left = binary(Kind::power, left, postfix());
        }
    }
    // Percent signs can be repeated, each wrapping the operand once more, so 50%% is 0.005. The
    // sign has already been read by prefix(), so -50% is the percent of -50.
    std::size_t postfix() {
        std::size_t operand = prefix();
        for (;;) {
            // Remembers where the operand ended, because blanks only mean something when they
            // stand right after a reference and another reference seems to follow. In "A1 + B1"
            // the blanks are simply skipped; "A1 B1" is refused here with a message about
            // intersections.
            const std::size_t before = pos_;
            skip_blanks();
            // A space between two references is the intersection operator.
            if (pos_ > before && f_.nodes_[operand].kind == Kind::reference &&
                (std::isalpha(static_cast<unsigned char>(peek())) || peek() == '$' ||
                 peek() == '\''))
                fail(
                    "de doorsnede van bereiken (een spatie tussen twee verwijzingen, zoals "
                    "A1:B5 B2:C3) kent Slikwijzer niet");
            if (peek() != '%') return operand;
            ++pos_;
            operand = unary_node(Kind::percent, operand);
        }
    }
    // Unary minus binds tighter than ^: -2^2 is 4.
    std::size_t prefix() {
        // The guard is needed because signs recurse without passing through comparison(): a long
        // row of minus signs would otherwise deepen the call stack unchecked. A plus keeps its own
        // node, so it is printed again and still turns its operand into a number.
        DepthGuard guard(*this);
        skip_blanks();
        const char c = peek();
        if (c == '-' || c == '+') {
            ++pos_;
            return unary_node(c == '-' ? Kind::negate : Kind::plus, prefix());
        }
        return primary();
    }
    // Chooses by the first character alone, apart from a digit, which may open a number or whole
    // rows such as 2:3. Each branch starts with pos_ still on that character.
    std::size_t primary() {
        skip_blanks();
        const char c = peek();
        if (c == '(') {
            ++pos_;
            const std::size_t inner = comparison();
            skip_blanks();
            // Arguments of a function are separated inside call(), which consumes its own opening
            // bracket. A separator met here therefore stands in plain brackets and can only mean a
            // union of ranges.
            if (separator(peek()) && (dutch_ ? peek() == ';' : peek() == ','))
                fail("een vereniging van bereiken (zoals (A1:A2" + std::string(1, peek()) +
                     "C1:C2)) kent Slikwijzer niet");
            if (peek() != ')') fail("er ontbreekt een \")\"");
            ++pos_;
            // Brackets leave no node of their own. The printer puts them back where precedence
            // asks for them, so (1+2)*3 keeps its brackets while (1*2)+3 prints as 1*2+3.
            return inner;
        }
        if (std::isdigit(static_cast<unsigned char>(c))) {
            // Has to be asked before number(), which would take the 2 of "2:3" as a value and
            // leave ":3" behind.
            if (whole_rows_ahead()) return cell_or_range(Reference{});
            return number();
        }
        if (c == '.' || (dutch_ && c == ',')) return number();
        if (c == '"') return text();
        if (c == '#') return error();
        if (c == '{') return array();
        // Bytes from 0x80 up start a word, so that defined names can begin with a non-ASCII letter
        // in UTF-8. References starting with "$", a link such as [1] and quoted sheet names also
        // begin in word().
        if (c == '[' || c == '\'' || std::isalpha(static_cast<unsigned char>(c)) || c == '$' ||
            c == '_' || c == '\\' || static_cast<unsigned char>(c) >= 0x80)
            return word();
        fail(c == '\0' ? "de formule houdt onverwacht op"
                       : std::string("onverwacht teken \"") + c + "\"");
    }
    // "2:3" or "2:$3": whole rows.
    bool whole_rows_ahead() const {
        // Only looks ahead and leaves pos_ alone. "2:3" and "2:$3" answer true, "2" and "2:B3"
        // false. Rows written with a leading "$", as in $2:3, do not come here; word() recognises
        // those.
        std::size_t i = pos_;
        while (i < s_.size() && std::isdigit(static_cast<unsigned char>(s_[i]))) ++i;
        if (i >= s_.size() || s_[i] != ':') return false;
        ++i;
        if (i < s_.size() && s_[i] == '$') ++i;
        return i < s_.size() && std::isdigit(static_cast<unsigned char>(s_[i]));
    }
    // Copies the number into a buffer with a "." as decimal sign, whatever the notation, because
    // from_chars accepts no other and ignores the locale. In Dutch notation "1,5" thus becomes
    // "1.5". Array constants use this as well, after removing the sign themselves.
    double number_value() {
        const std::size_t start = pos_;
        std::string digits;
        const char point = dutch_ ? ',' : '.';
        while (std::isdigit(static_cast<unsigned char>(peek()))) digits += s_[pos_++];
        if (peek() == point) {
            digits += '.';
            ++pos_;
            while (std::isdigit(static_cast<unsigned char>(peek()))) digits += s_[pos_++];
        }
        // The "e" belongs to the number only when digits follow, with or without a sign, as in 2E3
        // or 2E-3. Otherwise it is left unread.
        if ((peek() == 'e' || peek() == 'E') &&
            (std::isdigit(static_cast<unsigned char>(peek(1))) ||
             ((peek(1) == '+' || peek(1) == '-') &&
              std::isdigit(static_cast<unsigned char>(peek(2)))))) {
            digits += s_[pos_++];
            if (peek() == '+' || peek() == '-') digits += s_[pos_++];
            while (std::isdigit(static_cast<unsigned char>(peek()))) digits += s_[pos_++];
        }
        // Dutch "1.5" would otherwise stop after the 1 with a message about an unexpected
        // character; this tells the user to write a comma.
        if (dutch_ && peek() == '.' && std::isdigit(static_cast<unsigned char>(peek(1))))
            fail("schrijf decimalen met een komma, zoals 1,5 (een punt staat niet in een getal)");
        double value = 0;
        const auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value,
                                               std::chars_format::general);
        // Refuses a sign without digits in an array constant, a lone decimal sign and a value too
        // large for a double, such as 1e999. The whole buffer must have been used.
        if (digits.empty() || ec != std::errc() || ptr != digits.data() + digits.size() ||
            !std::isfinite(value)) {
            pos_ = start;
            fail("een getal is onleesbaar");
        }
        return value;
    }
    std::size_t number() {
        Node n;
        n.number = number_value();
        return add(std::move(n));
    }
    // Starts on the opening quote and ends just past the closing one. Two quotes in a row stand
    // for one in the text, so "a""b" yields a"b. Reaching the end of the formula first is an
    // error.
    std::string text_value() {
        ++pos_;
        std::string out;
        for (;;) {
            if (pos_ >= s_.size()) fail("een tekst tussen aanhalingstekens is niet afgesloten");
            const char c = s_[pos_++];
            if (c == '"') {
                if (peek() == '"') {
                    out += '"';
                    ++pos_;
                    continue;
                }
                break;
            }
            out += c;
        }
        return out;
    }
    std::size_t text() {
        Node n;
        n.kind = Kind::text;
        n.text = text_value();
        return add(std::move(n));
    }
    // Dutch notation accepts both spellings, English only its own, and case does not matter. The
    // English code is what goes into the tree, so evaluation need not know which notation was
    // read. At the end of the text substr gives a shorter piece, which equals no code.
    std::string error_value() {
        for (std::size_t i = 0; i < kErrorCodes.size(); ++i) {
            for (const char* code : {kErrorCodes[i], dutch_ ? kDutchErrorCodes[i] : nullptr}) {
                if (!code) continue;
                const std::string_view c(code);
                if (upper_ascii(s_.substr(pos_, c.size())) == c) {
                    pos_ += c.size();
                    return kErrorCodes[i];
                }
            }
        }
        fail("onbekende foutwaarde \"" + std::string(s_.substr(pos_, 8)) + "\"");
    }
    std::size_t error() {
        Node n;
        n.kind = Kind::error;
        n.text = error_value();
        return add(std::move(n));
    }
    // {1,2;3,4}: rows apart by ";", the values in a row by "," ("\" in the Dutch way).
    std::size_t array() {
        // The elements are added as nodes one by one in reading order, and the array node follows
        // with their indexes. {1,2;3,4} gives four operands and array_columns 2; the evaluator
        // derives the two rows from 4/2.
        ++pos_;
        const char column_separator = dutch_ ? '\\' : ',';
        Node n;
        n.kind = Kind::array;
        std::size_t in_row = 0;
        for (;;) {
            skip_blanks();
            Node e;
            const char c = peek();
            if (c == '-' || c == '+' || std::isdigit(static_cast<unsigned char>(c)) || c == '.' ||
                (dutch_ && c == ',')) {
                // The sign is folded into the value, so an element stays a single constant node.
                // The printer depends on this, as it handles only numbers, texts, booleans and
                // errors inside an array.
                const bool negative = c == '-';
                if (c == '-' || c == '+') ++pos_;
                e.number = number_value();
                if (negative) e.number = -e.number;
            } else if (c == '"') {
                e.kind = Kind::text;
                e.text = text_value();
            } else if (c == '#') {
                e.kind = Kind::error;
                e.text = error_value();
            } else {
                const std::size_t start = pos_;
                while (std::isalpha(static_cast<unsigned char>(peek()))) ++pos_;
                const std::string w = upper_ascii(s_.substr(start, pos_ - start));
                if (w == "TRUE" || (dutch_ && w == "WAAR")) {
                    e.kind = Kind::boolean;
                    e.number = 1;
                } else if (w == "FALSE" || (dutch_ && w == "ONWAAR")) {
                    e.kind = Kind::boolean;
                } else {
                    pos_ = start;
                    fail(
                        "in een matrixconstante ({...}) staan alleen getallen, teksten, WAAR, "
                        "ONWAAR en foutwaarden");
                }
            }
            n.operands.push_back(add(std::move(e)));
            ++in_row;
            skip_blanks();
            if (peek() == column_separator) {
                ++pos_;
                continue;
            }
            if (peek() == ';' || peek() == '}') {
                // The first finished row fixes the width. An element has just been read, so in_row
                // is at least 1 and 0 can serve as "not yet known". Each later row must match:
                // {1,2;3} fails.
                if (n.array_columns == 0) n.array_columns = in_row;
                if (in_row != n.array_columns)
                    fail("de rijen van een matrixconstante ({...}) zijn niet even lang");
                in_row = 0;
                // Consumes the ";" or the "}" in either case and stops only at the "}".
                if (s_[pos_++] == '}') break;
                continue;
            }
            fail("een matrixconstante ({...}) is niet afgesloten met \"}\"");
        }
        return add(std::move(n));
    }
    // Decides where a word ends and also, in bound(), whether a reference is followed by something
    // that does not belong to it. The characters "!", ":", "[" and "(" are left out, because
    // word() looks for them after a word.
    static bool word_char(char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.' || c == '$' ||
               c == '\\' || static_cast<unsigned char>(c) >= 0x80;
    }
    [[noreturn]] void table_reference() const {
        fail(
            "tabelverwijzingen (zoals Tabel1[Prijs]) kent Slikwijzer niet; verwijs naar de "
            "cellen zelf, zoals B2:B20");
    }
    // May return an empty string without moving, so callers must test for that before relying on a
    // name.
    std::string plain_word() {
        const std::size_t start = pos_;
        while (pos_ < s_.size() && word_char(s_[pos_])) ++pos_;
        return std::string(s_.substr(start, pos_ - start));
    }
    // Sets the sheet of ref, and the last sheet of a 3-D reference ("Blad1:Blad3").
    void set_sheets(Reference& ref, const std::string& name) {
        // Receives quoted names, where one pair of quotes holds both sheets, as in 'Blad 1:Blad
        // 3'!B2. The unquoted form is split in word(), since plain_word() stops at the colon.
        // Without a colon last_sheet stays unset, which marks an ordinary reference.
        const std::size_t colon = name.find(':');
        if (colon == std::string::npos) {
            ref.sheet = name;
            return;
        }
        ref.sheet = name.substr(0, colon);
        ref.last_sheet = name.substr(colon + 1);
        if (ref.sheet->empty() || ref.last_sheet->empty()) fail("een bladnaam is leeg");
    }
    // Sorts out everything that starts like a word by trying the meanings in a fixed order: link,
    // quoted sheet, sheet before "!", 3-D sheets, table, function, cell, boolean and last a
    // defined name. Each earlier test takes words that a later one would also accept, so the order
    // carries meaning.
    std::size_t word() {
        Reference ref;
        bool prefixed = false;
        if (peek() == '[') {
            ref.link = link_index();
            prefixed = true;
        }
        if (peek() == '\'') {
            std::string name = quoted();
            // The link may stand inside the quotes, as in '[1]Blad 1'!A1, or in front of them, but
            // not in both places. It is cut off here so that only the sheet name remains.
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
            set_sheets(ref, name);
            return cell_or_range(std::move(ref));
        }
        const std::size_t start = pos_;
        std::string w = plain_word();
        if (w.empty()) fail("hier hoort een naam");
        if (peek() == '!') {
            ++pos_;
            ref.sheet = std::move(w);
            return cell_or_range(std::move(ref));
        }
        if (peek() == ':') {
            // "Blad1:Blad3!B2": a 3-D reference.
            const std::size_t colon = pos_++;
            // This reads on tentatively. "Blad1:Blad3!B2" and "A1:B2" look alike up to the end of
            // the second word, and only a "!" after it makes the first two words sheets.
            const std::string last = plain_word();
            if (!last.empty() && peek() == '!') {
                ++pos_;
                ref.sheet = std::move(w);
                ref.last_sheet = last;
                return cell_or_range(std::move(ref));
            }
            // Not a pair of sheets, so go back to the colon. The tests below need it there: the
            // "C" of "C:D" counts as a column only when ":" follows.
            pos_ = colon;
        }
        if (prefixed) {
            // "[1]!naam": a name defined in another workbook.
            fail("namen uit een andere werkmap kent Slikwijzer niet");
        }
        if (peek() == '[') table_reference();
        skip_blanks();
        // Comes before the cell test because some function names have the shape of a cell: LOG10
        // is three letters and two digits, and only the bracket tells the two apart.
        if (peek() == '(') return call(w);
        if (is_cell_text(w) || (peek() == ':' && is_column_text(w))) {
            // Goes back to the start of the word because cell_or_range() reads the whole reference
            // itself. This also gives back the blanks skipped above, which postfix() needs to
            // notice a space between two references.
            pos_ = start;
            return cell_or_range(std::move(ref));
        }
        // WAAR and ONWAAR are booleans only in Dutch notation; in English notation they stay
        // ordinary names.
        const std::string upper = upper_ascii(w);
        if (upper == "TRUE" || upper == "FALSE" ||
            (dutch_ && (upper == "WAAR" || upper == "ONWAAR"))) {
            Node n;
            n.kind = Kind::boolean;
            n.number = upper == "TRUE" || upper == "WAAR" ? 1 : 0;
            return add(std::move(n));
        }
        Node n;
        n.kind = Kind::name;
        // The name keeps the spelling of the formula. Whether it exists is asked only during
        // evaluation, where an unknown name gives #NAME?.
        n.text = std::move(w);
        return add(std::move(n));
    }
    // Tests the shape alone: one to three letters and at least one digit, each part optionally
    // after a "$". "ABCD1" is therefore a name, and "A0" passes here but is refused by bound(),
    // which checks the limits of the sheet.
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
    // "C" or "$C" before ":", or "$2" (a row): one side of whole columns or rows.
    static bool is_column_text(std::string_view w) {
        // A bare number such as "2" does not qualify, as text starting with a digit never reaches
        // word(). A word with both letters and digits is left to is_cell_text().
        std::size_t i = w.starts_with("$") ? 1 : 0;
        std::size_t letters = 0, digits = 0;
        while (i < w.size() && std::isalpha(static_cast<unsigned char>(w[i]))) ++i, ++letters;
        while (i < w.size() && std::isdigit(static_cast<unsigned char>(w[i]))) ++i, ++digits;
        return i == w.size() && ((letters >= 1 && letters <= 3 && digits == 0) ||
                                 (letters == 0 && digits >= 1 && w.starts_with("$")));
    }
    // Dutch notation tries the Dutch names first and then the English ones, so an English name is
    // understood there too. The order decides for a word that would be found in both.
    const FunctionInfo* function_named(const std::string& upper) const {
        if (dutch_)
            if (const FunctionInfo* f = find_dutch_function(upper)) return f;
        return find_function(upper);
    }
    // Entered with pos_ on the opening bracket. The node stores the English table name without
    // prefix, which is what the evaluator compares with and what the printer looks up again.
    std::size_t call(const std::string& written) {
        std::string upper = upper_text(written);
        // Files may put both prefixes before a newer function, "_xlfn._xlws." in that order, so
        // the first must be gone before the second can be recognised. Each is 6 characters long.
        if (upper.starts_with("_XLFN.")) upper.erase(0, 6);
        if (upper.starts_with("_XLWS.")) upper.erase(0, 6);
        const FunctionInfo* info = function_named(upper);
        if (!info) fail("de functie " + upper + " kent Slikwijzer niet");
        const std::string shown = dutch_ ? info->dutch : info->name;
        ++pos_;
        Node n;
        n.kind = Kind::call;
        n.text = info->name;
        skip_blanks();
        // An empty pair of brackets has to be caught before the loop, which would otherwise add a
        // missing argument: F() has no operands, while F(,) has two missing ones.
        if (peek() != ')') {
            for (;;) {
                skip_blanks();
                // An argument left out still takes its place, so the later ones keep their
                // positions. In F(1,) the loop reads 1, passes the comma, meets ")" and adds a
                // missing node, which makes two operands.
                if (separator(peek()) || peek() == ')') {
                    Node missing;
                    missing.kind = Kind::missing;
                    n.operands.push_back(add(std::move(missing)));
                } else {
                    n.operands.push_back(comparison());
                }
                skip_blanks();
                if (separator(peek())) {
                    ++pos_;
                    continue;
                }
                break;
            }
        }
        if (peek() != ')') fail("er ontbreekt een \")\" na " + shown);
        ++pos_;
        // The evaluator indexes its operands without testing the count and relies on this check
        // against the function table. IFS must also have an even number, since it reads them as
        // pairs of condition and value.
        const std::size_t count = n.operands.size();
        const bool pairs = n.text == "IFS";
        if (count < info->min_args || count > info->max_args || (pairs && count % 2 != 0))
            fail(shown + " krijgt " + std::to_string(count) + " argumenten; " +
                 (pairs ? std::string("dat moeten paren van een voorwaarde en een waarde zijn")
                  : info->min_args == info->max_args
                      ? "dat moeten er " + std::to_string(info->min_args) + " zijn"
                  : info->max_args == kMany
                      ? "dat moeten er minstens " + std::to_string(info->min_args) + " zijn"
                      : "dat moeten er " + std::to_string(info->min_args) + " tot " +
                            std::to_string(info->max_args) + " zijn"));
        // TRUE() and FALSE() become the same node as the bare words, and so print without
        // brackets. The argument count has been checked by then.
        if (n.text == "TRUE" || n.text == "FALSE") {
            Node b;
            b.kind = Kind::boolean;
            b.number = n.text == "TRUE" ? 1 : 0;
            return add(std::move(b));
        }
        return add(std::move(n));
    }
    // Accepts a whole number from 1 to 65535 and nothing before or after it. 0 is refused because
    // a link of 0 means this workbook: the printer writes no brackets for it.
    int parse_link(const std::string& digits) {
        int n = 0;
        const auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
        if (ec != std::errc() || ptr != digits.data() + digits.size() || n < 1 || n > 65535)
            fail("een andere werkmap kan alleen met haar nummer worden aangeduid, zoals [1]");
        return n;
    }
    // Starts on the "[" and leaves pos_ just past the "]". The result is the number of the other
    // workbook.
    int link_index() {
        const std::size_t close = s_.find(']', pos_);
        if (close == std::string_view::npos)
            fail("een verwijzing naar een andere werkmap is onleesbaar");
        const std::string inside(s_.substr(pos_ + 1, close - pos_ - 1));
        // "[Prijs]" or "[@Prijs]" not followed by a sheet: a column of a table.
        if (inside.empty() || !std::all_of(inside.begin(), inside.end(), [](char c) {
                return std::isdigit(static_cast<unsigned char>(c));
            })) {
            // Text that is not a number can be a table column or a workbook given by name. Looking
            // past the "]" tells them apart: when a word and "!" follow, parse_link() explains
            // that a number is required; otherwise the message is about tables.
            std::size_t i = close + 1;
            while (i < s_.size() && word_char(s_[i])) ++i;
            if (inside.starts_with("@") || i >= s_.size() || s_[i] != '!') table_reference();
        }
        const int n = parse_link(inside);
        pos_ = close + 1;
        return n;
    }
    // Reads from the opening to the closing quote, turning two quotes in a row into one: 'It''s'
    // gives It's. pos_ ends after the closing quote, where word() expects the "!".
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
    // One side of a reference: a cell, or a column or a row alone.
    struct Bound {
        // Counted from 1; 0 means the part was not written. A row of 0 marks a column alone and a
        // column of 0 a row alone.
        int column = 0, row = 0;
        bool column_absolute = false, row_absolute = false;
    };
    // Reads one side of a reference and checks it against the limits of the sheet. It does not
    // decide whether a column or row alone is allowed; cell_or_range() does, once it knows the
    // other side.
    Bound bound() {
        Bound b;
        b.column_absolute = peek() == '$';
        if (b.column_absolute) ++pos_;
        std::size_t letters = 0;
        while (std::isalpha(static_cast<unsigned char>(peek()))) {
            // Columns count in base 26 without a zero, A being 1 and Z 26: "AB" is 1*26 + 2 = 28.
            // The limit of three letters stops the value from growing before it is compared with
            // kMaxColumns.
            b.column = b.column * 26 + (std::toupper(static_cast<unsigned char>(peek())) - 'A' + 1);
            ++pos_;
            if (++letters > 3) fail("hier hoort een celverwijzing");
        }
        if (letters == 0 && b.column_absolute) {
            // "$2": the $ belongs to the row.
            b.column_absolute = false;
            b.row_absolute = true;
        } else {
            b.row_absolute = peek() == '$';
            if (b.row_absolute) ++pos_;
        }
        long row = 0;
        std::size_t digits = 0;
        while (std::isdigit(static_cast<unsigned char>(peek()))) {
            row = row * 10 + (peek() - '0');
            ++pos_;
            // Stops after seven digits, so the sum cannot overflow however long the run of digits
            // is.
            if (++digits > 7) fail("een rijnummer valt buiten het blad");
        }
        if (letters == 0 && digits == 0) fail("hier hoort een celverwijzing");
        if (b.column > kMaxColumns || (digits > 0 && (row < 1 || row > kMaxRows)))
            fail("een celverwijzing valt buiten het blad");
        // Refuses a reference that runs on into other characters, such as the "B2x" in A1:B2x,
        // instead of quietly reading only its first part.
        if (word_char(peek()) || peek() == '(') fail("hier hoort een celverwijzing");
        b.row = static_cast<int>(row);
        return b;
    }
    std::size_t cell_or_range(Reference ref) {
        const Bound a = bound();
        // A single cell is stored as a range whose two corners are equal, so the evaluator needs
        // no separate case. is_range only records that a colon was written.
        Bound b = a;
        if (peek() == ':') {
            ++pos_;
            b = bound();
            ref.is_range = true;
        }
        // Both sides must be of one kind. C:D has no rows and passes; C:D5 fails because one side
        // has a row, and C:2 because the sides contradict each other. A column or row alone needs
        // the colon.
        const bool column_only = a.row == 0 || b.row == 0;
        const bool row_only = a.column == 0 || b.column == 0;
        if (column_only || row_only) {
            if (!ref.is_range || (column_only && (a.row != 0 || b.row != 0)) ||
                (row_only && (a.column != 0 || b.column != 0)))
                fail("hier hoort een celverwijzing, of hele kolommen (C:D) of rijen (2:3)");
        }
        ref.whole_columns = column_only;
        ref.whole_rows = row_only;
        // The corners stay as written and are put in order only in place(), after shifting,
        // because a fixed and a relative corner can pass each other. $A$5:A1 covers rows 1 to 5
        // where it stands, but 5 to 11 when moved down ten rows.
        ref.first = {column_only ? 1 : a.row, row_only ? 1 : a.column};
        ref.last = {column_only ? kMaxRows : b.row, row_only ? kMaxColumns : b.column};
        ref.first_row_absolute = a.row_absolute;
        ref.first_column_absolute = a.column_absolute;
        ref.last_row_absolute = b.row_absolute;
        ref.last_column_absolute = b.column_absolute;
        Node n;
        n.kind = Kind::reference;
        n.reference = std::move(ref);
        return add(std::move(n));
    }

    // The text being read; pos_ is the next unread byte and may equal its size.
    std::string_view s_;
    bool dutch_ = false;
    std::size_t pos_ = 0;
    int depth_ = 0;
    Formula f_;
};

// The limit counts bytes, including a leading "=". The resulting Formula owns its strings, so the
// text need not outlive this call.
Formula Formula::parse(std::string_view text, Notation notation) {
    if (text.size() > 8192) throw UnsupportedFormula("de formule is te lang");
    return FormulaParser(text, notation).run();
}

// Gives the references in the order they stand in the text, repeated ones included. They are as
// written, without any shared-formula offset, and those inside defined names are not followed.
std::vector<Reference> Formula::references() const {
    std::vector<Reference> out;
    for (const auto& n : nodes_)
        if (n.kind == Kind::reference) out.push_back(n.reference);
    return out;
}

// Repeated names are kept, in the spelling of the formula and in the order of the text.
std::vector<std::string> Formula::names() const {
    std::vector<std::string> out;
    for (const auto& n : nodes_)
        if (n.kind == Kind::name) out.push_back(n.text);
    return out;
}

// Expects the English code, which is what the tree and the evaluator use. Any other text, a Dutch
// code included, gets the general description at the end.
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

// 1,048,576 cells, the most that one area or one array result may span.
constexpr std::size_t kMaxRangeCells = 1u << 20;
// Values held in arrays over one evaluation: SUMPRODUCT over operations on ranges makes a new
// array for every operation.
constexpr std::size_t kMaxArrayValues = 1u << 21;
// Counts frames, not names: the formula itself takes the first. Sixteen names can therefore be
// open inside each other, and entering a seventeenth throws, which is how a name that refers to
// itself is stopped.
constexpr int kMaxNameDepth = 16;

}  // namespace

// Lives for a single evaluation and keeps its state in frames_ and held_. It implements
// OperandAccess so that functions kept elsewhere can read areas and arrays through it. The formula
// and the context are held by address and must outlive it.
class FormulaEvaluator final : public OperandAccess {
public:
    FormulaEvaluator(const Formula& f, const Formula::Context& c) : c_(c) { push(f); }

    // Brings whatever the formula yields down to one cell value. An array gives its first element
    // and a 3-D reference #VALUE!, but a range of several cells throws, so that the caller can
    // tell it from an error computed by the formula.
    CellValue run() {
        const Operand result = eval(root(), c_.array);
        Scalar s;
        if (const auto* area = std::get_if<Area>(&result)) {
            if (area->rows() != 1 || area->columns() != 1)
                throw UnsupportedFormula(
                    "de uitkomst is een bereik van meer cellen; Slikwijzer verwacht één waarde");
            s = cell(*area, 0, 0);
        } else if (const auto* g = std::get_if<GridPtr>(&result)) {
            s = (*g)->cells.empty() ? Scalar(err("#VALUE!")) : (*g)->cells.front();
        } else if (std::holds_alternative<Areas>(result)) {
            s = err("#VALUE!");
        } else {
            s = scalar(result);
        }
        // A formula that ends in an empty cell shows 0, as =A1 does when A1 is empty. Empty
        // therefore does not leave the evaluator.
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
        const Formula* formula;
        // True only for the formula itself. The references in a defined name do not move along
        // with the cell that uses it.
        bool offsets;
    };
    // The constructor pushes onto an empty list, so the formula's own frame gets offsets true.
    void push(const Formula& f) { frames_.push_back({&f, frames_.empty()}); }
    std::size_t root() const { return frames_.back().formula->root_; }
    const Node& node(std::size_t i) const { return frames_.back().formula->nodes_[i]; }

    // With offset 2, row 3 becomes 5 and $3 stays 3. Inside a defined name nothing moves. A result
    // below 1 or beyond the limit throws and is not wrapped around.
    int shifted(int value, bool absolute, int offset, int limit) const {
        if (absolute || !frames_.back().offsets) return value;
        const int v = value + offset;
        if (v < 1 || v > limit)
            throw UnsupportedFormula("een gedeelde formule schuift een verwijzing van het blad af");
        return v;
    }
    // Turns a written reference into the area it means in the cell being computed. The sheet is
    // passed separately, because a 3-D reference is placed once for every sheet it spans. The
    // order is shift, then sort the corners, then trim.
    Area place(const Reference& r, const std::optional<std::string>& sheet) const {
        Area a;
        a.link = r.link;
        a.sheet = sheet;
        a.first = r.first;
        a.last = r.last;
        // The rows of a whole column already run over the full height, so shifting them would push
        // the last one off the sheet. The same holds for the columns of whole rows.
        if (!r.whole_columns) {
            a.first.row = shifted(r.first.row, r.first_row_absolute, c_.row_offset, kMaxRows);
            a.last.row = shifted(r.last.row, r.last_row_absolute, c_.row_offset, kMaxRows);
        }
        if (!r.whole_rows) {
            a.first.column =
                shifted(r.first.column, r.first_column_absolute, c_.column_offset, kMaxColumns);
            a.last.column =
                shifted(r.last.column, r.last_column_absolute, c_.column_offset, kMaxColumns);
        }
        if (a.first.row > a.last.row) std::swap(a.first.row, a.last.row);
        if (a.first.column > a.last.column) std::swap(a.first.column, a.last.column);
        // Whole columns and rows: what lies beyond the used range is empty, and the
        // functions give the same over the used part.
        if ((r.whole_columns || r.whole_rows) && c_.extent) {
            // Without this C:C would exceed what is worth reading. If the used range ends at row
            // 40, the area becomes rows 1 to 40; the lower bound of 1 keeps one row even when
            // nothing is used.
            const CellRef used = c_.extent(a.link, a.sheet);
            if (r.whole_columns) a.last.row = std::max(1, std::min(a.last.row, used.row));
            if (r.whole_rows) a.last.column = std::max(1, std::min(a.last.column, used.column));
        }
        return a;
    }
    // An ordinary reference gives one area. A 3-D one asks the context which sheets lie between
    // the two names and gives an area for each; without that callback, or without an answer, it is
    // #REF!. The parser sets sheet whenever it sets last_sheet, so both can be read here.
    Operand placed(const Reference& r) const {
        if (!r.last_sheet) return place(r, r.sheet);
        const auto sheets = c_.sheets ? c_.sheets(r.link, *r.sheet, *r.last_sheet) : std::nullopt;
        if (!sheets) return Scalar(err("#REF!"));
        Areas out;
        for (const std::string& name : *sheets) out.areas.push_back(place(r, name));
        return out;
    }

    // Here r and col count from 0 within the area. They are not checked, so the caller must stay
    // inside rows() and columns().
    Scalar cell(const Area& a, std::size_t r, std::size_t col) const {
        return from_cell(
            c_.read(a.link, a.sheet,
                    {a.first.row + static_cast<int>(r), a.first.column + static_cast<int>(col)}));
    }
    // Visits the stored cells of an area, in reading order.
    template <typename F>
    void each(const Area& a, F&& visit) const {
        if (a.rows() * a.columns() > kMaxRangeCells)
            throw UnsupportedFormula("een bereik is groter dan Slikwijzer doorrekent");
        // The range reader may leave out cells that hold nothing, while the loop below visits
        // every position. A visitor must therefore not count on being called for each cell; grid()
        // fills its positions with Empty beforehand for this reason.
        if (c_.read_range) {
            c_.read_range(a.link, a.sheet, a.first, a.last,
                          [&](CellRef at, const CellValue& v) { visit(at, from_cell(v)); });
            return;
        }
        for (int row = a.first.row; row <= a.last.row; ++row)
            for (int col = a.first.column; col <= a.last.column; ++col)
                visit(CellRef{row, col}, from_cell(c_.read(a.link, a.sheet, {row, col})));
    }
    // The count only goes up, so it covers the arrays made during the whole evaluation, including
    // those already discarded. grid() and lift() call this before reserving memory, so that a
    // formula that is too large stops in time.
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
            // Cells lie row after row. In the area B2:D4, which is three columns wide, C3 goes to
            // (3-2)*3 + (3-2) = 4.
            g->cells[static_cast<std::size_t>(at.row - a.first.row) * g->columns +
                     static_cast<std::size_t>(at.column - a.first.column)] = v;
        });
        return g;
    }
    // An array is shared and not copied, so grids must be left unchanged once made. A single value
    // becomes a grid of one cell.
    GridPtr grid(const Operand& o) const override {
        if (const auto* a = std::get_if<Area>(&o)) return grid(*a);
        if (const auto* g = std::get_if<GridPtr>(&o)) return *g;
        auto g = std::make_shared<Grid>();
        g->rows = g->columns = 1;
        if (const auto* s = std::get_if<Scalar>(&o))
            g->cells.push_back(*s);
        else
            g->cells.push_back(err("#VALUE!"));  // 3-D references only where they are summed
        return g;
    }
    // Areas pass on the cells that each() visits, sheet after sheet for a 3-D reference, while an
    // array passes on every element, empty ones included.
    void each_value(const Operand& o, const std::function<void(const Scalar&)>& f) const override {
        if (const auto* a = std::get_if<Area>(&o)) {
            each(*a, [&](CellRef, const Scalar& v) { f(v); });
        } else if (const auto* many = std::get_if<Areas>(&o)) {
            for (const Area& a : many->areas) each(a, [&](CellRef, const Scalar& v) { f(v); });
        } else if (const auto* g = std::get_if<GridPtr>(&o)) {
            for (const auto& v : (*g)->cells) f(v);
        } else {
            f(std::get<Scalar>(o));
        }
    }
    // One value where one is needed: a one-cell range gives its cell, a larger one
    // #VALUE!, an array its first element.
    Scalar scalar(const Operand& o) const override {
        if (const auto* s = std::get_if<Scalar>(&o)) return *s;
        if (const auto* a = std::get_if<Area>(&o)) {
            if (a->rows() == 1 && a->columns() == 1) return cell(*a, 0, 0);
            return err("#VALUE!");
        }
        if (std::holds_alternative<Areas>(o)) return err("#VALUE!");
        const auto& g = std::get<GridPtr>(o);
        return g->cells.empty() ? Scalar(err("#VALUE!")) : g->cells.front();
    }
    // A reference to one cell counts as an array here too; only a plain value does not.
    static bool is_array(const Operand& o) { return !std::holds_alternative<Scalar>(o); }

    // Applies a scalar operation to every element where an operand is an array (inside
    // SUMPRODUCT), as the spreadsheet application does; a single row or column is repeated
    // to fit, a position outside a smaller operand gives #N/A.
    template <typename F>
    Operand lift(const std::vector<Operand>& args, bool array_mode, F&& f) const {
        // Array constants and what is made of them stay arrays in every formula; a range
        // only inside SUMPRODUCT or an array formula.
        const bool arrays = std::any_of(args.begin(), args.end(), [](const Operand& o) {
            return std::holds_alternative<GridPtr>(o);
        });
        // The ordinary case: each operand is brought down to one value first. Outside array mode
        // A1:A3+1 is therefore #VALUE!, since scalar() gives that error for a range of more cells
        // and the operation passes it on.
        if ((!array_mode && !arrays) || std::none_of(args.begin(), args.end(), is_array)) {
            std::vector<Scalar> s;
            s.reserve(args.size());
            for (const auto& a : args) s.push_back(scalar(a));
            return Scalar(f(s));
        }
        std::vector<GridPtr> grids;
        std::size_t rows = 1, columns = 1;
        for (const auto& a : args) {
            // Outside array mode only true arrays are spread out. In {1,2}+A1 the reference is
            // reduced to its one value, which is then repeated for both elements.
            grids.push_back(array_mode || std::holds_alternative<GridPtr>(a)
                                ? grid(a)
                                : grid(Operand(scalar(a))));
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
                    // An operand one row high or one column wide repeats, so 3x1 with 1x2 gives a
                    // 3x2 result. With 3x1 and 2x1 the third row falls outside the second operand
                    // and becomes #N/A without calling f.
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

    // The returned operand may still be an unread area, so that functions can choose how to treat
    // it. The node reference stays valid when a name adds a frame, because nodes belong to their
    // Formula and not to frames_.
    Operand eval(std::size_t index, bool array_mode) {
        const Node& n = node(index);
        switch (n.kind) {
        case Kind::number: return Scalar(n.number);
        case Kind::text: return Scalar(n.text);
        case Kind::boolean: return Scalar(n.number != 0);
        case Kind::error: return Scalar(ErrorValue{n.text});
        case Kind::missing: return Scalar(Empty{});
        case Kind::reference: return placed(n.reference);
        case Kind::array: {
            auto g = std::make_shared<Grid>();
            g->columns = n.array_columns;
            // The parser made all rows equally long, so the division is exact: four elements in
            // two columns make two rows.
            g->rows = n.operands.size() / std::max<std::size_t>(1, n.array_columns);
            for (std::size_t op : n.operands) g->cells.push_back(scalar(eval(op, false)));
            hold(g->cells.size());
            return GridPtr(std::move(g));
        }
        case Kind::name: return name(n.text, array_mode);
        case Kind::call: return call(n, array_mode);
        case Kind::negate:
        case Kind::plus:
        case Kind::percent: {
            const Kind kind = n.kind;
            return lift({eval(n.operands[0], array_mode)}, array_mode,
                        [kind](const std::vector<Scalar>& v) -> Scalar {
                            // All three turn their operand into a number first, the plus sign
                            // included, and pass an error on. 50% gives 50/100 = 0.5.
                            const auto x = to_number(v[0]);
                            if (const auto* e = std::get_if<ErrorValue>(&x)) return *e;
                            const double d = std::get<double>(x);
                            return kind == Kind::negate ? -d : kind == Kind::percent ? d / 100 : d;
                        });
        }
        default: {
            const Kind kind = n.kind;
            // The remaining kinds are the binary operators, and each has exactly two operands from
            // the parser. Both are evaluated, also when the first is an error.
            Operand a = eval(n.operands[0], array_mode);
            Operand b = eval(n.operands[1], array_mode);
            return lift({std::move(a), std::move(b)}, array_mode,
                        [kind](const std::vector<Scalar>& v) { return binary(kind, v[0], v[1]); });
        }
        }
    }

    // An error in either operand is the result, the left one first: #N/A+#REF! is #N/A. Joining
    // and comparing are handled before the conversion to numbers, because they take text as it is.
    static Scalar binary(Kind kind, const Scalar& a, const Scalar& b) {
        if (const auto* e = error_of(a)) return *e;
        if (const auto* e = error_of(b)) return *e;
        switch (kind) {
        case Kind::concat: {
            // As in a cell: no text beyond 32767 characters.
            std::string joined = to_text(a) + to_text(b);
            // A text has at least as many bytes as characters, so the cheap size test spares
            // counting the characters of ordinary texts.
            if (joined.size() > 32767 && text_length(joined) > 32767) return err("#VALUE!");
            return joined;
        }
        case Kind::equal: return compare(a, b) == 0;
        case Kind::not_equal: return compare(a, b) != 0;
        case Kind::less: return compare(a, b) < 0;
        case Kind::less_equal: return compare(a, b) <= 0;
        case Kind::greater: return compare(a, b) > 0;
        case Kind::greater_equal: return compare(a, b) >= 0;
        default: break;
        }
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
            // Tested before dividing, so that a zero divisor gives its own error and does not end
            // up as the #NUM! for infinite results below.
            if (y == 0) return err("#DIV/0!");
            r = x / y;
            break;
        // Only the power kind is left here. It returns directly, as it makes its own check for an
        // infinite result.
        default: return power(x, y);
        }
        if (!std::isfinite(r)) return err("#NUM!");
        return r;
    }

    // Zero is handled first, because std::pow gives 1 for 0^0 and infinity for 0^-1, where a sheet
    // shows #NUM! and #DIV/0!. A root of a negative number, such as (-8)^0.5, comes back as NaN
    // and becomes #NUM!.
    static Scalar power(double x, double y) {
        if (x == 0 && y == 0) return err("#NUM!");
        if (x == 0 && y < 0) return err("#DIV/0!");
        const double r = std::pow(x, y);
        if (!std::isfinite(r)) return err("#NUM!");
        return r;
    }

    // Evaluates the definition in its own frame, so that node indexes are looked up in the right
    // formula. The frame must be removed before the caller goes on with its own nodes. A throw
    // skips that, but it also ends the evaluation.
    Operand name(const std::string& text, bool array_mode) {
        const Formula* def = c_.name ? c_.name(text) : nullptr;
        if (!def) return Scalar(err("#NAME?"));
        if (static_cast<int>(frames_.size()) > kMaxNameDepth)
            throw UnsupportedFormula("de naam " + text +
                                     " verwijst, via andere namen, naar zichzelf");
        frames_.push_back({def, false});
        Operand out = eval(root(), array_mode);
        frames_.pop_back();
        return out;
    }

    // The values of the arguments of SUM and its kind. A reference or an array gives the
    // numbers it holds (text, booleans and empty cells skipped); a value written as an
    // argument counts as a number where it reads as one, and is #VALUE! otherwise.
    // visit returns false to stop at an error.
    struct Collected {
        // What collect() gathers: the values that count, the number of non-empty entries for
        // COUNTA, and the first error met.
        std::vector<double> numbers;
        std::size_t nonempty = 0;
        std::optional<ErrorValue> error;
    };
    // With count_mode errors do not stop the collecting; with logical booleans in a range count,
    // as AND and OR need. A reference to one cell follows the range rule: SUM(A1) skips a text "2"
    // in A1, while SUM("2") adds 2.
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
            if (!std::holds_alternative<Scalar>(o)) {
                each_value(o, take_from_range);
            } else {
                const Scalar& v = std::get<Scalar>(o);
                if (node(op).kind != Kind::missing) ++c.nonempty;
                // Only the length of numbers is used when counting, so 0 stands for any argument
                // that counts.
                if (count_mode) {
                    // COUNT counts what reads as a number; COUNTA anything written.
                    if (!error_of(v) && !std::holds_alternative<std::string>(v))
                        c.numbers.push_back(0);
                    else if (const auto* s = std::get_if<std::string>(&v); s && text_number(*s))
                        c.numbers.push_back(0);
                    continue;
                }
                // Text written directly in AND or OR is read as a boolean, not as a number, and
                // gives an error where it is neither true nor false.
                if (logical && std::holds_alternative<std::string>(v)) {
                    const auto b = to_bool(v);
                    if (const auto* e = std::get_if<ErrorValue>(&b)) {
                        if (!c.error) c.error = *e;
                    } else {
                        c.numbers.push_back(std::get<bool>(b) ? 1 : 0);
                    }
                    continue;
                }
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

    // Reads a single number, or passes on the error that stands in its place. Unless told
    // otherwise it evaluates outside array mode, so a larger range gives an error.
    std::variant<double, ErrorValue> number_arg(std::size_t op, bool array_mode = false) {
        return to_number(scalar(eval(op, array_mode)));
    }

    // The name is the English one the parser stored, and the argument counts were checked there.
    // Functions that must choose which arguments to evaluate, or that need positions in a range,
    // have their own branch; the rest go by their shape in the function table.
    Operand call(const Node& n, bool array_mode) {
        const std::string& f = n.text;
        if (f == "SUM" || f == "PRODUCT" || f == "AVERAGE" || f == "MIN" || f == "MAX") {
            const Collected c = collect(n, false, false, array_mode);
            if (c.error) return Scalar(*c.error);
            double r = 0;
            if (f == "SUM") {
                for (double d : c.numbers) r += d;
            } else if (f == "PRODUCT") {
                // Without any numbers PRODUCT is 0 and not the neutral 1. MIN and MAX also stay at
                // 0, while AVERAGE gives #DIV/0!.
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
            // The collected error is ignored on purpose: COUNT passes over error values, and
            // COUNTA counts them as filled.
            return Scalar(static_cast<double>(f == "COUNT" ? c.numbers.size() : c.nonempty));
        }
        if (f == "AND" || f == "OR") {
            const Collected c = collect(n, false, true, array_mode);
            // Every argument has been evaluated by now, so an error wins even when the outcome was
            // already certain: OR(TRUE,#N/A) is #N/A.
            if (c.error) return Scalar(*c.error);
            if (c.numbers.empty()) return Scalar(err("#VALUE!"));
            const bool is_and = f == "AND";
            bool r = is_and;
            for (double d : c.numbers) r = is_and ? (r && d != 0) : (r || d != 0);
            return Scalar(r);
        }
        if (f == "IF") {
            const Operand cond = eval(n.operands[0], array_mode);
            // With an array as condition both branches may be needed, so both are evaluated and
            // the choice is made per element. An omitted third argument counts as FALSE.
            if (array_mode && is_array(cond)) {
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
            // Only the chosen branch is evaluated, so an error in the other has no effect. The
            // result may remain an area, which lets SUM(IF(TRUE,A1:A3)) add up the range.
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
            // The first argument is returned as it was, not as the single value tested. Outside
            // array mode a range of more cells tests as #VALUE!, so IFERROR(A1:A3,0) gives 0. The
            // fallback is evaluated only when it is needed.
            if (error_of(scalar(v))) return eval(n.operands[1], array_mode);
            return v;
        }
        if (f == "IFNA") {
            const Operand v = eval(n.operands[0], array_mode);
            // Looks at this one code only; other errors are passed on as the result.
            const auto is_na = [](const Scalar& x) {
                const auto* e = error_of(x);
                return e && e->code == "#N/A";
            };
            if (array_mode && is_array(v)) {
                return lift(
                    {v, eval(n.operands[1], true)}, true,
                    [&](const std::vector<Scalar>& s) { return is_na(s[0]) ? s[1] : s[0]; });
            }
            if (is_na(scalar(v))) return eval(n.operands[1], array_mode);
            return v;
        }
        if (f == "IFS") {
            // Stops at the first true condition, leaving later conditions and values unevaluated.
            // An error in a condition met before that is the result.
            for (std::size_t i = 0; i + 1 < n.operands.size(); i += 2) {
                const auto b = to_bool(scalar(eval(n.operands[i], false)));
                if (const auto* e = std::get_if<ErrorValue>(&b)) return Scalar(*e);
                if (std::get<bool>(b)) return eval(n.operands[i + 1], array_mode);
            }
            return Scalar(err("#N/A"));
        }
        if (f == "SWITCH") {
            const Scalar x = scalar(eval(n.operands[0], false));
            if (const auto* e = error_of(x)) return Scalar(*e);
            // The number of arguments after the first tells whether there is a default: an odd
            // count leaves one without a partner. SWITCH(x,1,"a","b") has three, so the loop tests
            // the pair 1,"a" and "b" is the default.
            const std::size_t values = n.operands.size() - 1;
            for (std::size_t i = 1; i + 1 < n.operands.size(); i += 2) {
                // A value that is an error matches nothing.
                const Scalar v = scalar(eval(n.operands[i], false));
                // Both must be of the same kind, so the text "1" does not match the number 1.
                if (!error_of(v) && v.index() == x.index() && compare(v, x) == 0)
                    return eval(n.operands[i + 1], array_mode);
            }
            if (values % 2 == 1) return eval(n.operands.back(), array_mode);
            return Scalar(err("#N/A"));
        }
        if (f == "CHOOSE") {
            const auto which = number_arg(n.operands[0]);
            if (const auto* e = std::get_if<ErrorValue>(&which)) return Scalar(*e);
            // Fractions are cut off, so 2.9 chooses the second value. Operand 0 is the number
            // itself, which makes the choice k equal to the operand index, with size()-1 as the
            // highest.
            const double k = std::trunc(std::get<double>(which));
            if (k < 1 || k >= static_cast<double>(n.operands.size())) return Scalar(err("#VALUE!"));
            return eval(n.operands[static_cast<std::size_t>(k)], array_mode);
        }
        if (f == "SUMPRODUCT") return sumproduct(n);
        if (f == "VLOOKUP" || f == "HLOOKUP") return lookup(n, f == "HLOOKUP");
        if (f == "INDEX") return index(n);
        if (f == "MATCH") return match(n);
        if (f == "LOOKUP") return lookup_vector(n);
        if (f == "XLOOKUP") return xlookup(n, array_mode);

        const FunctionInfo* info = find_function(f);
        // A function marked special needs a branch above. Without one it is reported as unknown
        // and not passed to the general code.
        if (!info || info->shape == Shape::special)
            throw UnsupportedFormula("de functie " + f + " kent Slikwijzer niet");
        std::vector<Operand> args;
        for (std::size_t op : n.operands) args.push_back(eval(op, array_mode));
        // These functions get their arguments whole and read areas through this object. The others
        // work on single values and are repeated over arrays by lift().
        if (info->shape == Shape::values) return call_values(f, args, *this);
        return lift(args, array_mode,
                    [&f](const std::vector<Scalar>& v) { return call_element(f, v); });
    }

    // Evaluates its arguments in array mode, so that A1:A3*B1:B3 works element by element here.
    // All arguments must have the same shape. Anything that is not a number counts as 0, and {1,2}
    // with {3,4} gives 3 + 8 = 11.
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
        // Goes through the values in order and stops at the first one beyond the wanted value, so
        // later ones are not seen. Values of another kind and errors are skipped. For 25 in 10,
        // 20, 30 the answer is index 1; among equal values it is the last, and below the first
        // there is none.
        std::optional<std::size_t> found;
        for (std::size_t i = 0; i < count; ++i) {
            const Scalar v = at(i);
            if (v.index() != wanted.index() || error_of(v)) continue;
            const int c = compare(v, wanted);
            if (mode > 0 ? c <= 0 : c >= 0)
                found = i;
            else
                break;
        }
        return found;
    }

    // Serves both directions by swapping the axes: "along" is the one searched and "across" the
    // one from which the result is taken. For keys 10, 20, 30 in A1:A3, VLOOKUP(25,A1:B3,2) finds
    // index 1 and returns B2.
    Operand lookup(const Node& n, bool horizontal) {
        Scalar wanted = scalar(eval(n.operands[0], false));
        if (const auto* e = error_of(wanted)) return Scalar(*e);
        // An empty cell as the wanted value searches for 0; MATCH and LOOKUP give #N/A in that
        // case.
        if (std::holds_alternative<Empty>(wanted)) wanted = 0.0;
        const Operand table = eval(n.operands[1], false);
        if (std::holds_alternative<Scalar>(table)) {
            const Scalar& s = std::get<Scalar>(table);
            return Scalar(error_of(s) ? *error_of(s) : err("#N/A"));
        }
        const auto which = number_arg(n.operands[2]);
        if (const auto* e = std::get_if<ErrorValue>(&which)) return Scalar(*e);
        // Without a fourth argument the first column or row is taken as sorted and the nearest
        // lower value is accepted.
        bool approximate = true;
        if (n.operands.size() > 3) {
            const auto b = to_bool(scalar(eval(n.operands[3], false)));
            if (const auto* e = std::get_if<ErrorValue>(&b)) return Scalar(*e);
            approximate = std::get<bool>(b);
        }
        const auto g = grid(table);
        const double k = std::trunc(std::get<double>(which));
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

    Operand index(const Node& n) {
        const Operand table = eval(n.operands[0], false);
        if (const auto* s = std::get_if<Scalar>(&table); s && error_of(*s)) return table;
        // Row and column, where 0 stands for the whole of that direction. There is room for two
        // numbers, so the function table must not allow INDEX more than three arguments.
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
        } else if (const auto* g = std::get_if<GridPtr>(&table)) {
            rows = (*g)->rows;
            columns = (*g)->columns;
        }
        double r = at[0], c = at[1];
        // One row: the single number chooses the column.
        if (n.operands.size() == 2 && rows == 1 && columns > 1) std::swap(r, c);
        if (r > static_cast<double>(rows) || c > static_cast<double>(columns))
            return Scalar(err("#REF!"));
        if (const auto* a = std::get_if<Area>(&table)) {
            // The result remains a reference, so it can be used as a range: INDEX(A1:C3,2,0)
            // narrows the rows to 2 and leaves the columns, giving A2:C2.
            Area out = *a;
            if (r > 0) out.first.row = out.last.row = a->first.row + static_cast<int>(r) - 1;
            if (c > 0)
                out.first.column = out.last.column = a->first.column + static_cast<int>(c) - 1;
            return out;
        }
        const auto g = grid(table);
        // An array yields one element only. A whole row or column of it is #VALUE!, unless the
        // array has a single element.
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
            // Only the sign of the third argument counts; 1, the default, expects ascending data,
            // -1 descending data, and 0 asks for an exact match.
            mode = m > 0 ? 1 : m < 0 ? -1 : 0;
        }
        const auto g = grid(where);
        // With a single row or column the index in cells is also the position along it. The answer
        // counts from 1, so MATCH(20,{10,20,30},0) gives 2.
        if (g->rows != 1 && g->columns != 1) return Scalar(err("#N/A"));
        const auto found =
            position(wanted, g->cells.size(), mode, [&](std::size_t i) { return g->cells[i]; });
        if (!found) return Scalar(err("#N/A"));
        return Scalar(static_cast<double>(*found + 1));
    }

    // LOOKUP: the last value not above the one sought, in data taken as sorted.
    Operand lookup_vector(const Node& n) {
        const Scalar wanted = scalar(eval(n.operands[0], false));
        if (const auto* e = error_of(wanted)) return Scalar(*e);
        if (std::holds_alternative<Empty>(wanted)) return Scalar(err("#N/A"));
        const GridPtr g = grid(eval(n.operands[1], false));
        // With three arguments keys and results come from separate ranges. With two, a table wider
        // than it is high is searched in its first row and answers from its last; any other table
        // uses its first and last column.
        std::vector<Scalar> keys, results;
        if (n.operands.size() > 2) {
            keys = g->cells;
            results = grid(eval(n.operands[2], false))->cells;
        } else if (g->columns > g->rows) {
            for (std::size_t c = 0; c < g->columns; ++c) {
                keys.push_back(g->at(0, c));
                results.push_back(g->at(g->rows - 1, c));
            }
        } else {
            for (std::size_t r = 0; r < g->rows; ++r) {
                keys.push_back(g->at(r, 0));
                results.push_back(g->at(r, g->columns - 1));
            }
        }
        const auto found = position(wanted, keys.size(), 1, [&](std::size_t i) { return keys[i]; });
        // The range of results may be shorter than the keys, in which case a match beyond its end
        // is #N/A.
        if (!found || *found >= results.size()) return Scalar(err("#N/A"));
        return Scalar(results[*found]);
    }

    // Finds a position in a single row or column of keys and returns what stands at that position
    // in the return range, possibly a whole row or column. Keys and return range must be equally
    // long in the direction of the search.
    Operand xlookup(const Node& n, bool array_mode) {
        const Scalar wanted = scalar(eval(n.operands[0], false));
        if (const auto* e = error_of(wanted)) return Scalar(*e);
        const Operand where = eval(n.operands[1], false);
        const GridPtr keys = grid(where);
        if (keys->rows != 1 && keys->columns != 1) return Scalar(err("#VALUE!"));
        const bool vertical = keys->columns == 1 && keys->rows > 1;
        const Operand out = eval(n.operands[2], false);
        // An argument that is omitted or left empty between commas means 0, which for the search
        // order is turned into 1 below.
        const auto mode_arg = [&](std::size_t i) -> std::variant<double, ErrorValue> {
            if (n.operands.size() <= i || node(n.operands[i]).kind == Kind::missing) return 0.0;
            return number_arg(n.operands[i]);
        };
        const auto match_mode = mode_arg(4);
        if (const auto* e = std::get_if<ErrorValue>(&match_mode)) return Scalar(*e);
        auto search_mode = mode_arg(5);
        if (const auto* e = std::get_if<ErrorValue>(&search_mode)) return Scalar(*e);
        const double mm = std::trunc(std::get<double>(match_mode));
        double sm = std::trunc(std::get<double>(search_mode));
        if (sm == 0) sm = 1;
        // Match mode 2 turns on wildcards in exact_match(). Search orders 2 and -2 are accepted
        // and scan from the front like 1; only -1 starts at the end.
        if ((mm != 0 && mm != -1 && mm != 1 && mm != 2) ||
            (sm != 1 && sm != -1 && sm != 2 && sm != -2))
            return Scalar(err("#VALUE!"));
        // The shape of the answer: the row (or column) of the return array at the position.
        std::size_t out_rows = 1, out_columns = 1;
        if (const auto* a = std::get_if<Area>(&out)) {
            out_rows = a->rows();
            out_columns = a->columns();
        } else if (const auto* g = std::get_if<GridPtr>(&out)) {
            out_rows = (*g)->rows;
            out_columns = (*g)->columns;
        }
        const std::size_t count = keys->cells.size();
        if ((vertical ? out_rows : out_columns) != count) return Scalar(err("#VALUE!"));

        std::optional<std::size_t> found;
        const bool backwards = sm == -1;
        for (std::size_t k = 0; k < count && !found; ++k) {
            const std::size_t i = backwards ? count - 1 - k : k;
            if (exact_match(wanted, keys->cells[i], mm == 2)) found = i;
        }
        // Looks for the nearest lower value (-1) or the nearest higher one (1) without expecting
        // sorted keys. For 25 in 10, 30, 20 with -1 it takes 10, skips 30 and moves to 20. The
        // strict comparison keeps the first of equal keys in the scan order.
        if (!found && (mm == -1 || mm == 1)) {
            for (std::size_t k = 0; k < count; ++k) {
                const std::size_t i = backwards ? count - 1 - k : k;
                const Scalar& v = keys->cells[i];
                if (v.index() != wanted.index() || error_of(v)) continue;
                const int c = compare(v, wanted);
                if (mm == -1 ? c >= 0 : c <= 0) continue;
                if (!found || (mm == -1 ? compare(v, keys->cells[*found]) > 0
                                        : compare(v, keys->cells[*found]) < 0))
                    found = i;
            }
        }
        if (!found) {
            // The fourth argument is evaluated only when nothing matched, so an error in it does
            // not disturb a successful search.
            if (n.operands.size() > 3 && node(n.operands[3]).kind != Kind::missing)
                return eval(n.operands[3], array_mode);
            return Scalar(err("#N/A"));
        }
        if (const auto* a = std::get_if<Area>(&out)) {
            // A range gives a range: the same area narrowed to the row or column found, still
            // unread.
            Area pick = *a;
            if (vertical)
                pick.first.row = pick.last.row = a->first.row + static_cast<int>(*found);
            else
                pick.first.column = pick.last.column = a->first.column + static_cast<int>(*found);
            return pick;
        }
        const GridPtr g = grid(out);
        if ((vertical ? g->columns : g->rows) == 1) return Scalar(g->cells[*found]);
        auto pick = std::make_shared<Grid>();
        pick->rows = vertical ? 1 : g->rows;
        pick->columns = vertical ? g->columns : 1;
        for (std::size_t k = 0; k < (vertical ? g->columns : g->rows); ++k)
            pick->cells.push_back(vertical ? g->at(*found, k) : g->at(k, *found));
        return GridPtr(std::move(pick));
    }

    // Refers to the caller's context, which must stay alive during the evaluation.
    const Formula::Context& c_;
    std::vector<Frame> frames_;
    // Mutable because the const helpers that build arrays add to it.
    mutable std::size_t held_ = 0;
};

// Each call has its own evaluator, so the formula does not change and can be evaluated again in
// another context.
CellValue Formula::evaluate(const Context& context) const {
    return FormulaEvaluator(*this, context).run();
}

// For callers that can only read cells. The name, sheet and extent callbacks keep their defaults;
// where these are empty, a defined name gives #NAME?, a 3-D reference #REF!, and whole columns are
// not trimmed.
CellValue Formula::evaluate(const CellReader& read, int row_offset, int column_offset,
                            const RangeReader& read_range) const {
    Context c;
    c.read = read;
    c.read_range = read_range;
    c.row_offset = row_offset;
    c.column_offset = column_offset;
    return evaluate(c);
}

// ---- Printing ---------------------------------------------------------------------------

namespace {

// A higher number binds tighter. The order must follow the parser's levels, or printed text would
// read back as another tree. In particular negate and plus stand above percent and power, because
// prefix() is the innermost operator level.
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

// Called only for binary operators, so the default stands for power. A new binary kind needs its
// own case, or it would be printed as "^".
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

// When in doubt the answer is no, since a name in quotes is also read by the parser. "Blad1" can
// stand bare; "Blad 1" and "2024" cannot.
bool plain_sheet_name(const std::string& name) {
    bool plain = !name.empty() && !std::isdigit(static_cast<unsigned char>(name.front()));
    for (char c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '.') plain = false;
    return plain;
}

// Writes the forms that word() reads: [1]Blad1! or, in quotes, '[1]Blad 1'! with the link inside.
// Two sheets share one pair of quotes, needed as soon as either name requires them, and a quote
// within a name is doubled.
std::string sheet_prefix(const Reference& r) {
    const std::string link = r.link ? "[" + std::to_string(r.link) + "]" : "";
    if (!r.sheet) return link;
    const std::string name = r.last_sheet ? *r.sheet + ":" + *r.last_sheet : *r.sheet;
    if (plain_sheet_name(*r.sheet) && (!r.last_sheet || plain_sheet_name(*r.last_sheet)))
        return link + name + "!";
    std::string quoted = "'" + link;
    for (char c : name) quoted += c == '\'' ? std::string("''") : std::string(1, c);
    return quoted + "'!";
}

// Does for printing what shifted() does for evaluation. It needs no test for defined names,
// because the printer writes a name as it stands and does not enter it.
int shift_for_text(int value, bool absolute, int offset, int limit) {
    if (absolute) return value;
    const int v = value + offset;
    if (v < 1 || v > limit)
        throw UnsupportedFormula("een gedeelde formule schuift een verwijzing van het blad af");
    return v;
}

}  // namespace

// Gives the text of the formula as it would stand in a cell moved by the offsets, without the
// leading "=". Spacing and needless brackets of the original are not kept. A relative reference
// pushed off the sheet throws.
std::string Formula::to_text(int row_offset, int column_offset, Notation notation) const {
    const bool dutch = notation == Notation::dutch;
    const char* separator = dutch ? ";" : ",";
    auto number_text = [dutch](double d) {
        char buf[64];
        // Writes the shortest digits that read back as the same double, independent of the locale,
        // so 0.1 stays "0.1". The point becomes a comma afterwards for Dutch.
        const auto [ptr, ec] = std::to_chars(buf, buf + sizeof buf, d);
        std::string out = ec == std::errc() ? std::string(buf, ptr) : std::string("0");
        if (dutch) std::replace(out.begin(), out.end(), '.', ',');
        return out;
    };
    auto text_constant = [](const std::string& t) {
        std::string out = "\"";
        for (char c : t) out += c == '"' ? std::string("\"\"") : std::string(1, c);
        return out + "\"";
    };
    auto boolean_text = [dutch](bool b) {
        return dutch ? (b ? "WAAR" : "ONWAAR") : (b ? "TRUE" : "FALSE");
    };
    auto error_text = [dutch](const std::string& code) {
        return dutch ? dutch_error_code(code) : code;
    };
    auto cell = [](CellRef at, bool row_abs, bool col_abs, const Reference& r) {
        // Only the written half of a whole column or row is printed; the other half holds the
        // limits the parser filled in.
        if (r.whole_columns) return (col_abs ? "$" : "") + column_name(at.column);
        if (r.whole_rows) return (row_abs ? "$" : "") + std::to_string(at.row);
        return (col_abs ? "$" : "") + column_name(at.column) + (row_abs ? "$" : "") +
               std::to_string(at.row);
    };
    // A std::function, because the lambda has to call itself. It refers to local variables and is
    // used only before this method returns.
    std::function<std::string(std::size_t)> print = [&](std::size_t index) -> std::string {
        const Node& n = nodes_[index];
        // A child is bracketed when it binds more loosely, or equally on the right of a
        // left-associative operator.
        auto operand = [&](std::size_t child, bool right) {
            // The right side is stricter because the operators group from the left: 1-(2-3) keeps
            // its brackets, being equal in rank, while (1-2)-3 prints as 1-2-3. -(2^2) keeps them
            // too, as -2^2 would read as (-2)^2.
            const int mine = precedence(n.kind), theirs = precedence(nodes_[child].kind);
            const std::string text = print(child);
            return (right ? theirs <= mine : theirs < mine) ? "(" + text + ")" : text;
        };
        switch (n.kind) {
        case Kind::number: return number_text(n.number);
        case Kind::text: return text_constant(n.text);
        case Kind::boolean: return boolean_text(n.number != 0);
        case Kind::error: return error_text(n.text);
        case Kind::name: return n.text;
        case Kind::array: {
            std::string out = "{";
            for (std::size_t i = 0; i < n.operands.size(); ++i) {
                // The elements are stored in one list, so a new row starts at each multiple of the
                // width: in {1,2;3,4} the ";" comes before index 2.
                if (i > 0) out += i % n.array_columns == 0 ? ";" : (dutch ? "\\" : ",");
                const Node& e = nodes_[n.operands[i]];
                out += e.kind == Kind::number    ? number_text(e.number)
                       : e.kind == Kind::text    ? text_constant(e.text)
                       : e.kind == Kind::boolean ? std::string(boolean_text(e.number != 0))
                                                 : error_text(e.text);
            }
            return out + "}";
        }
        case Kind::missing: return "";
        case Kind::reference: {
            const Reference& r = n.reference;
            // The direction a whole column or row spans is left alone, as in place(); moving its
            // last row by any positive offset would leave the sheet and throw.
            const auto move = [&](CellRef at, bool row_abs, bool col_abs) {
                return CellRef{
                    r.whole_columns ? at.row
                                    : shift_for_text(at.row, row_abs, row_offset, kMaxRows),
                    r.whole_rows ? at.column
                                 : shift_for_text(at.column, col_abs, column_offset, kMaxColumns)};
            };
            std::string text =
                sheet_prefix(r) + cell(move(r.first, r.first_row_absolute, r.first_column_absolute),
                                       r.first_row_absolute, r.first_column_absolute, r);
            if (r.is_range)
                text += ":" + cell(move(r.last, r.last_row_absolute, r.last_column_absolute),
                                   r.last_row_absolute, r.last_column_absolute, r);
            return text;
        }
        case Kind::negate: return "-" + operand(n.operands[0], false);
        case Kind::plus: return "+" + operand(n.operands[0], false);
        case Kind::percent: return operand(n.operands[0], false) + "%";
        case Kind::call: {
            const FunctionInfo* info = find_function(n.text);
            // Functions marked future need the "_xlfn." prefix in English text, where call()
            // strips it again on reading. Dutch text shows the Dutch name without it. A name
            // missing from the table is printed as stored.
            std::string text = dutch && info          ? std::string(info->dutch)
                               : info && info->future ? "_xlfn." + n.text
                                                      : n.text;
            text += "(";
            // A missing argument prints as nothing, but its separator remains, so IF(A1,,2) keeps
            // three arguments.
            for (std::size_t i = 0; i < n.operands.size(); ++i)
                text += (i ? separator : "") + print(n.operands[i]);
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
