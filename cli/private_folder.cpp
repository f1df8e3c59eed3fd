/*
 * Makes temporary folders and sees that they go, whether their object is destroyed or a signal
 * ends the process. Each PrivateFolder enters its path in a process-wide registry and takes it out
 * again in its destructor. A detached thread waits for the ending signals and removes whatever the
 * registry lists at that moment. One mutex covers creation, removal and that clean-up.
 */
#include "cli/private_folder.hpp"

#include "common/errors.hpp"

#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace slik::cli {

namespace fs = std::filesystem;

namespace {

struct Registry {
    std::mutex mutex;
    std::vector<fs::path> folders;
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

}  // namespace

void remove_private_folders_on_signal() {
    sigset_t signals;
    sigemptyset(&signals);
    for (const int sig : {SIGINT, SIGTERM, SIGHUP}) {
        // With a null new action sigaction only reports the current one, so an ignored signal is
        // recognised and left out of the set.
        struct sigaction current {};
        if (sigaction(sig, nullptr, &current) == 0 && current.sa_handler != SIG_IGN)
            sigaddset(&signals, sig);
    }
    // Must come before the thread is started: a new thread inherits its creator's mask, and a
    // thread with these signals unblocked could be ended by one before any folder is removed.
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    std::thread([signals] {
        int sig = 0;
        while (sigwait(&signals, &sig) != 0) {
        }
        {
            // Held until the signal ends the process, so another thread can neither create nor
            // unregister a folder once the removal has begun.
            std::lock_guard lock(registry().mutex);
            for (const fs::path& folder : registry().folders) remove_folder(folder);
            registry().folders.clear();
            // Default action, unblock, then raise: the process dies of the signal itself, and its
            // parent sees that instead of an ordinary exit.
            std::signal(sig, SIG_DFL);
            sigset_t one;
            sigemptyset(&one);
            sigaddset(&one, sig);
            pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
            raise(sig);
        }
        // Reached only if raising the signal did not end the process; the status follows the shell
        // convention, such as 130 for SIGINT (2).
        std::_Exit(128 + sig);
    }).detach();
}

PrivateFolder::PrivateFolder() {
    std::error_code ec;
    const fs::path temp = fs::temp_directory_path(ec);
    if (ec) throw MissingEntryError("er is geen map voor tijdelijke bestanden: " + ec.message());
    std::random_device rd;
    // Made and registered under the lock, so that a signal finds every folder that exists.
    std::lock_guard lock(registry().mutex);
    int error = 0;
    for (int attempt = 0; attempt < 100; ++attempt) {
        const fs::path p = temp / ("slikwijzer-cli-" + std::to_string(rd()));
        // mkdir fails on a name that exists, so success means the folder is new and ours, with
        // owner-only rights from the start.
        if (::mkdir(p.c_str(), 0700) == 0) {
            path_ = p;
            registry().folders.push_back(p);
            return;
        }
        error = errno;
        // Only a name already taken is worth another random number; other errors would come back
        // each time.
        if (error != EEXIST) break;
    }
    throw MissingEntryError("kan geen tijdelijke map maken in " + temp.string() + ": " +
                            std::generic_category().message(error));
}

PrivateFolder::~PrivateFolder() {
    // Waits for a clean-up in progress. Removal errors are dropped below because a destructor must
    // not throw.
    std::lock_guard lock(registry().mutex);
    auto& folders = registry().folders;
    folders.erase(std::remove(folders.begin(), folders.end(), path_), folders.end());
    std::error_code ec;
    fs::remove_all(path_, ec);
}

}  // namespace slik::cli
