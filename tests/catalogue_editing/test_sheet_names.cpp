/*
 * Checks that the id of an info button leads to the name of the catalogue sheet it opens. A table
 * of fixed pairs covers the rewriting itself. A second test feeds the steps of the chains through
 * the same function and looks each resulting name up in a workbook that it first writes to a
 * temporary directory and then reopens. The first test needs no workbook, so a failure there
 * points at the rewriting and not at the catalogue.
 */
#include "assessment/application_chains.hpp"
#include "catalogue/xlsx/workbook.hpp"
#include "datagen/workbook_writer.hpp"
#include "screens/catalogue_editing/sheet_name.hpp"
#include "tests/catalogue_editing/editing_world.hpp"

#include <gtest/gtest.h>

#include <set>

namespace {

using slik::catalogue_editing::catalogus_sheet_name;

struct SheetCase {
    const char* button_id;
    const char* sheet;
};

class SheetNames : public ::testing::TestWithParam<SheetCase> {};

// In these rows the leading "Km" goes, and where the id holds a line break the text after it is
// the sheet: "KmToepassen als\nOeverblokken" gives "Oeverblokken". "KmPer as" has no line break
// and gains a word: "Transport per as".
TEST_P(SheetNames, FollowFromTheInfoButtonId) {
    EXPECT_EQ(catalogus_sheet_name(GetParam().button_id), GetParam().sheet);
}

INSTANTIATE_TEST_SUITE_P(
    Steps, SheetNames,
    ::testing::Values(SheetCase{"KmSchuifboot +\nGraafmachine", "Graafmachine"},
                      SheetCase{"KmSchuifboot +\nDraadkraan", "Draadkraan"},
                      SheetCase{"KmPer as", "Transport per as"},
                      SheetCase{"KmPer leiding", "Transport per leiding"},
                      SheetCase{"KmPer schip", "Transport per schip"},
                      SheetCase{"KmTransport per schip", "Transport per schip"},
                      SheetCase{"KmToepassen als\nOeverblokken", "Oeverblokken"},
                      SheetCase{"KmToepassen als\nDijkversterking", "Dijkversterking"},
                      SheetCase{"KmDoorgangsdepot", "Doorgangsdepot"},
                      SheetCase{"KmSnijkopzuiger", "Snijkopzuiger"},
                      // Only the exact forms are rewritten: a lower-case transport stays as it is.
                      SheetCase{"Kmper as", "per as"}));

// Every step an info button of the five evaluated chains can name, alternatives included,
// must open a sheet the shipped catalogue has.
TEST(SheetNamesOfTheCatalogue, EveryEvaluatedStepHasItsSheet) {
    slik::test::TempDir dir;
    const auto file = dir / "Catalogus_outline.xlsx";
    slik::datagen::write_catalogue_workbook(slik::test::source_catalogue(), file);
    const auto book = slik::xlsx::Workbook::open(file);

    // A set, so a step named by several chains or lists is looked up once.
    std::set<std::string> steps;
    const auto ketens = slik::assessment::initial_ketens();
    // The bound is the size of pos_toepassingen, so initial_ketens() must hold at least that many
    // chains, and later ones are not looked at.
    for (std::size_t i = 0; i < slik::assessment::pos_toepassingen.size(); ++i)
        for (const auto& step : ketens[i])
            if (step != "Fysische verbetering") steps.insert(step);
    for (auto s : slik::assessment::dredging_steps) steps.insert(std::string(s));
    for (auto s : slik::assessment::transport_steps) steps.insert(std::string(s));
    for (auto s : slik::assessment::short_transport_steps) steps.insert(std::string(s));

    std::set<std::string> sheets;
    for (const auto& step : steps) {
        const std::string sheet = catalogus_sheet_name("Km" + step);
        sheets.insert(sheet);
        EXPECT_TRUE(book.find_sheet(sheet).has_value())
            << "step \"" << step << "\" → \"" << sheet << "\"";
    }
    // Equality works both ways: a step that starts to map to another existing sheet passes the
    // lookup above but fails here.
    EXPECT_EQ(sheets, (std::set<std::string>{"Graafmachine", "Draadkraan", "Snijkopzuiger",
                                             "Tractor met pomp", "Transport per schip",
                                             "Transport per leiding", "Transport per as",
                                             "Doorgangsdepot", "Storten", "Op de kant",
                                             "Oeverblokken", "Dijkversterking", "Weilanddepot"}));
}

}  // namespace
