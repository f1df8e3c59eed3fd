#pragma once

// assess --uncertainty N [--seed S]: how sure each label is, as fields of the result JSON and
// as columns of the tidy table.

#include "assessment/label_stability.hpp"
#include "session/results_export.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace slik::cli {

struct UncertaintyRequest {
    std::optional<std::size_t> samples;  // --uncertainty
    std::optional<std::uint64_t> seed;   // --seed
};

inline constexpr std::size_t largest_uncertainty_samples = 1'000'000;

/// Takes "--uncertainty N" (1 to 1 000 000) or "--seed S" (0 to 2^64 - 1) into `request`;
/// false for any other flag. UsageError in Dutch for a value out of range.
bool take_uncertainty_option(const std::string& flag, const std::string& value,
                             UncertaintyRequest& request);
/// UsageError for a --seed without --uncertainty.
void check_uncertainty_request(const UncertaintyRequest& request);

/// The sampling the request asks for.
assessment::StabilityOptions stability_options(const UncertaintyRequest& request);

/// Adds "stabiliteit" to a result: the samples, the seed, how many were scored in full, the
/// notes, and per scored application (display name) the probability of each label, of its
/// own, the 5-95 % interval of its score and the probability that it keeps its place.
void add_stability(nlohmann::ordered_json& result, const assessment::StabilityResult& stability);

/// The columns the tidy table gains, after its own.
std::vector<std::string> stability_columns();
/// Appends the cells of those columns to each row; empty for an unscored application.
void add_stability_cells(std::vector<session::ResultRow>& rows,
                         const assessment::StabilityResult& stability);

}  // namespace slik::cli
