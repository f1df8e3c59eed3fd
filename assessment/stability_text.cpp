/*
 * Turns computed stability and weight results into Dutch display strings, keeping no state of its
 * own beyond a constant word table. Number formatting goes through the helpers of
 * explanation_text.hpp, while percentages share one rounding rule in percent_text, which the rank
 * and label texts reuse. The weight interval text is the largest: it joins the main interval, the
 * takeovers, the other winning stretches and the note into one sentence.
 */
#include "assessment/stability_text.hpp"

#include "assessment/explanation_text.hpp"

#include <array>
#include <cmath>

namespace slik::assessment {

namespace {

// Indexed by aspect number, so the order must match that of the weights; at() throws
// std::out_of_range from 4 on.
constexpr std::array<const char*, 4> weight_words = {"kosten/baten", "emissies", "volumes",
                                                     "natuur en systeem"};

}  // namespace

// A double holds whole numbers exactly up to 2^53; a larger count may be rounded.
std::string count_text(std::uint64_t n) { return dutch_number_text(static_cast<double>(n)); }

std::string percent_text(double probability) {
    const long whole = std::lround(probability * 100.0);
    // Rounding never makes a possible label look impossible, nor an uncertain one certain.
    if (whole == 0 && probability > 0.0) return "< 1 %";
    if (whole == 100 && probability < 1.0) return "> 99 %";
    return std::to_string(whole) + " %";
}

std::string score_interval_text(const ApplicationStability& a) {
    if (std::isnan(a.score_low) || std::isnan(a.score_high)) return "–";
    return dutch_number(100.0 * a.score_low, 1) + " – " + dutch_number(100.0 * a.score_high, 1) +
           " punten";
}

std::string rank_text(const ApplicationStability& a) {
    return percent_text(a.rank_probability) + " (plaats " + std::to_string(a.rank) + ")";
}

std::string label_probabilities_text(const ApplicationStability& a) {
    std::string out;
    // The test precedes the decrement, so the unsigned index runs from the last label down to 0
    // without wrapping in the body.
    for (std::size_t l = label_names.size(); l-- > 0;) {
        if (!(a.label_probabilities[l] > 0.0)) continue;
        if (!out.empty()) out += " · ";
        out += std::string(label_names[l]) + " " + percent_text(a.label_probabilities[l]);
    }
    return out.empty() ? "–" : out;
}

std::string weight_aspect_word(std::size_t aspect) { return weight_words.at(aspect); }

std::string weight_range_text(const WeightRange& range) {
    if (range.low == range.high) return dutch_number(range.low, 2);
    // For 0.123 to 0.128, two decimals give 0.13 and 0.12, which cross; three give "0,123 –
    // 0,128".
    for (int decimals = 2; decimals <= 6; ++decimals) {
        const double scale = std::pow(10.0, decimals);
        // A hair of tolerance, so that an end that is a round weight stays that weight.
        const double low = std::ceil(range.low * scale - 1e-9) / scale;
        const double high = std::floor(range.high * scale + 1e-9) / scale;
        if (low < high) return dutch_number(low, decimals) + " – " + dutch_number(high, decimals);
    }
    // Ends too close even for six decimals are passed on without the inward rounding.
    return dutch_number(range.low, 6) + " – " + dutch_number(range.high, 6);
}

std::string weight_interval_text(std::size_t aspect, const WeightInterval& w) {
    const std::string word = weight_aspect_word(aspect);
    if (!w.low || !w.high) return word + ": " + (w.note.empty() ? "geen interval" : w.note);
    const auto range = [](double low, double high) {
        return low == high ? dutch_number(low, 2)
                           : dutch_number(low, 2) + " – " + dutch_number(high, 2);
    };
    std::string out = std::string(*w.low == *w.high ? "blijft alleen eerste bij gewicht "
                                                    : "blijft eerste bij gewicht ") +
                      word + " " + range(*w.low, *w.high);
    if (w.takeover_below) out += "; daaronder " + *w.takeover_below;
    if (w.takeover_above) out += "; daarboven " + *w.takeover_above;
    // The stretches apart from the one around the assessment's weight.
    for (const WeightRange& piece : w.pieces)
        if (!(piece.low == *w.low && piece.high == *w.high))
            out += "; ook eerste bij " + weight_range_text(piece);
    // Beside an interval the note is an addition; without one, the early return shows it instead.
    if (!w.note.empty()) out += " (" + w.note + ")";
    return out;
}

}  // namespace slik::assessment
