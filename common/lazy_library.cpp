/*
 * Opens the library under a double-checked lock and looks symbols up through the one handle kept.
 * The first lookup thus triggers the load, and later ones skip the mutex.
 */
#include "common/lazy_library.hpp"

#include "common/errors.hpp"
#include "common/platform.hpp"

#include <utility>

namespace slik {

LazyLibrary::LazyLibrary(std::string soname, std::string purpose)
    : soname_(std::move(soname)), purpose_(std::move(purpose)) {}

void* LazyLibrary::handle() {
    if (void* open = handle_.load(std::memory_order_acquire)) return open;
    const std::lock_guard lock(opening_);
    // Another thread may have opened it during the wait for the lock; the mutex already orders
    // this read, so relaxed is enough.
    if (void* open = handle_.load(std::memory_order_relaxed)) return open;
    std::string reason;
    void* open = platform::open_library(soname_, reason);
    if (open == nullptr)
        throw MissingEntryError("De bibliotheek " + soname_ + " (" + purpose_ +
                                ") kan niet geladen worden: " + reason);
    // Reached only on success: after a throw handle_ is still null.
    handle_.store(open, std::memory_order_release);
    return open;
}

void* LazyLibrary::address(const char* name) {
    void* library = handle();
    std::string reason;
    void* symbol = platform::library_symbol(library, name, reason);
    if (symbol == nullptr)
        throw MissingEntryError("De bibliotheek " + soname_ + " (" + purpose_ + ") heeft geen " +
                                name + " (een andere versie dan verwacht?): " + reason);
    return symbol;
}

}  // namespace slik
