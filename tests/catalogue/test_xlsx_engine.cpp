/*
 * Exercises the workbook engine from small to large: cell references, formula parsing and
 * printing, saving and reading back, links between workbooks, recalculation and damaged or
 * oversized input. Workbooks are built through the API or from hand-written XML parts packed into
 * a zip, then reopened from disk or from bytes, so that what is checked has passed through the
 * writer, the reader or both. Saved files are judged in two further ways: by the raw parts inside
 * the zip and by what openpyxl prints for their cells. The openpyxl checks need /usr/bin/python3
 * with that module installed. Link tests share a helper that writes a catalogue and a workbook
 * pointing at it, and expected numbers follow from the values it stores.
 */
#include "catalogue/xlsx/formula.hpp"
#include "catalogue/xlsx/workbook.hpp"
#include "tests/support/temp_dir.hpp"

#include <gtest/gtest.h>
#include <zip.h>

#include <cmath>
#include <cstdio>
#include <map>
#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace slik::xlsx {
namespace {

using test::TempDir;

// Unpacks a saved workbook into part name and content, so two files can be compared without regard
// to the order or compression of their zip entries. If a name occurred twice, the later part would
// replace the earlier one in the map.
std::map<std::string, std::string> parts_of(const std::string& bytes) {
    std::map<std::string, std::string> out;
    const Package package = Package::read(bytes);
    for (const auto& p : package.parts()) out[p.name] = p.data;
    return out;
}

// Returns what the command wrote to its standard output. A pipe that can't be opened gives an
// empty string and the exit status is dropped, so a caller sees a failure only as unexpected text;
// this is why the commands here end in 2>&1.
std::string run(const std::string& command) {
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return out;
    char buf[4096];
    // fread does not end the buffer with a zero byte, so the count has to go with it into append.
    // A short last block or a zero byte in the output is then copied exactly.
    std::size_t n;
    while ((n = fread(buf, 1, sizeof buf, pipe)) > 0) out.append(buf, n);
    pclose(pipe);
    return out;
}

// An independent reader: openpyxl prints every cached value of a sheet as repr().
std::string openpyxl_values(const std::filesystem::path& file, int sheet,
                            const std::string& range) {
    // data_only=True makes openpyxl return the values stored beside the formulas instead of the
    // formula text. repr() keeps types apart: the text '7' prints with quotes, the number 7
    // without, and an empty cell prints None. Cells of a row are joined by | and each row ends its
    // line.
    const std::string script =
        "import openpyxl,sys\n"
        "wb=openpyxl.load_workbook(sys.argv[1],data_only=True)\n"
        "ws=wb.worksheets[int(sys.argv[2])]\n"
        "for row in ws[sys.argv[3]]:\n"
        "    print('|'.join(repr(c.value) for c in row))\n";
    // Has to stay in scope until run() returns, because Python reads the script from this folder.
    TempDir dir;
    test::write_file(dir / "read.py", script);
    // The sheet number counts from 0. The path stands in single quotes and the range in none, so a
    // path holding a single quote, or a range holding a space or another character special to the
    // shell, would break the command. A Python traceback lands in the returned text and shows up
    // in the failed comparison.
    return run("/usr/bin/python3 " + (dir / "read.py").string() + " '" + file.string() + "' " +
               std::to_string(sheet) + " " + range + " 2>&1");
}

TEST(CellReferences, ParseAndPrint) {
    // A CellRef is row first, column second, the reverse of the written form: $C$5 is {5, 3}.
    // Letters count in base 26 without a zero, so AA is 1*26 + 1 = 27. Dollar signs and lower case
    // make no difference to the result.
    const struct {
        const char* text;
        CellRef ref;
    } good[] = {{"A1", {1, 1}},
                {"$C$5", {5, 3}},
                {"s24", {24, 19}},
                {"XFD1048576", {kMaxRows, kMaxColumns}},
                {"AA10", {10, 27}}};
    for (const auto& c : good) {
        EXPECT_EQ(parse_a1(c.text), c.ref) << c.text;
    }
    EXPECT_EQ(to_a1({24, 19}), "S24");
    EXPECT_EQ(to_a1({1, 16384}), "XFD1");
    // Several of these lie just past a limit: rows start at 1, so A0 is out, XFE is one column
    // after the last one, XFD (16384), and row 1048577 is one after the last row. The others lack
    // a letter or a digit or carry extra characters.
    for (const char* bad : {"", "A", "1", "A0", "XFE1", "A1048577", "AAAA1", "A1B", "A-1"})
        EXPECT_THROW(parse_a1(bad), FormatError) << bad;
}

// A sheet with a few values for the formula cases; [1] is a second workbook.
struct FormulaFixture {
    Workbook own = Workbook::create();
    Workbook other = Workbook::create();
    FormulaFixture() {
        auto s = own.add_sheet("Blad1");
        s.set_number(1, 1, 2);  // A1
        s.set_number(2, 1, 3);  // A2
        s.set_text(3, 1, "tekst");
        // Digits stored as text. A1+A4 converts them and gives 2 + 4 = 6, while SUM over a range
        // skips them, so this one cell tells the two rules apart.
        s.set_text(4, 1, "4");
        s.set_bool(5, 1, true);
        auto t = own.add_sheet("Mijn blad");
        t.set_number(1, 2, 10);  // 'Mijn blad'!B1
        auto g = other.add_sheet("Graafmachine");
        g.set_number(5, 3, 12.5);
        g.set_text(6, 3, "geen getal");
    }
    // Parses and evaluates in one go, so an exception from either step reaches the caller. The
    // formula reads its cells only through the callback, which gets the link number, the sheet if
    // one was written, and the position.
    CellValue eval(const std::string& text) {
        const Formula f = Formula::parse(text);
        return f.evaluate(
            [&](int link, const std::optional<std::string>& sheet, CellRef at) -> CellValue {
                // Link 0 means the formula's own workbook. Any other number ends up in the second
                // workbook, so the fixture does not tell [1] from [2].
                const Workbook& book = link == 0 ? own : other;
                // A reference without a sheet name belongs to the sheet holding the formula, taken
                // here to be Blad1. An unknown sheet is reported as a #REF! value, not as an
                // exception, so that evaluation can carry it into the result.
                const auto ws = sheet ? book.find_sheet(*sheet) : book.find_sheet("Blad1");
                return ws ? ws->value(at.row, at.column) : CellValue{ErrorValue{"#REF!"}};
            });
    }
};

TEST(Formulas, TheLanguageEvaluatesAsTheSpreadsheetDoes) {
    FormulaFixture fx;
    // A CellValue holds a number, a text, a boolean or an error, and the comparison covers the
    // kind as well as the content. Division and multiplication group from the left: A1/A2*3 is
    // (2/3)*3 = 2. SUM(A1:A5) adds only the numbers 2 and 3, whereas A1+A3 has to use the text
    // itself and gives #VALUE!.
    const struct {
        const char* formula;
        CellValue expected;
    } cases[] = {
        {"=1+2*3", 7.0},
        {"(1+2)*3", 9.0},
        {"-A1", -2.0},
        {"--A1", 2.0},
        {"+A1-A2", -1.0},
        {"A1/A2*3", 2.0},
        {"$A$1+A$2", 5.0},
        {"Blad1!A1", 2.0},
        {"'Mijn blad'!B1", 10.0},
        {"[1]Graafmachine!$C$5", 12.5},
        {"'[1]Graafmachine'!C5*2", 25.0},
        {"[1]Graafmachine!C6", std::string("geen getal")},
        {"[1]Graafmachine!C7", 0.0},  // a reference to an empty cell reads 0
        {"SUM(A1:A5)", 5.0},          // text, numeric text and booleans in a range are skipped
        {"SUM(A1,A2,4)", 9.0},
        {"sum(A1:A2)+SUM(A3)", 5.0},
        {"A1+A3", ErrorValue{"#VALUE!"}},
        {"A1+A4", 6.0},
        {"A1/0", ErrorValue{"#DIV/0!"}},
        {"Ontbreekt!A1", ErrorValue{"#REF!"}},
        {"1.5e2", 150.0},
    };
    for (const auto& c : cases) EXPECT_EQ(fx.eval(c.formula), c.expected) << c.formula;
}

TEST(Formulas, OutsideTheLanguageIsRefused) {
    FormulaFixture fx;
    // Refusal is an exception, unlike #DIV/0! or #REF!, which are ordinary results. The entries
    // range from incomplete syntax to functions called with the wrong arguments, and a bare range
    // such as A1:A2 has no single value to return.
    for (const char* f : {"A:A", "[x]Blad!A1", "A1:A2", "1+", "(1", "[1]A1", "SUM(A1", "SUM()",
                          "INDIRECT(A1)", "TEXT(A1,\"dd-mm\")", "IF(1)", "ROUND(1)", "{1,2",
                          "{1,2;3}", "IFS(TRUE)", "#FOUT!", "\"open"})
        EXPECT_THROW(fx.eval(f), UnsupportedFormula) << f;
    // The brackets are balanced, so only the depth of 300 can be the reason for refusal. Here
    // parse alone must throw, before anything is evaluated.
    std::string deep(300, '(');
    EXPECT_THROW(Formula::parse(deep + "1" + std::string(300, ')')), UnsupportedFormula);
    // No brackets at all this time: 3000 additions in a row must also be refused by parse, so a
    // limit on nested brackets alone would not be enough.
    std::string chain = "1";
    for (int i = 0; i < 3000; ++i) chain += "+1";
    EXPECT_THROW(Formula::parse(chain), UnsupportedFormula);
}

TEST(Formulas, PrintMovesRelativeReferencesOnly) {
    // Printing takes the distance the formula moves, in rows and columns, and shifts the parts
    // without a dollar sign. Two rows down and one column right turns B$1 into C$1 and $B1 into
    // $B3. The text is rebuilt from the parsed form: brackets stay where they change the result,
    // as in A1-(A2-A3), and go where grouping from the left gives the same, as in (A1-A2)-A3 and
    // (2^3)^2. In 2:$3 only the first row moves, giving 6:$3, and the ends are not swapped.
    const struct {
        const char* formula;
        int rows, columns;
        const char* text;
    } cases[] = {
        {"=B1*2", 1, 0, "B2*2"},
        {"$B$1+B$1+$B1", 2, 1, "$B$1+C$1+$B3"},
        {"(A1+A2)*-(3-A3)", 0, 0, "(A1+A2)*-(3-A3)"},
        {"A1-(A2-A3)", 0, 0, "A1-(A2-A3)"},
        {"(A1-A2)-A3", 0, 0, "A1-A2-A3"},
        {"SUM([1]Graafmachine!$C$5:C6, 'Mijn ''blad'!A1)", 1, 1,
         "SUM([1]Graafmachine!$C$5:D7,'Mijn ''blad'!B2)"},
        {"'[2]Op de kant'!A1/2", 0, 0, "'[2]Op de kant'!A1/2"},
        {"-2^2+-(2^2)+2^-A1", 0, 0, "-2^2+-(2^2)+2^-A1"},
        {"(2^3)^2&(1&2)", 0, 0, "2^3^2&(1&2)"},
        {"if(A1>=2,\"a\"\"b\",#n/a)=TRUE", 0, 0, "IF(A1>=2,\"a\"\"b\",#N/A)=TRUE"},
        {"SUM(A1:A2,,B1)*10%%", 1, 0, "SUM(A2:A3,,B2)*10%%"},
        {"_xlfn.IFERROR(tarief*btw,0)<>(1<2)", 0, 0, "IFERROR(tarief*btw,0)<>(1<2)"},
        // Whole columns keep their rows, whole rows their columns.
        {"SUM(C:D,Data!$B:B)+SUM(2:$3)", 4, 1, "SUM(D:E,Data!$B:C)+SUM(6:$3)"},
        {"SUM(Kw1:Kw3!B2,'Blad 1:Blad 3'!$A$1)", 1, 0, "SUM(Kw1:Kw3!B3,'Blad 1:Blad 3'!$A$1)"},
        {"SUM({1,-2.5;\"a\",TRUE})", 0, 0, "SUM({1,-2.5;\"a\",TRUE})"},
        // Functions newer than the file format are stored as Excel stores them.
        {"IFS(A1,1,TRUE,2)+_xlfn.CONCAT(A1)", 0, 0, "_xlfn.IFS(A1,1,TRUE,2)+_xlfn.CONCAT(A1)"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Formula::parse(c.formula).to_text(c.rows, c.columns), c.text) << c.formula;
}

TEST(Workbooks, WhatWeWriteReadsBackHereAndInOpenpyxl) {
    TempDir dir;
    Workbook wb = Workbook::create();
    auto s = wb.add_sheet("Graafmachine");
    s.set_text(1, 1, "Parameter");
    s.set_bold(1, 1);
    s.set_text(1, 2, "Waarde & <eenheid>");
    s.set_number(2, 2, 0.1);
    // This value and 123456789.125 below catch a writer that prints too few digits or has no
    // exponent form. The comparisons after reading back are exact, without a tolerance.
    s.set_number(3, 2, -1e-300);
    s.set_number(4, 2, 123456789.125);
    s.set_bool(5, 2, false);
    // Spaces at either end must survive the trip, and trimming by the writer or the reader would
    // show in the comparison.
    s.set_text(6, 2, "  spaties  ");
    // The caller supplies the cached result, and nothing is recalculated in this test. The leading
    // equals sign is not part of the stored formula: reading back gives SUM(B2:B4).
    s.set_formula(7, 2, "=SUM(B2:B4)", 123456789.225);
    s.set_column_width(1, 24.5);
    auto tweede = wb.add_sheet("Tweede");
    tweede.set_text(1, 1, "ë ü — 😀");
    // Each piece needs care in XML. A parser turns a raw CR LF into LF, \x01 is not allowed in XML
    // 1.0, and _x0041_ is how the format itself escapes a character, so left as it stands it would
    // read back as the letter A.
    tweede.set_text(2, 1, "regel\r\nnieuw _x0041_ \x01");
    // Sheet names are unique without regard to case, so this clashes with Graafmachine. A slash is
    // refused as well. Both calls must leave the workbook as it was, since the count after
    // reopening is still two.
    EXPECT_THROW(wb.add_sheet("graafmachine"), ValueError);
    EXPECT_THROW(wb.add_sheet("a/b"), ValueError);
    wb.save(dir / "out.xlsx");

    Workbook back = Workbook::open(dir / "out.xlsx");
    ASSERT_EQ(back.sheet_count(), 2u);
    const auto g = back.sheet("GRAAFMACHINE");
    EXPECT_EQ(g.value(1, 2), CellValue(std::string("Waarde & <eenheid>")));
    EXPECT_EQ(g.value(2, 2), CellValue(0.1));
    EXPECT_EQ(g.value(3, 2), CellValue(-1e-300));
    EXPECT_EQ(g.value(4, 2), CellValue(123456789.125));
    EXPECT_EQ(g.value(5, 2), CellValue(false));
    EXPECT_EQ(g.value(6, 2), CellValue(std::string("  spaties  ")));
    EXPECT_EQ(g.find(7, 2)->formula, std::optional<std::string>("SUM(B2:B4)"));
    // A position where nothing was stored reads as the default, empty value and does not throw.
    EXPECT_EQ(g.value(99, 99), CellValue());
    EXPECT_EQ(back.sheet(1).value(1, 1), CellValue(std::string("ë ü — 😀")));
    EXPECT_EQ(back.sheet(1).value(2, 1), CellValue(std::string("regel\r\nnieuw _x0041_ \x01")));

    const std::string py = openpyxl_values(dir / "out.xlsx", 0, "A1:B7");
    EXPECT_EQ(py,
              "'Parameter'|'Waarde & <eenheid>'\n"
              "None|0.1\n"
              "None|-1e-300\n"
              "None|123456789.125\n"
              "None|False\n"
              "None|'  spaties  '\n"
              "None|123456789.225\n");
    // Loads without data_only, so B7 prints its formula, with the equals sign openpyxl puts in
    // front. The bold flag and the column width show that formatting is understood by another
    // reader too.
    const std::string style =
        run("/usr/bin/python3 -c \"import openpyxl;ws=openpyxl.load_workbook('" +
            (dir / "out.xlsx").string() +
            "').worksheets[0];print(ws['A1'].font.b, ws.column_dimensions['A'].width, "
            "ws['B7'].value)\" 2>&1");
    EXPECT_EQ(style, "True 24.5 =SUM(B2:B4)\n");
}

// A catalogue and a variables workbook linked to it, as the program directory holds them.
void write_linked_pair(const std::filesystem::path& dir, double c5) {
    // Both files are rewritten on each call, so a test can call it again with another c5. With c5
    // = 7 an update should give A1 = 7, A2 = 7*2 + 1 = 15 and A4 = 15 - 7 = 8. The cached zeros
    // stored here differ from those results, so a formula that was not evaluated is noticed.
    Workbook cat = Workbook::create();
    auto g = cat.add_sheet("Graafmachine");
    g.set_number(5, 3, c5);
    g.set_number(6, 3, 2);
    cat.save(dir / "Catalogus_outline_edit.xlsx");

    Workbook var = Workbook::create();
    auto s = var.add_sheet("Blad1");
    // The target points one folder up although the catalogue is saved beside this workbook, so the
    // resolver must also look in the workbook's own folder.
    const int link = var.add_external_link("../Catalogus_outline_edit.xlsx", {"Graafmachine"});
    s.set_formula(1, 1, "[" + std::to_string(link) + "]Graafmachine!$C$5", 0.0);
    // Written with a fixed [1], so the link added above has to be the first one in the workbook.
    s.set_formula(2, 1, "[1]Graafmachine!C5*[1]Graafmachine!C6+A3", 0.0);
    s.set_number(3, 1, 1);
    s.set_formula(4, 1, "A2-A1", 0.0);
    // INDIRECT is not supported by the evaluator. The 42 could not come from the other cells,
    // which makes it a clear sign that the cached value was left alone.
    s.set_formula(5, 1, "INDIRECT(A1)", 42.0);
    var.save(dir / "Invul.xlsx");
}

TEST(Links, UpdateEvaluatesFromTheLinkedFileAndCachesWhatItRead) {
    TempDir dir;
    write_linked_pair(dir.path(), 7);
    Workbook var = Workbook::open(dir / "Invul.xlsx");
    const LinkUpdateReport report = var.update_links(disk_link_resolver(dir / "Invul.xlsx"));
    // A1, A2 and A4 are evaluated, and A5 is kept. A3 holds a plain number and counts in neither
    // figure.
    EXPECT_EQ(report.evaluated, 3u);
    EXPECT_EQ(report.kept, 1u);
    EXPECT_TRUE(report.unresolved.empty());
    auto s = var.sheet(0);
    EXPECT_EQ(s.value(1, 1), CellValue(7.0));
    EXPECT_EQ(s.value(2, 1), CellValue(15.0));
    EXPECT_EQ(s.value(4, 1), CellValue(8.0));
    EXPECT_EQ(s.value(5, 1), CellValue(42.0));  // outside the language: its cached value stays
    ASSERT_EQ(var.formula_warnings().size(), 1u);
    EXPECT_EQ(var.formula_warnings()[0].sheet, "Blad1");
    EXPECT_EQ(var.formula_warnings()[0].cell, (CellRef{5, 1}));
    EXPECT_NE(var.formula_warnings()[0].message.find("Blad1!A5 (=INDIRECT(A1))"), std::string::npos)
        << var.formula_warnings()[0].message;
    var.save(dir / "Invul.xlsx");

    // Besides the cells themselves, the link part keeps a copy of each catalogue cell that was
    // read: C5 and C6. That copy is what a spreadsheet can show when the catalogue can't be
    // reached.
    const auto parts = parts_of(test::read_file(dir / "Invul.xlsx"));
    const std::string& link = parts.at("xl/externalLinks/externalLink1.xml");
    EXPECT_NE(link.find(R"(<cell r="C5"><v>7</v></cell>)"), std::string::npos) << link;
    EXPECT_NE(link.find(R"(<cell r="C6"><v>2</v></cell>)"), std::string::npos) << link;
    EXPECT_EQ(openpyxl_values(dir / "Invul.xlsx", 0, "A1:A5"), "7\n15\n1\n8\n42\n");

    // A changed catalogue reaches the variables workbook at the next update.
    write_linked_pair(dir.path(), 9);
    // The helper has also put back Invul.xlsx with 0 cached in A1, so a 9 can only have been read
    // from the new catalogue.
    Workbook again = Workbook::open(dir / "Invul.xlsx");
    again.update_links(disk_link_resolver(dir / "Invul.xlsx"));
    EXPECT_EQ(again.sheet(0).value(1, 1), CellValue(9.0));
}

TEST(Links, ANewWorkbookGetsCachedValuesBeforeItsFirstSave) {
    TempDir dir;
    write_linked_pair(dir.path(), 3);
    Workbook var = Workbook::create();
    auto s = var.add_sheet("Graafmachine");
    // No sheet names are given, so the <sheetName> checked below has to come from the formula or
    // the update. Link numbers start at 1, matching the [1] in formula text.
    const int link = var.add_external_link("../Catalogus_outline_edit.xlsx");
    EXPECT_EQ(link, 1);
    s.set_formula(5, 3, "[1]Graafmachine!$C$5", 0.0);
    // new.xlsx does not exist yet. The resolver needs its path only to know where to look for the
    // target, so an update can come before the first save.
    var.update_links(disk_link_resolver(dir / "new.xlsx"));
    var.save(dir / "new.xlsx");
    const auto parts = parts_of(test::read_file(dir / "new.xlsx"));
    const std::string& cached = parts.at("xl/externalLinks/externalLink1.xml");
    EXPECT_NE(cached.find(R"(<sheetName val="Graafmachine"/>)"), std::string::npos) << cached;
    EXPECT_NE(cached.find(R"(<cell r="C5"><v>3</v></cell>)"), std::string::npos) << cached;
    EXPECT_NE(parts.at("xl/externalLinks/_rels/externalLink1.xml.rels")
                  .find(R"(Target="../Catalogus_outline_edit.xlsx" TargetMode="External")"),
              std::string::npos);
    EXPECT_EQ(openpyxl_values(dir / "new.xlsx", 0, "C5:C5"), "3\n");

    // Without an update the link part still names every sheet the formulas use.
    Workbook plain = Workbook::create();
    plain.add_external_link("../Catalogus_outline_edit.xlsx");
    plain.add_sheet("Blad1").set_formula(1, 1, "'[1]Op de kant'!B2+[1]Storten!A1", 0.0);
    EXPECT_EQ(Workbook::from_bytes(plain.to_bytes()).external_links().at(0).sheet_names,
              (std::vector<std::string>{"Op de kant", "Storten"}));
}

TEST(Links, TargetsResolveInEveryFormPeersWrite) {
    TempDir dir;
    std::filesystem::create_directories(dir / "sub");
    // The name on disk differs in case from the targets below, so on a case-sensitive file system
    // an exact lookup would miss it. One letter is enough content, since the file is only located
    // and not opened as a workbook.
    test::write_file(dir / "Catalogus_Outline_Edit.xlsx", "x");
    const auto book = dir / "Invul.xlsx";
    // Paths from another machine, such as C:\Users\x, do not exist here and can match only by
    // their last component beside the workbook. The folder sub was created so that sub/.. can be
    // followed on disk.
    for (const std::string& target : std::vector<std::string>{
             "../Catalogus_outline_edit.xlsx", "Catalogus_outline_edit.xlsx",
             "catalogus_outline_edit.xlsx",
             "file:///" + (dir / "Catalogus_outline_edit.xlsx").string(),
             "file:///C:/Users/x/Catalogus_outline_edit.xlsx",
             "C:\\Users\\x\\Catalogus_outline_edit.xlsx", "sub/../Catalogus_outline_edit.xlsx"}) {
        const auto found = locate_link_target(book, target);
        ASSERT_TRUE(found) << target;
        // The result must carry the name as it is spelled on disk, not as the target spells it, or
        // opening it would fail where case matters.
        EXPECT_EQ(found->filename(), "Catalogus_Outline_Edit.xlsx") << target;
    }
    // Looking in the workbook's folder is no licence to pick whatever lies there: another name
    // gives no result.
    EXPECT_FALSE(locate_link_target(book, "../Iets_anders.xlsx"));
}

TEST(Links, AMissingLinkedWorkbookLeavesCachedValues) {
    TempDir dir;
    write_linked_pair(dir.path(), 7);
    {
        // This first update replaces the cached zeros by 7, 15 and 8 while the catalogue still
        // exists. Without it there would be nothing to recognise after the removal.
        Workbook var = Workbook::open(dir / "Invul.xlsx");
        var.update_links(disk_link_resolver(dir / "Invul.xlsx"));
        var.save(dir / "Invul.xlsx");
    }
    std::filesystem::remove(dir / "Catalogus_outline_edit.xlsx");
    Workbook var = Workbook::open(dir / "Invul.xlsx");
    const auto report = var.update_links(disk_link_resolver(dir / "Invul.xlsx"));
    // The missing target is reported as it was written in the link, and the update neither throws
    // nor turns the formulas into #REF!.
    EXPECT_EQ(report.unresolved, std::vector<std::string>{"../Catalogus_outline_edit.xlsx"});
    EXPECT_EQ(var.sheet(0).value(1, 1), CellValue(7.0));
    EXPECT_EQ(var.sheet(0).value(4, 1), CellValue(8.0));
}

TEST(RoundTrip, ALibreOfficeWorkbookKeepsEveryPartAfterOurSave) {
    TempDir dir;
    const auto fixture = test::fixtures_dir() / "catalogue" / "libreoffice_variables.xlsx";
    const std::string original_bytes = test::read_file(fixture);
    const auto original = parts_of(original_bytes);
    // Makes sure the fixture really holds a document properties part and a link part; without them
    // the comparison below could pass without testing much.
    ASSERT_TRUE(original.count("docProps/app.xml"));
    ASSERT_TRUE(original.count("xl/externalLinks/externalLink1.xml"));

    std::filesystem::copy_file(fixture, dir / "Invul_source.xlsx");
    Workbook cat = Workbook::create();
    auto g = cat.add_sheet("Graafmachine");
    g.set_number(5, 3, 99.5);
    g.set_number(6, 3, 4);
    cat.add_sheet("Draadkraan").set_number(2, 2, 1);
    cat.save(dir / "Catalogus_outline_edit.xlsx");

    Workbook wb = Workbook::open(dir / "Invul_source.xlsx");
    EXPECT_EQ(wb.external_links().at(0).target, "../Catalogus_outline_edit.xlsx");
    auto s = wb.sheet(0);
    // One number changes and one text is added, both on the first sheet. With the update that
    // touches only the sheet, the shared strings and the link cache, the parts exempted from the
    // byte comparison below.
    s.set_number(4, 3, 0.5);
    s.set_text(8, 1, "nieuw");
    wb.update_links(disk_link_resolver(dir / "Invul_source.xlsx"));
    wb.save(dir / "Invul_source.xlsx");

    const auto saved = parts_of(test::read_file(dir / "Invul_source.xlsx"));
    // Walks the original's parts, so a lost part is caught, while a part added by the save would
    // not be. Parts other than the three exempted must come back byte for byte.
    for (const auto& [name, data] : original) {
        ASSERT_TRUE(saved.count(name)) << name << " was lost";
        if (name != "xl/worksheets/sheet1.xml" && name != "xl/sharedStrings.xml" &&
            name != "xl/externalLinks/externalLink1.xml") {
            EXPECT_EQ(saved.at(name), data) << name << " changed";
        }
    }
    const std::string& sheet = saved.at("xl/worksheets/sheet1.xml");
    // The edited sheet can't be compared as a whole, so these fragments stand for the markup the
    // engine did not need to change: margins, views, row attributes and the aca attribute on
    // formulas.
    for (const char* kept :
         {"<pageMargins", "<sheetViews>", "customHeight=\"false\"", "<f aca=\"false\">"})
        EXPECT_NE(sheet.find(kept), std::string::npos) << kept;

    EXPECT_EQ(openpyxl_values(dir / "Invul_source.xlsx", 0, "C2:C6"), "99.5\n9\n0.5\nTrue\n109\n");
    EXPECT_EQ(openpyxl_values(dir / "Invul_source.xlsx", 0, "A7:A8"),
              "'tekst met spatie '\n'nieuw'\n");
}

TEST(Saving, OnlyChangedPartsChangeAndAFailedSaveLeavesTheOldFile) {
    TempDir dir;
    write_linked_pair(dir.path(), 7);
    const std::string before = test::read_file(dir / "Invul.xlsx");
    {
        Workbook var = Workbook::open(dir / "Invul.xlsx");
        // Saved without any edit. The parts must be identical in name and content, though the zip
        // bytes around them may differ.
        var.save(dir / "copy.xlsx");
    }
    EXPECT_EQ(parts_of(test::read_file(dir / "copy.xlsx")), parts_of(before));

    // The target is a folder holding a file: the rename fails, nothing is left behind.
    Workbook var = Workbook::open(dir / "Invul.xlsx");
    std::filesystem::create_directories(dir / "busy.xlsx");
    test::write_file(dir / "busy.xlsx" / "x", "x");
    // After the failure the same Workbook object is used again below, so a failed save must leave
    // it usable.
    EXPECT_THROW(var.save(dir / "busy.xlsx"), FormatError);
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.path()))
        ++entries;
    // The iterator does not go into subfolders, so busy.xlsx counts once and the file inside it is
    // not counted.
    EXPECT_EQ(entries, 4u);  // catalogue, variables, copy, busy.xlsx: no temporary file remains

#ifndef _WIN32
    // A folder that refuses new files (Windows has no such mode bits).
    ::chmod(dir.path().c_str(), 0555);
    // Root can write in spite of the mode bits, so the case is left out for it. The checks inside
    // are EXPECT and not ASSERT: a failing one does not leave the test before the mode is put
    // back, which the folder needs before its contents can be removed.
    if (::access((dir / "probe").c_str(), F_OK) != 0 && ::geteuid() != 0) {
        var.sheet(0).set_number(3, 1, 5);
        EXPECT_THROW(var.save(dir / "Invul.xlsx"), FormatError);
        EXPECT_EQ(test::read_file(dir / "Invul.xlsx"), before);
    }
    ::chmod(dir.path().c_str(), 0755);
#endif
}

