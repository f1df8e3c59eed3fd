#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace slik {

/// The bytes of a regular file of at most `limit` bytes, read whole. Its kind and size are
/// checked before a byte is read, and at most limit + 1 bytes are read, so a device, a FIFO or
/// a file that grows is refused at once. Nothing when it cannot be used, with the reason in
/// Dutch in why_not ("het is geen gewoon bestand maar een apparaat", "het is groter dan 4 MB",
/// the system's reason); callers name the file in their own error.
std::optional<std::string> read_whole_file(const std::filesystem::path& file, std::uint64_t limit,
                                           std::string& why_not);

/// "4 MB", "512 kB", "100 bytes": a limit as the messages name it.
std::string size_text(std::uint64_t bytes);

/// The file a write to `file` writes: `file` itself, or the file a symbolic link (a chain of
/// them) leads to, which may not exist yet. MissingEntryError in Dutch naming the path when it
/// is anything but a regular file or absent (a folder, a device, a FIFO, a socket), when its
/// folder does not exist, or when the links go round.
std::filesystem::path writable_target(const std::filesystem::path& file);

/// Writes bytes to the target (writable_target: a symbolic link is followed, and the file it
/// leads to is written) through a temporary ".NAME.N.tmp" in the target's folder, committed to
/// disk and renamed over the target: the old file stays intact on failure, no temporary
/// remains and nothing outside that folder changes. The temporary's name is shortened to fit
/// the file system's longest name. The temporary has the target's permissions from its first
/// byte (a new file gets 0666 less the umask). Temporaries of the same target that an earlier,
/// killed write left behind are removed first. MissingEntryError in Dutch naming the file when
/// a step fails.
void write_file_atomically(const std::filesystem::path& file, std::string_view bytes);

/// Removes the temporaries ".NAME.N.tmp" in folder that a killed write left behind, each noted
/// on the diagnostic log; a temporary whose write is still running stays. Nothing happens when
/// the folder cannot be read.
void remove_stale_temporaries(const std::filesystem::path& folder);

/// The same, for the temporaries of one target only.
void remove_stale_temporaries_of(const std::filesystem::path& file);

}  // namespace slik
