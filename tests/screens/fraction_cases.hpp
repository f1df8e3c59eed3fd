#pragma once

// The fraction cases of the questionnaire's page 3, shared by the model test and the GUI test.

#include <array>
#include <string>
#include <vector>

namespace slik::test {

// One step of a fraction case: type `text` into row `row` (0 sand .. 3 organic), one edit
// per character unless `one_edit`; "" clears the input in one edit.
struct Step {
    int row;
    std::string text;
    bool one_edit = false;
};

struct FractionCase {
    const char* name;
    std::vector<Step> steps;
    // Expected input texts after the last step, sand, silt, clay, organic.
    std::array<std::string, 4> shown;
    // The row whose text the answer rules refuse: it stays as typed, stored as typed, with
    // the reason beside it, and the completion leaves it alone. -1 for none.
    int refused = -1;
};

inline const std::vector<FractionCase>& fraction_cases() {
    static const std::vector<FractionCase> cases{
        {"sand_5", {{0, "5"}}, {"5", "60", "35", "4"}},
        {"sand_5_then_0", {{0, "5"}, {0, "0"}}, {"50", "50", "0", "4"}},
        {"silt_30", {{1, "30"}}, {"30", "30", "40", "4"}},
        {"clay_30", {{2, "30"}}, {"30", "40", "30", "4"}},
        {"silt_100", {{1, "100"}}, {"30", "70", "0", "4"}},
        {"clay_100", {{2, "100"}}, {"0", "0", "100", "4"}},
        // Beyond 0 to 100 a fraction is refused, not corrected: the completion stays where
        // the last number the rules took ("12", "15") put it.
        {"sand_120", {{0, "120"}}, {"120", "60", "28", "4"}, 0},
        {"organic_150", {{3, "150"}}, {"30", "60", "10", "150"}, 3},
        {"sand_minus_5_pasted", {{0, "-5", true}}, {"-5", "", "", ""}, 0},
        {"organic_minus_5_pasted", {{3, "-5", true}}, {"", "", "", "-5"}, 3},
        {"sand_minus_5_typed", {{0, "-5"}}, {"-5", "", "", ""}, 0},
        {"organic_half_percent", {{3, "0,5"}}, {"30", "60", "10", "0,5"}, 3},
        {"sand_40_cleared_then_silt_20",
         {{0, "40"}, {0, "", true}, {1, "20", true}},
         {"30", "20", "50", "4"}},
    };
    return cases;
}

}  // namespace slik::test
