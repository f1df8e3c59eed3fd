#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace slik::screens {

/// A widget of the page as the option association sees it.
struct PageWidget {
    double x = 0;  // centre, layout fractions from the left
    double y = 0;  // centre, layout fractions from the bottom
    /// Images, text inputs and drop-down lists never name an option.
    bool never_an_option = false;
    std::string text;
};

/// The text with every bracketed part removed: each shortest stretch from "(" or "[" to the
/// next ")" or "]".
std::string remove_bracketed(std::string_view text);

/// The distance the association measures between two centres: |dx| / 1.5 + |dy|.
double association_distance(double x1, double y1, double x2, double y2);

/// The widget whose text names the option an input at (x, y) belongs to: among the widgets
/// at a distance above 0 and below 1 whose text, brackets removed, is one of `option_labels`
/// and neither "m3" nor "km", the nearest; on equal distances the most recently added.
/// `widgets` are in the order they were added. Returns the index of the winner.
std::optional<std::size_t> associate_option(const std::vector<PageWidget>& widgets, double x,
                                            double y,
                                            const std::vector<std::string>& option_labels);

}  // namespace slik::screens
