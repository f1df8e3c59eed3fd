#pragma once

// How the result JSON writes a value that may be missing: null, never a NaN (which JSON has
// no number for).

#include <nlohmann/json.hpp>

#include <cmath>
#include <optional>
#include <string>

namespace slik::cli {

inline nlohmann::ordered_json number_or_null(double x) {
    return std::isfinite(x) ? nlohmann::ordered_json(x) : nlohmann::ordered_json(nullptr);
}

inline nlohmann::ordered_json number_or_null(const std::optional<double>& x) {
    return x ? number_or_null(*x) : nlohmann::ordered_json(nullptr);
}

inline nlohmann::ordered_json text_or_null(const std::optional<std::string>& s) {
    return s ? nlohmann::ordered_json(*s) : nlohmann::ordered_json(nullptr);
}

}  // namespace slik::cli
