// The real slikwijzer-cli against hostile and broken input and output: each case ends with
// its own message and exit status, and what was written is valid JSON.

#include "catalogue/xlsx/workbook.hpp"
#include "tests/cli/cli_fixture.hpp"
#include "tests/support/temp_dir.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <zip.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <regex>
#include <thread>

namespace slik::cli {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using test_fixture::app_dir;
using test_fixture::typical_batch;

// An unset variable gives an empty string, which SetUp turns into a failure before a script or a
// child process uses it.
std::string cli() {
    const char* path = std::getenv("SLIK_CLI");
    return path ? path : "";
}

// How a script ended and what it left in the files out and err of its folder.
struct Ended {
    int status = -1;
    std::string out, err;
};

// Runs a shell script with CLI, APP and DIR set; a hang is ended by `timeout` rather than
// by the test's own time-out, so that the case is named.
Ended run_script(const test::TempDir& dir, const std::string& script) {
    // The script goes into a file, so its quotes and dollar signs do not pass through the command
    // line of std::system. The three paths stand in single quotes and must not contain one
    // themselves.
    test::write_file(dir / "case.sh", "CLI='" + cli() + "'\nAPP='" + app_dir().string() +
                                          "'\nDIR='" + dir.path().string() + "'\n" + script + "\n");
    // SIGKILL cannot be caught or ignored, so even a program stuck in its own signal handling ends
    // after 300 seconds.
    const std::string command = "timeout -s KILL 300 sh '" + (dir / "case.sh").string() + "'";
    const int raw = std::system(command.c_str());
    Ended e;
    // Death by a signal is given as 128 plus its number, as shells do: SIGKILL, number 9, becomes
    // 137. It so cannot be taken for one of the small statuses the cases expect.
    e.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
    // A script that sends a stream elsewhere, to /dev/full for instance, makes no such file; the
    // text then stays empty.
    if (fs::exists(dir / "out")) e.out = test::read_file(dir / "out");
    if (fs::exists(dir / "err")) e.err = test::read_file(dir / "err");
    return e;
}

class CliHostile : public ::testing::Test {
protected:
    // Both values end up in shell scripts and in the arguments of child processes, where an empty
    // one would lead to confusing failures.
    void SetUp() override {
        ASSERT_FALSE(cli().empty()) << "SLIK_CLI is not set";
        ASSERT_FALSE(app_dir().empty()) << "SLIK_APP_DIR is not set";
    }
};

TEST_F(CliHostile, EachCaseEndsWithItsMessage) {
    // The trailing blank lets each case append its own options. The variables are filled in by the
    // shell from the lines that run_script puts at the top.
    const std::string run = R"("$CLI" assess --program-dir "$APP" )";
    const std::string to_files = R"( > "$DIR/out" 2> "$DIR/err")";
    const std::string batch = typical_batch().dump();
    struct Case {
        const char* name;
        // Fills the case's folder before the script runs. May be empty, given as nullptr, when the
        // script needs no input file.
        std::function<void(const test::TempDir&)> prepare;
        std::string script;
        int status;
        // A piece of the text on standard error; when JSON is written, the last element's message
        // has to contain it too.
        const char* message;
        // The number of elements of the JSON array written; -1 when nothing is written.
        int written;
    };
    const Case cases[] = {
        {"nesting 50,000 deep",
         [](const test::TempDir& d) {
             test::write_file(d / "in.json", std::string(50000, '[') + std::string(50000, ']'));
         },
         run + R"(--answers "$DIR/in.json")" + to_files, 2, "niet dieper genest", -1},
        {"an answer nested 50,000 deep",
         [&](const test::TempDir& d) {
             // Set 0 is a good batch, so it is scored and written before set 1 fails. The objects
             // of set 1 are never closed: the refusal has to come from the first nested object,
             // not from reading to the end.
             std::string deep = "[" + batch + ",";
             for (int i = 0; i < 50000; ++i) deep += "{\"Zand fractie\":";
             test::write_file(d / "in.json", deep);
         },
         run + R"(--answers "$DIR/in.json")" + to_files, 2,
         "set 1: antwoord \"Zand fractie\" is een object", 2},
        {"ill-formed UTF-8 in an answer text, batches in an array",
         [&](const test::TempDir& d) {
             json bad = typical_batch();
             // The @ only marks a place. dump() throws on ill-formed UTF-8, so the bad byte is put
             // into the finished text, one position past the 6. The result holds two elements: the
             // first batch scored and the second as an error, while the third is not reached.
             bad["Zand fractie"] = "6@";
             std::string text = bad.dump();
             text[text.find("6@") + 1] = '\xFF';
             test::write_file(d / "in.json", "[" + batch + "," + text + "," + batch + "]");
         },
         run + R"(--answers "$DIR/in.json")" + to_files, 2, "geen geldige UTF-8", 2},
        {"1,000,000 answers in one set",
         [](const test::TempDir& d) {
             // The numbered questions make each key different, so the set is refused for its
             // number of answers and not for a repeated key.
             std::string many = "{";
             for (int i = 0; i < 1000000; ++i)
                 many += (i ? ",\"vraag " : "\"vraag ") + std::to_string(i) + "\":\"1\"";
             test::write_file(d / "in.json", many + "}");
         },
         run + R"(--answers "$DIR/in.json")" + to_files, 2, "meer dan 1000 antwoorden", -1},
        {"/dev/zero as answers", nullptr, run + "--answers /dev/zero" + to_files, 2, "NUL-byte",
         -1},
        {"a folder as answers", nullptr, run + R"(--answers "$DIR")" + to_files, 2, "is een map",
         -1},
        {"an endless text on standard input", nullptr,
         R"({ printf '[{"Zand fractie": "'; yes x | tr -d '\n'; } | )" + run + "--answers -" +
             to_files,
         2, "set 0 is groter dan 1 MiB", -1},
        {"endless blanks on standard input", nullptr, "yes ' ' | " + run + "--answers -" + to_files,
         2, "witruimte voor de antwoorden", -1},
        {"standard output on /dev/full",
         [&](const test::TempDir& d) { test::write_file(d / "in.json", "[" + batch + "]"); },
         run + R"(--answers "$DIR/in.json" > /dev/full 2> "$DIR/err")", 5,
         "kan de uitvoer niet schrijven: geen ruimte", -1},
        {"a saved assessment that is /dev/zero", nullptr,
         R"(ln -s /dev/zero "$DIR/b.slikwijzer" && )" + run + R"(--answers "$DIR/b.slikwijzer")" +
             to_files,
         2, "b.slikwijzer: het is een apparaat, geen gewoon bestand", -1},
        // Each output path of another kind is refused and stays what it was (99 if not).
        {"xlsx output onto a device node",
         [&](const test::TempDir& d) { test::write_file(d / "in.json", batch); },
         R"(mknod "$DIR/null" c 1 3 || exit 98; )" + run +
             R"(--answers "$DIR/in.json" --format xlsx --out "$DIR/null" > "$DIR/out" 2> "$DIR/err"; )"
             R"(s=$?; test -c "$DIR/null" || s=99; exit $s)",
         5, "/null niet schrijven: het is een apparaat", -1},
        {"xlsx output onto a FIFO",
         [&](const test::TempDir& d) { test::write_file(d / "in.json", batch); },
         R"(mkfifo "$DIR/pijp"; )" + run +
             R"(--answers "$DIR/in.json" --format xlsx --out "$DIR/pijp" > "$DIR/out" 2> "$DIR/err"; )"
             R"(s=$?; test -p "$DIR/pijp" || s=99; exit $s)",
         5, "/pijp niet schrijven: het is een FIFO", -1},
        {"standard output closed",
         [&](const test::TempDir& d) { test::write_file(d / "in.json", batch); },
         run + R"(--answers "$DIR/in.json" >&- 2> "$DIR/err")", 5,
         "de standaarduitvoer is gesloten", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new folder for each case, so that no out or err file of an earlier case can be read as
        // the result of this one.
        test::TempDir dir;
        if (c.prepare) c.prepare(dir);
        const Ended e = run_script(dir, c.script);
        // A status of 98 means that mknod failed, which needs privileges for a device node, and 99
        // that the output path was replaced. Neither says anything about the message.
        EXPECT_EQ(e.status, c.status) << e.err;
        EXPECT_NE(e.err.find(c.message), std::string::npos) << e.err;
        // Here a missing out file and an empty one count the same.
        if (c.written < 0) {
            EXPECT_TRUE(e.out.empty()) << e.out.substr(0, 200);
            continue;
        }
        // Strict parsing: ill-formed UTF-8 in the output would fail here.
        const json out = json::parse(e.out);
        // Stops the test when the count is wrong, as the first and last elements are read next.
        ASSERT_EQ(out.size(), static_cast<std::size_t>(c.written));
        // The first element is a scored set and the last one the failure. A run that fails halfway
        // thus keeps what it had written and still closes the array.
        EXPECT_TRUE(out[0].contains("labels"));
        EXPECT_EQ(out.back()["error"], 2);
        EXPECT_NE(out.back()["message"].get<std::string>().find(c.message), std::string::npos);
    }
}

// A text cell of the variables workbook replaced by an inline string, as written by a peer.
void put_inline_string(const fs::path& workbook, const std::string& cell, const std::string& xml) {
    // The part is read in full, changed as text and put back under the same name, so the other
    // parts of the workbook remain as they are. The function returns void because the ASSERT
    // macros leave it with a plain return.
    int error = 0;
    zip_t* zip = zip_open(workbook.c_str(), 0, &error);
    ASSERT_NE(zip, nullptr);
    const char* part = "xl/worksheets/sheet1.xml";
    zip_stat_t stat;
    ASSERT_EQ(zip_stat(zip, part, 0, &stat), 0);
    // The size in the stat is the uncompressed one, which is what zip_fread delivers.
    std::string sheet(stat.size, '\0');
    zip_file_t* file = zip_fopen(zip, part, 0);
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(zip_fread(file, sheet.data(), stat.size), static_cast<zip_int64_t>(stat.size));
    zip_fclose(file);
    // The quote after the cell name keeps C12 from matching C120, and the lazy .*? stops at the
    // first closing tag, so the match does not run on into later cells.
    const std::regex element("<c r=\"" + cell + "\"[^>]*>.*?</c>");
    std::smatch m;
    ASSERT_TRUE(std::regex_search(sheet, m, element)) << cell;
    // An inline string carries its text in the cell itself, so the table of shared strings needs
    // no new entry. The xml argument goes in unescaped.
    sheet.replace(static_cast<std::size_t>(m.position(0)), static_cast<std::size_t>(m.length(0)),
                  "<c r=\"" + cell + "\" t=\"inlineStr\"><is><t>" + xml + "</t></is></c>");
    // libzip reads the buffer when the archive is closed.
    zip_source_t* source = zip_source_buffer(zip, sheet.data(), sheet.size(), 0);
    // The last argument of zip_source_buffer is 0, so libzip does not free the buffer: the string
    // keeps it and has to live until zip_close. The flag replaces the existing part, as adding a
    // name that is already there would fail.
    ASSERT_GE(zip_file_add(zip, part, source, ZIP_FL_OVERWRITE), 0);
    ASSERT_EQ(zip_close(zip), 0);
}

// The escape _xD800_ decodes to a lone surrogate, which is not UTF-8: every batch of the
// array fails on that cell, and the output still holds each failure.
TEST_F(CliHostile, AnUnpairedSurrogateInAWorkbookCellReachesTheOutputReplaced) {
    test::TempDir dir;
    // The workbook that the test rewrites is the one named in the list.
    const fs::path program =
        test_fixture::linked_program_dir(dir, {"Invul_tabel_bdvariabelen_V9.xlsx"});
    const fs::path workbook = program / "Invul_tabel_bdvariabelen_V9.xlsx";
    // This call finds the row of the parameter and puts a plain text in its third column; 0 means
    // that the row was not found. The next step replaces that same cell, column C, by the inline
    // string with the escape.
    const int row =
        test_fixture::put_text_in_parameter_row(workbook, "kosten_uitvoering", 3, "veel");
    ASSERT_NE(row, 0) << "no row kosten_uitvoering in the variables workbook";
    put_inline_string(workbook, "C" + std::to_string(row), "veel_xD800_");

    // The scripts and their output get a folder apart from the program directory. The script names
    // that directory itself and does not use APP.
    test::TempDir run;
    const std::string batch = typical_batch().dump();
    test::write_file(run / "in.json", "[" + batch + "," + batch + "]");
    const Ended e = run_script(run, R"("$CLI" assess --program-dir ')" + program.string() +
                                        R"(' --answers "$DIR/in.json" > "$DIR/out" 2> "$DIR/err")");
    // The answers are good and the workbook is not, which has a status of its own, different from
    // the 2 for refused input. Both batches meet the same cell, so the array holds two failures.
    EXPECT_EQ(e.status, 4) << e.err;
    const json out = json::parse(e.out);
    ASSERT_EQ(out.size(), 2u);
    for (const json& failure : out) {
        EXPECT_EQ(failure["error"], 4);
        // The bytes EF BF BD are U+FFFD, the replacement character, in UTF-8. The strict parse
        // above has already shown that the output as a whole is valid UTF-8.
        EXPECT_NE(failure["message"].get<std::string>().find("veel\xEF\xBF\xBD"), std::string::npos)
            << failure["message"];
    }
    EXPECT_NE(e.err.find("veel\xEF\xBF\xBD"), std::string::npos) << e.err;
}

// Lists the entries whose name starts with the prefix of the program's private folders. It looks
// at the name only, not at the owner or the permissions.
std::vector<fs::path> private_folders(const fs::path& temp) {
    std::vector<fs::path> found;
    for (const auto& entry : fs::directory_iterator(temp))
        if (entry.path().filename().string().rfind("slikwijzer-cli-", 0) == 0)
            found.push_back(entry.path());
    return found;
}

// The signal is sent while the private folder is known to exist: the program is stopped as
// soon as the folder appears, and the run is repeated when it was gone by then.
TEST_F(CliHostile, AnInterruptedRunLeavesNoPrivateFolder) {
    for (const int sig : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(sig);
        test::TempDir temp;
        bool caught = false;
        // A short run can make and remove its folder between two looks. Such an attempt proves
        // nothing and is repeated, at most 50 times.
        for (int attempt = 0; attempt < 50 && !caught; ++attempt) {
            const std::string answers =
                (test::fixtures_dir() / "assessment" / "typical_batch.json").string();
            const std::string program = cli();
            // The strings are built before the fork, so that the child only has to pass pointers
            // to them. TMPDIR points to the test's own folder, where no other run's private folder
            // can be mistaken for this one's.
            const std::string tmpdir = "TMPDIR=" + temp.path().string();
            const pid_t child = ::fork();
            if (child == 0) {
                const int null = ::open("/dev/null", O_WRONLY);
                ::dup2(null, STDOUT_FILENO);
                // The child's whole environment is this one variable, so nothing from the test's
                // surroundings reaches the program.
                char* const env[] = {const_cast<char*>(tmpdir.c_str()), nullptr};
                ::execle(program.c_str(), program.c_str(), "assess", "--program-dir",
                         app_dir().c_str(), "--answers", answers.c_str(),
                         static_cast<char*>(nullptr), env);
                ::_exit(127);
            }
            int raw = 0;
            // With WNOHANG the result is 0 as long as the child runs. The loop does not sleep
            // between looks, because the folder may exist only briefly.
            while (::waitpid(child, &raw, WNOHANG) == 0) {
                if (private_folders(temp.path()).empty()) continue;
                ::kill(child, SIGSTOP);
                // Looked at again once the child is stopped, since the folder may have gone
                // between the first look and the stop. The signal sent next stays pending and is
                // delivered when SIGCONT lets the child go on, so it arrives with the folder still
                // there.
                caught = !private_folders(temp.path()).empty();
                ::kill(child, sig);
                ::kill(child, SIGCONT);
                ::waitpid(child, &raw, 0);
                // The child has been waited for by now, caught or not; another waitpid for it
                // would fail.
                break;
            }
            if (!caught) continue;
            // Cleaning up and then exiting with a code is not enough: the program has to die of
            // the signal itself, so that its parent can see that it was interrupted.
            ASSERT_TRUE(WIFSIGNALED(raw)) << "status " << raw;
            EXPECT_EQ(WTERMSIG(raw), sig);
        }
        ASSERT_TRUE(caught) << "the private folder was never seen";
        EXPECT_TRUE(private_folders(temp.path()).empty());
    }
}

// A run killed with SIGKILL cannot remove its private folder: the next run does, and leaves
// the folders of runs still going, and what is not a private folder of this user, alone.
TEST_F(CliHostile, TheNextRunRemovesThePrivateFoldersOfKilledRuns) {
    test::TempDir temp;
    const fs::path killed = temp / "slikwijzer-cli-111";
    // Three folders with the right prefix, each differing in one respect. This one has the owner's
    // permissions and an .in-use file that nobody has locked, which is what a killed run leaves.
    fs::create_directory(killed);
    fs::permissions(killed, fs::perms::owner_all, fs::perm_options::replace);
    test::write_file(killed / ".in-use", "");
    test::write_file(killed / "Catalogus_outline_edit.xlsx", "kopie");
    const fs::path running = temp / "slikwijzer-cli-222";
    fs::create_directory(running);
    fs::permissions(running, fs::perms::owner_all, fs::perm_options::replace);
    // The lock stands for a run still going. flock belongs to the open file, so the program, which
    // opens .in-use itself, finds it taken even though the test is its parent. The descriptor has
    // to stay open until the script has ended.
    const int held = ::open((running / ".in-use").c_str(), O_RDWR | O_CREAT, 0600);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    // Unlocked like the first folder, but open to everybody: only its permissions can be the
    // reason to leave it alone.
    const fs::path open_to_all = temp / "slikwijzer-cli-333";
    fs::create_directory(open_to_all);
    fs::permissions(open_to_all, fs::perms::all, fs::perm_options::replace);
    test::write_file(open_to_all / ".in-use", "");

    // Asking for the version is enough to trigger the removal, so no catalogue or answers are
    // needed. The output files lie in the same folder as the three private ones, without the
    // prefix.
    const Ended e = run_script(temp, "TMPDIR='" + temp.path().string() +
                                         R"(' "$CLI" --version > "$DIR/out" 2> "$DIR/err")");
    ::close(held);
    EXPECT_EQ(e.status, 0) << e.err;
    EXPECT_FALSE(fs::exists(killed));
    // The removal is reported on standard error by the folder's name, while the run itself still
    // ends with 0.
    EXPECT_NE(e.err.find("slikwijzer-cli-111, left behind by a run that was killed"),
              std::string::npos)
        << e.err;
    // The files inside are checked rather than the folders, so a folder that was emptied but not
    // removed would fail too.
    EXPECT_TRUE(fs::exists(running / ".in-use"));
    EXPECT_TRUE(fs::exists(open_to_all / ".in-use"));
}

// SIGTERM to slikwijzer-cli report reaches the report program too: no report is written
// after the run has ended, and nothing of it is left behind.
TEST_F(CliHostile, AnInterruptedReportLeavesNoReport) {
#if !SLIK_HAS_REPORT
    GTEST_SKIP() << "slikwijzer-report is built only with the screens (SLIK_GUI)";
#else
    test::TempDir temp;
    // The report gets a folder that holds nothing else, so whatever is found in it afterwards
    // comes from the interrupted run.
    test::TempDir out;
    const std::string answers =
        (test::fixtures_dir() / "assessment" / "typical_batch.json").string();
    const fs::path pdf = out / "rapport.pdf";
    const std::string program = cli();
    const std::string tmpdir = "TMPDIR=" + temp.path().string();
    const pid_t child = ::fork();
    if (child == 0) {
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, STDOUT_FILENO);
        ::dup2(null, STDERR_FILENO);
        // The environment is replaced as a whole, so the platform has to be named here: offscreen
        // lets Qt run without a display.
        char* const env[] = {const_cast<char*>(tmpdir.c_str()),
                             const_cast<char*>("QT_QPA_PLATFORM=offscreen"), nullptr};
        ::execle(program.c_str(), program.c_str(), "report", "--program-dir", app_dir().c_str(),
                 "--answers", answers.c_str(), "--out", pdf.c_str(), static_cast<char*>(nullptr),
                 env);
        ::_exit(127);
    }
    // The report program makes its private folder once it runs: then the CLI is ended.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    int raw = 0;
    bool seen = false;
    while (std::chrono::steady_clock::now() < deadline && !seen) {
        // A child that ends by itself before the folder is seen leaves the loop at once, and the
        // check below then fails without waiting out the 60 seconds.
        if (::waitpid(child, &raw, WNOHANG) == child) break;
        seen = !private_folders(temp.path()).empty();
    }
    ASSERT_TRUE(seen) << "the report program never started";
    ::kill(child, SIGTERM);
    ::waitpid(child, &raw, 0);
    // The program that was started has to end by SIGTERM itself, not with an exit code taken from
    // the report program.
    ASSERT_TRUE(WIFSIGNALED(raw)) << "status " << raw;
    EXPECT_EQ(WTERMSIG(raw), SIGTERM);
    // The report program took twice this for the whole report on this machine.
    std::this_thread::sleep_for(std::chrono::seconds(3));
    // A report program that had outlived its parent would have written the file during the pause.
    EXPECT_FALSE(fs::exists(pdf));
    // Listing the folder also finds a half-written file under another name, which the check on the
    // report's own name would miss.
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(out.path())) left.push_back(e.path().filename());
    // The message after the check is evaluated only when it fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(left.empty()) << left.front();
    EXPECT_TRUE(private_folders(temp.path()).empty());
#endif
}

}  // namespace
}  // namespace slik::cli
