// The libgsf functions our programs call, each forwarding to the library opened when the first
// of them is called: only a workbook with a password is a compound file. libgsf brings GObject,
// which nothing else of ours loads (Qt loads GLib, not GObject), so g_object_unref is a stub as
// well, looked up through libgsf, whose dependencies the lookup searches too. Our code casts
// between the gsf types itself rather than through GSF_INPUT() and the like, which would call
// the *_get_type() functions and GObject's type checks.

#include "lazy/resolved.hpp"

#include <glib-object.h>
#include <gsf/gsf-infile-msole.h>
#include <gsf/gsf-infile.h>
#include <gsf/gsf-input-memory.h>
#include <gsf/gsf-outfile-msole.h>
#include <gsf/gsf-outfile.h>
#include <gsf/gsf-output-memory.h>
#include <gsf/gsf-utils.h>

namespace {

slik::LazyLibrary& libgsf() {
    static slik::LazyLibrary library(
        SLIK_GSF_SONAME, "nodig voor het lezen en schrijven van werkmappen met een wachtwoord");
    return library;
}

}  // namespace

#define GSF(name) slik::lazy::resolved<name, libgsf>(#name)

extern "C" {

void g_object_unref(gpointer object) { GSF(g_object_unref)(object); }

void gsf_init(void) { GSF(gsf_init)(); }

GsfInput* gsf_input_memory_new(guint8 const* buf, gsf_off_t length, gboolean needs_free) {
    return GSF(gsf_input_memory_new)(buf, length, needs_free);
}
gsf_off_t gsf_input_size(GsfInput* input) { return GSF(gsf_input_size)(input); }
guint8 const* gsf_input_read(GsfInput* input, size_t num_bytes, guint8* optional_buffer) {
    return GSF(gsf_input_read)(input, num_bytes, optional_buffer);
}
GsfInfile* gsf_infile_msole_new(GsfInput* source, GError** err) {
    return GSF(gsf_infile_msole_new)(source, err);
}
GsfInput* gsf_infile_child_by_name(GsfInfile* infile, char const* name) {
    return GSF(gsf_infile_child_by_name)(infile, name);
}

GsfOutput* gsf_output_memory_new(void) { return GSF(gsf_output_memory_new)(); }
const guint8* gsf_output_memory_get_bytes(GsfOutputMemory* mem) {
    return GSF(gsf_output_memory_get_bytes)(mem);
}
GsfOutfile* gsf_outfile_msole_new(GsfOutput* sink) { return GSF(gsf_outfile_msole_new)(sink); }
GsfOutput* gsf_outfile_new_child(GsfOutfile* outfile, char const* name, gboolean is_dir) {
    return GSF(gsf_outfile_new_child)(outfile, name, is_dir);
}
gboolean gsf_output_write(GsfOutput* output, size_t num_bytes, guint8 const* data) {
    return GSF(gsf_output_write)(output, num_bytes, data);
}
gboolean gsf_output_close(GsfOutput* output) { return GSF(gsf_output_close)(output); }
gsf_off_t gsf_output_size(GsfOutput* output) { return GSF(gsf_output_size)(output); }

}  // extern "C"
