// The Windows side of platform.hpp. Paths are wide throughout: std::filesystem::path holds
// UTF-16 here, and every call takes its c_str().
#include "common/platform.hpp"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <winsock2.h>
#include <windows.h>
// after windows.h, which they need
#include <knownfolders.h>
#include <objbase.h>
#include <shellapi.h>
#include <shlobj.h>

#include <fcntl.h>
#include <io.h>
#include <malloc.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

namespace slik::platform {

namespace fs = std::filesystem;

namespace {

// ReadOnlyFile and HeldFile keep their handle as an integer; this cast and as_integer turn it
// there and back with its bits unchanged.
HANDLE as_handle(std::intptr_t h) { return reinterpret_cast<HANDLE>(h); }
std::intptr_t as_integer(HANDLE h) { return reinterpret_cast<std::intptr_t>(h); }

// UTF-16 to UTF-8 in two passes: the first call has no buffer and returns the byte count, the
// second fills a string of that size. The length is passed explicitly, so no terminator is
// counted: a lone é gives n = 2. A refused conversion gives n = 0 and an empty result.
std::string narrow(const std::wstring& wide) {
    // Both conversion calls treat a length of 0 as an error, so an empty text never reaches them;
    // widen does the same.
    if (wide.empty()) return {};
    const int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()),
                                      nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(std::max(n, 0)), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), out.data(), n,
                        nullptr, nullptr);
    return out;
}

// The reverse of narrow, with n counting UTF-16 units: a character outside the basic plane goes in
// as 4 bytes and comes out as 2 units.
std::wstring widen(const std::string& text) {
    if (text.empty()) return {};
    const int n =
        MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(std::max(n, 0)), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
    return out;
}

// The system's text for GetLastError() (or the code given), in the user's language.
std::string system_text(DWORD code = GetLastError()) {
    // With FORMAT_MESSAGE_ALLOCATE_BUFFER the call allocates the text itself and stores its
    // address here, hence the cast of a pointer to this pointer; LocalFree gives it back.
    wchar_t* buffer = nullptr;
    const DWORD n = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::wstring text = n > 0 && buffer ? std::wstring(buffer, n) : std::wstring();
    if (buffer) LocalFree(buffer);
    // System messages end in a line break; it is cut so that the text can stand at the end of a
    // longer message.
    while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' '))
        text.pop_back();
    // A code the system has no text for still gives a message: 12345 would become "Windows-fout
    // 12345".
    return text.empty() ? "Windows-fout " + std::to_string(code) : narrow(text);
}

}  // namespace

// ---- The program and its process

fs::path executable_path(const char* argv0) {
    std::wstring buffer(32768, L'\0');
    const DWORD length =
        GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    // A path cut short reports the full buffer size as its length, hence the strict comparison. In
    // that case, or when the call fails, argv0 made absolute against the current folder stands in.
    if (length > 0 && length < buffer.size()) return fs::path(buffer.substr(0, length));
    std::error_code ec;
    return fs::absolute(fs::path(argv0 ? argv0 : ""), ec);
}

// Opens NUL on whichever of descriptors 0, 1 and 2 is closed, so that a file opened later cannot
// land on one of them and receive what is meant for a standard stream. The result tells whether
// standard output was open beforehand, so it must be read before the loop.
bool fill_closed_standard_streams() {
    const bool stdout_open = _get_osfhandle(1) != -1;
    for (const int fd : {0, 1, 2}) {
        if (_get_osfhandle(fd) != -1) continue;
        const int nul = _wopen(L"NUL", fd == 0 ? _O_RDONLY : _O_WRONLY);
        // An open takes the lowest free descriptor, so NUL often lands on fd itself. Then there is
        // nothing to copy, and closing it would undo the work.
        if (nul >= 0 && nul != fd) {
            _dup2(nul, fd);
            _close(nul);
        }
    }
    return stdout_open;
}

std::string program_file(std::string_view name) { return std::string(name) + ".exe"; }

std::string windowless_toolkit_platform() { return {}; }

// Text mode would write each \n as \r\n, drop the \r again on reading and take Ctrl-Z for the end
// of input, which spoils binary data.
void binary_standard_streams() {
    for (const int fd : {0, 1, 2}) _setmode(fd, _O_BINARY);
}

