#pragma once

#include <cmath>
#include <limits>
#include <string>
#include <variant>

namespace slik {

/// A missing number.
inline constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

/// An answer or workbook cell: empty, a number or a text, kept as it came so that it is
/// converted only where it is read.
using Value = std::variant<std::monostate, double, std::string>;

inline bool is_empty(const Value& v) { return std::holds_alternative<std::monostate>(v); }
inline bool is_number(const Value& v) { return std::holds_alternative<double>(v); }
inline bool is_text(const Value& v) { return std::holds_alternative<std::string>(v); }

inline double number_of(const Value& v) { return std::get<double>(v); }
inline const std::string& text_of(const Value& v) { return std::get<std::string>(v); }

/// Sums over stages skip NaN; all NaN gives 0.
template <typename Range>
double nansum(const Range& values) {
    double s = 0.0;
    for (double x : values)
        if (!std::isnan(x)) s += x;
    return s;
}

/// Means skip NaN; all NaN gives NaN.
template <typename Range>
double nanmean(const Range& values) {
    double s = 0.0;
    int n = 0;
    for (double x : values)
        if (!std::isnan(x)) {
            s += x;
            ++n;
        }
    return n == 0 ? NaN : s / n;
}

}  // namespace slik
