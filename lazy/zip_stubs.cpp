// The libzip functions our programs call, each forwarding to the library opened when the first
// of them is called: the window reads the workbooks on a worker while its first frame is drawn,
// and a program that reads none never loads libzip, nor the libcrypto it brings.

// Without ZIP_STATIC the header marks every declaration as exported, and so would make the
// stubs visible to the libraries the program opens later.
#define ZIP_STATIC

#include "lazy/resolved.hpp"

#include <zip.h>

namespace {

// The window and its worker may both get here first; the static is still constructed once, and
// every stub below uses that same object.
slik::LazyLibrary& libzip() {
    static slik::LazyLibrary library(SLIK_ZIP_SONAME,
                                     "nodig voor het lezen en schrijven van de werkmappen");
    return library;
}

}  // namespace

// Because the stub itself is the template argument, a name that zip.h does not declare fails to
// compile instead of failing at the lookup.
#define ZIP(name) slik::lazy::resolved<name, libzip>(#name)

extern "C" {

// Prepares an error object that belongs to no archive, as zip_source_buffer_create and
// zip_open_from_source take; zip_error_fini releases what it holds.
void zip_error_init(zip_error_t* error) { ZIP(zip_error_init)(error); }
void zip_error_fini(zip_error_t* error) { ZIP(zip_error_fini)(error); }
const char* zip_error_strerror(zip_error_t* error) { return ZIP(zip_error_strerror)(error); }
// The text stays the archive's property, so copy it before the archive is closed or discarded.
const char* zip_strerror(zip_t* archive) { return ZIP(zip_strerror)(archive); }
const char* zip_file_strerror(zip_file_t* file) { return ZIP(zip_file_strerror)(file); }

zip_t* zip_open(const char* path, int flags, int* error) {
    return ZIP(zip_open)(path, flags, error);
}
// On success the archive takes over the source; on failure the caller still owns it and must free
// it.
zip_t* zip_open_from_source(zip_source_t* source, int flags, zip_error_t* error) {
    return ZIP(zip_open_from_source)(source, flags, error);
}
// Changes are written here, not when entries are added. After a failure the archive still exists,
// and zip_discard must release it.
int zip_close(zip_t* archive) { return ZIP(zip_close)(archive); }
void zip_discard(zip_t* archive) { ZIP(zip_discard)(archive); }
zip_int64_t zip_get_num_entries(zip_t* archive, zip_flags_t flags) {
    return ZIP(zip_get_num_entries)(archive, flags);
}

void zip_stat_init(zip_stat_t* stat) { ZIP(zip_stat_init)(stat); }
// The valid mask in stat tells which fields were filled in; test it before using one.
int zip_stat(zip_t* archive, const char* name, zip_flags_t flags, zip_stat_t* stat) {
    return ZIP(zip_stat)(archive, name, flags, stat);
}
int zip_stat_index(zip_t* archive, zip_uint64_t index, zip_flags_t flags, zip_stat_t* stat) {
    return ZIP(zip_stat_index)(archive, index, flags, stat);
}

zip_file_t* zip_fopen(zip_t* archive, const char* name, zip_flags_t flags) {
    return ZIP(zip_fopen)(archive, name, flags);
}
zip_file_t* zip_fopen_index(zip_t* archive, zip_uint64_t index, zip_flags_t flags) {
    return ZIP(zip_fopen_index)(archive, index, flags);
}
// Returns the number of bytes read, 0 at the end and -1 on an error, hence the signed type.
zip_int64_t zip_fread(zip_file_t* file, void* buffer, zip_uint64_t length) {
    return ZIP(zip_fread)(file, buffer, length);
}
int zip_fclose(zip_file_t* file) { return ZIP(zip_fclose)(file); }

// Returns the new entry's index, or -1. Only success passes the source to the archive; after a
// failure the caller frees it.
zip_int64_t zip_file_add(zip_t* archive, const char* name, zip_source_t* source,
                         zip_flags_t flags) {
    return ZIP(zip_file_add)(archive, name, source, flags);
}
int zip_set_file_compression(zip_t* archive, zip_uint64_t index, zip_int32_t method,
                             zip_uint32_t level) {
    return ZIP(zip_set_file_compression)(archive, index, method, level);
}
int zip_file_set_mtime(zip_t* archive, zip_uint64_t index, time_t mtime, zip_flags_t flags) {
    return ZIP(zip_file_set_mtime)(archive, index, mtime, flags);
}

// The data are not copied: they must outlive the zip_close that reads them. A nonzero
// free_when_done hands the buffer to libzip, which releases it with free().
zip_source_t* zip_source_buffer(zip_t* archive, const void* data, zip_uint64_t length,
                                int free_when_done) {
    return ZIP(zip_source_buffer)(archive, data, length, free_when_done);
}
zip_source_t* zip_source_buffer_create(const void* data, zip_uint64_t length, int free_when_done,
                                       zip_error_t* error) {
    return ZIP(zip_source_buffer_create)(data, length, free_when_done, error);
}
// Adds a reference, which lets a source outlive the archive that consumes it; each one needs its
// own zip_source_free.
void zip_source_keep(zip_source_t* source) { ZIP(zip_source_keep)(source); }
void zip_source_free(zip_source_t* source) { ZIP(zip_source_free)(source); }
int zip_source_stat(zip_source_t* source, zip_stat_t* stat) {
    return ZIP(zip_source_stat)(source, stat);
}
int zip_source_open(zip_source_t* source) { return ZIP(zip_source_open)(source); }
// Needs a successful zip_source_open first, and zip_source_close afterwards.
zip_int64_t zip_source_read(zip_source_t* source, void* data, zip_uint64_t length) {
    return ZIP(zip_source_read)(source, data, length);
}
int zip_source_close(zip_source_t* source) { return ZIP(zip_source_close)(source); }

}  // extern "C"
