/*
 * Completes the grain-size fractions after an edit, moving sand, silt and clay towards a sum of
 * 100, and writes the outcome back into the input texts. complete_fractions computes from the
 * stored answers and triangle_calc compares the result with the texts. Each write goes through
 * FractionInputs as an edit of its own, which may store an answer and run the completion again.
 * The answers therefore change while an outer write-back is still running. FractionForm plays this
 * through without widgets.
 */
#include "screens/questionnaire/fraction_completion.hpp"

#include "assessment/answer_rules.hpp"

#include <algorithm>
#include <optional>

namespace slik::screens {

namespace keys = assessment::keys;

namespace {

long long clamp100(long long v) { return std::min<long long>(100, std::max<long long>(0, v)); }

// A fraction answer the rules accept; a refused one (a lone minus sign while typing, 0,5)
// counts as unanswered.
std::optional<long long> whole_answer(const assessment::ProjectAnswers& answers,
                                      std::string_view key) {
    const auto v = answers.find(key);
    if (!v) return std::nullopt;
    const auto reading = assessment::read_number(*assessment::number_rule(key), *v);
    if (!reading.value) return std::nullopt;
    return static_cast<long long>(*reading.value);
}

// An answer the user typed that the rules refuse stays as typed: the completion does not
// write over it.
bool held_as_typed(const assessment::ProjectAnswers& answers, std::string_view key) {
    return answers.contains(key) && !whole_answer(answers, key);
}

}  // namespace

Fractions complete_fractions(const assessment::ProjectAnswers& answers,
                             std::string_view edited_label) {
    Fractions f;
    const auto sand = whole_answer(answers, keys::sand);
    const auto silt = whole_answer(answers, keys::silt);
    const auto clay = whole_answer(answers, keys::clay);
    if (sand || silt || clay) {
        f.sand = sand ? *sand : clamp100(100 - f.silt - f.clay);
        // The edited fraction keeps its value where it can and another gives way. From 30/60/10,
        // clay edited to 30 takes the second branch: silt becomes 40 and sand stays 30. Sand
        // edited to 50 takes the first: clay becomes 100 - 60 - 50, clamped to 0, and silt drops
        // to 50.
        if (silt && edited_label != keys::clay) {
            f.silt = *silt;
            f.clay = clamp100(100 - f.silt - f.sand);
            f.silt = clamp100(100 - f.clay - f.sand);
            f.sand = clamp100(100 - f.silt - f.clay);
        } else if (clay) {
            f.clay = *clay;
            f.silt = clamp100(100 - f.clay - f.sand);
            f.sand = clamp100(100 - f.silt - f.clay);
            f.clay = clamp100(100 - f.silt - f.sand);
        }
    }
    if (const auto organic = whole_answer(answers, keys::organic)) {
        f.organic = *organic;
        f.draw_marker = true;
    }
    return f;
}

std::array<std::pair<int, std::string>, 4> write_back_texts(const Fractions& f) {
    return {{{3, std::to_string(std::min<long long>(f.organic, 100))},
             {2, std::to_string(f.clay)},
             {1, std::to_string(f.silt)},
             {0, std::to_string(f.sand)}}};
}

void triangle_calc(const assessment::ProjectAnswers& answers, std::string_view edited_label,
                   FractionInputs& inputs) {
    // The texts to write are computed once, before the loop, while nested edits can change answers
    // and inputs in between; both conditions are therefore read afresh per row. Skipping a text
    // that already matches is what ends the recursion.
    const Fractions f = complete_fractions(answers, edited_label);
    if (f.draw_marker) inputs.draw_marker(static_cast<double>(f.sand), static_cast<double>(f.clay));
    for (const auto& [row, text] : write_back_texts(f))
        if (inputs.text(row) != text && !held_as_typed(answers, fraction_label(row)))
            inputs.write(row, text);
}

std::string_view fraction_label(int row) {
    switch (row) {
    case 0: return keys::sand;
    case 1: return keys::silt;
    case 2: return keys::clay;
    default: return keys::organic;
    }
}

FractionForm::FractionForm(assessment::ProjectAnswers& answers) : answers_(answers) {}

void FractionForm::write(int row, const std::string& text) { edit(row, text); }

void FractionForm::draw_marker(double sand, double clay) {
    marker_drawn_ = true;
    marker_sand_ = sand;
    marker_clay_ = clay;
}

void FractionForm::edit(int row, const std::string& new_text) {
    auto& slot = texts_.at(static_cast<std::size_t>(row));
    if (slot == new_text) return;  // an unchanged text is no edit
    // Set before the completion runs: the nested call reads this slot through text() and would
    // otherwise write the same row again.
    slot = new_text;
    ++edits_;
    ++depth_;
    deepest_ = std::max(deepest_, depth_);
    const std::string& text = new_text;
    const std::string_view label = fraction_label(row);
    // Clearing an input removes its answer and starts no completion, which would fill the emptied
    // input again at once.
    if (text.empty()) {
        answers_.remove(label);
    } else if (const auto reading = assessment::read_number(*assessment::number_rule(label), text);
               !reading.value) {
        answers_.put(label, text);
    } else {
        answers_.put(label, assessment::stored_form(text, *reading.value));
        triangle_calc(answers_, label, *this);
    }
    --depth_;
}

}  // namespace slik::screens
