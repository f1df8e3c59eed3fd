#pragma once

// Quantile binning of scores into labels, as pure functions over a getter of the sorted
// values, so the fast selection and any straightforward sort share one arithmetic.

#include <array>
#include <cmath>
#include <cstddef>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace slik::assessment {

/// The labels, lowest first.
inline constexpr std::array<std::string_view, 6> label_names = {"D", "C", "B", "A", "A+", "A++"};
/// The labels of the five-bin attempt (no "B").
inline constexpr std::array<std::string_view, 5> five_bin_label_names = {"D", "C", "A", "A+",
                                                                         "A++"};

/// Which of the three labelling attempts gave the labels.
enum class LabelAttempt { six_bins, five_bins, ranks };

/// Where edge j of k bins over m sorted values lies: h = (j / k) * (m - 1), with whole part
/// `index` and fraction `fraction`.
struct EdgePosition {
    std::size_t index;
    double fraction;
};
inline EdgePosition edge_position(std::size_t j, std::size_t k, std::size_t m) {
    const double h = (static_cast<double>(j) / static_cast<double>(k)) * static_cast<double>(m - 1);
    const double whole = std::floor(h);
    return {static_cast<std::size_t>(whole), h - whole};
}

/// The sorted positions whose values the k + 1 edges over m values need.
std::vector<std::size_t> edge_positions(std::size_t k, std::size_t m);

/// The k + 1 edges with linear interpolation; y(i) gives the i-th smallest value. std::nullopt
/// when two edges are equal (the attempt fails). m must be at least 1.
template <typename Sorted>
std::optional<std::vector<double>> bin_edges(std::size_t k, std::size_t m, Sorted&& y) {
    std::vector<double> edges(k + 1);
    for (std::size_t j = 0; j <= k; ++j) {
        const auto [i, f] = edge_position(j, k, m);
        const double yi = y(i);
        edges[j] = f == 0.0 ? yi : yi + f * (y(i + 1) - yi);
    }
    for (std::size_t a = 0; a < edges.size(); ++a)
        for (std::size_t b = a + 1; b < edges.size(); ++b)
            if (edges[a] == edges[b]) return std::nullopt;
    return edges;
}

/// The bin (0-based) of x: edge j-1 < x <= edge j, a value equal to edge 0 in the first bin.
/// std::nullopt for NaN or a value outside every bin.
std::optional<std::size_t> bin_of(double x, std::span<const double> edges);

/// The label text of bin b in the given attempt.
std::string_view label_of(LabelAttempt attempt, std::size_t bin);

}  // namespace slik::assessment
