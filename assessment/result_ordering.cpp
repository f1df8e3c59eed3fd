/*
 * Turns an assessment result into the order in which the eight applications are displayed. The
 * sort choice selects one list of the result, a permutation of positions is sorted on that list,
 * and names and subscores are copied out through it. The result's lists are indexed like
 * alle_toepassingen, so one permutation keeps each name with its own subscores.
 */
#include "assessment/result_ordering.hpp"

#include "assessment/application_chains.hpp"
#include "common/errors.hpp"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace slik::assessment {

DisplayOrder order_results(const AssessmentResult& result, std::string_view sort_status) {
    const std::array<double, 8>* values = nullptr;
    bool highest_first = false;
    if (sort_status == sort_orderings[0]) {
        values = &result.marks_toep;
        highest_first = true;
    } else if (sort_status == sort_orderings[1]) {
        values = &result.kosten_abs;
    } else if (sort_status == sort_orderings[2]) {
        values = &result.emissies_abs;
    } else {
        throw ValueError("onbekende sortering \"" + std::string(sort_status) + "\"");
    }
    std::array<std::size_t, 8> order;
    std::iota(order.begin(), order.end(), std::size_t{0});
    // Ascending by value then name; the highest-first ordering reverses the whole sequence.
    // Values that are not numbers sort where the reversal leaves them last.
    const auto key_less = [&](std::size_t a, std::size_t b) {
        const double va = (*values)[a], vb = (*values)[b];
        const bool na = std::isnan(va), nb = std::isnan(vb);
        // With marks 4, NaN and 2 and highest_first, the sort gives NaN, 2, 4 and the reversal 4,
        // 2, NaN. Comparing NaN by value instead would break the strict weak ordering std::sort
        // requires.
        if (na != nb) return highest_first ? na : nb;
        if (!na && va != vb) return va < vb;
        return alle_toepassingen[a] < alle_toepassingen[b];
    };
    std::sort(order.begin(), order.end(), key_less);
    if (highest_first) std::reverse(order.begin(), order.end());
    DisplayOrder out;
    for (std::size_t i = 0; i < 8; ++i) {
        out.toep[i] = std::string(alle_toepassingen[order[i]]);
        out.subscores[i] = result.subscores[order[i]];
    }
    return out;
}

}  // namespace slik::assessment
