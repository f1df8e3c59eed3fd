/*
 * Builds a small matrix whose column labels contain one another and checks the lookups on it: cell
 * wants the exact label, while first_match, sole_match and mean_of_matches look for the key inside
 * the labels. Those three differ in what they do with several matches or none, which the tests pin
 * down along with NaN cells, absent names and bad shapes.
 */
#include "scoring/parameter_matrix.hpp"
#include "common/errors.hpp"
#include "common/value.hpp"

#include <gtest/gtest.h>

#include <cmath>

using slik::NaN;
using slik::scoring::ParameterMatrix;

namespace {

// Columns chosen to show the matching rules: "as" sits inside "gas_as" and "tractor_pomp_as";
// "Kant_h" has a capital and must not match "kant".
ParameterMatrix matrix() {
    // Values run row by row, five to a row, so CO2_uitvoering under tractor_pomp_as is 30.0.
    return ParameterMatrix({"kosten_uitvoering", "CO2_uitvoering"},
                           {"kant_h", "gas_as", "tractor_pomp_as", "Kant_h", "leiding"},
                           {1.0, 2.0, 4.0, 8.0, NaN,  //
                            10.0, NaN, 30.0, 40.0, 50.0});
}

TEST(ParameterMatrix, FourRulesOverOneTwoAndNoMatches) {
    const auto m = matrix();
    EXPECT_EQ(m.first_match("kosten_uitvoering", "as"), 2.0);
    EXPECT_EQ(m.mean_of_matches("kosten_uitvoering", "as"), 3.0);
    EXPECT_THROW(m.sole_match("kosten_uitvoering", "as"), slik::ValueError);
    EXPECT_EQ(m.sole_match("kosten_uitvoering", "kant"), 1.0);
    EXPECT_EQ(m.cell("kosten_uitvoering", "Kant_h"), 8.0);

    EXPECT_THROW(m.first_match("kosten_uitvoering", "schip"), slik::MissingEntryError);
    EXPECT_THROW(m.sole_match("kosten_uitvoering", "schip"), slik::ValueError);
    // With no match the mean is NaN and nothing is thrown, so a caller has to test for it.
    EXPECT_TRUE(std::isnan(m.mean_of_matches("kosten_uitvoering", "schip")));
}

TEST(ParameterMatrix, NanIsReturnedByFirstMatchAndNotSkippedByTheMean) {
    const auto m = matrix();
    EXPECT_TRUE(std::isnan(m.first_match("kosten_uitvoering", "leiding")));
    // The matched cells are NaN and 30.0, and the mean carries the NaN through.
    EXPECT_TRUE(std::isnan(m.mean_of_matches("CO2_uitvoering", "as")));
    EXPECT_EQ(m.first_match("CO2_uitvoering", "pomp"), 30.0);
}

TEST(ParameterMatrix, MatchingIsCaseSensitive) {
    EXPECT_EQ(matrix().matching_columns("kant"), (std::vector<std::size_t>{0}));
    EXPECT_EQ(matrix().matching_columns("Kant"), (std::vector<std::size_t>{3}));
}

TEST(ParameterMatrix, AbsentRowOrLabelAndEmptyKeyFail) {
    const auto m = matrix();
    EXPECT_THROW(m.cell("baten_toepassing", "kant_h"), slik::MissingEntryError);
    EXPECT_THROW(m.cell("kosten_uitvoering", "kant"), slik::MissingEntryError);
    for (auto rule : {&ParameterMatrix::first_match, &ParameterMatrix::sole_match,
                      &ParameterMatrix::mean_of_matches}) {
        // mean_of_matches throws for an absent row too, although an unmatched column only gives it
        // NaN.
        EXPECT_THROW((m.*rule)("baten_toepassing", "kant"), slik::MissingEntryError);
        EXPECT_THROW((m.*rule)("kosten_uitvoering", std::nullopt), slik::TypeError);
    }
}

TEST(ParameterMatrix, RejectsInconsistentShapes) {
    EXPECT_THROW(ParameterMatrix({"a"}, {"x", "y"}, {1.0}), slik::ValueError);
    // Two values do fit two rows and one column, so the repeated row name alone must cause the
    // failure.
    EXPECT_THROW(ParameterMatrix({"a", "a"}, {"x"}, {1.0, 2.0}), slik::ValueError);
}

}  // namespace
