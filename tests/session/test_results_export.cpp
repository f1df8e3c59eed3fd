// The tidy results table and its csv and xlsx files, on a hand-made score computation.

#include "catalogue/xlsx/workbook.hpp"
#include "session/results_export.hpp"

#include "catalogue/xlsx/package.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace slik::session {
namespace {

// Five scored applications with distinct marks above the unscored ones' 1; the costs decide the
// "Kosten aflopend" order.
ScoredAssessment made_scores() {
    ScoredAssessment s;
    auto& r = s.scores;
    // All eight positions start at 1, and the second loop overwrites only the first five. The last
    // three therefore keep mark, cost and emissions 1, which puts them below the lowest scored
    // mark, 2.
    for (std::size_t k = 0; k < 8; ++k) {
        r.marks_toep[k] = 1.0;
        r.kosten_abs[k] = 1.0;
        r.emissies_abs[k] = 1.0;
    }
    // The three arrays share one index. Marks and scores fall in the same order: position 1, then
    // 3, 2, 0 and 4. Position 1 also has the highest of the five costs, 0.8, so a mix-up of mark
    // order and cost order shows in the first row.
    const std::array<double, 5> marks = {3, 9, 5, 7, 2};
    const std::array<double, 5> scores = {0.3, 0.9, 0.5, 0.7, 0.2};
    const std::array<double, 5> costs = {0.2, 0.8, 0.1, 0.4, 0.6};
    for (std::size_t k = 0; k < 5; ++k) {
        r.marks_toep[k] = marks[k];
        r.kosten_abs[k] = costs[k];
        // Position 1 gets 0.5 + 0.1 * 1 = 0.6, the value the row and csv tests expect for "Op de
        // kant".
        r.emissies_abs[k] = 0.5 + 0.1 * static_cast<double>(k);
        // The name is followed by the four aspects, the score and the label. The aspects after the
        // cost are powers of two, so they compare exactly and print as short decimals.
        r.labels[k] = {std::string(assessment::pos_toepassingen[k]),
                       costs[k],
                       0.25,
                       0.125,
                       0.0625,
                       scores[k],
                       std::string(k == 1 ? "A++" : "C")};
        s.labels[k] = r.labels[k].ce_label;
        // Set for the five scored positions only; the other three keep the default and come out
        // without a label or score.
        s.score_is_number[k] = true;
    }
    return s;
}

TEST(ResultsExport, RowsFollowTheDisplayOrderWithFeasibilityAndScores) {
    const ScoredAssessment s = made_scores();
    // The allowed names only set the feasible flag. All eight applications still get a row, and
    // the order of this list has no influence on the order of the rows.
    const std::vector<std::string> allowed = {"Op de kant", "Storten", "Wegophoging"};
    const auto rows = result_rows(s, allowed, "Beste resultaten", std::string("P-1"), 4);
    ASSERT_EQ(rows.size(), 8u);
    EXPECT_EQ(rows[0].application, "Op de kant");
    EXPECT_EQ(rows[1].application, "Dijkversterking");
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // The rank is the place in the chosen ordering, counted from 1, and not the application's
        // position in the scores.
        EXPECT_EQ(rows[i].rank, static_cast<int>(i + 1));
        EXPECT_EQ(rows[i].id, Value(std::string("P-1")));
        EXPECT_EQ(rows[i].set, 4u);
    }
    EXPECT_TRUE(rows[0].feasible);
    EXPECT_FALSE(rows[1].feasible);
    EXPECT_EQ(rows[0].label, std::optional<std::string>("A++"));
    EXPECT_DOUBLE_EQ(rows[0].score, 0.9);
    EXPECT_EQ(rows[0].aspects, (std::array<double, 4>{0.8, 0.25, 0.125, 0.0625}));
    EXPECT_DOUBLE_EQ(rows[0].emissies_abs, 0.6);
    // The unscored keep their positional values and have no label or score.
    const auto& last = rows.back();
    EXPECT_FALSE(last.label);
    EXPECT_TRUE(std::isnan(last.score));
    EXPECT_TRUE(std::isnan(last.aspects[0]));
    EXPECT_EQ(last.kosten_abs, 1.0);