void share_allocator_arenas() {}

namespace {

// Gives an empty path when the system does not know the folder; lies_within then answers false for
// it.
fs::path known_folder(REFKNOWNFOLDERID id) {
    PWSTR path = nullptr;
    fs::path folder;
    if (SUCCEEDED(SHGetKnownFolderPath(id, KF_FLAG_DEFAULT, nullptr, &path)) && path)
        folder = fs::path(path);
    // The buffer is to be released whether or not the lookup succeeded; a null pointer is
    // accepted.
    CoTaskMemFree(path);
    return folder;
}

// Compares the first outer.size() units and then demands a separator. With root C:\Program Files
// (16 units), C:\program files\app matches because unit 16 is a backslash, while C:\Program Files
// (x86)\app fails because unit 16 is a space.
bool lies_within(const fs::path& folder, const fs::path& root) {
    if (root.empty()) return false;
    std::error_code ec;
    // Qt hands folders over with forward slashes.
    const fs::path a = fs::weakly_canonical(folder, ec).make_preferred();
    const fs::path b = fs::weakly_canonical(root, ec).make_preferred();
    const std::wstring inner = a.native(), outer = b.native();
    if (inner.size() < outer.size()) return false;
    // Windows compares file names without regard to case.
    if (CompareStringOrdinal(inner.c_str(), static_cast<int>(outer.size()), outer.c_str(),
                             static_cast<int>(outer.size()), TRUE) != CSTR_EQUAL)
        return false;
    return inner.size() == outer.size() || inner[outer.size()] == L'\\' || outer.back() == L'\\';
}

}  // namespace

std::tm local_time(std::time_t seconds) {
    std::tm local{};
    localtime_s(&local, &seconds);
    return local;
}

bool in_installed_programs_folder(const fs::path& folder) {
    for (const auto* id :
         {&FOLDERID_ProgramFiles, &FOLDERID_ProgramFilesX86, &FOLDERID_UserProgramFiles})
        if (lies_within(folder, known_folder(*id))) return true;
    // The per-user programs folder where the system names none (before Windows 7, or Wine).
    const fs::path local = known_folder(FOLDERID_LocalAppData);
    // The emptiness test has to come before the join: an empty path joined with "Programs" is no
    // longer empty and would get past the check in lies_within.
    return !local.empty() && lies_within(folder, local / "Programs");
}

// The parameters go unused because main's char arguments are in the process code page, which may
// not hold every character. The wide command line is split anew instead, and the loop starts at 1
// to leave out the program's own name.
std::vector<std::string> utf8_arguments(int, char**) {
    int count = 0;
    LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<std::string> args;
    for (int i = 1; wide && i < count; ++i) args.push_back(narrow(wide[i]));
    // The array and its strings are one block, so a single call frees them; it does nothing when
    // wide is null.
    LocalFree(wide);
    return args;
}

// An unset variable gives nullopt. The value is converted into a string of its own, so the result
// does not point into the runtime's environment.
std::optional<std::string> utf8_environment(std::string_view name) {
    if (const wchar_t* value = _wgetenv(widen(std::string(name)).c_str())) return narrow(value);
    return std::nullopt;
}

void declare_per_monitor_dpi_awareness() {
    // Looked up at run time: the call exists from Windows 10 1703 on.
    using SetContext = BOOL(WINAPI*)(HANDLE);
    // Without user32 in the process, or on a Windows that lacks the call, nothing happens and
    // nothing is reported.
    if (HMODULE user32 = GetModuleHandleW(L"user32.dll"))
        if (auto set = reinterpret_cast<SetContext>(
                reinterpret_cast<void*>(GetProcAddress(user32, "SetProcessDpiAwarenessContext"))))
            // DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2: every size read is in physical pixels.
            set(reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(-4)));
}

// ---- Access checks

bool may_read(const fs::path& file) { return _waccess(file.c_str(), 4) == 0; }