// Packs exactly the parts it is given and adds none, so a test can leave out a required part or
// put broken XML in one.
std::string zip_of(const std::vector<std::pair<std::string, std::string>>& parts) {
    Package p;
    for (const auto& [n, d] : parts) p.put(n, d);
    return p.serialize();
}

// The order of the parts is relied on elsewhere: index 4 is the sheet, and the first four are what
// a workbook needs around it. The sheet data is inserted unescaped, which lets a case pass
// malformed XML on purpose. The relationships name a shared strings part even when sst is empty
// and the part is left out, and such a workbook must still open.
std::vector<std::pair<std::string, std::string>> minimal_parts(const std::string& sheet_data,
                                                               const std::string& sst = "") {
    std::vector<std::pair<std::string, std::string>> parts = {
        {"[Content_Types].xml",
         "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\"/>"},
        {"_rels/.rels",
         "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
         "<Relationship Id=\"rId1\" "
         "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
         "officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>"},
        {"xl/workbook.xml",
         "<workbook xmlns:r=\"r\"><sheets><sheet name=\"S\" sheetId=\"1\" "
         "r:id=\"rId1\"/></sheets></workbook>"},
        {"xl/_rels/workbook.xml.rels",
         "<Relationships><Relationship Id=\"rId1\" Type=\"x/worksheet\" "
         "Target=\"worksheets/sheet1.xml\"/>"
         "<Relationship Id=\"rId2\" Type=\"x/sharedStrings\" "
         "Target=\"sharedStrings.xml\"/></Relationships>"},
        {"xl/worksheets/sheet1.xml",
         "<worksheet><sheetData>" + sheet_data + "</sheetData></worksheet>"},
    };
    if (!sst.empty()) parts.emplace_back("xl/sharedStrings.xml", sst);
    return parts;
}

