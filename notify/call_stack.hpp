#pragma once

// Naming the frames of a call chain: libbacktrace (through Boost.Stacktrace) on Linux, the
// debug help library (dbghelp) on Windows. One implementation file per system.

#include <cstddef>
#include <string>
#include <vector>

namespace slik::notify::detail {

struct CallFrame {
    /// The function's name alone, empty when unknown.
    std::string function;
    /// The frame as a reader sees it: the function, and the source line where known.
    std::string text;
};

/// The frames of the raw return addresses, innermost first.
std::vector<CallFrame> name_frames(void* const* addresses, std::size_t count);

/// The calling chain of the caller, innermost first, skipping `skip` frames above it.
std::vector<CallFrame> frames_here(std::size_t skip);

/// The readable name of a type from typeid().name().
std::string type_name(const char* mangled);

}  // namespace slik::notify::detail
