/*
 * Turns a zip container into a list of named parts and back again through libzip, entirely in
 * memory. Reading tests the raw bytes, opens the archive and unpacks entry after entry under
 * limits on count, size and compression ratio. The list keeps the entry order, while index_ maps
 * the lower-cased name to a position in it, so the two must grow together. Serializing packs the
 * list into a memory buffer, and saving hands those bytes to the atomic file writer. Bad input
 * surfaces as FormatError, or as EncryptedError when it is encrypted.
 */
#include "catalogue/xlsx/package.hpp"

#include "catalogue/xlsx/cell.hpp"
#include "common/file_names.hpp"
#include "common/whole_file.hpp"

#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <fstream>
#include <memory>
#include <random>

namespace slik::xlsx {
namespace {

// zip_discard closes the archive without writing anything, which is all a read-only archive needs.
struct ArchiveCloser {
    void operator()(zip_t* z) const { zip_discard(z); }
};
struct FileCloser {
    void operator()(zip_file_t* f) const { zip_fclose(f); }
};

std::string zip_message(zip_error_t* error) {
    const char* s = zip_error_strerror(error);
    return s ? s : "unknown zip error";
}

}  // namespace

bool is_compound_file(std::string_view bytes) {
    static constexpr unsigned char magic[] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
    return bytes.size() >= sizeof magic && std::memcmp(bytes.data(), magic, sizeof magic) == 0;
}

Package Package::read(std::string_view bytes, const PackageLimits& limits) {
    // Tested first so that an encrypted document is reported as such and not as a broken zip.
    // Workbook::from_bytes decrypts this kind of input before it calls read.
    if (is_compound_file(bytes)) throw EncryptedError(EncryptedError::Reason::no_password);
    if (bytes.size() > limits.max_file_bytes) throw FormatError("the workbook file is too large");
    if (bytes.size() < 22 || bytes.substr(0, 2) != "PK") throw FormatError("not a zip package");

    zip_error_t error;
    zip_error_init(&error);
    // The zero tells libzip not to free the buffer. The source reads the caller's bytes in place,
    // so they must outlive the archive, which is closed when this method ends.
    zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
    if (!source) {
        std::string msg = zip_message(&error);
        zip_error_fini(&error);
        throw FormatError("cannot read the package: " + msg);
    }
    std::unique_ptr<zip_t, ArchiveCloser> archive(
        zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error));
    if (!archive) {
        // A successful open hands the source over to the archive; after a failed one it is still
        // ours to free.
        zip_source_free(source);
        std::string msg = zip_message(&error);
        zip_error_fini(&error);
        throw FormatError("not a readable zip package: " + msg);
    }
    zip_error_fini(&error);

    const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
    if (count < 0 || static_cast<std::size_t>(count) > limits.max_parts)
        throw FormatError("the package has too many parts");

    Package package;
    std::size_t total = 0;
    std::vector<char> buffer(64 * 1024);
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat_index(archive.get(), static_cast<zip_uint64_t>(i), 0, &st) != 0 || !st.name)
            throw FormatError("a zip entry cannot be read");
        if ((st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE)
            throw EncryptedError(EncryptedError::Reason::unsupported,
                                 "versleutelde zip-onderdelen");
        std::string name = st.name;
        // Directory entries have no content and do not become parts, though they did count towards
        // max_parts above.
        if (!name.empty() && name.back() == '/') continue;
        std::unique_ptr<zip_file_t, FileCloser> file(
            zip_fopen_index(archive.get(), static_cast<zip_uint64_t>(i), 0));
        if (!file)
            throw FormatError("the part " + name +
                              " cannot be opened: " + zip_strerror(archive.get()));
        const std::size_t compressed =
            (st.valid & ZIP_STAT_COMP_SIZE) ? static_cast<std::size_t>(st.comp_size) : 0;
        std::string data;
        // The limits are applied to the bytes that really come out, not to the size the entry
        // declares. Checking after each read keeps the overshoot to one buffer of 64 KiB.
        for (;;) {
            const zip_int64_t n = zip_fread(file.get(), buffer.data(), buffer.size());
            if (n < 0)
                throw FormatError("the part " + name +
                                  " is damaged: " + zip_file_strerror(file.get()));
            if (n == 0) break;
            data.append(buffer.data(), static_cast<std::size_t>(n));
            total += static_cast<std::size_t>(n);
            if (data.size() > limits.max_part_bytes || total > limits.max_total_bytes)
                throw FormatError("the part " + name + " unpacks beyond the size limit");
            // Integer division: with 10,000 compressed bytes and full reads, 30 rounds give
            // 1,966,080 / 10,000 = 196, which passes a limit of 200, and the next gives 203, which
            // fails. If the compressed size is unknown or zero it counts as 1, so with the default
            // limit a part past 1 MiB is refused.
            if (data.size() > (1u << 20) &&
                data.size() / std::max<std::size_t>(compressed, 1) > limits.max_ratio)
                throw FormatError("the part " + name + " has an implausible compression ratio");
        }
        // The position is taken before the push_back below, so it is the one the part will get.
        // Names that differ only in ASCII case count as the same part.
        if (!package.index_.emplace(ascii_lower(name), package.parts_.size()).second)
            throw FormatError("the part " + name + " occurs twice");
        package.parts_.push_back({std::move(name), std::move(data)});
    }
    return package;
}

