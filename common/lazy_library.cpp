#include "common/lazy_library.hpp"

#include "common/errors.hpp"

#include <dlfcn.h>

#include <utility>

namespace slik {

namespace {

// Read before the throw: making the exception may call the loader itself (the throw recorder
// looks the runtime's functions up on the first throw), which clears the reason.
std::string loader_reason() {
    const char* reason = dlerror();
    return reason != nullptr ? std::string(reason) : std::string("geen reden opgegeven");
}

}  // namespace

LazyLibrary::LazyLibrary(std::string soname, std::string purpose)
    : soname_(std::move(soname)), purpose_(std::move(purpose)) {}

void* LazyLibrary::handle() {
    if (void* open = handle_.load(std::memory_order_acquire)) return open;
    const std::lock_guard lock(opening_);
    if (void* open = handle_.load(std::memory_order_relaxed)) return open;
    // Every symbol bound now, so that a library that does not fit fails here with a message
    // rather than at some later call with the loader ending the process.
    void* open = dlopen(soname_.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (open == nullptr) {
        const std::string reason = loader_reason();
        throw MissingEntryError("De bibliotheek " + soname_ + " (" + purpose_ +
                                ") kan niet geladen worden: " + reason);
    }
    handle_.store(open, std::memory_order_release);
    return open;
}

void* LazyLibrary::address(const char* name) {
    void* library = handle();
    dlerror();  // a null symbol is told from an error only by the error state
    void* symbol = dlsym(library, name);
    if (symbol == nullptr) {
        const std::string reason = loader_reason();
        throw MissingEntryError("De bibliotheek " + soname_ + " (" + purpose_ + ") heeft geen " +
                                name + " (een andere versie dan verwacht?): " + reason);
    }
    return symbol;
}

}  // namespace slik
