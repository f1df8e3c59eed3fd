#pragma once

// The Dutch texts of the label stability and the weight intervals, shared by the results
// screen and the report.

#include "assessment/label_stability.hpp"
#include "assessment/weight_sensitivity.hpp"

#include <cstddef>
#include <cstdint>
#include <string>

namespace slik::assessment {

/// A count the Dutch way, with a point between the thousands: "1.000".
std::string count_text(std::uint64_t n);

/// A probability as a whole percentage, "82 %"; "< 1 %" and "> 99 %" for one that rounds to
/// 0 or 100 without being so.
std::string percent_text(double probability);

/// The 5–95 % interval of the score in points (the CE score times 100), "76,3 – 84,1
/// punten"; "–" when no sample had a number.
std::string score_interval_text(const ApplicationStability& a);

/// How often the application keeps its place: "94 % (plaats 2)".
std::string rank_text(const ApplicationStability& a);

/// The labels that came out, best first, with their probabilities: "A++ 12 % · A+ 82 % ·
/// A 6 %"; labels that no sample gave are left out.
std::string label_probabilities_text(const ApplicationStability& a);

/// The aspect as its weight is named: "kosten/baten", "emissies", "volumes", "natuur en
/// systeem".
std::string weight_aspect_word(std::size_t aspect);

/// A stretch of weights, its ends rounded inwards so that it holds at every weight it
/// states: "0,04 – 1,00", a single weight "0,00"; with more decimals where two do not leave
/// room between its ends.
std::string weight_range_text(const WeightRange& range);

/// One aspect's weight interval: "blijft eerste bij gewicht kosten/baten 0,06 – 1,00;
/// daaronder Oeverblokken", with the reason where there is no interval.
std::string weight_interval_text(std::size_t aspect, const WeightInterval& w);

}  // namespace slik::assessment
