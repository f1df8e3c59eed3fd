/*
 * Reads and writes OLE compound files in memory through libgsf. A Reader lays a libgsf input over
 * the caller's bytes and opens the compound structure on top of it, and stream() then copies one
 * top-level stream out by name. write() goes the other way: it walks the entry tree depth first
 * into a memory sink and returns the sink's bytes. Both entry points run init_gsf() before any
 * other libgsf call. Failures surface as FormatError or its subclass EncryptedError.
 */
#include "catalogue/xlsx/compound_file.hpp"

#include "catalogue/xlsx/cell.hpp"
#include "common/diagnostic_log.hpp"

#include <glib.h>
#include <gsf/gsf-infile-msole.h>
#include <gsf/gsf-infile.h>
#include <gsf/gsf-input-memory.h>
#include <gsf/gsf-outfile-msole.h>
#include <gsf/gsf-outfile.h>
#include <gsf/gsf-output-memory.h>
#include <gsf/gsf-utils.h>

#include <cstdint>
#include <mutex>

namespace slik::xlsx::compound {

namespace {

// Drops the one reference the owner holds, so GPtr may only take pointers whose reference belongs
// to the caller.
struct Unref {
    void operator()(void* object) const {
        if (object) g_object_unref(object);
    }
};
template <typename T>
using GPtr = std::unique_ptr<T, Unref>;

// libgsf reports a malformed compound file on standard error as well as by its results; the
// results are what counts, the reports go to the diagnostic log.
void gsf_report(const gchar* domain, GLogLevelFlags, const gchar* message, gpointer) {
    diagnostic_log().debug("{}: {}", domain ? domain : "libgsf", message ? message : "");
}

// The handlers are set after gsf_init and once per process, whichever thread opens a file first.
void init_gsf() {
    static std::once_flag once;
    std::call_once(once, [] {
        gsf_init();
        const auto levels =
            static_cast<GLogLevelFlags>(G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING |
                                        G_LOG_LEVEL_MESSAGE | G_LOG_LEVEL_INFO | G_LOG_LEVEL_DEBUG);
        for (const char* domain : {"libgsf", "libgsf:msole"})
            g_log_set_handler(domain, levels, gsf_report, nullptr);
    });
}

// Takes ownership of error and frees it, so the message is copied first; a null error gives the
// fallback text.
std::string gerror_text(GError* error) {
    std::string text = error && error->message ? error->message : "onbekende fout";
    if (error) g_error_free(error);
    return text;
}

const guint8* bytes_of(std::string_view b) { return reinterpret_cast<const guint8*>(b.data()); }

[[noreturn]] void damaged(const std::string& detail) {
    throw EncryptedError(EncryptedError::Reason::damaged, detail);
}

[[noreturn]] void container_failure() {
    throw FormatError("libgsf cannot write the compound file of the encrypted workbook");
}

// An entry with children becomes a storage and its own data is not written. Children are written
// and closed by the recursion before their parent closes.
void write_entry(GsfOutfile* parent, const Entry& entry) {
    const bool storage = !entry.children.empty();
    GPtr<GsfOutput> out(gsf_outfile_new_child(parent, entry.name.c_str(), storage));
    if (!out) container_failure();
    if (storage)
        for (const Entry& c : entry.children)
            write_entry(reinterpret_cast<GsfOutfile*>(out.get()), c);
    else if (!gsf_output_write(out.get(), entry.data.size(), bytes_of(entry.data)))
        container_failure();
    if (!gsf_output_close(out.get())) container_failure();
}

}  // namespace

struct Reader::Impl {
    // Members are destroyed in reverse order, so ole is released before the source it reads from.
    GPtr<GsfInput> source;
    GPtr<GsfInfile> ole;
};

Reader::Reader(std::string_view bytes) : impl_(std::make_unique<Impl>()) {
    init_gsf();
    // FALSE leaves the buffer with the caller: libgsf will not free it.
    impl_->source.reset(
        gsf_input_memory_new(bytes_of(bytes), static_cast<gsf_off_t>(bytes.size()), FALSE));
    if (!impl_->source) throw FormatError("cannot read the compound file");
    GError* error = nullptr;
    impl_->ole.reset(gsf_infile_msole_new(impl_->source.get(), &error));
    if (!impl_->ole) throw FormatError("not a readable OLE compound file: " + gerror_text(error));
}

Reader::~Reader() = default;

std::optional<std::string> Reader::stream(const char* name, std::size_t max_bytes) const {
    GPtr<GsfInput> in(gsf_infile_child_by_name(impl_->ole.get(), name));
    if (!in) return std::nullopt;
    const gsf_off_t size = gsf_input_size(in.get());
    // The size is checked before the string is allocated, so a huge declared size costs no memory.
    if (size < 0 || static_cast<std::uint64_t>(size) > max_bytes)
        damaged(std::string("de stroom ") + name + " is te groot");
    std::string out(static_cast<std::size_t>(size), '\0');
    if (size > 0 && !gsf_input_read(in.get(), out.size(), reinterpret_cast<guint8*>(out.data())))
        damaged(std::string("de stroom ") + name + " is afgebroken");
    return out;
}

std::string write(const std::vector<Entry>& entries) {
    init_gsf();
    GPtr<GsfOutput> sink(gsf_output_memory_new());
    {
        // The inner scope closes and releases the compound file before the sink is read, because
        // closing is what completes the container's tables.
        GPtr<GsfOutfile> ole(gsf_outfile_msole_new(sink.get()));
        if (!ole) container_failure();
        for (const Entry& e : entries) write_entry(ole.get(), e);
        if (!gsf_output_close(reinterpret_cast<GsfOutput*>(ole.get()))) container_failure();
    }
    const auto* mem = reinterpret_cast<GsfOutputMemory*>(sink.get());
    const guint8* data = gsf_output_memory_get_bytes(const_cast<GsfOutputMemory*>(mem));
    const gsf_off_t size = gsf_output_size(sink.get());
    if (!data || size <= 0) container_failure();
    return std::string(reinterpret_cast<const char*>(data), static_cast<std::size_t>(size));
}

}  // namespace slik::xlsx::compound
