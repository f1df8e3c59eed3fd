/*
 * Maps a program directory to one mutex kept for the whole process, so two task locks on the same
 * folder wait for each other.
 */
#include "catalogue/workbook_lock.hpp"

#include "common/file_names.hpp"

#include <map>
#include <string>

namespace slik::catalogue {

namespace {
std::mutex& lock_for(const std::filesystem::path& dir) {
    static std::mutex registry_mutex;
    static std::map<std::string, std::mutex> registry;
    std::error_code ec;
    std::string key =
        utf8_of(std::filesystem::weakly_canonical(std::filesystem::absolute(dir, ec), ec));
    if (key.empty()) key = utf8_of(dir);
    key = ascii_lower(key);
    std::lock_guard lock(registry_mutex);
    // Map nodes stay put, so the reference outlives the registry lock.
    return registry[key];
}
}  // namespace

WorkbookTaskLock::WorkbookTaskLock(const std::filesystem::path& program_dir)
    : lock_(lock_for(program_dir)) {}

}  // namespace slik::catalogue
