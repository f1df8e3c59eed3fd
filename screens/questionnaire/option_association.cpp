/*
 * Finds which page label an input belongs to by position: widgets are filtered by distance and by
 * their text without brackets, and the nearest match wins.
 */
#include "screens/questionnaire/option_association.hpp"

#include <algorithm>
#include <cmath>

namespace slik::screens {

std::string remove_bracketed(std::string_view text) {
    std::string out;
    std::size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (c == '(' || c == '[') {
            // Either closing sign ends either opening one and nesting is not tracked: "a(b(c)d)e"
            // gives "ad)e". An opening bracket with no closing sign after it is kept.
            const std::size_t close = text.find_first_of(")]", i + 1);
            if (close != std::string_view::npos) {
                i = close + 1;
                continue;
            }
        }
        out += c;
        ++i;
    }
    return out;
}

double association_distance(double x1, double y1, double x2, double y2) {
    // Horizontal gaps count less: dx 0.3 and dy 0.1 give 0.2 + 0.1 = 0.3.
    return std::abs(x1 - x2) / 1.5 + std::abs(y1 - y2);
}

std::optional<std::size_t> associate_option(const std::vector<PageWidget>& widgets, double x,
                                            double y,
                                            const std::vector<std::string>& option_labels) {
    std::optional<std::size_t> best;
    double best_distance = 0;
    // Walking from the last widget down, with a strict < below, keeps the later one on equal
    // distances.
    for (std::size_t k = widgets.size(); k-- > 0;) {
        const PageWidget& w = widgets[k];
        if (w.never_an_option) continue;
        const double d = association_distance(w.x, w.y, x, y);
        if (!(d > 0.0 && d < 1.0)) continue;
        const std::string bare = remove_bracketed(w.text);
        if (bare == "m3" || bare == "km") continue;
        if (std::find(option_labels.begin(), option_labels.end(), bare) == option_labels.end())
            continue;
        if (!best || d < best_distance) {
            best = k;
            best_distance = d;
        }
    }
    return best;
}

}  // namespace slik::screens
