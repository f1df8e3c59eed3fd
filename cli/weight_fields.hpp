#pragma once

// assess --uncertainty N [--seed S]: the options, and the weight intervals as fields of the
// result JSON and as columns of the tidy table.

#include "assessment/weight_sensitivity.hpp"
#include "session/results_export.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace slik::cli {

struct UncertaintyOptions {
    std::optional<std::uint64_t> samples;  // --uncertainty N, 1 to 1,000,000
    std::optional<std::uint64_t> seed;     // --seed S, any unsigned 64-bit number
};

/// Takes "--uncertainty" or "--seed" with its value into `options`; false for any other flag.
/// UsageError (in Dutch) for a value that is not a whole number in the allowed range.
bool take_uncertainty_option(const std::string& flag, const std::string& value,
                             UncertaintyOptions& options);

/// UsageError for --seed without --uncertainty.
void check_uncertainty_options(const UncertaintyOptions& options);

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
