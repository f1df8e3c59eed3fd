#include "common/whole_file.hpp"

#include "tests/support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <thread>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace slik {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::TempDir;
using test::write_file;

unsigned mode_of(const fs::path& p) {
    struct stat st;
    return ::stat(p.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0u;
}

bool is_temporary(const fs::path& p) {
    const std::string name = p.filename().string();
    return name.size() > 4 && name.front() == '.' && name.substr(name.size() - 4) == ".tmp";
}

struct KilledSave {
    std::optional<fs::path> temporary;  // nothing when the save finished before the kill
    bool always_private = true;         // every temporary seen had the target's mode
};

// A child saves a large file over target and is killed once its temporary holds some bytes;
// the folder is watched all along.
KilledSave kill_a_save(const fs::path& target) {
    const pid_t child = ::fork();
    if (child == 0) {
        const std::string big(256u << 20, 'x');
        try {
            write_file_atomically(target, big);
        } catch (...) {
        }
        ::_exit(0);
    }
    KilledSave result;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!result.temporary && std::chrono::steady_clock::now() < deadline) {
        std::error_code ec;
        for (fs::directory_iterator it(target.parent_path(), ec), end; !ec && it != end;
             it.increment(ec)) {
            if (!is_temporary(it->path())) continue;
            struct stat st;
            if (::stat(it->path().c_str(), &st) != 0) continue;
            if ((st.st_mode & 07777) != mode_of(target)) result.always_private = false;
            if (st.st_size > 0) {
                ::kill(child, SIGKILL);
                result.temporary = it->path();
                break;
            }
        }
        int status = 0;
        if (!result.temporary && ::waitpid(child, &status, WNOHANG) == child) {
            write_file(target, "oud");
            return result;
        }
    }
    if (!result.temporary) ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    if (result.temporary && !fs::exists(*result.temporary)) result.temporary.reset();
    return result;
}

TEST(AtomicSave, AKilledSaveLeavesOnlyAPrivateTemporaryThatTheNextStartOrSaveRemoves) {
    TempDir dir;
    const fs::path target = dir / "Catalogus_outline_edit.xlsx";
    write_file(target, "oud");
    ::chmod(target.c_str(), 0600);
    for (const bool at_start : {true, false}) {
        KilledSave killed;
        for (int attempt = 0; attempt < 5 && !killed.temporary; ++attempt)
            killed = kill_a_save(target);
        ASSERT_TRUE(killed.temporary) << "every save finished before it could be killed";
        EXPECT_TRUE(killed.always_private);
        EXPECT_EQ(mode_of(*killed.temporary), 0600u);
        EXPECT_EQ(read_file(target), "oud");

        if (at_start)
            remove_stale_temporaries(dir.path());
        else
            write_file_atomically(target, "nieuw");
        EXPECT_FALSE(fs::exists(*killed.temporary)) << (at_start ? "start" : "save");
    }
    EXPECT_EQ(read_file(target), "nieuw");
    EXPECT_EQ(mode_of(target), 0600u);
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir.path())) ++entries;
    EXPECT_EQ(entries, 1u);
}

TEST(AtomicSave, OnlyTheTemporariesOfKilledSavesAreRemoved) {
    TempDir dir;
    const struct {
        const char* name;
        bool removed;
    } cases[] = {{".Invul.xlsx.123.tmp", true},   {".update.txt.4294967295.tmp", true},
                 {".Invul.xlsx.tmp", false},      {".Invul.xlsx.12a.tmp", false},
                 {"Invul.xlsx.123.tmp", false},   {"..1.tmp", false},
                 {".Invul.xlsx.123.tmp~", false}, {".Invul.xlsx.123.TMP", false}};
    for (const auto& c : cases) write_file(dir / c.name, "x");
    fs::create_directory(dir / ".map.1.tmp");
    // A save still running holds a lock on its temporary.
    write_file(dir / ".1.x.png.77.tmp", "x");
    const int held = ::open((dir / ".1.x.png.77.tmp").c_str(), O_RDONLY);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);

    remove_stale_temporaries(dir.path());
    for (const auto& c : cases) EXPECT_EQ(fs::exists(dir / c.name), !c.removed) << c.name;
    EXPECT_TRUE(fs::is_directory(dir / ".map.1.tmp"));
    EXPECT_TRUE(fs::exists(dir / ".1.x.png.77.tmp"));
    ::close(held);
    remove_stale_temporaries(dir.path());
    EXPECT_FALSE(fs::exists(dir / ".1.x.png.77.tmp"));
}

// The start-up clears killed saves' temporaries while the update check may be saving: a
// temporary taken for a killed save's between its creation and its lock must not fail the save.
TEST(AtomicSave, SavesSucceedWhileAnotherThreadClearsKilledSavesTemporaries) {
    TempDir dir;
    std::atomic<bool> saving{true};
    std::thread clearing([&] {
        while (saving) remove_stale_temporaries(dir.path());
    });
    int failures = 0;
    for (int i = 0; i < 2000; ++i) {
        try {
            write_file_atomically(dir / "update.txt", "notice " + std::to_string(i));
        } catch (const std::exception&) {
            ++failures;
        }
    }
    saving = false;
    clearing.join();
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(read_file(dir / "update.txt"), "notice 1999");
}

TEST(AtomicSave, ANewFileFollowsTheUmaskAndAReplacedOneKeepsItsMode) {
    TempDir dir;
    const mode_t old_umask = ::umask(027);
    write_file_atomically(dir / "nieuw.txt", "a");
    ::umask(old_umask);
    EXPECT_EQ(mode_of(dir / "nieuw.txt"), 0640u);
    write_file(dir / "gedeeld.txt", "a");
    ::chmod((dir / "gedeeld.txt").c_str(), 0664);
    const mode_t strict = ::umask(077);
    write_file_atomically(dir / "gedeeld.txt", "b");
    ::umask(strict);
    EXPECT_EQ(mode_of(dir / "gedeeld.txt"), 0664u);
    EXPECT_EQ(read_file(dir / "gedeeld.txt"), "b");
}

}  // namespace
}  // namespace slik
