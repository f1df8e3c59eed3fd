#pragma once

#include <array>
#include <string>
#include <vector>

namespace slik::screens {

/// One question of a questionnaire page; the label is also the key of its answer.
struct QuestionOption {
    std::string label;
    std::string hint;  // hint text of its input (pages 1 and 3)
    std::string unit;
};

/// How a page draws its options: one text input per option, or class choices.
enum class DrawMode { text_inputs = 2, class_choices = 4 };

struct QuestionnairePage {
    std::string title;
    std::string question;
    DrawMode mode;
    std::vector<QuestionOption> options;
    std::string message;  // the explanation, with markup
};

/// The three pages in order.
const std::array<QuestionnairePage, 3>& questionnaire_pages();

/// The classes offered for the three questions of page 2, in list order.
const std::array<std::vector<std::string>, 3>& chem_options();

/// Every option label of the three pages.
std::vector<std::string> all_option_labels();

/// The lists the results screen's variable panel reads, flattened page by page: answer keys,
/// short labels, hint texts and units (empty where a page-2 question has none).
struct QuestionnaireLists {
    std::vector<std::string> options;
    std::vector<std::string> options_short;
    std::vector<std::string> txtinp_label;
    std::vector<std::string> txtinp_units;
};
const QuestionnaireLists& questionnaire_lists();

/// Shown on a class button when its question holds no chosen class.
inline constexpr const char* no_class_chosen = "Kies klasse";

}  // namespace slik::screens
