/*
 * Finds where a variable's doubles lie inside an HDF5 file and maps them from there. The
 * constructor opens the path twice, for mapping and through HDF5; doubles_of asks HDF5 for the
 * position and tests whether the bytes can serve as native doubles, and map turns the resulting
 * Run into a pointer. If either open fails, hdf5_file_ stays negative and doubles_of gives a
 * reason instead of a run.
 */
#include "scoring/stored_layout.hpp"

#include "common/file_names.hpp"

#include <hdf5.h>

#include <bit>
#include <cerrno>
#include <cstring>
#include <type_traits>

namespace slik::scoring {

// The header stores the HDF5 handle as std::int64_t without including hdf5.h; this keeps the two
// types the same.
static_assert(std::is_same_v<hid_t, std::int64_t>);

namespace {

// Closes an HDF5 object of any kind when it goes.
struct Handle {
    hid_t id = H5I_INVALID_HID;
    herr_t (*close)(hid_t) = nullptr;
    Handle(hid_t i, herr_t (*c)(hid_t)) : id(i), close(c) {}
    ~Handle() {
        // A failed open leaves a negative id, which must not be closed.
        if (id >= 0) close(id);
    }
    // A copy would close the same id twice.
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    explicit operator bool() const { return id >= 0; }
};

}  // namespace

StoredLayout::StoredLayout(const std::filesystem::path& path) : file_(path) {
    // Mapped bytes are used without swapping, so a big-endian host never gets a run.
    if constexpr (std::endian::native != std::endian::little) return;
    if (!file_.is_open()) return;
    // The netCDF library opened the same file through HDF5; a second read-only handle with the
    // default close degree shares it. HDF5's error stack would print failures on stderr.
    H5E_BEGIN_TRY { hdf5_file_ = H5Fopen(utf8_of(path).c_str(), H5F_ACC_RDONLY, H5P_DEFAULT); }
    H5E_END_TRY;
}

StoredLayout::~StoredLayout() {
    if (hdf5_file_ >= 0) H5Fclose(hdf5_file_);
}

std::optional<StoredLayout::Run> StoredLayout::doubles_of(const std::string& variable,
                                                          std::size_t values,
                                                          std::string& why_not) const {
    if (hdf5_file_ < 0) {
        why_not = "the file does not open as HDF5";
        return std::nullopt;
    }
    // Set inside the block and returned after H5E_END_TRY, because leaving earlier would skip
    // restoring HDF5's error handler. The first failing test names the reason. The last one
    // subtracts only once offset is known not to exceed the size, so nothing wraps: size 1000 and
    // offset 960 leave room for 5 doubles, not 6.
    std::optional<Run> run;
    H5E_BEGIN_TRY {
        const Handle dataset(H5Dopen2(hdf5_file_, variable.c_str(), H5P_DEFAULT), H5Dclose);
        const Handle plist(dataset ? H5Dget_create_plist(dataset.id) : H5I_INVALID_HID, H5Pclose);
        const Handle type(dataset ? H5Dget_type(dataset.id) : H5I_INVALID_HID, H5Tclose);
        const Handle space(dataset ? H5Dget_space(dataset.id) : H5I_INVALID_HID, H5Sclose);
        const haddr_t offset = dataset ? H5Dget_offset(dataset.id) : HADDR_UNDEF;
        const std::uint64_t bytes = std::uint64_t{values} * sizeof(double);
        if (!dataset || !plist || !type || !space)
            why_not = "HDF5 does not describe it";
        else if (H5Pget_layout(plist.id) != H5D_CONTIGUOUS)
            why_not = "it is not stored contiguously";
        else if (H5Pget_nfilters(plist.id) != 0 || H5Pget_external_count(plist.id) != 0)
            why_not = "it is filtered or stored outside the file";
        else if (H5Tequal(type.id, H5T_IEEE_F64LE) <= 0)
            why_not = "it is not stored as little-endian doubles";
        else if (H5Sget_simple_extent_npoints(space.id) != static_cast<hssize_t>(values) ||
                 values == 0)
            why_not = "its extent differs";
        else if (offset == HADDR_UNDEF || H5Dget_storage_size(dataset.id) != bytes)
            why_not = "its storage is not allocated";
        else if (offset % alignof(double) != 0)
            why_not = "it does not start on a double's alignment";
        else if (offset > file_.size() || file_.size() - offset < bytes)
            why_not = "it reaches beyond the end of the file";
        else
            run = Run{offset, values};
    }
    H5E_END_TRY;
    return run;
}

std::shared_ptr<const double> StoredLayout::map(const Run& run, std::size_t first,
                                                std::size_t count, std::string& why_not) const {
    // first and count are in values, the mapping in bytes: offset 4096, first 10 and count 5 map
    // 40 bytes from 4176.
    const auto bytes =
        file_.map(run.offset + first * sizeof(double), count * sizeof(double), true, why_not);
    if (!bytes) return nullptr;
    // Shares ownership with bytes, so the mapping lasts as long as the returned pointer or a copy
    // of it.
    return {bytes, reinterpret_cast<const double*>(bytes.get())};
}

}  // namespace slik::scoring
