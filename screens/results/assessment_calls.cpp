#include "screens/results/assessment_calls.hpp"

#include "Local_scripts/Scripts/CE_tool_determine_score_january_20210118_V3.hpp"
#include "assessment/feasibility.hpp"
#include "assessment/result_ordering.hpp"
#include "catalogue/catalogue_state.hpp"
#include "common/errors.hpp"

#include <cmath>

namespace slik::screens {

std::vector<std::string> feasible_applications(const assessment::ProjectAnswers& answers) {
    return assessment::stroomschema(answers);
}

PageResult ScoreComputation::compute(const Inputs& in) {
    const auto idx_cat = in.catalogue ? in.catalogue->idx_cat() : nullptr;
    const auto laagdiktes = in.catalogue ? in.catalogue->laagdiktes() : nullptr;
    // Without a matrix there is nothing to score; the user is told instead of the run ending.
    if (!idx_cat || !laagdiktes)
        throw ValueError("De variabelen uit de catalogus zijn (nog) niet ingelezen");
    if (!in.benchmark) throw ValueError("De benchmarkgegevens zijn niet geladen");

    const assessment::ChainTemplateTable table =
        assessment::load_chain_template_table(in.chain_table_file);
    const assessment::ScoreInputs score_in{
        *in.answers,     *idx_cat,       *laagdiktes, in.benchmark->df_all_sum,
        in.emission_sed, in.asp_weights, *in.ketens,  table};
    PageResult page;
    page.scores = assessment::calculator(score_in, distances_);
    for (const assessment::LabelRow& row : page.scores.labels) {
        const std::size_t k = assessment::template_index(row.toepassing);
        page.labels[k] = row.ce_label;
        page.score_is_number[k] = std::isfinite(row.ce_score_numeriek);
    }
    return page;
}

DisplayOrder order_results(const PageResult& result, const std::string& sort_status) {
    const assessment::DisplayOrder order = assessment::order_results(result.scores, sort_status);
    return {std::vector<std::string>(order.toep.begin(), order.toep.end()),
            std::vector<Subscores>(order.subscores.begin(), order.subscores.end())};
}

}  // namespace slik::screens
