/*
 * Tries the whole-file writer and reader on a real file system. A save fills a hidden temporary
 * beside its target and then puts it in the target's place, so the tests kill a save halfway in a
 * child process, run saves against the clean-up, and offer many kinds of target. Leftovers are
 * told from running saves by their name and by a lock, and are cleared both by
 * remove_stale_temporaries and by the next save of the same target. Reads are checked for refusing
 * by kind and size.
 */
#include "common/whole_file.hpp"

#include "tests/support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

namespace slik {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::TempDir;
using test::write_file;

// Follows links and keeps the set-id and sticky bits with the permissions. A path that cannot be
// examined gives 0, so a vanished file fails a comparison with a mode such as 0600.
unsigned mode_of(const fs::path& p) {
    struct stat st;
    return ::stat(p.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0u;
}

// Wider than the rule of the clean-up: no number is required, so .Invul.xlsx.tmp counts here
// although the clean-up leaves it. The length test comes first because size() - 4 would wrap
// around on a shorter name.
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
    // The child must leave through _exit whatever happens. Returning or throwing would run the
    // parent's test code a second time, including the destructor of the temporary folder.
    if (child == 0) {
        // 256 MiB makes the write last long enough for the parent to catch it halfway.
        const std::string big(256u << 20, 'x');
        try {
            write_file_atomically(target, big);
        } catch (...) {
        }
        ::_exit(0);
    }
    KilledSave result;
    // Ends the watch if no temporary with bytes in it ever shows up.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!result.temporary && std::chrono::steady_clock::now() < deadline) {
        std::error_code ec;
        // The folder changes while it is listed, so the error-code forms are used: a failed step
        // ends this round, and the outer loop starts a new one.
        for (fs::directory_iterator it(target.parent_path(), ec), end; !ec && it != end;
             it.increment(ec)) {
            if (!is_temporary(it->path())) continue;
            struct stat st;
            // The temporary may be gone between the listing and this call; that is no finding, so
            // it is passed over.
            if (::stat(it->path().c_str(), &st) != 0) continue;
            // Judged before the size, so a temporary that is still empty is checked too: one
            // created with wider rights and narrowed later can be caught here.
            if ((st.st_mode & 07777) != mode_of(target)) result.always_private = false;
            // Waits for the first bytes, so that what the kill leaves behind is a half-written
            // file.
            if (st.st_size > 0) {
                ::kill(child, SIGKILL);
                result.temporary = it->path();
                break;
            }
        }
        int status = 0;
        // WNOHANG returns the child's id only if it has already ended. It is then reaped, so the
        // function returns here without reaching the second waitpid, and the target gets its old
        // text back for the next attempt.
        if (!result.temporary && ::waitpid(child, &status, WNOHANG) == child) {
            write_file(target, "oud");
            return result;
        }
    }
    // Without a temporary the child has not been signalled yet, and waiting for it would last as
    // long as its save.
    if (!result.temporary) ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    // The save may have completed between the stat and the signal. Its temporary is then gone, and
    // an empty result makes the caller try again.
    if (result.temporary && !fs::exists(*result.temporary)) result.temporary.reset();
    return result;
}

TEST(AtomicSave, AKilledSaveLeavesOnlyAPrivateTemporaryThatTheNextStartOrSaveRemoves) {
    TempDir dir;
    const fs::path target = dir / "Catalogus_outline_edit.xlsx";
    write_file(target, "oud");
    ::chmod(target.c_str(), 0600);
    // The order matters: the clean-up round leaves the target at "oud", which the second round
    // expects again, while the save in that round replaces it.
    for (const bool at_start : {true, false}) {
        KilledSave killed;
        // Catching a save halfway is a race, so a round gets up to five attempts.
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
    // Only the target may be left, whatever name a leftover might have.
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir.path())) ++entries;
    EXPECT_EQ(entries, 1u);
}

