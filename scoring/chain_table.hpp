#pragma once

#include "scoring/parameter_matrix.hpp"

#include <array>
#include <optional>
#include <string_view>

namespace slik::scoring {

/// The five stages of a chain, in the order the evaluation visits them.
enum class Stage { baggeren, transport1, tussenstation, transport2, toepassing };
inline constexpr std::array<std::string_view, 5> stage_names = {
    "baggeren", "transport1", "tussenstation", "transport2", "toepassing"};
inline constexpr std::size_t stage_count = stage_names.size();

/// The four aspects, in the order used everywhere.
inline constexpr std::array<std::string_view, 4> aspect_names = {"kosten_baten", "emissies",
                                                                 "volumes", "natuur_sys"};

/// One row of a chain's working table: the stage's step key and its four aspect values.
struct ChainRow {
    StepKey stappen;
    double kosten_baten = 0.0;
    double emissies = 0.0;
    double volumes = 0.0;
    double natuur_sys = 0.0;
};

/// One chain: rows "baggeren" … "toepassing" with their step keys, and the working table of
/// its evaluation, which appends the row "sum".
struct ChainTable {
    std::array<ChainRow, stage_count> rows;
    std::optional<ChainRow> sum;

    ChainRow& operator[](Stage s) { return rows[static_cast<std::size_t>(s)]; }
    const ChainRow& operator[](Stage s) const { return rows[static_cast<std::size_t>(s)]; }

    static ChainTable from_keys(const std::array<StepKey, stage_count>& keys) {
        ChainTable t;
        for (std::size_t i = 0; i < stage_count; ++i) t.rows[i].stappen = keys[i];
        return t;
    }
};

}  // namespace slik::scoring
