#pragma once

// assess --uncertainty: the weight intervals as fields of the result JSON and as columns of
// the tidy table.

#include "assessment/weight_sensitivity.hpp"
#include "session/results_export.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace slik::cli {

/// Adds "gewichtsgevoeligheid" to a result: the first application and per aspect the
/// interval of its weight within which it stays first, and which one takes over beyond.
void add_weight_intervals(nlohmann::ordered_json& result,
                          const assessment::WeightSensitivity& sensitivity);

/// The tidy table's columns of the weight intervals.
std::vector<std::string> weight_interval_columns();

/// Appends the cells of those columns to each row: filled in the row of the first
/// application, empty in the others.
void add_weight_interval_cells(std::vector<session::ResultRow>& rows,
                               const assessment::WeightSensitivity& sensitivity);

}  // namespace slik::cli