Package Package::read_file(const std::filesystem::path& file, const PackageLimits& limits) {
    std::string why_not;
    const auto bytes = slik::read_whole_file(file, limits.max_file_bytes, why_not);
    if (!bytes) throw FormatError("cannot open " + utf8_of(file) + ": " + why_not);
    return read(*bytes, limits);
}

// The pointer leads into parts_. A later put that appends a part may move the vector's storage, so
// do not hold the pointer across one.
const std::string* Package::find(std::string_view name) const {
    const auto it = index_.find(ascii_lower(name));
    return it == index_.end() ? nullptr : &parts_[it->second].data;
}

void Package::put(std::string_view name, std::string data) {
    // If the name is known in any case, only the data changes: the part keeps its place and the
    // spelling it was first stored with.
    const auto [it, added] = index_.emplace(ascii_lower(name), parts_.size());
    if (added)
        parts_.push_back({std::string(name), std::move(data)});
    else
        parts_[it->second].data = std::move(data);
}

namespace {

// 1980-01-01 00:00 in local time: the earliest time a zip entry can carry.
std::time_t zip_epoch() {
    std::tm t{};
    t.tm_year = 80;
    t.tm_mon = 0;
    t.tm_mday = 1;
    // A negative value lets mktime work out whether daylight saving time applied on that date.
    t.tm_isdst = -1;
    return std::mktime(&t);
}

}  // namespace

std::string Package::serialize() const {
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* out = zip_source_buffer_create(nullptr, 0, 0, &error);
    if (!out) throw FormatError("cannot create a zip buffer: " + zip_message(&error));
    // The archive takes over one reference to the buffer and gives it up when it closes. This
    // second reference, released by out_guard, keeps the packed bytes readable afterwards.
    zip_source_keep(out);
    std::unique_ptr<zip_source_t, decltype(&zip_source_free)> out_guard(out, zip_source_free);
    zip_t* archive = zip_open_from_source(out, ZIP_TRUNCATE, &error);
    if (!archive) {
        std::string msg = zip_message(&error);
        zip_error_fini(&error);
        throw FormatError("cannot create a zip package: " + msg);
    }
    zip_error_fini(&error);
    // [Content_Types].xml first, as every producer writes it; some readers sniff for it.
    std::vector<const Part*> order;
    for (const auto& p : parts_)
        if (p.name == "[Content_Types].xml") order.push_back(&p);
    for (const auto& p : parts_)
        if (p.name != "[Content_Types].xml") order.push_back(&p);
    for (const Part* p : order) {
        // No copy is made: libzip reads the part's data when zip_close packs it, so parts_ must
        // stay untouched until then.
        zip_source_t* src = zip_source_buffer(archive, p->data.data(), p->data.size(), 0);
        if (!src) {
            zip_discard(archive);
            throw FormatError("cannot add " + p->name);
        }
        const zip_int64_t idx = zip_file_add(archive, p->name.c_str(), src, ZIP_FL_ENC_UTF_8);
        // Only a successful add passes src to the archive, so it is freed here before the archive
        // is dropped. The message is copied first because it belongs to the archive.
        if (idx < 0) {
            zip_source_free(src);
            std::string msg = zip_strerror(archive);
            zip_discard(archive);
            throw FormatError("cannot add " + p->name + ": " + msg);
        }
        zip_set_file_compression(archive, static_cast<zip_uint64_t>(idx), ZIP_CM_DEFLATE, 6);
        // Entries carry the zip epoch, as Excel writes them, so that the same workbook
        // always gives the same bytes.
        zip_file_set_mtime(archive, static_cast<zip_uint64_t>(idx), zip_epoch(), 0);
    }
    // Packing happens here. On success zip_close frees the archive; on failure the archive remains
    // and has to be discarded.
    if (zip_close(archive) != 0) {
        std::string msg = zip_strerror(archive);
        zip_discard(archive);
        throw FormatError("cannot write the zip package: " + msg);
    }
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_source_stat(out, &st) != 0 || zip_source_open(out) != 0)
        throw FormatError("cannot read back the zip buffer");
    std::string bytes(static_cast<std::size_t>(st.size), '\0');
    const zip_int64_t n = zip_source_read(out, bytes.data(), bytes.size());
    zip_source_close(out);
    if (n != static_cast<zip_int64_t>(bytes.size()))
        throw FormatError("cannot read back the zip buffer");
    return bytes;
}

void Package::save_atomically(const std::filesystem::path& file) const {
    // The whole package is built before the writer is called, so an error while packing leaves the
    // target file alone.
    write_file_atomically(file, serialize());
}

void write_file_atomically(const std::filesystem::path& file, const std::string& bytes) {
    try {
        // The slik:: prefix matters: without it the function would call itself. MissingEntryError
        // is turned into FormatError; other exceptions pass through unchanged.
        slik::write_file_atomically(file, bytes);
    } catch (const MissingEntryError& e) {
        throw FormatError(e.what());
    }
}

}  // namespace slik::xlsx
