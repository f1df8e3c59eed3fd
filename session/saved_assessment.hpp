#pragma once

// A saved assessment: the file "Opslaan" writes and "Openen" reads (.slikwijzer, UTF-8
// JSON with a format_version). Everything a refresh needs to give the same results again.

#include "assessment/application_chains.hpp"
#include "assessment/project_answers.hpp"
#include "session/assessment_report.hpp"
#include "session/program_info.hpp"

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace slik::session {

/// The file extension, with its dot.
inline constexpr std::string_view saved_assessment_extension = ".slikwijzer";

/// The largest saved assessment read; its answers are a few kilobytes.
inline constexpr std::size_t largest_saved_assessment = 4 * 1024 * 1024;
/// The newest format this program writes and reads.
inline constexpr int saved_assessment_format = 1;

struct SavedAssessment {
    /// In insertion order, as ProjectAnswers holds them.
    std::vector<assessment::ProjectAnswers::Entry> answers;
    ReportSettings settings;
    assessment::Ketens ketens = assessment::initial_ketens();
    std::string program_version;
    std::string data_version;
    std::vector<WorkbookFingerprint> workbooks;
    /// Local time of saving, "jjjj-mm-ddThh:mm:ss"; informative only.
    std::string saved_at;
};

/// What the refresh and the results screen hold now, ready to be written.
SavedAssessment capture_assessment(RefreshController& refresh, const ReportSettings& settings);

/// The file's bytes: UTF-8 JSON, answers in insertion order. ValueError for an answer text
/// that is not valid UTF-8.
std::string write_saved_assessment(const SavedAssessment& saved);

/// Reads and checks a file's bytes. ValueError with a Dutch message that the user can act on
/// for a damaged file (not JSON, a field missing or of the wrong kind, an unknown step), a
/// newer format than this program reads, and a missing questionnaire answer.
SavedAssessment read_saved_assessment(std::string_view bytes);

/// The Dutch note shown after opening when the file was made with other catalogue values
/// (a workbook fingerprint differs) or another data version; empty when they agree.
std::string catalogue_note(const SavedAssessment& saved,
                           const std::vector<WorkbookFingerprint>& current,
                           std::string_view current_data_version);

/// Puts the answers and chain steps of a read file into the refresh; the screen applies the
/// settings. The next refresh reads the parameter matrix again.
void apply_saved_assessment(const SavedAssessment& saved, RefreshController& refresh);

}  // namespace slik::session
