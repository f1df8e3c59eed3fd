#include "cli/private_folder.hpp"

#include "common/diagnostic_log.hpp"
#include "common/errors.hpp"
#include "common/file_names.hpp"
#include "common/platform.hpp"
#include "common/whole_file.hpp"

#include <algorithm>
#include <chrono>
#include <mutex>
#include <random>
#include <string>
#include <vector>

namespace slik::cli {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view folder_prefix = "slikwijzer-cli-";
// Held open by the run for as long as the folder is in use.
constexpr std::string_view in_use_file = ".in-use";

struct Registry {
    std::mutex mutex;
    std::vector<fs::path> folders;
    std::vector<fs::path> outputs;
};

// Never destroyed: the signal thread may still use it while the process exits.
Registry& registry() {
    static Registry* r = new Registry;
    return *r;
}

// Reports errors through the code instead of throwing, since an exception in the signal thread
// would end the process before the other folders were removed.
void remove_folder(const fs::path& folder) {
    // A file the run creates at the same moment may keep the folder from going at once.
    for (int attempt = 0; attempt < 10; ++attempt) {
        std::error_code ec;
        fs::remove_all(folder, ec);
        if (!fs::exists(folder, ec)) return;
    }
}

// A folder being made has no held file for a moment; one without it is taken for abandoned
// only when it is older than any such moment.
bool abandoned(const fs::path& folder) {
    std::error_code ec;
    const fs::path held = folder / in_use_file;
    if (fs::exists(held, ec)) return !platform::file_is_held(held);
    const auto written = fs::last_write_time(folder, ec);
    return !ec && fs::file_time_type::clock::now() - written > std::chrono::minutes(1);
}

}  // namespace

void remove_abandoned_private_folders() {
    const fs::path temp = platform::temporary_folder();
    if (temp.empty()) return;
    std::error_code ec;
    for (fs::directory_iterator it(temp, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path folder = it->path();
        if (!utf8_of(folder.filename()).starts_with(folder_prefix)) continue;
        if (!platform::is_own_private_folder(folder) || !abandoned(folder)) continue;
        remove_folder(folder);
        diagnostic_log().info("removed {}, left behind by a run that was killed", utf8_of(folder));
    }
}

void remove_private_folders_on_signal() {
    platform::on_termination_signal([] {
        std::lock_guard lock(registry().mutex);
        for (const fs::path& folder : registry().folders) remove_folder(folder);
        registry().folders.clear();
        for (const fs::path& file : registry().outputs) remove_stale_temporaries_of(file);
    });
    remove_abandoned_private_folders();
}

PrivateFolder::PrivateFolder() {
    const fs::path temp = platform::temporary_folder();
    if (temp.empty()) throw MissingEntryError("er is geen map voor tijdelijke bestanden");
    std::random_device rd;
    // Made and registered under the lock, so that a signal finds every folder that exists.
    std::lock_guard lock(registry().mutex);
    std::string why_not = "elke naam was al bezet";
    for (int attempt = 0; attempt < 100; ++attempt) {
        const fs::path p = temp / (std::string(folder_prefix) + std::to_string(rd()));
        const platform::FolderMade made = platform::make_private_folder(p, why_not);
        if (made == platform::FolderMade::exists) continue;
        if (made == platform::FolderMade::failed) break;
        registry().folders.push_back(p);
        held_ = platform::HeldFile::create(p / in_use_file, why_not);
        if (!held_) {
            remove_folder(p);
            registry().folders.pop_back();
            break;
        }
        path_ = p;
        return;
    }
    throw MissingEntryError("kan geen tijdelijke map maken in " + utf8_of(temp) + ": " + why_not);
}

PrivateFolder::~PrivateFolder() {
    std::lock_guard lock(registry().mutex);
    auto& folders = registry().folders;
    folders.erase(std::remove(folders.begin(), folders.end(), path_), folders.end());
    // Closed first: Windows removes no file that is still open.
    held_.reset();
    std::error_code ec;
    fs::remove_all(path_, ec);
}

OutputInProgress::OutputInProgress(fs::path file) : file_(std::move(file)) {
    std::lock_guard lock(registry().mutex);
    registry().outputs.push_back(file_);
}

OutputInProgress::~OutputInProgress() {
    std::lock_guard lock(registry().mutex);
    auto& outputs = registry().outputs;
    const auto at = std::find(outputs.begin(), outputs.end(), file_);
    if (at != outputs.end()) outputs.erase(at);
}

}  // namespace slik::cli
