// The two workbooks: the variables sheet is what the reader needs, each value is a live
// link to the catalogue edit copy, and other readers see the same cached values.

#include "catalogue/reference_tables.hpp"
#include "catalogue/variables_reader.hpp"
#include "catalogue/xlsx/workbook.hpp"
#include "datagen/workbook_layout.hpp"
#include "datagen/workbook_writer.hpp"
#include "tests/datagen/datagen_fixture.hpp"
#include "tests/support/temp_dir.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <sstream>

using namespace slik;
using namespace slik::datagen;

namespace {

// Brings a cell into the type the reader works with. Content that is neither number, text nor
// empty becomes a marker text, so it shows up as a mismatch instead of passing for an empty cell.
Value value_of(const xlsx::CellValue& v) {
    if (const auto* d = std::get_if<double>(&v)) return *d;
    if (const auto* s = std::get_if<std::string>(&v)) return *s;
    if (std::holds_alternative<std::monostate>(v)) return std::monostate{};
    return std::string("(other)");
}

// Used in failure messages. The quotes tell a cell holding an empty text from a cell holding
// nothing.
std::string show(const Value& v) {
    if (is_number(v)) return std::to_string(number_of(v));
    if (is_text(v)) return "\"" + text_of(v) + "\"";
    return "(empty)";
}

// The files are made again for each test, not once for the suite, because
// LinksFollowAnEditOfTheCatalogueCopy changes one of them.
class Workbooks : public ::testing::Test {
protected:
    void SetUp() override {
        catalogue_ = test::shipped_catalogue();
        write_catalogue_workbook(catalogue_, dir_ / "Catalogus_outline.xlsx");
        write_variables_workbook(catalogue_, variables());
        // The variables workbook links to this edit copy and not to the outline itself, so the
        // copy has to exist before links can be updated.
        std::filesystem::copy_file(dir_ / "Catalogus_outline.xlsx", dir_ / kCatalogueEditCopy);
        test::write_tables(dir_.path());
    }
    std::filesystem::path variables() const { return dir_ / "Invul_tabel_bdvariabelen_V9.xlsx"; }
    // Gives the 24 rows and 19 columns as a nested list counted from 0, whereas the sheet's own
    // functions count from 1: values[3][9] is the cell at row 4, column 10.
    catalogue::SheetValues read_sheet() const {
        const auto book = xlsx::Workbook::open(variables());
        catalogue::SheetValues values;
        for (const auto& row : book.sheet(0).range("A1:S24")) {
            auto& out = values.emplace_back();
            for (const auto& cell : row) out.push_back(value_of(cell));
        }
        return values;
    }

    test::TempDir dir_;
    Catalogue catalogue_;
};

}  // namespace

TEST_F(Workbooks, VariablesSheetHoldsTheLayoutWithEveryValueLinked) {
    const auto layout = variables_layout(catalogue_);
    const auto book = xlsx::Workbook::open(variables());
    const auto links = book.external_links();
    ASSERT_EQ(links.size(), 1u);
    EXPECT_EQ(links[0].target, "../Catalogus_outline_edit.xlsx");

    const auto sheet = book.sheet(0);
    // The extent is row 24, column 19. It catches stray cells outside the layout, which the loop
    // below would never visit.
    EXPECT_EQ(sheet.used_extent(), (xlsx::CellRef{24, 19}));
    std::size_t linked = 0;
    for (int r = 1; r <= variables_rows; ++r)
        for (int c = 1; c <= variables_columns; ++c) {
            const auto* cell = sheet.find(r, c);
            const Value expected = layout.value(r, c);
            // A cell that is not stored at all counts as empty, so the layout may leave blanks out
            // of the file.
            const Value actual = cell ? value_of(cell->value) : Value{};
            EXPECT_EQ(actual, expected) << "row " << r << " column " << c << ": " << show(actual);
            // Numbers below the header row and right of the first two columns are values. Those
            // must have a formula and no other cell may, so a value typed in as a plain number
            // fails, and so does a linked heading.
            const bool is_value = r > 1 && c > 2 && is_number(expected);
            ASSERT_EQ(cell && cell->formula.has_value(), is_value)
                << "row " << r << " column " << c;
            if (is_value) {
                // [1] refers to the first external link, the one checked above. A sheet name with
                // spaces puts the whole reference in quotes, as in '[1]Transport per as', so both
                // openings are accepted.
                EXPECT_EQ(
                    cell->formula->rfind("[1]", 0) == 0 || cell->formula->rfind("'[1]", 0) == 0,
                    true)
                    << *cell->formula;
                ++linked;
            }
        }
    // Guards against a layout without numbers, for which the loop would pass having checked no
    // link.
    EXPECT_GT(linked, 100u);
    EXPECT_EQ(sheet.value(1, 1), xlsx::CellValue(std::string("Variabele")));
}