TEST(HostileFiles, FailWithAClearErrorAndNeverCrash) {
    const std::string good = zip_of(minimal_parts("<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>"));
    // Proves that the skeleton itself is accepted. Without this, the cases below could be rejected
    // for a fault they all share and not for the one they are named after.
    ASSERT_EQ(Workbook::from_bytes(good).sheet(0).value(1, 1), CellValue(1.0));

    // 40 MiB of zeros shrinks to a tiny fraction in a zip. In the table it must be stopped by its
    // compression ratio under the default limits; the last check sets a limit of 8 MiB per part,
    // which it exceeds as well.
    std::string bomb_data(40u << 20, '\0');
    PackageLimits small;
    small.max_part_bytes = 8u << 20;
    std::string compound("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);
    compound += std::string(500, '\0');

    const struct {
        const char* name;
        std::string bytes;
        // A fragment the error text must contain. It ties each rejection to its own cause, since a
        // file refused for some other reason fails the case.
        const char* message;
    } cases[] = {
        {"empty", "", "not a zip"},
        {"text", "Dit is geen werkboek", "not a zip"},
        {"truncated", good.substr(0, good.size() / 2), "zip"},
        {"no content types", zip_of({{"xl/workbook.xml", "<workbook/>"}}), "[Content_Types].xml"},
        {"malformed xml", zip_of(minimal_parts("<row><c r=\"A1\"><v>1</v></row>")),
         "not well-formed"},
        {"entity expansion", zip_of(minimal_parts("")).replace(0, 0, ""),  // replaced below
         "document type"},
        {"row out of range", zip_of(minimal_parts("<row r=\"1048577\"/>")), "out of range"},
        {"cell out of range", zip_of(minimal_parts("<row r=\"1\"><c r=\"XFE1\"/></row>")),
         "not a cell reference"},
        {"cell outside its row", zip_of(minimal_parts("<row r=\"1\"><c r=\"A2\"/></row>")),
         "outside its row"},
        {"bad shared string",
         zip_of(minimal_parts("<row r=\"1\"><c r=\"A1\" t=\"s\"><v>5</v></c></row>", "<sst/>")),
         "shared string"},
        {"bad number", zip_of(minimal_parts("<row r=\"1\"><c r=\"A1\"><v>1,5</v></c></row>")),
         "malformed number"},
        {"missing sheet part",
         zip_of({minimal_parts("")[0], minimal_parts("")[1], minimal_parts("")[2],
                 minimal_parts("")[3]}),
         "missing"},
        {"zip bomb", zip_of({{"big.xml", bomb_data}}), "compression ratio"},
        {"broken compound file", compound, "compound file"},
    };
    for (const auto& c : cases) {
        std::string bytes = c.bytes;
        // Built here because it needs a changed sheet part. The entity b would expand to only 8*10
        // = 80 characters, so the refusal has to come from the document type declaration being
        // present and not from the size of the text.
        if (std::string(c.name) == "entity expansion") {
            auto parts = minimal_parts("");
            parts[4].second =
                "<!DOCTYPE lol [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b "
                "\"&a;&a;&a;&a;&a;&a;&a;&a;\">]>"
                "<worksheet><sheetData><row r=\"1\"><c r=\"A1\" "
                "t=\"inlineStr\"><is><t>&b;</t></is></c></row>"
                "</sheetData></worksheet>";
            bytes = zip_of(parts);
        }
        try {
            OpenOptions options;
            (void)Workbook::from_bytes(bytes, options);
            // Reached only if opening succeeds. An exception of another type than FormatError is
            // not caught here and fails the test too.
            ADD_FAILURE() << c.name << " was accepted";
        } catch (const FormatError& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos)
                << c.name << ": " << e.what();
        }
    }
    EXPECT_THROW(Workbook::from_bytes(zip_of({{"big.xml", bomb_data}}), OpenOptions{{}, small, {}}),
                 FormatError);
}

