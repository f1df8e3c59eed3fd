#include "catalogue/xlsx/formula.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>

namespace slik::xlsx {

class FormulaParser {
public:
    explicit FormulaParser(std::string_view text) : s_(text) {}

    Formula run() {
        skip_blanks();
        if (peek() == '=') {
            ++pos_;
        }
        f_.root_ = expression();
        skip_blanks();
        if (pos_ != s_.size()) fail("unexpected \"" + std::string(s_.substr(pos_, 10)) + "\"");
        return std::move(f_);
    }

private:
    static constexpr int kMaxDepth = 100;
    using Node = Formula::Node;

    [[noreturn]] void fail(const std::string& why) const {
        throw UnsupportedFormula("formula \"" + std::string(s_.substr(0, 200)) + "\": " + why);
    }
    char peek() const { return pos_ < s_.size() ? s_[pos_] : '\0'; }
    void skip_blanks() {
        while (pos_ < s_.size() && (s_[pos_] == ' ' || s_[pos_] == '\n' || s_[pos_] == '\r'))
            ++pos_;
    }
    std::size_t add(Node n) {
        for (std::size_t op : n.operands) n.depth = std::max(n.depth, f_.nodes_[op].depth + 1);
        if (n.depth > kMaxDepth) fail("nested too deeply");
        if (f_.nodes_.size() >= 4000) fail("too long");
        f_.nodes_.push_back(std::move(n));
        return f_.nodes_.size() - 1;
    }
    struct DepthGuard {
        explicit DepthGuard(FormulaParser& p) : p_(p) {
            if (++p_.depth_ > kMaxDepth) p_.fail("nested too deeply");
        }
        ~DepthGuard() { --p_.depth_; }
        FormulaParser& p_;
    };

