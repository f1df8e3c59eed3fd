#include "assessment/explanation_text.hpp"

#include <array>
#include <cmath>
#include <cstdio>

namespace slik::assessment {

namespace {

constexpr std::array<const char*, 4> aspect_words = {"kosten", "emissies", "volumes",
                                                     "natuur en systeem"};
// Decimals that keep each aspect's text short and still meaningful in its unit.
constexpr std::array<int, 4> aspect_decimals = {2, 1, 1, 2};

}  // namespace

std::string dutch_number_up(double x, int decimals) {
    if (std::isnan(x)) return "?";
    const double magnitude = std::abs(x);
    // A change too small for the decimals asked gets as many as it needs, up to six.
    while (decimals < 6 && magnitude > 0 && magnitude * std::pow(10.0, decimals) < 1.0) ++decimals;
    const double scale = std::pow(10.0, decimals);
    const double up = std::ceil(magnitude * scale) / scale;
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%s%.*f", x < 0 ? "-" : "", decimals, up);
    std::string s = buffer;
    for (char& ch : s)
        if (ch == '.') ch = ',';
    return s;
}

std::string aspect_unit(std::size_t aspect) {
    switch (aspect) {
    case 0: return "EUR/m3";
    case 1: return "kg CO2-eq/m3";
    case 2: return "procentpunt";
    default: return "punt";
    }
}

std::string aspect_change_text(std::size_t aspect, const AspectChange& change) {
    const std::string word = aspect_words.at(aspect);
    if (!change.change) return word + ": niet haalbaar";
    const double delta = *change.change;
    // A higher costs-benefits sum is lower costs (or higher benefits).
    const bool lower = aspect == 0 ? delta > 0 : delta < 0;
    const double shown = aspect == 2 ? std::abs(delta) * 100.0 : std::abs(delta);
    return word + " " + dutch_number_up(shown, aspect_decimals.at(aspect)) + " " +
           aspect_unit(aspect) + (lower ? " lager" : " hoger");
}

std::string label_line(const LabelExplanation& e, std::optional<double> label_probability) {
    if (!e.label) return {};
    std::string line = *e.label;
    if (label_probability)
        line += " · " + std::to_string(static_cast<int>(std::lround(*label_probability * 100))) +
                " % zeker";
    if (e.target_label && e.gap_points)
        line += " · " + dutch_number_up(*e.gap_points, 1) + " punten " +
                (e.best ? "boven " : "tot ") + *e.target_label;
    return line;
}

}  // namespace slik::assessment