TEST(Workbooks, SharedFormulasAsExcelWritesThem) {
    // Only A1 carries the formula text and the range A1:A3. A2 and A3 refer to it by the index si,
    // and their formulas follow by moving it down.
    Workbook wb = Workbook::from_bytes(
        zip_of(minimal_parts("<row r=\"1\"><c r=\"A1\"><f t=\"shared\" si=\"0\" "
                             "ref=\"A1:A3\">B1*2</f><v>0</v></c><c r=\"B1\"><v>1</v></c></row>"
                             "<row r=\"2\"><c r=\"A2\"><f t=\"shared\" si=\"0\"/><v>0</v></c><c "
                             "r=\"B2\"><v>2</v></c></row>"
                             "<row r=\"3\"><c r=\"A3\"><f t=\"shared\" si=\"0\"/><v>0</v></c><c "
                             "r=\"B3\"><v>3</v></c></row>")));
    // A3 lies two rows below A1, so the relative B1*2 becomes B3*2, and with B3 = 3 its value
    // becomes 6.
    EXPECT_EQ(wb.sheet(0).find(3, 1)->formula, std::optional<std::string>("B3*2"));
    // With no links in the workbook there is nothing to resolve, and a null resolver is accepted.
    EXPECT_EQ(wb.update_links(nullptr).evaluated, 3u);
    EXPECT_EQ(wb.sheet(0).value(3, 1), CellValue(6.0));
    // The saved sheet keeps the shared form.
    const auto parts = parts_of(wb.to_bytes());
    EXPECT_NE(parts.at("xl/worksheets/sheet1.xml").find(R"(<f t="shared" si="0"/><v>6</v>)"),
              std::string::npos);
}

