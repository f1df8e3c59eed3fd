#pragma once

// The Dutch texts of a label explanation, shared by the results screen and the CLI.

#include "assessment/label_explanation.hpp"

#include <optional>
#include <string>

namespace slik::assessment {

/// A number the Dutch way with `decimals` decimals, rounded away from zero so that a stated
/// change or distance is never short of the real one: 3.401 → "3,41" with two decimals.
std::string dutch_number_up(double x, int decimals);

/// The unit of an aspect's chain sum, in the texts: "EUR/m3", "kg CO2-eq/m3", "procentpunt",
/// "punt".
std::string aspect_unit(std::size_t aspect);

/// The change of one aspect in words, "kosten 3,40 EUR/m3 lager", "emissies 1,2 kg
/// CO2-eq/m3 lager"; "kosten: niet haalbaar" when no value within the benchmark's range does it.
std::string aspect_change_text(std::size_t aspect, const AspectChange& change);

/// The short line under a label: "A+ · 3,0 punten tot A++", for the best label "A++ · 2,6
/// punten boven A+", with " · 82 % zeker" when the probability of the label is known.
/// Empty for an application without a label.
std::string label_line(const LabelExplanation& e,
                       std::optional<double> label_probability = std::nullopt);

}  // namespace slik::assessment
