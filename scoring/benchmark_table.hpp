#pragma once

#include "common/value.hpp"

#include <array>
#include <cstddef>
#include <memory>
#include <span>
#include <string_view>
#include <variant>
#include <vector>

namespace slik::scoring {

/// One aspect of the benchmark rows, stored in the precision it was read in: values in memory
/// the column owns, or in a read-only mapping of the file shared with other processes.
/// Copies share the values, which are never written. Read values through visit() in loops
/// so the element type is known to the compiler.
class AspectColumn {
public:
    AspectColumn() = default;
    explicit AspectColumn(std::vector<double> v) { own(std::move(v)); }
    explicit AspectColumn(std::vector<float> v) { own(std::move(v)); }
    /// Values kept alive by owner (a buffer or a mapping).
    AspectColumn(std::span<const double> values, std::shared_ptr<const void> owner)
        : data_(values), owner_(std::move(owner)) {}
    AspectColumn(std::span<const float> values, std::shared_ptr<const void> owner)
        : data_(values), owner_(std::move(owner)) {}

    std::size_t size() const {
        return std::visit([](const auto& v) { return v.size(); }, data_);
    }
    double operator[](std::size_t i) const {
        return std::visit([i](const auto& v) { return static_cast<double>(v[i]); }, data_);
    }
    bool single_precision() const { return std::holds_alternative<std::span<const float>>(data_); }

    /// Calls f with a std::span<const double> or std::span<const float>.
    template <typename F>
    decltype(auto) visit(F&& f) const {
        return std::visit([&](const auto& v) { return f(v); }, data_);
    }

private:
    template <typename T>
    void own(std::vector<T> v) {
        auto owned = std::make_shared<const std::vector<T>>(std::move(v));
        data_ = std::span<const T>(owned->data(), owned->size());
        owner_ = std::move(owned);
    }

    std::variant<std::span<const double>, std::span<const float>> data_;
    std::shared_ptr<const void> owner_;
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
