/*
 * Finds which sorted values the bin edges depend on, then places a score between the finished
 * edges and names its bin.
 */
#include "assessment/quantile_labels.hpp"

#include <algorithm>

namespace slik::assessment {

std::vector<std::size_t> edge_positions(std::size_t k, std::size_t m) {
    std::vector<std::size_t> positions;
    for (std::size_t j = 0; j <= k; ++j) {
        const auto [i, f] = edge_position(j, k, m);
        positions.push_back(i);
        // With k = 6 and m = 8, edge 1 lies at 7/6 and needs positions 1 and 2; the last edge is
        // whole, so 8 is not requested.
        if (f != 0.0) positions.push_back(i + 1);
    }
    std::sort(positions.begin(), positions.end());
    positions.erase(std::unique(positions.begin(), positions.end()), positions.end());
    return positions;
}

std::optional<std::size_t> bin_of(double x, std::span<const double> edges) {
    if (std::isnan(x) || edges.size() < 2) return std::nullopt;
    for (std::size_t j = 1; j < edges.size(); ++j) {
        // Without the inclusive first edge, the smallest score would have no bin.
        const bool above_lower = j == 1 ? x >= edges[0] : x > edges[j - 1];
        if (above_lower && x <= edges[j]) return j - 1;
    }
    return std::nullopt;
}

std::string_view label_of(LabelAttempt attempt, std::size_t bin) {
    return attempt == LabelAttempt::five_bins ? five_bin_label_names.at(bin) : label_names.at(bin);
}

}  // namespace slik::assessment
