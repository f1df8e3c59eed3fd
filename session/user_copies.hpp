#pragma once

// The working copies of the shipped workbooks that a start makes (the catalogue's working
// copy, and installed the user's edited catalogue and variables workbook): made atomically and
// checked, so that no later start works on a piece of one.

#include <filesystem>
#include <string>

namespace slik::session {

/// Why the workbook cannot serve as a copy of `shipped` (in Dutch: it is no readable zip
/// package, or a sheet of the shipped one is missing), or empty when it can. A
/// password-protected workbook that the password does not open counts as sound: its read
/// names that problem.
std::string workbook_damage(const std::filesystem::path& file,
                            const std::filesystem::path& shipped);

/// Copies `shipped` over `copy`: read whole and checked (workbook_damage), written through a
/// temporary that is committed to disk and renamed (write_file_atomically), so that another
/// instance or a later start never sees a partial copy, and given the shipped file's
/// permissions. MissingEntryError in Dutch naming the file when the shipped one is damaged
/// or the copy cannot be made (the old copy, if any, then stays as it was).
void copy_workbook(const std::filesystem::path& shipped, const std::filesystem::path& copy);

/// The copy that is kept across runs (the user's edited catalogue): kept when sound, made
/// when absent; when damaged (a partial copy of an earlier version, a full disk), it is put
/// aside as "NAME.beschadigd" and made anew from the shipped one. The Dutch note for the
/// user naming what was lost and where the damaged copy now is; empty when nothing was
/// replaced.
std::string keep_or_repair_copy(const std::filesystem::path& shipped,
                                const std::filesystem::path& copy);

}  // namespace slik::session
