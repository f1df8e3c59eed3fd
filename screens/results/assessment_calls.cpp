/*
 * Hands a result's scores and the chosen ordering to the assessment code and copies the ordered
 * names and subscores into the screens' own vectors.
 */
#include "screens/results/assessment_calls.hpp"

#include "assessment/result_ordering.hpp"

namespace slik::screens {

DisplayOrder order_results(const session::ScoredAssessment& result,
                           const std::string& sort_status) {
    const assessment::DisplayOrder order = assessment::order_results(result.scores, sort_status);
    return {std::vector<std::string>(order.toep.begin(), order.toep.end()),
            std::vector<Subscores>(order.subscores.begin(), order.subscores.end())};
}

}  // namespace slik::screens