TEST(HostileFiles, HugeRangesAndDeepFormulaChainsStayBounded) {
    std::string rows;
    // A chain of 200 cells each referring to the next: evaluation stops at its depth limit.
    for (int r = 1; r <= 200; ++r)
        rows += "<row r=\"" + std::to_string(r) + "\"><c r=\"A" + std::to_string(r) + "\"><f>A" +
                std::to_string(r + 1) + "+1</f><v>0</v></c></row>";
    Workbook wb = Workbook::from_bytes(zip_of(minimal_parts(rows)));
    const auto report = wb.update_links(nullptr);
    EXPECT_EQ(report.evaluated, 200u);
    // A200 refers to A201, which is empty and reads as 0, so it gives 0 + 1 = 1. Each row above
    // adds one, up to 200 in A1. A wrong value here would mean that stopping at the depth limit
    // had used a stale cached 0.
    EXPECT_EQ(wb.sheet(0).value(200, 1), CellValue(1.0));
    EXPECT_EQ(wb.sheet(0).value(1, 1), CellValue(200.0));
    // Pointing the other way round, the chain needs deferred passes; it still finishes.
    std::string up;
    for (int r = 1; r <= 300; ++r)
        up += "<row r=\"" + std::to_string(r) + "\"><c r=\"A" + std::to_string(r) + "\"><f>" +
              (r == 1 ? std::string("1") : "A" + std::to_string(r - 1) + "+1") +
              "</f><v>0</v></c></row>";
    Workbook upward = Workbook::from_bytes(zip_of(minimal_parts(up)));
    EXPECT_EQ(upward.update_links(nullptr).evaluated, 300u);
    EXPECT_EQ(upward.sheet(0).value(300, 1), CellValue(300.0));
    // The whole sheet is 1048576 * 16384 cells, over 17 billion, so the range must be refused
    // before a result of that size is built.
    EXPECT_THROW(wb.sheet(0).range("A1:XFD1048576"), FormatError);

    // Two cells that need each other have no order of evaluation. The cached 3 and 4 must not be
    // taken for an answer: the update throws, and the message names the path back to its start,
    // with the sheet in front of each cell.
    Workbook cycle = Workbook::from_bytes(
        zip_of(minimal_parts("<row r=\"1\"><c r=\"A1\"><f>B1</f><v>3</v></c><c "
                             "r=\"B1\"><f>A1+1</f><v>4</v></c></row>")));
    try {
        cycle.update_links(nullptr);
        ADD_FAILURE() << "a cycle was evaluated";
    } catch (const CircularReferenceError& e) {
        EXPECT_NE(std::string(e.what()).find("S!A1 → S!B1 → S!A1"), std::string::npos) << e.what();
    }
}

