// slikwijzer-cli's tidy csv and xlsx read by their peers (pandas, openpyxl, LibreOffice), the
// answers' id, saved assessments as input, and the report command.

#include "catalogue/variables_reader.hpp"
#include "cli/assess_command.hpp"
#include "session/saved_assessment.hpp"
#include "tests/cli/cli_fixture.hpp"
#include "tests/support/temp_dir.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <array>
#include <cstdio>
#include <fstream>
#include <sstream>

namespace slik::cli {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using test_fixture::app_dir;
using test_fixture::typical_batch;

// What one in-process call of main_with gave: its return value and the text it wrote to the two
// streams handed to it. No process is started, so status is the program's own code and needs no
// decoding, unlike Command::status.
struct CliRun {
    int status;
    std::string out, err;
};

CliRun run(const std::string& input, std::vector<std::string> args) {
    // The program directory goes in behind the caller's arguments, so a caller must not end its
    // list with an option that still waits for its value.
    args.insert(args.end(), {"--program-dir", app_dir().string()});
    std::istringstream in(input);
    std::ostringstream out, err;
    const int status = main_with(args, "/nonexistent/slikwijzer-cli", in, out, err);
    return {status, out.str(), err.str()};
}

// What a shell command gave. The status is the raw wait status of pclose, not an exit code: 0 does
// mean a normal exit with 0, but another code has to be taken out with WEXITSTATUS first. It stays
// -1 when the pipe could not be opened.
struct Command {
    int status;
    std::string output;
};

// popen catches standard output only. A caller that wants the error messages in the result too
// ends its command with 2>&1.
Command shell(const std::string& command) {
    Command c{-1, {}};
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return c;
    std::array<char, 4096> buffer{};
    // Reads until fread returns 0, so the command can finish writing before pclose waits for it.
    // The buffer is not NUL-terminated, hence the append with the count n.
    for (std::size_t n; (n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0;)
        c.output.append(buffer.data(), n);
    c.status = ::pclose(pipe);
    return c;
}

// Makes one shell word of a path, spaces included. The path itself must hold no single quote, as
// that would end the word.
std::string quoted(const fs::path& p) { return "'" + p.string() + "'"; }

json polluted_batch() {
    return json::parse(
        test::read_file(test::fixtures_dir() / "assessment" / "polluted_batch.json"));
}

// Two batches with ids and one that cannot be scored.
json three_batches() {
    // The place in the array is the set number that the csv check relies on: set 0 has a text id,
    // set 1 a number id, and set 2 misses a required answer and so gives an error instead of
    // results.
    json typical = typical_batch();
    typical["id"] = "Vak A";
    json polluted = polluted_batch();
    polluted["id"] = 17;
    json broken = typical_batch();
    broken.erase("Hoeveelheid vrijkomende baggerspecie");
    broken["id"] = "kapot";
    return json::array({typical, polluted, broken});
}

// GoogleTest makes a new fixture object for each test, so each one starts with an empty folder of
// its own in dir_.
class CliExport : public ::testing::Test {
protected:
    // A fatal failure in SetUp keeps the test body from running, so an unset directory gives this
    // one message instead of a failure in each run.
    void SetUp() override { ASSERT_FALSE(app_dir().empty()) << "SLIK_APP_DIR is not set"; }
    test::TempDir dir_;
};

TEST_F(CliExport, IdNamesTheSetAndIsNoAnswer) {
    // The same answers are scored with and without an id. Adding the id to the plain result must
    // give the named result exactly, which shows that the id changes no score and is not refused
    // as an unknown question.
    json with_id = typical_batch();
    with_id["id"] = "Vak A";
    const CliRun plain = run(typical_batch().dump(), {"assess", "--answers", "-"});
    const CliRun named = run(with_id.dump(), {"assess", "--answers", "-"});
    ASSERT_EQ(plain.status, ok) << plain.err;
    ASSERT_EQ(named.status, ok) << named.err;
    // Comparing parsed objects ignores the order of their keys. That the id comes first in the
    // output is checked on the raw text in NumberIdsAreEchoedAsWritten.
    json expected = json::parse(plain.out);
    EXPECT_EQ(expected["volgorde"][0], "Storten");
    expected["id"] = "Vak A";
    EXPECT_EQ(json::parse(named.out), expected);

    // Written as raw text because a json object holds a key only once: built through the library,
    // the second id would replace the first before the program saw it.
    const CliRun bad = run(R"([{"id": 1, "id": 2}])", {"assess", "--answers", "-"});
    EXPECT_EQ(bad.status, bad_usage);
    EXPECT_NE(bad.err.find("\"id\" staat meer dan eens"), std::string::npos) << bad.err;
}

// A number id comes back as the token the input wrote, beyond a double's precision and with
// its sign, also where its bytes straddle the reader's buffers.
TEST_F(CliExport, NumberIdsAreEchoedAsWritten) {
    // Tokens that change when read as a number and printed again. 9007199254740993 is 2^53 + 1,
    // which a double rounds to ...992; 1.50 would lose its zero and 1e2 its exponent; the 30
    // digits fit no 64-bit integer. The two long 20-digit values are the ends of the unsigned and
    // signed 64-bit ranges.
    const std::vector<std::string> tokens = {"9007199254740993",
                                             "-0",
                                             "1.50",
                                             "1e2",
                                             "-0.0",
                                             "18446744073709551615",
                                             "-9223372036854775808",
                                             "123456789012345678901234567890",
                                             "0"};
    std::string batches = "[";
    // The answers without their opening brace, so that an id can be put in front as text:
    // {"id":-0, followed by the rest, which still has its closing brace. Going through json would
    // rewrite the token under test.
    const std::string answers = typical_batch().dump().substr(1);
    // The text starts as a lone bracket, so a size above 1 means that a set precedes this one and
    // a comma is needed.
    for (const std::string& token : tokens)
        batches += (batches.size() > 1 ? ",{\"id\":" : "{\"id\":") + token + "," + answers;
    batches += "]";
    const CliRun pretty = run(batches, {"assess", "--answers", "-"});
    const CliRun lines = run(batches, {"assess", "--answers", "-", "--format", "jsonl"});
    ASSERT_EQ(pretty.status, ok) << pretty.err;
    ASSERT_EQ(lines.status, ok) << lines.err;
    EXPECT_EQ(json::parse(pretty.out).size(), tokens.size());
    for (const std::string& token : tokens) {
        // The key before the token and the comma after it are part of the search, so that "0" is
        // not found inside "-0" or "1.50" inside a longer number.
        EXPECT_NE(pretty.out.find("{\n    \"id\": " + token + ",\n"), std::string::npos) << token;
        EXPECT_NE(lines.out.find("{\"id\":" + token + ",\"alternatieven\""), std::string::npos)
            << token;
    }
    // In jsonl every line has to be a complete JSON document by itself, which a search in the
    // whole text would not show.
    std::istringstream each(lines.out);
    for (std::string line; std::getline(each, line);) EXPECT_TRUE(json::accept(line)) << line;

    const std::string head = "{\"id\":";
    // Blanks are allowed between the colon and the value. The head is 6 bytes, so 65536 - 1 - 6 =
    // 65529 blanks put the minus sign at offset 65535, the last byte of the first 64 KiB, and the
    // 0 at offset 65536, the first byte of the next.
    const std::string straddling =
        head + std::string(64 * 1024 - 1 - head.size(), ' ') + "-0," + answers;
    const CliRun lone = run(straddling, {"assess", "--answers", "-"});
    ASSERT_EQ(lone.status, ok) << lone.err;
    // rfind with position 0 can match only at the start, so this tests that the output begins with
    // the text.
    EXPECT_EQ(lone.out.rfind("{\n  \"id\": -0,\n  \"alternatieven\"", 0), 0u) << lone.out;
}

// The csv streams a line per set and application; pandas reads it the Dutch way into the
// same numbers the JSON holds, and openpyxl and LibreOffice read the same from the xlsx.
TEST_F(CliExport, CsvAndXlsxReadByTheirPeersWithTheSameValues) {
    const json batches = three_batches();
    const CliRun j = run(batches.dump(), {"assess", "--answers", "-"});
    const CliRun c = run(batches.dump(), {"assess", "--answers", "-", "--format", "csv"});
    const fs::path xlsx = dir_.path() / "resultaten.xlsx";
    const CliRun x = run(batches.dump(),
                         {"assess", "--answers", "-", "--format", "xlsx", "--out", xlsx.string()});
    // The status is that of the failed set 2, though the sets before it are scored and written.
    // All three formats have to agree on this.
    for (const CliRun* r : {&j, &c, &x}) EXPECT_EQ(r->status, value_error) << r->err;
    // With --out the workbook goes to the file and standard output stays empty.
    EXPECT_TRUE(x.out.empty());
    const fs::path csv = dir_.path() / "resultaten.csv";
    // The stream is a temporary that closes at the end of the statement, so the file is complete
    // before another program opens it.
    std::ofstream(csv, std::ios::binary) << c.out;
    std::ofstream(dir_.path() / "results.json") << j.out;

    // LibreOffice writes the cells' values, not as the number formats show them.
    const fs::path converted = dir_.path() / "lo";
    // A profile of its own in the test's folder keeps the conversion apart from the user's
    // settings and from a LibreOffice that is already running. The separator is given as character
    // code 44, the comma that the script below expects when it reads this file.
    const Command lo = shell(
        "/usr/bin/soffice -env:UserInstallation=file://" + (dir_.path() / "lo-profile").string() +
        " --headless --convert-to 'csv:Text - txt - csv (StarCalc):44,34,76,1,,0,false,true,"
        "false,false' --outdir " +
        quoted(converted) + " " + quoted(xlsx) + " 2>&1");
    ASSERT_EQ(lo.status, 0) << lo.output;

    // The script gathers its mismatches in a list and prints one per line, so that one run shows
    // all of them, or else "ok". The 17 rows are 8 applications for each of the two scored sets
    // plus one line for the failed set. First the csv is held against the JSON, then each cell of
    // the csv against both readings of the xlsx.
    const std::string script = R"(
import json, sys, math
import pandas, openpyxl
folder = sys.argv[1]
results = json.load(open(folder + '/results.json'))
# pandas' default float parser may miss the last bit; round_trip reads what was written.
frame = pandas.read_csv(folder + '/resultaten.csv', sep=';', decimal=',', encoding='utf-8-sig',
                        float_precision='round_trip')
book = openpyxl.load_workbook(folder + '/resultaten.xlsx')
sheet = book['Resultaten']
rows = list(sheet.iter_rows(values_only=True))
header, body = list(rows[0]), rows[1:]
lo = pandas.read_csv(folder + '/lo/resultaten.csv', sep=',')
problems = []
def check(ok, what):
    if not ok: problems.append(what)
check(list(frame.columns) == header, 'csv header %s' % list(frame.columns))
check(list(lo.columns) == header, 'LibreOffice header %s' % list(lo.columns))
check(len(frame) == 17 and len(body) == 17 and len(lo) == 17, 'rows %d %d %d' % (len(frame), len(body), len(lo)))
check(sheet['G2'].number_format == '0.000', 'score format ' + sheet['G2'].number_format)
check(sheet['A1'].font.b, 'header not bold')
check(book.sheetnames == ['Resultaten', 'Invoer', 'Instellingen'], str(book.sheetnames))
aspects = ['kosten_baten', 'emissies', 'volumes', 'natuur_sys']
for s, result in enumerate(results[:2]):
    mine = frame[frame['set'] == s]
    check(len(mine) == 8, 'set %d has %d rows' % (s, len(mine)))
    check(list(mine['toepassing']) == result['toep'], 'order of set %d' % s)
    check(str(mine['id'].iloc[0]) == str(result['id']), 'id of set %d' % s)
    for _, row in mine.iterrows():
        k = result['volgorde'].index(row['toepassing'])
        check(row['kosten_abs'] == result['kosten_abs'][k], 'kosten_abs %s' % row['toepassing'])
        check(row['emissies_abs'] == result['emissies_abs'][k], 'emissies_abs %s' % row['toepassing'])
        check((row['haalbaar'] == 'ja') == (row['toepassing'] in result['alternatieven']), 'haalbaar')
        label = result['labels'].get(row['toepassing'])
        if label:
            check(row['label'] == label['CE label'], 'label %s' % row['toepassing'])
            check(row['score'] == label['CE score numeriek'], 'score %s' % row['toepassing'])
            for a in aspects: check(row[a] == label[a], '%s %s' % (a, row['toepassing']))
        else:
            check(math.isnan(row['score']), 'unscored score')
failed = frame[frame['set'] == 2]
check(len(failed) == 1 and 'Hoeveelheid' in failed['fout'].iloc[0], 'failed set')
for i, row in enumerate(body):
    for c, name in enumerate(header):
        mine = frame[name].iloc[i]
        other = row[c]
        theirs = lo[name].iloc[i]
        empty = lambda v: v is None or (isinstance(v, float) and math.isnan(v))
        if empty(mine):
            check(empty(other) and empty(theirs), 'row %d %s empty' % (i, name))
        elif isinstance(other, (int, float)):
            # LibreOffice's csv holds 15 significant digits.
            check(float(mine) == float(other) and math.isclose(float(theirs), float(other), rel_tol=1e-14),
                  'row %d %s: %r %r %r' % (i, name, mine, other, theirs))
        else:
            check(str(mine) == str(other) == str(theirs), 'row %d %s: %r %r %r' % (i, name, mine, other, theirs))
inputs = list(book['Invoer'].iter_rows(values_only=True))
check(inputs[0] == ('id', 'set', 'vraag', 'antwoord'), 'inputs header')
check(('Vak A', 0, 'Zand fractie', '60') in inputs, 'an answer of set 0')
print('\n'.join(problems) if problems else 'ok')
)";
    std::ofstream(dir_.path() / "check.py") << script;
    const Command py = shell("/usr/bin/python3 " + quoted(dir_.path() / "check.py") + " " +
                             quoted(dir_.path()) + " 2>&1");
    // A mismatch does not change the script's exit status; a non-zero status means that Python or
    // an import failed. The verdict is in the output compared next.
    EXPECT_EQ(py.status, 0) << py.output;
    EXPECT_EQ(py.output, "ok\n");
}

// Builds a saved assessment from a batch in the JSON's key order. A number becomes a double and
// anything else has to be a string, as get throws on other types. Settings and catalogue
// fingerprints keep their defaults; the missing fingerprints cause the warning that the test below
// looks for.
session::SavedAssessment saved_of(const json& answers) {
    session::SavedAssessment s;
    for (const auto& [key, value] : answers.items())
        s.answers.emplace_back(
            key, value.is_number() ? Value(value.get<double>()) : Value(value.get<std::string>()));
    s.program_version = "0.1.0";
    s.data_version = "20210618";
    return s;
}

// A saved file gives the JSON of its answers under its own settings; a flag overrides one.
TEST_F(CliExport, SavedAssessmentScoresAsItsAnswersWithItsSettings) {
    // Each change made here has its counterpart in the flags below, so that the saved file and the
    // flagged run describe the same assessment. Change one and the other has to follow.
    session::SavedAssessment saved = saved_of(polluted_batch());
    saved.settings.asp_weights = {1, 0, 0.5, 0};
    saved.settings.check_state = {1, 0, 1, 0, 0};
    saved.settings.sort_status = "Kosten aflopend";
    assessment::replace_keten(saved.ketens, "Storten", 1, "Per as");
    const fs::path file = dir_.path() / "beoordeling.slikwijzer";
    std::ofstream(file) << session::write_saved_assessment(saved);
    // Also without the extension: the content tells.
    const fs::path unnamed = dir_.path() / "beoordeling.json";
    fs::copy_file(file, unnamed);

    const std::vector<std::string> flags = {"--weights", "1,0,0.5,0",       "--sediment-emissions",
                                            "off",       "--sort",          "Kosten aflopend",
                                            "--step",    "Storten:1=Per as"};
    std::vector<std::string> with_flags = {"assess", "--answers", "-"};
    with_flags.insert(with_flags.end(), flags.begin(), flags.end());
    // The reference result: the same answers from standard input, with the settings given as
    // flags.
    const CliRun answers = run(polluted_batch().dump(), with_flags);
    ASSERT_EQ(answers.status, ok) << answers.err;
    for (const fs::path& f : {file, unnamed}) {
        const CliRun from_file = run("", {"assess", "--answers", f.string()});
        ASSERT_EQ(from_file.status, ok) << from_file.err;
        EXPECT_EQ(json::parse(from_file.out), json::parse(answers.out)) << f;
        // Made with other (here: no) catalogue fingerprints, which the run says.
        EXPECT_NE(from_file.err.find("andere cataloguswaarden"), std::string::npos)
            << from_file.err;
    }

    // Only the weights and the sort order are overridden; the sediment emissions and the step
    // still come from the file. The expected run therefore names just those last two, and relies
    // on the overriding values being the ones used when no flag is given.
    const CliRun overridden = run("", {"assess", "--answers", file.string(), "--weights",
                                       "0.25,0.25,0.25,0.25", "--sort", "Beste resultaten"});
    with_flags = {"assess", "--answers",       "-", "--sediment-emissions", "off",
                  "--step", "Storten:1=Per as"};
    const CliRun expected = run(polluted_batch().dump(), with_flags);
    ASSERT_EQ(overridden.status, ok) << overridden.err;
    EXPECT_EQ(json::parse(overridden.out), json::parse(expected.out));

    // A damaged or newer file is refused with the reader's message; from standard input a
    // saved assessment is told apart from answers.
    struct Bad {
        // The whole content of the file, followed by a piece of the message it must lead to.
        std::string bytes;
        std::string message;
    };
    std::string newer = session::write_saved_assessment(saved);
    // The search text is 19 characters long, so the replacement swaps the 1 for a 9 and leaves the
    // rest of the file as it was. It depends on the writer's spacing after the colon; if the text
    // is not found, replace throws.
    newer.replace(newer.find("\"format_version\": 1"), 19, "\"format_version\": 9");
    const Bad bad[] = {{"{\"format_version\": 1}", "beschadigd"},
                       {newer, "nieuwere versie"},
                       {"geen json", "beschadigd"}};
    for (const Bad& b : bad) {
        // Overwrites the file that was read without trouble above, so name and extension are the
        // same and only the content can cause the refusal.
        std::ofstream(file, std::ios::trunc) << b.bytes;
        const CliRun r = run("", {"assess", "--answers", file.string()});
        EXPECT_EQ(r.status, bad_usage) << b.bytes;
        EXPECT_NE(r.err.find(b.message), std::string::npos) << r.err;
        EXPECT_TRUE(r.out.empty());
    }
    // The content is a valid saved assessment here. It is refused because it comes through
    // standard input, with a message that says what it is rather than one about unknown answers.
    const CliRun piped = run(session::write_saved_assessment(saved), {"assess", "--answers", "-"});
    EXPECT_EQ(piped.status, bad_usage);
    EXPECT_NE(piped.err.find("opgeslagen beoordeling"), std::string::npos) << piped.err;
}

// The report command runs slikwijzer-report: the PDF of the button, without a display.
TEST_F(CliExport, ReportWritesThePdfWithoutADisplay) {
    // The built program is needed instead of run(), because the test is about the environment and
    // the libraries of a real process.
    const char* cli = std::getenv("SLIK_CLI");
    ASSERT_NE(cli, nullptr);
    const fs::path answers = dir_.path() / "partij.json";
    std::ofstream(answers) << typical_batch().dump();
    const fs::path pdf = dir_.path() / "rapport.pdf";
    // The variables are unset for this command only. Without them Qt cannot find a display, nor
    // take over a platform that the test's own environment chose.
    const Command r =
        shell("env -u DISPLAY -u QT_QPA_PLATFORM -u WAYLAND_DISPLAY " + quoted(cli) +
              " report --answers " + quoted(answers) + " --out " + quoted(pdf) + " 2>&1");
#if SLIK_HAS_REPORT
    ASSERT_EQ(r.status, 0) << r.output;
    // The dash sends the extracted text to standard output, where shell picks it up.
    const Command text = shell("pdftotext " + quoted(pdf) + " - 2>&1");
    ASSERT_EQ(text.status, 0) << text.output;
    for (const char* word : {"Weilanddepot", "Hoeveelheid vrijkomende baggerspecie", "A++"})
        EXPECT_NE(text.output.find(word), std::string::npos) << word;
#else
    // Built without the report program, the command has to fail with its own status and name the
    // program it could not run. The status is a raw wait status, hence WEXITSTATUS.
    EXPECT_EQ(WEXITSTATUS(r.status), unreadable) << r.output;
    EXPECT_NE(r.output.find("slikwijzer-report"), std::string::npos) << r.output;
#endif
    // slikwijzer-cli itself loads no Qt, in either build.
    const Command libraries = shell("ldd " + quoted(cli));
    // ldd also lists the libraries that other libraries pull in, so an indirect dependency on Qt
    // would show here as well.
    EXPECT_EQ(libraries.output.find("libQt"), std::string::npos) << libraries.output;
}

#if SLIK_HAS_REPORT
// The fingerprints the report prints are those of the workbooks the run read: the program
// directory's catalogue, not a stale edit copy lying beside it from the results screen.
TEST_F(CliExport, ReportFingerprintsTheWorkbooksItRead) {
    const char* cli = std::getenv("SLIK_CLI");
    ASSERT_NE(cli, nullptr);
    test::TempDir program;
    const fs::path dir = test_fixture::linked_program_dir(program, {});
    // The content is no workbook at all; it only has to give a digest that differs from those of
    // the two real workbooks.
    std::ofstream(dir / catalogue::kCatalogueEditCopy) << "een oude werkkopie";
    const fs::path answers = dir_.path() / "partij.json";
    std::ofstream(answers) << typical_batch().dump();
    const fs::path pdf = dir_.path() / "rapport.pdf";
    const Command r = shell(quoted(cli) + " report --answers " + quoted(answers) +
                            " --program-dir " + quoted(dir) + " --out " + quoted(pdf) + " 2>&1");
    ASSERT_EQ(r.status, 0) << r.output;
    // The -raw option keeps the text in the order of the page's content, so that a name and its
    // digest come out next to each other as the search below needs.
    const Command text = shell("pdftotext -raw " + quoted(pdf) + " - 2>&1");
    ASSERT_EQ(text.status, 0) << text.output;
    // The digests are worked out from the files in the program directory during the test, so a new
    // edition of a workbook needs no change here.
    const auto digest = [&](const char* name) { return *session::sha256_of_file(dir / name); };
    for (const char* name : {catalogue::kCatalogueWorkbook, catalogue::kVariablesWorkbook}) {
        const std::string line = std::string(name) + " " + digest(name);
        EXPECT_NE(text.output.find(line), std::string::npos) << line << "\n" << text.output;
    }
    // Neither the digest nor the name of the edit copy may appear, so the report cannot list it
    // beside the right workbooks either.
    EXPECT_EQ(text.output.find(digest(catalogue::kCatalogueEditCopy)), std::string::npos);
    EXPECT_EQ(text.output.find(catalogue::kCatalogueEditCopy), std::string::npos);
}
#endif

}  // namespace
}  // namespace slik::cli