// True only for a file that is there but refuses writing: a missing one sets errno to ENOENT and
// gives false. The runtime looks at the read-only attribute here, not at access control lists.
bool write_refused(const fs::path& file) {
    return _waccess(file.c_str(), 2) != 0 && errno == EACCES;
}

// There is no execute bit to test, so any existing path that is not a folder counts as executable.
bool may_execute(const fs::path& file) {
    const DWORD attributes = GetFileAttributesW(file.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

std::string error_text(int error_number) {
    char buffer[256] = {};
    strerror_s(buffer, sizeof buffer, error_number);
    return buffer;
}

// ---- Mapped files

ReadOnlyFile::ReadOnlyFile(const fs::path& path) {
    // Others may read, rename or delete the file meanwhile, but opening it for writing fails while
    // this handle is open. That keeps size_ valid for the range checks in map.
    const HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    LARGE_INTEGER size{};
    if (file == INVALID_HANDLE_VALUE || !GetFileSizeEx(file, &size)) {
        // The error text is fetched before CloseHandle, which could replace the last error. open_
        // is not set on this path, so map refuses and the destructor closes nothing.
        why_not_ = system_text();
        if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
        return;
    }
    handle_ = as_integer(file);
    open_ = true;
    size_ = static_cast<std::uint64_t>(size.QuadPart);
}

ReadOnlyFile::~ReadOnlyFile() {
    if (open_) CloseHandle(as_handle(handle_));
}

// Maps a range of the file and returns a pointer to its first byte that also owns the view. The
// view stays until the last copy of the pointer goes, even after this ReadOnlyFile is destroyed.
std::shared_ptr<const std::byte> ReadOnlyFile::map(std::uint64_t offset, std::size_t length,
                                                   bool populate, std::string& why_not) const {
    // Written as a subtraction because offset + length could overflow; offset > size_ is tested
    // first so that the subtraction cannot wrap. A length of 0 is refused since MapViewOfFile
    // takes 0 to mean everything up to the end of the file.
    if (!open_ || length == 0 || offset > size_ || size_ - offset < length) {
        why_not = "the range lies outside the file";
        return nullptr;
    }
    SYSTEM_INFO info{};
    GetSystemInfo(&info);
    // A view must start on a multiple of the allocation granularity, so the offset is rounded down
    // and the view made longer by the difference. With 65536, offset 70000 and length 100 give
    // start 65536 and mapped 4464 + 100 = 4564.
    const std::uint64_t granularity = info.dwAllocationGranularity;
    const std::uint64_t start = offset / granularity * granularity;
    const std::size_t mapped = static_cast<std::size_t>(offset - start) + length;
    const HANDLE mapping =
        CreateFileMappingW(as_handle(handle_), nullptr, PAGE_READONLY, 0, 0, nullptr);
    if (mapping == nullptr) {
        why_not = "the mapping is refused: " + system_text();
        return nullptr;
    }
    void* base = MapViewOfFile(mapping, FILE_MAP_READ, static_cast<DWORD>(start >> 32),
                               static_cast<DWORD>(start & 0xffffffffu), mapped);
    // The view keeps the mapping object alive.
    CloseHandle(mapping);
    if (base == nullptr) {
        why_not = "the mapping is refused: " + system_text();
        return nullptr;
    }
    // Only a hint to read the pages in ahead of use; its result is ignored because the view works
    // without it.
    if (populate) {
        WIN32_MEMORY_RANGE_ENTRY range{base, mapped};
        PrefetchVirtualMemory(GetCurrentProcess(), 1, &range, 0);
    }
    // The deleter must get the base address, not the address of the requested byte. The returned
    // pointer therefore shares ownership with view while pointing offset - start bytes further on.
    const std::shared_ptr<const void> view(base, [](const void* p) { UnmapViewOfFile(p); });
    return {view, static_cast<const std::byte*>(base) + (offset - start)};
}

// ---- Shared libraries

void* open_library(const std::string& name, std::string& why_not) {
    // The name arrives in UTF-8. On success why_not is left as it was, so the returned pointer is
    // what tells the outcome, here and in library_symbol.
    HMODULE library = LoadLibraryW(widen(name).c_str());
    if (library == nullptr) why_not = system_text();
    return reinterpret_cast<void*>(library);
}

void* library_symbol(void* library, const char* symbol, std::string& why_not) {
    void* address = reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), symbol));
    if (address == nullptr) why_not = system_text();
    return address;
}

