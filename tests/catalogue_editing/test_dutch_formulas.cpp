// Formulas typed the Dutch way in the editing window: stored in the file's own form, shown
// the Dutch way again, and computed by LibreOffice as by us.

#include "screens/catalogue_editing/cell_entry.hpp"

#include "catalogue/xlsx/formula.hpp"
#include "catalogue/xlsx/workbook.hpp"
#include "tests/support/temp_dir.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <array>
#include <cmath>
#include <cstdio>
#include <set>

namespace slik::catalogue_editing {
namespace {

// Typed as a Dutch spreadsheet program shows formulas, or in English, and what the file
// then holds.
const struct Typed {
    // The entry as typed into a cell, with its leading equals sign.
    const char* typed;
    // The same formula as the file holds it, without the equals sign. Decimal commas become points
    // and semicolons between arguments become commas, but text in quotes stays as it is: "a;b"
    // keeps its semicolon. In an array the backslash parts columns and the semicolon rows, so
    // {1\2;3\4} is stored as {1,2;3,4}. Some functions carry the prefix _xlfn. in the file, as IFS
    // does.
    const char* stored;
} kTyped[] = {
    {"=AFRONDEN(B5*1,5;2)", "ROUND(B5*1.5,2)"},
    {"=ROUND(B5*1.5,2)", "ROUND(B5*1.5,2)"},
    {"=B5*1,5", "B5*1.5"},
    {"=SOM(B1:B3;1,25)", "SUM(B1:B3,1.25)"},
    {"=SUM(B1:B3)", "SUM(B1:B3)"},
    {"=GEMIDDELDE(B1:B3)", "AVERAGE(B1:B3)"},
    {"=ALS(B5>10;\"groot\";\"klein\")", "IF(B5>10,\"groot\",\"klein\")"},
    {"=ALS.FOUT(1/B6;0)", "IFERROR(1/B6,0)"},
    {"=VERT.ZOEKEN(2;B1:C3;2;ONWAAR)", "VLOOKUP(2,B1:C3,2,FALSE)"},
    {"=INDEX(B1:C3;VERGELIJKEN(3;B1:B3;0);2)", "INDEX(B1:C3,MATCH(3,B1:B3,0),2)"},
    {"=ALS.VOORWAARDEN(B5>100;1;WAAR;2)", "_xlfn.IFS(B5>100,1,TRUE,2)"},
    {"=TEKST.SAMENVOEGEN(\"a;b\";\"c,d\")", "CONCATENATE(\"a;b\",\"c,d\")"},
    {"=MACHT(2;0,5)", "POWER(2,0.5)"},
    {"=SOM({1\\2;3\\4})", "SUM({1,2;3,4})"},
    {"=AFRONDEN.BOVEN.WISK(B5;4)", "_xlfn.CEILING.MATH(B5,4)"},
    {"=AANTAL.ALS(B1:B3;\">1\")", "COUNTIF(B1:B3,\">1\")"},
    {"=SOM.ALS(B1:B3;\">1\";C1:C3)", "SUMIF(B1:B3,\">1\",C1:C3)"},
    {"=BET(0,05/12;60;-B5)", "PMT(0.05/12,60,-B5)"},
    {"=EN(B5>1;NIET(B6>1))", "AND(B5>1,NOT(B6>1))"},
    {"=REST(B5;7)", "MOD(B5,7)"},
    {"=LINKS(\"Oeverblokken\";5)&DEEL(\"abc\";2;1)", "LEFT(\"Oeverblokken\",5)&MID(\"abc\",2,1)"},
    {"=ALS.NB(VERT.ZOEKEN(9;B1:C3;2;0);-1)", "_xlfn.IFNA(VLOOKUP(9,B1:C3,2,0),-1)"},
    {"=KIEZEN(2;B1;B2;B3)*0,5", "CHOOSE(2,B1,B2,B3)*0.5"},
};

// The cells the formulas read: B1:B3 hold 1, 2, 3 and C1:C3 hold 10, 20, 30, with B5 24 and B6 0.
// So VLOOKUP(2,B1:C3,2,FALSE) gives 20, and 1/B6 fails, which lets IFERROR show its second
// argument. Column A stays empty for the formulas themselves.
xlsx::Workbook small_catalogue() {
    auto book = xlsx::Workbook::create();
    auto s = book.add_sheet("Blad1");
    for (int r = 1; r <= 3; ++r) {
        s.set_number(r, 2, r);
        s.set_number(r, 3, 10 * r);
    }
    s.set_number(5, 2, 24);
    s.set_number(6, 2, 0);
    return book;
}

TEST(DutchFormulas, TypedTheDutchWayStoredInTheFilesFormAndShownTheDutchWayAgain) {
    const xlsx::Workbook book = small_catalogue();
    for (const Typed& t : kTyped) {
        SCOPED_TRACE(t.typed);
        // Row 10, column 1 is A10, which none of the formulas reads, so no entry is refused for
        // referring to itself.
        const Entry e = read_entry(book, 0, {10, 1}, t.typed, false);
        // ASSERT here and on the next line, because both optionals are dereferenced below.
        ASSERT_TRUE(e.content) << e.refusal;
        ASSERT_TRUE(e.content->formula);
        EXPECT_EQ(*e.content->formula, t.stored);
        // The window shows it as typed (English entries the Dutch way), and that reads back
        // to the same stored form.
        const std::string shown = shown_formula(*e.content->formula);
        // These two entries are typed in English and come back in Dutch, so they cannot equal what
        // was typed. They still take part in the check that the shown form reads back to the
        // stored one.
        if (std::string_view(t.typed) != "=ROUND(B5*1.5,2)" &&
            std::string_view(t.typed) != "=SUM(B1:B3)") {
            EXPECT_EQ("=" + shown, t.typed);
        }
        EXPECT_EQ(parse_typed_formula(shown).to_text(), t.stored);
    }
    EXPECT_EQ(shown_formula("ROUND(B5*1.5,2)"), "AFRONDEN(B5*1,5;2)");
    // Truth values and error values are translated as well as function names.
    EXPECT_EQ(shown_formula("IF(B5,TRUE,#DIV/0!)"), "ALS(B5;WAAR;#DEEL/0!)");
}

TEST(DutchFormulas, WhatNeitherWayReadsIsRefusedTheDutchWay) {
    const xlsx::Workbook book = small_catalogue();
    // The first mixes a decimal point with Dutch semicolons, so it fits neither notation. The
    // second is not closed, and the third calls a function that does not exist.
    for (const char* typed : {"=AFRONDEN(B5*1.5;2)", "=SOM(B1:B3;", "=ONBEKEND(B5;2)"}) {
        const Entry e = read_entry(book, 0, {10, 1}, typed, false);
        EXPECT_FALSE(e.content) << typed;
        EXPECT_NE(e.refusal.find("; tussen de argumenten"), std::string::npos) << e.refusal;
    }
    // An entry with a decimal point among Dutch separators must also be told about the comma,
    // beyond the advice on separators that the three refusals share.
    const Entry comma = read_entry(book, 0, {10, 1}, "=AFRONDEN(B5*1.5;2)", false);
    EXPECT_NE(comma.refusal.find("komma"), std::string::npos) << comma.refusal;
}

TEST(DutchFormulas, TheTableOfDutchNamesReadsBothWays) {
    std::set<std::string> dutch;
    for (const auto& f : xlsx::formula_functions()) {
        SCOPED_TRACE(f.name);
        // insert() reports false for a name already in the set. Two functions with one Dutch name
        // could not be told apart when a formula is read back.
        EXPECT_TRUE(dutch.insert(f.dutch).second) << f.dutch << " stands for two functions";
        EXPECT_EQ(xlsx::dutch_function_name(f.name), f.dutch);
        EXPECT_EQ(xlsx::english_function_name(f.dutch), f.name);
    }
    // The round trip above would also pass if two functions had swapped their Dutch names, so some
    // pairs are fixed here by hand.
    const std::pair<const char*, const char*> known[] = {{"SUM", "SOM"},
                                                         {"ROUND", "AFRONDEN"},
                                                         {"IF", "ALS"},
                                                         {"IFERROR", "ALS.FOUT"},
                                                         {"VLOOKUP", "VERT.ZOEKEN"},
                                                         {"MATCH", "VERGELIJKEN"},
                                                         {"AVERAGE", "GEMIDDELDE"},
                                                         {"COUNTIF", "AANTAL.ALS"},
                                                         {"PMT", "BET"},
                                                         {"ISERR", "ISFOUT2"},
                                                         {"SEARCH", "VIND.SPEC"}};
    for (const auto& [english, name] : known) EXPECT_EQ(xlsx::dutch_function_name(english), name);
    EXPECT_EQ(xlsx::dutch_function_name("_xlfn.IFS"), "ALS.VOORWAARDEN");
    // The lookup takes Dutch names alone: an English name gives nothing, even though it is a valid
    // function.
    EXPECT_FALSE(xlsx::english_function_name("SUM"));
}

// Gives what the command writes to its standard output. It returns an empty string if the command
// cannot be started, and the exit status is not looked at; the JSON parser throws on empty output,
// so such a failure still fails the test.
std::string run(const std::string& command) {
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return out;
    std::array<char, 4096> buffer{};
    std::size_t n = 0;
    // Reads until fread gives nothing more, and appends by length, since the buffer is not ended
    // by a zero.
    while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0)
        out.append(buffer.data(), n);
    pclose(pipe);
    return out;
}

// The stored forms, saved as the window saves them, recalculated by LibreOffice.
TEST(DutchFormulas, LibreOfficeComputesTheStoredFormsAsWeDo) {
    if (!std::filesystem::exists("/usr/bin/soffice")) GTEST_SKIP() << "LibreOffice is missing";
    xlsx::Workbook book = small_catalogue();
    int row = 0;
    for (const Typed& t : kTyped) {
        // Entry number n goes into row n of column A. The formulas read columns B and C, so they
        // do not influence one another, and kTyped[r - 1] finds the entry of row r again below.
        const Entry e = read_entry(book, 0, {++row, 1}, t.typed, false);
        ASSERT_TRUE(e.content) << t.typed << ": " << e.refusal;
        write_content(book, 0, {row, 1}, *e.content);
    }
    test::TempDir dir;
    book.save(dir / "nl.xlsx");
    const auto theirs =
        nlohmann::json::parse(run("/usr/bin/python3 '" + std::string(SLIK_SOURCE_DIR) +
                                  "/tests/catalogue_editing/libreoffice_values.py' '" +
                                  (dir / "nl.xlsx").string() + "' " + std::to_string(row)));
    // Checked before the loop indexes theirs by row.
    ASSERT_EQ(theirs.size(), static_cast<std::size_t>(row));
    // Our values are read back from the saved file, so both sides start from the same workbook and
    // the saving is tested too.
    const auto saved = xlsx::Workbook::open(dir / "nl.xlsx");
    for (int r = 1; r <= row; ++r) {
        SCOPED_TRACE(kTyped[r - 1].typed);
        const xlsx::CellValue ours = saved.sheet(std::size_t{0}).value(r, 1);
        const auto& t = theirs[static_cast<std::size_t>(r - 1)];
        if (t.is_number()) {
            ASSERT_TRUE(std::holds_alternative<double>(ours));
            // The tolerance is relative: a result of 36 may differ by 3.6e-8. For a result of 0 it
            // is 0, so there the two must agree exactly.
            EXPECT_NEAR(std::get<double>(ours), t.get<double>(), 1e-9 * std::fabs(t.get<double>()));
        } else if (t.is_string()) {
            EXPECT_EQ(ours, xlsx::CellValue(t.get<std::string>()));
        } else if (t.is_boolean()) {
            EXPECT_EQ(ours, xlsx::CellValue(t.get<bool>()));
        } else {
            // An answer of another kind, such as null, means there is no value to compare with,
            // and it is printed as it came.
            ADD_FAILURE() << t.dump();
        }
    }
}

}  // namespace
}  // namespace slik::catalogue_editing
