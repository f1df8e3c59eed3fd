// The formula corpus (tests/catalogue/formula_corpus/generate.py): several hundred formulas,
// written by openpyxl without cached values, evaluated here and by LibreOffice Calc.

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
    return std::holds_alternative<std::monostate>(ours);
}

TEST(FormulaCorpus, EveryFormulaAsLibreOfficeComputesIt) {
    const auto dir = test::fixtures_dir() / "catalogue" / "formula_corpus";
    const json expected = json::parse(test::read_file(dir / "expected.json"));
    const auto& cases = expected.at("cases");
    ASSERT_GE(cases.size(), 300u);

    Workbook book = Workbook::open(dir / "corpus.xlsx");
    // openpyxl wrote no results: every formula cell starts empty.
    const Worksheet sheet = book.sheet("Reken");
    ASSERT_EQ(sheet.value(1, 1), CellValue{});
    const LinkUpdateReport report = book.update_links(disk_link_resolver(dir / "corpus.xlsx"));
    EXPECT_TRUE(report.unresolved.empty());
    EXPECT_EQ(report.kept, 0u);
    EXPECT_TRUE(book.formula_warnings().empty());

    std::size_t compared = 0, excel = 0;
    for (const auto& c : cases) {
        const std::string cell = c.at("cell").get<std::string>();
        const CellRef at = parse_a1(cell.substr(cell.find('!') + 1));
        const CellValue ours = sheet.value(at.row, at.column);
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
    EXPECT_GE(compared, 300u) << excel << " cases follow Excel where LibreOffice departs";
}

}  // namespace
}  // namespace slik::xlsx
