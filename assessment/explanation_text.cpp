/*
 * Turns the numbers of a label explanation into short Dutch phrases, without computing any label
 * itself. Aspects are passed as indexes 0 to 3, which select the title, word, unit and number of
 * decimals, and decide which sign counts as lower, as a cost or as an emission. Larger phrases are
 * built from smaller ones: the change text wraps the change value, and the label line appends the
 * distance text. Missing optional values give an empty string, a dash or "niet haalbaar", so
 * callers need not test for them first. The functions keep no state and can be called in any
 * order.
 */
#include "assessment/explanation_text.hpp"
#include "assessment/stability_text.hpp"

#include <array>
#include <cmath>
#include <cstdio>

namespace slik::assessment {

namespace {

// The order is the aspect index used throughout; the words, decimals and unit cases below must
// follow the same order. Lookups use at(), so an index above 3 throws std::out_of_range.
constexpr std::array<const char*, 4> aspect_titles = {"Kosten/waarde", "Emissies", "Volumes",
                                                      "Natuur en systeem"};
constexpr std::array<const char*, 4> aspect_words = {"kosten", "emissies", "volumes",
                                                     "natuur en systeem"};
// Decimals that keep each aspect's text short and still meaningful in its unit.
constexpr std::array<int, 4> aspect_decimals = {2, 1, 1, 2};

}  // namespace

std::string aspect_unit(std::size_t aspect) {
    switch (aspect) {
    case 0: return "EUR/m3";
    case 1: return "kg CO2-eq/m3";
    case 2: return "procentpunt";
    default: return "punt";
    }
}

std::string aspect_title(std::size_t aspect) { return aspect_titles.at(aspect); }

std::string aspect_change_value(std::size_t aspect, const AspectChange& change,
                                const std::optional<std::string>& target) {
    if (!change.change) return "niet haalbaar";
    const double delta = *change.change;
    // A higher costs-benefits sum is lower costs (or higher benefits).
    const bool lower = aspect == 0 ? delta > 0 : delta < 0;
    // Volume changes are held as fractions and shown in percentage points: 0.034 becomes 3.4. The
    // sign is dropped because "lager" or "hoger" carries the direction.
    const double shown = aspect == 2 ? std::abs(delta) * 100.0 : std::abs(delta);
    std::string text = dutch_number_up(shown, aspect_decimals.at(aspect)) + " " +
                       aspect_unit(aspect) + (lower ? " lager" : " hoger");
    // Without a target the reached label is not mentioned, which is how aspect_change_text calls
    // this.
    if (target && change.reached_label && *change.reached_label != *target)
        text += " (geeft " + *change.reached_label + ")";
    return text;
}

std::string aspect_change_text(std::size_t aspect, const AspectChange& change) {
    const std::string word = aspect_words.at(aspect);
    if (!change.change) return word + ": niet haalbaar";
    return word + " " + aspect_change_value(aspect, change);
}

std::string score_text(const LabelExplanation& e) {
    return dutch_number(e.score * 100.0, 1) + " punten";
}

std::string percentile_text(const LabelExplanation& e) {
    return "hoger dan " + dutch_number(e.percentile, 1) + " % van de benchmarkscenario's";
}

std::string interval_text(const LabelExplanation& e) {
    if (!e.label || !e.interval_low || !e.interval_high) return {};
    // Only the lowest label holds its lower edge.
    const bool lowest = *e.label == "D";
    return *e.label + ": " + (lowest ? "van " : "boven ") +
           dutch_number(*e.interval_low * 100.0, 1) + " tot en met " +
           dutch_number(*e.interval_high * 100.0, 1) + " punten";
}

std::string distance_text(const LabelExplanation& e) {
    if (!e.target_label || !e.gap_points) return {};
    return dutch_number_up(*e.gap_points, 1) + " punten " + (e.best ? "boven " : "tot ") +
           *e.target_label;
}

std::string aspect_changes_heading(const LabelExplanation& e) {
    if (!e.target_label) return {};
    return e.best ? "Eén aspect alleen zakt naar " + *e.target_label + " bij"
                  : "Eén aspect alleen bereikt " + *e.target_label + " bij";
}

// The sign is kept, so -0.3 gives -30 %. A share of 0.004 gives "< 1 %", while 0.005 rounds up to
// 1 %.
std::string share_text(double share) {
    if (!std::isfinite(share)) return "–";
    // A share that is there but rounds to nothing is not shown as none.
    if (share != 0.0 && std::abs(share) < 0.005) return "< 1 %";
    return dutch_number(std::round(share * 100.0), 0) + " %";
}

namespace {

// Costs are negative in the costs-benefits sum, emissions positive in the emissions sum.
bool is_cost_or_emission(std::size_t aspect, double value) {
    return aspect == 0 ? value < 0.0 : value > 0.0;
}

double step_value(std::size_t aspect, const StepShare& s) {
    return aspect == 0 ? s.kosten_baten : s.emissies;
}

}  // namespace

std::string step_amount_text(std::size_t aspect, double value) {
    if (!std::isfinite(value)) return "–";
    // Zero is neither kind; without this return the test below would call it "baten" or
    // "vermeden".
    if (value == 0.0) return dutch_number(0.0, 2);
    const bool first_kind = is_cost_or_emission(aspect, value);
    const char* kind = aspect == 0 ? (first_kind ? "kosten " : "baten ")
                                   : (first_kind ? "uitstoot " : "vermeden ");
    return kind + dutch_number(std::abs(value), 2);
}

// The value is expected to be one of the steps' own amounts, so that the total includes it and the
// part stays within 100 %.
std::string step_part_text(std::size_t aspect, double value, const std::vector<StepShare>& steps) {
    if (!std::isfinite(value) || value == 0.0) return "–";
    const bool kind = is_cost_or_emission(aspect, value);
    double total = 0.0;
    for (const StepShare& s : steps) {
        const double v = step_value(aspect, s);
        // Only amounts of the same sign count. With costs of -6 and -2 and a benefit of 9, the
        // step of -6 is 6 / 8, "75 % van de kosten".
        if (std::isfinite(v) && v != 0.0 && is_cost_or_emission(aspect, v) == kind)
            total += std::abs(v);
    }
    const char* of = aspect == 0 ? (kind ? " van de kosten" : " van de baten")
                                 : (kind ? " van de uitstoot" : " van de vermeden uitstoot");
    // If no step has an amount of this kind, the total is 0 and the division gives infinity, which
    // share_text shows as a dash.
    return share_text(std::abs(value) / total) + of;
}

std::string step_share_line(const StepShare& s) {
    return "kosten " + share_text(s.kosten_baten_share) + " · emissies " +
           share_text(s.emissies_share);
}

std::string label_line(const LabelExplanation& e, std::optional<double> label_probability) {
    if (!e.label) return {};
    std::string line = *e.label;
    if (label_probability) line += " · " + percent_text(*label_probability) + " zeker";
    if (const std::string distance = distance_text(e); !distance.empty()) line += " · " + distance;
    return line;
}

}  // namespace slik::assessment
