// The catalogue as users change it, through `slikwijzer-cli assess` on copies of the generated
// program directory: a value outside what its parameter can mean is refused naming its cell,
// one outside the benchmark's range is noted, and a linked value follows its parameter when
// rows of the catalogue move.

#include "catalogue/xlsx/workbook.hpp"
#include "cli/assess_command.hpp"
#include "tests/cli/cli_fixture.hpp"
#include "tests/support/temp_dir.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <limits>
#include <sstream>

namespace slik::cli {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using test_fixture::app_dir;
using test_fixture::linked_program_dir;
using test_fixture::typical_batch;

constexpr double inf = std::numeric_limits<double>::infinity();

struct CliRun {
    int status;
    std::string out, err;
    json result() const { return json::parse(out); }
};

CliRun run(const fs::path& program_dir) {
    const std::vector<std::string> args = {"assess", "--answers", "-", "--program-dir",
                                           program_dir.string()};
    std::istringstream in(typical_batch().dump());
    std::ostringstream out, err;
    const int status = main_with(args, "/nonexistent/slikwijzer-cli", in, out, err);
    return {status, out.str(), err.str()};
}

// The row of a catalogue sheet whose column A names the parameter; 0 when none does.
int parameter_row(const xlsx::Worksheet& sheet, const std::string& parameter) {
    for (int r = 1; r <= sheet.used_extent().row; ++r)
        if (sheet.value(r, 1) == xlsx::CellValue(parameter)) return r;
    return 0;
}

// A program directory whose catalogue is a copy with one value set by the engine, which
// writes NaN and the infinities as the numbers "nan" and "inf" a reader takes in.
fs::path with_catalogue_value(const test::TempDir& dir, const std::string& sheet_name,
                              const std::string& parameter, double value) {
    const fs::path program = linked_program_dir(dir, {"Catalogus_outline.xlsx"});
    auto book = xlsx::Workbook::open(program / "Catalogus_outline.xlsx");
    auto sheet = book.sheet(sheet_name);
    const int row = parameter_row(sheet, parameter);
    EXPECT_NE(row, 0) << parameter << " on " << sheet_name;
    sheet.set_number(row, 2, value);
    book.save(program / "Catalogus_outline.xlsx");
    return program;
}

// A program directory whose catalogue openpyxl changed, as a user's script would: `body`
// works on `wb`, the opened catalogue.
fs::path with_openpyxl(const test::TempDir& dir, const std::string& body) {
    const fs::path program = linked_program_dir(dir, {"Catalogus_outline.xlsx"});
    const fs::path script = dir.path() / "change.py";
    test::write_file(script, "import openpyxl, sys\nwb = openpyxl.load_workbook(sys.argv[1])\n" +
                                 body + "\nwb.save(sys.argv[1])\n");
    const std::string command = "/usr/bin/python3 '" + script.string() + "' '" +
                                (program / "Catalogus_outline.xlsx").string() + "'";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    return program;
}

json without_notes(json result) {
    result.erase("meldingen");
    return result;
}

class CliCatalogueChecks : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_FALSE(app_dir().empty()) << "SLIK_APP_DIR is not set"; }
};

// Each refused value stops the batch with a type error whose Dutch message names the cell,
// the parameter and what it may hold; nothing is printed as a result.
TEST_F(CliCatalogueChecks, AValueOutsideItsDomainIsRefusedNamingTheCell) {
    const struct {
        const char* sheet;
        const char* parameter;
        double value;
        const char* says;
    } cases[] = {
        {"Storten", "kosten_uitvoering", std::nan(""),
         "In Storten!B5 van de catalogus staat NaN (geen getal), maar kosten_uitvoering bij "
         "storten moet een eindig getal zijn."},
        {"Storten", "kosten_uitvoering", inf,
         "In Storten!B5 van de catalogus staat oneindig, maar kosten_uitvoering bij storten moet "
         "een eindig getal zijn."},
        {"Graafmachine", "CO2_uitvoering", -inf,
         "In Graafmachine!B6 van de catalogus staat min oneindig, maar CO2_uitvoering bij "
         "graafmachine moet een eindig getal zijn."},
        {"Storten", "Laagdikte", 0.0,
         "In Storten!B14 van de catalogus staat 0, maar Laagdikte bij storten moet groter dan 0 "
         "zijn (m)."},
        {"Op de kant", "volume_hergebruikt", 500.0,
         "In Op de kant!B10 van de catalogus staat 500, maar volume_hergebruikt bij op de kant "
         "moet van 0 tot en met 100 zijn (%)."},
        {"Oeverblokken", "Natuur flow en ontwikkelling", 15.0,
         "maar Natuur flow en ontwikkelling bij oeverblokken moet van 0 tot en met 10 zijn "
         "(score 0-10)."},
        {"Transport per as", "kosten_transport", -0.25,
         "In Transport per as!B5 van de catalogus staat -0,25, maar kosten_transport bij "
         "transport per as moet 0 of meer zijn (EUR/(m3*km))."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.sheet) + " " + c.parameter);
        test::TempDir dir;
        const CliRun r = run(with_catalogue_value(dir, c.sheet, c.parameter, c.value));
        EXPECT_EQ(r.status, 4) << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        EXPECT_TRUE(r.out.empty()) << r.out;
    }
}

