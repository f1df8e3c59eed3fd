/*
 * Estimates how firmly each application holds its label and its place when the catalogue values
 * vary within their ranges. sampled_values turns the ranges into triples of low, mode and high,
 * draw picks a value from each for every sample, and the chains evaluated with those draws give
 * five rows of sums to label. Samples inside the benchmark's ranges are labelled in parallel from
 * one shared edge neighbourhood; the others wait for a second phase that groups them by
 * normalisation, with full scoring as the last resort. Every route writes to the sample's own slot
 * in scores and labels, and the tally at the end compares those with the central computation.
 */
#include "assessment/label_stability.hpp"

#include "assessment/benchmark_blocks.hpp"
#include "assessment/edge_sweep.hpp"
#include "assessment/label_edge_cache.hpp"
#include "assessment/result_ordering.hpp"
#include "common/dutch_number.hpp"
#include "common/worker_pool.hpp"

#include <algorithm>
#include <cmath>
#include <thread>

namespace slik::assessment {

namespace {

using Sums = std::array<AspectValues, scored_application_count>;
using Scores = std::array<double, scored_application_count>;
// Label ordinals (positions in label_names); -1 for none.
using Labels = std::array<int, scored_application_count>;

// The SplitMix64 step: unsigned arithmetic wraps by definition, so equal input gives equal bits on
// every platform.
std::uint64_t mix(std::uint64_t z) {
    z += 0x9e3779b97f4a7c15ULL;
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
}

// A catalogue value in a note: three significant digits are what the user typed or can
// compare, not the double's last digits ("1,12", not "1,1199999999999999").
std::string value_text(double x) {
    // Zero and non-finite values leave first, because log10 gives no finite magnitude for them and
    // the cast to int would be undefined.
    if (!std::isfinite(x) || x == 0.0) return dutch_number(x, 0);
    // The magnitude sets the decimals: 1.12 has magnitude 0 and gets two, 0.035 has magnitude -2
    // and gets four. From 100 upwards the clamp gives none, so 12345 keeps all its whole digits.
    const int magnitude = static_cast<int>(std::floor(std::log10(std::abs(x))));
    std::string text = dutch_number(x, std::clamp(2 - magnitude, 0, 9));
    // Zeros are stripped only behind a comma; without this test 100 would become 1. "2,00" first
    // becomes "2," and then "2".
    if (text.find(',') != std::string::npos) {
        while (text.back() == '0') text.pop_back();
        if (text.back() == ',') text.pop_back();
    }
    return text;
}

// The parameter as the catalogue's sheet names it in column A.
std::string parameter_text(const ValueRange& v) {
    return v.row + " op blad " + catalogue_sheet_of_column(v.column);
}

// Returns -1 for a text that is not in label_names, which is what Labels uses for no label.
int ordinal(std::string_view label) {
    const auto it = std::find(label_names.begin(), label_names.end(), label);
    return it == label_names.end() ? -1 : static_cast<int>(it - label_names.begin());
}

// Decides whether the benchmark's own normalisation holds for these sums. The bounds are inclusive
// and a NaN sum is passed over, but a NaN minimum or maximum fails the comparison, so a number in
// that column counts as outside.
bool inside_benchmark(const scoring::BenchmarkTable& t, const Sums& sums) {
    for (const AspectValues& row : sums)
        for (std::size_t c = 0; c < 4; ++c)
            if (!std::isnan(row[c]) && !(t.minimum[c] <= row[c] && row[c] <= t.maximum[c]))
                return false;
    return true;
}

// The slowest route, used for the central computation and for samples that the edge neighbourhoods
// leave unlabelled. It overwrites all five scores and labels.
void score_in_full(const scoring::BenchmarkTable& t, const Sums& sums, const AspectValues& weights,
                   const ScoringOptions& options, Scores& scores, Labels& labels) {
    const ScoringResult r = score_against_benchmark(t, sums, weights, options);
    for (std::size_t u = 0; u < scored_application_count; ++u) {
        scores[u] = r.rows[u].score;
        labels[u] = r.rows[u].label ? ordinal(*r.rows[u].label) : -1;
    }
}

// Inside the benchmark's ranges the normalisation is the benchmark's own, and the labels
// follow from its scores near the label edges as the full computation finds them; false
// where those do not label the sample.
bool score_near_edges(const detail::Normaliser& nm, const EdgeNeighbourhood& hood, const Sums& sums,
                      Scores& scores, Labels& labels) {
    // On failure neither scores nor labels has been touched, so the caller can still send the
    // sample along a slower route.
    const std::optional<ScoringResult> r = label_near_edges(hood, sums, nm);
    if (!r) return false;
    for (std::size_t u = 0; u < scored_application_count; ++u) {
        scores[u] = r->rows[u].score;
        labels[u] = r->rows[u].label ? ordinal(*r->rows[u].label) : -1;
    }
    return true;
}

// The place of each scored application (from 1) in the ordering by best result, from the
// marks as calculator makes them.
std::array<std::size_t, scored_application_count> places(const Scores& scores) {
    // Entries of marks_toep that no scored application fills keep 1, the same mark that a shown
    // score of 0 gives. A shown score of 0.5 gives 0.5 / 3 * 9 + 1 = 2.5.
    AssessmentResult r;
    r.marks_toep.fill(1.0);
    for (std::size_t u = 0; u < scored_application_count; ++u)
        r.marks_toep[template_index(pos_toepassingen[u])] = shown(scores[u]) / 3 * 9 + 1;
    const DisplayOrder order = order_results(r, sort_orderings[0]);
    std::array<std::size_t, scored_application_count> out{};
    for (std::size_t u = 0; u < scored_application_count; ++u)
        out[u] = static_cast<std::size_t>(
                     std::find(order.toep.begin(), order.toep.end(), pos_toepassingen[u]) -
                     order.toep.begin()) +
                 1;
    return out;
}

// Interpolates linearly between neighbouring values and needs them in ascending order. With five
// values and q = 0.05, h is 0.2, so the result lies a fifth of the way from the first to the
// second.
double quantile(const std::vector<double>& sorted, double q) {
    if (sorted.empty()) return NaN;
    const double h = q * static_cast<double>(sorted.size() - 1);
    const auto i = static_cast<std::size_t>(std::floor(h));
    const double f = h - std::floor(h);
    // A whole position returns its value directly; at the last element, or with a single value,
    // reading sorted[i + 1] would run past the end.
    return f == 0.0 ? sorted[i] : sorted[i] + f * (sorted[i + 1] - sorted[i]);
}

}  // namespace

// The result keeps the order of ranges.values, less the values that are skipped. That order
// matters later: a value's index here is also its index in draw, so dropping or adding one changes
// the draws of those after it. Notes carry their row and column so that label_stability can find
// the chains they concern.
std::vector<SampledValue> sampled_values(const CatalogueRanges& ranges,
                                         const scoring::ParameterMatrix& idx_cat,
                                         std::vector<StabilityNote>& notes) {
    std::vector<SampledValue> out;
    const auto& rows = idx_cat.row_labels();
    const auto& columns = idx_cat.column_labels();
    for (const ValueRange& v : ranges.values) {
        const std::string name = parameter_text(v);
        const auto note = [&](std::string text) {
            notes.push_back({v.row, v.column, std::move(text)});
        };
        const auto r = std::find(rows.begin(), rows.end(), v.row);
        const auto c = std::find(columns.begin(), columns.end(), v.column);
        if (r == rows.end() || c == columns.end()) {
            note(name + " staat niet in de catalogus; deze waarde is niet gevarieerd.");
            continue;
        }
        const double value = idx_cat.at(static_cast<std::size_t>(r - rows.begin()),
                                        static_cast<std::size_t>(c - columns.begin()));
        if (std::isnan(value)) {
            note(name + " is leeg in de catalogus; deze waarde is niet gevarieerd.");
            continue;
        }
        SampledValue s{v.row, v.column, v.laag, v.waarde, v.hoog};
        const ValueDomain* domain = ranges.domains.find(v.row);
        // An exact comparison: only a matrix value that differs from the range's own mode moves
        // the range.
        if (value != v.waarde) {
            if (v.waarde != 0.0) {
                // Scales the whole range with the user's value: 8, 10, 14 with a value of 20 gives
                // a factor 2 and a range from 16 to 28. With a value of 0 both ends become 0, and
                // draw then returns the mode.
                const double f = value / v.waarde;
                // A negative factor swaps the ends, hence min and max: for 8, 10, 14 and a value
                // of -10 the products are -8 and -14, so laag must become -14.
                s.laag = std::min(v.laag * f, v.hoog * f);
                s.hoog = std::max(v.laag * f, v.hoog * f);
                s.modus = value;
                note(name + ": uw waarde " + value_text(value) + " in plaats van " +
                     value_text(v.waarde) + "; getrokken tussen " + value_text(s.laag) + " en " +
                     value_text(s.hoog) + " (dezelfde relatieve bandbreedte).");
            } else {
                // No ratio to 0 exists, so the range is shifted instead: -2, 0, 3 with a value of
                // 5 becomes 3, 5, 8.
                s.laag = value + (v.laag - v.waarde);
                s.hoog = value + (v.hoog - v.waarde);
                s.modus = value;
                note(name + ": uw waarde " + value_text(value) +
                     " in plaats van 0; een relatieve bandbreedte rond 0 bestaat niet, dus "
                     "getrokken tussen " +
                     value_text(s.laag) + " en " + value_text(s.hoog) +
                     " (dezelfde absolute bandbreedte).");
            }
            // A spread carried over to the user's value may reach past what the parameter can
            // mean (a score above 10); the draws stay inside its domain.
            if (domain && (domain->clamp(s.laag) != s.laag || domain->clamp(s.hoog) != s.hoog)) {
                s.laag = domain->clamp(s.laag);
                s.hoog = domain->clamp(s.hoog);
                note(name + ": getrokken tussen " + value_text(s.laag) + " en " +
                     value_text(s.hoog) + ", begrensd door het domein (" + domain->description() +
                     ").");
            }
        }
        // This also covers ranges taken over unchanged from the catalogue, for which no note is
        // made. The mode has to be clamped with the ends, because draw relies on laag <= modus <=
        // hoog: with 6, 12, 10 and u = 0.9 it would return about 10.65, above hoog.
        if (domain) {
            s.laag = domain->clamp(s.laag);
            s.modus = domain->clamp(s.modus);
            s.hoog = domain->clamp(s.hoog);
        }
        out.push_back(std::move(s));
    }
    return out;
}

namespace {

// Which of the five chains read a value of the matrix: those whose sums change when it does.
std::array<bool, scored_application_count> chains_reading(
    const ScoreInputs& in, const ScoreState& state,
    const std::array<AspectValues, scored_application_count>& central, std::size_t row,
    std::size_t column) {
    // Works on a copy, so the matrix of the inputs keeps its value.
    scoring::ParameterMatrix matrix = in.idx_cat;
    const double value = matrix.at(row, column);
    // The added 1 makes a 0 move as well: 0 becomes 1 and 4 becomes 7. An empty cell gets 1, since
    // arithmetic on NaN would leave it NaN.
    matrix.set_at(row, column, std::isnan(value) ? 1.0 : value * 1.5 + 1.0);
    const ScoreInputs changed{in.answers,        matrix,         in.laagdiktes, in.df_all_sum,
                              in.emission_sed,   in.asp_weights, in.ketens,     in.chain_templates,
                              in.scoring_options};
    std::array<bool, scored_application_count> out{};
    try {
        const auto sums = evaluate_chains(changed, state);
        for (std::size_t u = 0; u < scored_application_count; ++u)
            for (std::size_t c = 0; c < 4; ++c) {
                // Compared exactly, since any difference shows that the chain reads the value. NaN
                // is unequal to itself, so two NaN sums have to be accepted as equal explicitly.
                const double a = sums[u][c], b = central[u][c];
                if (!(a == b || (std::isnan(a) && std::isnan(b)))) out[u] = true;
            }
    } catch (const std::exception&) {
        // A value the chains cannot do without: every chain that reads it stops.
        out.fill(true);
    }
    return out;
}

}  // namespace

// Depends on nothing but its arguments, so a sample gets the same values whichever thread
// evaluates it and in whatever order.
double draw(const SampledValue& v, std::uint64_t seed, std::size_t sample, std::size_t value) {
    const double a = v.laag, c = v.modus, b = v.hoog;
    // A range without width returns the mode; going on would divide by zero in split.
    if (!(b > a)) return c;
    // Mixing after each step keeps sample and value from being interchangeable, as they would be
    // in a plain xor of the three numbers.
    const std::uint64_t bits = mix(mix(mix(seed) ^ sample) ^ value);
    // The upper 53 bits fit a double exactly, and the factor 2^-53 brings them to at least 0 and
    // below 1.
    const double u = static_cast<double>(bits >> 11) * 0x1.0p-53;
    // The inverse of the triangular distribution function; sqrt is correctly rounded
    // everywhere, so the draw does not depend on the platform's library.
    const double split = (c - a) / (b - a);
    // With 0, 1, 4 the split is 0.25. For u = 0.16 this branch gives sqrt(0.16 * 4 * 1) = 0.8; for
    // u = 0.52 the other gives 4 - sqrt(0.48 * 4 * 3) = 1.6.
    if (u < split) return a + std::sqrt(u * (b - a) * (c - a));
    return b - std::sqrt((1.0 - u) * (b - a) * (b - c));
}

// Returns nothing when a check finds the computation cancelled, never a result over part of the
// samples.
std::optional<StabilityResult> label_stability(const ScoreInputs& in, const ScoreState& state,
                                               const CatalogueRanges& ranges,
                                               const StabilityOptions& options,
                                               LabelEdgeCache* cache) {
    // Relaxed order is enough because the flag guards no other data. It is polled between units of
    // work, so a sample, sweep or full scoring that has begun is finished first.
    const auto cancelled = [&] {
        return options.cancel && options.cancel->load(std::memory_order_relaxed);
    };
    StabilityResult result;
    result.samples = options.samples;
    result.seed = options.seed;
    std::vector<StabilityNote> notes;
    result.varied = sampled_values(ranges, in.idx_cat, notes);

    // A pool is made only when the caller gives none. It is declared at this level because the
    // scoring options below point to it until the function returns.
    std::optional<WorkerPool> own_pool;
    WorkerPool& pool = options.scoring.pool ? *options.scoring.pool : own_pool.emplace();
    ScoringOptions scoring = options.scoring;
    scoring.pool = &pool;
    const scoring::BenchmarkTable& benchmark = in.df_all_sum;

    // The central computation, as the refresh made it.
    const Sums central_sums = evaluate_chains(in, state);
    Scores central_scores{};
    Labels central_labels{};
    score_in_full(benchmark, central_sums, in.asp_weights, scoring, central_scores, central_labels);
    const auto central_places = places(central_scores);
    // Each note goes with the applications whose chain reads its value; one about a value
    // the matrix lacks with none of them.
    for (const StabilityNote& note : notes) {
        result.notes.push_back(note.text);
        const auto& rows = in.idx_cat.row_labels();
        const auto& columns = in.idx_cat.column_labels();
        const auto r = std::find(rows.begin(), rows.end(), note.row);
        const auto c = std::find(columns.begin(), columns.end(), note.column);
        if (r == rows.end() || c == columns.end()) continue;
        // Costs one evaluation of the chains per note, separate from the samples.
        const auto reading =
            chains_reading(in, state, central_sums, static_cast<std::size_t>(r - rows.begin()),
                           static_cast<std::size_t>(c - columns.begin()));
        for (std::size_t u = 0; u < scored_application_count; ++u)
            if (reading[u]) result.applications[u].notes.push_back(note.text);
    }

    LabelEdgeCache own_cache;
    LabelEdgeCache& edges = cache ? *cache : own_cache;
    // Made without the sums of a sample, so this one normaliser and its neighbourhood serve every
    // sample that stays inside the benchmark's ranges.
    const detail::Normaliser nm = detail::make_normaliser(benchmark, {}, in.asp_weights);
    const std::shared_ptr<const EdgeNeighbourhood> hood =
        options.brute_force || cancelled() ? nullptr : edges.get(benchmark, nm, [&] {
            return find_edge_neighbourhood(benchmark, nm, scoring);
        });

    // Where each sampled value sits in the matrix.
    std::vector<std::pair<std::size_t, std::size_t>> cells;
    // Looked up once, so that the sample loop works with indices alone. The searches succeed
    // because sampled_values has dropped whatever this matrix lacks, and cells[k] belongs to
    // result.varied[k].
    for (const SampledValue& v : result.varied) {
        const auto& rows = in.idx_cat.row_labels();
        const auto& columns = in.idx_cat.column_labels();
        cells.emplace_back(
            static_cast<std::size_t>(std::find(rows.begin(), rows.end(), v.row) - rows.begin()),
            static_cast<std::size_t>(std::find(columns.begin(), columns.end(), v.column) -
                                     columns.begin()));
    }

    const std::size_t n = options.samples;
    // Sized before the parallel part: each sample writes only to its own index, and each part only
    // to its own list in outside, so no lock is needed.
    std::vector<Scores> scores(n);
    std::vector<Labels> labels(n);
    // hardware_concurrency may return 0 when the number is unknown; the outer max then still gives
    // one part.
    const unsigned threads = std::max(1u, std::min(std::thread::hardware_concurrency(), 8u));
    // Only the samples that leave the benchmark's ranges keep their sums, for the second
    // phase.
    std::vector<std::vector<std::pair<std::size_t, Sums>>> outside(threads);
    std::atomic<bool> stopped{false};
    parallel_ranges(pool, n, threads, [&](unsigned part, std::size_t begin, std::size_t end) {
        // Each part changes a matrix of its own; a shared one would mix the draws of samples
        // running at the same time.
        scoring::ParameterMatrix matrix = in.idx_cat;
        const ScoreInputs sample_in{
            in.answers,     matrix,    in.laagdiktes,      in.df_all_sum,     in.emission_sed,
            in.asp_weights, in.ketens, in.chain_templates, in.scoring_options};
        for (std::size_t s = begin; s < end; ++s) {
            if (cancelled()) {
                stopped = true;
                return;
            }
            // Every varied cell is set again for each sample, so nothing of the previous draw
            // remains.
            for (std::size_t k = 0; k < cells.size(); ++k)
                matrix.set_at(cells[k].first, cells[k].second,
                              draw(result.varied[k], options.seed, s, k));
            const Sums sums = evaluate_chains(sample_in, state);
            // The order of the tests matters: the neighbourhood must exist before it is
            // dereferenced, and nm holds only for sums inside the ranges. Without a neighbourhood,
            // as with brute_force, every sample goes to the second phase.
            if (!hood || !inside_benchmark(benchmark, sums) ||
                !score_near_edges(nm, *hood, sums, scores[s], labels[s]))
                outside[part].emplace_back(s, sums);
        }
    });
    // Some slots may be unfilled after a stop, so nothing can be counted.
    if (stopped) return std::nullopt;
    // The samples outside the ranges each have a normalisation of their own. Their label
    // edges come from sweeps over the table that serve many normalisations at once, and they
    // are labelled from those as a full computation labels them; what that leaves (ties on an
    // edge) is scored in full, one after the other, since each uses the pool itself.
    std::vector<std::pair<std::size_t, const Sums*>> in_full;
    std::vector<std::pair<detail::Normaliser, std::vector<std::pair<std::size_t, const Sums*>>>>
        normalisations;
    // The lists built here keep pointers to the sums in outside, which must therefore stay
    // unchanged until the last sample is scored.
    for (const auto& part : outside)
        for (const auto& [s, sums] : part) {
            // Counts every sample that the first phase left over, including those that a sweep
            // labels afterwards.
            ++result.full_computations;
            if (options.brute_force) {
                in_full.emplace_back(s, &sums);
                continue;
            }
            const detail::Normaliser own = detail::make_normaliser(benchmark, sums, in.asp_weights);
            // Samples with the same normalisation share one request, so its edges are sought once
            // for the whole group.
            const auto same = std::find_if(
                normalisations.begin(), normalisations.end(),
                [&](const auto& n) { return detail::same_normalisation(n.first, own); });
            if (same != normalisations.end())
                same->second.emplace_back(s, &sums);
            else
                normalisations.push_back({own, {{s, &sums}}});
        }
    // Takes at most max_sweep_requests normalisations at a time: ten with a limit of four would go
    // as 0 to 3, 4 to 7 and 8 to 9.
    for (std::size_t first = 0; first < normalisations.size(); first += max_sweep_requests) {
        if (cancelled()) return std::nullopt;
        const std::size_t end = std::min(normalisations.size(), first + max_sweep_requests);
        std::vector<EdgeRequest> requests;
        for (std::size_t g = first; g < end; ++g) requests.push_back({normalisations[g].first, {}});
        const auto swept = sweep_edge_neighbourhoods(benchmark, requests, pool, scoring);
        for (std::size_t g = first; g < end; ++g) {
            const detail::Normaliser& own = normalisations[g].first;
            // The sweep's results count from the start of the batch, hence g - first. A
            // normalisation for which the sweep gives none gets a search of its own.
            const EdgeNeighbourhood hood = swept[g - first]
                                               ? *swept[g - first]
                                               : find_edge_neighbourhood(benchmark, own, scoring);
            for (const auto& [s, sums] : normalisations[g].second)
                if (!score_near_edges(own, hood, *sums, scores[s], labels[s]))
                    in_full.emplace_back(s, sums);
        }
    }
    for (const auto& [s, sums] : in_full) {
        if (cancelled()) return std::nullopt;
        score_in_full(benchmark, *sums, in.asp_weights, scoring, scores[s], labels[s]);
    }

    std::array<std::array<std::size_t, label_names.size()>, scored_application_count> counts{};
    std::array<std::size_t, scored_application_count> same_place{};
    std::array<std::vector<double>, scored_application_count> numbers;
    for (std::size_t s = 0; s < n; ++s) {
        const auto p = places(scores[s]);
        for (std::size_t u = 0; u < scored_application_count; ++u) {
            // A sample without a label counts for none of them, yet stays in the total, so the
            // probabilities of an application can add up to less than 1.
            if (labels[s][u] >= 0) ++counts[u][static_cast<std::size_t>(labels[s][u])];
            // NaN is kept out because it has no place in the ordering that std::sort requires.
            if (!std::isnan(scores[s][u])) numbers[u].push_back(scores[s][u]);
            same_place[u] += p[u] == central_places[u];
        }
    }
    const double total = static_cast<double>(n);
    for (std::size_t u = 0; u < scored_application_count; ++u) {
        ApplicationStability& a = result.applications[u];
        a.toepassing = std::string(pos_toepassingen[u]);
        if (central_labels[u] >= 0)
            a.label = std::string(label_names[static_cast<std::size_t>(central_labels[u])]);
        for (std::size_t l = 0; l < label_names.size(); ++l)
            a.label_probabilities[l] = n ? static_cast<double>(counts[u][l]) / total : 0.0;
        // The share of samples that repeat the central label: 870 out of 1000 gives 0.87. Without
        // a central label there is nothing to repeat, and it is 0.
        a.label_probability =
            central_labels[u] >= 0
                ? a.label_probabilities[static_cast<std::size_t>(central_labels[u])]
                : 0.0;
        a.score = central_scores[u];
        std::sort(numbers[u].begin(), numbers[u].end());
        // The two quantiles enclose the middle 90 percent of the numeric scores; both are NaN when
        // no sample gave a number.
        a.score_low = quantile(numbers[u], 0.05);
        a.score_high = quantile(numbers[u], 0.95);
        a.rank = central_places[u];
        a.rank_probability = n ? static_cast<double>(same_place[u]) / total : 0.0;
    }
    return result;
}

}  // namespace slik::assessment