TEST(AtomicSave, OnlyTheTemporariesOfKilledSavesAreRemoved) {
    TempDir dir;
    // A leftover is a dot, a target name, a dot, digits only and .tmp in lower case. So 12a is no
    // number, and "..1.tmp" has no target name between its dots.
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
    // A flock belongs to the open file description, not to the process, so the clean-up meets this
    // lock even though it runs in the same process.
    const int held = ::open((dir / ".1.x.png.77.tmp").c_str(), O_RDONLY);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);

    remove_stale_temporaries(dir.path());
    for (const auto& c : cases) EXPECT_EQ(fs::exists(dir / c.name), !c.removed) << c.name;
    EXPECT_TRUE(fs::is_directory(dir / ".map.1.tmp"));
    EXPECT_TRUE(fs::exists(dir / ".1.x.png.77.tmp"));
    ::close(held);
    // With the descriptor closed the lock is gone and the same name is now removed, which shows
    // that the lock was what kept it.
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
        // Failures are counted instead of let through: an exception leaving this scope would
        // destroy a thread that is still joinable, and that ends the whole program.
        try {
            write_file_atomically(dir / "update.txt", "notice " + std::to_string(i));
        } catch (const std::exception&) {
            ++failures;
        }
    }
    // Has to come before the join, since the other thread loops until it sees this flag.
    saving = false;
    clearing.join();
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(read_file(dir / "update.txt"), "notice 1999");
}

TEST(AtomicSave, ANewFileFollowsTheUmaskAndAReplacedOneKeepsItsMode) {
    TempDir dir;
    // The umask holds for the whole process, so it is put back right after the save. With 027 a
    // new file gets 0666 & ~027 = 0640.
    const mode_t old_umask = ::umask(027);
    write_file_atomically(dir / "nieuw.txt", "a");
    ::umask(old_umask);
    EXPECT_EQ(mode_of(dir / "nieuw.txt"), 0640u);
    write_file(dir / "gedeeld.txt", "a");
    ::chmod((dir / "gedeeld.txt").c_str(), 0664);
    // By this umask a new file would get 0600; the 0664 of the replaced file must win.
    const mode_t strict = ::umask(077);
    write_file_atomically(dir / "gedeeld.txt", "b");
    ::umask(strict);
    EXPECT_EQ(mode_of(dir / "gedeeld.txt"), 0664u);
    EXPECT_EQ(read_file(dir / "gedeeld.txt"), "b");
}

std::vector<std::string> entries(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename());
    // A directory is listed in no fixed order, so only sorted lists can be compared.
    std::sort(names.begin(), names.end());
    return names;
}

// Returns an empty string when nothing is thrown, which the callers read as success.
std::string error_of(const std::function<void()>& write) {
    try {
        write();
    } catch (const std::exception& e) {
        return e.what();
    }
    return {};
}

// A folder this process cannot write in, even as root: a read-only mount. Nothing when the
// system allows neither.
bool make_read_only_folder(const fs::path& folder) {
    fs::create_directory(folder);
    ::chmod(folder.c_str(), 0555);
    // Permission bits do not stop root, so a trial file shows whether they hold for this process.
    // If it can be created, it is removed again and a read-only tmpfs is mounted over the folder,
    // which the caller must unmount.
    const fs::path probe = folder / "probe";
    const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    if (fd < 0) return true;
    ::close(fd);
    ::unlink(probe.c_str());
    return ::mount("tmpfs", folder.c_str(), "tmpfs", MS_RDONLY, "size=16k") == 0;
}

