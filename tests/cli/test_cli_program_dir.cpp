// slikwijzer-cli on the program directory the build generated.

#include "catalogue/xlsx/workbook.hpp"
#include "cli/assess_command.hpp"
#include "tests/cli/cli_fixture.hpp"
#include "tests/support/netcdf_fixture.hpp"
#include "tests/support/temp_dir.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <sstream>

namespace slik::cli {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;

using test_fixture::app_dir;
using test_fixture::linked_program_dir;
using test_fixture::typical_batch;

// Runs the assess command inside the test process and checks its exit status, its standard output
// and its messages. run() hands the answers to main_with as JSON on a string stream and returns
// what came back as a CliRun. Tests that only read use the directory from app_dir(); a test that
// needs damaged, changed or absent files first builds its own directory in a TempDir and passes
// that path to run(). Most checks compare two runs with each other, so a baseline run comes first
// and its status is checked before its result is parsed. One test calls run_assess directly to
// send broken input, and the last starts the built program through the shell.
struct CliRun {
    int status;
    std::string out, err;
    // Parses the text anew at each call and throws when out is empty or is not JSON. A run that
    // refused its only set leaves out empty, so tests of such runs look at status and err instead.
    json result() const { return json::parse(out); }
};

// The "-" after --answers makes the command read the input stream, which holds the answers as
// dumped JSON. Whatever is in extra follows the fixed arguments, so a test can add options but not
// replace these.
CliRun run(const json& answers, std::vector<std::string> extra = {},
           const fs::path& program_dir = app_dir()) {
    std::vector<std::string> args = {"assess", "--answers", "-", "--program-dir",
                                     program_dir.string()};
    args.insert(args.end(), extra.begin(), extra.end());
    std::istringstream in(answers.dump());
    std::ostringstream out, err;
    // The path given as the program's own names no existing file, so nothing can be picked up from
    // beside an executable; the directory to use is the one in the arguments.
    const int status = main_with(args, "/nonexistent/slikwijzer-cli", in, out, err);
    return {status, out.str(), err.str()};
}

class CliProgramDir : public ::testing::Test {
protected:
    // A fatal failure in here keeps the test body from running, so an incomplete build gives one
    // clear message instead of a row of wrong exit codes.
    void SetUp() override {
        // This check has to come first: with an empty path, app_dir() / f would be looked up
        // relative to the working directory.
        ASSERT_FALSE(app_dir().empty()) << "SLIK_APP_DIR is not set";
        for (const char* f :
             {"Invul_tabel_bdvariabelen_V9.xlsx", "Catalogus_outline.xlsx",
              "Local_scripts/Benchmarks/20210618_ref_scens.json",
              "Local_scripts/Benchmarks/20210618_df_ketens.json",
              "Local_scripts/Benchmarks/20210618_scens_ds_sum_demo_emissions_from_sed_True.nc"})
            ASSERT_TRUE(fs::exists(app_dir() / f)) << "the generated program directory lacks " << f;
    }
};

// The shipped program directory scores two contrasting batches exactly as written out in the
// golden files: a change to how workbook columns map to matrix columns, how links resolve or
// how the refresh runs shows here as a changed number.
TEST_F(CliProgramDir, GoldenResultsOfTheShippedData) {
    for (const char* batch : {"typical_batch", "polluted_batch"}) {
        SCOPED_TRACE(batch);
        // Each batch needs two fixtures: the answers in assessment/<batch>.json and the expected
        // result in cli/golden_<batch>.json. A batch added to the list needs both.
        const json answers = json::parse(
            test::read_file(test::fixtures_dir() / "assessment" / (std::string(batch) + ".json")));
        const json golden = json::parse(test::read_file(
            test::fixtures_dir() / "cli" / ("golden_" + std::string(batch) + ".json")));
        const CliRun r = run(answers);
        ASSERT_EQ(r.status, ok) << r.err;
        // Both sides are compared as parsed JSON, so layout and the order of members do not count,
        // while a number that differs in its last bit does.
        const json result = r.result();
        // Exact comparison of every number: the golden values are the program's own.
        EXPECT_EQ(result, golden) << result.dump(2);
    }
}

TEST_F(CliProgramDir, TypicalBatchGetsLabelsForTheFiveScoredApplications) {
    // The bytes are taken before the run so that the end of the test can tell whether scoring
    // wrote to the shipped workbook.
    const auto before = test::read_file(app_dir() / "Invul_tabel_bdvariabelen_V9.xlsx");
    const CliRun r = run(typical_batch());
    ASSERT_EQ(r.status, 0) << r.err;
    const json j = r.result();
    for (const char* member : {"alternatieven", "toep", "marks_toep", "subscores", "kosten_abs",
                               "emissies_abs", "labels"})
        EXPECT_TRUE(j.contains(member)) << member;
    // All eight applications are listed and marked, though only five get a label and six count as
    // alternatives; Storten and Dijkversterking are the two not among the six.
    EXPECT_EQ(j["toep"].size(), 8u);
    EXPECT_EQ(j["marks_toep"].size(), 8u);
    EXPECT_EQ(j["alternatieven"], json({"Op de kant", "Weilanddepot", "Oeverblokken",
                                        "Terreinophoging", "Afdekken Stortplaats", "Wegophoging"}));
    // Exactly five entries, together with the five names looked up below, leave no room for a
    // label on one of the other three applications.
    ASSERT_EQ(j["labels"].size(), 5u);
    for (const char* name :
         {"Storten", "Op de kant", "Oeverblokken", "Dijkversterking", "Weilanddepot"}) {
        const json& l = j["labels"][name];
        ASSERT_TRUE(l["CE label"].is_string()) << name << ": " << l.dump();
        for (const char* aspect :
             {"kosten_baten", "emissies", "volumes", "natuur_sys", "CE score numeriek"})
            EXPECT_TRUE(l[aspect].is_number()) << name << " " << aspect;
    }
    // Indices 5, 6 and 7 are the last three of the eight marks, and each must be exactly 1.0.
    for (std::size_t i = 5; i < 8; ++i) EXPECT_EQ(j["marks_toep"][i], 1.0);
    // Nothing in the program directory changed.
    EXPECT_EQ(test::read_file(app_dir() / "Invul_tabel_bdvariabelen_V9.xlsx"), before);
    // This is the working copy of the catalogue that a run reads from; it has to be made outside
    // the program directory, which may be shared by other runs.
    EXPECT_FALSE(fs::exists(app_dir() / "catalogus_outline_edit.xlsx"));
}

TEST_F(CliProgramDir, MissingOrganicFractionExitsThreeNamingIt) {
    json answers = typical_batch();
    answers.erase("Organische fractie");
    // Without any fraction, feasibility allows all; the score computation needs the answer.
    answers.erase("Zand fractie");
    answers.erase("Silt fractie");
    answers.erase("Klei fractie");
    const CliRun r = run(answers);
    EXPECT_EQ(r.status, 3);
    EXPECT_NE(r.err.find("Organische fractie"), std::string::npos) << r.err;
    EXPECT_TRUE(r.out.empty());

    // Here sand, silt and clay are still answered, so the run takes the other way through
    // feasibility. The one gap must lead to the same status and name the same question.
    json partial = typical_batch();
    partial.erase("Organische fractie");
    const CliRun p = run(partial);
    EXPECT_EQ(p.status, 3);
    EXPECT_NE(p.err.find("Organische fractie"), std::string::npos) << p.err;
}

TEST_F(CliProgramDir, TextInAParameterCellExitsFour) {
    test::TempDir dir;
    // A test may write only to files it names in this list, since those are copies of its own; the
    // rest still belongs to the shipped directory.
    const fs::path program = linked_program_dir(dir, {"Invul_tabel_bdvariabelen_V9.xlsx"});
    // The helper returns 0 when no row has that parameter name. Without this check the workbook
    // would stay as shipped and the failure below would point at the wrong cause.
    ASSERT_NE(test_fixture::put_text_in_parameter_row(program / "Invul_tabel_bdvariabelen_V9.xlsx",
                                                      "kosten_uitvoering", 3, "veel"),
              0)
        << "no row kosten_uitvoering in the variables workbook";
    const CliRun r = run(typical_batch(), {}, program);
    EXPECT_EQ(r.status, 4) << r.err;
}

// A program directory whose catalogue and variables workbook are copies changed by `change`,
// saved as openpyxl saves them: formulas without a cached result.
fs::path changed_program_dir(
    const test::TempDir& dir,
    const std::function<void(xlsx::Workbook& catalogue, xlsx::Workbook& variables)>& change) {
    // The directory returned lies in dir, so the caller has to keep its TempDir alive until the
    // run that uses the path is over.
    const fs::path program =
        linked_program_dir(dir, {"Invul_tabel_bdvariabelen_V9.xlsx", "Catalogus_outline.xlsx"});
    auto catalogue = xlsx::Workbook::open(program / "Catalogus_outline.xlsx");
    auto variables = xlsx::Workbook::open(program / "Invul_tabel_bdvariabelen_V9.xlsx");
    // Both workbooks are open while change runs, so one callback can alter a formula and the cell
    // it links to. They are saved under their old names afterwards, because the program looks for
    // these names; both are rewritten even if only one was changed.
    change(catalogue, variables);
    catalogue.save(program / "Catalogus_outline.xlsx");
    variables.save(program / "Invul_tabel_bdvariabelen_V9.xlsx");
    return program;
}

// The catalogue's own formulas and links through functions are recalculated on every read:
// each scores exactly as the same workbook with the plain value.
TEST_F(CliProgramDir, FormulasScoreAsThePlainValuesDo) {
    // Storing a formula with an empty cached value means there is no old result to fall back on: a
    // right score can only come from calculating the formula.
    const std::monostate no_cached_value;
    const CliRun shipped = run(typical_batch());
    ASSERT_EQ(shipped.status, 0) << shipped.err;

    // Storten!B5 holds 45 (kosten_uitvoering); the variables workbook's L3 links to it.
    test::TempDir formula_dir, plain_dir;
    // Rows come before columns and both count from 1, so (5, 2) is B5. The formula =45*2 gives 90,
    // the number that the second directory holds as a plain value.
    const CliRun formula =
        run(typical_batch(), {}, changed_program_dir(formula_dir, [&](auto& catalogue, auto&) {
                catalogue.sheet("Storten").set_formula(5, 2, "=45*2", no_cached_value);
            }));
    const CliRun plain =
        run(typical_batch(), {}, changed_program_dir(plain_dir, [](auto& catalogue, auto&) {
                catalogue.sheet("Storten").set_number(5, 2, 90);
            }));
    ASSERT_EQ(formula.status, 0) << formula.err;
    ASSERT_EQ(plain.status, 0) << plain.err;
    EXPECT_EQ(formula.result(), plain.result());
    EXPECT_NE(formula.result(), shipped.result());  // the doubled cost shows

    // D3 links to Graafmachine!$B$5 (6); through ROUND it scores as the plain link does,
    // which differs from the cell read as empty.
    test::TempDir round_dir, empty_dir;
    const CliRun rounded =
        run(typical_batch(), {}, changed_program_dir(round_dir, [&](auto&, auto& variables) {
                // Cell (3, 4) is D3. In the stored formula [1] stands for the first linked
                // workbook, here the catalogue, and ROUND(6,2) is still 6, so the scores must not
                // move.
                variables.sheet(std::size_t{0})
                    .set_formula(3, 4, "=ROUND([1]Graafmachine!$B$5,2)", no_cached_value);
            }));
    const CliRun empty =
        run(typical_batch(), {}, changed_program_dir(empty_dir, [](auto&, auto& variables) {
                variables.sheet(std::size_t{0}).clear(3, 4);
            }));
    ASSERT_EQ(rounded.status, 0) << rounded.err;
    EXPECT_EQ(rounded.result(), shipped.result());
    // This gives the equality above its meaning: if D3 had no influence on the scores, a formula
    // wrongly read as empty would pass as well.
    EXPECT_NE(empty.result(), shipped.result());
}

TEST_F(CliProgramDir, AWrongCatalogueCellIsNamedInDutch) {
    // Storten!B5 holds 45; Variabelen!L3 of the variables workbook links to it. The messages
    // name the catalogue the user put in the program folder, not the private copy read, and
    // an error value where it arose.
    const std::monostate none;
    // Each case changes one or both sheets and gives a piece of text that must occur in the error
    // output. The sheets passed in write through to the open workbooks, so what a case sets is
    // there when they are saved.
    const struct {
        const char* name;
        std::function<void(xlsx::Worksheet& storten, xlsx::Worksheet& variabelen)> change;
        const char* message;
    } cases[] = {
        {"text where a number belongs",
         [](xlsx::Worksheet& s, xlsx::Worksheet&) { s.set_text(5, 2, "veel"); },
         "In Storten!B5 van de catalogus staat \"veel\", maar voor kosten_uitvoering bij storten "
         "hoort daar een getal."},
        {"a function the engine does not know",
         [&](xlsx::Worksheet& s, xlsx::Worksheet&) { s.set_formula(5, 2, "=STDEV(B6:B7)", none); },
         "Slikwijzer kan de formule =STDEV(B6:B7) in Storten!B5 van werkboek "
         "Catalogus_outline.xlsx niet uitrekenen: de functie STDEV kent Slikwijzer niet."},
        {"an error arising further on in the catalogue",
         [&](xlsx::Worksheet& s, xlsx::Worksheet&) {
             // B5 only passes the error on: it reads B40, where 1/0 arises. The message must
             // therefore name B40, the cell the user has to correct.
             s.set_formula(5, 2, "=B40*2", none);
             s.set_formula(40, 2, "=1/0", none);
         },
         "In Storten!B40 van Catalogus_outline.xlsx komt de foutwaarde #DIV/0! uit"},
        {"an error arising in the variables workbook",
         [&](xlsx::Worksheet&, xlsx::Worksheet& v) {
             // Cell (30, 26) is Z30 and (3, 12) is L3. L3 still reads the good value 45 from the
             // catalogue, but adds Z30 to it, so the blame must fall on the variables workbook and
             // not on Storten!B5.
             v.set_formula(30, 26, "=1/0", none);
             v.set_formula(3, 12, "=[1]Storten!$B$5+Z30", none);
         },
         "In Variabelen!Z30 van Invul_tabel_bdvariabelen_V9.xlsx komt de foutwaarde #DIV/0! uit"},
        {"a 3-D reference over sheets that are not there",
         [&](xlsx::Worksheet& s, xlsx::Worksheet&) {
             // No sheets Kw1 and Kw4 exist, so this is a formula that can be read but yields
             // #REF!, unlike the three cases after it, whose notation itself is not supported.
             s.set_formula(5, 2, "=SUM(Kw1:Kw4!B2)", none);
         },
         "In Storten!B5 van Catalogus_outline.xlsx komt de foutwaarde #REF! uit"},
        {"a table reference",
         [&](xlsx::Worksheet& s, xlsx::Worksheet&) {
             s.set_formula(5, 2, "=SUM(Tarieven[Prijs])", none);
         },
         "tabelverwijzingen (zoals Tabel1[Prijs]) kent Slikwijzer niet"},
        {"a union",
         [&](xlsx::Worksheet& s, xlsx::Worksheet&) { s.set_formula(5, 2, "=SUM((B6,B7))", none); },
         "een vereniging van bereiken"},
        {"an intersection",
         [&](xlsx::Worksheet& s, xlsx::Worksheet&) { s.set_formula(5, 2, "=B6:C9 B7:B8", none); },
         "de doorsnede van bereiken"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        const CliRun r =
            run(typical_batch(), {}, changed_program_dir(dir, [&](auto& cat, auto& var) {
                    // The sheets are held in named variables because change takes them by
                    // non-const reference, which a temporary returned by sheet() could not bind
                    // to.
                    auto sheet = cat.sheet("Storten");
                    auto variables = var.sheet(std::size_t{0});
                    c.change(sheet, variables);
                }));
        EXPECT_EQ(r.err.find("Catalogus_outline_edit.xlsx"), std::string::npos) << r.err;
        EXPECT_EQ(r.status, 4) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
}

// Only what is read matters: a formula outside the language in a helper cell that no
// linked value depends on (nor the cell beside it that reads it) leaves the scores as they
// are, with one note naming it.
TEST_F(CliProgramDir, AnUnknownFormulaInAHelperCellIsANote) {
    const CliRun shipped = run(typical_batch());
    ASSERT_EQ(shipped.status, 0) << shipped.err;
    test::TempDir dir;
    const CliRun r = run(typical_batch(), {}, changed_program_dir(dir, [](auto& catalogue, auto&) {
                             auto storten = catalogue.sheet("Storten");
                             // Cell (40, 8) is H40 and (41, 8) is H41. The second is an ordinary
                             // formula that cannot be worked out only because it reads the first.
                             storten.set_formula(40, 8, "=INDIRECT(\"B5\")*2", std::monostate{});
                             storten.set_formula(41, 8, "=H40+1", std::monostate{});
                         }));
    ASSERT_EQ(r.status, 0) << r.err;
    json result = r.result(), expected = shipped.result();
    ASSERT_TRUE(result.contains("meldingen")) << r.out;
    const auto notes = result.at("meldingen");
    // Two cells have no value, yet one note is expected: H41 is a consequence of H40 and must not
    // be reported as a problem of its own.
    ASSERT_EQ(notes.size(), 1u) << notes.dump();
    const std::string note = notes.at(0).get<std::string>();
    EXPECT_NE(note.find("=INDIRECT(\"B5\")*2 in Storten!H40"), std::string::npos) << note;
    EXPECT_NE(note.find("Catalogus_outline.xlsx"), std::string::npos) << note;
    // The notes are the one difference allowed. What remains must equal the shipped result in
    // full, so that result may not contain any notes either.
    result.erase("meldingen");
    EXPECT_EQ(result, expected);
}

TEST_F(CliProgramDir, MissingBenchmarkFileExitsFive) {
    test::TempDir dir;
    // The first list is empty because nothing is altered; the second names the file to leave out.
    // It belongs to the variant with sediment emissions, which is the one used when no option is
    // given.
    const fs::path program = linked_program_dir(
        dir, {},
        {"Local_scripts/Benchmarks/20210618_scens_ds_norm_demo_emissions_from_sed_True.nc"});
    const CliRun r = run(typical_batch(), {}, program);
    EXPECT_EQ(r.status, 5);
    EXPECT_NE(r.err.find("norm"), std::string::npos) << r.err;
    // The other variant is complete, so switching the sediment emissions off still works.
    EXPECT_EQ(run(typical_batch(), {"--sediment-emissions", "off"}, program).status, 0);
}

// One flipped byte in the shipped sums once labelled every batch wrongly with exit 0; the
// variant without sediment emissions is read in single precision and checked all the same.
TEST_F(CliProgramDir, FlippedByteInTheShippedSumsExitsFiveNamingFileAndVariable) {
    for (const bool emissions : {true, false}) {
        SCOPED_TRACE(emissions ? "with sediment emissions" : "without, in single precision");
        // The two variants differ only in the end of the file name: True.nc with sediment
        // emissions and False.nc without.
        const std::string sum =
            std::string("Local_scripts/Benchmarks/20210618_scens_ds_sum_demo_") +
            "emissions_from_sed_" + (emissions ? "True" : "False") + ".nc";
        test::TempDir dir;
        const fs::path program = linked_program_dir(dir, {sum});
        test::flip_stored_byte(program / sum, "kosten_baten", 7);
        // The option must go with the damaged file, since a run needs only the files of its own
        // variant; with the other setting the flipped byte would not be noticed.
        const CliRun r =
            run(typical_batch(), {"--sediment-emissions", emissions ? "on" : "off"}, program);
        EXPECT_EQ(r.status, 5) << r.err;
        // The damage has to be found before a score is written, as a caller could take partial
        // output for a result.
        EXPECT_TRUE(r.out.empty()) << r.out;
        EXPECT_NE(r.err.find((program / sum).string()), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("\"kosten_baten\""), std::string::npos) << r.err;
    }
}

// The workbook password comes from the environment; the variable is put back as it was.
class WorkbookPasswordVariable {
public:
    // The old value is copied into a string before setenv, which may invalidate the pointer that
    // getenv returned. A null value removes the variable, which is not the same as setting it to
    // an empty text. The environment belongs to the whole process, so an object should live just
    // around the run it is meant for.
    explicit WorkbookPasswordVariable(const char* value) {
        if (const char* old = std::getenv(kName)) old_ = old;
        if (value)
            setenv(kName, value, 1);
        else
            unsetenv(kName);
    }
    // Runs too when an ASSERT leaves the test early, so a failing test does not pass its password
    // on to the next one.
    ~WorkbookPasswordVariable() {
        if (old_)
            setenv(kName, old_->c_str(), 1);
        else
            unsetenv(kName);
    }
    // A copy would put the variable back a second time, possibly after another object had set it
    // anew.
    WorkbookPasswordVariable(const WorkbookPasswordVariable&) = delete;
    WorkbookPasswordVariable& operator=(const WorkbookPasswordVariable&) = delete;

private:
    static constexpr const char* kName = "SLIKWIJZER_WORKBOOK_PASSWORD";
    // Empty means that the variable was not set; a variable set to an empty text is kept as such
    // and restored.
    std::optional<std::string> old_;
};

TEST_F(CliProgramDir, ProtectedWorkbooksScoreAsTheOthersWithThePasswordFromTheEnvironment) {
    // The baseline is made with the variable removed, whatever the environment of the test run
    // holds. The lambda uses EXPECT because ASSERT returns without a value and so cannot stand in
    // a function that returns a string.
    const std::string plain = [] {
        WorkbookPasswordVariable none(nullptr);
        const CliRun r = run(typical_batch());
        EXPECT_EQ(r.status, 0) << r.err;
        return r.out;
    }();
    test::TempDir dir;
    const fs::path program =
        linked_program_dir(dir, {"Invul_tabel_bdvariabelen_V9.xlsx", "Catalogus_outline.xlsx"});
    for (const char* name : {"Invul_tabel_bdvariabelen_V9.xlsx", "Catalogus_outline.xlsx"}) {
        auto book = xlsx::Workbook::open(program / name);
        book.protect("Slib en klei");
        book.save(program / name);
    }
    {
        WorkbookPasswordVariable set("Slib en klei");
        const CliRun r = run(typical_batch(), {}, program);
        EXPECT_EQ(r.status, 0) << r.err;
        // The raw text is compared here, not the parsed JSON, so protection may not change even
        // the layout of the output.
        EXPECT_EQ(r.out, plain);
    }
    // Without the cast the list would mix nullptr_t with const char* and its element type could
    // not be deduced. The null entry tests an absent password, the other a wrong one.
    for (const char* password : {static_cast<const char*>(nullptr), "Slib en zand"}) {
        WorkbookPasswordVariable set(password);
        const CliRun r = run(typical_batch(), {}, program);
        EXPECT_EQ(r.status, 5) << r.err;
        EXPECT_NE(r.err.find("met een wachtwoord beveiligd"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("SLIKWIJZER_WORKBOOK_PASSWORD"), std::string::npos) << r.err;
        // The search text starts at the second letter so that the file name matches with a capital
        // or a small c.
        EXPECT_NE(r.err.find("atalogus_outline_edit.xlsx\""), std::string::npos) << r.err;
        // "Slib en" begins both the right and the wrong password, so this one search shows that
        // neither is repeated in the message.
        EXPECT_EQ(r.err.find("Slib en"), std::string::npos) << r.err;
    }
}

TEST_F(CliProgramDir, CostWeightOnlyMakesTheScoreTheNormalisedCosts) {
    // The costs are the first of the four weights. With 1 there and 0 for the other three, nothing
    // but kosten_baten is left in the weighted score.
    const CliRun r = run(typical_batch(), {"--weights", "1,0,0,0"});
    ASSERT_EQ(r.status, 0) << r.err;
    for (const auto& [name, l] : r.result()["labels"].items())
        EXPECT_EQ(l["CE score numeriek"].get<double>(), l["kosten_baten"].get<double>()) << name;
}

// Only what the questionnaire could hold is scored: anything else fails its set with 3 and
// the answer named, with the reason the questionnaire gives beside its input; a number
// written the Dutch way scores as the plain digits do.
TEST_F(CliProgramDir, AnswersTheQuestionnaireCannotHoldExitThreeNamingThem) {
    json negative = typical_batch();
    negative["Transportafstand naar de dichtstbijzijnde stort"] = "-5";
    const CliRun r = run(negative);
    EXPECT_EQ(r.status, 3);
    EXPECT_TRUE(r.out.empty());
    // The whole error text is compared, so the range, the unit, the Dutch quotation marks and the
    // single closing line break are all part of the contract.
    EXPECT_EQ(r.err,
              "slikwijzer-cli: Antwoord \"Transportafstand naar de dichtstbijzijnde stort\": "
              "\u201E-5\u201C kan niet: toegestaan is 0 tot en met 99.999.999 km.\n");

    json thousands = typical_batch();
    // The dot groups thousands in Dutch notation: 10.000 is ten thousand and has to score as 10000
    // does, not as ten.
    thousands["Hoeveelheid vrijkomende baggerspecie"] = "10.000";
    json plain = typical_batch();
    plain["Hoeveelheid vrijkomende baggerspecie"] = "10000";
    const CliRun dutch = run(thousands);
    ASSERT_EQ(dutch.status, 0) << dutch.err;
    EXPECT_EQ(dutch.result(), run(plain).result());

    // The value moves to a misspelled key and the right key goes away, so this set has an unknown
    // question as well as a missing answer. The unknown one must be reported, since it explains
    // the other.
    json misspelled = typical_batch();
    misspelled["Silt fractei"] = misspelled["Silt fractie"];
    misspelled.erase("Silt fractie");
    // Answers may also come as JSON numbers instead of texts; this set must score just as
    // typical_batch() does.
    json numbers = typical_batch();
    numbers["Hoeveelheid vrijkomende baggerspecie"] = 10000;
    numbers["Zand fractie"] = 60;
    // One refused set decides the exit status, but the set after it is still scored. The refused
    // one keeps its place in the array as an object with error and message.
    const CliRun a = run(json::array({misspelled, numbers}));
    EXPECT_EQ(a.status, 3);
    const json j = a.result();
    ASSERT_EQ(j.size(), 2u);
    EXPECT_EQ(j[0]["error"], 3);
    EXPECT_EQ(j[0]["message"],
              "Onbekende vraag \"Silt fractei\": bedoelt u \"Silt fractie\"? "
              "Toegestaan zijn alleen de vragen van de vragenlijst");
    EXPECT_NE(a.err.find("set 0: Onbekende vraag \"Silt fractei\""), std::string::npos) << a.err;
    EXPECT_EQ(j[1], run(typical_batch()).result());
}

TEST_F(CliProgramDir, ArraysScoreEachSetAndReportTheFirstFailure) {
    json bad = typical_batch();
    bad["Organische fractie"] = "veel";
    json other = typical_batch();
    other["Hoeveelheid vrijkomende baggerspecie"] = "250";
    // The same answers stand first and last, with a refused and a different set between them, so
    // anything those two left behind would show as a difference between j[0] and j[3].
    const CliRun r = run(json::array({typical_batch(), bad, other, typical_batch()}));
    EXPECT_EQ(r.status, 3);
    const json j = r.result();
    ASSERT_EQ(j.size(), 4u);
    EXPECT_TRUE(j[0].contains("labels"));
    EXPECT_EQ(j[1]["error"], 3);
    EXPECT_NE(j[1]["message"].get<std::string>().find("Organische fractie"), std::string::npos);
    EXPECT_TRUE(j[2].contains("labels"));
    // Each set is scored from the state after start-up: the same answers, the same result.
    EXPECT_EQ(j[0], j[3]);
    const CliRun single = run(typical_batch());
    // A single object as input gives a bare result, not an array of one, and it equals the element
    // that the array run wrote for the same answers.
    EXPECT_EQ(single.result(), j[0]);
}

// Sets are scored on several threads at once and written as they complete; the output must
// be that of scoring each set on its own, byte for byte and in input order, whatever the
// run's options, with more sets than are held in flight at once.
TEST_F(CliProgramDir, ManySetsWriteWhatEachSetAloneWrites) {
    json small = typical_batch();
    small["Hoeveelheid vrijkomende baggerspecie"] = "250";
    json huge = typical_batch();
    huge["Hoeveelheid vrijkomende baggerspecie"] = "50000000";
    json bad = typical_batch();
    bad["Organische fractie"] = "veel";
    json missing = typical_batch();
    missing.erase("Organische fractie");
    const json polluted =
        json::parse(test::read_file(test::fixtures_dir() / "assessment" / "polluted_batch.json"));
    // The sets at positions 1 and 5 fail, one on a text where a number belongs and one on a
    // missing answer; the other four score. Large and small quantities are mixed in so that
    // neighbouring results differ and a swap would show.
    const std::vector<json> distinct = {typical_batch(), bad, small, polluted, huge, missing};
    const std::vector<std::vector<std::string>> option_sets = {
        {},
        {"--weights", "1,0,0.5,0"},
        {"--sediment-emissions", "off", "--explain"},
    };
    for (const auto& options : option_sets) {
        std::vector<std::string> with_lines = options;
        // With one line per set, the outputs of separate runs can simply be joined. The array
        // format would add brackets and commas that depend on the number of sets.
        with_lines.insert(with_lines.end(), {"--format", "jsonl"});
        std::vector<std::string> alone;
        for (const json& set : distinct) {
            const CliRun r = run(json::array({set}), with_lines);
            ASSERT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1) << r.out << r.err;
            alone.push_back(r.out);
        }
        json many = json::array();
        std::string expected;
        // Seven rounds of six sets make 42. Set i repeats distinct[i % 6], so set 7 is the second
        // copy of the failing set at position 1.
        for (std::size_t i = 0; i < 7 * distinct.size(); ++i) {
            many.push_back(distinct[i % distinct.size()]);
            expected += alone[i % distinct.size()];
        }
        const CliRun r = run(many, with_lines);
        EXPECT_EQ(r.status, value_error);
        EXPECT_EQ(r.out, expected) << "options " << json(options).dump();
        // Messages come in input order too.
        EXPECT_LT(r.err.find("set 1: "), r.err.find("set 5: "));
        // Sets 1, 5 and 7 are the first three that fail. The colon in the search text keeps "set
        // 1: " from matching the message of set 11.
        EXPECT_LT(r.err.find("set 5: "), r.err.find("set 7: "));
    }
}

// JSON Lines carries the elements of the array, one compact object per line; an input that
// breaks off after some sets still ends the written array, the reason as its last element.
TEST_F(CliProgramDir, JsonLinesAndABrokenOffArrayKeepEveryResult) {
    json other = typical_batch();
    other["Hoeveelheid vrijkomende baggerspecie"] = "250";
    const json batches = json::array({typical_batch(), other});
    const CliRun array = run(batches);
    ASSERT_EQ(array.status, ok) << array.err;
    const CliRun lines = run(batches, {"--format", "jsonl"});
    ASSERT_EQ(lines.status, ok) << lines.err;
    std::istringstream in(lines.out);
    std::size_t n = 0;
    for (std::string line; std::getline(in, line); ++n) {
        // Stops before a third line would index past the two results; the count after the loop
        // catches the opposite case of too few lines.
        ASSERT_LT(n, 2u);
        EXPECT_EQ(json::parse(line), array.result()[n]);
    }
    EXPECT_EQ(n, 2u);
    const CliRun single = run(typical_batch(), {"--format", "jsonl"});
    // The first line break being the last character means exactly one line, properly ended.
    EXPECT_EQ(single.out.find('\n'), single.out.size() - 1);
    EXPECT_EQ(single.result(), array.result()[0]);

    // Two complete sets are followed by a third that ends in the middle of a key. run() cannot
    // send this, as it dumps a complete JSON value, so run_assess is called directly.
    std::istringstream broken("[" + typical_batch().dump() + "," + other.dump() + ", {\"Zand");
    std::ostringstream out, err;
    AssessArguments a;
    a.answers = "-";
    a.program_dir = app_dir();
    EXPECT_EQ(run_assess(a, broken, out, err), bad_usage);
    // Parsing succeeds only if the closing bracket was written after the failure, which is what
    // makes the results so far usable.
    const json written = json::parse(out.str());
    ASSERT_EQ(written.size(), 3u);
    EXPECT_EQ(written[0], array.result()[0]);
    EXPECT_EQ(written[1], array.result()[1]);
    EXPECT_EQ(written[2]["error"], bad_usage);
    EXPECT_NE(written[2]["message"].get<std::string>().find("houdt onverwacht op"),
              std::string::npos);
    EXPECT_NE(err.str().find("houdt onverwacht op"), std::string::npos);
}

TEST_F(CliProgramDir, StepChangesReachTheScoredChain) {
    const CliRun plain = run(typical_batch());
    // If the changed step reached only the display and not the scoring, the normalised costs of
    // Storten would be the same in both runs.
    const CliRun changed = run(typical_batch(), {"--step", "Storten:1=Per as"});
    ASSERT_EQ(changed.status, 0) << changed.err;
    EXPECT_NE(plain.result()["labels"]["Storten"]["kosten_baten"],
              changed.result()["labels"]["Storten"]["kosten_baten"]);
    const CliRun sorted = run(typical_batch(), {"--sort", "Emissies aflopend"});
    ASSERT_EQ(sorted.status, 0);
    const json j = sorted.result();
    for (std::size_t i = 1; i < 8; ++i) {
        // Sorting reorders toep but not emissies_abs, which stays in the fixed order of the list
        // below, so each name is turned into its index there. A name not in the list would give 8,
        // so the list must cover all that toep can hold.
        const auto index = [&](const std::string& name) {
            const std::vector<std::string> all = {
                "Storten",      "Op de kant",      "Oeverblokken",         "Dijkversterking",
                "Weilanddepot", "Terreinophoging", "Afdekken Stortplaats", "Wegophoging"};
            return static_cast<std::size_t>(std::find(all.begin(), all.end(), name) - all.begin());
        };
        // Under this sort name toep has to run from the lowest emissions to the highest; equal
        // neighbours are allowed.
        EXPECT_LE(j["emissies_abs"][index(j["toep"][i - 1])].get<double>(),
                  j["emissies_abs"][index(j["toep"][i])].get<double>());
    }
}

TEST_F(CliProgramDir, TheInstalledProgramKeepsTheContract) {
    const char* cli = std::getenv("SLIK_CLI");
    ASSERT_NE(cli, nullptr);
    test::TempDir dir;
    test::write_file(dir / "answers.json", typical_batch().dump());
    // No --program-dir is given, so the program has to find its directory by itself. The paths are
    // quoted because they may contain spaces, and the two output streams go to separate files so
    // that a message cannot spoil the JSON.
    const std::string command =
        std::string("\"") + cli + "\" assess --answers \"" + (dir / "answers.json").string() +
        "\" > \"" + (dir / "out.json").string() + "\" 2> \"" + (dir / "err.txt").string() + "\"";
    const int raw = std::system(command.c_str());
    // std::system returns a wait status, not the exit code; WEXITSTATUS has a meaning only once
    // WIFEXITED shows that the program ended by itself.
    ASSERT_TRUE(WIFEXITED(raw));
    EXPECT_EQ(WEXITSTATUS(raw), 0) << test::read_file(dir / "err.txt");
    EXPECT_EQ(json::parse(test::read_file(dir / "out.json"))["labels"].size(), 5u);
}

}  // namespace
}  // namespace slik::cli