    // The same scores in another ordering: "Op de kant" led by marks, while the costs bring
    // "Oeverblokken" to the front.
    const auto by_cost = result_rows(s, allowed, "Kosten aflopend", Value{}, 0);
    EXPECT_EQ(by_cost[0].application, "Oeverblokken");
}

TEST(ResultsExport, CsvIsDutchExcelsSemicolonAndDecimalComma) {
    struct Case {
        double value;
        const char* text;
    };
    // The text never uses a thousands separator or an exponent: 1e-7 is written out in full. The
    // sum 0.1 + 0.2 needs all 17 digits to read back as the same double, and NaN becomes an empty
    // field.
    const Case numbers[] = {{0.5, "0,5"},
                            {1234.25, "1234,25"},
                            {-3, "-3"},
                            {1e-7, "0,0000001"},
                            {0.1 + 0.2, "0,30000000000000004"},
                            {NaN, ""}};
    for (const Case& c : numbers) EXPECT_EQ(csv_number(c.value), c.text) << c.value;

    const std::string header = csv_header();
    // The first three bytes are the UTF-8 byte order mark, by which Excel recognises the encoding;
    // the column names start after it.
    EXPECT_EQ(header.substr(0, 3), "\xEF\xBB\xBF");
    EXPECT_EQ(header.substr(3),
              "id;set;toepassing;haalbaar;rang;label;score;kosten_baten;emissies;volumes;"
              "natuur_sys;kosten_abs;emissies_abs;fout\r\n");

    // This id holds both the separator and quotes, so the field has to be quoted and its inner
    // quotes doubled.
    const auto rows =
        result_rows(made_scores(), {"Op de kant"}, "Beste resultaten", std::string("a;b \"c\""), 2);
    EXPECT_EQ(csv_line(rows[0]),
              "\"a;b \"\"c\"\"\";2;Op de kant;ja;1;A++;0,9;0,8;0,25;0,125;0,0625;0,8;0,6;\r\n");
    // An unscored row leaves label, score and the four aspects empty but keeps its rank and its
    // absolute values, so every later column stays in place.
    EXPECT_EQ(csv_line(rows[7]), "\"a;b \"\"c\"\"\";2;Afdekken Stortplaats;nee;8;;;;;;;1;1;\r\n");
    // A failed row fills only the id, the set and the message in the last column. The eleven
    // fields between them are empty, which keeps the column count at fourteen.
    EXPECT_EQ(csv_line(failed_row(7.0, 3, "Ontbrekend antwoord: \"Zand fractie\"")),
              "7;3;;;;;;;;;;;;\"Ontbrekend antwoord: \"\"Zand fractie\"\"\"\r\n");
}

TEST(ResultsExport, WorkbookHoldsResultsInputsAndSettingsWithFormats) {
    ExportSettings settings;
    settings.weights = {1, 0, 0.5, 0};
    settings.sediment_emissions = false;
    settings.program_version = "9.9.9";
    ResultsWorkbook book(settings);
    const auto rows = result_rows(made_scores(), {"Op de kant"}, "Beste resultaten", 12.0, 0);
    book.add(rows, {12.0, 0, {{"Zand fractie", std::string("60")}, {"Volume", 10000.0}}});
    // A second set with a failed row and no answers. The header is row 1 and the first set fills
    // rows 2 to 9, so this row lands on row 10.
    book.add({failed_row(std::string("x"), 1, "kapot")}, {std::string("x"), 1, {}});
    const std::string bytes = book.bytes();

    const auto read = xlsx::Workbook::from_bytes(bytes);
    ASSERT_EQ(read.sheet_count(), 3u);
    const auto results = read.sheet("Resultaten");
    EXPECT_EQ(results.value(1, 1), xlsx::CellValue(std::string("id")));
    EXPECT_EQ(results.value(1, 14), xlsx::CellValue(std::string("fout")));
    EXPECT_EQ(results.value(2, 1), xlsx::CellValue(12.0));
    EXPECT_EQ(results.value(2, 3), xlsx::CellValue(std::string("Op de kant")));
    EXPECT_EQ(results.value(2, 7), xlsx::CellValue(0.9));
    EXPECT_EQ(results.value(9, 7), xlsx::CellValue{});
    EXPECT_EQ(results.value(10, 14), xlsx::CellValue(std::string("kapot")));
    const auto inputs = read.sheet("Invoer");
    EXPECT_EQ(inputs.value(2, 3), xlsx::CellValue(std::string("Zand fractie")));
    // The answer typed as text "60" stays text, while the volume below it stays a number.
    EXPECT_EQ(inputs.value(2, 4), xlsx::CellValue(std::string("60")));
    EXPECT_EQ(inputs.value(3, 4), xlsx::CellValue(10000.0));
    const auto set = read.sheet("Instellingen");
    EXPECT_EQ(set.value(2, 2), xlsx::CellValue(1.0));
    // The sediment switch set to false above is written as the word "uit".
    EXPECT_EQ(set.value(6, 2), xlsx::CellValue(std::string("uit")));
}

