#pragma once

// The Dutch texts of a label explanation, shared by the results screen and the CLI.

#include "assessment/label_explanation.hpp"
#include "common/dutch_number.hpp"

#include <optional>
#include <string>
#include <vector>

namespace slik::assessment {

using slik::dutch_number;
using slik::dutch_number_up;

/// The unit of an aspect's chain sum, in the texts: "EUR/m3", "kg CO2-eq/m3", "procentpunt",
/// "punt".
std::string aspect_unit(std::size_t aspect);

/// The aspect as the results screen names it: "Kosten/waarde", "Emissies", "Volumes",
/// "Natuur en systeem".
std::string aspect_title(std::size_t aspect);

/// The change of one aspect without its name, "3,41 EUR/m3 lager", with " (geeft A++)" when
/// it reaches another label than `target`; "niet haalbaar" when nothing within the
/// benchmark's range does it.
std::string aspect_change_value(std::size_t aspect, const AspectChange& change,
                                const std::optional<std::string>& target = std::nullopt);

/// The change of one aspect in words, "kosten 3,40 EUR/m3 lager", "emissies 1,2 kg
/// CO2-eq/m3 lager"; "kosten: niet haalbaar" when no value within the benchmark's range does it.
std::string aspect_change_text(std::size_t aspect, const AspectChange& change);

/// The score in points, "81,2 punten", and where it stands: "hoger dan 87,3 % van de
/// benchmarkscenario's".
std::string score_text(const LabelExplanation& e);
std::string percentile_text(const LabelExplanation& e);
/// The label's score interval, "A+: boven 78,4 tot en met 85,1 punten"; empty when the labels
/// come from ranks.
std::string interval_text(const LabelExplanation& e);
/// "3,0 punten tot A++", for the best label "2,6 punten boven A+"; empty without a distance.
std::string distance_text(const LabelExplanation& e);
/// What the per-aspect changes lead to: "Eén aspect alleen bereikt A++ bij", for the best
/// label "Eén aspect alleen zakt naar A+ bij".
std::string aspect_changes_heading(const LabelExplanation& e);
/// A step's share of the chain's sum as a whole percentage, "42 %", "< 1 %" for a share too
/// small for that; "–" without a share.
std::string share_text(double share);
/// What one step adds to its chain's costs and benefits (aspect 0, EUR/m3) or emissions
/// (aspect 1, kg CO2-eq/m3), by its kind: "kosten 5,00" or "baten 9,10", "uitstoot 2,50"
/// or "vermeden 0,70"; "0,00" for nothing, "–" for a value that is not a number.
std::string step_amount_text(std::size_t aspect, double value);
/// The step's part of what the chain's steps have of the same kind, so that a benefit is
/// never a negative share of a net cost: "52 % van de kosten", "100 % van de baten", "17 %
/// van de uitstoot", "40 % van de vermeden uitstoot"; "–" for 0 or a value that is not a
/// number.
std::string step_part_text(std::size_t aspect, double value, const std::vector<StepShare>& steps);
/// The shares of one step in a line: "kosten 42 % · emissies 17 %".
std::string step_share_line(const StepShare& s);

/// The short line under a label: "A+ · 3,0 punten tot A++", for the best label "A++ · 2,6
/// punten boven A+", with " · 82 % zeker" when the probability of the label is known.
/// Empty for an application without a label.
std::string label_line(const LabelExplanation& e,
                       std::optional<double> label_probability = std::nullopt);

}  // namespace slik::assessment
