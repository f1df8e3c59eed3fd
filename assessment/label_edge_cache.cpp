#include "assessment/label_edge_cache.hpp"

#include "assessment/edge_sweep.hpp"
#include "assessment/quantile_labels.hpp"

#include <algorithm>
#include <stdexcept>

namespace slik::assessment {

std::vector<std::uint64_t> EdgeNeighbourhood::ranks_needed(std::uint64_t numbers, bool five_bins) {
    std::vector<std::uint64_t> ranks;
    if (numbers == 0) return ranks;
    // The union's value at position p lies among the benchmark ranks p - u .. p, for u user
    // scores joining. Its extremes need only the benchmark's, which the first pass finds:
    // the ranks just below the largest would cost a pass of their own.
    ranks.push_back(0);
    ranks.push_back(numbers - 1);
    for (std::uint64_t m = std::max<std::uint64_t>(numbers, 2); m <= numbers + max_user_rows; ++m)
        for (const std::size_t bins : {std::size_t{6}, std::size_t{5}}) {
            if (bins == 5 && !five_bins) continue;
            for (const std::size_t p : edge_positions(bins, m)) {
                if (p == 0 || p + 1 == m) continue;
                const std::uint64_t low = p > max_user_rows ? p - max_user_rows : 0;
                for (std::uint64_t r = low; r <= std::min<std::uint64_t>(p, numbers - 1); ++r)
                    ranks.push_back(r);
            }
        }
    std::sort(ranks.begin(), ranks.end());
    ranks.erase(std::unique(ranks.begin(), ranks.end()), ranks.end());
    return ranks;
}

double EdgeNeighbourhood::at(std::uint64_t rank) const {
    const auto it =
        std::lower_bound(by_rank.begin(), by_rank.end(), rank,
                         [](const auto& kept, std::uint64_t r) { return kept.first < r; });
    if (it == by_rank.end() || it->first != rank)
        throw std::logic_error("benchmark rank " + std::to_string(rank) + " was not kept");
    return it->second;
}

double EdgeNeighbourhood::joined_at(std::uint64_t p, std::span<const double> users) const {
    if (users.size() > max_user_rows)
        throw std::logic_error("more user scores than the kept ranks allow for");
    const std::uint64_t n = numbers, m = n + users.size();
    if (p == 0) return users.empty() ? at(0) : std::min(at(0), users.front());
    if (p + 1 == m) return users.empty() ? at(n - 1) : std::max(at(n - 1), users.back());
    // Below benchmark rank `low` lie `low` benchmark scores and the user scores under its
    // value, and nothing of either above it; the rest is sorted from the kept ranks.
    const std::uint64_t low = p > max_user_rows ? p - max_user_rows : 0;
    const std::uint64_t top = std::min(p, n - 1);
    // Ranks low..top are kept together, in rank order and so in value order.
    const auto first =
        std::lower_bound(by_rank.begin(), by_rank.end(), low,
                         [](const auto& kept, std::uint64_t r) { return kept.first < r; });
    const auto span = static_cast<std::ptrdiff_t>(top - low);
    if (by_rank.end() - first <= span || first->first != low || first[span].first != top)
        throw std::logic_error("benchmark ranks " + std::to_string(low) + ".." +
                               std::to_string(top) + " were not kept");
    const double floor_value = first->second;
    std::size_t below = 0;
    while (below < users.size() && users[below] < floor_value) ++below;
    if (p < low + below) return users[p];
    // The (p - low - below)-th of the kept ranks and the user scores above them, merged.
    std::size_t u = below;
    auto kept = first;
    for (std::uint64_t k = p - low - below;; --k) {
        const bool take_user = u < users.size() && (kept > first + span || users[u] < kept->second);
        const double value = take_user ? users[u++] : (kept++)->second;
        if (k == 0) return value;
    }
}

std::shared_ptr<const EdgeNeighbourhood> LabelEdgeCache::find(
    const scoring::BenchmarkTable& benchmark, const detail::Normaliser& nm) {
    std::lock_guard lock(mutex_);
    for (auto it = entries_.begin(); it != entries_.end(); ++it)
        if (it->benchmark == &benchmark && detail::same_normalisation(it->nm, nm)) {
            std::rotate(entries_.begin(), it, it + 1);
            return entries_.front().neighbourhood;
        }
    return nullptr;
}

void LabelEdgeCache::keep(const scoring::BenchmarkTable& benchmark, const detail::Normaliser& nm,
                          std::shared_ptr<const EdgeNeighbourhood> neighbourhood) {
    std::lock_guard lock(mutex_);
    if (entries_.size() == kept) entries_.pop_back();
    entries_.insert(entries_.begin(), Entry{&benchmark, nm, std::move(neighbourhood)});
}

std::shared_ptr<const EdgeNeighbourhood> LabelEdgeCache::get(
    const scoring::BenchmarkTable& benchmark, const detail::Normaliser& nm,
    const std::function<EdgeNeighbourhood()>& compute) {
    if (auto found = find(benchmark, nm)) return found;
    // One computation at a time: a batch waiting here for the same normalisation finds it
    // kept once the first is done.
    return in_turn([&] {
        if (auto found = find(benchmark, nm)) return found;
        auto computed = std::make_shared<const EdgeNeighbourhood>(compute());
        keep(benchmark, nm, computed);
        return std::shared_ptr<const EdgeNeighbourhood>(computed);
    });
}

struct LabelEdgeCache::Waiting {
    const scoring::BenchmarkTable* benchmark;
    EdgeRequest request;
    bool taken = false;  // by a sweep under way
    std::shared_ptr<const EdgeNeighbourhood> found;
};

std::shared_ptr<const EdgeNeighbourhood> LabelEdgeCache::get(
    const scoring::BenchmarkTable& benchmark, const detail::Normaliser& nm,
    std::span<const double> counted, WorkerPool& pool, const ScoringOptions& options) {
    if (auto found = find(benchmark, nm)) return found;
    std::shared_ptr<Waiting> mine;
    {
        std::lock_guard lock(mutex_);
        for (const auto& w : waiting_)
            if (w->benchmark == &benchmark && detail::same_normalisation(w->request.nm, nm)) {
                mine = w;
                break;
            }
        if (!mine) {
            mine = std::make_shared<Waiting>(Waiting{&benchmark, {nm, {}}, false, nullptr});
            waiting_.push_back(mine);
        }
        if (!mine->taken)
            mine->request.counted.insert(mine->request.counted.end(), counted.begin(),
                                         counted.end());
    }
    // While one sweep runs, the computations that arrive wait here together; the next sweep
    // takes them all.
    return in_turn([&]() -> std::shared_ptr<const EdgeNeighbourhood> {
        std::vector<std::shared_ptr<Waiting>> batch;
        {
            std::lock_guard lock(mutex_);
            if (mine->found) return mine->found;
            // Taken by a sweep that failed, it is taken again here.
            if (const auto at = std::find(waiting_.begin(), waiting_.end(), mine);
                at != waiting_.end())
                waiting_.erase(at);
            mine->taken = true;
            batch.push_back(mine);
            for (auto it = waiting_.begin(); it != waiting_.end();) {
                if ((*it)->benchmark == &benchmark && batch.size() < max_sweep_requests) {
                    (*it)->taken = true;
                    batch.push_back(*it);
                    it = waiting_.erase(it);
                } else {
                    ++it;
                }
            }
        }
        std::vector<EdgeRequest> requests;
        for (const auto& w : batch) requests.push_back(w->request);
        // One normalisation alone is found faster by its own passes, which need no sample.
        const auto swept = requests.size() > 1
                               ? sweep_edge_neighbourhoods(benchmark, requests, pool, options)
                               : std::vector<std::optional<EdgeNeighbourhood>>(1);
        for (std::size_t i = 0; i < batch.size(); ++i) {
            ScoringOptions own = options;
            own.pool = &pool;
            auto hood = std::make_shared<const EdgeNeighbourhood>(
                swept[i] ? std::move(*swept[i])
                         : find_edge_neighbourhood(benchmark, requests[i].nm, own, false,
                                                   requests[i].counted));
            keep(benchmark, requests[i].nm, hood);
            std::lock_guard lock(mutex_);
            batch[i]->found = std::move(hood);
        }
        std::lock_guard lock(mutex_);
        return mine->found;
    });
}

void LabelEdgeCache::clear() {
    std::lock_guard lock(mutex_);
    entries_.clear();
    waiting_.clear();
}

}  // namespace slik::assessment
