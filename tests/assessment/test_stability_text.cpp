// The Dutch texts of the label stability and the weight intervals.

#include "assessment/stability_text.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace slik::assessment {
namespace {

TEST(StabilityText, CountsAndProbabilities) {
    EXPECT_EQ(count_text(0), "0");
    EXPECT_EQ(count_text(999), "999");
    EXPECT_EQ(count_text(1000), "1.000");
    EXPECT_EQ(count_text(1234567), "1.234.567");
    EXPECT_EQ(percent_text(0.824), "82 %");
    EXPECT_EQ(percent_text(1.0), "100 %");
    EXPECT_EQ(percent_text(0.0), "0 %");
    // A probability that is not exactly 0 or 1 must not read as certain: 0.996 would round to 100
    // %, so it becomes "> 99 %". Only the exact ends print as "0 %" and "100 %".
    EXPECT_EQ(percent_text(0.004), "< 1 %");
    EXPECT_EQ(percent_text(0.996), "> 99 %");

    ApplicationStability a;
    // Runs from the worst label to the best, while the text starts with the best and leaves out
    // labels with probability 0: index 5 is A++, index 3 is A.
    a.label_probabilities = {0, 0, 0, 0.06, 0.82, 0.12};
    a.score_low = 0.7634;
    a.score_high = 0.8412;
    a.rank = 2;
    a.rank_probability = 0.94;
    EXPECT_EQ(label_probabilities_text(a), "A++ 12 % · A+ 82 % · A 6 %");
    EXPECT_EQ(score_interval_text(a), "76,3 – 84,1 punten");
    EXPECT_EQ(rank_text(a), "94 % (plaats 2)");
    // Bounds that are NaN and probabilities that are all 0 mean there is nothing to state, and
    // both texts shrink to a dash.
    a.score_low = a.score_high = std::numeric_limits<double>::quiet_NaN();
    a.label_probabilities = {};
    EXPECT_EQ(score_interval_text(a), "–");
    EXPECT_EQ(label_probabilities_text(a), "–");
}

TEST(StabilityText, WeightIntervals) {
    struct Case {
        std::size_t aspect;
        WeightInterval w;
        const char* text;
    };
    // The fields are positional: after the first number come the reachable bounds, the bounds of
    // the stretch, the applications taking over below and above, the note and the pieces. A note
    // follows in brackets when there is a stretch and stands alone after the aspect when there is
    // none. Equal bounds print as one weight with "alleen", and a further piece is added as "ook
    // eerste bij".
    const Case cases[] = {
        {0,
         {0.25, 0.0, 1.0, 0.06, 1.0, "Oeverblokken", std::nullopt, "", {{0.06, 1.0}}},
         "blijft eerste bij gewicht kosten/baten 0,06 – 1,00; daaronder Oeverblokken"},
        {3,
         {0.25, 0.0, 1.0, 0.0, 0.73, std::nullopt, "Dijkversterking", "", {{0.0, 0.73}}},
         "blijft eerste bij gewicht natuur en systeem 0,00 – 0,73; daarboven Dijkversterking"},
        {1,
         {0.25, 0.1, 1.0, 0.1, 1.0, std::nullopt, std::nullopt, "lager dan 0,10 kan niet", {}},
         "blijft eerste bij gewicht emissies 0,10 – 1,00 (lager dan 0,10 kan niet)"},
        {2,
         {1.0,
          std::nullopt,
          std::nullopt,
          std::nullopt,
          std::nullopt,
          std::nullopt,
          std::nullopt,
          "de andere gewichten zijn alle 0",
          {}},
         "volumes: de andere gewichten zijn alle 0"},
        // First at the end alone, where a score of 1 counts as 0.99, and again further up.
        {0,
         {0.0,
          0.0,
          1.0,
          0.0,
          0.0,
          std::nullopt,
          "Op de kant",
          "bij gewicht 0,00 telt de score 1 van Op de kant als 0,99",
          {{0.0, 0.0}, {0.35, 1.0}}},
         "blijft alleen eerste bij gewicht kosten/baten 0,00; daarboven Op de kant; ook eerste "
         "bij 0,35 – 1,00 (bij gewicht 0,00 telt de score 1 van Op de kant als 0,99)"},
    };
    for (const Case& c : cases) EXPECT_EQ(weight_interval_text(c.aspect, c.w), c.text);

    // Rounded inwards: the stretch holds at every weight the text names.
    struct Range {
        WeightRange range;
        const char* text;
    };
    // The low bound goes up and the high bound down: 0.0017 – 0.0856 becomes 0,01 – 0,08. For
    // 0.0017 – 0.0034 two decimals would give 0,01 and 0,00, which cross, so a third decimal is
    // used. Bounds already on two decimals stay where they are.
    for (const Range& r :
         {Range{{0.0351, 1.0}, "0,04 – 1,00"}, Range{{0.0017, 0.0856}, "0,01 – 0,08"},
          Range{{0.0, 0.0}, "0,00"}, Range{{0.2, 0.7}, "0,20 – 0,70"},
          Range{{0.0017, 0.0034}, "0,002 – 0,003"}})
        EXPECT_EQ(weight_range_text(r.range), r.text);
}

}  // namespace
}  // namespace slik::assessment
