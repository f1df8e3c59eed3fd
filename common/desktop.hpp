#pragma once

// What the program asks of the desktop system it runs on, and the texts the system hands it
// (arguments, environment) as UTF-8 on every system. One implementation file per system:
// desktop_posix.cpp, desktop_win.cpp.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace slik::desktop {

/// Before the first window: the program lays itself out in each monitor's physical pixels.
/// On Windows per-monitor DPI awareness version 2; nothing to declare elsewhere.
void declare_dpi_awareness();

/// Whether the folder lies where the system keeps installed programs (Program Files and the
/// per-user programs folder on Windows). A program there writes in the user's folder even when
/// it could write beside itself, as an administrator can. Elsewhere an installation is told by
/// its ../share folder instead, and this is false.
bool in_installed_programs_folder(const std::filesystem::path& folder);

/// The program's arguments after its name, in UTF-8 (on Windows from the wide command line:
/// the narrow argv holds the ANSI code page's approximation of a name).
std::vector<std::string> utf8_arguments(int argc, char** argv);

/// An environment variable's value in UTF-8, nullopt when unset.
std::optional<std::string> utf8_environment(std::string_view name);

}  // namespace slik::desktop
