/*
 * Names return addresses through dbghelp, and captures the current call chain with
 * CaptureStackBackTrace before naming it the same way. Both routes meet in name_frames, which
 * takes the process-wide lock and sets up the symbols before the first lookup. Each address then
 * falls back step by step, from function and source line to a bare address with its module.
 */
#include "notify/call_stack.hpp"

#include <windows.h>
// after windows.h, which it needs
#include <dbghelp.h>

#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <mutex>

namespace slik::notify::detail {

namespace {

// dbghelp is single-threaded: every call goes through this lock.
std::mutex& dbghelp_lock() {
    static std::mutex lock;
    return lock;
}

void initialise_symbols() {
    // The static makes this run once per process. Deferred loading postpones reading a module's
    // symbols until an address in it is looked up.
    static const bool done = [] {
        SymSetOptions(SYMOPT_UNDNAME | SYMOPT_DEFERRED_LOADS | SYMOPT_LOAD_LINES);
        return SymInitialize(GetCurrentProcess(), nullptr, TRUE) != FALSE;
    }();
    (void)done;
}

std::string demangled(const char* name) {
    int status = 0;
    std::unique_ptr<char, decltype(&std::free)> text(
        abi::__cxa_demangle(name, nullptr, nullptr, &status), &std::free);
    // A name that is not a mangled C++ one, such as main, comes back unchanged.
    return status == 0 && text ? std::string(text.get()) : std::string(name);
}

std::string hex(DWORD64 value) {
    // Sixteen digits, the prefix and the terminator take 19 bytes at most; 255 gives 0xff.
    char text[24];
    std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(value));
    return text;
}

CallFrame name_one(void* address) {
    const HANDLE process = GetCurrentProcess();
    const auto at = reinterpret_cast<DWORD64>(address);
    // SYMBOL_INFO ends in the start of the name, so the characters need extra room behind it;
    // dbghelp learns the sizes from the two fields set below.
    alignas(SYMBOL_INFO) char buffer[sizeof(SYMBOL_INFO) + MAX_SYM_NAME];
    auto* symbol = reinterpret_cast<SYMBOL_INFO*>(buffer);
    symbol->SizeOfStruct = sizeof(SYMBOL_INFO);
    symbol->MaxNameLen = MAX_SYM_NAME;
    DWORD64 displacement = 0;
    CallFrame frame;
    if (SymFromAddr(process, at, &displacement, symbol)) frame.function = demangled(symbol->Name);
    frame.text = frame.function.empty() ? hex(at) : frame.function;
    IMAGEHLP_LINE64 line{};
    line.SizeOfStruct = sizeof line;
    DWORD line_displacement = 0;
    if (SymGetLineFromAddr64(process, at, &line_displacement, &line) && line.FileName)
        frame.text += " at " + std::string(line.FileName) + ":" + std::to_string(line.LineNumber);
    else if (frame.function.empty()) {
        // Reached only without a function name and a source line. The reference count is left
        // alone, so the module handle needs no release.
        HMODULE module = nullptr;
        char name[MAX_PATH];
        if (GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                                   GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                               static_cast<LPCSTR>(address), &module) &&
            GetModuleFileNameA(module, name, sizeof name))
            frame.text += " in " + std::string(name);
    }
    return frame;
}

}  // namespace

std::vector<CallFrame> name_frames(void* const* addresses, std::size_t count) {
    // Held for the whole batch, covering set-up and every lookup; name_one relies on it and does
    // not lock itself.
    const std::lock_guard lock(dbghelp_lock());
    initialise_symbols();
    std::vector<CallFrame> out;
    out.reserve(count);
    for (std::size_t i = 0; i < count; ++i)
        if (addresses[i]) out.push_back(name_one(addresses[i]));
    return out;
}

std::vector<CallFrame> frames_here(std::size_t skip) {
    // The chain is cut at 62 frames; outer callers beyond that are left out.
    void* addresses[62];
    // One more for this function itself.
    const USHORT count =
        CaptureStackBackTrace(static_cast<DWORD>(skip + 1), 62, addresses, nullptr);
    return name_frames(addresses, count);
}

std::string type_name(const char* mangled) { return demangled(mangled); }

}  // namespace slik::notify::detail