void* replaced_symbol(const char*) { return nullptr; }

// ---- Sockets

namespace {

// Winsock refuses every socket call until it is started. call_once lets threads that open their
// first sockets together start it once, with the others waiting. A failed start shows up as a
// failing socket call.
void start_winsock() {
    static std::once_flag once;
    std::call_once(once, [] {
        WSADATA data{};
        WSAStartup(MAKEWORD(2, 2), &data);
    });
}

}  // namespace

std::intptr_t open_socket(int family, int type, int protocol) {
    start_winsock();
    const SOCKET s = ::socket(family, type, protocol);
    // SOCKET is unsigned, so failure is turned into the -1 that callers of a signed descriptor can
    // test for.
    return s == INVALID_SOCKET ? -1 : static_cast<std::intptr_t>(s);
}

void shut_socket(std::intptr_t socket) { ::shutdown(static_cast<SOCKET>(socket), SD_BOTH); }

int close_socket(std::intptr_t socket) { return ::closesocket(static_cast<SOCKET>(socket)); }

// ---- Child processes and signals

namespace {

// Every child is assigned to one job that ends them all when this process ends, however it
// ends: the job's last handle closes with the process.
HANDLE children_job() {
    static HANDLE job = [] {
        // Made without security attributes, so the handle is not inherited. run_child lets
        // children inherit handles, and a child holding this one would keep the job open after the
        // parent's end.
        HANDLE j = CreateJobObjectW(nullptr, nullptr);
        if (j != nullptr) {
            JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
            limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
            SetInformationJobObject(j, JobObjectExtendedLimitInformation, &limits, sizeof limits);
        }
        return j;
    }();
    return job;
}

// A command line as CommandLineToArgvW and the C runtime read it back.
std::wstring quoted(const std::wstring& argument) {
    // An empty argument must still be quoted, as "", or it would vanish from the command line.
    if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos)
        return argument;
    std::wstring out = L"\"";
    std::size_t backslashes = 0;
    for (const wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        // Backslashes are special only in front of a quote. There each is doubled and one more
        // escapes the quote, so a\"b becomes "a\\\"b"; before any other character they are written
        // as counted.
        if (c == L'"')
            out.append(backslashes * 2 + 1, L'\\');
        else
            out.append(backslashes, L'\\');
        backslashes = 0;
        out.push_back(c);
    }
    out.append(backslashes * 2, L'\\');
    out.push_back(L'"');
    return out;
}

// Guards ending. run_child holds it across the test and CreateProcessW, so once console_event has
// set the flag no further child is created.
std::mutex ending_mutex;
bool ending = false;
// Null until on_termination_signal is called; console_event checks both the pointer and the
// function it holds.
std::function<void()>* clean_up_on_signal = nullptr;

// Windows calls this on a thread of its own while the rest of the program keeps running, which is
// why ending needs a lock. An event not listed returns FALSE and goes on to the next handler.
BOOL WINAPI console_event(DWORD event) {
    switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT: break;
    default: return FALSE;
    }
    {
        std::lock_guard lock(ending_mutex);
        ending = true;
    }
    // The children share the console and took the same event; what is left of them the job
    // ends now, before the clean-up removes what they may still use.
    if (HANDLE job = children_job()) TerminateJobObject(job, 128 + 2);
    if (clean_up_on_signal && *clean_up_on_signal) (*clean_up_on_signal)();
    // 130 as a POSIX shell reports an interrupted program.
    ExitProcess(130);
}

}  // namespace