// Every kind of path an output may be given: each is written as documented or refused with a
// message naming the path, and nothing else in the folders changes.
TEST(SafeWriter, EveryKindOfTargetIsWrittenAsDocumentedOrRefused) {
    TempDir dir;
    const fs::path elsewhere = dir / "elders";
    fs::create_directory(elsewhere);
    enum class Expect { written, written_through_link, refused };
    // make builds the starting state in the case's own folder. An empty path from it means that
    // the system did not allow this state, and the case is then reported as not tried.
    struct Case {
        std::string name;
        std::function<fs::path(const fs::path&)> make;  // returns the path given to the writer
        Expect expect;
        std::string refusal;  // a part of the message
    };
    // 245 + 5 = 250 bytes fits the limit of 255, but the dots, a number and .tmp around it do not,
    // so the temporary needs a shorter name.
    const std::string long_name = std::string(245, 'n') + ".xlsx";
    const std::vector<Case> cases = {
        {"regular file",
         [](const fs::path& f) {
             write_file(f / "uitvoer.csv", "oud");
             return f / "uitvoer.csv";
         },
         Expect::written, ""},
        {"absent", [](const fs::path& f) { return f / "nieuw.csv"; }, Expect::written, ""},
        {"symlink",
         [&](const fs::path& f) {
             write_file(elsewhere / "doel.csv", "oud");
             fs::create_symlink(elsewhere / "doel.csv", f / "koppeling.csv");
             return f / "koppeling.csv";
         },
         Expect::written_through_link, ""},
        {"dangling symlink",
         [&](const fs::path& f) {
             // A relative link counts from the folder that holds it, not from the working
             // directory, and the writer has to resolve it that way.
             fs::create_symlink("../elders/nog-niet.csv", f / "los.csv");
             return f / "los.csv";
         },
         Expect::written_through_link, ""},
        {"symlink into a missing folder",
         [](const fs::path& f) {
             fs::create_symlink(f / "geen-map" / "x.csv", f / "weg.csv");
             return f / "weg.csv";
         },
         Expect::refused, "bestaat niet"},
        {"device node",
         [](const fs::path& f) {
             // The null device's numbers: what a kernel refuses, the test skips.
             if (::mknod((f / "null").c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0)
                 return fs::path();
             return f / "null";
         },
         Expect::refused, "apparaat"},
        {"symlink to a device",
         [](const fs::path& f) {
             fs::create_symlink("/dev/null", f / "naar-null.xlsx");
             return f / "naar-null.xlsx";
         },
         Expect::refused, "apparaat"},
        {"FIFO",
         [](const fs::path& f) {
             ::mkfifo((f / "pijp").c_str(), 0600);
             return f / "pijp";
         },
         Expect::refused, "FIFO"},
        {"folder",
         [](const fs::path& f) {
             fs::create_directory(f / "map.pdf");
             return f / "map.pdf";
         },
         Expect::refused, "map"},
        {"250-byte name", [&](const fs::path& f) { return f / long_name; }, Expect::written, ""},
        {"read-only folder",
         [](const fs::path& f) {
             if (!make_read_only_folder(f / "alleen-lezen")) return fs::path();
             return f / "alleen-lezen" / "uitvoer.csv";
         },
         Expect::refused, "kan niet gemaakt worden"},
    };
    std::string not_made;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The position in the table numbers the folder, so c must stay a reference into cases for
        // the subtraction to hold.
        const fs::path folder = dir / ("geval-" + std::to_string(&c - cases.data()));
        fs::create_directory(folder);
        const fs::path given = c.make(folder);
        if (given.empty()) {
            not_made += " " + c.name + ";";
            continue;
        }
        // Taken after make has run, so that the files it set up are not mistaken for changes by
        // the writer.
        const auto before = entries(folder);
        const auto before_elsewhere = entries(elsewhere);
        // Looks at the path itself without following a link, so a link replaced by a regular file
        // would be noticed.
        const fs::file_type type_before = fs::symlink_status(given).type();
        const std::string error = error_of([&] { write_file_atomically(given, "nieuw"); });
        switch (c.expect) {
        case Expect::written:
            EXPECT_EQ(error, "");
            EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(given)));
            EXPECT_EQ(read_file(given), "nieuw");
            // Where the folder was empty the target is new and the count goes from 0 to 1; where
            // it existed, it stays at 1.
            EXPECT_EQ(entries(folder).size(), before.size() + (before.empty() ? 1 : 0));
            EXPECT_EQ(entries(elsewhere), before_elsewhere);
            break;
        case Expect::written_through_link:
            EXPECT_EQ(error, "");
            EXPECT_TRUE(fs::is_symlink(given)) << "the link stays a link";
            EXPECT_EQ(read_file(fs::canonical(given)), "nieuw");
            EXPECT_EQ(entries(folder), before) << "the link's folder is unchanged";
            EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(fs::canonical(given))));
            break;
        case Expect::refused:
            // The message must name the path as it was given, so for a link the link and not what
            // it points to.
            EXPECT_NE(error.find(given.string()), std::string::npos) << error;
            EXPECT_NE(error.find(c.refusal), std::string::npos) << error;
            EXPECT_EQ(fs::symlink_status(given).type(), type_before) << error;
            EXPECT_EQ(entries(folder), before);
            EXPECT_EQ(entries(elsewhere), before_elsewhere);
            break;
        }
        for (const auto& name : entries(given.parent_path()))
            EXPECT_FALSE(is_temporary(given.parent_path() / name)) << name;
        // A mounted folder cannot be removed, so this has to happen before the temporary folder is
        // cleaned up. Where the permission bits were enough nothing is mounted, and the failing
        // call is ignored.
        if (c.name == "read-only folder") ::umount(given.parent_path().c_str());
    }
    // A process with the rights for it could have put a regular file in the place of the device
    // behind the link.
    EXPECT_TRUE(fs::is_character_file("/dev/null"));
    // mknod and mount need root (or a user namespace); the other cases ran all the same.
    if (!not_made.empty()) GTEST_SKIP() << "not made on this system, so not tried:" << not_made;
}

