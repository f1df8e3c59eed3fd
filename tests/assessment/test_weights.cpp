/*
 * Runs parse_weight over a table of texts and compares the refusal, the value and the capped flag
 * with what each row expects.
 */
#include "assessment/weights.hpp"

#include <gtest/gtest.h>

namespace slik::assessment {
namespace {

TEST(Weights, ANumberOfZeroOrMoreCappedAtOneAndSaidSo) {
    struct Case {
        const char* text;
        std::optional<double> value;
        bool capped = false;
    };
    const Case cases[] = {
        {"0", 0.0, false},       {"0.6", 0.6, false},   {" 0.25 ", 0.25, false},
        {"+0.5", 0.5, false},    {"1", 1.0, false},     {"1.0000001", 1.0, true},
        {"1.7", 1.0, true},      {"250", 1.0, true},    {"1e3", 1.0, true},
        {"-0.1", std::nullopt},  {"inf", std::nullopt}, {"nan", std::nullopt},
        {"1e400", std::nullopt}, {"", std::nullopt},    {".", std::nullopt},
        {"0,5", std::nullopt},   {"x", std::nullopt},   {"0.5x", std::nullopt},
    };
    for (const Case& c : cases) {
        // "1" and "1.0000001" both give 1.0; only the capped flag tells them apart.
        const auto w = parse_weight(c.text);
        ASSERT_EQ(w.has_value(), c.value.has_value()) << '"' << c.text << '"';
        // A refused text has no value or flag to compare, so those rows can leave capped at its
        // default.
        if (!w) continue;
        EXPECT_EQ(w->value, *c.value) << c.text;
        EXPECT_EQ(w->capped, c.capped) << c.text;
    }
}

}  // namespace
}  // namespace slik::assessment