// Runs the program and blocks until it ends, returning its exit code. nullopt means that it could
// not be started, put in the job or asked for its code, with the reason in why_not; a child that
// ends with a failure code is still a result.
std::optional<int> run_child(const fs::path& program, const std::vector<std::string>& arguments,
                             std::string& why_not) {
    // By convention the first word of the command line is the program itself. The string must be
    // writable, because CreateProcessW may change it in place.
    std::wstring command = quoted(program.wstring());
    for (const std::string& a : arguments) command += L" " + quoted(widen(a));
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    {
        std::lock_guard lock(ending_mutex);
        if (ending) {
            why_not = "het programma wordt afgebroken";
            return std::nullopt;
        }
        // Suspended until it is in the job, so that not one instruction runs outside it.
        if (!CreateProcessW(program.c_str(), command.data(), nullptr, nullptr, TRUE,
                            CREATE_SUSPENDED | CREATE_UNICODE_ENVIRONMENT, nullptr, nullptr,
                            &startup, &process)) {
            why_not = system_text();
            return std::nullopt;
        }
    }
    const HANDLE job = children_job();
    if (job == nullptr || !AssignProcessToJobObject(job, process.hProcess)) {
        // The text is taken before the clean-up calls can replace the last error. The child is
        // still suspended here, so it is ended before having run at all.
        why_not = system_text();
        TerminateProcess(process.hProcess, 1);
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
        return std::nullopt;
    }
    ResumeThread(process.hThread);
    CloseHandle(process.hThread);
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 0;
    const bool known = GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hProcess);
    if (!known) {
        why_not = system_text();
        return std::nullopt;
    }
    // Codes above 0x7fffffff come out negative: an access violation, 0xC0000005, is returned as
    // -1073741819.
    return static_cast<int>(code);
}

void on_termination_signal(std::function<void()> clean_up) {
    // Never destroyed: the handler may run while the process exits.
    clean_up_on_signal = new std::function<void()>(std::move(clean_up));
    // Registered last, since an event may arrive at once and the handler must then find the
    // clean-up in place.
    SetConsoleCtrlHandler(console_event, TRUE);
}

// ---- Private folders and held files

fs::path temporary_folder() {
    // GetTempPath2W (Windows 11, and 10 since 2022) gives processes running as SYSTEM a folder
    // of their own; elsewhere it is GetTempPathW.
    using GetTempPath2 = DWORD(WINAPI*)(DWORD, LPWSTR);
    static const auto get_temp_path_2 = [] {
        HMODULE kernel32 = GetModuleHandleW(L"kernel32.dll");
        return kernel32 ? reinterpret_cast<GetTempPath2>(
                              reinterpret_cast<void*>(GetProcAddress(kernel32, "GetTempPath2W")))
                        : nullptr;
    }();
    // Room for MAX_PATH units and the terminator. On success n excludes the terminator; when the
    // buffer is too small n is the size needed, which the next test turns into an empty path.
    std::wstring buffer(MAX_PATH + 1, L'\0');
    const DWORD n = get_temp_path_2
                        ? get_temp_path_2(static_cast<DWORD>(buffer.size()), buffer.data())
                        : GetTempPathW(static_cast<DWORD>(buffer.size()), buffer.data());
    if (n == 0 || n > buffer.size()) return {};
    buffer.resize(n);
    return fs::path(buffer);
}

FolderMade make_private_folder(const fs::path& folder, std::string& why_not) {
    // Below the user's own temporary folder (GetTempPath2W/GetTempPathW, in the user's
    // profile), which no other user may enter; the new folder inherits that.
    if (CreateDirectoryW(folder.c_str(), nullptr)) return FolderMade::made;
    // Read at once, before another call can change it. An existing folder is an outcome of its own
    // and leaves why_not alone.
    const DWORD error = GetLastError();
    if (error == ERROR_ALREADY_EXISTS) return FolderMade::exists;
    why_not = system_text(error);
    return FolderMade::failed;
}

