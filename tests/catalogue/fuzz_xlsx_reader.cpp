// libFuzzer target for the workbook reader and its formula engine. The first byte chooses
// the input's form: bit 2 set, the rest is a formula, parsed (the Dutch way with bit 3 set),
// printed both ways and evaluated against a fixed workbook; otherwise bit 0 clear, the bytes are a file as it lies on disk (a package,
// or an encrypted one: a compound file, opened with the password "fuzz"); bit 0 set, the rest
// is a list of parts separated by "\n@@\n" (name, then content) that is zipped first, so that
// mutations reach the XML instead of dying in the deflate stream. Bit 1 set encrypts the
// result with "fuzz" first, so that every package also goes through the decryption.
#include "catalogue/xlsx/encryption.hpp"
#include "catalogue/xlsx/formula.hpp"
#include "catalogue/xlsx/workbook.hpp"

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <string_view>

using namespace slik::xlsx;

namespace {

constexpr std::uint32_t kFuzzSpinCount = 16;

std::string zip_parts(std::string_view text) {
    Package p;
    constexpr std::string_view sep = "\n@@\n";
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    while (pieces.size() < 64) {
        const auto at = text.find(sep, start);
        pieces.push_back(
            text.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
        if (at == std::string_view::npos) break;
        start = at + sep.size();
    }
    for (std::size_t i = 0; i + 1 < pieces.size(); i += 2)
        if (!pieces[i].empty() && pieces[i].size() < 200)
            p.put(pieces[i], std::string(pieces[i + 1]));
    return p.serialize();
}

// Two sheets of every kind of value, a defined name of each sort (a constant, a range, one
// that uses itself) and a second workbook for "[1]".
struct FormulaWorld {
    Workbook own = Workbook::create();
    Workbook other = Workbook::create();
    std::map<std::string, Formula> names;
    FormulaWorld() {
        auto s = own.add_sheet("Blad1");
        auto d = own.add_sheet("Mijn blad");
        for (int r = 1; r <= 12; ++r) {
            s.set_number(r, 1, r * 1.5 - 6);
            s.set_number(r, 4, 100.0 / r);
            d.set_number(r, 2, -r);
        }
        s.set_text(1, 2, "Zand");
        s.set_text(2, 2, "zand");
        s.set_text(3, 2, "4");
        s.set_bool(4, 2, true);
        s.set(5, 2, ErrorValue{"#N/A"});
        s.set_number(6, 2, 0);
        s.set_text(7, 2, "a*b?");
        auto q = own.add_sheet("Blad3");
        q.set_number(2, 2, 7);
        q.set_text(3, 2, "x");
        auto g = other.add_sheet("Graafmachine");
        g.set_number(5, 3, 12.5);
        g.set_text(6, 3, "geen getal");
        names.emplace("btw", Formula::parse("0.21"));
        names.emplace("tabel", Formula::parse("Blad1!$A$1:$D$12"));
        names.emplace("lus", Formula::parse("lus+1"));
    }
    const Workbook& book(int link) const { return link == 0 ? own : other; }
    std::optional<Worksheet> sheet(int link, const std::optional<std::string>& name) const {
        if (link > 1) return std::nullopt;
        return name ? book(link).find_sheet(*name) : book(link).find_sheet("Blad1");
    }
};

void exercise_formula(std::string_view text, Notation notation) {
    static const FormulaWorld world;
    Formula f = Formula::parse(text, notation);
    // Printing is how shared formulas and edited cells are stored, and how the editing
    // window shows them: each must read back as the same formula.
    const std::string printed = f.to_text();
    if (Formula::parse(printed).to_text() != printed) std::abort();
    // A defined name WAAR or ONWAAR reads the Dutch way as the boolean it spells.
    const auto names = f.names();
    const bool dutch_boolean_name = std::any_of(names.begin(), names.end(), [](std::string n) {
        for (char& ch : n) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        return n == "WAAR" || n == "ONWAAR";
    });
    if (!dutch_boolean_name &&
        Formula::parse(f.to_text(Notation::dutch), Notation::dutch).to_text() != printed)
        std::abort();
    (void)f.references();
    (void)f.names();
    Formula::Context c;
    c.read = [&](int link, const std::optional<std::string>& name, CellRef at) -> CellValue {
        const auto ws = world.sheet(link, name);
        return ws ? ws->value(at.row, at.column) : CellValue{ErrorValue{"#REF!"}};
    };
    c.read_range = [&](int link, const std::optional<std::string>& name, CellRef first,
                       CellRef last, const std::function<void(CellRef, const CellValue&)>& visit) {
        const auto ws = world.sheet(link, name);
        if (!ws) return visit(first, ErrorValue{"#REF!"});
        ws->for_each_cell(first, last,
                          [&](CellRef at, const Cell& cell) { visit(at, cell.value); });
    };
    c.name = [&](const std::string& name) -> const Formula* {
        const auto it = world.names.find(name);
        return it == world.names.end() ? nullptr : &it->second;
    };
    c.sheets = [&](int link, const std::string& first,
                   const std::string& last) -> std::optional<std::vector<std::string>> {
        if (link != 0 || !world.own.find_sheet(first) || !world.own.find_sheet(last))
            return std::nullopt;
        std::vector<std::string> all;
        for (std::size_t i = 0; i < world.own.sheet_count(); ++i)
            all.push_back(world.own.sheet(i).name());
        return all;
    };
    c.extent = [&](int link, const std::optional<std::string>& name) {
        const auto ws = world.sheet(link, name);
        return ws ? ws->used_extent() : CellRef{0, 0};
    };
    for (const bool array : {false, true}) {
        c.array = array;
        c.row_offset = array ? 3 : 0;
        try {
            (void)f.evaluate(c);
        } catch (const UnsupportedFormula&) {
        }
    }
    // In a workbook cell: the dependency order, a cycle through the cell itself.
    Workbook wb = Workbook::create();
    auto s = wb.add_sheet("Blad1");
    s.set_number(1, 1, 2);
    s.set_formula(2, 2, printed, 0.0);
    s.set_formula(3, 3, "B2*2", std::monostate{});
    try {
        (void)wb.recalculate();
    } catch (const slik::TypeError&) {
    }
}

void exercise(const std::string& bytes) {
    OpenOptions options;
    options.limits.max_file_bytes = 8u << 20;
    options.limits.max_part_bytes = 8u << 20;
    options.limits.max_total_bytes = 16u << 20;
    // The password hash is slow by design; mutated key data must not make each run slow.
    options.limits.max_spin_count = kFuzzSpinCount;
    options.password = "fuzz";
    Workbook book = Workbook::from_bytes(bytes, options);
    if (book.is_protected()) book.protect("fuzz", kFuzzSpinCount);
    Workbook source = Workbook::from_bytes(bytes, options);
    for (std::size_t i = 0; i < book.sheet_count(); ++i) {
        const Worksheet ws = book.sheet(i);
        (void)ws.range("A1:Z40");
        (void)ws.used_extent();
        if (const Cell* c = ws.find(1, 1); c && c->formula) {
            try {
                (void)Formula::parse(*c->formula).references();
            } catch (const UnsupportedFormula&) {
            }
        }
    }
    (void)book.external_links();
    try {
        (void)source.recalculate();
    } catch (const slik::TypeError&) {
    }
    try {
        book.update_links([&](const ExternalLink& link) -> const Workbook* {
            return link.index % 2 ? &source : nullptr;
        });
    } catch (const slik::TypeError&) {
    }
    (void)book.formula_warnings();
    if (book.sheet_count() > 0) book.sheet(0).set_text(2, 2, "fuzz");
    const std::string saved = book.to_bytes();
    Workbook again = Workbook::from_bytes(saved, options);
    (void)again.sheet_count();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
    try {
        if (data[0] & 4) {
            try {
                exercise_formula(input, data[0] & 8 ? Notation::dutch : Notation::file);
            } catch (const UnsupportedFormula&) {
            }
            return 0;
        }
        std::string bytes = (data[0] & 1) ? zip_parts(input) : std::string(input);
        if (data[0] & 2) bytes = encrypt_package(bytes, "fuzz", kFuzzSpinCount);
        exercise(bytes);
    } catch (const FormatError&) {
    } catch (const slik::ValueError&) {
    } catch (const slik::MissingEntryError&) {
    }
    return 0;
}
