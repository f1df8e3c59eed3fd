/*
 * Runs the event log against real files in temporary folders and reads the text back. records_of
 * turns a log into Record values: each line in the log format opens a record, and the lines after
 * it become that record's trace. Some tests throw inside this process, while one starts the crash
 * probe as a separate program twice, to see what successive runs leave in the same file. The frame
 * checks search for function names, so the functions that throw must keep their own stack frames.
 */
#include "notify/event_log.hpp"

#include "common/errors.hpp"
#include "notify/failure_trace.hpp"
#include "tests/support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <regex>
#include <sstream>
#include <thread>

#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace {

using slik::test::read_file;

// Group 1 is the hour, which needs brackets for its alternatives, so the level is group 2 and the
// message group 3.
const std::regex record_line(
    R"(\d{4}-\d{2}-\d{2} ([01]\d|2[0-3]):[0-5]\d:[0-5]\d,\d{3} - my_application - (\w+) - (.*))");

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// One failure record: its line, the trace header, the frames, and the kind with the message.
struct Record {
    std::string level, message;
    std::vector<std::string> trace;
};

// Trace lines carry no mark of their own: a line belongs to the latest record merely because it
// doesn't match record_line. A line before the first record is reported as a test failure, and
// reading goes on.
std::vector<Record> records_of(const std::string& text) {
    std::vector<Record> records;
    for (const auto& line : lines_of(text)) {
        std::smatch m;
        if (std::regex_match(line, m, record_line))
            records.push_back({m[2], m[3], {}});
        else if (!records.empty())
            records.back().trace.push_back(line);
        else
            ADD_FAILURE() << "a line before any record: " << line;
    }
    return records;
}

bool any_frame_names(const Record& r, const std::string& function) {
    for (const auto& l : r.trace)
        if (l.find(function) != std::string::npos) return true;
    return false;
}

// Without noinline the compiler could merge this into the calling test, and the name the tests
// search for would vanish from the trace.
[[gnu::noinline]] void read_the_catalogue() { throw slik::TypeError("text in a numeric cell"); }

// Returns the probe's exit code, or -1 when it could not be started or was ended by a signal. The
// probe exits with 1 after logging its failure, 2 on a wrong argument count and 0 if nothing was
// thrown.
int run_crash_probe(const std::filesystem::path& dir, const std::string& message) {
    std::string program = SLIK_CRASH_PROBE;
    // posix_spawn takes an array of non-const char pointers, so the arguments are copied into
    // strings that outlive the call.
    std::string d = dir.string(), m = message;
    char* argv[] = {program.data(), d.data(), m.data(), nullptr};
    pid_t pid = 0;
    if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, environ) != 0) return -1;
    int status = 0;
    // A signal can interrupt the wait before the child has ended; only that case is tried again.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(EventLog, ThresholdIsInfoAndLinesHaveTheFormat) {
    slik::test::TempDir dir;
    auto log = slik::notify::logger_error(dir.path());
    log->debug("dropped");
    log->info("kept");
    log->warn("warned");
    // The file is read while log still exists, so a record must reach the disk without the logger
    // being closed.
    const auto records = records_of(read_file(dir / "file_dir.txt"));
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].level, "INFO");
    EXPECT_EQ(records[0].message, "kept");
    EXPECT_EQ(records[1].level, "WARNING");
}

TEST(EventLog, FailureRecordIsFollowedByTheTraceFromTheThrowPoint) {
    slik::test::TempDir dir;
    auto log = slik::notify::logger_error(dir.path());
    try {
        read_the_catalogue();
    } catch (...) {
        slik::notify::log_failure(*log, std::current_exception());
    }
    const auto records = records_of(read_file(dir / "file_dir.txt"));
    ASSERT_EQ(records.size(), 1u);
    const Record& r = records[0];
    EXPECT_EQ(r.level, "ERROR");
    EXPECT_EQ(r.message, "text in a numeric cell");
    // Header, at least one frame, and the kind with the message: this makes size() - 2 below the
    // index of a frame.
    ASSERT_GE(r.trace.size(), 3u);
    EXPECT_EQ(r.trace.front(), "Trace (most recent call last):");
    EXPECT_EQ(r.trace.back(), "slik::TypeError: text in a numeric cell");
    // The throw point is the last call before the kind and message.
    EXPECT_NE(r.trace[r.trace.size() - 2].find("read_the_catalogue"), std::string::npos)
        << r.trace[r.trace.size() - 2];
    // GoogleTest builds the class name of a test from the suite and test names, so the test body's
    // own frame contains this text.
    EXPECT_TRUE(any_frame_names(r, "EventLog_FailureRecordIsFollowedByTheTraceFromTheThrowPoint"));
}

