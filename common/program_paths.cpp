/*
 * Works out where the program reads its data, writes its files and looks for settings.
 * resolve_program_paths chooses between a program folder that carries its own data and a
 * PREFIX/share installation, then decides whether writing goes there or to the user's folders,
 * which xdg_user_folders derives from the environment. An empty path stands for a folder the
 * environment does not name; it is passed along and turned into an error only by
 * prepare_writable_dir, to be called before files are written.
 */
#include "common/program_paths.hpp"

#include "common/platform.hpp"
#include "common/errors.hpp"
#include "common/file_names.hpp"
#include "common/version.hpp"

#include <fstream>
#include <optional>
#include <random>
#include <system_error>

namespace slik {

namespace fs = std::filesystem;

namespace {

constexpr const char* folder_name = "slikwijzer";

// The Local_scripts folder is the mark of a data folder; an unreadable path counts as having none.
bool holds_data(const fs::path& dir) {
    std::error_code ec;
    return fs::is_directory(dir / "Local_scripts", ec);
}

// A relative value counts as unset, as it would otherwise depend on the current folder.
fs::path absolute_or_empty(const std::optional<std::string>& value) {
    if (!value || value->empty()) return {};
    fs::path p = path_from_utf8(*value);
    return p.is_absolute() ? p : fs::path();
}

}  // namespace

// Relative to an icon theme folder: size 48 gives hicolor/48x48/apps/ and the file name.
fs::path application_icon_file(int size) {
    const std::string pixels = std::to_string(size);
    return fs::path("hicolor") / (pixels + "x" + pixels) / "apps" /
           (std::string(application_id) + ".png");
}

UserFolders xdg_user_folders(const Environment& environment) {
    UserFolders folders;
#ifdef _WIN32
    const fs::path appdata = absolute_or_empty(environment("APPDATA"));
    if (!appdata.empty()) folders.config_dir = folders.data_dir = appdata / folder_name;
#else
    const fs::path home = absolute_or_empty(environment("HOME"));
    fs::path config = absolute_or_empty(environment("XDG_CONFIG_HOME"));
    fs::path data = absolute_or_empty(environment("XDG_DATA_HOME"));
    // Reached also when XDG_CONFIG_HOME is relative. With HOME=/home/me the result is
    // /home/me/.config/slikwijzer; without HOME the folder stays empty.
    if (config.empty() && !home.empty()) config = home / ".config";
    if (data.empty() && !home.empty()) data = home / ".local" / "share";
    if (!config.empty()) folders.config_dir = config / folder_name;
    if (!data.empty()) folders.data_dir = data / folder_name;
#endif
    return folders;
}

ProgramPaths ProgramPaths::in_place(const fs::path& program_dir) {
    ProgramPaths paths;
    paths.data_dir = program_dir;
    paths.writable_dir = program_dir;
    paths.icon_theme_dir = program_dir / "icons";
    paths.settings_files = {program_dir / settings_file_name};
    return paths;
}

// Tries a real write, which also meets read-only volumes and access lists. The random suffix keeps
// simultaneous probes apart.
bool folder_is_writable(const fs::path& folder) {
    std::random_device rd;
    const fs::path probe = folder / (".slikwijzer-write-test-" + std::to_string(rd()));
    {
        std::ofstream out(probe, std::ios::binary | std::ios::trunc);
        if (!out) return false;
    }
    // The block above has closed the stream, as Windows does not delete a file the runtime still
    // has open.
    std::error_code ec;
    fs::remove(probe, ec);
    return true;
}

ProgramPaths resolve_program_paths(const fs::path& executable_dir, const UserFolders& user,
                                   const std::function<bool(const fs::path&)>& can_write) {
    // Purely textual: /usr/bin gives /usr/share, without following links.
    const fs::path prefix_share = (executable_dir / ".." / "share").lexically_normal();
    const fs::path installed_data = prefix_share / folder_name;
    ProgramPaths paths;
    // Data beside the executable wins over installed data.
    if (!holds_data(executable_dir) && holds_data(installed_data)) {
        paths.data_dir = installed_data;
        paths.icon_theme_dir = prefix_share / "icons";
        paths.per_user = true;
    } else {
        paths.data_dir = executable_dir;
        paths.icon_theme_dir = executable_dir / "icons";
        // can_write is not called for an installed programs folder, so no probe is attempted
        // there.
        paths.per_user =
            platform::in_installed_programs_folder(executable_dir) || !can_write(executable_dir);
    }
    paths.writable_dir = paths.per_user ? user.data_dir : paths.data_dir;
    paths.settings_files = {paths.data_dir / settings_file_name};
    // The administrator's file, a conffile of the package: /etc for /usr, else PREFIX/etc.
    if (paths.data_dir == installed_data) {
        // /usr/share leads to /etc/slikwijzer, /opt/x/share to /opt/x/etc/slikwijzer.
        const fs::path prefix = prefix_share.parent_path();
        paths.settings_files.push_back((prefix == "/usr" ? fs::path("/etc") : prefix / "etc") /
                                       folder_name / settings_file_name);
    }
    if (!user.config_dir.empty())
        paths.settings_files.push_back(user.config_dir / settings_file_name);
    return paths;
}

void prepare_writable_dir(const ProgramPaths& paths) {
    if (paths.writable_dir.empty())
        throw MissingEntryError("the program folder " + utf8_of(paths.data_dir) +
                                " is not written to and the environment names no home folder "
                                "to keep the user's files in");
    std::error_code ec;
    // Creates missing parents too; a folder that already exists is no error.
    fs::create_directories(paths.charts_dir(), ec);
    if (ec)
        throw MissingEntryError("cannot create the folder " + utf8_of(paths.charts_dir()) + ": " +
                                ec.message());
}

std::string describe(const ProgramPaths& paths) {
    return "program files: data read from " + utf8_of(paths.data_dir) + ", files written to " +
           utf8_of(paths.writable_dir) +
           (paths.per_user ? " (the user's folder: the program folder is installed or read-only)"
                           : " (the program folder)");
}

}  // namespace slik
