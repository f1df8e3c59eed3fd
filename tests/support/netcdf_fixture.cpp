#include "tests/support/netcdf_fixture.hpp"

#include <netcdf.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace slik::test {

namespace {

const std::array<const char*, 9> names = {"OC",    "age",   "bulk_dens", "chain_idx", "d_layer",
                                          "dist1", "dist2", "par_idx",   "vol_her"};
const std::array<const char*, 4> aspects = {"kosten_baten", "emissies", "volumes", "natuur_sys"};

void check(int status) {
    if (status != NC_NOERR) throw std::runtime_error(nc_strerror(status));
}

}  // namespace

double encoded_value(std::size_t aspect, const std::array<std::size_t, 9>& index) {
    double v = static_cast<double>(aspect + 1) * 1e9;
    double place = 1.0;
    for (std::size_t d = 9; d-- > 0;) {
        v += static_cast<double>(index[d]) * place;
        place *= 10.0;
    }
    // a fraction that single precision cannot hold exactly
    return v + 0.1;
}

void write_sum_dataset(const std::filesystem::path& path, const SumDatasetShape& shape) {
    int nc = -1;
    check(nc_create(path.c_str(), (shape.classic_format ? 0 : NC_NETCDF4) | NC_CLOBBER, &nc));
    std::array<int, 9> dims{};
    std::vector<std::size_t> present;
    for (std::size_t d = 0; d < 9; ++d) {
        const bool omitted = std::find(shape.omit_coordinates.begin(), shape.omit_coordinates.end(),
                                       names[d]) != shape.omit_coordinates.end();
        if (omitted) continue;
        check(nc_def_dim(nc, names[d], shape.lengths[d], &dims[d]));
        int var = -1;
        check(nc_def_var(nc, names[d], NC_DOUBLE, 1, &dims[d], &var));
        present.push_back(d);
    }
    std::vector<int> order;
    for (std::size_t d : present) order.push_back(dims[d]);
    if (shape.reversed_dimension_order) std::reverse(order.begin(), order.end());
    const int ndims = static_cast<int>(order.size());
    int stappen = -1;
    check(nc_def_var(nc, "stappen", NC_DOUBLE, ndims, order.data(), &stappen));
    std::array<int, 4> vars{};
    for (std::size_t a = 0; a < 4; ++a)
        check(nc_def_var(nc, aspects[a], NC_DOUBLE, ndims, order.data(), &vars[a]));
    check(nc_enddef(nc));

    for (std::size_t d : present) {
        std::vector<double> coordinate(shape.lengths[d]);
        for (std::size_t i = 0; i < coordinate.size(); ++i)
            coordinate[i] = 0.5 * static_cast<double>(i);
        int var = -1;
        check(nc_inq_varid(nc, names[d], &var));
        check(nc_put_var_double(nc, var, coordinate.data()));
    }

    // Walk the stored layout: its last dimension varies fastest.
    std::vector<std::size_t> stored_axes(present.begin(), present.end());
    if (shape.reversed_dimension_order) std::reverse(stored_axes.begin(), stored_axes.end());
    std::size_t points = 1;
    for (std::size_t d : present) points *= shape.lengths[d];
    std::vector<double> none(points, NAN);
    check(nc_put_var_double(nc, stappen, none.data()));
    for (std::size_t a = 0; a < 4; ++a) {
        std::vector<double> values(points);
        std::vector<std::size_t> idx(stored_axes.size(), 0);
        for (std::size_t flat = 0; flat < points; ++flat) {
            std::array<std::size_t, 9> grid_index{};
            for (std::size_t k = 0; k < stored_axes.size(); ++k)
                grid_index[stored_axes[k]] = idx[k];
            values[flat] = encoded_value(a, grid_index);
            for (std::size_t k = idx.size(); k-- > 0;) {
                if (++idx[k] < shape.lengths[stored_axes[k]]) break;
                idx[k] = 0;
            }
        }
        check(nc_put_var_double(nc, vars[a], values.data()));
    }
    check(nc_close(nc));
}

void write_dummy_dataset(const std::filesystem::path& path) {
    int nc = -1, dim = -1, var = -1;
    check(nc_create(path.c_str(), NC_NETCDF4 | NC_CLOBBER, &nc));
    check(nc_def_dim(nc, "x", 1, &dim));
    check(nc_def_var(nc, "x", NC_FLOAT, 1, &dim, &var));
    check(nc_close(nc));
}

}  // namespace slik::test