    std::size_t expression() {
        DepthGuard guard(*this);
        std::size_t left = term();
        for (;;) {
            skip_blanks();
            const char c = peek();
            if (c != '+' && c != '-') return left;
            ++pos_;
            const std::size_t right = term();
            left = add({c == '+' ? Node::Kind::add : Node::Kind::subtract, 0, {}, {left, right}});
        }
    }
    std::size_t term() {
        std::size_t left = unary();
        for (;;) {
            skip_blanks();
            const char c = peek();
            if (c != '*' && c != '/') return left;
            ++pos_;
            const std::size_t right = unary();
            left =
                add({c == '*' ? Node::Kind::multiply : Node::Kind::divide, 0, {}, {left, right}});
        }
    }
    std::size_t unary() {
        DepthGuard guard(*this);
        skip_blanks();
        const char c = peek();
        if (c == '-' || c == '+') {
            ++pos_;
            const std::size_t operand = unary();
            return add({c == '-' ? Node::Kind::negate : Node::Kind::plus, 0, {}, {operand}});
        }
        return primary();
    }
    std::size_t primary() {
        skip_blanks();
        const char c = peek();
        if (c == '(') {
            ++pos_;
            const std::size_t inner = expression();
            skip_blanks();
            if (peek() != ')') fail("missing \")\"");
            ++pos_;
            return inner;
        }
        if (std::isdigit(static_cast<unsigned char>(c)) || c == '.') return number();
        if (c == '"') fail("text constants are not supported");
        // A word: a function name, a sheet name before "!", or a cell reference.
        if (c == '[' || c == '\'' || std::isalpha(static_cast<unsigned char>(c)) || c == '$' ||
            c == '_')
            return word();
        fail(c == '\0' ? "ends unexpectedly" : std::string("unexpected \"") + c + "\"");
    }
    std::size_t number() {
        const char* begin = s_.data() + pos_;
        const char* end = s_.data() + s_.size();
        double value = 0;
        const auto [ptr, ec] = std::from_chars(begin, end, value, std::chars_format::general);
        if (ec != std::errc() || !std::isfinite(value)) fail("malformed number");
        pos_ += static_cast<std::size_t>(ptr - begin);
        if (peek() == '%') fail("percent is not supported");
        return add({Node::Kind::number, value, {}, {}});
    }
    static bool word_char(char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.' || c == '$' ||
               static_cast<unsigned char>(c) >= 0x80;
    }
    std::size_t word() {
        Reference ref;
        bool prefixed = false;
        if (peek() == '[') {
            ref.link = link_index();
            prefixed = true;
        }
        if (peek() == '\'') {
            std::string name = quoted();
            if (!name.empty() && name.front() == '[') {
                if (prefixed) fail("malformed external reference");
                std::size_t close = name.find(']');
                if (close == std::string::npos) fail("malformed external reference");
                ref.link = parse_link(name.substr(1, close - 1));
                name.erase(0, close + 1);
            }
            if (peek() != '!') fail("a quoted name must name a sheet");
            ++pos_;
            if (name.empty()) fail("empty sheet name");
            ref.sheet = std::move(name);
            return cell_or_range(std::move(ref));
        }
        const std::size_t start = pos_;
        while (pos_ < s_.size() && word_char(s_[pos_])) ++pos_;
        std::string w(s_.substr(start, pos_ - start));
        if (w.empty()) fail("expected a name");
        if (peek() == '!') {
            ++pos_;
            ref.sheet = std::move(w);
            return cell_or_range(std::move(ref));
        }
        if (prefixed) fail("an external reference needs a sheet");
        skip_blanks();
        if (peek() == '(') {
            std::string upper;
            for (char ch : w)
                upper += static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
            if (upper != "SUM") fail("function " + w + " is not supported");
            ++pos_;
            Node sum{Node::Kind::sum, 0, {}, {}};
            skip_blanks();
            if (peek() != ')') {
                for (;;) {
                    sum.operands.push_back(expression());
                    skip_blanks();
                    if (peek() == ',' || peek() == ';') {
                        ++pos_;
                        continue;
                    }
                    break;
                }
            }
            if (peek() != ')') fail("missing \")\" after SUM");
            ++pos_;
            return add(std::move(sum));
        }
        pos_ = start;
        return cell_or_range(std::move(ref));
    }
    int parse_link(const std::string& digits) {
        int n = 0;
        const auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
        if (ec != std::errc() || ptr != digits.data() + digits.size() || n < 1 || n > 65535)
            fail("external workbooks are referred to by number only");
        return n;
    }
    int link_index() {
        const std::size_t close = s_.find(']', pos_);
        if (close == std::string_view::npos) fail("malformed external reference");
        const int n = parse_link(std::string(s_.substr(pos_ + 1, close - pos_ - 1)));
        pos_ = close + 1;
        return n;
    }
    std::string quoted() {
        ++pos_;
        std::string out;
        for (;;) {
            if (pos_ >= s_.size()) fail("unterminated quoted name");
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
    // One A1 reference with optional "$" markers.
    void cell(CellRef& at, bool& row_abs, bool& col_abs) {
        col_abs = peek() == '$';
        if (col_abs) ++pos_;
        int column = 0;
        std::size_t letters = 0;
        while (std::isalpha(static_cast<unsigned char>(peek()))) {
            column = column * 26 + (std::toupper(static_cast<unsigned char>(peek())) - 'A' + 1);
            ++pos_;
            if (++letters > 3) fail("not a cell reference");
        }
        row_abs = peek() == '$';
        if (row_abs) ++pos_;
        long row = 0;
        std::size_t digits = 0;
        while (std::isdigit(static_cast<unsigned char>(peek()))) {
            row = row * 10 + (peek() - '0');
            ++pos_;
            if (++digits > 7) fail("row number out of range");
        }
        if (letters == 0 || digits == 0)
            fail("not a cell reference (names and whole rows or columns are not supported)");
        if (column > kMaxColumns || row < 1 || row > kMaxRows) fail("cell reference out of range");
        if (word_char(peek()) || peek() == '(') fail("names are not supported");
        at = {static_cast<int>(row), column};
    }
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
        Node n{Node::Kind::reference, 0, std::move(ref), {}};
        return add(std::move(n));
    }

    std::string_view s_;
    std::size_t pos_ = 0;
    int depth_ = 0;
    Formula f_;
};

Formula Formula::parse(std::string_view text) {
    if (text.size() > 8192) throw UnsupportedFormula("formula too long");
    return FormulaParser(text).run();
}

std::vector<Reference> Formula::references() const {
    std::vector<Reference> out;
    for (const auto& n : nodes_)
        if (n.kind == Node::Kind::reference) out.push_back(n.reference);
    return out;
}

namespace {

constexpr std::size_t kMaxRangeCells = 1u << 20;

struct Empty {};
using Operand = std::variant<Empty, double, std::string, bool, ErrorValue>;

Operand from_cell(const CellValue& v) {
    return std::visit(
        [](const auto& x) -> Operand {
            using T = std::decay_t<decltype(x)>;
            if constexpr (std::is_same_v<T, std::monostate>)
                return Empty{};
            else
                return x;
        },
        v);
}

// A number for arithmetic, or the error that arithmetic yields.
std::variant<double, ErrorValue> as_number(const Operand& v) {
    if (const auto* d = std::get_if<double>(&v)) return *d;
    if (std::holds_alternative<Empty>(v)) return 0.0;
    if (const auto* b = std::get_if<bool>(&v)) return *b ? 1.0 : 0.0;
    if (const auto* e = std::get_if<ErrorValue>(&v)) return *e;
    const std::string& s = std::get<std::string>(v);
    std::size_t a = s.find_first_not_of(' '), b = s.find_last_not_of(' ');
    if (a != std::string::npos) {
        double d = 0;
        const auto [ptr, ec] = std::from_chars(s.data() + a, s.data() + b + 1, d);
        if (ec == std::errc() && ptr == s.data() + b + 1 && std::isfinite(d)) return d;
    }
    return ErrorValue{"#VALUE!"};
}

int shifted(int value, bool absolute, int offset, int limit) {
    if (absolute) return value;
    const int v = value + offset;
    if (v < 1 || v > limit)
        throw UnsupportedFormula("a shared formula moves a reference off the sheet");
    return v;
}

}  // namespace

CellValue Formula::evaluate(const CellReader& read, int row_offset, int column_offset,
                            const RangeReader& read_range) const {
    auto place = [&](const Reference& r) {
        Reference p = r;
        p.first.row = shifted(r.first.row, r.first_row_absolute, row_offset, kMaxRows);
        p.first.column =
            shifted(r.first.column, r.first_column_absolute, column_offset, kMaxColumns);
        p.last.row = shifted(r.last.row, r.last_row_absolute, row_offset, kMaxRows);
        p.last.column = shifted(r.last.column, r.last_column_absolute, column_offset, kMaxColumns);
        if (p.first.row > p.last.row) std::swap(p.first.row, p.last.row);
        if (p.first.column > p.last.column) std::swap(p.first.column, p.last.column);
        return p;
    };
    auto for_range = [&](const Reference& r, auto&& visit) {
        const Reference p = place(r);
        const std::size_t cells = static_cast<std::size_t>(p.last.row - p.first.row + 1) *
                                  static_cast<std::size_t>(p.last.column - p.first.column + 1);
        if (cells > kMaxRangeCells) throw UnsupportedFormula("range too large");
        if (read_range) return read_range(p.link, p.sheet, p.first, p.last, visit);
        for (int row = p.first.row; row <= p.last.row; ++row)
            for (int col = p.first.column; col <= p.last.column; ++col)
                visit(read(p.link, p.sheet, {row, col}));
    };

    std::function<Operand(std::size_t)> eval = [&](std::size_t index) -> Operand {
        const Node& n = nodes_[index];
        switch (n.kind) {
        case Node::Kind::number: return n.number;
        case Node::Kind::reference: {
            if (n.reference.is_range) throw UnsupportedFormula("a range used as a single value");
            const Reference p = place(n.reference);
            return from_cell(read(p.link, p.sheet, p.first));
        }
        case Node::Kind::negate:
        case Node::Kind::plus: {
            auto v = as_number(eval(n.operands[0]));
            if (auto* e = std::get_if<ErrorValue>(&v)) return *e;
            const double d = std::get<double>(v);
            return n.kind == Node::Kind::negate ? -d : d;
        }
        case Node::Kind::sum: {
            double total = 0;
            std::optional<ErrorValue> error;
            for (std::size_t op : n.operands) {
                const Node& arg = nodes_[op];
                if (arg.kind == Node::Kind::reference) {
                    const std::function<void(const CellValue&)> add_cell = [&](const CellValue& v) {
                        if (const auto* d = std::get_if<double>(&v))
                            total += *d;
                        else if (const auto* e = std::get_if<ErrorValue>(&v); e && !error)
                            error = *e;
                    };
                    if (arg.reference.is_range)
                        for_range(arg.reference, add_cell);
                    else {
                        const Reference p = place(arg.reference);
                        add_cell(read(p.link, p.sheet, p.first));
                    }
                    continue;
                }
                auto v = as_number(eval(op));
                if (auto* e = std::get_if<ErrorValue>(&v)) {
                    if (!error) error = *e;
                } else {
                    total += std::get<double>(v);
                }
            }
            if (error) return *error;
            return total;
        }
        default: {
            auto a = as_number(eval(n.operands[0]));
            if (auto* e = std::get_if<ErrorValue>(&a)) return *e;
            auto b = as_number(eval(n.operands[1]));
            if (auto* e = std::get_if<ErrorValue>(&b)) return *e;
            const double x = std::get<double>(a), y = std::get<double>(b);
            double r = 0;
            switch (n.kind) {
            case Node::Kind::add: r = x + y; break;
            case Node::Kind::subtract: r = x - y; break;
            case Node::Kind::multiply: r = x * y; break;
            default:
                if (y == 0) return ErrorValue{"#DIV/0!"};
                r = x / y;
            }
            if (!std::isfinite(r)) return ErrorValue{"#NUM!"};
            return r;
        }
        }
    };

    const Operand result = eval(root_);
    return std::visit(
        [](const auto& x) -> CellValue {
            using T = std::decay_t<decltype(x)>;
            if constexpr (std::is_same_v<T, Empty>)
                return 0.0;
            else
                return x;
        },
        result);
}

namespace {

int precedence(Formula::Node::Kind k) {
    using K = Formula::Node::Kind;
    switch (k) {
    case K::add:
    case K::subtract: return 1;
    case K::multiply:
    case K::divide: return 2;
    case K::negate:
    case K::plus: return 3;
    default: return 4;
    }
}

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

}  // namespace

std::string Formula::to_text(int row_offset, int column_offset) const {
    auto cell = [](CellRef at, bool row_abs, bool col_abs) {
        return (col_abs ? "$" : "") + column_name(at.column) + (row_abs ? "$" : "") +
               std::to_string(at.row);
    };
    std::function<std::string(std::size_t)> print = [&](std::size_t index) -> std::string {
        const Node& n = nodes_[index];
        auto operand = [&](std::size_t child, bool strict) {
            const int mine = precedence(n.kind), theirs = precedence(nodes_[child].kind);
            const std::string text = print(child);
            return (strict ? theirs <= mine : theirs < mine) ? "(" + text + ")" : text;
        };
        switch (n.kind) {
        case Node::Kind::number: {
            char buf[64];
            const auto [ptr, ec] = std::to_chars(buf, buf + sizeof buf, n.number);
            return ec == std::errc() ? std::string(buf, ptr) : std::string("0");
        }
        case Node::Kind::reference: {
            const Reference& r = n.reference;
            const auto move = [&](CellRef at, bool row_abs, bool col_abs) {
                return CellRef{shifted(at.row, row_abs, row_offset, kMaxRows),
                               shifted(at.column, col_abs, column_offset, kMaxColumns)};
            };
            std::string text =
                sheet_prefix(r) + cell(move(r.first, r.first_row_absolute, r.first_column_absolute),
                                       r.first_row_absolute, r.first_column_absolute);
            if (r.is_range)
                text += ":" + cell(move(r.last, r.last_row_absolute, r.last_column_absolute),
                                   r.last_row_absolute, r.last_column_absolute);
            return text;
        }
        case Node::Kind::negate: return "-" + operand(n.operands[0], false);
        case Node::Kind::plus: return "+" + operand(n.operands[0], false);
        case Node::Kind::sum: {
            std::string text = "SUM(";
            for (std::size_t i = 0; i < n.operands.size(); ++i)
                text += (i ? "," : "") + print(n.operands[i]);
            return text + ")";
        }
        default: {
            const char op = n.kind == Node::Kind::add        ? '+'
                            : n.kind == Node::Kind::subtract ? '-'
                            : n.kind == Node::Kind::multiply ? '*'
                                                             : '/';
            const bool strict_right =
                n.kind == Node::Kind::subtract || n.kind == Node::Kind::divide;
            return operand(n.operands[0], false) + op + operand(n.operands[1], strict_right);
        }
        }
    };
    return print(root_);
}

}  // namespace slik::xlsx
