// The HDF5 functions our programs call, each forwarding to the library opened when the first
// of them is called; the netCDF library, once opened, has loaded it already.
//
// HDF5's headers name the predefined types through variables of the library
// (H5T_IEEE_F64LE is `(H5open(), H5T_IEEE_F64LE_g)`). Without the library at link time those
// variables are ours: H5open copies the library's values into them once the library is set
// up, which is what the header's call of H5open before every read is for. They are hidden,
// so that the library never binds its own references to our copies.

#include "lazy/resolved.hpp"

#include <hdf5.h>

namespace {

slik::LazyLibrary& hdf5() {
    static slik::LazyLibrary library(
        SLIK_HDF5_SONAME, "nodig om na te gaan hoe een netCDF-4-bestand zijn waarden opslaat");
    return library;
}

}  // namespace

#define HDF5(name) slik::lazy::resolved<name, hdf5>(#name)

extern "C" {

__attribute__((visibility("hidden"))) hid_t H5T_IEEE_F64LE_g = H5I_INVALID_HID;

herr_t H5open(void) {
    const herr_t status = HDF5(H5open)();
    if (status < 0) return status;
    // Once: the library keeps its type identifiers for as long as it stays open, and a
    // second writer would race with readers on other threads.
    static const bool copied = [] {
        H5T_IEEE_F64LE_g = *static_cast<const hid_t*>(hdf5().address("H5T_IEEE_F64LE_g"));
        return true;
    }();
    static_cast<void>(copied);
    return status;
}

herr_t H5check_version(unsigned majnum, unsigned minnum, unsigned relnum) {
    return HDF5(H5check_version)(majnum, minnum, relnum);
}

herr_t H5Eauto_is_v2(hid_t err_stack, unsigned* is_stack) {
    return HDF5(H5Eauto_is_v2)(err_stack, is_stack);
}
herr_t H5Eget_auto1(H5E_auto1_t* func, void** client_data) {
    return HDF5(H5Eget_auto1)(func, client_data);
}
herr_t H5Eset_auto1(H5E_auto1_t func, void* client_data) {
    return HDF5(H5Eset_auto1)(func, client_data);
}
herr_t H5Eget_auto2(hid_t estack_id, H5E_auto2_t* func, void** client_data) {
    return HDF5(H5Eget_auto2)(estack_id, func, client_data);
}
herr_t H5Eset_auto2(hid_t estack_id, H5E_auto2_t func, void* client_data) {
    return HDF5(H5Eset_auto2)(estack_id, func, client_data);
}

hid_t H5Fopen(const char* filename, unsigned flags, hid_t fapl_id) {
    return HDF5(H5Fopen)(filename, flags, fapl_id);
}
herr_t H5Fclose(hid_t file_id) { return HDF5(H5Fclose)(file_id); }

hid_t H5Dopen2(hid_t loc_id, const char* name, hid_t dapl_id) {
    return HDF5(H5Dopen2)(loc_id, name, dapl_id);
}
herr_t H5Dclose(hid_t dset_id) { return HDF5(H5Dclose)(dset_id); }
hid_t H5Dget_create_plist(hid_t dset_id) { return HDF5(H5Dget_create_plist)(dset_id); }
hid_t H5Dget_type(hid_t dset_id) { return HDF5(H5Dget_type)(dset_id); }
hid_t H5Dget_space(hid_t dset_id) { return HDF5(H5Dget_space)(dset_id); }
haddr_t H5Dget_offset(hid_t dset_id) { return HDF5(H5Dget_offset)(dset_id); }
hsize_t H5Dget_storage_size(hid_t dset_id) { return HDF5(H5Dget_storage_size)(dset_id); }

herr_t H5Pclose(hid_t plist_id) { return HDF5(H5Pclose)(plist_id); }
H5D_layout_t H5Pget_layout(hid_t plist_id) { return HDF5(H5Pget_layout)(plist_id); }
int H5Pget_nfilters(hid_t plist_id) { return HDF5(H5Pget_nfilters)(plist_id); }
int H5Pget_external_count(hid_t plist_id) { return HDF5(H5Pget_external_count)(plist_id); }

herr_t H5Tclose(hid_t type_id) { return HDF5(H5Tclose)(type_id); }
htri_t H5Tequal(hid_t type1_id, hid_t type2_id) { return HDF5(H5Tequal)(type1_id, type2_id); }

herr_t H5Sclose(hid_t space_id) { return HDF5(H5Sclose)(space_id); }
hssize_t H5Sget_simple_extent_npoints(hid_t space_id) {
    return HDF5(H5Sget_simple_extent_npoints)(space_id);
}

}  // extern "C"
