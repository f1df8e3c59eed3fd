#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace slik {

/// The bytes of a file, read whole; nothing when it cannot be opened or the read fails.
/// Callers name the file in their own error.
std::optional<std::string> read_whole_file(const std::filesystem::path& file);

/// Writes bytes to a temporary file ".NAME.N.tmp" in the target's folder, flushes it and
/// renames it over the target; the old file stays intact on failure and no temporary file
/// remains. The temporary has the target's permissions from its first byte (a new file gets
/// 0666 less the umask). Temporaries of the same target that an earlier, killed save left
/// behind are removed first. MissingEntryError naming the file when a step fails.
void write_file_atomically(const std::filesystem::path& file, std::string_view bytes);

/// Removes the temporaries ".NAME.N.tmp" in folder that a killed save left behind, each noted
/// on the diagnostic log; a temporary whose save is still running (it holds a lock on it)
/// stays. Nothing happens when the folder cannot be read.
void remove_stale_temporaries(const std::filesystem::path& folder);

}  // namespace slik
