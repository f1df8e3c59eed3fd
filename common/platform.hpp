#pragma once

// The few calls that differ between operating systems, behind one interface. Everything else
// in the libraries uses std::filesystem or Qt.

#include <filesystem>

namespace slik::platform {

/// The running program's own file; `argv0` is what main() received, used where the system
/// has no better source.
std::filesystem::path executable_path(const char* argv0);

/// Whether this process may read the file, as the system's access check says.
bool may_read(const std::filesystem::path& file);

/// Whether opening the existing file for writing would be refused for lack of permission (a
/// read-only file or folder, or a file another program holds).
bool write_refused(const std::filesystem::path& file);

}  // namespace slik::platform
