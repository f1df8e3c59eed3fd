#pragma once

// assess --explain: why each application got its label, as fields of the result JSON.

#include "assessment/label_explanation.hpp"
#include "session/results_export.hpp"

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace slik::cli {

/// Takes "--explain" (a flag without a value) into `explain`; false for any other argument.
bool take_explain_flag(const std::string& flag, bool& explain);

/// Adds "uitleg" to a result: per scored application (display name) its percentile among
/// the benchmark scenarios, the label's score interval, the distance to the next label (or
/// the margin to the one below) in score points and per aspect, and each step's share of
/// the chain's costs and emissions.
void add_explanation(nlohmann::ordered_json& result, const assessment::Explanation& explanation);

/// The tidy table's columns of the explanation: percentile, label interval, target and
/// distance, the change per aspect ("niet haalbaar" where none does it) and per stage its
/// step and shares.
std::vector<std::string> explanation_columns();

/// Appends the cells of those columns to each row of a scored application; empty cells to
/// the others.
void add_explanation_cells(std::vector<session::ResultRow>& rows,
                           const assessment::Explanation& explanation);

}  // namespace slik::cli