// Long chains in either direction, and a cycle longer than the recursion goes: each finishes,
// and the work grows with the chain, not with its square.
TEST(HostileFiles, LongChainsAndLongCyclesCostLinearWork) {
    const struct {
        const char* name;
        int cells;
        bool upward;
        bool cycle;
    } cases[] = {{"running total", 20000, true, false},
                 {"pointing down", 20000, false, false},
                 {"cycle", 500, false, true}};
    for (const auto& c : cases) {
        Workbook wb = Workbook::create();
        auto s = wb.add_sheet("Blad1");
        for (int r = 1; r <= c.cells; ++r) {
            // Upward, each row refers to the one above it; otherwise to the one below. In the
            // cycle case the last row refers to row 1, which closes the ring. In the other cases
            // one end points outside 1..cells, and that cell gets the number 1 instead of a
            // formula.
            const int next = c.upward ? r - 1 : (r == c.cells && c.cycle ? 1 : r + 1);
            if (next < 1 || next > c.cells)
                s.set_number(r, 1, 1);
            else
                s.set_formula(r, 1, "A" + std::to_string(next) + "+1", 0.0);
        }
        Workbook back = Workbook::from_bytes(wb.to_bytes());
        if (c.cycle) {
            try {
                back.update_links(nullptr);
                ADD_FAILURE() << "a cycle was evaluated";
            } catch (const CircularReferenceError& e) {
                // The chain is named from its start, shortened after a dozen cells.
                EXPECT_NE(std::string(e.what()).find("Blad1!A1 → Blad1!A2 → Blad1!A3"),
                          std::string::npos)
                    << e.what();
                // The message ends where it began, so a reader sees that it is a ring even though
                // the middle of the 500 cells is cut out.
                EXPECT_NE(std::string(e.what()).find("… → Blad1!A1."), std::string::npos)
                    << e.what();
            }
            // There is no report to check, because the update ended in an exception.
            continue;
        }
        const LinkUpdateReport report = back.update_links(nullptr);
        // For 20000 cells the bound is 60000 units of work. An evaluation that walked the rest of
        // the chain again for each cell would need some hundreds of millions.
        EXPECT_LT(report.work, 3u * static_cast<std::size_t>(c.cells)) << c.name;
        // One cell less than the chain is long, since one end is a plain number. The far end adds
        // one per step and reaches 20000.
        EXPECT_EQ(report.evaluated, static_cast<std::size_t>(c.cells - 1)) << c.name;
        EXPECT_EQ(back.sheet(0).value(c.upward ? c.cells : 1, 1),
                  CellValue(static_cast<double>(c.cells)))
            << c.name;
    }
}

