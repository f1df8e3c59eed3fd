#pragma once

// What an answer may be, for every place an answer comes from: the questionnaire, the
// results page's panels and chain editor, a saved assessment and the command line. One
// reading of typed numbers (the Dutch one) and one range per question, with one Dutch
// message per refusal, so that an entry means the same wherever it is typed.

#include "assessment/project_answers.hpp"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace slik::assessment {

/// What a number question takes: a number from 0 to `largest`, whole or with decimals.
struct NumberRule {
    double largest = 0;
    bool whole = false;
    /// The unit the input shows beside it ("m3", "km", "%"), or "" for a weight.
    std::string_view unit;
};

/// The largest volume or distance: eight digits, as the inputs always held.
inline constexpr double largest_amount = 99'999'999.0;

/// The rule of a number question (the volume, the two distances, the "Km_" distances, the
/// four fractions), or nullptr for any other key.
const NumberRule* number_rule(std::string_view key);
/// The rule of an aspect weight: a number from 0 to 1.
const NumberRule& weight_rule();

/// An entry read by its rule: the number it means, or why it cannot be used.
struct NumberReading {
    std::optional<double> value;
    /// In Dutch, quoting the entry; empty when `value` holds.
    std::string reason;
};

/// Reads a typed text or a stored value: a text the Dutch way (decimal comma, dots between
/// thousands, blanks around it ignored), a number as it is. Refused: an empty entry ("niet
/// ingevuld"), a text that is no number or not written unambiguously, a value outside 0 to
/// the rule's largest, a fraction that is not whole, a value that is not finite.
NumberReading read_number(const NumberRule& rule, const Value& entry);

/// A refusal as the places without the question beside them tell it: the answer named.
std::string refusal_message(std::string_view key, std::string_view reason);

/// What is stored for an accepted entry: a number or a text of plain digits as it is, another
/// whole number as its digits ("1.000" as "1000"), any other text as the number it means
/// ("1,5" as 1.5), so that every later reading of the answer gives the value the rules
/// accepted.
Value stored_form(const Value& entry, double value);

/// An accepted value as an input shows it: Dutch, with a decimal comma ("1,5", "0,25").
std::string shown_number(double value);

/// Each answer that breaks its own rule, as refusal_message gives it, in the order of the
/// answers; empty when all fit:
/// - the volume, the two distances and the "Km_" distances: see number_rule;
/// - the four fractions: a whole number from 0 to 100;
/// - the three classes: a text of their drop-down; "Chemische kwaliteit": the one the three
///   classes give; "Fysische verontreiniging": "Ja" or "Nee";
/// - any other key: unknown, with the nearest known one.
std::vector<std::string> answer_violations(const ProjectAnswers& answers);

/// Replaces every accepted number answer by its stored_form, so that what is scored is what
/// the rules read.
void store_accepted_forms(ProjectAnswers& answers);

/// Every key an answers set may carry: the question labels, the derived "Chemische
/// kwaliteit", "Fysische verontreiniging", the "Km_" distances and the set's "id".
const std::vector<std::string>& known_answer_keys();

/// The known key nearest to `key`: the fewest edits for the length, case ignored (the first
/// of equals, in the order of known_answer_keys()).
const std::string& nearest_answer_key(std::string_view key);

/// answer_violations, then, for a set from outside the screens (the command line), sand,
/// silt and clay summing to 100 when all three are answered: the questionnaire and the panel
/// complete the fractions to that sum themselves. An absent answer is no violation here:
/// missing_answers() tells it.
std::vector<std::string> check_cli_answers(const ProjectAnswers& answers);

}  // namespace slik::assessment