TEST_F(Workbooks, ReaderBuildsTheCatalogueMatrixWithTheCapacityShareAtRowSeven) {
    const auto values = read_sheet();
    const auto reference = catalogue::load_catalogus_matrix(dir_ / "Local_scripts" / "Benchmarks" /
                                                            "20210618_ref_scens.json");
    EXPECT_EQ(reference.columns.size(), 18u);

    const auto laag = catalogue::read_laagdiktes(values);
    EXPECT_EQ(laag[0], Value(1.0));  // storten
    EXPECT_EQ(laag[1], Value(0.2));  // op de kant
    EXPECT_EQ(laag[2], Value(1.5));  // doorgangsdepot
    EXPECT_EQ(laag[3], Value(0.8));  // weilanddepot

    const double volume = 10000;
    const auto built = catalogue::build_idx_cat(values, reference, Value(volume));
    // Set 1 holds the central values, which are the ones the workbook carries.
    const auto expected = parameter_matrix(catalogue_, 1);
    const auto capacity = capacities(catalogue_);
    const auto& m = *built.matrix;
    ASSERT_EQ(m.row_labels(), expected.row_labels());
    ASSERT_EQ(m.column_labels(), expected.column_labels());
    for (std::size_t r = 0; r < m.rows(); ++r)
        for (std::size_t c = 0; c < m.columns(); ++c) {
            // Row 7, volume_hergebruikt, is not copied but worked out: the capacity as a
            // percentage of the volume, at most 100. With a volume of 10000, a capacity of 8000
            // gives 80 and one of 10000 or more gives 100. A column without a capacity stays NaN.
            const double want = r != 7 ? expected.at(r, c)
                                : std::isnan(capacity[c])
                                    ? NaN
                                    : std::min(100.0, capacity[c] / volume * 100);
            if (std::isnan(want))
                EXPECT_TRUE(std::isnan(m.at(r, c))) << r << "," << c;
            else
                EXPECT_DOUBLE_EQ(m.at(r, c), want)
                    << m.row_labels()[r] << " / " << m.column_labels()[c];
        }
    // Fixed numbers, so that a mistake shared by the formula above and the reader would still
    // show. One lies below the cap and the other on it.
    EXPECT_DOUBLE_EQ(m.cell("volume_hergebruikt", "kant_h"), 80.0);
    EXPECT_DOUBLE_EQ(m.cell("volume_hergebruikt", "oever_h"), 100.0);
}

TEST_F(Workbooks, LinksFollowAnEditOfTheCatalogueCopy) {
    auto copy = xlsx::Workbook::open(dir_ / kCatalogueEditCopy);
    auto road = copy.sheet("Transport per as");
    // Confirms that row 5 is the transport cost before it is overwritten; if the layout moved, the
    // test stops here instead of editing another value.
    ASSERT_EQ(road.value(5, 1), xlsx::CellValue(std::string("kosten_transport")));
    road.set_number(5, 2, 0.31);
    copy.save(dir_ / kCatalogueEditCopy);

    auto book = xlsx::Workbook::open(variables());
    // The variables workbook still holds its old cached numbers when opened. Updating reads the
    // saved copy from disk, found relative to the workbook's own path, so the save above has to
    // come first.
    const auto report = book.update_links(xlsx::disk_link_resolver(variables()));
    EXPECT_TRUE(report.unresolved.empty());
    // Row 4 is kosten_transport, column J "transport per as".
    EXPECT_EQ(book.sheet(0).value(1, 10), xlsx::CellValue(std::string("transport per as")));
    EXPECT_EQ(book.sheet(0).value(4, 10), xlsx::CellValue(0.31));
    // The neighbouring column links to a sheet that was not edited and must keep its value.
    EXPECT_EQ(book.sheet(0).value(4, 9), xlsx::CellValue(0.12));
}

