/*
 * Tests the path from the variables workbook to the published parameter matrix. The first half
 * builds sheets in memory, changes a cell or row and checks the matrix, units, layer thicknesses,
 * notes or exception that follow. The second half saves real workbooks in a temporary directory
 * and runs the full read: links and formulas are recalculated, the sheet is read, and results
 * reach a shared state and the volume trigger. Later tests cover start-up outcomes, concurrent
 * access to one directory and loading the reference tables. Sheet values encode their own
 * position, so a shifted row or column shows up as a wrong number.
 */
#include "assessment/project_answers.hpp"
#include "catalogue/answers_access.hpp"
#include "catalogue/variables_reader.hpp"
#include "catalogue/workbook_lock.hpp"
#include "tests/support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <mutex>
#include <sstream>
#include <thread>

namespace slik::catalogue {
namespace {

using test::TempDir;

// The height the matrix must have: 24 sheet rows less the header, nine non-parameter rows and the
// capacity row leaves 13. The reference table supplies exactly this many row labels, so one row
// more or less makes the build fail with a ValueError.
constexpr std::size_t kParameterRows = 13;

// The sheet as the program's variables workbook lays it out: header row, nine
// non-parameter rows, the capacity row at position 9 after the removals, 13 parameter rows.
// Columns: A names, B units, C..S parameter columns.
const char* const kRowNames[23] = {"MKBA",
                                   "p0",
                                   "p1",
                                   "p2",
                                   "Emissies",
                                   "p3",
                                   "p4",
                                   "Volumes",
                                   "p5",
                                   "p6",
                                   "p7",
                                   "capaciteit",
                                   "p8",
                                   "Natuur en systeem",
                                   "p9",
                                   "p10",
                                   "ecologie",
                                   "ruimtegebruik/filevorming",
                                   "sociale impact",
                                   "bodem en grondwater",
                                   "p11",
                                   "p12",
                                   "Laagdikte"};
// The reader looks up some columns by these texts, so changing one can turn a build into a
// MissingEntryError; the cases with a changed "op de kant", "schuifboot" or "Variabele" header
// rely on that.
const char* const kHeaders[19] = {"Variabele",
                                  "eenheid",
                                  "graafmachine",
                                  "schuifboot",
                                  "storten",
                                  "op de kant",
                                  "doorgangsdepot",
                                  "weilanddepot",
                                  "h1",
                                  "h2",
                                  "h3",
                                  "h4",
                                  "h5",
                                  "h6",
                                  "h7",
                                  "h8",
                                  "h9",
                                  "h10",
                                  "h11"};
// Zero-based sheet positions in kHeaders, counting columns A and B. The matrix drops those two, so
// its column is two lower: storten is 4 here and 2 in the matrix.
constexpr std::size_t kSchuifboot = 3, kStorten = 4, kOpDeKant = 5, kDepot = 6, kWeiland = 7;

// Each test takes its own copy and edits that. The cells left unset in the non-parameter rows are
// empty values, not zeros.
SheetValues base_layout() {
    SheetValues v(24, std::vector<Value>(19));
    for (std::size_t c = 0; c < 19; ++c) v[0][c] = std::string(kHeaders[c]);
    for (std::size_t r = 1; r < 24; ++r) {
        const std::string name = kRowNames[r - 1];
        v[r][0] = name;
        v[r][1] = std::string("eenheid");
        // The digit test separates p0 to p12 from the other names; no heading starts with a p
        // followed by a digit.
        if (name[0] == 'p' && std::isdigit(static_cast<unsigned char>(name[1]))) {
            const int p = std::stoi(name.substr(1));
            // The number tells where it came from: p3 in sheet column 2 holds 302, p12 in column
            // 18 holds 1218. A parameter row that ends up in the wrong place cannot match by
            // accident.
            for (std::size_t c = 2; c < 19; ++c) v[r][c] = p * 100.0 + static_cast<double>(c);
        }
    }
    const std::size_t cap = 12;  // "capaciteit"
    // Every capacity starts at 100, then four columns get the special values: one below and one
    // above a volume of 500, an empty cell and a zero. Together they reach each branch of the
    // share calculation, and column 6 and beyond keep the plain 100.
    for (std::size_t c = 2; c < 19; ++c) v[cap][c] = 100.0;
    v[cap][2] = 200.0;
    v[cap][3] = 800.0;
    v[cap][4] = std::monostate{};
    v[cap][5] = 0.0;
    const std::size_t laag = 23;
    // Four different thicknesses, so that two swapped columns would fail the comparison with
    // Laagdiktes{0.5, 1.0, 1.5, 2.0}.
    v[laag][kStorten] = 0.5;
    v[laag][kOpDeKant] = 1.0;
    v[laag][kDepot] = 1.5;
    v[laag][kWeiland] = 2.0;
    return v;
}

// Searching by name keeps the edits right after rows have been inserted or erased. The first match
// counts, and rows whose column A is empty or a number are passed over.
std::size_t row_of(const SheetValues& v, const std::string& name) {
    for (std::size_t r = 0; r < v.size(); ++r)
        if (is_text(v[r][0]) && text_of(v[r][0]) == name) return r;
    // A name that is not there is a mistake in the test itself, so it stops with an exception
    // instead of editing some other row. This also happens when a row is looked up by its old name
    // after a rename.
    throw std::logic_error("no row " + name);
}

// Only the labels matter for the result: rows ref0 to ref12 and columns col0 to col16. The first
// column, "eenheid", has no counterpart in the 17 matrix columns, which is why each data row has
// 18 cells.
ReferenceTable reference() {
    ReferenceTable t;
    for (std::size_t i = 0; i < kParameterRows; ++i) t.index.push_back("ref" + std::to_string(i));
    t.columns.push_back("eenheid");
    for (int c = 0; c < 17; ++c) t.columns.push_back("col" + std::to_string(c));
    t.data.assign(kParameterRows, std::vector<Value>(18, 0.0));
    return t;
}

// Row and column are zero-based matrix positions, so row 7 is p7 and column 0 is graafmachine.
double at(const BuiltMatrix& b, std::size_t row, std::size_t column) {
    return b.matrix->at(row, column);
}

// The parameter matrix row for parameter pN holds N*100 + sheet column index.
void expect_parameter_row(const BuiltMatrix& b, std::size_t row, int p) {
    // Adds the two sheet columns the matrix leaves out: row 3, column 0 must hold 3 * 100 + 2 =
    // 302. It does not fit row 7 once a volume is known, because capacity shares stand there then.
    for (std::size_t c = 0; c < 17; ++c)
        EXPECT_EQ(at(b, row, c), p * 100.0 + static_cast<double>(c + 2)) << row;
}

TEST(BuildIdxCat, TheNonParameterRowsGoAndTheLabelsComeFromTheReference) {
    SheetValues sheet = base_layout();
    sheet[row_of(sheet, "p3")][1] = std::string("kg CO2-eq/m3");
    sheet[row_of(sheet, "p4")][1] = std::monostate{};
    const BuiltMatrix b = build_idx_cat(sheet, reference(), std::nullopt);
    ASSERT_EQ(b.matrix->rows(), kParameterRows);
    ASSERT_EQ(b.matrix->columns(), 17u);
    EXPECT_EQ(b.matrix->row_labels().front(), "ref0");
    EXPECT_EQ(b.matrix->column_labels().front(), "col0");
    EXPECT_EQ(b.matrix->column_labels().back(), "col16");
    // Parameter pN must land in matrix row N, although headings and the capacity row lie between
    // them in the sheet.
    for (std::size_t i = 0; i < kParameterRows; ++i)
        expect_parameter_row(b, i, static_cast<int>(i));
    EXPECT_FALSE(b.bb_trigger);  // no volume: row 7 keeps the workbook's values
    // Column B gives each row its unit; a row without one says so with an empty unit.
    ASSERT_EQ(b.matrix->row_units().size(), kParameterRows);
    EXPECT_EQ(b.matrix->row_units()[0], "eenheid");
    EXPECT_EQ(b.matrix->row_units()[3], "kg CO2-eq/m3");
    EXPECT_EQ(b.matrix->row_units()[4], "");

    const Laagdiktes l = read_laagdiktes(base_layout());
    EXPECT_EQ(l, (Laagdiktes{0.5, 1.0, 1.5, 2.0}));
}

struct Case {
    const char* name;
    // Edits a fresh base layout before the build. Cases that insert a row first erase one, so the
    // sheet keeps its 24 rows.
    std::function<void(SheetValues&)> change;
    // Nothing means the volume question has no answer yet; a text or a number is an answer as it
    // was stored.
    std::optional<Value> volume;
    std::function<void(const BuiltMatrix&)> check;  // empty when the build must fail
    enum { none, value_error, type_error, missing_entry } failure = none;
};

TEST(BuildIdxCat, TableOfLayoutsAndVolumes) {
    const auto nothing = [](SheetValues&) {};
    const Case cases[] = {
        {"volume 500: 200 gives 40, 800 is capped at 100, empty gives NaN", nothing,
         Value(std::string("500")),
         [](const BuiltMatrix& b) {
             // The share is capacity / volume * 100 with a ceiling of 100: 200 / 500 gives 40, 800
             // / 500 would be 160 and becomes 100, and the default capacity 100 gives 20. An empty
             // capacity stays NaN and does not count as 0.
             EXPECT_DOUBLE_EQ(at(b, 7, 0), 40.0);
             EXPECT_DOUBLE_EQ(at(b, 7, 1), 100.0);
             EXPECT_TRUE(std::isnan(at(b, 7, 2)));
             EXPECT_DOUBLE_EQ(at(b, 7, 3), 0.0);
             EXPECT_DOUBLE_EQ(at(b, 7, 4), 20.0);
             EXPECT_EQ(b.bb_trigger, Value(std::string("500")));  // as stored: the text
             // The rows on either side of row 7 must be untouched, which shows that the share
             // replaces one row and that the capacity row itself has left the matrix.
             expect_parameter_row(b, 6, 6);
             expect_parameter_row(b, 8, 8);
         }},
        {"a numeric volume answer", nothing, Value(1000.0),
         [](const BuiltMatrix& b) {
             EXPECT_DOUBLE_EQ(at(b, 7, 0), 20.0);
             EXPECT_EQ(b.bb_trigger, Value(1000.0));
         }},
        {"volume 0: positive capacities give 100, 0 and empty give NaN", nothing,
         Value(std::string("0")),
         [](const BuiltMatrix& b) {
             // Dividing by zero is not refused. A positive capacity over 0 is infinite and meets
             // the ceiling of 100, while 0 / 0 has no value and stays NaN.
             EXPECT_DOUBLE_EQ(at(b, 7, 0), 100.0);
             EXPECT_DOUBLE_EQ(at(b, 7, 1), 100.0);
             EXPECT_TRUE(std::isnan(at(b, 7, 2)));
             EXPECT_TRUE(std::isnan(at(b, 7, 3)));
             EXPECT_EQ(b.bb_trigger, Value(std::string("0")));
         }},
        {"a volume that is no number leaves row 7 and BB_trigger alone", nothing,
         Value(std::string("veel")),
         [](const BuiltMatrix& b) {
             // Without a usable number there is nothing to divide by, so the sheet's 702 to 718
             // remain and the trigger is left unset instead of taking the text "veel".
             expect_parameter_row(b, 7, 7);
             EXPECT_FALSE(b.bb_trigger);
         }},
        {"an all-empty row is removed",
         [](SheetValues& v) {
             // Room for it: one non-parameter row makes way, the empty row comes first.
             v.erase(v.begin() + static_cast<long>(row_of(v, "bodem en grondwater")));
             // The empty row lands directly above p0. If it were still counted when rows are
             // picked by position, each later row would be one off and the share would be computed
             // from the wrong row.
             v.insert(v.begin() + 2, std::vector<Value>(19));
         },
         Value(std::string("500")),
         [](const BuiltMatrix& b) {
             EXPECT_DOUBLE_EQ(at(b, 7, 0), 40.0);
             for (std::size_t i = 0; i < kParameterRows; ++i)
                 if (i != 7) expect_parameter_row(b, i, static_cast<int>(i));
         }},
        {"a row with 25 under schuifboot goes, and positions 7 and 9 count after it",
         [](SheetValues& v) {
             v.erase(v.begin() + static_cast<long>(row_of(v, "bodem en grondwater")));
             std::vector<Value> pushed(19, Value(1.0));
             pushed[0] = std::string("schuifboot extra");
             // The number 25 in this column is what gets the row removed. It sits between p0 and
             // p1, ahead of row 7 and the capacity row, so the removal has to come before those
             // are picked by position.
             pushed[kSchuifboot] = 25.0;
             v.insert(v.begin() + 3, pushed);
         },
         Value(std::string("500")),
         [](const BuiltMatrix& b) {
             EXPECT_DOUBLE_EQ(at(b, 7, 0), 40.0);  // the capacity row is still "capaciteit"
             expect_parameter_row(b, 6, 6);
             expect_parameter_row(b, 8, 8);
         }},
        {"25 as text under schuifboot keeps the row (and so the count is off)",
         [](SheetValues& v) {
             v.erase(v.begin() + static_cast<long>(row_of(v, "bodem en grondwater")));
             std::vector<Value> pushed(19, Value(1.0));
             pushed[0] = std::string("schuifboot extra");
             // The text "25" is not equal to the number 25, so the row stays. That leaves 14 rows
             // for 13 reference labels, and the build ends in a ValueError.
             pushed[kSchuifboot] = std::string("25");
             v.insert(v.begin() + 3, pushed);
         },
         std::nullopt, nullptr, Case::value_error},
        {"empty Laagdikte cells are fine for the matrix",
         [](SheetValues& v) {
             // The build needs the Laagdikte row to exist, but not its four cells to be filled:
             // the row does not end up in the matrix.
             for (std::size_t c : {kStorten, kOpDeKant, kDepot, kWeiland})
                 v[row_of(v, "Laagdikte")][c] = std::monostate{};
         },
         std::nullopt, [](const BuiltMatrix& b) { EXPECT_EQ(b.matrix->rows(), kParameterRows); }},
        {"an empty parameter cell is NaN",
         [](SheetValues& v) { v[row_of(v, "p3")][10] = std::monostate{}; }, std::nullopt,
         [](const BuiltMatrix& b) { EXPECT_TRUE(std::isnan(at(b, 3, 8))); }},
        {"a text in a parameter cell is a type error",
         [](SheetValues& v) { v[row_of(v, "p3")][10] = std::string("twaalf"); }, std::nullopt,
         nullptr, Case::type_error},
        {"a text in the capacity row is a type error",
         [](SheetValues& v) { v[row_of(v, "capaciteit")][6] = std::string("groot"); }, Value(500.0),
         nullptr, Case::type_error},
        {"a text in row 7 is overwritten when the volume is known",
         [](SheetValues& v) { v[row_of(v, "p7")][6] = std::string("tekst"); }, Value(500.0),
         [](const BuiltMatrix& b) { EXPECT_DOUBLE_EQ(at(b, 7, 4), 20.0); }},
        {"a missing header read by name",
         [](SheetValues& v) { v[0][kOpDeKant] = std::string("op de kant!"); }, std::nullopt,
         nullptr, Case::missing_entry},
        {"a missing schuifboot header",
         [](SheetValues& v) { v[0][kSchuifboot] = std::monostate{}; }, std::nullopt, nullptr,
         Case::missing_entry},
        {"no Variabele header", [](SheetValues& v) { v[0][0] = std::string("Naam"); }, std::nullopt,
         nullptr, Case::missing_entry},
        {"a missing Laagdikte row",
         [](SheetValues& v) { v[row_of(v, "Laagdikte")][0] = std::string("Laag"); }, std::nullopt,
         nullptr, Case::missing_entry},
        {"a parameter row too few",
         [](SheetValues& v) { v[row_of(v, "p12")] = std::vector<Value>(19); }, std::nullopt,
         nullptr, Case::value_error},
        {"a parameter row too many",
         [](SheetValues& v) { v[row_of(v, "ecologie")][0] = std::string("p13"); }, std::nullopt,
         nullptr, Case::value_error},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SheetValues v = base_layout();
        c.change(v);
        // Fixes the height at the 24 rows of the layout before the build, with any added row made
        // of 19 empty cells.
        v.resize(24, std::vector<Value>(19));
        // The check runs only for a case that must succeed; failing cases carry a null check, and
        // calling that would throw std::bad_function_call instead of testing anything.
        switch (c.failure) {
        case Case::none: c.check(build_idx_cat(v, reference(), c.volume)); break;
        case Case::value_error:
            EXPECT_THROW(build_idx_cat(v, reference(), c.volume), ValueError);
            break;
        case Case::type_error:
            EXPECT_THROW(build_idx_cat(v, reference(), c.volume), TypeError);
            break;
        case Case::missing_entry:
            EXPECT_THROW(build_idx_cat(v, reference(), c.volume), MissingEntryError);
            break;
        }
    }
}

// Every value read is checked: a number that is not finite always, the domains and the
// benchmark's ranges when the build is given them.
TEST(BuildIdxCat, ValuesAreCheckedAgainstTheirDomainsAndRanges) {
    assessment::CatalogueRanges checks;
    // The domains are named after the reference labels, not after the sheet's p names, although
    // the messages do use the sheet's names. Without limits such a domain lets every finite number
    // pass.
    for (std::size_t i = 0; i < kParameterRows; ++i)
        checks.domains.domains.push_back(
            {"ref" + std::to_string(i), std::nullopt, true, std::nullopt, true, ""});
    checks.domains.domains[3].maximum = 300.0;  // p3 holds 302 to 318
    checks.domains.domains[7].maximum = 100.0;  // p7 holds 702 to 718, the capacity share's row
    // The flag after the minimum says whether the limit itself is allowed: a capacity may be 0, a
    // layer must be greater than 0. The wording of the two refusals below follows from it, \"0 of
    // meer\" against \"groter dan 0\".
    checks.domains.domains.push_back({"capaciteit", 0.0, true, std::nullopt, true, "m3"});
    checks.domains.domains.push_back({"Laagdikte", 0.0, false, std::nullopt, true, "m"});
    // These ranges only lead to a note. In column col0, p1 holds 102 and lies outside 0 to 50,
    // while p0 holds 2 and lies within 0 to 250, so exactly one note is due.
    checks.values = {{"ref1", "col0", 0, 1, 50}, {"ref0", "col0", 0, 1, 250}};
    const auto set = [](const char* row, std::size_t column, Value v) {
        // Captures by value because the returned function outlives this call; a reference to row,
        // column or v would dangle by the time the case runs.
        return [=](SheetValues& s) { s[row_of(s, row)][column] = v; };
    };
    const std::function<void(SheetValues&)> unchanged = [](SheetValues&) {};
    const struct {
        const char* name;
        std::function<void(SheetValues&)> change;
        bool with_checks;
        std::optional<Value> volume;
        const char* says;  // nullptr: no failure
    } cases[] = {
        {"NaN, even unchecked", set("p2", 4, NaN), false, std::nullopt,
         "In cel E5 van Invul_tabel_bdvariabelen_V9.xlsx staat NaN (geen getal), maar p2 bij "
         "storten moet een eindig getal zijn."},
        {"an infinity in the capacity row", set("capaciteit", 6, -HUGE_VAL), false, std::nullopt,
         "staat min oneindig, maar capaciteit bij doorgangsdepot"},
        {"above its domain", unchanged, true, std::nullopt,
         "In cel C7 van Invul_tabel_bdvariabelen_V9.xlsx staat 302, maar p3 bij graafmachine "
         "moet 300 of minder zijn."},
        {"row 7 is checked where the capacity share replaces it",
         [](SheetValues& s) {
             // p3 is brought under its maximum of 300 first. Otherwise its 302 would be refused
             // before p7 is reached, and the case would stop on the wrong message.
             for (std::size_t c = 2; c < 19; ++c) s[row_of(s, "p3")][c] = 1.0;
         },
         true, Value(500.0), "In cel C12 van Invul_tabel_bdvariabelen_V9.xlsx staat 702, maar p7"},
        {"a negative capacity",
         [&](SheetValues& s) {
             for (std::size_t c = 2; c < 19; ++c) s[row_of(s, "p3")][c] = 1.0;
             for (std::size_t c = 2; c < 19; ++c) s[row_of(s, "p7")][c] = 1.0;
             // No volume is given in this case, so the capacity row is checked even when no share
             // is computed from it.
             s[row_of(s, "capaciteit")][7] = -5.0;
         },
         true, std::nullopt, "capaciteit bij weilanddepot moet 0 of meer zijn (m3)."},
        {"a layer of 0 m",
         [&](SheetValues& s) {
             for (std::size_t c = 2; c < 19; ++c) s[row_of(s, "p3")][c] = 1.0;
             for (std::size_t c = 2; c < 19; ++c) s[row_of(s, "p7")][c] = 1.0;
             s[row_of(s, "Laagdikte")][kDepot] = 0.0;
         },
         true, std::nullopt, "Laagdikte bij doorgangsdepot moet groter dan 0 zijn (m)."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SheetValues v = base_layout();
        c.change(v);
        try {
            // The checks are passed as a pointer, and null leaves only the test for finite
            // numbers. That is how the first two cases show that NaN and infinity are refused
            // regardless.
            build_idx_cat(v, reference(), c.volume, nullptr, nullptr,
                          c.with_checks ? &checks : nullptr);
            ADD_FAILURE() << "not refused";
        } catch (const TypeError& e) {
            // Looks for a part of the message, so a case may quote just the cell or just the
            // limit. An exception of another type is not caught here and fails the test.
            EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
        }
    }

    // Inside every domain: scored, with a note for the value outside its range only.
    SheetValues v = base_layout();
    // Both rows would be refused with the layout's own numbers, 302 against 300 and 702 against
    // 100. Notes are part of a finished build, so every value has to be inside its domain first.
    for (std::size_t c = 2; c < 19; ++c) v[row_of(v, "p3")][c] = 1.0;
    for (std::size_t c = 2; c < 19; ++c) v[row_of(v, "p7")][c] = 1.0;
    const BuiltMatrix built =
        build_idx_cat(v, reference(), std::nullopt, nullptr, nullptr, &checks);
    ASSERT_EQ(built.notes.size(), 1u);
    EXPECT_EQ(built.notes[0],
              "In cel C4 van Invul_tabel_bdvariabelen_V9.xlsx staat 102 voor p1 bij graafmachine: "
              "buiten de bandbreedte van de benchmark (0 tot en met 50). Er wordt mee gerekend, "
              "maar zulke waarden komen in de benchmark niet voor.");

    // Takes away the domain of ref5. The sheet was accepted a moment ago, so the exception can
    // only come from the missing domain: a parameter without one is not silently skipped.
    checks.domains.domains.erase(checks.domains.domains.begin() + 5);
    EXPECT_THROW(build_idx_cat(v, reference(), std::nullopt, nullptr, nullptr, &checks),
                 MissingEntryError);
}

TEST(ReadLaagdiktes, EachAsTheCellHoldsIt) {
    // Reading the thicknesses does not judge them: an empty cell stays empty and a text stays a
    // text. Only a missing row is an error.
    SheetValues v = base_layout();
    const std::size_t r = row_of(v, "Laagdikte");
    v[r][kStorten] = std::monostate{};
    v[r][kOpDeKant] = std::string("dik");
    EXPECT_EQ(read_laagdiktes(v), (Laagdiktes{std::monostate{}, std::string("dik"), 1.5, 2.0}));
    v[r][0] = std::string("Laag");
    EXPECT_THROW(read_laagdiktes(v), MissingEntryError);
}

// A program directory whose variables workbook holds the layout, with cell C3 (p0 in
// column C) linked to the catalogue's Graafmachine!C5.
struct ProgramDir {
    // The directory is removed with this object, and the contexts it hands out point into it, so
    // it has to outlive every read that uses them.
    TempDir dir;
    CatalogueState state;
    std::mutex answers_mutex;
    std::optional<Value> volume;
    // Starts at 0, so a test can tell a read that left the trigger alone from one that stored a
    // volume.
    Value bb_trigger = 0.0;
    std::ostringstream progress;

    // By default the linked cell has a cached 0 while the catalogue holds 7. A read that used the
    // cache without updating the link would therefore give a visibly different number.
    explicit ProgramDir(const SheetValues& layout = base_layout(), double linked = 7.0,
                        const std::string& link_formula = "[1]Graafmachine!$C$5",
                        const xlsx::CellValue& link_cached = 0.0) {
        write_catalogue(linked);
        auto wb = xlsx::Workbook::create();
        auto s = wb.add_sheet("Blad1");
        wb.add_external_link("../Catalogus_outline_edit.xlsx", {"Graafmachine"});
        for (std::size_t r = 0; r < layout.size(); ++r)
            for (std::size_t c = 0; c < layout[r].size(); ++c) {
                const Value& v = layout[r][c];
                // Worksheet cells count from 1 and the layout from 0, so layout[2][2] becomes C3.
                // Empty values are not written at all and leave the cell truly empty.
                const int row = static_cast<int>(r) + 1, col = static_cast<int>(c) + 1;
                if (is_number(v))
                    s.set_number(row, col, number_of(v));
                else if (is_text(v))
                    s.set_text(row, col, text_of(v));
            }
        // Has to follow the loop, because it replaces the plain number 2 the layout put in p0's
        // first column.
        s.set_formula(3, 3, link_formula, link_cached);
        wb.save(dir / kVariablesWorkbook);
    }
    void write_catalogue(double c5) {
        write_catalogue([c5](xlsx::Worksheet& g) { g.set_number(5, 3, c5); });
    }
    void write_catalogue(const std::function<void(xlsx::Worksheet&)>& fill) {
        auto cat = xlsx::Workbook::create();
        auto g = cat.add_sheet("Graafmachine");
        // C7 is always 6, for the formulas of the recalculation cases. It is written before fill
        // runs, so fill can still replace it; C8 stays empty unless fill sets it.
        g.set_number(7, 3, 6);
        fill(g);
        cat.save(dir / "Catalogus_outline_edit.xlsx");
    }
    // Each call builds a new context around the same state, progress stream and answers, so
    // successive reads see each other's results just as reads within one program run would.
    ReaderContext context() {
        ReaderContext c;
        c.workbook_dir = dir.path();
        c.shipped_dir = dir.path();
        c.catalogus_matrix = std::make_shared<const ReferenceTable>(reference());
        c.state = &state;
        c.progress = &progress;
        // Several threads may read at once in the concurrency test, so both callbacks take the
        // same mutex around the answer and the trigger.
        c.answers.volume_answer = [this] {
            std::lock_guard lock(answers_mutex);
            return volume;
        };
        c.answers.set_bb_trigger = [this](const Value& v) {
            std::lock_guard lock(answers_mutex);
            bb_trigger = v;
        };
        return c;
    }
};

TEST(CatalogusReadWrite, ReadsRefreshesSavesAndPublishes) {
    ProgramDir p;
    p.write_catalogue(11);  // changed since the variables workbook was saved
    catalogus_read_write(p.context());
    EXPECT_EQ(p.progress.str(), "SAVING FEATURES\n");
    const auto m = p.state.idx_cat();
    ASSERT_TRUE(m);
    EXPECT_EQ(m->at(0, 0), 11.0);  // the link was updated on opening, before the read
    EXPECT_EQ(m->at(7, 0), 702.0);
    EXPECT_EQ(*p.state.laagdiktes(), (Laagdiktes{0.5, 1.0, 1.5, 2.0}));
    EXPECT_EQ(p.bb_trigger, Value(0.0));  // no volume yet: BB_trigger stays 0

    // The refresh was saved: the workbook on disk holds the linked value now.
    const auto saved = xlsx::Workbook::open(p.dir / kVariablesWorkbook);
    EXPECT_EQ(saved.sheet(0).value(3, 3), xlsx::CellValue(11.0));

    // The same directory is read again with a volume: 200 / 500 * 100 puts 40 where 702 stood, and
    // the trigger receives the text as stored, not the number 500.
    p.volume = Value(std::string("500"));
    catalogus_read_write(p.context());
    EXPECT_DOUBLE_EQ(p.state.idx_cat()->at(7, 0), 40.0);
    EXPECT_EQ(p.bb_trigger, Value(std::string("500")));
}

// Every read recalculates both workbooks: formulas in the catalogue, formulas with functions
// in the links, with no cached value as openpyxl saves them. What cannot be computed is
// named by the catalogue cell where it was typed.
TEST(CatalogusReadWrite, FormulasOfBothWorkbooksAreRecalculatedOnEveryRead) {
    const std::monostate none;
    const struct {
        // The catalogue function fills C5 and sometimes C6; the link is the formula in the
        // variables workbook's C3, so its outcome is expected at matrix position (0, 0).
        const char* name;
        std::function<void(xlsx::Worksheet&)> catalogue;
        std::string link;
        xlsx::CellValue link_cached;
        std::optional<double> value;       // nothing: the read fails with a TypeError
        std::vector<std::string> message;  // parts of the TypeError or of the one warning
    } cases[] = {
        {"a catalogue formula without a cached value",
         [](xlsx::Worksheet& g) { g.set_formula(5, 3, "45*2", std::monostate{}); },
         "[1]Graafmachine!$C$5",
         none,
         90.0,
         {}},
        {"a catalogue formula reading another catalogue cell",
         [](xlsx::Worksheet& g) { g.set_formula(5, 3, "ROUND(C7/4,1)*10", std::monostate{}); },
         "[1]Graafmachine!$C$5",
         none,
         15.0,
         {}},
        {"a link through ROUND",
         [](xlsx::Worksheet& g) { g.set_number(5, 3, 7.126); },
         "ROUND([1]Graafmachine!$B$5+"
         "[1]Graafmachine!$C$5,2)",
         none,
         7.13,
         {}},
        {"text typed in the catalogue",
         [](xlsx::Worksheet& g) { g.set_text(5, 3, "veel"); },
         "[1]Graafmachine!$C$5",
         none,
         std::nullopt,
         {"In Graafmachine!C5 van de catalogus staat \"veel\", maar voor p0 bij graafmachine "
          "hoort daar een getal."}},
        {"an error the catalogue's formula gives",
         [](xlsx::Worksheet& g) { g.set_formula(5, 3, "C7/C8", std::monostate{}); },
         "[1]Graafmachine!$C$5",
         none,
         std::nullopt,
         {"In Graafmachine!C5 van Catalogus_outline_edit.xlsx komt de foutwaarde #DIV/0! uit"}},
        {"a function the engine does not know, with no cached value",
         [](xlsx::Worksheet& g) { g.set_formula(5, 3, "STDEV(C7,C8)", std::monostate{}); },
         "[1]Graafmachine!$C$5",
         none,
         std::nullopt,
         {"=STDEV(C7,C8) in Graafmachine!C5", "Catalogus_outline_edit.xlsx",
          "de functie STDEV kent Slikwijzer niet"}},
        {"a function the engine does not know, with a cached value",
         [](xlsx::Worksheet& g) { g.set_formula(5, 3, "STDEV(C7,C8)", 4.0); },
         "[1]Graafmachine!$C$5",
         none,
         4.0,
         {"Graafmachine!C5 (=STDEV(C7,C8)) de bewaarde uitkomst gebruikt"}},
        {"a cycle in the catalogue",
         [](xlsx::Worksheet& g) {
             // C5 needs C6 and C6 needs C5, so neither can be computed first. The message has to
             // show the whole round trip back to the starting cell.
             g.set_formula(5, 3, "C6+1", std::monostate{});
             g.set_formula(6, 3, "C5*2", std::monostate{});
         },
         "[1]Graafmachine!$C$5",
         none,
         std::nullopt,
         {"Kringverwijzing", "Graafmachine!C5 → Graafmachine!C6 → Graafmachine!C5"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ProgramDir p(base_layout(), 7.0, c.link, c.link_cached);
        // Replaces the catalogue the constructor saved. The variables workbook is left alone, so
        // only a recalculation during the read can bring the new outcome into it.
        p.write_catalogue(c.catalogue);
        if (!c.value) {
            try {
                catalogus_read_write(p.context());
                ADD_FAILURE() << "the read succeeded";
            } catch (const TypeError& e) {
                for (const auto& part : c.message)
                    EXPECT_NE(std::string(e.what()).find(part), std::string::npos) << e.what();
            }
            continue;
        }
        catalogus_read_write(p.context());
        EXPECT_DOUBLE_EQ(p.state.idx_cat()->at(0, 0), *c.value);
        const auto warnings = p.state.formula_warnings();
        // A clean case has an empty message list and so demands zero warnings. Only the cached
        // STDEV case expects one, since its 4 is used without being recalculated.
        ASSERT_EQ(warnings->size(), c.message.size());
        for (const auto& part : c.message)
            EXPECT_NE(warnings->front().find(part), std::string::npos) << warnings->front();
    }
}

TEST(CatalogusReadWrite, WiredToProjectAnswers) {
    ProgramDir p;
    assessment::ProjectAnswers answers;
    ReaderContext ctx = p.context();
    ctx.answers = answers_access(answers);
    catalogus_read_write(ctx);  // the start-up read: no volume yet
    EXPECT_EQ(answers.bb_trigger(), Value(0.0));
    EXPECT_EQ(p.state.idx_cat()->at(7, 0), 702.0);
    // The spaces are deliberate: the volume is still read as 500, giving 40, while the trigger
    // keeps the exact text. The later comparison of answer and trigger therefore finds no
    // difference.
    answers.put(assessment::keys::volume, std::string(" 500 "));
    catalogus_read_write(ctx);
    EXPECT_EQ(answers.bb_trigger(), Value(std::string(" 500 ")));
    EXPECT_DOUBLE_EQ(p.state.idx_cat()->at(7, 0), 40.0);
    EXPECT_FALSE(answers.volume_differs_from_bb_trigger());
}

// A refused value publishes nothing: no new layer thicknesses beside the previous matrix, and
// the refusal stays until a read succeeds.
TEST(CatalogusReadWrite, ARefusedValueLeavesThePreviousMatrixLayersAndBBTrigger) {
    ProgramDir good;
    good.volume = Value(std::string("500"));
    catalogus_read_write(good.context());
    const auto before = good.state.idx_cat();

    SheetValues bad = base_layout();
    bad[row_of(bad, "p4")][8] = std::string("fout");
    // A valid new thickness beside the faulty p4 cell. If layers were published before the matrix
    // had been built, this 9 would show up in the state.
    bad[row_of(bad, "Laagdikte")][kStorten] = 9.0;
    ProgramDir p(bad);
    // Gives the state an earlier matrix to lose. The volume of 800 does the same for the trigger,
    // which must stay 0 after the refusal.
    p.state.publish_idx_cat(before);
    p.volume = Value(std::string("800"));
    EXPECT_THROW(catalogus_read_write(p.context()), TypeError);
    EXPECT_EQ(p.state.idx_cat(), before);
    EXPECT_FALSE(p.state.laagdiktes());
    EXPECT_EQ(p.bb_trigger, Value(0.0));
    EXPECT_NE(p.state.refused_catalogue().find("\"fout\""), std::string::npos)
        << p.state.refused_catalogue();

    ProgramDir mended;
    // A refusal left by an earlier read, which the successful read that follows has to clear.
    mended.state.set_refused_catalogue("eerder geweigerd");
    catalogus_read_write(mended.context());
    EXPECT_EQ(mended.state.refused_catalogue(), "");
}

TEST(CatalogusReadWrite, AMissingWorkbookIsAnApplicationFailure) {
    ProgramDir p;
    std::filesystem::remove(p.dir / "Catalogus_outline_edit.xlsx");
    try {
        catalogus_read_write(p.context());
        FAIL();
    } catch (const AutomationError& e) {
        // A missing file must be told apart from a failing bridge to the application, although
        // both arrive as an AutomationError.
        EXPECT_FALSE(is_bridge_failure(e.what()));
    }
    EXPECT_FALSE(p.state.idx_cat());
}

// An application factory that fails its first calls as told and counts every call.
struct ScriptedFactory {
    std::vector<std::string> failures;  // "" means: create normally
    std::vector<int> modes;
    std::unique_ptr<Application> operator()(int excel_error) {
        modes.push_back(excel_error);
        // The mode is recorded before anything can throw, so a failed call counts too, and this
        // index belongs to the current call. Calls beyond the end of the list create normally.
        const std::size_t i = modes.size() - 1;
        if (i < failures.size() && !failures[i].empty()) throw AutomationError(failures[i]);
        return create_application(excel_error);
    }
};

TEST(CatalogusUpdate, StartUpRefreshThenRead) {
    ProgramDir p;
    p.write_catalogue(13);
    EXPECT_EQ(catalogus_update(p.context()), StartupOutcome::done);
    EXPECT_EQ(p.progress.str(),
              "starting catalogus update\nstarting read_Write\nSAVING FEATURES\n");
    EXPECT_EQ(p.state.idx_cat()->at(0, 0), 13.0);

    ScriptedFactory permission{{"", ""}, {}};
    ReaderContext ctx = p.context();
    // Lets the first application be created and refuses the second, so permission is lost halfway
    // through. The factory is captured by reference because the count must survive when the
    // std::function is copied.
    ctx.create_application = [&](int mode) -> std::unique_ptr<Application> {
        if (permission.modes.size() == 1) {
            // Recorded by hand, since this call throws without going through the factory. It also
            // raises the count past 1, so any later call would succeed again.
            permission.modes.push_back(mode);
            throw AutomationError("Microsoft Excel: Permission denied", true);
        }
        return permission(mode);
    };
    EXPECT_EQ(catalogus_update(ctx), StartupOutcome::permission_denied);

    // A missing workbook at start-up is reported as an outcome and does not escape as an
    // exception.
    std::filesystem::remove(p.dir / kVariablesWorkbook);
    EXPECT_EQ(catalogus_update(p.context()), StartupOutcome::failed);
}

TEST(Concurrency, WorkbookTasksOfOneProgramDirectoryNeverOverlap) {
    TempDir a;
    std::atomic<int> inside{0};
    std::atomic<int> most{0};
    auto task = [&](const std::filesystem::path& dir) {
        for (int i = 0; i < 50; ++i) {
            WorkbookTaskLock lock(dir);
            // The count of tasks inside the lock is raised on entry and its highest value kept.
            // Two tasks overlapping would make it 2.
            most = std::max(most.load(), ++inside);
            // Holding the lock for a moment gives the other threads a real chance to get in if it
            // did not keep them out.
            std::this_thread::sleep_for(std::chrono::microseconds(100));
            --inside;
        }
    };
    std::filesystem::create_directories(a / "Prog");
    // Three spellings of one directory: different case and a trailing dot must still lead to the
    // same lock. A lock keyed on the raw path text would let these threads overlap.
    std::thread t1(task, a / "Prog"), t2(task, a / "prog"), t3(task, a / "Prog" / ".");
    t1.join();
    t2.join();
    t3.join();
    EXPECT_EQ(most.load(), 1);
}

TEST(Concurrency, ReadsFromThreeThreadsKeepTheWorkbooksWhole) {
    ProgramDir p;
    p.volume = Value(std::string("500"));
    std::atomic<int> failures{0};
    auto reader = [&] {
        for (int i = 0; i < 5; ++i) {
            // An exception that leaves a thread's function ends the whole process, so it is
            // counted here and judged after the joins.
            try {
                catalogus_read_write(p.context());
            } catch (const std::exception&) {
                ++failures;
            }
        }
    };
    // The third thread only refreshes, which also touches the variables workbook. Two readers and
    // a refresher thus compete for the same files, five rounds each.
    std::thread t1(reader), t2(reader), t3([&] {
        for (int i = 0; i < 5; ++i) {
            try {
                refresh_variables_workbook(p.context());
            } catch (const std::exception&) {
                ++failures;
            }
        }
    });
    t1.join();
    t2.join();
    t3.join();
    EXPECT_EQ(failures.load(), 0);
    // After all fifteen rounds the matrix must still be right for a volume of 500 and the saved
    // workbook must still open, so no write was left half done.
    EXPECT_DOUBLE_EQ(p.state.idx_cat()->at(7, 0), 40.0);
    EXPECT_NO_THROW(xlsx::Workbook::open(p.dir / kVariablesWorkbook));
}

TEST(ReferenceTables, LoadsTheSplitOrientation) {
    TempDir dir;
    // The file holds a list of tables, of which load_catalogus_matrix returns the first. The
    // column label 3 is a number in the JSON and has to come out as the text "3"; a null cell
    // becomes an empty value.
    test::write_file(
        dir / "ref.json",
        R"([{"index":["a","b"],"columns":["B","C",3],"data":[[1,null,"x"],[2.5,3,4]]},)"
        R"({"index":[],"columns":[],"data":[]}])");
    const auto t = load_catalogus_matrix(dir / "ref.json");
    EXPECT_EQ(t.index, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(t.columns, (std::vector<std::string>{"B", "C", "3"}));
    EXPECT_EQ(t.data[0][1], Value());
    EXPECT_EQ(t.data[0][2], Value(std::string("x")));
    EXPECT_EQ(t.data[1][0], Value(2.5));
    EXPECT_EQ(load_reference_tables(dir / "ref.json").size(), 2u);

    EXPECT_THROW(load_catalogus_matrix(dir / "ontbreekt.json"), MissingEntryError);
    // In order: broken JSON, a list without tables, an object instead of a list, a table without
    // data, a row of one cell for two columns, and one row for two labels. Each is refused on
    // loading, so a table that does load has a shape that matches its labels.
    for (const char* bad : {"{", "[]", "{}", R"([{"index":["a"],"columns":["B"]}])",
                            R"([{"index":["a"],"columns":["B","C"],"data":[[1]]}])",
                            R"([{"index":["a","b"],"columns":["B"],"data":[[1]]}])"}) {
        test::write_file(dir / "bad.json", bad);
        EXPECT_THROW(load_catalogus_matrix(dir / "bad.json"), MissingEntryError) << bad;
    }
}

}  // namespace
}  // namespace slik::catalogue
