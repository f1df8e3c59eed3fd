#pragma once

#include <optional>
#include <string_view>

namespace slik::assessment {

/// An aspect weight read from a text.
struct Weight {
    double value = 0.0;   // between 0 and 1
    bool capped = false;  // the text held a number above 1, which counts as 1
};

/// A weight is a finite decimal number of 0 or more, read as parse_decimal reads numbers;
/// above 1 it counts as 1. Nothing for any other text, an empty one included.
std::optional<Weight> parse_weight(std::string_view text);

}  // namespace slik::assessment
