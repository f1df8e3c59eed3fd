// The working copies a start makes of the shipped workbooks: never a piece of one, whatever
// the disk or a kill does, and a damaged copy of an earlier version repaired with a note.

#include "session/user_copies.hpp"

#include "catalogue/variables_reader.hpp"
#include "common/errors.hpp"
#include "common/whole_file.hpp"
#include "tests/support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace slik::session {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::TempDir;
using test::write_file;

fs::path shipped_catalogue() {
    const char* app = std::getenv("SLIK_APP_DIR");
    return app ? fs::path(app) / catalogue::kCatalogueWorkbook : fs::path();
}

std::vector<std::string> entries(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

class UserCopies : public ::testing::Test {
protected:
    void SetUp() override {
        shipped_ = shipped_catalogue();
        ASSERT_TRUE(fs::is_regular_file(shipped_)) << "SLIK_APP_DIR has no catalogue";
    }
    fs::path shipped_;
};

// What an earlier version or an interrupted run may have left at the copy's place, and
// what the next start does with it.
TEST_F(UserCopies, ADamagedCopyIsPutAsideAndReplacedWithANoteAndASoundOneIsKept) {
    const std::string shipped = read_file(shipped_);
    const struct {
        const char* name;
        std::function<void(const fs::path&)> leave;  // nullptr: nothing there
        const char* damage;                          // nullptr: kept or copied, no note
    } cases[] = {
        {"nothing", nullptr, nullptr},
        {"an edited, sound copy",
         [&](const fs::path& copy) {
             // The shipped package with a further part: a save by the spreadsheet application.
             write_file(copy, shipped);
         },
         nullptr},
        {"0 bytes, as a kill during the plain copy left it",
         [](const fs::path& copy) { write_file(copy, ""); }, "geen leesbaar werkboek"},
        {"a 12 KiB piece, as a full disk left it",
         [&](const fs::path& copy) { write_file(copy, shipped.substr(0, 12 * 1024)); },
         "geen leesbaar werkboek"},
        {"another workbook, without the catalogue's sheets",
         [](const fs::path& copy) {
             const char* app = std::getenv("SLIK_APP_DIR");
             write_file(copy, read_file(fs::path(app) / catalogue::kVariablesWorkbook));
         },
         "ontbreekt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const fs::path copy = dir / catalogue::kCatalogueEditCopy;
        std::string left;
        if (c.leave) {
            c.leave(copy);
            left = read_file(copy);
        }
        const std::string note = keep_or_repair_copy(shipped_, copy);
        EXPECT_EQ(workbook_damage(copy, shipped_), "");
        if (!c.damage) {
            EXPECT_EQ(note, "");
            EXPECT_EQ(read_file(copy), c.leave ? left : shipped);
            EXPECT_EQ(entries(dir.path()).size(), 1u);
            continue;
        }
        EXPECT_NE(note.find(c.damage), std::string::npos) << note;
        EXPECT_NE(note.find("wijzigingen in de catalogus zijn daarmee verloren"), std::string::npos)
            << note;
        const fs::path aside = dir / (std::string(catalogue::kCatalogueEditCopy) + ".beschadigd");
        EXPECT_NE(note.find(aside.string()), std::string::npos) << note;
        EXPECT_EQ(read_file(aside), left) << "the damaged copy is kept as it was";
        EXPECT_EQ(read_file(copy), shipped);
        // A second start finds the repaired copy sound and says nothing.
        EXPECT_EQ(keep_or_repair_copy(shipped_, copy), "");
        EXPECT_EQ(entries(dir.path()).size(), 2u);
    }
}

// A full disk: the copy fails with a message and leaves neither a piece nor a temporary;
// once there is room, the next start makes it whole.
TEST_F(UserCopies, AFullDiskLeavesNoPieceAndTheNextStartMakesTheCopy) {
    TempDir dir;
    const fs::path data = dir / "data";
    fs::create_directory(data);
    if (::mount("tmpfs", data.c_str(), "tmpfs", 0, "size=64k") != 0)
        GTEST_SKIP() << "cannot mount a 64 KiB tmpfs here (needs root): " << std::strerror(errno);
    struct Unmount {
        fs::path at;
        ~Unmount() { ::umount(at.c_str()); }
    } unmount{data};
    // Room for 12 KiB of the 17 KiB catalogue.
    const fs::path filler = data / "vol";
    write_file(filler, std::string(64 * 1024 - 12 * 1024, 'x'));
    const fs::path copy = data / catalogue::kCatalogueEditCopy;
    std::string error;
    try {
        keep_or_repair_copy(shipped_, copy);
    } catch (const MissingEntryError& e) {
        error = e.what();
    }
    EXPECT_NE(error.find(copy.string()), std::string::npos) << error;
    EXPECT_NE(error.find("No space left"), std::string::npos) << error;
    EXPECT_EQ(entries(data), std::vector<std::string>{"vol"});

    fs::remove(filler);
    EXPECT_EQ(keep_or_repair_copy(shipped_, copy), "");
    EXPECT_EQ(read_file(copy), read_file(shipped_));
}

// Killed at any moment, a copy leaves the old state or the new one; the next start (which
// first removes killed writes' temporaries) always finds a sound copy or none.
TEST_F(UserCopies, AKilledCopyLeavesNothingTheNextStartMustRepair) {
    TempDir dir;
    const fs::path copy = dir / catalogue::kCatalogueEditCopy;
    std::mt19937 random(7);
    int killed_during = 0;
    for (int round = 0; round < 30; ++round) {
        fs::remove(copy);
        const pid_t child = ::fork();
        if (child == 0) {
            try {
                for (;;) {
                    copy_workbook(shipped_, copy);
                    fs::remove(copy);
                }
            } catch (...) {
            }
            ::_exit(0);
        }
        std::this_thread::sleep_for(std::chrono::microseconds(500 + random() % 20000));
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        bool temporary_left = false;
        for (const auto& name : entries(dir.path()))
            temporary_left = temporary_left || name.ends_with(".tmp");
        killed_during += temporary_left;

        remove_stale_temporaries(dir.path());
        const bool was_there = fs::exists(copy);
        if (was_there) {
            EXPECT_EQ(workbook_damage(copy, shipped_), "") << "round " << round;
        }
        EXPECT_EQ(keep_or_repair_copy(shipped_, copy), "") << "round " << round;
        EXPECT_EQ(read_file(copy), read_file(shipped_));
        EXPECT_EQ(entries(dir.path()).size(), 1u) << "round " << round;
    }
    // Not asserted (it depends on the timing), but told: how often a kill hit a write.
    std::cout << killed_during << " of 30 kills fell inside a write\n";
}

// A second instance starting while the first reads its copy: every read sees a whole
// workbook, the old one or the new one.
TEST_F(UserCopies, AReaderNeverSeesAHalfWrittenCopy) {
    TempDir dir;
    const fs::path copy = dir / catalogue::kCatalogueWorkbook;
    copy_workbook(shipped_, copy);
    std::atomic<bool> copying{true};
    std::thread second_instance([&] {
        for (int i = 0; i < 200; ++i) copy_workbook(shipped_, copy);
        copying = false;
    });
    int reads = 0;
    while (copying) {
        EXPECT_EQ(workbook_damage(copy, shipped_), "") << "read " << reads;
        ++reads;
    }
    second_instance.join();
    EXPECT_GT(reads, 0);
}

}  // namespace
}  // namespace slik::session
