/*
 * Turns one project's answers into marks for five scored applications and gives the other three
 * display slots fixed values. calculator drives the flow: it refreshes the distances in the
 * caller's ScoreState, builds one input row per application, evaluates the chains down to their
 * sum rows, scores those against the benchmark and spreads the outcome over the display slots. The
 * distances must be refreshed before user_input_table reads them. Each scored application keeps
 * one index k from its input row to its scored row.
 */
#include "assessment/score_computation.hpp"

#include "scoring/benchmark_loading.hpp"
#include "scoring/chain_evaluation.hpp"

#include <cmath>

namespace slik::assessment {

void update_distances(const ProjectAnswers& answers, ScoreState& state) {
    // An absent answer keeps the distance from the previous call with the same state: after a
    // depot distance of 25, a later project without one still uses 25, not the default 18.
    if (answers.contains(keys::distance_depot))
        state.dis_doorgangsdepot = answers.get_number(keys::distance_depot);
    if (answers.contains(keys::distance_landfill))
        state.dis_stort = answers.get_number(keys::distance_landfill);
}

std::array<UserInput, scored_application_count> user_input_table(
    const ProjectAnswers& answers, const scoring::ParameterMatrix& idx_cat,
    const Laagdiktes& laagdiktes, const ScoreState& state) {
    const auto oc = static_cast<double>(answers.get_whole(keys::organic));
    const auto km = [&](std::string_view application) {
        return answers.get_number(distance_answer_key(application));
    };
    const auto reuse = [&](std::string_view label) {
        return idx_cat.cell("volume_hergebruikt", label);
    };
    std::array<UserInput, scored_application_count> rows;
    rows[0] = {state.dis_stort, 0.0,          reuse("storten_h"), sediment_age, oc,
               bulk_density,    laagdiktes[0]};
    rows[1] = {km("Op de kant"), 0.0,          reuse("kant_h"), sediment_age, oc,
               bulk_density,     laagdiktes[1]};
    // Only this row and the next fill dis2: dis1 is the shared depot distance, dis2 the
    // application's own. They also share the third layer thickness, so five rows draw on four
    // thicknesses.
    rows[2] = {state.dis_doorgangsdepot,
               km("Oeverblokken"),
               reuse("oever_h"),
               sediment_age,
               oc,
               bulk_density,
               laagdiktes[2]};
    rows[3] = {state.dis_doorgangsdepot,
               km("Dijkversterking"),
               reuse("dijkversterking_h"),
               sediment_age,
               oc,
               bulk_density,
               laagdiktes[2]};
    rows[4] = {km("Weilanddepot"), 0.0,          reuse("weilanddepot_h"), sediment_age, oc,
               bulk_density,       laagdiktes[3]};
    return rows;
}

std::array<scoring::ChainTable, scored_application_count> evaluate_chain_tables(
    const ScoreInputs& in, const ScoreState& state) {
    const auto contamination = in.answers.find(keys::physical_contamination);
    // A missing answer, one that is not text, and text other than exactly "Ja" count as no
    // contamination.
    const bool physical_contamination =
        contamination && is_text(*contamination) && text_of(*contamination) == "Ja";
    const auto table = user_input_table(in.answers, in.idx_cat, in.laagdiktes, state);
    auto chains = assemble_chains(in.ketens, in.chain_templates);
    for (std::size_t k = 0; k < table.size(); ++k) {
        const UserInput& row = table[k];
        scoring::calc_keten_vals(row.dis1, row.dis2, row.volume_her, in.idx_cat, row.age, row.OC_p,
                                 row.bulk_density, row.d_layer, chains[k], in.emission_sed,
                                 physical_contamination);
    }
    return chains;
}

std::array<AspectValues, scored_application_count> evaluate_chains(const ScoreInputs& in,
                                                                   const ScoreState& state) {
    const auto tables = evaluate_chain_tables(in, state);
    std::array<AspectValues, scored_application_count> sums;
    for (std::size_t k = 0; k < tables.size(); ++k) {
        // The sum row must exist by now, so the chains have to be evaluated first. Its four values
        // go in aspect order, which calculator reads back as indices 0 to 3.
        const scoring::ChainRow& sum = *tables[k].sum;
        sums[k] = {sum.kosten_baten, sum.emissies, sum.volumes, sum.natuur_sys};
    }
    return sums;
}

// Uses the current rounding mode, to even by default: 0.0625 becomes 62.5, then 62, then 0.062.
double round3(double x) { return std::nearbyint(x * 1000.0) / 1000.0; }

double shown(double x) {
    // The comparisons are exact, so 0.004, 0.999 and NaN pass unchanged.
    if (x == 0.0) return 0.01;
    if (x == 1.0) return 0.99;
    return x;
}

AssessmentResult calculator(const ScoreInputs& in, ScoreState& state) {
    update_distances(in.answers, state);
    const std::array<AspectValues, scored_application_count> sums = evaluate_chains(in, state);
    const ScoringResult scored =
        score_against_benchmark(in.df_all_sum, sums, in.asp_weights, in.scoring_options);

    AssessmentResult result;
    result.attempt = scored.attempt;
    // pos_toepassingen must name the applications in the same order as the rows of sums.
    for (std::size_t k = 0; k < 5; ++k) {
        const ScoredRow& s = scored.rows[k];
        LabelRow& row = result.labels[k];
        row.toepassing = std::string(pos_toepassingen[k]);
        row.kosten_baten = shown(s.normalised[0]);
        row.emissies = shown(s.normalised[1]);
        row.volumes = shown(s.normalised[2]);
        row.natuur_sys = shown(s.normalised[3]);
        row.ce_score_numeriek = shown(s.score);
        row.ce_label = s.label;

        // The display slot may differ from k. The loop after this one overwrites slots 5 to 7, so
        // the five names must map to slots 0 to 4.
        const std::size_t at = template_index(pos_toepassingen[k]);
        // A score of 1.5 gives 1.5 / 3 * 9 + 1 = 5.5; a subscore is not divided by 3, so there 0.5
        // gives 5.5.
        result.marks_toep[at] = row.ce_score_numeriek / 3 * 9 + 1;
        result.subscores[at] = {row.kosten_baten * 9 + 1, row.emissies * 9 + 1, row.volumes * 9 + 1,
                                row.natuur_sys * 9 + 1};
        // These are the shown normalised values, not amounts. They are rounded at the end, while
        // marks and subscores stay unrounded.
        result.kosten_abs[at] = row.kosten_baten;
        result.emissies_abs[at] = row.emissies;
    }
    for (std::size_t at = 5; at < 8; ++at) {
        result.marks_toep[at] = 1;
        result.subscores[at] = {1, 1, 1, 1};
        result.kosten_abs[at] = 1;
        result.emissies_abs[at] = 1;
    }
    for (std::size_t at = 0; at < 8; ++at) {
        result.kosten_abs[at] = round3(result.kosten_abs[at]);
        result.emissies_abs[at] = round3(result.emissies_abs[at]);
    }
    return result;
}

}  // namespace slik::assessment
