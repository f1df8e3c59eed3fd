#pragma once

// What every stub of a lazily loaded library does first: find the library's own function of
// the stub's name, once.

#include "common/lazy_library.hpp"

#include <type_traits>

namespace slik::lazy {

/// The function of `library` that the stub `Stub` stands for, resolved on the first call and
/// kept; its type is the stub's own, which is the one the library's header declares. Throws
/// slik::MissingEntryError (and tries again at the next call) when it cannot be resolved.
template <auto& Stub, LazyLibrary& (*library)()>
auto* resolved(const char* name) {
    using Function = std::remove_reference_t<decltype(Stub)>;
    static Function* const function = library().template function<Function>(name);
    return function;
}

}  // namespace slik::lazy