// openpyxl (and pandas through it) saves NaN as a number cell without a value, which a link
// reads as 0; a cleared value reads the same. Neither is scored as 0.
TEST_F(CliCatalogueChecks, ANaNSavedByOpenpyxlOrAClearedValueIsRefused) {
    for (const char* change :
         {"wb['Storten']['B5'] = float('nan')", "wb['Storten']['B5'] = None"}) {
        SCOPED_TRACE(change);
        test::TempDir dir;
        const CliRun r = run(with_openpyxl(dir, change));
        EXPECT_EQ(r.status, 4) << r.err;
        EXPECT_NE(r.err.find("In Storten!B5 van de catalogus staat geen waarde voor "
                             "kosten_uitvoering"),
                  std::string::npos)
            << r.err;
    }
}

// Inside its domain but outside the benchmark's range (30 to 65 for the landfill gate fee): it
// is scored, and the user is told.
TEST_F(CliCatalogueChecks, AValueOutsideTheBenchmarksRangeIsScoredWithANote) {
    test::TempDir dir;
    const CliRun r = run(with_catalogue_value(dir, "Storten", "kosten_uitvoering", 80.0));
    ASSERT_EQ(r.status, 0) << r.err;
    const json notes = r.result().value("meldingen", json::array());
    ASSERT_EQ(notes.size(), 1u) << notes.dump();
    EXPECT_EQ(notes[0].get<std::string>(),
              "In Storten!B5 van de catalogus staat 80 voor kosten_uitvoering bij storten: "
              "buiten de bandbreedte van de benchmark (30 tot en met 65). Er wordt mee gerekend, "
              "maar zulke waarden komen in de benchmark niet voor.");
}

// A user adds a note row in sheet Storten above its row 7 (CO2_uitvoering): every parameter
// below it moves one row down, while the variables workbook still links the old rows. The
// links follow the parameters by name, the batch scores exactly as before, and each moved
// value is noted. A deleted parameter row cannot be followed: refused, naming the parameter.
TEST_F(CliCatalogueChecks, LinkedValuesFollowTheirParameterWhenRowsMove) {
    const CliRun shipped = run(app_dir());
    ASSERT_EQ(shipped.status, 0) << shipped.err;

    test::TempDir inserted_dir;
    const CliRun inserted = run(with_openpyxl(
        inserted_dir, "ws = wb['Storten']\nws.insert_rows(7)\nws['A7'] = 'Opmerking van mij'"));
    ASSERT_EQ(inserted.status, 0) << inserted.err;
    EXPECT_EQ(without_notes(inserted.result()), without_notes(shipped.result()));
    // Rows 7 to 14 moved (CO2_uitvoering to Laagdikte): one note for the sheet.
    EXPECT_EQ(inserted.result().value("meldingen", json::array()),
              json::array({"Op blad Storten van de catalogus zijn rijen ingevoegd of verwijderd, "
                           "zodat koppelingen van Invul_tabel_bdvariabelen_V9.xlsx naar andere "
                           "rijen wijzen dan die van hun parameter. Slikwijzer leest elke waarde "
                           "uit de rij die in kolom A haar parameter noemt, zoals een "
                           "rekenprogramma de koppelingen bijwerkt als beide bestanden open "
                           "zijn."}));

    test::TempDir deleted_dir;
    const CliRun deleted = run(with_openpyxl(deleted_dir, "wb['Storten'].delete_rows(7)"));
    EXPECT_EQ(deleted.status, 4) << deleted.err;
    EXPECT_NE(deleted.err.find("leest Storten!B7 van de catalogus voor CO2_uitvoering, maar naast "
                               "die cel staat in kolom A \"volume_vermindering\", en op blad "
                               "Storten noemt geen rij in kolom A CO2_uitvoering meer."),
              std::string::npos)
        << deleted.err;
    EXPECT_TRUE(deleted.out.empty());
}

}  // namespace
}  // namespace slik::cli