// Ranges are read by their stored cells; the work of one evaluation is bounded, and running out
// of it names the workbook and the cell.
TEST(HostileFiles, TheSumBombRunsOutOfItsBudgetWithAClearError) {
    TempDir dir;
    std::string eight;
    // A100000:P165535 is 65536 rows by 16 columns, or 1048576 cells, and eight of them make
    // 8388608 per formula. The first formula fits in the budget of ten million; a second one does
    // not, and the sheet has 200.
    for (int i = 0; i < 8; ++i) eight += (i ? "+" : "") + std::string("SUM(A100000:P165535)");
    // Runs once with the range empty and once with every seventh row filled, because the work is
    // charged by area: an empty range has to use up the budget just as a filled one does.
    for (const bool stored : {false, true}) {
        Workbook wb = Workbook::create();
        auto s = wb.add_sheet("Blad1");
        for (int r = 1; r <= 200; ++r) s.set_formula(r, 1, eight, 0.0);
        if (stored)
            for (int r = 100000; r <= 165535; r += 7)
                for (int col = 1; col <= 16; ++col) s.set_number(r, col, 1);
        wb.save(dir / "Bom.xlsx");
        // Opened from disk so that the workbook has a file name, which the error text must
        // mention.
        Workbook bomb = Workbook::open(dir / "Bom.xlsx");
        try {
            bomb.update_links(nullptr);
            ADD_FAILURE() << "the bomb was evaluated";
        } catch (const EvaluationLimitError& e) {
            const std::string what = e.what();
            EXPECT_NE(what.find("werkboek Bom.xlsx"), std::string::npos) << what;
            EXPECT_NE(what.find("gestopt bij Blad1!A"), std::string::npos) << what;
            EXPECT_NE(what.find("10.000.000 cellen"), std::string::npos) << what;
        }
    }

    // A sound workbook's ranges: the sum of what is stored, the work their area.
    Workbook wb = Workbook::create();
    auto s = wb.add_sheet("Blad1");
    s.set_number(2, 2, 3);
    s.set_number(9, 4, 4);
    s.set_number(9, 5, 100);  // beside the range
    s.set_formula(5, 3, "1", 0.0);
    s.set_formula(1, 1, "SUM(B2:D9)+SUM(Z1:Z1000)", 0.0);
    const LinkUpdateReport report = wb.update_links(nullptr);
    // B2:D9 holds 3 in B2, 4 in D9 and the formula result 1 in C5, together 8. C5 comes after A1
    // in the sheet and had 0 cached, so the sum is right only if C5 is evaluated first. The 100 in
    // E9 lies one column outside.
    EXPECT_EQ(wb.sheet(0).value(1, 1), CellValue(8.0));
    // Finding the order costs one per reference and one per stored cell of a range.
    EXPECT_EQ(report.work, 24u + 1000u + 2u + 3u);
}

// The functions with criteria, 3-D references and whole columns: budgeted by the area they
// read (a whole column by its used part), and every cell they read takes part in the order
// and the report of a cycle.
TEST(HostileFiles, TheNewFormsStayInTheBudgetAndTheCycleReport) {
    {
        Workbook wb = Workbook::create();
        auto s = wb.add_sheet("Blad1");
        for (int sheet = 2; sheet <= 4; ++sheet) wb.add_sheet("Blad" + std::to_string(sheet));
        // B1:Q60000 is 16*60000 = 960000 cells. SUMIF reads it once and the 3-D sum on three
        // sheets, so one formula costs 3840000 although the cells are all empty. The formulas
        // stand in column A, outside the range, so a cycle can't be the reason for stopping.
        for (int r = 1; r <= 200; ++r)
            s.set_formula(r, 1, "SUMIF(B1:Q60000,\">0\")+SUM(Blad2:Blad4!B1:Q60000)", 0.0);
        EXPECT_THROW(wb.recalculate(), EvaluationLimitError);
    }
    {
        Workbook wb = Workbook::create();
        auto s = wb.add_sheet("Blad1");
        s.set_number(1, 2, 3);
        s.set_number(7, 2, 4);
        // The sum is 3 + 4 = 7, and one value is greater than 3, which makes 8.
        s.set_formula(1, 1, "SUM(B:B)+COUNTIF(B:B,\">3\")", 0.0);
        const LinkUpdateReport report = wb.recalculate();
        EXPECT_EQ(wb.sheet(0).value(1, 1), CellValue(8.0));
        EXPECT_LT(report.work, 100u);  // the used seven rows, not a million
    }
    // Each case builds a ring whose link is not a plain cell reference, and gives the path the
    // message must show.
    const struct {
        const char* name;
        std::function<void(Workbook&)> build;
        const char* chain;
    } cycles[] = {
        {"through a whole column",
         [](Workbook& wb) {
             auto s = wb.add_sheet("Blad1");
             // B1 names no particular cell of column A. The order must find that A5 is stored
             // there and that it refers back to B1.
             s.set_formula(1, 2, "SUM(A:A)+1", 0.0);
             s.set_formula(5, 1, "B1*2", 0.0);
         },
         "Blad1!B1 → Blad1!A5 → Blad1!B1"},
        {"through a 3-D reference",
         [](Workbook& wb) {
             auto a = wb.add_sheet("Kw1");
             auto b = wb.add_sheet("Kw2");
             // The reference covers B1 on both sheets. Only Kw2!B1 holds a formula, so the path
             // must name that sheet and not Kw1.
             a.set_formula(1, 1, "SUM(Kw1:Kw2!B1)", 0.0);
             b.set_formula(1, 2, "Kw1!A1", 0.0);
         },
         "Kw1!A1 → Kw2!B1 → Kw1!A1"},
        {"through a lookup",
         [](Workbook& wb) {
             auto s = wb.add_sheet("Blad1");
             // The lookup finds 1 in B2 and returns C2, which refers back to A1. The column of
             // results has to count as read, and not just the column searched.
             s.set_formula(1, 1, "_xlfn.XLOOKUP(1,B1:B3,C1:C3)", 0.0);
             s.set_number(2, 2, 1);
             s.set_formula(2, 3, "A1", 0.0);
         },
         "Blad1!A1 → Blad1!C2 → Blad1!A1"},
    };
    for (const auto& c : cycles) {
        SCOPED_TRACE(c.name);
        Workbook wb = Workbook::create();
        c.build(wb);
        try {
            wb.recalculate();
            ADD_FAILURE() << "no cycle found";
        } catch (const CircularReferenceError& e) {
            EXPECT_NE(std::string(e.what()).find(c.chain), std::string::npos) << e.what();
        }
    }
}

