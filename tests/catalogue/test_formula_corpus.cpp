// The formula corpus (tests/catalogue/formula_corpus/generate.py): the first functions on
// sheet Reken, the functions of cost tables and the array constants, whole columns and rows
// and 3-D references on sheet Functies; written by openpyxl without cached values, evaluated
// here and by LibreOffice Calc.

#include "catalogue/xlsx/workbook.hpp"
#include "tests/support/temp_dir.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>

namespace slik::xlsx {
namespace {

using json = nlohmann::json;

std::string shown(const CellValue& v) {
    if (const auto* d = std::get_if<double>(&v)) {
        char buf[64];
        std::snprintf(buf, sizeof buf, "%.17g", *d);
        return buf;
    }
    if (const auto* s = std::get_if<std::string>(&v)) return "\"" + *s + "\"";
    if (const auto* b = std::get_if<bool>(&v)) return *b ? "TRUE" : "FALSE";
    if (const auto* e = std::get_if<ErrorValue>(&v)) return e->code;
    return "(leeg)";
}

// Numbers to 1e-12 relative (LibreOffice stores 15 significant digits), errors by kind.
bool same(const CellValue& ours, const json& theirs) {
    if (theirs.is_object()) {
        const auto* e = std::get_if<ErrorValue>(&ours);
        return e && e->code == theirs.at("error").get<std::string>();
    }
    if (theirs.is_boolean()) {
        const auto* b = std::get_if<bool>(&ours);
        return b && *b == theirs.get<bool>();
    }
    if (theirs.is_number()) {
        const auto* d = std::get_if<double>(&ours);
        const double t = theirs.get<double>();
        return d && std::fabs(*d - t) <= 1e-12 * std::max(std::fabs(t), 1e-300);
    }
    if (theirs.is_string()) {
        const auto* s = std::get_if<std::string>(&ours);
        return s && *s == theirs.get<std::string>();
    }
    // openpyxl reads an empty text as no value.
    const auto* s = std::get_if<std::string>(&ours);
    return std::holds_alternative<std::monostate>(ours) || (s && s->empty());
}

TEST(FormulaCorpus, EveryFormulaAsLibreOfficeComputesIt) {
    const auto dir = test::fixtures_dir() / "catalogue" / "formula_corpus";
    const json expected = json::parse(test::read_file(dir / "expected.json"));
    const auto& cases = expected.at("cases");
    ASSERT_GE(cases.size(), 900u);

    Workbook book = Workbook::open(dir / "corpus.xlsx");
    // openpyxl wrote no results: every formula cell starts empty.
    ASSERT_EQ(book.sheet("Reken").value(1, 1), CellValue{});
    ASSERT_EQ(book.sheet("Functies").value(1, 1), CellValue{});
    const LinkUpdateReport report = book.update_links(disk_link_resolver(dir / "corpus.xlsx"));
    EXPECT_TRUE(report.unresolved.empty());
    EXPECT_EQ(report.kept, 0u);
    EXPECT_TRUE(book.formula_warnings().empty());

    std::size_t compared = 0, excel = 0, functions = 0;
    for (const auto& c : cases) {
        const std::string cell = c.at("cell").get<std::string>();
        const CellRef at = parse_a1(cell.substr(cell.find('!') + 1));
        const std::string sheet = cell.substr(0, cell.find('!'));
        const CellValue ours = book.sheet(sheet).value(at.row, at.column);
        if (sheet == "Functies") ++functions;
        // Where LibreOffice departs from the spreadsheet application, the case names the
        // application's value, and that is the one to give.
        const bool differs = c.contains("excel");
        if (differs) {
            EXPECT_NE(c.at("excel"), c.at("libreoffice")) << cell << ": no difference";
        }
        const json& want = differs ? c.at("excel") : c.at("libreoffice");
        EXPECT_TRUE(same(ours, want))
            << cell << " " << c.at("formula").get<std::string>() << ": ours " << shown(ours) << ", "
            << (differs ? "Excel " : "LibreOffice ") << want.dump();
        ++(differs ? excel : compared);
    }
    EXPECT_GE(compared, 900u) << excel << " cases follow Excel where LibreOffice departs";
    EXPECT_GE(functions, 600u);
}

}  // namespace
}  // namespace slik::xlsx
