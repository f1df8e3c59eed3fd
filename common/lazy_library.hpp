#pragma once

#include <atomic>
#include <mutex>
#include <string>

namespace slik {

/// A shared library opened by its soname on the first call into it, so that a program pays
/// for loading the library and everything it pulls in only when it uses it. The library is
/// opened once for the whole process and never closed: its exit handlers and the pointers
/// handed out stay valid until the process ends.
class LazyLibrary final {
public:
    /// `soname` is what the dynamic loader searches for; `purpose` says in Dutch what the
    /// program needs the library for ("nodig voor ..."), for the message when it is missing.
    LazyLibrary(std::string soname, std::string purpose);
    LazyLibrary(const LazyLibrary&) = delete;
    LazyLibrary& operator=(const LazyLibrary&) = delete;

    /// The address of the function or variable `name`, opening the library first if needed.
    /// Throws slik::MissingEntryError naming the library and the loader's reason when the
    /// library cannot be opened or has no such symbol; a later call tries again.
    void* address(const char* name);

    /// address() as a pointer to the function type `Function` (which the caller takes from the
    /// library's own header, so that the signature cannot drift).
    template <typename Function>
    Function* function(const char* name) {
        return reinterpret_cast<Function*>(address(name));
    }

    const std::string& soname() const { return soname_; }

private:
    void* handle();

    const std::string soname_;
    const std::string purpose_;
    std::mutex opening_;
    std::atomic<void*> handle_{nullptr};
};

}  // namespace slik