// A link part listing 200,000 sheets (as a hostile file may) and a workbook with 9,000 sheets
// and parts: names are looked up, not searched.
TEST(HostileFiles, ManySheetNamesInALinkAreLookedUp) {
    TempDir dir;
    Workbook source = Workbook::create();
    source.add_sheet("Blad1").set_number(1, 1, 5);
    source.save(dir / "Bron.xlsx");
    std::vector<std::string> names;
    // Listed from high to low, so Blad1 comes last and a search from the front would pass the
    // 199999 others first.
    for (int i = 200000; i > 0; --i) names.push_back("Blad" + std::to_string(i));
    Workbook wb = Workbook::create();
    wb.add_external_link("../Bron.xlsx", names);
    auto s = wb.add_sheet("S");
    // The link part lists Blad7, but Bron.xlsx has no such sheet. The file decides and not the
    // list, so the sum becomes #REF!.
    s.set_formula(1, 1, "[1]Blad1!A1+[1]BLAD7!A1", 0.0);
    // The name differs in case from the sheet in Bron.xlsx and must still match. Of the nine cells
    // only A1 is stored there, so the sum is 5.
    s.set_formula(2, 1, "SUM([1]blad1!A1:C3)", 0.0);
    wb.save(dir / "Veel.xlsx");

    Workbook back = Workbook::open(dir / "Veel.xlsx");
    ASSERT_EQ(back.external_links().at(0).sheet_names.size(), 200000u);
    back.update_links(disk_link_resolver(dir / "Veel.xlsx"));
    EXPECT_EQ(back.sheet(0).value(1, 1), CellValue(ErrorValue{"#REF!"}));  // Bron has no Blad7
    EXPECT_EQ(back.sheet(0).value(2, 1), CellValue(5.0));
    back.save(dir / "Veel.xlsx");
    const auto parts = parts_of(test::read_file(dir / "Veel.xlsx"));
    EXPECT_NE(parts.at("xl/externalLinks/externalLink1.xml").find(R"(<cell r="A1"><v>5</v>)"),
              std::string::npos);

    Workbook many = Workbook::create();
    // Each of the 9000 sheets refers to the first one, again in another case, which makes the
    // lookup by name happen 9000 times. B1!A2 is set to 1 afterwards, so each A1 becomes 1 + 1 =
    // 2.
    for (int i = 1; i <= 9000; ++i)
        many.add_sheet("B" + std::to_string(i)).set_formula(1, 1, "b1!A2+1", 0.0);
    many.sheet(0).set_number(2, 1, 1);
    Workbook read = Workbook::from_bytes(many.to_bytes());
    EXPECT_EQ(read.update_links(nullptr).evaluated, 9000u);
    EXPECT_EQ(read.sheet("b9000").value(1, 1), CellValue(2.0));
}

// Defined names (a sheet's own before the workbook's) and array formulas, as Excel writes
// them; the order of evaluation follows the names.
TEST(Workbooks, DefinedNamesAndArrayFormulasAreRecalculated) {
    auto parts = minimal_parts(
        "<row r=\"1\"><c r=\"A1\"><f>tarief*2</f></c><c r=\"B1\"><v>3</v></c>"
        "<c r=\"C1\"><v>4</v></c></row>"
        "<row r=\"2\"><c r=\"A2\"><f t=\"array\" ref=\"A2\">SUM(B1:C1*B3:C3)</f></c></row>"
        "<row r=\"3\"><c r=\"A3\"><f>SUM(prijzen)+ontbreekt</f></c><c r=\"B3\"><f>A4</f></c>"
        "<c r=\"C3\"><v>10</v></c></row>"
        "<row r=\"4\"><c r=\"A4\"><v>5</v></c></row>");
    // The skeleton has no defined names, so its workbook part is replaced as a whole. The sheet
    // entry and its rId1 must stay the same, or the sheet part would no longer be found.
    for (auto& [name, text] : parts)
        if (name == "xl/workbook.xml")
            text =
                "<workbook xmlns:r=\"r\"><sheets><sheet name=\"S\" sheetId=\"1\" r:id=\"rId1\"/>"
                "</sheets><definedNames><definedName name=\"Tarief\">99</definedName>"
                "<definedName name=\"tarief\" localSheetId=\"0\">S!$B$3*btw</definedName>"
                "<definedName name=\"btw\">0.5</definedName>"
                "<definedName name=\"prijzen\">S!$B$1:$C$1</definedName>"
                "<definedName name=\"_xlnm.Print_Area\">S!$A$1:$C$4</definedName>"
                "</definedNames></workbook>";
    Workbook wb = Workbook::from_bytes(zip_of(parts));
    const LinkUpdateReport report = wb.recalculate();
    // A1, A2, A3 and B3 hold the formulas. A3 ends in an error value and still counts as
    // evaluated.
    EXPECT_EQ(report.evaluated, 4u);
    const auto s = wb.sheet(0);
    // The sheet's own tarief wins over the workbook's Tarief, though they differ only in case;
    // with 99 the result would be 198. A1 reaches B3 only through the name, and B3 comes later in
    // the sheet without a cached value, so the order must look inside the name.
    EXPECT_EQ(s.value(1, 1), CellValue(5.0));   // S!B3 (=A4, 5) * 0.5 * 2
    EXPECT_EQ(s.value(2, 1), CellValue(55.0));  // 3*5 + 4*10
    // The name prijzen does resolve, to 3 + 4 = 7, but ontbreekt is defined nowhere. An unknown
    // name gives an error value in its cell and does not stop the recalculation of the others.
    EXPECT_EQ(s.value(3, 1), CellValue(ErrorValue{"#NAME?"}));
}

}  // namespace
}  // namespace slik::xlsx