TEST(SafeWriter, ATemporaryOfALongNameIsShortenedAndStillTakenForItsTargetsWhenStale) {
    TempDir dir;
    const std::string name = std::string(250, 'a');
    write_file(dir / name, "oud");
    // As a killed write of this target left it: the name shortened to fit 255 bytes.
    const std::string stale = "." + std::string(239, 'a') + ".1234567890.tmp";
    // The dot, 239 letters, the dot with ten digits and .tmp make 1 + 239 + 11 + 4 = 255, exactly
    // the longest name allowed.
    ASSERT_EQ(stale.size(), 255u);
    write_file(dir / stale, "half");
    // Another target's temporary with the same beginning stays.
    write_file(dir / (std::string(240, 'a') + "b"), "ander");
    // At 249 bytes this name is not shortened and still holds the whole name of the other target,
    // so a shared beginning is not enough to claim it.
    const std::string other = "." + std::string(240, 'a') + "b.42.tmp";
    write_file(dir / other, "half");
    write_file_atomically(dir / name, "nieuw");
    EXPECT_EQ(read_file(dir / name), "nieuw");
    EXPECT_FALSE(fs::exists(dir / stale));
    EXPECT_TRUE(fs::exists(dir / other));
}

// Whole-file reads look at the kind and the size before reading: a device or a FIFO is
// refused at once, and a file larger than the limit is not read.
TEST(WholeFileRead, KindAndSizeAreCheckedBeforeAByteIsRead) {
    TempDir dir;
    write_file(dir / "klein.ini", "a=1\n");
    write_file(dir / "groot.ini", std::string(2048, 'x'));
    fs::create_symlink("/dev/zero", dir / "nul.slikwijzer");
    ::mkfifo((dir / "pijp.ini").c_str(), 0600);
    fs::create_directory(dir / "map.ini");
    const struct {
        const char* name;
        const char* reason;  // empty: read
    } cases[] = {{"klein.ini", ""},
                 {"groot.ini", "het is groter dan 1 kB"},
                 {"nul.slikwijzer", "apparaat"},
                 {"pijp.ini", "FIFO"},
                 {"map.ini", "map"},
                 {"ontbreekt.ini", "bestaat niet"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string why_not;
        const auto start = std::chrono::steady_clock::now();
        const auto bytes = read_whole_file(dir / c.name, 1024, why_not);
        // Bounds the time for each case: the device behind nul.slikwijzer has no end, so reading
        // on until it stops would never finish.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
        if (*c.reason == '\0') {
            ASSERT_TRUE(bytes) << why_not;
            EXPECT_EQ(*bytes, "a=1\n");
        } else {
            EXPECT_FALSE(bytes);
            EXPECT_NE(why_not.find(c.reason), std::string::npos) << why_not;
        }
    }
    std::string why_not;
    // The limit is inclusive: 2048 bytes are read with a limit of 2048, while the same file was
    // refused at 1024.
    EXPECT_EQ(read_whole_file(dir / "groot.ini", 2048, why_not).value_or(""),
              std::string(2048, 'x'));
}

}  // namespace
}  // namespace slik
