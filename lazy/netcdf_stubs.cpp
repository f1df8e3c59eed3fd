// The netCDF functions our programs call, each forwarding to the library opened when the
// first of them is called: the shipped benchmark files are read from their mapping, so most
// runs never need netCDF, nor HDF5, libcurl and the rest it brings.

#include "lazy/resolved.hpp"

#include <netcdf.h>

namespace {

// A function-local static is built on the first call, and C++ makes that once only even when two
// threads arrive together. The stubs below share this one object, and the function itself, not its
// result, is handed to resolved as a template argument.
slik::LazyLibrary& netcdf() {
    static slik::LazyLibrary library(SLIK_NETCDF_SONAME,
                                     "nodig om netCDF-bestanden te lezen en te schrijven");
    return library;
}

}  // namespace

// The name serves twice: as the stub itself, whose type gives the pointer its signature, and as
// text for the lookup. NETCDF(nc_open) becomes resolved<nc_open, netcdf>("nc_open"), an
// instantiation with its own static pointer, so after the first call a stub costs little more than
// an indirect call.
#define NETCDF(name) slik::lazy::resolved<name, netcdf>(#name)

extern "C" {

// When the library or the function cannot be resolved, the exception of resolved leaves the stub,
// so a caller sees a throw and not a netCDF status, and ncidp is not written.
int nc_create(const char* path, int cmode, int* ncidp) {
    return NETCDF(nc_create)(path, cmode, ncidp);
}
int nc_open(const char* path, int mode, int* ncidp) { return NETCDF(nc_open)(path, mode, ncidp); }
int nc_close(int ncid) { return NETCDF(nc_close)(ncid); }
// Classic files accept new dimensions, variables and attributes in define mode only; nc_enddef
// must follow before data are written.
int nc_redef(int ncid) { return NETCDF(nc_redef)(ncid); }
int nc_enddef(int ncid) { return NETCDF(nc_enddef)(ncid); }
int nc_set_fill(int ncid, int fillmode, int* old_modep) {
    return NETCDF(nc_set_fill)(ncid, fillmode, old_modep);
}
// Takes no ncid: the setting is global to the library and touches files created or opened
// afterwards. If this one name cannot be found, only this call throws, because names are looked up
// one by one.
int nc_set_alignment(int threshold, int alignment) {
    return NETCDF(nc_set_alignment)(threshold, alignment);
}
// The text belongs to the library and must not be freed. Asking for it opens the library like any
// other call.
const char* nc_strerror(int ncerr) { return NETCDF(nc_strerror)(ncerr); }

int nc_def_dim(int ncid, const char* name, size_t len, int* idp) {
    return NETCDF(nc_def_dim)(ncid, name, len, idp);
}
// dimidsp holds ndims identifiers, slowest varying first; with ndims 0 the variable is a scalar.
int nc_def_var(int ncid, const char* name, nc_type xtype, int ndims, const int* dimidsp,
               int* varidp) {
    return NETCDF(nc_def_var)(ncid, name, xtype, ndims, dimidsp, varidp);
}
// Must come after nc_def_var and before the definitions are closed; chunksizesp has one length per
// dimension.
int nc_def_var_chunking(int ncid, int varid, int storage, const size_t* chunksizesp) {
    return NETCDF(nc_def_var_chunking)(ncid, varid, storage, chunksizesp);
}
int nc_def_var_deflate(int ncid, int varid, int shuffle, int deflate, int deflate_level) {
    return NETCDF(nc_def_var_deflate)(ncid, varid, shuffle, deflate, deflate_level);
}

int nc_inq_dimid(int ncid, const char* name, int* idp) {
    return NETCDF(nc_inq_dimid)(ncid, name, idp);
}
int nc_inq_dimlen(int ncid, int dimid, size_t* lenp) {
    return NETCDF(nc_inq_dimlen)(ncid, dimid, lenp);
}
int nc_inq_nvars(int ncid, int* nvarsp) { return NETCDF(nc_inq_nvars)(ncid, nvarsp); }
int nc_inq_varid(int ncid, const char* name, int* varidp) {
    return NETCDF(nc_inq_varid)(ncid, name, varidp);
}
// The caller's buffer needs NC_MAX_NAME + 1 bytes, as no size is passed.
int nc_inq_varname(int ncid, int varid, char* name) {
    return NETCDF(nc_inq_varname)(ncid, varid, name);
}
int nc_inq_varndims(int ncid, int varid, int* ndimsp) {
    return NETCDF(nc_inq_varndims)(ncid, varid, ndimsp);
}
// The array must have room for the count that nc_inq_varndims gives.
int nc_inq_vardimid(int ncid, int varid, int* dimidsp) {
    return NETCDF(nc_inq_vardimid)(ncid, varid, dimidsp);
}
int nc_inq_vartype(int ncid, int varid, nc_type* xtypep) {
    return NETCDF(nc_inq_vartype)(ncid, varid, xtypep);
}
int nc_inq_att(int ncid, int varid, const char* name, nc_type* xtypep, size_t* lenp) {
    return NETCDF(nc_inq_att)(ncid, varid, name, xtypep, lenp);
}
int nc_inq_attlen(int ncid, int varid, const char* name, size_t* lenp) {
    return NETCDF(nc_inq_attlen)(ncid, varid, name, lenp);
}

// No terminating zero is added unless one was stored: an attribute "m3" of length 2 fills two
// bytes. Take the size from nc_inq_attlen first.
int nc_get_att_text(int ncid, int varid, const char* name, char* ip) {
    return NETCDF(nc_get_att_text)(ncid, varid, name, ip);
}
int nc_get_att_float(int ncid, int varid, const char* name, float* ip) {
    return NETCDF(nc_get_att_float)(ncid, varid, name, ip);
}
int nc_get_att_double(int ncid, int varid, const char* name, double* ip) {
    return NETCDF(nc_get_att_double)(ncid, varid, name, ip);
}
int nc_put_att_text(int ncid, int varid, const char* name, size_t len, const char* op) {
    return NETCDF(nc_put_att_text)(ncid, varid, name, len, op);
}
// xtype is the type in the file, op the type in memory; the library converts between them.
int nc_put_att_float(int ncid, int varid, const char* name, nc_type xtype, size_t len,
                     const float* op) {
    return NETCDF(nc_put_att_float)(ncid, varid, name, xtype, len, op);
}
int nc_put_att_double(int ncid, int varid, const char* name, nc_type xtype, size_t len,
                      const double* op) {
    return NETCDF(nc_put_att_double)(ncid, varid, name, xtype, len, op);
}
int nc_del_att(int ncid, int varid, const char* name) {
    return NETCDF(nc_del_att)(ncid, varid, name);
}

int nc_get_var_double(int ncid, int varid, double* ip) {
    return NETCDF(nc_get_var_double)(ncid, varid, ip);
}
// Start and count have one entry per dimension: start {2, 0} with count {1, 4} reads four values
// of the third row, so ip needs room for 4 doubles.
int nc_get_vara_double(int ncid, int varid, const size_t* startp, const size_t* countp,
                       double* ip) {
    return NETCDF(nc_get_vara_double)(ncid, varid, startp, countp, ip);
}
int nc_put_var_int(int ncid, int varid, const int* op) {
    return NETCDF(nc_put_var_int)(ncid, varid, op);
}
int nc_put_var_double(int ncid, int varid, const double* op) {
    return NETCDF(nc_put_var_double)(ncid, varid, op);
}
int nc_put_var_string(int ncid, int varid, const char** op) {
    return NETCDF(nc_put_var_string)(ncid, varid, op);
}
int nc_put_vara_float(int ncid, int varid, const size_t* startp, const size_t* countp,
                      const float* op) {
    return NETCDF(nc_put_vara_float)(ncid, varid, startp, countp, op);
}
int nc_put_vara_double(int ncid, int varid, const size_t* startp, const size_t* countp,
                       const double* op) {
    return NETCDF(nc_put_vara_double)(ncid, varid, startp, countp, op);
}

}  // extern "C"
