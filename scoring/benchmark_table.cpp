#include "scoring/benchmark_table.hpp"

#include <limits>

namespace slik::scoring {

void compute_extremes(BenchmarkTable& table) {
    for (std::size_t a = 0; a < table.columns.size(); ++a) {
        table.columns[a].visit([&](auto values) {
            using T = typename decltype(values)::value_type;
            // Comparisons with NaN are false, so NaN never replaces an extreme; written without
            // branches so the compiler can vectorise the pass over millions of rows.
            T lo = std::numeric_limits<T>::infinity();
            T hi = -std::numeric_limits<T>::infinity();
            for (const T v : values) {
                lo = v < lo ? v : lo;
                hi = v > hi ? v : hi;
            }
            const bool any_number = !(lo > hi);
            table.minimum[a] = any_number ? static_cast<double>(lo) : NaN;
            table.maximum[a] = any_number ? static_cast<double>(hi) : NaN;
        });
    }
}

}  // namespace slik::scoring
