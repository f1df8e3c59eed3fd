#pragma once

// Two to four saved assessments of one batch side by side: each scored afresh, what differs
// between their inputs, and per application which aspect moved its score most. The screen,
// the report and slikwijzer-cli show the same comparison.

#include "assessment/label_explanation.hpp"
#include "session/program_info.hpp"
#include "session/saved_assessment.hpp"

#include <array>
#include <cstddef>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace slik::scoring {
class ParameterMatrix;
}

namespace slik::session {

class RefreshController;

inline constexpr std::size_t fewest_compared = 2;
inline constexpr std::size_t most_compared = 4;

/// One application of one variant, as its refresh scored it.
struct VariantApplication {
    std::string application;  // display name
    bool feasible = false;
    bool scored = false;
    /// D … A++; none for the unscored and a score that is not a number.
    std::optional<std::string> label;
    /// CE score numeriek; NaN for the unscored.
    double score = std::numeric_limits<double>::quiet_NaN();
    /// The four subscores 1 to 10 as the bars show them (kosten_baten, emissies, volumes,
    /// natuur_sys).
    std::array<double, 4> subscores{};
    /// The normalised aspect values the score is weighed from; NaN for the unscored.
    std::array<double, 4> aspects{};
    /// The chain's stages with their costs and emissions, from the explanation.
    std::vector<assessment::StepShare> steps;
};

/// One variant: what the user chose, its inputs and its fresh scores.
struct ComparedVariant {
    /// The file name as the user chose it, or "Huidige beoordeling".
    std::string name;
    SavedAssessment saved;
    /// Whether it was scored with the catalogue values its file holds rather than with the
    /// catalogue in use.
    bool scored_with_own_catalogue = false;
    /// In the order of alle_toepassingen.
    std::array<VariantApplication, 8> applications;
};

/// Whether the file was made with another catalogue than `in_use` (or an unknown one).
bool other_catalogue(const SavedAssessment& saved, const std::vector<WorkbookFingerprint>& in_use);

/// The parameter matrix a file was scored with, from the values it holds; none when it holds
/// none. ValueError when they do not make a table (a row without a value for some column).
std::shared_ptr<const scoring::ParameterMatrix> saved_matrix(const SavedAssessment& saved);

/// The scores of the refresh's last successful computation. ValueError before the first.
std::array<VariantApplication, 8> variant_applications(RefreshController& refresh);

/// One input that is not the same in every variant, with its value in each (as text).
struct InputDifference {
    /// "Antwoord", "Weging", "Schakelaar", "Sortering", "Ketenstap", "Catalogus",
    /// "Cataloguswaarde".
    std::string kind;
    std::string item;
    std::vector<std::string> values;
};

/// One application across the variants.
struct ApplicationComparison {
    std::string application;
    /// Per variant, in the variants' order.
    std::vector<VariantApplication> variants;
    bool label_differs = false, score_differs = false;
    std::array<bool, 4> subscore_differs{};
    /// Per variant after the first: which aspect, weighed as in that variant, moved the score
    /// most against the first variant, and the chain step behind it; empty for the first and
    /// where nothing moved. In Dutch.
    std::vector<std::string> largest_change;
};

struct Comparison {
    std::vector<std::string> names;
    /// In the order of alle_toepassingen.
    std::vector<ApplicationComparison> applications;
    std::vector<InputDifference> differences;
    /// What the user must know: a variant made with another catalogue than the one in use,
    /// or whose catalogue is unknown. In Dutch.
    std::vector<std::string> notes;
};

/// The aspect names as the results show them.
inline constexpr std::array<std::string_view, 4> aspect_names = {"Kosten/baten", "Emissies",
                                                                 "Volumes", "Natuur/systeem"};

/// Compares the variants (two to four, else ValueError); `in_use` the fingerprints of the
/// catalogue they were all scored with.
Comparison compare_assessments(const std::vector<ComparedVariant>& variants,
                               const std::vector<WorkbookFingerprint>& in_use);

/// The comparison as a table, one row per variant and application; for csv, xlsx and the
/// report.
struct ComparisonTable {
    std::vector<std::string> header;
    std::vector<bool> numeric;
    /// Numbers as doubles (NaN empty), texts as texts.
    struct Cell {
        std::optional<double> number;
        std::string text;
    };
    std::vector<std::vector<Cell>> rows;
};
ComparisonTable comparison_table(const Comparison& comparison);

/// csv as Dutch Excel opens it: BOM, ';', decimal comma.
std::string comparison_csv(const Comparison& comparison);
/// An xlsx workbook: sheet "Vergelijking" (the table) and "Verschillen" (the inputs).
std::string comparison_xlsx(const Comparison& comparison);

}  // namespace slik::session
