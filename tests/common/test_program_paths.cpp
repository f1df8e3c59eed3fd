/*
 * Checks where the program finds its data and settings and where it writes, for a program folder,
 * an install under a prefix and a lone executable folder. A made-up environment yields the user's
 * folders; these and a writability predicate go into resolve_program_paths, which is judged on
 * small directory trees under a temporary folder. Each tree has to be built before the call,
 * because the layout is recognised from what is on disk.
 */
#include "common/errors.hpp"
#include "common/program_paths.hpp"
#include "tests/support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <map>

namespace slik {
namespace {

namespace fs = std::filesystem;

// The map is moved into the returned closure, so the lookup stays valid after the argument is
// gone. A name not in the map gives nullopt, which keeps an unset variable apart from one set to
// an empty string.
Environment environment_of(std::map<std::string, std::string> variables) {
    return [variables = std::move(variables)](std::string_view name) -> std::optional<std::string> {
        const auto at = variables.find(std::string(name));
        if (at == variables.end()) return std::nullopt;
        return at->second;
    };
}

#ifndef _WIN32
TEST(ProgramPaths, UserFoldersFollowXdgWithTheHomeDefaults) {
    struct Case {
        std::map<std::string, std::string> environment;
        fs::path config;
        fs::path data;
    } cases[] = {
        {{{"HOME", "/home/an"}}, "/home/an/.config/slikwijzer", "/home/an/.local/share/slikwijzer"},
        {{{"HOME", "/home/an"}, {"XDG_CONFIG_HOME", "/cfg"}, {"XDG_DATA_HOME", "/data"}},
         "/cfg/slikwijzer",
         "/data/slikwijzer"},
        // A relative XDG value is not a base directory and counts as unset.
        {{{"HOME", "/home/an"}, {"XDG_DATA_HOME", "data"}},
         "/home/an/.config/slikwijzer",
         "/home/an/.local/share/slikwijzer"},
        {{}, "", ""},
    };
    // The last case has no variables at all: without HOME there is no base to build on, so both
    // folders must be empty rather than relative paths.
    for (const Case& c : cases) {
        const UserFolders folders = xdg_user_folders(environment_of(c.environment));
        EXPECT_EQ(folders.config_dir, c.config);
        EXPECT_EQ(folders.data_dir, c.data);
    }
}
#else
// %APPDATA% read as UTF-8, whatever the ANSI code page: a user named with letters outside it.
TEST(ProgramPaths, UserFoldersAreInAppDataOnWindows) {
    const UserFolders folders = xdg_user_folders(
        environment_of({{"APPDATA", "C:\\Users\\gebruiker \xC3\xA9\xC3\xA9n\\AppData\\Roaming"}}));
    // Built from a wide literal, so the expected path never passes through the ANSI code page: the
    // input bytes C3 A9 must have become U+00E9.
    const fs::path expected =
        fs::path(L"C:\\Users\\gebruiker \u00e9\u00e9n\\AppData\\Roaming") / "slikwijzer";
    EXPECT_EQ(folders.config_dir, expected);
    EXPECT_EQ(folders.data_dir, expected);
    // An unset and a relative APPDATA are treated alike: neither is a base directory, so the
    // folder stays empty.
    EXPECT_TRUE(xdg_user_folders(environment_of({})).data_dir.empty());
    EXPECT_TRUE(xdg_user_folders(environment_of({{"APPDATA", "relative"}})).data_dir.empty());
}

// Installed under Program Files, the program writes in the user's folder even when it could
// write beside itself (an administrator can); a folder elsewhere stays the program directory.
TEST(ProgramPaths, AProgramUnderProgramFilesWritesInTheUsersFolder) {
    const wchar_t* program_files = _wgetenv(L"ProgramFiles");
    ASSERT_NE(program_files, nullptr);
    const fs::path installed = fs::path(program_files) / "Slikwijzer";
    test::TempDir dir;
    for (const fs::path& app : {installed, dir / "draagbaar"}) {
        // An ordinary user may not create the folder under Program Files. The error code keeps
        // that from throwing, and the expectations have to hold without the folder too.
        std::error_code ec;
        fs::create_directories(app / "Local_scripts", ec);
        const ProgramPaths paths = resolve_program_paths(app, {dir / "config", dir / "userdata"},
                                                         [](const fs::path&) { return true; });
        EXPECT_EQ(paths.per_user, app == installed) << app;
        EXPECT_EQ(paths.writable_dir, app == installed ? dir / "userdata" : app) << app;
        fs::remove_all(installed, ec);
    }
}
#endif

// The two predicates replace the real writability check, so both outcomes can be had for one
// folder whatever rights the test process has. Keep user below dir: members are initialised in
// declaration order and user is built from dir.
class Layouts : public ::testing::Test {
protected:
    static bool writable(const fs::path&) { return true; }
    static bool read_only(const fs::path&) { return false; }
    test::TempDir dir;
    const UserFolders user{dir / "config", dir / "userdata"};
};

TEST_F(Layouts, ProgramDirectoryIsWrittenInPlaceWhenItCanBe) {
    const fs::path app = dir / "app";
    fs::create_directories(app / "Local_scripts" / "Benchmarks");

    const ProgramPaths here = resolve_program_paths(app, user, writable);
    EXPECT_FALSE(here.per_user);
    EXPECT_EQ(here.data_dir, app);
    EXPECT_EQ(here.writable_dir, app);
    EXPECT_EQ(here.charts_dir(), app / "Barcharts");
    EXPECT_EQ(here.icon_theme_dir, app / "icons");
    // The user's file comes last because a later settings file overrides an earlier one.
    EXPECT_EQ(here.settings_files,
              (std::vector<fs::path>{app / "settings.ini", dir / "config" / "settings.ini"}));

    // A folder install the user may not write to, as under Program Files.
    const ProgramPaths locked = resolve_program_paths(app, user, read_only);
    EXPECT_TRUE(locked.per_user);
    EXPECT_EQ(locked.data_dir, app);
    EXPECT_EQ(locked.writable_dir, dir / "userdata");
}

TEST_F(Layouts, InstalledUnderAPrefixAlwaysWritesInTheUsersFolder) {
    fs::create_directories(dir / "usr" / "bin");
    fs::create_directories(dir / "usr" / "share" / "slikwijzer" / "Local_scripts");

    // Also when the process could write there, as root can.
    const ProgramPaths installed = resolve_program_paths(dir / "usr" / "bin", user, writable);
    // The executable's folder is usr/bin, so the prefix is its parent usr, and the data is found
    // in share/slikwijzer below that. The predicate says yes here, yet the layout alone decides
    // for the user's folder.
    EXPECT_TRUE(installed.per_user);
    EXPECT_EQ(installed.data_dir, dir / "usr" / "share" / "slikwijzer");
    EXPECT_EQ(installed.writable_dir, dir / "userdata");
    EXPECT_EQ(installed.icon_theme_dir, dir / "usr" / "share" / "icons");
    EXPECT_EQ(installed.settings_files,
              (std::vector<fs::path>{dir / "usr" / "share" / "slikwijzer" / "settings.ini",
                                     dir / "usr" / "etc" / "slikwijzer" / "settings.ini",
                                     dir / "config" / "settings.ini"}));

    // Neither userdata nor Barcharts exists yet, so the call has to create the whole chain.
    prepare_writable_dir(installed);
    EXPECT_TRUE(fs::is_directory(dir / "userdata" / "Barcharts"));

    // Without a home there is nowhere to write, and start-up says so.
    const ProgramPaths homeless =
        resolve_program_paths(dir / "usr" / "bin", UserFolders{}, writable);
    EXPECT_TRUE(homeless.writable_dir.empty());
    // Of the three settings files above only the two under the prefix remain; without a config
    // folder the user's entry is left out instead of becoming a relative path.
    EXPECT_EQ(homeless.settings_files.size(), 2u);
    EXPECT_THROW(prepare_writable_dir(homeless), MissingEntryError);
}

TEST_F(Layouts, WithoutDataAnywhereTheExecutablesFolderIsTheProgramDirectory) {
    fs::create_directories(dir / "bin");
    const ProgramPaths paths = resolve_program_paths(dir / "bin", user, writable);
    EXPECT_FALSE(paths.per_user);
    EXPECT_EQ(paths.data_dir, dir / "bin");
}

TEST(ProgramPaths, WritabilityIsTriedInTheFolder) {
    test::TempDir dir;
    EXPECT_TRUE(folder_is_writable(dir.path()));
    // Whatever the check does in the folder must be gone afterwards. A missing folder counts as
    // not writable and is no error.
    EXPECT_TRUE(fs::is_empty(dir.path()));
    EXPECT_FALSE(folder_is_writable(dir / "missing"));
}

}  // namespace
}  // namespace slik
