#pragma once

// Repeated timings of one thing, printed as every benchmark prints them: the median and the
// spread (fastest and slowest) in milliseconds.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace slik::bench {

class Timings final {
public:
    void add(double seconds) { seconds_.push_back(seconds); }

    /// Times one call of f and keeps it.
    template <typename F>
    void time(F&& f) {
        const auto t0 = std::chrono::steady_clock::now();
        f();
        add(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }

    std::size_t size() const { return seconds_.size(); }
    double at(std::size_t i) const { return seconds_[i]; }
    double median() const {
        std::vector<double> v = seconds_;
        std::sort(v.begin(), v.end());
        const std::size_t n = v.size();
        if (n == 0) return 0.0;
        return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
    }
    double fastest() const { return *std::min_element(seconds_.begin(), seconds_.end()); }
    double slowest() const { return *std::max_element(seconds_.begin(), seconds_.end()); }

    /// "12.34 ms (11.90-13.02)"
    std::string text() const {
        char out[96];
        std::snprintf(out, sizeof out, "%8.2f ms (%.2f-%.2f)", median() * 1e3, fastest() * 1e3,
                      slowest() * 1e3);
        return out;
    }

private:
    std::vector<double> seconds_;
};

/// The ratio of a to b, repetition by repetition as they ran interleaved: "1.23x
/// (1.10-1.41)", the median of the paired ratios and their spread.
inline std::string ratio_text(const Timings& a, const Timings& b) {
    Timings ratios;
    for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i) ratios.add(a.at(i) / b.at(i));
    char out[64];
    if (ratios.size() == 0) return "-";
    std::snprintf(out, sizeof out, "%.2fx (%.2f-%.2f)", ratios.median(), ratios.fastest(),
                  ratios.slowest());
    return out;
}

/// The median of the paired ratios alone.
inline double median_ratio(const Timings& a, const Timings& b) {
    Timings ratios;
    for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i) ratios.add(a.at(i) / b.at(i));
    return ratios.median();
}

}  // namespace slik::bench
