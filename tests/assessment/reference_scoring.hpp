/*
 * Scores user rows and benchmark rows as one population, so a user row can shift both the column
 * ranges and the edges it is judged by. reference_scores() cuts the sorted scores with
 * reference_edges() and places rows with reference_bin(). It tries six bins, then five when two
 * edges coincide, then six bins over ranks. Only the user rows' results are handed back, beside
 * the attempt that succeeded.
 */
#pragma once

// The straightforward path the fast score computation must match bit for bit: copy the
// benchmark table, append the user rows, min-max each column, weight, sort, bin.

#include "scoring/benchmark_table.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <numeric>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace slik::test {

struct ReferenceScores {
    std::vector<std::array<double, 4>> normalised;  // user rows
    std::vector<double> score;                      // user rows
    std::vector<std::optional<std::string>> label;  // user rows
    int attempt = -1;                               // 0 six bins, 1 five bins, 2 ranks, -1 failed
};

// Needs y sorted and free of NaN. Edge j lies at position j/k * (m - 1), interpolated between
// neighbours: with m = 8 and k = 6, edge 1 is at 1.1667, a sixth of the way from y[1] to y[2].
// Empty input or two equal edges give nullopt, which sends the caller to its next attempt.
inline std::optional<std::vector<double>> reference_edges(const std::vector<double>& y,
                                                          std::size_t k) {
    const std::size_t m = y.size();
    if (m == 0) return std::nullopt;
    std::vector<double> edges;
    for (std::size_t j = 0; j <= k; ++j) {
        const double h =
            (static_cast<double>(j) / static_cast<double>(k)) * static_cast<double>(m - 1);
        const auto i = static_cast<std::size_t>(std::floor(h));
        const double f = h - static_cast<double>(i);
        // At the last edge i is m - 1 and f is 0, so this test also keeps y[i + 1] from being read
        // past the end.
        edges.push_back(f == 0.0 ? y[i] : y[i] + f * (y[i + 1] - y[i]));
    }
    for (std::size_t a = 0; a < edges.size(); ++a)
        for (std::size_t b = a + 1; b < edges.size(); ++b)
            if (edges[a] == edges[b]) return std::nullopt;
    return edges;
}

// Only the first bin includes its lower edge; a value on an inner edge belongs to the bin below
// it. NaN and values outside the edges give -1.
inline int reference_bin(double x, const std::vector<double>& edges) {
    if (std::isnan(x)) return -1;
    for (std::size_t j = 1; j < edges.size(); ++j)
        if ((j == 1 ? x >= edges[0] : x > edges[j - 1]) && x <= edges[j])
            return static_cast<int>(j - 1);
    return -1;
}

inline ReferenceScores reference_scores(const scoring::BenchmarkTable& t,
                                        std::span<const std::array<double, 4>> user,
                                        const std::array<double, 4>& w) {
    const std::size_t n = t.rows(), rows = n + user.size();
    std::vector<std::array<double, 4>> combined(rows);
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t c = 0; c < 4; ++c) combined[i][c] = t.columns[c][i];
    for (std::size_t u = 0; u < user.size(); ++u) combined[n + u] = user[u];

    for (std::size_t c = 0; c < 4; ++c) {
        // Column 1 counts as better when lower, so it is negated before its range is taken.
        if (c == 1)
            for (auto& r : combined) r[c] = -r[c];
        double lo = std::nan(""), hi = std::nan("");
        for (const auto& r : combined) {
            if (std::isnan(r[c])) continue;
            // The negated comparison is true while lo is still NaN, so the first number seen sets
            // it.
            if (!(r[c] >= lo)) lo = r[c];
            if (!(r[c] <= hi)) hi = r[c];
        }
        // A constant column becomes 0 instead of 0/0; otherwise a NaN entry stays NaN and makes
        // its row's score NaN.
        for (auto& r : combined) r[c] = hi == lo ? 0.0 : (r[c] - lo) / (hi - lo);
    }
    std::vector<double> score(rows);
    for (std::size_t i = 0; i < rows; ++i) {
        const auto& r = combined[i];
        score[i] =
            (w[0] * r[0] + w[1] * r[1] + w[2] * r[2] + w[3] * r[3]) / (w[0] + w[1] + w[2] + w[3]);
    }

    std::vector<double> y;
    for (double s : score)
        if (!std::isnan(s)) y.push_back(s);
    std::sort(y.begin(), y.end());

    static const std::vector<std::string> six = {"D", "C", "B", "A", "A+", "A++"};
    static const std::vector<std::string> five = {"D", "C", "A", "A+", "A++"};
    std::vector<std::optional<std::string>> label(rows);
    int attempt = -1;
    if (auto e = reference_edges(y, 6)) {
        attempt = 0;
        for (std::size_t i = 0; i < rows; ++i)
            if (int b = reference_bin(score[i], *e); b >= 0) label[i] = six[b];
    } else if (auto e5 = reference_edges(y, 5)) {
        attempt = 1;
        for (std::size_t i = 0; i < rows; ++i)
            if (int b = reference_bin(score[i], *e5); b >= 0) label[i] = five[b];
    } else {
        std::vector<std::size_t> order;
        for (std::size_t i = 0; i < rows; ++i)
            if (!std::isnan(score[i])) order.push_back(i);
        // Equal scores get different ranks in row order, benchmark rows before user rows, so the
        // rank edges differ as soon as there are two numbers.
        std::stable_sort(order.begin(), order.end(),
                         [&](std::size_t a, std::size_t b) { return score[a] < score[b]; });
        std::vector<double> rank(rows, std::nan(""));
        for (std::size_t p = 0; p < order.size(); ++p) rank[order[p]] = static_cast<double>(p + 1);
        std::vector<double> ranks_sorted(order.size());
        std::iota(ranks_sorted.begin(), ranks_sorted.end(), 1.0);
        if (auto er = reference_edges(ranks_sorted, 6)) {
            attempt = 2;
            for (std::size_t i = 0; i < rows; ++i)
                if (int b = reference_bin(rank[i], *er); b >= 0) label[i] = six[b];
        }
    }

    ReferenceScores out;
    out.attempt = attempt;
    for (std::size_t u = 0; u < user.size(); ++u) {
        out.normalised.push_back(combined[n + u]);
        out.score.push_back(score[n + u]);
        out.label.push_back(label[n + u]);
    }
    return out;
}

}  // namespace slik::test