// Columns a run adds follow the table's own in both files; a NaN and a missing cell stay
// empty, and a text stays a text.
TEST(ResultsExport, AddedColumnsFollowTheTablesOwn) {
    auto rows = result_rows(made_scores(), {}, "Beste resultaten", Value{}, 0);
    // Three values for four added columns: a number, a NaN, a text, and nothing at all for "x".
    rows[0].added = {0.25, NaN, std::string("niet haalbaar")};
    const std::vector<std::string> added = {"kans_A", "kans_A+", "verandering_emissies", "x"};
    const std::string header = csv_header(added);
    EXPECT_NE(header.find(";emissies_abs;fout;kans_A;kans_A+;verandering_emissies;x\r\n"),
              std::string::npos)
        << header;
    // The column count is passed along because the row holds fewer values than there are columns;
    // the missing fourth becomes an empty field after the last semicolon.
    const std::string line = csv_line(rows[0], added.size());
    EXPECT_TRUE(line.ends_with(";0,25;;niet haalbaar;\r\n")) << line;
    EXPECT_EQ(csv_header(), csv_header({}));

    ResultsWorkbook book(ExportSettings{}, added);
    book.add(rows, {Value{}, 0, {}});
    const auto read = xlsx::Workbook::from_bytes(book.bytes());
    const auto results = read.sheet("Resultaten");
    // The table's own columns end with "fout" at 14, so the first added one is 15.
    EXPECT_EQ(results.value(1, 15), xlsx::CellValue(std::string("kans_A")));
    EXPECT_EQ(results.value(1, 16), xlsx::CellValue(std::string("kans_A+")));
    EXPECT_EQ(results.value(2, 15), xlsx::CellValue(0.25));
    EXPECT_EQ(results.value(2, 16), xlsx::CellValue{});
    EXPECT_EQ(results.value(2, 17), xlsx::CellValue(std::string("niet haalbaar")));
    // Row 3 is the second result, which has no added values whatsoever.
    EXPECT_EQ(results.value(3, 15), xlsx::CellValue{});
    // A probability is shown as a percent, another number as it is.
    const auto percent_format = [](ResultsWorkbook& workbook) {
        // The format is looked up in the raw styles part of the package, since the cell values
        // read above do not show it. A missing part counts as no percent format.
        const auto package = xlsx::Package::read(workbook.bytes());
        const std::string* styles = package.find("xl/styles.xml");
        return styles && styles->find("formatCode=\"0.0%\"") != std::string::npos;
    };
    EXPECT_TRUE(percent_format(book));
    std::vector<ResultRow> plain = rows;
    // The first row keeps its 0.25 and the others get one default value. Under the column name "x"
    // the same 0.25 must not bring in the percent format.
    for (ResultRow& row : plain) row.added.resize(1);
    ResultsWorkbook other(ExportSettings{}, {"x"});
    other.add(plain, {Value{}, 0, {}});
    EXPECT_FALSE(percent_format(other));
}

}  // namespace
}  // namespace slik::session
