#pragma once

#include "common/value.hpp"

#include <array>
#include <cstddef>
#include <span>
#include <string_view>
#include <variant>
#include <vector>

namespace slik::scoring {

/// One aspect of the benchmark rows, stored in the precision it was read in. Read values
/// through visit() in loops so the element type is known to the compiler.
class AspectColumn {
public:
    AspectColumn() = default;
    explicit AspectColumn(std::vector<double> v) : data_(std::move(v)) {}
    explicit AspectColumn(std::vector<float> v) : data_(std::move(v)) {}

    std::size_t size() const {
        return std::visit([](const auto& v) { return v.size(); }, data_);
    }
    double operator[](std::size_t i) const {
        return std::visit([i](const auto& v) { return static_cast<double>(v[i]); }, data_);
    }
    bool single_precision() const { return std::holds_alternative<std::vector<float>>(data_); }

    /// Calls f with a std::span<const double> or std::span<const float>.
    template <typename F>
    decltype(auto) visit(F&& f) const {
        return std::visit(
            [&](const auto& v) {
                using T = typename std::decay_t<decltype(v)>::value_type;
                return f(std::span<const T>(v.data(), v.size()));
            },
            data_);
    }

private:
    std::variant<std::vector<double>, std::vector<float>> data_;
};

/// The benchmark table df_all_sum: one row per scenario. The benchmark rows' stappen is
/// empty on every row and so not stored. Column extremes over the numbers of each column
/// (NaN when a column has none) are found once at load time.
struct BenchmarkTable {
    std::array<AspectColumn, 4> columns;  // kosten_baten, emissies, volumes, natuur_sys
    std::array<double, 4> minimum{NaN, NaN, NaN, NaN};
    std::array<double, 4> maximum{NaN, NaN, NaN, NaN};

    std::size_t rows() const { return columns[0].size(); }
    bool single_precision() const { return columns[0].single_precision(); }
};

/// Finds the column extremes of a table whose columns are filled.
void compute_extremes(BenchmarkTable& table);

}  // namespace slik::scoring
