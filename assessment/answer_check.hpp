#pragma once

// What the questionnaire asks and a score needs, checked over all answers at once, and the
// notes on values that can be typed but are unlikely to be meant.

#include "assessment/project_answers.hpp"

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace slik::assessment {

/// The classes each of the three class questions offers (land, water, spreading), in the
/// order of their drop-downs.
const std::array<std::vector<std::string>, 3>& class_choices();

/// An answer that a score cannot do without and that is absent or cannot be read.
struct MissingAnswer {
    std::string key;
    /// The questionnaire page it is asked on, 1 to 3.
    int page = 1;
    /// Why it cannot be used, in Dutch ("niet ingevuld", ...).
    std::string why;
};

/// Every missing or unreadable answer, page by page in the order of the questions: the
/// volume and the two distances (numbers), the three classes (a class of the drop-down, not
/// "Kies klasse"), the four fractions (whole numbers).
std::vector<MissingAnswer> missing_answers(const ProjectAnswers& answers);

/// One line per missing answer, "Pagina 1: <key>: <why>".
std::string describe(const std::vector<MissingAnswer>& missing);

/// Short Dutch notes on a value that is allowed but unlikely; none when it is plausible or
/// cannot be read (a missing or unreadable answer is told elsewhere).
std::optional<std::string> volume_note(const ProjectAnswers& answers);
std::optional<std::string> organic_note(const ProjectAnswers& answers);
std::optional<std::string> weights_note(const std::array<double, 4>& weights);

/// The largest volume, m3, that is taken without a note.
inline constexpr double plausible_volume_max = 10'000'000.0;
/// The largest organic fraction, %, that is taken without a note.
inline constexpr double plausible_organic_max = 50.0;

}  // namespace slik::assessment