TEST_F(Workbooks, OpenpyxlReadsTheSameCachedValues) {
    const auto r = test::run_command(
        std::string(test::debian_python) + " " +
        test::shell_quote(std::string(SLIK_SOURCE_DIR) + "/tests/datagen/read_workbook.py") + " " +
        test::shell_quote(variables().string()));
    ASSERT_EQ(r.status, 0) << r.output;
    const auto out = nlohmann::json::parse(r.output);
    const auto values = read_sheet();
    for (int row = 0; row < variables_rows; ++row)
        for (int col = 0; col < variables_columns; ++col) {
            const auto& v = out["values"][row][col];
            const Value& mine = values[row][col];
            if (is_number(mine))
                EXPECT_TRUE(v.is_number() && v.get<double>() == number_of(mine))
                    << row << "," << col << v;
            else if (is_text(mine))
                EXPECT_EQ(v, text_of(mine)) << row << "," << col;
            else
                EXPECT_TRUE(v.is_null()) << row << "," << col << v;
            // Row and column count from 0 here, so this is the same rule as in the layout test:
            // formulas appear for numbers below the header and right of the first two columns.
            EXPECT_EQ(out["formulas"][row][col].is_string(), is_number(mine) && row > 0 && col > 1);
        }
}

TEST_F(Workbooks, LibreOfficeShowsTheSameValues) {
    if (!std::filesystem::exists("/usr/bin/soffice"))
        GTEST_SKIP() << "LibreOffice is not installed";
    const auto out = dir_ / "csv";
    // A profile inside the temporary folder keeps the conversion apart from the user's own
    // LibreOffice settings and from an instance already running. Error output is merged into the
    // captured text so that a failure explains itself.
    const auto r = test::run_command(
        "/usr/bin/soffice -env:UserInstallation=file://" + (dir_ / "lo-profile").string() +
        " --headless --convert-to csv --outdir " + test::shell_quote(out.string()) + " " +
        test::shell_quote(variables().string()) + " 2>&1");
    ASSERT_EQ(r.status, 0) << r.output;
    std::istringstream csv(test::read_file(out / "Invul_tabel_bdvariabelen_V9.csv"));
    const auto values = read_sheet();
    std::string line;
    for (int row = 0; row < variables_rows; ++row) {
        ASSERT_TRUE(std::getline(csv, line)) << row;
        std::vector<std::string> fields;
        std::stringstream s(line);
        // A plain split at commas that knows nothing of quoting, so it relies on the sheet's texts
        // holding no commas or line breaks. A text that breaks this changes the number of fields
        // and fails the count below.
        for (std::string f; std::getline(s, f, ',');) fields.push_back(f);
        // getline gives no field after a final comma: "a,b," yields a and b, so the empty last
        // cell is added by hand.
        if (!line.empty() && line.back() == ',') fields.emplace_back();
        ASSERT_EQ(fields.size(), static_cast<std::size_t>(variables_columns)) << line;
        for (int col = 0; col < variables_columns; ++col) {
            const Value& mine = values[row][col];
            if (is_number(mine))
                EXPECT_DOUBLE_EQ(std::stod(fields[col]), number_of(mine)) << row << "," << col;
            else if (is_text(mine))
                EXPECT_EQ(fields[col], text_of(mine)) << row << "," << col;
            else
                EXPECT_EQ(fields[col], "") << row << "," << col;
        }
    }
}

TEST_F(Workbooks, CatalogueHasASheetPerStepWithItsValues) {
    const auto book = xlsx::Workbook::open(dir_ / "Catalogus_outline.xlsx");
    for (const char* name :
         {"Graafmachine", "Draadkraan", "Snijkopzuiger", "Tractor met pomp", "Transport per schip",
          "Transport per leiding", "Transport per as", "Doorgangsdepot", "Storten", "Op de kant",
          "Oeverblokken", "Dijkversterking", "Weilanddepot", "Schuifboot"})
        EXPECT_TRUE(book.find_sheet(name).has_value()) << name;
    const auto landfill = book.sheet("Storten");
    // Row 4 holds the headings and the values start at row 5, with the name, the value and the
    // unit in columns 1 to 3.
    EXPECT_EQ(landfill.value(4, 2), xlsx::CellValue(std::string("Waarde")));
    bool found = false;
    // Searches for the row by its name, so the order of values within the sheet is free. The flag
    // turns a missing row into a failure, which the checks inside the loop could not do.
    for (int r = 5; r < 20; ++r)
        if (landfill.value(r, 1) == xlsx::CellValue(std::string("kosten_uitvoering"))) {
            EXPECT_EQ(landfill.value(r, 2), xlsx::CellValue(45.0));
            EXPECT_EQ(landfill.value(r, 3), xlsx::CellValue(std::string("EUR/m3")));
            found = true;
        }
    EXPECT_TRUE(found);
}
