/*
 * Turns a weight's text into a value from 0 to 1, or nothing.
 */
#include "assessment/weights.hpp"

#include "assessment/project_answers.hpp"

#include <cmath>

namespace slik::assessment {

std::optional<Weight> parse_weight(std::string_view text) {
    const auto number = parse_decimal(text);
    // Infinity is refused here, before the cap could make it 1.
    if (!number || !std::isfinite(*number) || *number < 0.0) return std::nullopt;
    if (*number > 1.0) return Weight{1.0, true};
    return Weight{*number, false};
}

}  // namespace slik::assessment
