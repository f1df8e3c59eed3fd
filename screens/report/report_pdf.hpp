#pragma once

// The assessment report as an A4 PDF in Dutch: the text stays text, the label images and
// the texture triangle are drawn beside it. Needs a QGuiApplication (offscreen will do).

#include "session/assessment_report.hpp"

#include <QByteArray>

#include <filesystem>

namespace slik::report {

/// The questionnaire's three pages as the report lists their answers.
session::QuestionnaireOutline questionnaire_outline();

/// The PDF's bytes. `program_dir` holds "energie_labels" with the label images; a missing
/// image leaves the label as text only.
QByteArray render_report_pdf(const session::AssessmentReport& report,
                             const std::filesystem::path& program_dir);

/// Renders and writes the PDF atomically: the old file stays and no partial file remains
/// when a step fails. MissingEntryError naming the file.
void write_report_pdf(const session::AssessmentReport& report,
                      const std::filesystem::path& program_dir, const std::filesystem::path& file);

}  // namespace slik::report
