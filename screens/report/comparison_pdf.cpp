/*
 * Turns a comparison of assessments into one HTML document, lets QTextDocument lay it out on
 * landscape A4 pages in memory, and stores the resulting bytes as a file. The HTML is the single
 * source of the content, so the PDF says what comparison_html returns. Texts from the comparison
 * are escaped on their way into the HTML, and the flags in the comparison decide what is set in
 * bold.
 */
#include "screens/report/comparison_pdf.hpp"

#include "common/dutch_number.hpp"
#include "common/whole_file.hpp"
#include "session/assessment_report.hpp"
#include "session/program_info.hpp"

#include <QBuffer>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QTextDocument>

#include <cmath>

namespace slik::report {

namespace {

QString escaped(const std::string& text) { return QString::fromStdString(text).toHtmlEscaped(); }

// Takes text that is already HTML: the callers escape first and mark afterwards, since escaping
// the result would show the bold tags as characters.
QString marked(const QString& text, bool differs) {
    return differs ? QStringLiteral("<b>%1</b>").arg(text) : text;
}

// An infinite or undefined value becomes a dash, so no "nan" or "inf" reaches the table.
QString number(double x, int decimals) {
    return std::isfinite(x) ? QString::fromStdString(session::dutch_number(x, decimals))
                            : QStringLiteral("–");
}

}  // namespace

QString comparison_html(const session::Comparison& c) {
    QString html = QStringLiteral(
        "<html><body style='font-family:sans-serif;font-size:9pt'>"
        "<h2>Vergelijking van beoordelingen</h2><p>");
    for (std::size_t v = 0; v < c.names.size(); ++v)
        html += QStringLiteral("Variant %1: %2<br/>").arg(v + 1).arg(escaped(c.names[v]));
    html += QStringLiteral("</p>");
    for (const std::string& note : c.notes)
        html += QStringLiteral("<p><i>%1</i></p>").arg(escaped(note));
    html += QStringLiteral(
        "<p>Vetgedrukt: verschilt tussen de varianten.</p>"
        "<table border='1' cellspacing='0' cellpadding='3'><tr><th>Toepassing</th>"
        "<th>Variant</th><th>Label</th><th>Score</th>");
    for (std::string_view aspect : session::aspect_names)
        html += QStringLiteral("<th>%1</th>")
                    .arg(QString::fromUtf8(aspect.data(), static_cast<qsizetype>(aspect.size())));
    html += QStringLiteral("<th>Grootste verandering t.o.v. variant 1</th></tr>");
    for (const session::ApplicationComparison& a : c.applications) {
        // One table row per variant, with the application's name in the first row of its group
        // alone. largest_change is indexed by the same v, so it needs an entry for each variant.
        // The score is shown times 100 with one decimal: 0.634 is passed on as 63.4.
        for (std::size_t v = 0; v < a.variants.size(); ++v) {
            const session::VariantApplication& x = a.variants[v];
            html += QStringLiteral("<tr><td>%1</td><td>%2</td><td>%3</td><td>%4</td>")
                        .arg(v == 0 ? escaped(a.application) : QString())
                        .arg(v + 1)
                        .arg(marked(escaped(x.label.value_or("–")), a.label_differs))
                        .arg(marked(number(x.score * 100.0, 1), a.score_differs));
            // Four cells per row, whatever the heading loop above produced; the columns line up as
            // long as aspect_names has four entries too.
            for (std::size_t s = 0; s < 4; ++s)
                html += QStringLiteral("<td>%1</td>")
                            .arg(marked(x.scored ? number(x.subscores[s], 2) : QStringLiteral("–"),
                                        a.subscore_differs[s]));
            html += QStringLiteral("<td>%1</td></tr>").arg(escaped(a.largest_change[v]));
        }
    }
    html += QStringLiteral("</table><h3>Wat verschilt in de invoer</h3>");
    if (c.differences.empty()) {
        html += QStringLiteral("<p>De invoer van de varianten is gelijk.</p>");
    } else {
        html += QStringLiteral(
            "<table border='1' cellspacing='0' "
            "cellpadding='3'><tr><th>Soort</th><th>Onderdeel</th>");
        for (std::size_t v = 0; v < c.names.size(); ++v)
            html += QStringLiteral("<th>Variant %1</th>").arg(v + 1);
        html += QStringLiteral("</tr>");
        for (const session::InputDifference& d : c.differences) {
            html +=
                QStringLiteral("<tr><td>%1</td><td>%2</td>").arg(escaped(d.kind), escaped(d.item));
            // The values follow the order of the variant headings, one per variant; a shorter list
            // would leave the row short of cells.
            for (const std::string& value : d.values)
                html += QStringLiteral("<td>%1</td>").arg(escaped(value));
            html += QStringLiteral("</tr>");
        }
        html += QStringLiteral("</table>");
    }
    html += QStringLiteral("<p>Slikwijzer %1; elke variant is opnieuw berekend.</p></body></html>")
                .arg(QString::fromUtf8(session::program_version().data(),
                                       static_cast<qsizetype>(session::program_version().size())));
    return html;
}

QByteArray render_comparison_pdf(const session::Comparison& comparison) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    // The writer lives in the inner scope, so it is gone before the bytes are returned, while the
    // buffer it writes to outlives it.
    buffer.open(QIODevice::WriteOnly);
    {
        QPdfWriter writer(&buffer);
        writer.setPageSize(QPageSize(QPageSize::A4));
        writer.setPageOrientation(QPageLayout::Landscape);
        writer.setPageMargins(QMarginsF(12, 12, 12, 12), QPageLayout::Millimeter);
        // The document lays out in screen pixels: at the writer's own 1200 dpi a page would
        // be twelve times too large for its text.
        writer.setResolution(96);
        writer.setTitle(QStringLiteral("Vergelijking van beoordelingen"));
        writer.setCreator(QStringLiteral("Slikwijzer"));
        QTextDocument document;
        document.setHtml(comparison_html(comparison));
        // With a page size set, the document prints in these pages instead of adding margins of
        // its own. The size is taken in pixels at the resolution set above, so that call must come
        // first: 297 mm less two margins of 12 mm is 273 mm, or about 1032 pixels at 96 dpi.
        document.setPageSize(writer.pageLayout().paintRectPixels(writer.resolution()).size());
        document.print(&writer);
    }
    return bytes;
}

void write_comparison_pdf(const session::Comparison& comparison,
                          const std::filesystem::path& file) {
    // Rendered completely before the file is touched. The array must stay alive during the write,
    // which gets a view of its bytes and no copy.
    const QByteArray bytes = render_comparison_pdf(comparison);
    write_file_atomically(
        file, std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
}

}  // namespace slik::report
