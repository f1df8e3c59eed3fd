/*
 * Fetches arguments, environment values and known folders through the wide Windows interfaces and
 * converts text to and from UTF-8 at that border. The installed-programs test resolves both paths
 * first and then compares them as text.
 */
#include "common/desktop.hpp"

#include "common/file_names.hpp"

#include <windows.h>
// after windows.h, which they need
#include <knownfolders.h>
#include <objbase.h>
#include <shellapi.h>
#include <shlobj.h>

#include <cstdlib>

namespace slik::desktop {

namespace fs = std::filesystem;

namespace {

// The first call measures, the second fills. With length -1 Windows counts the terminator too: "é"
// measures 3 bytes, of which 2 are kept. Null text or a failed conversion gives an empty string.
std::string utf8_of_wide(const wchar_t* text, int length = -1) {
    if (!text) return {};
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
    if (bytes <= 0) return {};
    std::string out(static_cast<std::size_t>(bytes), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, length, out.data(), bytes, nullptr, nullptr);
    if (length == -1) out.pop_back();  // the terminator counted
    return out;
}

// The size is passed explicitly, so the view needs no terminator and none is counted. Empty text
// returns early because the call fails on length 0.
std::wstring wide_of_utf8(std::string_view text) {
    if (text.empty()) return {};
    const int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                      nullptr, 0);
    std::wstring out(static_cast<std::size_t>(n > 0 ? n : 0), L'\0');
    if (n > 0)
        MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
    return out;
}

fs::path known_folder(REFKNOWNFOLDERID id) {
    PWSTR path = nullptr;
    fs::path folder;
    if (SUCCEEDED(SHGetKnownFolderPath(id, KF_FLAG_DEFAULT, nullptr, &path)) && path)
        folder = fs::path(path);
    // Needed whether or not the lookup succeeded; a null pointer is allowed.
    CoTaskMemFree(path);
    return folder;
}

bool lies_within(const fs::path& folder, const fs::path& root) {
    // The root is empty when its known folder could not be found; nothing lies within it, and
    // outer.back() below needs a character.
    if (root.empty()) return false;
    std::error_code ec;
    const fs::path a = fs::weakly_canonical(folder, ec);
    const fs::path b = fs::weakly_canonical(root, ec);
    const std::wstring inner = a.native(), outer = b.native();
    // Also keeps the comparison, which reads outer.size() characters, inside inner.
    if (inner.size() < outer.size()) return false;
    // Windows compares file names without regard to case.
    if (CompareStringOrdinal(inner.c_str(), static_cast<int>(outer.size()), outer.c_str(),
                             static_cast<int>(outer.size()), TRUE) != CSTR_EQUAL)
        return false;
    // A common prefix is not enough: "C:\Program Files Extra" begins with "C:\Program Files" but
    // lies outside it. The match must end at a separator or at the end of the path, so the root
    // itself counts as within.
    return inner.size() == outer.size() || inner[outer.size()] == L'\\' ||
           outer.back() == L'\\';
}

}  // namespace

void declare_dpi_awareness() {
    // Windows 10 1703 and later; the context value -4 is
    // DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2. Looked up rather than linked, so an older
    // system starts the program system-aware instead of refusing it.
    using SetContext = BOOL(WINAPI*)(HANDLE);
    if (HMODULE user32 = GetModuleHandleW(L"user32.dll"))
        if (const auto set = reinterpret_cast<SetContext>(
                reinterpret_cast<void*>(GetProcAddress(user32, "SetProcessDpiAwarenessContext"))))
            set(reinterpret_cast<HANDLE>(static_cast<INT_PTR>(-4)));
}

bool in_installed_programs_folder(const fs::path& folder) {
    for (const auto* id : {&FOLDERID_ProgramFiles, &FOLDERID_ProgramFilesX86,
                           &FOLDERID_UserProgramFiles})
        if (lies_within(folder, known_folder(*id))) return true;
    return false;
}

std::vector<std::string> utf8_arguments(int, char**) {
    int count = 0;
    LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<std::string> args;
    // Index 0 is the program's name. If the split failed, wide is null and the list stays empty.
    for (int i = 1; wide && i < count; ++i) args.push_back(utf8_of_wide(wide[i]));
    LocalFree(wide);
    return args;
}

std::optional<std::string> utf8_environment(std::string_view name) {
    const std::wstring key = wide_of_utf8(name);
    if (const wchar_t* value = _wgetenv(key.c_str())) return utf8_of_wide(value);
    return std::nullopt;
}

}  // namespace slik::desktop
