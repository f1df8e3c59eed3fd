#pragma once

// assess --explain: why each application got its label, as fields of the result JSON.

#include "assessment/label_explanation.hpp"

#include <nlohmann/json.hpp>

#include <string>

namespace slik::cli {

/// Takes "--explain" (a flag without a value) into `explain`; false for any other argument.
bool take_explain_flag(const std::string& flag, bool& explain);

/// Adds "uitleg" to a result: per scored application (display name) its percentile among
/// the benchmark scenarios, the label's score interval, the distance to the next label (or
/// the margin to the one below) in score points and per aspect, and each step's share of
/// the chain's costs and emissions.
void add_explanation(nlohmann::ordered_json& result, const assessment::Explanation& explanation);

}  // namespace slik::cli
