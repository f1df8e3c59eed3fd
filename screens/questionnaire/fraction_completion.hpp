#pragma once

#include "assessment/project_answers.hpp"

#include <array>
#include <string>
#include <string_view>

namespace slik::screens {

/// The four grain-size fractions, in percent.
struct Fractions {
    long long sand = 30;
    long long silt = 60;
    long long clay = 10;
    long long organic = 4;
    /// Whether the organic fraction is answered, so that the marker is drawn.
    bool draw_marker = false;

    bool operator==(const Fractions&) const = default;
};

/// The completion of the fractions after an edit of `edited_label`: from the starting values
/// 30 / 60 / 10 / 4 and the stored answers, sand, silt and clay are brought to a sum of 100,
/// each within 0 to 100. A fraction answer the answer rules refuse (a lone minus sign, 0,5,
/// 150) counts as unanswered, and the write-back leaves its input as typed.
Fractions complete_fractions(const assessment::ProjectAnswers& answers,
                             std::string_view edited_label);

/// The fraction inputs of page 3 ("0" sand, "1" silt, "2" clay, "3" organic), as the
/// completion writes back through them.
class FractionInputs {
public:
    virtual ~FractionInputs() = default;
    virtual std::string text(int row) const = 0;
    /// Sets the input's text; this is an edit of that input, handled completely (including
    /// its own completion) before the call returns.
    virtual void write(int row, const std::string& text) = 0;
    virtual void draw_marker(double sand, double clay) = 0;
};

/// The texts the completion writes, in the order written: organic (at most 100) into row 3,
/// then clay, silt and sand into rows 2, 1 and 0.
std::array<std::pair<int, std::string>, 4> write_back_texts(const Fractions& fractions);

/// The fraction completion with its write-back: completes, draws the marker when the organic
/// fraction is answered, then writes each changed text through the inputs, which handle
/// every write as an edit of their own before the next write is made.
void triangle_calc(const assessment::ProjectAnswers& answers, std::string_view edited_label,
                   FractionInputs& inputs);

/// The page-3 edit handling without widgets: the four input texts and the answers, an edit
/// per changed text, as the questionnaire does it. Used to reason about and test the
/// completion's nested write-back.
class FractionForm final : public FractionInputs {
public:
    explicit FractionForm(assessment::ProjectAnswers& answers);

    /// The user (or the program) sets the text of an input: one edit.
    void edit(int row, const std::string& text);
    std::string text(int row) const override { return texts_.at(static_cast<std::size_t>(row)); }
    void write(int row, const std::string& text) override;
    void draw_marker(double sand, double clay) override;

    int deepest_nesting() const { return deepest_; }
    int edits() const { return edits_; }
    bool marker_drawn() const { return marker_drawn_; }
    double marker_sand() const { return marker_sand_; }
    double marker_clay() const { return marker_clay_; }

private:
    assessment::ProjectAnswers& answers_;
    std::array<std::string, 4> texts_;
    int depth_ = 0;
    int deepest_ = 0;
    int edits_ = 0;
    bool marker_drawn_ = false;
    double marker_sand_ = 0;
    double marker_clay_ = 0;
};

/// Row label of the fraction inputs: "Zand fractie", "Silt fractie", "Klei fractie",
/// "Organische fractie".
std::string_view fraction_label(int row);

}  // namespace slik::screens
