#pragma once

// The comparison of assessments as a section of the report: an A4 PDF in landscape, the
// scores side by side with the differences in bold, then the inputs that differ.

#include "session/assessment_comparison.hpp"

#include <QByteArray>
#include <QString>

#include <filesystem>

namespace slik::report {

/// The section as HTML, for the PDF and for tests that read what it says.
QString comparison_html(const session::Comparison& comparison);

/// The PDF's bytes. Needs a QGuiApplication (offscreen will do).
QByteArray render_comparison_pdf(const session::Comparison& comparison);

/// Renders and writes atomically; MissingEntryError naming the file.
void write_comparison_pdf(const session::Comparison& comparison, const std::filesystem::path& file);

}  // namespace slik::report
