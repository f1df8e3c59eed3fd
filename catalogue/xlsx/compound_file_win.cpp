/*
 * Reads and writes OLE compound files in memory through the structured storage of Windows. A
 * Reader copies the caller's bytes into a global memory block, wraps that in a lock-bytes object
 * and opens a storage on it; stream() copies one top-level stream out. write() builds a new
 * storage on growing global memory, writes the entry tree recursively, commits it and copies the
 * block into a string. Failed calls become FormatError or its subclass EncryptedError.
 */
#include "catalogue/xlsx/compound_file.hpp"

#include "catalogue/xlsx/cell.hpp"
#include "common/utf8.hpp"

#include <objbase.h>
#include <windows.h>

#include <cstdint>
#include <cstring>

// Windows' own structured storage (ole32) reads and writes the compound file: Excel's own
// container, without libgsf and GLib beside the program.

namespace slik::xlsx::compound {

namespace {

// Owns one COM reference and releases it at the end of the scope. out() hands over the raw slot
// without releasing what it holds, so it is meant for a pointer that is still null.
template <typename T>
struct Com {
    T* p = nullptr;
    Com() = default;
    Com(const Com&) = delete;
    Com& operator=(const Com&) = delete;
    ~Com() {
        if (p) p->Release();
    }
    T** out() { return &p; }
    T* operator->() const { return p; }
};

// wchar_t is 16 bits on Windows, so each UTF-16 unit becomes one wide character.
std::wstring wide(const std::string& name) {
    const auto units = utf16_units(name);
    if (!units) throw FormatError("a compound file entry's name is not UTF-8");
    return std::wstring(units->begin(), units->end());
}

std::string hresult_text(HRESULT hr) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08lX", static_cast<unsigned long>(hr));
    return text;
}

[[noreturn]] void damaged(const std::string& detail) {
    throw EncryptedError(EncryptedError::Reason::damaged, detail);
}

[[noreturn]] void container_failure(HRESULT hr) {
    throw FormatError("Windows cannot write the compound file of the encrypted workbook (" +
                      hresult_text(hr) + ")");
}

void write_entry(IStorage* parent, const Entry& entry) {
    const DWORD mode = STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE;
    const std::wstring name = wide(entry.name);
    HRESULT hr;
    // An entry with children becomes a storage and its own data is not written; it is committed
    // after its children so that they are part of it.
    if (!entry.children.empty()) {
        Com<IStorage> storage;
        if (FAILED(hr = parent->CreateStorage(name.c_str(), mode, 0, 0, storage.out())))
            container_failure(hr);
        for (const Entry& c : entry.children) write_entry(storage.p, c);
        if (FAILED(hr = storage->Commit(STGC_DEFAULT))) container_failure(hr);
        return;
    }
    Com<IStream> stream;
    if (FAILED(hr = parent->CreateStream(name.c_str(), mode, 0, 0, stream.out())))
        container_failure(hr);
    // A short write counts as a failure even when the call reports success.
    ULONG written = 0;
    if (FAILED(hr = stream->Write(entry.data.data(), static_cast<ULONG>(entry.data.size()),
                                  &written)) ||
        written != entry.data.size())
        container_failure(hr);
}

}  // namespace

// Members are destroyed in reverse order, so the storage is released before the bytes under it.
struct Reader::Impl {
    Com<ILockBytes> bytes;
    Com<IStorage> storage;
};

Reader::Reader(std::string_view bytes) : impl_(std::make_unique<Impl>()) {
    // The lock-bytes object needs movable memory, and a movable block of size zero would come back
    // discarded, so at least one byte is requested.
    HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, bytes.size() ? bytes.size() : 1);
    if (!memory) throw FormatError("cannot read the compound file: out of memory");
    void* at = GlobalLock(memory);
    if (!bytes.empty()) std::memcpy(at, bytes.data(), bytes.size());
    GlobalUnlock(memory);
    // TRUE hands the block to the lock-bytes object, which frees it on its last release; only when
    // this call fails must it be freed here.
    HRESULT hr = CreateILockBytesOnHGlobal(memory, TRUE, impl_->bytes.out());
    if (FAILED(hr)) {
        GlobalFree(memory);
        throw FormatError("cannot read the compound file (" + hresult_text(hr) + ")");
    }
    // The allocated block can be larger than requested, so the exact length is set.
    ULARGE_INTEGER size;
    size.QuadPart = bytes.size();
    impl_->bytes->SetSize(size);
    hr = StgOpenStorageOnILockBytes(impl_->bytes.p, nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE,
                                    nullptr, 0, impl_->storage.out());
    if (FAILED(hr))
        throw FormatError("not a readable OLE compound file (" + hresult_text(hr) + ")");
}

Reader::~Reader() = default;

std::optional<std::string> Reader::stream(const char* name, std::size_t max_bytes) const {
    Com<IStream> in;
    const std::wstring wname = wide(name);
    if (FAILED(impl_->storage->OpenStream(wname.c_str(), nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE,
                                          0, in.out())))
        return std::nullopt;
    STATSTG stat{};
    if (FAILED(in->Stat(&stat, STATFLAG_NONAME)))
        damaged(std::string("de stroom ") + name + " is afgebroken");
    // Checked before the string is allocated.
    if (stat.cbSize.QuadPart > max_bytes)
        damaged(std::string("de stroom ") + name + " is te groot");
    std::string out(static_cast<std::size_t>(stat.cbSize.QuadPart), '\0');
    ULONG read = 0;
    if (!out.empty() &&
        (FAILED(in->Read(out.data(), static_cast<ULONG>(out.size()), &read)) || read != out.size()))
        damaged(std::string("de stroom ") + name + " is afgebroken");
    return out;
}

std::string write(const std::vector<Entry>& entries) {
    Com<ILockBytes> bytes;
    HRESULT hr = CreateILockBytesOnHGlobal(nullptr, TRUE, bytes.out());
    if (FAILED(hr)) container_failure(hr);
    {
        // The scope releases the committed storage before the bytes are measured and copied.
        Com<IStorage> storage;
        hr = StgCreateDocfileOnILockBytes(
            bytes.p, STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, storage.out());
        if (FAILED(hr)) container_failure(hr);
        for (const Entry& e : entries) write_entry(storage.p, e);
        if (FAILED(hr = storage->Commit(STGC_DEFAULT))) container_failure(hr);
    }
    STATSTG stat{};
    if (FAILED(hr = bytes->Stat(&stat, STATFLAG_NONAME))) container_failure(hr);
    // The handle still belongs to bytes, so it is locked and unlocked here but not freed.
    HGLOBAL memory = nullptr;
    if (FAILED(hr = GetHGlobalFromILockBytes(bytes.p, &memory))) container_failure(hr);
    const void* at = GlobalLock(memory);
    // The length comes from Stat, since the memory block may be larger than the file in it.
    std::string out(static_cast<const char*>(at), static_cast<std::size_t>(stat.cbSize.QuadPart));
    GlobalUnlock(memory);
    return out;
}

}  // namespace slik::xlsx::compound
