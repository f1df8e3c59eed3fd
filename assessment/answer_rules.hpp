#pragma once

// What an answers set may hold: exactly what the questionnaire's inputs and drop-downs can
// hold, so that a set read from elsewhere (the command line) is scored only when the screens
// could have produced it.

#include "assessment/project_answers.hpp"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace slik::assessment {

/// The length cap of the number inputs, in characters.
inline constexpr std::size_t answer_length_cap = 8;

/// Every key an answers set may carry: the question labels, the derived "Chemische
/// kwaliteit", "Fysische verontreiniging", the "Km_" distances and the set's "id".
const std::vector<std::string>& known_answer_keys();

/// The known key nearest to `key`: the fewest edits for the length, case ignored (the first
/// of equals, in the order of known_answer_keys()).
const std::string& nearest_answer_key(std::string_view key);

/// Each answer the questionnaire could not hold, in Dutch, naming the answer and what is
/// allowed, in the order of the answers, the fraction sum last; empty when all fit:
/// - the volume, the two distances and the "Km_" distances: digits only, at most 8, or a
///   whole JSON number from 0 to 99999999;
/// - the four fractions: digits only, a whole number from 0 to 100 (text or JSON number), and
///   sand, silt and clay, when all three are answered, summing to 100;
/// - the three classes: a text of their drop-down; "Chemische kwaliteit": the one the three
///   classes give; "Fysische verontreiniging": "Ja" or "Nee";
/// - any other key: unknown, with the nearest known one.
/// An absent answer is no violation here: missing_answers() tells it.
std::vector<std::string> check_cli_answers(const ProjectAnswers& answers);

}  // namespace slik::assessment