// A junction or symbolic link to a folder carries the directory attribute too, so the reparse
// attribute is tested as well: such a link could lead anywhere.
bool is_own_private_folder(const fs::path& folder) {
    const DWORD attributes = GetFileAttributesW(folder.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) &&
           !(attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

std::unique_ptr<HeldFile> HeldFile::create(const fs::path& file, std::string& why_not) {
    // Shared with no one: another open fails with a sharing violation while this one runs.
    const HANDLE h = CreateFileW(file.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                 OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        why_not = system_text();
        return nullptr;
    }
    return std::unique_ptr<HeldFile>(new HeldFile(as_integer(h)));
}

// Closing the handle ends the hold but leaves the file in place. The system closes it likewise
// when the process dies, so no hold outlasts its holder.
HeldFile::~HeldFile() { CloseHandle(as_handle(handle_)); }

// Asks by trying: opening with no sharing fails as long as another handle has the file open for
// reading or writing. A missing file, or one refused for another reason, counts as not held.
bool file_is_held(const fs::path& file) {
    const HANDLE h = CreateFileW(file.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
        CloseHandle(h);
        return false;
    }
    return GetLastError() == ERROR_SHARING_VIOLATION;
}

// A write holds its temporary open, without sharing its deletion, until it is renamed:
// what can be deleted belongs to a write that was killed.
bool remove_unless_held(const fs::path& file) { return DeleteFileW(file.c_str()) != 0; }

// ---- The atomic write

std::size_t longest_file_name(const fs::path& folder) {
    DWORD longest = 0;
    const fs::path root = folder.empty() ? fs::current_path().root_path() : folder.root_path();
    if (GetVolumeInformationW(root.empty() ? nullptr : root.c_str(), nullptr, 0, nullptr, &longest,
                              nullptr, nullptr, 0) &&
        longest > 0)
        return longest;  // in UTF-16 units; a UTF-8 count is never smaller
    return 255;
}

// Writes all bytes to a new temporary, flushes it and renames it over the file, so a reader finds
// the old content or the new, never a part. The result exists asks the caller for another
// temporary name; failed comes with why_not set.
WriteOutcome write_through_temporary(const fs::path& file, const fs::path& temporary,
                                     std::string_view bytes, std::string& why_not) {
    const HANDLE h = CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS)
            return WriteOutcome::exists;
        why_not = "het tijdelijke bestand " + narrow(temporary.wstring()) +
                  " kan niet gemaakt worden: " + system_text(error);
        return WriteOutcome::failed;
    }
    // The message is made first, while the last error is still that of the failed call. The handle
    // must be closed before the deletion, since it shares the file with no one.
    auto fail = [&](const char* what) {
        why_not = std::string(what) + ": " + system_text();
        CloseHandle(h);
        DeleteFileW(temporary.c_str());
        return WriteOutcome::failed;
    };
    std::size_t written = 0;
    while (written < bytes.size()) {
        // WriteFile counts in a DWORD, so a large text goes out in pieces of at most 1 GiB: 2.5
        // GiB takes at least three calls. Advancing by n instead of piece also covers a short
        // write. Empty bytes skip the loop and give an empty file.
        const DWORD piece =
            static_cast<DWORD>(std::min<std::size_t>(bytes.size() - written, std::size_t{1} << 30));
        DWORD n = 0;
        if (!WriteFile(h, bytes.data() + written, piece, &n, nullptr)) return fail("schrijven");
        written += n;
    }
    // Flushed before the rename, or a power failure could leave the final name on data that never
    // reached the disk.
    if (!FlushFileBuffers(h)) return fail("naar schijf schrijven");
    // The file it replaces keeps its attributes (read-only among them) on the new bytes.
    const DWORD old_attributes = GetFileAttributesW(file.c_str());
    // The rename needs delete access to the temporary, which this unshared handle would deny.
    CloseHandle(h);
    if (old_attributes != INVALID_FILE_ATTRIBUTES)
        SetFileAttributesW(temporary.c_str(), old_attributes & ~FILE_ATTRIBUTE_READONLY);
    if (!MoveFileExW(temporary.c_str(), file.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        // Closed, the temporary may have been taken for a killed write's and removed by
        // another instance's clean-up: the caller writes it anew under another name.
        if (GetLastError() == ERROR_FILE_NOT_FOUND) return WriteOutcome::exists;
        why_not = std::string("hernoemen: ") + system_text();
        DeleteFileW(temporary.c_str());
        return WriteOutcome::failed;
    }
    if (old_attributes != INVALID_FILE_ATTRIBUTES && (old_attributes & FILE_ATTRIBUTE_READONLY))
        SetFileAttributesW(file.c_str(), old_attributes);
    return WriteOutcome::written;
}

}  // namespace slik::platform
