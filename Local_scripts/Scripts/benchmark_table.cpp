/*
 * Walks each column once, in its stored precision, and records its lowest and highest number as
 * doubles.
 */
#include "Local_scripts/Scripts/benchmark_table.hpp"

#include <cmath>

namespace slik::scoring {

void compute_extremes(BenchmarkTable& table) {
    for (std::size_t a = 0; a < table.columns.size(); ++a) {
        table.columns[a].visit([&](auto values) {
            double lo = NaN, hi = NaN;
            for (auto x : values) {
                const double v = static_cast<double>(x);
                if (std::isnan(v)) continue;
                // Negated so that the initial NaN gives way to the first number.
                if (!(v >= lo)) lo = v;
                if (!(v <= hi)) hi = v;
            }
            table.minimum[a] = lo;
            table.maximum[a] = hi;
        });
    }
}

}  // namespace slik::scoring
