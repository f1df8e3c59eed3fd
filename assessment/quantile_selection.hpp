#pragma once

// The order statistics of the scores of all rows, found by passes over the benchmark table
// that each narrow down where the wanted ranks lie, without sorting or copying the table.

#include "assessment/benchmark_blocks.hpp"

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <vector>

namespace slik::assessment::detail {

class QuantileSelector final {
public:
    /// Normalises and weighs the user rows; the table, nm and options must outlive the
    /// selector.
    QuantileSelector(WorkerPool& pool, const scoring::BenchmarkTable& table,
                     std::span<const AspectValues> user_rows, const Normaliser& nm,
                     const ScoringOptions& options);
    ~QuantileSelector();

    const std::vector<double>& user_scores() const;
    const std::vector<AspectValues>& user_normalised() const;
    std::size_t passes() const;
    /// The count of scores that are numbers, known after the first pass.
    std::uint64_t numbers() const;

    /// Pass 1: the count of numbers, the extremes, and the regions around the given
    /// fractions of the sorted scores as a sample suggests them; and the benchmark scores
    /// below and equal to each of `counted`, which do not join the population.
    void first_pass(std::span<const double> fractions, std::span<const double> counted = {});
    /// Per score counted in the first pass, the benchmark scores below and equal to it.
    const std::vector<std::uint64_t>& counted_less() const;
    const std::vector<std::uint64_t>& counted_equal() const;

    /// The values at the given sorted positions, running passes as needed. A pass also
    /// counts the benchmark scores below and equal to each user score when count_ranks;
    /// require_ranks runs a pass for that alone if none has.
    std::map<std::size_t, double> resolve(const std::vector<std::size_t>& positions,
                                          bool count_ranks, bool require_ranks);

    /// After a pass that counted ranks: per user row, the benchmark scores below and equal.
    const std::vector<std::uint64_t>& user_less() const;
    const std::vector<std::uint64_t>& user_equal() const;

private:
    class State;
    std::unique_ptr<State> state_;
};

}  // namespace slik::assessment::detail