TEST(EventLog, FailureCarriedFromAnotherThreadKeepsItsThrowPoint) {
    std::exception_ptr failure;
    std::thread worker([&] {
        try {
            read_the_catalogue();
        } catch (...) {
            failure = std::current_exception();
        }
    });
    // The join makes the worker's write to failure visible here; the exception_ptr keeps the
    // exception alive after its thread has ended.
    worker.join();
    const std::string trace = slik::notify::failure_trace(failure);
    EXPECT_NE(trace.find("read_the_catalogue"), std::string::npos) << trace;
    EXPECT_EQ(slik::notify::failure_kind(failure), "slik::TypeError");
}

TEST(EventLog, WithoutRecordingTheTraceIsThatOfTheReportAndSaysSo) {
    slik::notify::set_throw_traces(false);
    std::string trace;
    try {
        read_the_catalogue();
    } catch (...) {
        trace = slik::notify::failure_trace(std::current_exception());
    }
    // The switch outlives this test, so it goes back on before the checks, for the tests that need
    // a recorded throw point.
    slik::notify::set_throw_traces(true);
    EXPECT_NE(trace.find("throw point was not recorded"), std::string::npos) << trace;
    EXPECT_NE(trace.find("WithoutRecordingTheTrace"), std::string::npos) << trace;
    EXPECT_NE(trace.find("slik::TypeError: text in a numeric cell"), std::string::npos);

    // A thrown int has no what() and no base class, yet its kind must still be named.
    try {
        throw 42;
    } catch (...) {
        EXPECT_EQ(slik::notify::failure_kind(std::current_exception()), "int");
    }
}

TEST(EventLog, TwoRunsLeaveBothRecordsEachWithItsTrace) {
    slik::test::TempDir dir;
    slik::test::write_file(dir / "file_dir.txt", "");
    // Exit code 1 shows that the probe reached its handler. A second run that truncated the file
    // would leave one record instead of two.
    ASSERT_EQ(run_crash_probe(dir.path(), "benchmark dataset one is missing"), 1);
    ASSERT_EQ(run_crash_probe(dir.path(), "benchmark dataset two is missing"), 1);

    const auto records = records_of(read_file(dir / "file_dir.txt"));
    ASSERT_EQ(records.size(), 2u);
    const char* messages[] = {"benchmark dataset one is missing",
                              "benchmark dataset two is missing"};
    for (int i = 0; i < 2; ++i) {
        const Record& r = records[i];
        EXPECT_EQ(r.level, "ERROR");
        EXPECT_EQ(r.message, messages[i]);
        ASSERT_GE(r.trace.size(), 3u);
        EXPECT_EQ(r.trace.front(), "Trace (most recent call last):");
        EXPECT_EQ(r.trace.back(), std::string("slik::MissingEntryError: ") + messages[i]);
        EXPECT_TRUE(any_frame_names(r, "open_benchmark_set"));
        // Frames run from the oldest call to the newest, so main comes right after the header.
        EXPECT_NE(r.trace[1].find("main"), std::string::npos) << r.trace[1];
    }
}

TEST(EventLog, UnopenableFileFailsTheSetUp) {
    slik::test::TempDir dir;
    // A folder with the log's name makes opening the file fail, whatever rights the user running
    // the tests has.
    std::filesystem::create_directory(dir / "file_dir.txt");
    EXPECT_THROW(slik::notify::logger_error(dir.path()), slik::MissingEntryError);
}

}  // namespace
