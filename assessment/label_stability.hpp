#pragma once

// How sure a label is: the catalogue values that enter the five chains drawn again and again
// from their ranges, each draw scored as a refresh scores, and per application how often
// each label comes out, where its score lies and whether it keeps its place.

#include "assessment/benchmark_scoring.hpp"
#include "assessment/catalogue_ranges.hpp"
#include "assessment/label_edge_cache.hpp"
#include "assessment/quantile_labels.hpp"
#include "assessment/score_computation.hpp"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace slik::assessment {

inline constexpr std::size_t default_stability_samples = 1000;
inline constexpr std::uint64_t default_stability_seed = 20210618;

struct StabilityOptions {
    std::size_t samples = default_stability_samples;
    /// The same seed gives the same draws, whatever the thread count or the platform.
    std::uint64_t seed = default_stability_seed;
    /// Set by another thread to drop the run; checked between samples.
    const std::atomic<bool>* cancel = nullptr;
    /// Every sample scored in full, as if none stayed inside the benchmark's ranges: the
    /// reference the shortcut is checked and measured against.
    bool brute_force = false;
    /// The pool and tuning of the chain evaluations and of the full computations.
    ScoringOptions scoring{};
};

/// One catalogue value as the samples draw it: triangular over laag, modus, hoog.
struct SampledValue {
    std::string row, column;
    double laag = 0.0, modus = 0.0, hoog = 0.0;
};

/// What the user must know about one catalogue value of the sampling, in Dutch.
struct StabilityNote {
    /// The value's parameter-matrix row and column.
    std::string row, column;
    std::string text;
};

struct ApplicationStability {
    std::string toepassing;  // display name
    /// The notes about the values this application's chain reads.
    std::vector<std::string> notes;
    /// The label of the central computation (the catalogue as read); none without one.
    std::optional<std::string> label;
    /// How often each label came out, in the order of label_names (D … A++); a sample whose
    /// score is not a number counts for none of them.
    std::array<double, label_names.size()> label_probabilities{};
    /// The probability of the central label; 0 without one.
    double label_probability = 0.0;
    /// CE score numeriek as labelled (before the 0.01 / 0.99 replacement): the central value
    /// and the 5 % and 95 % quantiles over the samples; NaN when no sample had a number.
    double score = 0.0, score_low = 0.0, score_high = 0.0;
    /// The place among the eight applications in the ordering by best result, from 1, in the
    /// central computation, and how often a sample gives it the same place.
    std::size_t rank = 0;
    double rank_probability = 0.0;
};

struct StabilityResult {
    std::size_t samples = 0;
    std::uint64_t seed = 0;
    /// Samples scored in full: their chain sums left the benchmark's column ranges, so that
    /// the normalisation changed, or ties on a label edge called for the other attempts.
    std::size_t full_computations = 0;
    std::vector<SampledValue> varied;
    std::array<ApplicationStability, scored_application_count> applications;  // pos_toepassingen
    /// For the user, in Dutch: values drawn around the user's own value, and values of the
    /// ranges that could not be varied, with the reason.
    std::vector<std::string> notes;
};

/// The values the samples draw, from the shipped ranges and the matrix the refresh read: a
/// value equal to the shipped central one keeps its range; one the user changed is centred on
/// the user's value with the same relative spread (the same absolute spread when the central
/// value is 0); a value the matrix lacks or holds as no number is not varied. Each case other
/// than the first adds a note, which names the parameter as column A of the catalogue's sheet
/// does and writes its numbers the Dutch way to three significant digits. No draw leaves the
/// parameter's domain (ranges.domains): a spread that would is cut at its edge, with a note.
std::vector<SampledValue> sampled_values(const CatalogueRanges& ranges,
                                         const scoring::ParameterMatrix& idx_cat,
                                         std::vector<StabilityNote>& notes);

/// The value drawn for value `value` of sample `sample`: the same on every platform.
double draw(const SampledValue& v, std::uint64_t seed, std::size_t sample, std::size_t value);

/// Samples the catalogue values of a computation that calculator has just run with `state`
/// and scores each sample as it scores: the five chains, the normalisation among the
/// benchmark, the weighted score, the labels. Samples whose rows stay inside the benchmark's
/// column ranges share its normalisation and are labelled from its scores near the label
/// edges, found by one pass; the others are scored in full. Nothing when cancelled. Throws
/// what calculator throws. Reads its inputs only, so it may run on any thread while they stay
/// alive and unchanged; `cache` keeps those scores between calls (and between threads).
std::optional<StabilityResult> label_stability(const ScoreInputs& in, const ScoreState& state,
                                               const CatalogueRanges& ranges,
                                               const StabilityOptions& options = {},
                                               LabelEdgeCache* cache = nullptr);

}  // namespace slik::assessment
