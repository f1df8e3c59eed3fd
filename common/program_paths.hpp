#pragma once

// Where the program's files go: what ships (read only once installed) and what the program
// writes, decided once at start-up and handed to every part.

#include "common/settings.hpp"

#include <array>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace slik {

/// The sizes of the application icon in the hicolor theme, in pixels.
inline constexpr std::array<int, 8> application_icon_sizes{16, 24, 32, 48, 64, 128, 256, 512};

/// The icon file of one size below the icon theme folder: hicolor/NxN/apps/<application id>.png.
std::filesystem::path application_icon_file(int size);

/// The user's own folders for the program: settings and written data.
struct UserFolders {
    std::filesystem::path config_dir;
    std::filesystem::path data_dir;
};

/// The folders a desktop program uses when no toolkit tells it: on Windows %APPDATA%\slikwijzer
/// for both; elsewhere $XDG_CONFIG_HOME/slikwijzer and $XDG_DATA_HOME/slikwijzer, with
/// ~/.config and ~/.local/share when those are unset or not absolute. Empty paths when the
/// environment names no home at all.
UserFolders xdg_user_folders(const Environment& environment = process_environment);

struct ProgramPaths {
    /// What ships: the workbooks as shipped, Local_scripts/Benchmarks/, the picture folders,
    /// settings.default.ini and the system-wide settings.ini.
    std::filesystem::path data_dir;
    /// What the program writes: the event log file_dir.txt, update.txt, Barcharts/, the
    /// catalogue working copy (the user's edited catalogue) and the variables workbook. Empty
    /// when it would be the user's folder and the environment names no home.
    std::filesystem::path writable_dir;
    /// The root of the hicolor icon theme that holds the application icon.
    std::filesystem::path icon_theme_dir;
    /// Read in this order, a later one overriding an earlier one: the system-wide file, then
    /// (installed) the administrator's /etc/slikwijzer/settings.ini, then the user's.
    std::vector<std::filesystem::path> settings_files;
    /// true: the shipped files are not written; writable_dir is the user's data folder, the
    /// catalogue the user edited is kept there across runs and upgrades.
    bool per_user = false;

    /// Everything in one program directory, as the build tree has it and the tests make it.
    static ProgramPaths in_place(const std::filesystem::path& program_dir);

    std::filesystem::path charts_dir() const { return writable_dir / "Barcharts"; }
};

/// Whether a file can be created in the folder: tried, not guessed from permission bits, so
/// that read-only mounts and access control lists count.
bool folder_is_writable(const std::filesystem::path& folder);

/// The paths of a program whose executable lies in `executable_dir`:
/// - data beside the executable (Local_scripts/ there, as in the build tree or a Windows
///   folder install): that folder is the program directory; the program writes there when it
///   can and the folder is not among the system's installed programs (Program Files), else in
///   the user's data folder;
/// - data in ../share/slikwijzer (an installation under a prefix such as /usr): the data are
///   read there and the program always writes in the user's data folder, also when it runs
///   with the rights to write in the installed tree.
/// With neither, the executable's folder is taken as the program directory, and the loaders
/// name the files missing there.
ProgramPaths resolve_program_paths(
    const std::filesystem::path& executable_dir, const UserFolders& user,
    const std::function<bool(const std::filesystem::path&)>& can_write = folder_is_writable);

/// Creates writable_dir and its Barcharts/ folder. MissingEntryError naming the folder when
/// that fails or there is none.
void prepare_writable_dir(const ProgramPaths& paths);

/// One line for the diagnostic log: which folder is read, which is written, and why.
std::string describe(const ProgramPaths& paths);

}  // namespace slik
