/*
 * Draws the assessment report as an A4 PDF in memory and writes it to a file. The section
 * functions push text, tables and figures through a Layout, which tracks the vertical position,
 * breaks pages and records drawing steps without executing them. Once the last section is in, the
 * page count is known and paint() replays the steps page by page, adding headers and footers.
 * Measuring and painting use the same writer, so its resolution must be set before the Layout is
 * made. The steps run after the section functions have returned and must own what they draw.
 */
#include "screens/report/report_pdf.hpp"

#include "assessment/stability_text.hpp"
#include "assets/texture_triangle.hpp"
#include "common/errors.hpp"
#include "common/file_names.hpp"
#include "common/whole_file.hpp"
#include "screens/questionnaire/questionnaire_content.hpp"

#include <QBuffer>
#include <QFont>
#include <QFontMetricsF>
#include <QImage>
#include <QPageSize>
#include <QPainter>
#include <QPainterPath>
#include <QPdfWriter>
#include <QPolygonF>

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

namespace slik::report {

namespace {

using session::AssessmentReport;
using session::ReportTable;

// Used by mm() and for the writer's resolution alike; the two must agree, or the measured text and
// the computed positions would be on different scales.
constexpr int dpi = 300;
constexpr double page_w_mm = 210.0, page_h_mm = 297.0;
constexpr double margin_left_mm = 20.0, margin_right_mm = 20.0;
constexpr double margin_top_mm = 22.0, margin_bottom_mm = 24.0;
// The content is 210 - 20 - 20 = 170 mm wide, and the column widths passed to the tables are
// chosen to fit it, such as 100 + 50 + 20. In height it runs from 22 mm to 297 - 24 = 273 mm,
// which leaves 251 mm per page.
constexpr double content_w_mm = page_w_mm - margin_left_mm - margin_right_mm;

const QColor green(0x01, 0x40, 0x29);
const QColor text_colour(0x22, 0x22, 0x22);
const QColor muted(0x66, 0x6B, 0x68);
const QColor rule(0xC9, 0xD3, 0xCE);
const QColor header_fill(0xE4, 0xEE, 0xE8);
const QColor zebra(0xF6, 0xF8, 0xF7);

// Millimetres to device pixels: 25.4 mm gives 300, and a 20 mm margin about 236. Distances in the
// Layout are pixels unless a name ends in _mm.
double mm(double v) { return v * dpi / 25.4; }

QString q(const std::string& s) { return QString::fromStdString(s); }

QFont font(double points, bool bold = false, bool mono = false) {
    QFont f(mono ? QStringLiteral("DejaVu Sans Mono") : QStringLiteral("DejaVu Sans"));
    f.setPointSizeF(points);
    f.setBold(bold);
    // Without shaping there are no ligatures: "aflopend" stays six letters a reader can
    // search for and copy.
    f.setStyleStrategy(QFont::PreferNoShaping);
    return f;
}

// The colours of the results screen's bars: red at 1 turning green as the value grows.
QColor bar_colour(double value) {
    // The red share is 1 / value and green takes the rest: 1 gives pure red, 2 an even mix, 10
    // gives 0.1 red and 0.9 green. Values between 0 and 1 are clamped to full red. The caller
    // keeps values that are not finite away from here.
    const double red = std::clamp(1.0 / value, 0.0, 1.0);
    QColor c;
    c.setRgbF(static_cast<float>(red), static_cast<float>(1.0 - red), 0.0f, 1.0f);
    return c;
}

using Item = std::function<void(QPainter&)>;

// Lays the report out top to bottom into pages of drawing steps; the pages are painted
// once their number is known, so that every footer can say "Pagina i van n".
class Layout {
public:
    // The first page is opened at once, so pages_.back() is valid from the first drawing step on.
    // The device is used for measuring text and is not owned; it must outlive the Layout.
    explicit Layout(QPaintDevice* device) : device_(device) { new_page(); }

    QPaintDevice* device() const { return device_; }
    double left() const { return mm(margin_left_mm); }
    double width() const { return mm(content_w_mm); }
    double bottom() const { return mm(page_h_mm - margin_bottom_mm); }
    double y() const { return y_; }
    void advance(double px) { y_ += px; }
    const std::vector<std::vector<Item>>& pages() const { return pages_; }

    // Moves the position to the top margin. Steps already recorded stay on the page where they
    // were added, so a block must make sure of its room before it adds its first step.
    void new_page() {
        pages_.emplace_back();
        y_ = mm(margin_top_mm);
    }
    /// Starts a new page unless `px` still fits on this one.
    void ensure(double px) {
        // Reserves nothing and draws nothing; it just moves on when the space is short. At 260 mm
        // a block of 20 mm would end at 280, beyond 273, and goes to a new page. A block is not
        // split here, so the height asked for should stay within the 251 mm of a page.
        if (y_ + px > bottom()) new_page();
    }
    // The step is run by paint(), long after the caller's local variables are gone. Lambdas handed
    // in therefore capture by value; a reference to a local would dangle.
    void add(Item item) { pages_.back().push_back(std::move(item)); }

    // Measures with word wrap, as text() draws, in a box too tall to limit anything, so the width
    // alone decides the line breaks. The metrics are tied to the device: screen metrics would give
    // a height that does not match 300 dpi.
    double text_height(const QFont& f, double w, const QString& text, int flags) const {
        const QFontMetricsF fm(f, device_);
        return fm.boundingRect(QRectF(0, 0, w, 1e6), flags | Qt::TextWordWrap, text).height();
    }

    void text(const QRectF& box, const QFont& f, const QColor& colour, int flags,
              const QString& s) {
        // Records at the given box without checking the space or moving the position; the caller
        // does both. That lets several texts share one height, as the cells of a table row do.
        add([=](QPainter& p) {
            p.setFont(f);
            p.setPen(colour);
            p.drawText(box, flags | Qt::TextWordWrap, s);
        });
    }

    void paragraph(const QString& s, const QFont& f, const QColor& colour = text_colour,
                   double after_mm = 2.5) {
        // The paragraph is measured before the page check and moves to the next page as a whole,
        // so a box is not cut at the bottom margin.
        const double h = text_height(f, width(), s, Qt::AlignLeft);
        ensure(h);
        text(QRectF(left(), y_, width(), h), f, colour, Qt::AlignLeft | Qt::AlignTop, s);
        y_ += h + mm(after_mm);
    }

    void heading(const QString& number, const QString& title) {
        // A heading never stands alone at the bottom of a page.
        ensure(mm(40));
        // The extra space above a heading is left out at the top of a page; the one pixel of slack
        // keeps a rounding difference from counting as content.
        if (y_ > mm(margin_top_mm) + 1) y_ += mm(4);
        const QFont f = font(14, true);
        const double h = text_height(f, width(), title, Qt::AlignLeft);
        text(QRectF(left(), y_, mm(10), h), f, green, Qt::AlignLeft | Qt::AlignTop, number);
        text(QRectF(left() + mm(10), y_, width() - mm(10), h), f, green,
             Qt::AlignLeft | Qt::AlignTop, title);
        y_ += h + mm(1.2);
        // Copied into a local on purpose: y_ inside the lambda would be read through the Layout
        // when the page is painted, and by then it holds the final position of the whole report.
        const double line_y = y_;
        const double x0 = left(), x1 = left() + width();
        add([=](QPainter& p) {
            p.setPen(QPen(green, mm(0.35)));
            p.drawLine(QPointF(x0, line_y), QPointF(x1, line_y));
        });
        y_ += mm(3.5);
    }

    void subheading(const QString& title) {
        // Room for the subheading and the start of what follows it, so that it does not end up as
        // the last line of a page. Callers with a tall block below ask for more beforehand.
        ensure(mm(25));
        const QFont f = font(10.5, true);
        const double h = text_height(f, width(), title, Qt::AlignLeft);
        text(QRectF(left(), y_, width(), h), f, green, Qt::AlignLeft | Qt::AlignTop, title);
        y_ += h + mm(1.5);
    }

    struct TableStyle {
        double points = 8.5;
        /// The last column in a monospaced font (fingerprints).
        bool mono_last = false;
        /// Narrow header cells in a condensed font that may break inside a word.
        bool narrow_header = false;
        /// Shading per row; empty: every other row.
        std::vector<bool> shaded;
    };

    /// A table with a shaded header row that repeats on every page it runs onto. A table
    /// that fits on one page is not split.
    void table(const std::vector<QString>& header, const std::vector<std::vector<QString>>& rows,
               const std::vector<double>& widths_mm, const std::vector<bool>& right,
               const TableStyle& style) {
        // Works in two passes: heights are measured first to decide where the table starts, then
        // the rows are drawn one by one with a page check before each. Columns are the shorter of
        // cells and widths, so a surplus cell in a row is ignored. A column without an entry in
        // `right` is aligned left.
        const double points = style.points;
        const bool mono_last = style.mono_last;
        const double pad_x = mm(1.6), pad_y = mm(1.1);
        QFont head_font = font(points, true);
        std::vector<QString> head_cells = header;
        if (style.narrow_header) {
            head_font.setFamily(QStringLiteral("DejaVu Sans Condensed"));
            head_font.setPointSizeF(points - 1.5);
            // A column label too long for its cell may break after an underscore.
            const QFontMetricsF fm(head_font, device_);
            // The inserted character is a zero-width space: invisible, but a place where word wrap
            // may break the line. It goes just into labels wider than the cell without its two
            // paddings, 3.2 mm together; labels that fit keep their plain text for copying and
            // searching.
            for (std::size_t c = 0; c < head_cells.size() && c < widths_mm.size(); ++c)
                if (fm.horizontalAdvance(head_cells[c]) > mm(widths_mm[c]) - 2 * pad_x)
                    head_cells[c].replace(QStringLiteral("_"), QStringLiteral("_\u200B"));
        }
        // No extra flags for the header; text_height() and text() add word wrap themselves. It is
        // used in both the measuring and the drawing lambda, so that a change reaches the two
        // together.
        const int head_wrap = 0;
        const QFont body_font = font(points);
        const QFont mono_font = font(points - 1, false, true);
        // The column edges, one more than there are columns, so that x[c] and x[c + 1] enclose
        // column c. Widths of 100, 50 and 20 mm give edges at 20, 120, 170 and 190 mm.
        std::vector<double> x{left()};
        for (double w : widths_mm) x.push_back(x.back() + mm(w));

        // The tallest cell sets the height of the row, plus padding above and below. Font and cell
        // width must be chosen as in draw_row below; otherwise the text could need more lines than
        // the row has room for.
        const auto row_height = [&](const std::vector<QString>& cells, bool head) {
            double h = 0;
            for (std::size_t c = 0; c < cells.size() && c < widths_mm.size(); ++c) {
                const QFont& f = head                                       ? head_font
                                 : (mono_last && c + 1 == widths_mm.size()) ? mono_font
                                                                            : body_font;
                h = std::max(h, text_height(f, mm(widths_mm[c]) - 2 * pad_x, cells[c],
                                            Qt::AlignLeft | (head ? head_wrap : 0)));
            }
            return h + 2 * pad_y;
        };
        // Draws at the current position without a page check, which is up to the code below. The
        // fill is added before the texts because steps are painted in the order they were added,
        // and a later fill would cover them.
        const auto draw_row = [&](const std::vector<QString>& cells, bool head, bool shaded) {
            const double h = row_height(cells, head);
            const double top = y_;
            const double x0 = x.front(), x1 = x.back();
            if (head || shaded) {
                const QColor fill = head ? header_fill : zebra;
                add([=](QPainter& p) { p.fillRect(QRectF(x0, top, x1 - x0, h), fill); });
            }
            for (std::size_t c = 0; c < cells.size() && c < widths_mm.size(); ++c) {
                const QFont& f = head                                       ? head_font
                                 : (mono_last && c + 1 == widths_mm.size()) ? mono_font
                                                                            : body_font;
                const int align = (c < right.size() && right[c] ? Qt::AlignRight : Qt::AlignLeft) |
                                  Qt::AlignTop | (head ? head_wrap : 0);
                text(QRectF(x[c] + pad_x, top + pad_y, x[c + 1] - x[c] - 2 * pad_x, h - 2 * pad_y),
                     f, head ? green : text_colour, align, cells[c]);
            }
            const QColor line = head ? green : rule;
            const double width_px = head ? mm(0.3) : mm(0.15);
            add([=](QPainter& p) {
                p.setPen(QPen(line, width_px));
                p.drawLine(QPointF(x0, top + h), QPointF(x1, top + h));
            });
            y_ += h;
        };

        const double head_h = row_height(head_cells, true);
        // "Short" means at most 40 % of the usable height, 0.4 × 251 = 100.4 mm. For a longer
        // table it is enough that the header and the first row fit, so the header does not stand
        // alone at the bottom.
        double whole = head_h;
        for (const auto& r : rows) whole += row_height(r, false);
        // A short table moves whole to the next page; a long one is split.
        if (whole <= 0.4 * (bottom() - mm(margin_top_mm)))
            ensure(whole);
        else
            ensure(head_h + (rows.empty() ? 0 : row_height(rows.front(), false)));
        draw_row(head_cells, true, false);
        for (std::size_t r = 0; r < rows.size(); ++r) {
            // The height that must fit before this row is drawn: its own, or that of its whole
            // group when the row opens one.
            double h = row_height(rows[r], false);
            // A group of rows (one shade) starts on a new page rather than leave a row behind.
            if (!style.shaded.empty() && r < style.shaded.size() &&
                (r == 0 || style.shaded[r] != style.shaded[r - 1])) {
                // A group is a run of neighbouring rows with equal shade values. It is kept
                // together up to 33 % of the usable height, about 83 mm; a taller group falls back
                // to the row's own height and may be split between rows.
                double group = 0;
                for (std::size_t g = r; g < rows.size() && g < style.shaded.size() &&
                                        style.shaded[g] == style.shaded[r];
                     ++g)
                    group += row_height(rows[g], false);
                if (group < 0.33 * (bottom() - mm(margin_top_mm))) h = group;
            }
            // The header is repeated before the row, at the top of the new page. The row is drawn
            // below it in either case, so no row is lost at a page break.
            if (y_ + h > bottom()) {
                new_page();
                draw_row(head_cells, true, false);
            }
            // Without given shades the second, fourth and further even rows are tinted, counted
            // over the whole table and not per page. With given shades, a row beyond the end of
            // the list stays white.
            draw_row(
                rows[r], false,
                style.shaded.empty() ? r % 2 == 1 : r < style.shaded.size() && style.shaded[r]);
        }
        y_ += mm(4);
    }

    void table(const ReportTable& t, const std::vector<double>& widths_mm,
               const TableStyle& style) {
        // Converts the report's UTF-8 strings and passes on to the other overload. The table's own
        // `numeric` list decides which columns are aligned right.
        std::vector<QString> header;
        for (const auto& h : t.header) header.push_back(q(h));
        std::vector<std::vector<QString>> rows;
        for (const auto& r : t.rows) {
            std::vector<QString> cells;
            for (const auto& c : r) cells.push_back(q(c));
            rows.push_back(std::move(cells));
        }
        table(header, rows, widths_mm, t.numeric, style);
    }

private:
    QPaintDevice* device_;
    std::vector<std::vector<Item>> pages_;
    double y_ = 0;
};

// ---- the texture triangle ----

void draw_triangle(QPainter& p, const QRectF& box, const session::TextureSummary& t) {
    // The picture's own geometry, cropped to the triangle and scaled into the box.
    const assets::PicturePoint sand_c = assets::texture_corner_sand;
    // The corners are fractions of the picture's width and height, so pw and ph are the triangle's
    // size in picture pixels. The smaller of the two scales is used, which keeps the proportions
    // and fits both directions; the remaining space is divided evenly on both sides.
    const assets::PicturePoint silt_c = assets::texture_corner_silt;
    const assets::PicturePoint clay_c = assets::texture_corner_clay;
    const double pw = (silt_c.u - sand_c.u) * assets::texture_picture_width;
    const double ph = (sand_c.v - clay_c.v) * assets::texture_picture_height;
    const double scale = std::min(box.width() / pw, box.height() / ph);
    const double ox = box.left() + (box.width() - pw * scale) / 2;
    const double oy = box.top() + (box.height() - ph * scale) / 2;
    // Maps a composition to a point on the page. Silt is implied as 100 - sand - clay: (100, 0) is
    // the sand corner, (0, 0) the silt corner and (0, 100) the clay corner. Areas, grid, ticks and
    // marker go through this one function, so they stay aligned with each other.
    const auto at = [&](double sand, double clay) {
        const assets::PicturePoint pt = assets::texture_picture_point(sand, clay);
        return QPointF(ox + (pt.u - sand_c.u) * assets::texture_picture_width * scale,
                       oy + (pt.v - clay_c.v) * assets::texture_picture_height * scale);
    };

    // The steps of a page share one painter. Restoring it at the end keeps the antialiasing and
    // brush set here from affecting the steps that follow.
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const std::array<QColor, 7> fills = {QColor(0xF1, 0xE3, 0xB8), QColor(0xE2, 0xD6, 0xB4),
                                         QColor(0xDD, 0xC0, 0x8E), QColor(0xCB, 0xA4, 0x72),
                                         QColor(0xB3, 0x86, 0x5B), QColor(0x97, 0x6B, 0x4A),
                                         QColor(0x74, 0x51, 0x3A)};
    const auto& areas = assets::texture_class_areas();
    // The index links an area to its fill, so there may be no more areas than the seven colours,
    // and their order decides which class gets which tint.
    for (std::size_t i = 0; i < areas.size(); ++i) {
        QPolygonF polygon;
        for (int c = 0; c < areas[i].corner_count; ++c)
            polygon << at(areas[i].corners[static_cast<std::size_t>(c)].sand,
                          areas[i].corners[static_cast<std::size_t>(c)].clay);
        p.setPen(QPen(QColor(0x4A, 0x33, 0x23, 140), mm(0.2)));
        p.setBrush(fills[i]);
        p.drawPolygon(polygon);
    }
    p.setPen(QPen(QColor(255, 255, 255, 140), mm(0.12)));
    // Three lines per step of 10, one for each fraction held constant: clay, then sand, then silt.
    // For v = 10 the third runs from (90, 0) to (0, 90), where 100 - sand - clay is 10 at both
    // ends.
    for (int v = 10; v < 100; v += 10) {
        p.drawLine(at(100 - v, v), at(0, v));
        p.drawLine(at(v, 0), at(v, 100 - v));
        p.drawLine(at(100 - v, 0), at(0, 100 - v));
    }
    p.setPen(QPen(QColor(0x3B, 0x2A, 0x1E), mm(0.4)));
    p.setBrush(Qt::NoBrush);
    p.drawPolygon(QPolygonF({at(100, 0), at(0, 0), at(0, 100)}));

    const QFont class_font = font(5.5, true);
    // A second loop, after the areas and the grid, so that the names lie on top of both. The fills
    // from index 4 on are the darker ones and get white text.
    for (std::size_t i = 0; i < areas.size(); ++i) {
        const QPointF c = at(areas[i].label_at.sand, areas[i].label_at.clay);
        p.setFont(class_font);
        p.setPen(i >= 4 ? QColor(Qt::white) : QColor(0x3B, 0x2A, 0x1E));
        p.drawText(QRectF(c.x() - mm(14), c.y() - mm(2), mm(28), mm(4)), Qt::AlignCenter,
                   QString::fromUtf8(areas[i].name));
    }
    const QFont tick = font(5.5);
    p.setFont(tick);
    p.setPen(muted);
    // The base carries the sand share, which grows to the left; hence the arrow in its title. The
    // left edge carries the clay share: at v = 20 the point is sand 80, clay 20, with no silt.
    for (int v = 0; v <= 100; v += 20) {
        const QPointF s = at(v, 0);
        p.drawText(QRectF(s.x() - mm(4), s.y() + mm(0.8), mm(8), mm(3)), Qt::AlignCenter,
                   QString::number(v));
        const QPointF c = at(100 - v, v);
        p.drawText(QRectF(c.x() - mm(9), c.y() - mm(1.5), mm(8), mm(3)),
                   Qt::AlignRight | Qt::AlignVCenter, QString::number(v));
    }
    const QFont axis = font(6.5, true);
    p.setFont(axis);
    p.setPen(green);
    const QPointF base_mid = (at(100, 0) + at(0, 0)) / 2;
    p.drawText(QRectF(base_mid.x() - mm(20), base_mid.y() + mm(3.5), mm(40), mm(4)),
               Qt::AlignCenter, QStringLiteral("← Zand (%)"));
    const QPointF left_mid = (at(100, 0) + at(0, 100)) / 2;
    p.drawText(QRectF(left_mid.x() - mm(26), left_mid.y() - mm(2), mm(16), mm(4)),
               Qt::AlignRight | Qt::AlignVCenter, QStringLiteral("Klei (%)"));
    const QPointF right_mid = (at(0, 0) + at(0, 100)) / 2;
    p.drawText(QRectF(right_mid.x() + mm(3), right_mid.y() - mm(2), mm(20), mm(4)),
               Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Silt (%)"));

    // Drawn last, on top of everything else. Without known fractions the triangle appears empty,
    // and the text beside it in the report says why.
    if (t.known) {
        const QPointF m = at(t.sand, t.clay);
        p.setPen(QPen(QColor(0xD0, 0x10, 0x10), mm(0.5)));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(m, mm(1.8), mm(1.8));
        p.drawLine(m + QPointF(-mm(3), -mm(3)), m + QPointF(mm(3), mm(3)));
        p.drawLine(m + QPointF(-mm(3), mm(3)), m + QPointF(mm(3), -mm(3)));
    }
    p.restore();
}

// ---- the sections ----

void title_block(Layout& l, const AssessmentReport& r) {
    const double x = l.left(), w = l.width();
    const double top = l.y();
    // The bar is recorded at a fixed position and does not move the Layout on; the advance after
    // it makes the room.
    l.add([=](QPainter& p) { p.fillRect(QRectF(x, top, w, mm(1.6)), green); });
    l.advance(mm(5));
    l.paragraph(QStringLiteral("SLIKWIJZER"), font(9, true), green, 1);
    l.paragraph(q(r.title), font(22, true), green, 1);
    l.paragraph(q(r.subtitle), font(12), muted, 5);
    std::vector<std::vector<QString>> meta = {
        {QStringLiteral("Datum en tijd"), q(r.made_at)},
        {QStringLiteral("Programmaversie"), QStringLiteral("Slikwijzer ") + q(r.program_version)},
        {QStringLiteral("Dataversie"), q(r.data_version)},
        {QStringLiteral("Volume van de partij"), r.volume_text.empty()
                                                     ? QStringLiteral("(niet ingevuld)")
                                                     : q(r.volume_text) + QStringLiteral(" m3")},
    };
    l.table({QStringLiteral("Gegevens"), QString()}, meta, {55, content_w_mm - 55}, {false, false},
            {9, false, false, {}});
}

void summary(Layout& l, const AssessmentReport& r) {
    // The highest score among applications that are scored as well as feasible. The comparison is
    // strict, so on equal scores the one earlier in the ranking is kept. The pointer refers into
    // the report and is null when none qualifies.
    const session::RankedApplication* best = nullptr;
    for (const auto& a : r.ranking)
        if (a.scored && a.feasible && a.score && (!best || *a.score > *best->score)) best = &a;
    // Counted over the feasibility list, which includes applications that are not scored. The
    // number can therefore be above zero while no best application is found.
    int feasible = 0;
    for (const auto& f : r.feasibility) feasible += f.feasible ? 1 : 0;
    QString text =
        QStringLiteral("Van de acht toepassingen laat de partij er %1 toe.").arg(feasible);
    if (best)
        text += QStringLiteral(
                    " De hoogst scorende toepassing die de partij toelaat is %1, met "
                    "label %2 en score %3.")
                    .arg(q(best->application), q(best->label.value_or("–")),
                         q(session::dutch_number(*best->score, 3)));
    else
        text +=
            QStringLiteral(" Geen van de beoordeelde toepassingen is voor deze partij mogelijk.");
    text += QStringLiteral(
        " Dit rapport legt alle invoer, waarom elk label zo uitvalt, de instellingen, de "
        "ketens en de gebruikte cataloguswaarden vast, zodat de beoordeling te herhalen en "
        "te controleren is.");
    l.subheading(QStringLiteral("Samenvatting"));
    l.paragraph(text, font(9.5));
}

void answers(Layout& l, const AssessmentReport& r) {
    l.heading(QStringLiteral("1"), QStringLiteral("Invoer"));
    for (const auto& section : r.answers) {
        l.subheading(q(section.title));
        std::vector<std::vector<QString>> rows;
        for (const auto& line : section.lines)
            rows.push_back({q(line.label), q(line.value), q(line.unit)});
        l.table({QStringLiteral("Vraag"), QStringLiteral("Antwoord"), QStringLiteral("Eenheid")},
                rows, {100, 50, 20}, {false, true, false}, {});
    }
    if (!r.other_answers.empty()) {
        l.subheading(QStringLiteral("Afgeleide en overige antwoorden"));
        std::vector<std::vector<QString>> rows;
        for (const auto& line : r.other_answers)
            rows.push_back({q(line.label), q(line.value), q(line.unit)});
        l.table({QStringLiteral("Sleutel"), QStringLiteral("Waarde"), QStringLiteral("Eenheid")},
                rows, {100, 50, 20}, {false, true, false}, {});
    }

    l.subheading(QStringLiteral("Textuur"));
    const double fig_w = mm(78), fig_h = mm(72);
    // The figure and the text beside it share one top position, so the room is secured before that
    // position is read; a page break between the two would separate them.
    l.ensure(fig_h + mm(6));
    const double top = l.y();
    const QRectF box(l.left() + l.width() - fig_w, top, fig_w, fig_h);
    const session::TextureSummary t = r.texture;
    // The inset leaves room for ticks and axis titles, which are drawn outside the triangle: from
    // 78 by 72 mm, 58 by 60 mm remains for the triangle itself. The texture is captured as a copy.
    l.add([=](QPainter& p) { draw_triangle(p, box.adjusted(mm(10), mm(4), -mm(10), -mm(8)), t); });
    const double text_w = l.width() - fig_w - mm(6);
    QString lines;
    if (t.known) {
        lines =
            QStringLiteral("Zand %1 %, silt %2 %, klei %3 %, organisch %4 %.\n\n")
                .arg(q(session::dutch_number(t.sand, 0)), q(session::dutch_number(t.silt, 0)),
                     q(session::dutch_number(t.clay, 0)), q(session::dutch_number(t.organic, 0)));
        lines += QStringLiteral("Textuurklasse: %1\n").arg(q(t.texture_class));
        lines += QStringLiteral("Textuurcategorie van de haalbaarheidsregels: %1\n\n")
                     .arg(t.category ? QString::number(*t.category) : QStringLiteral("geen"));
        lines += QStringLiteral(
            "Het rode kruis in de textuurdriehoek markeert de samenstelling "
            "(zand, silt en klei).");
    } else {
        lines = QStringLiteral(
            "De fracties zijn niet als getallen ingevuld; de samenstelling "
            "staat daarom niet in de textuurdriehoek.");
    }
    const QFont f = font(9);
    // The text gets what the figure leaves: 170 - 78 - 6 = 86 mm. Its height is measured because
    // the lines wrap there, and it is needed again for the advance.
    const double h = l.text_height(f, text_w, lines, Qt::AlignLeft);
    l.text(QRectF(l.left(), top + mm(4), text_w, h), f, text_colour, Qt::AlignLeft | Qt::AlignTop,
           lines);
    // Moves past the taller of the two columns. The text starts 4 mm lower than the figure, so
    // that offset counts: 60 mm of text ends at 64 mm, the figure's 72 mm wins, and the advance is
    // 76 mm.
    l.advance(std::max(fig_h, h + mm(4)) + mm(4));
}

void feasibility(Layout& l, const AssessmentReport& r) {
    l.heading(QStringLiteral("2"), QStringLiteral("Mogelijke en uitgesloten toepassingen"));
    l.paragraph(QStringLiteral("De chemische kwaliteitsklassen en de samenstelling van de partij "
                               "bepalen welke toepassingen mogelijk zijn. Alle vijf beoordeelde "
                               "ketens krijgen een score; een uitgesloten toepassing houdt haar "
                               "label maar krijgt geen staafdiagram."),
                font(9));
    std::vector<std::vector<QString>> rows;
    // Feasible and scored are independent of each other: an excluded application can have a score,
    // and a possible one can lack it. That is why they have separate columns.
    for (const auto& f : r.feasibility)
        rows.push_back({q(f.application),
                        f.feasible ? QStringLiteral("mogelijk") : QStringLiteral("uitgesloten"),
                        f.scored ? QStringLiteral("ja") : QStringLiteral("nee"), q(f.reason)});
    l.table({QStringLiteral("Toepassing"), QStringLiteral("Oordeel"), QStringLiteral("Gescoord"),
             QStringLiteral("Reden")},
            rows, {36, 22, 20, 92}, {false, false, false, false}, {});
}

void ranking(Layout& l, const AssessmentReport& r, const std::filesystem::path& program_dir) {
    l.heading(QStringLiteral("3"), QStringLiteral("Resultaten"));
    l.paragraph(
        QStringLiteral("Rangschikking volgens \"%1\". De staven tonen de vier subscores op een "
                       "schaal van 1 tot 10, zoals op het resultatenscherm. Score is de gewogen "
                       "CE-score (0–1, hoger is circulairder); Kosten en Emissies zijn de "
                       "genormaliseerde waarden kosten_abs en emissies_abs ten opzichte van de "
                       "benchmark (0–1, hoger is gunstiger: 1 bij de laagste kosten of hoogste "
                       "baten, respectievelijk de laagste emissies van alle scenario's; 0 bij de "
                       "hoogste kosten of emissies).")
            .arg(q([&] {
                // Finds the sort order by the label of its setting, so this text has to match the
                // one in the report's settings list. Without a match the quotes in the sentence
                // stay empty.
                for (const auto& s : r.settings)
                    if (s.label == "Sortering") return s.value;
                return std::string();
            }())),
        font(9));

    const std::array<const char*, 4> aspects = {"Kosten/waarde", "Emissies", "Volumes",
                                                "Natuur en systeem"};
    // The seven widths add up to 170 mm. This table is drawn by hand because its rows hold images
    // and bars, which Layout::table cannot place. The edges in x number eight; x[7] is the right
    // side of the table.
    const std::vector<double> w = {8, 34, 23, 60, 13, 15, 17};
    std::vector<double> x{l.left()};
    for (double c : w) x.push_back(x.back() + mm(c));
    const double pad = mm(1.5);

    // Called for the first page and again after each page break within the ranking. It reads the
    // position when called, so it draws at the top of whichever page is current.
    const auto header = [&] {
        const double top = l.y();
        const double h = mm(6.5);
        const double x0 = x.front(), x1 = x.back();
        l.add([=](QPainter& p) { p.fillRect(QRectF(x0, top, x1 - x0, h), header_fill); });
        const std::array<QString, 7> titles = {
            QStringLiteral("Nr."),     QStringLiteral("Toepassing"),
            QStringLiteral("Label"),   QStringLiteral("Subscores (1–10)"),
            QStringLiteral("Score"),   QStringLiteral("Kosten"),
            QStringLiteral("Emissies")};
        for (std::size_t c = 0; c < titles.size(); ++c)
            l.text(QRectF(x[c] + pad, top + mm(1.2), x[c + 1] - x[c] - 2 * pad, h - mm(1.2)),
                   font(8, true), green, (c >= 4 ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignTop,
                   titles[c]);
        l.add([=](QPainter& p) {
            p.setPen(QPen(green, mm(0.3)));
            p.drawLine(QPointF(x0, top + h), QPointF(x1, top + h));
        });
        l.advance(h);
    };

    header();
    for (std::size_t i = 0; i < r.ranking.size(); ++i) {
        const session::RankedApplication& a = r.ranking[i];
        const QFont name_font = font(9, true);
        const double name_w = x[2] - x[1] - 2 * pad;
        // Name and status may wrap in their narrow column, so both are measured before the page
        // check; nothing of a row may be recorded until it is certain which page it is on.
        const double name_h = l.text_height(name_font, name_w, q(a.application), Qt::AlignLeft);
        const QString status = !a.scored
                                   ? (a.feasible ? QStringLiteral("mogelijk, niet gescoord")
                                                 : QStringLiteral("uitgesloten, niet gescoord"))
                               : a.feasible ? QStringLiteral("mogelijk")
                                            : QStringLiteral("uitgesloten");
        const QFont status_font = font(7.5);
        const double status_h = l.text_height(status_font, name_w, status, Qt::AlignLeft);
        // A scored row holds its four bars; an unscored one only its name and status.
        const double text_h = name_h + mm(0.5) + status_h + 2 * pad;
        // Four bars at a pitch of 4.3 mm need 1.5 + 3 × 4.3 + 4 = 18.4 mm, which the minimum of 20
        // mm covers. A name over several lines can make the row taller.
        const double row_h = a.scored ? std::max(mm(20), text_h) : std::max(mm(11), text_h);
        if (l.y() + row_h > l.bottom()) {
            l.new_page();
            header();
        }
        // Read after the possible page break. The whole row is placed relative to this value, and
        // the position moves on just once, at the end of the row.
        const double top = l.y();
        const double x0 = x.front(), x1 = x.back();
        if (i % 2 == 1)
            l.add([=](QPainter& p) { p.fillRect(QRectF(x0, top, x1 - x0, row_h), zebra); });
        const QFont body = font(8.5);
        l.text(QRectF(x[0] + pad, top + pad, x[1] - x[0] - 2 * pad, mm(5)), font(9, true),
               text_colour, Qt::AlignLeft | Qt::AlignTop, QString::number(a.position));
        l.text(QRectF(x[1] + pad, top + pad, name_w, name_h), name_font, text_colour,
               Qt::AlignLeft | Qt::AlignTop, q(a.application));
        l.text(QRectF(x[1] + pad, top + pad + name_h + mm(0.5), name_w, status_h), status_font,
               muted, Qt::AlignLeft | Qt::AlignTop, status);

        if (a.label) {
            // The label is also the file name: label A is read from "A.png". If the picture cannot
            // be loaded it is left out, and the label in text still appears beside the empty
            // space.
            const QString file = QString::fromStdString(
                utf8_of(program_dir / "energie_labels" / (*a.label + ".png")));
            const QImage image(file);
            const QRectF image_box(x[2] + pad, top + pad, mm(13), mm(6.5));
            if (!image.isNull())
                l.add([=](QPainter& p) {
                    // Scales the picture to fit 13 by 6.5 mm with its proportions kept, from the
                    // top left corner, so a narrow picture does not run into the text that starts
                    // at 14 mm.
                    const QSizeF s =
                        QSizeF(image.size()).scaled(image_box.size(), Qt::KeepAspectRatio);
                    p.drawImage(QRectF(image_box.topLeft(), s), image);
                });
            l.text(QRectF(x[2] + pad + mm(14), top + pad, mm(9), mm(6.5)), font(9, true),
                   text_colour, Qt::AlignLeft | Qt::AlignVCenter, q(*a.label));
        } else {
            l.text(QRectF(x[2] + pad, top + pad, x[3] - x[2] - 2 * pad, mm(5)), body, muted,
                   Qt::AlignLeft | Qt::AlignTop, QStringLiteral("geen label"));
        }

        if (a.scored) {
            const double aspect_w = mm(25), value_w = mm(6);
            const double bar_left = x[3] + pad + aspect_w;
            // What is left of the 60 mm column after padding, aspect name and value: 60 - 3 - 25 -
            // 6 = 26 mm for the full scale of 10.
            const double bar_w = x[4] - x[3] - 2 * pad - aspect_w - value_w;
            for (std::size_t j = 0; j < 4; ++j) {
                const double by = top + pad + j * mm(4.3);
                l.text(QRectF(x[3] + pad, by, aspect_w, mm(4)), font(6.5), muted,
                       Qt::AlignLeft | Qt::AlignVCenter, QString::fromUtf8(aspects[j]));
                const double v = a.subscores[j];
                // A finite subscore keeps its length even when the bars are not to be shown; it
                // just turns grey. For example, 7.5 gives 0.75 × 26 = 19.5 mm. Values above 10
                // fill the bar, and one that is not finite has length 0, so only the light
                // background is visible.
                const bool shown = a.bars_shown && std::isfinite(v);
                const double len = std::isfinite(v) ? std::clamp(v / 10.0, 0.0, 1.0) * bar_w : 0;
                const QColor c = shown ? bar_colour(v) : QColor(0xBB, 0xBB, 0xBB);
                l.add([=](QPainter& p) {
                    p.fillRect(QRectF(bar_left, by + mm(0.6), bar_w, mm(2.8)),
                               QColor(0xEC, 0xEC, 0xEC));
                    p.fillRect(QRectF(bar_left, by + mm(0.6), len, mm(2.8)), c);
                });
                l.text(QRectF(bar_left + bar_w, by, value_w, mm(4)), font(7.5, true), text_colour,
                       Qt::AlignRight | Qt::AlignVCenter, q(a.subscore_texts[j]));
            }
            // Writes into column c of the current row, aligned right like the headings from column
            // 4 on.
            const auto number = [&](std::size_t c, const QString& s) {
                l.text(QRectF(x[c] + pad, top + pad, x[c + 1] - x[c] - 2 * pad, mm(5)), body,
                       text_colour, Qt::AlignRight | Qt::AlignTop, s);
            };
            number(4, a.score ? q(session::dutch_number(*a.score, 3)) : QStringLiteral("–"));
            number(5, q(session::dutch_number(a.kosten_abs, 3)));
            number(6, q(session::dutch_number(a.emissies_abs, 3)));
        } else {
            // One sentence across the four columns from the subscores to the right edge, since an
            // application without a score has nothing to put in them.
            l.text(QRectF(x[3] + pad, top + pad, x[7] - x[3] - 2 * pad, mm(8)), font(8), muted,
                   Qt::AlignLeft | Qt::AlignTop,
                   QStringLiteral("Deze toepassing wordt getoond maar niet beoordeeld."));
        }
        l.add([=](QPainter& p) {
            p.setPen(QPen(rule, mm(0.15)));
            p.drawLine(QPointF(x0, top + row_h), QPointF(x1, top + row_h));
        });
        l.advance(row_h);
    }
    l.advance(mm(4));
}

void label_reasons(Layout& l, const AssessmentReport& r) {
    l.heading(QStringLiteral("4"), QStringLiteral("Waarom dit label"));
    l.paragraph(QStringLiteral("Per beoordeelde toepassing: waar haar score staat tussen de "
                               "benchmarkscenario's (onder dezelfde weging en normalisatie), "
                               "tussen welke scores haar label valt, hoeveel punten er ontbreken "
                               "tot het volgende label (bij het beste label: de marge tot het "
                               "label eronder), wat één aspect alleen daarvoor zou moeten "
                               "veranderen, en uit welke stappen van de keten de kosten en "
                               "emissies komen. Punten zijn de CE-score maal 100. Niet haalbaar: "
                               "geen waarde binnen het bereik van de benchmark doet het. Per "
                               "stap staan de kosten of baten en de uitstoot of vermeden "
                               "uitstoot per m3, met het aandeel van de stap in de kosten, de "
                               "baten, de uitstoot of de vermeden uitstoot van de keten."),
                font(9));
    if (!r.label_reasons_note.empty()) l.paragraph(q(r.label_reasons_note), font(8.5), muted);
    for (const session::LabelReason& reason : r.label_reasons) {
        // One application's three tables stay on one page.
        const std::size_t rows =
            reason.facts.size() + reason.aspects.rows.size() + reason.steps.rows.size() + 4;
        // An estimate and not a measurement: 24 mm plus 5.6 mm per line, where the 4 extra lines
        // stand for headings. With 6 facts, 4 aspects and 5 steps that is 24 + 19 × 5.6 = 130.4
        // mm. The tables below still check their own space, so a low estimate costs a page break
        // and no text.
        l.ensure(mm(24 + 5.6 * static_cast<double>(rows)));
        l.subheading(q(reason.application) +
                     (reason.label ? QStringLiteral(" – label ") + q(*reason.label) : QString()));
        std::vector<std::vector<QString>> facts;
        for (const auto& f : reason.facts) facts.push_back({q(f.label), q(f.value)});
        l.table({QStringLiteral("Gegeven"), QStringLiteral("Waarde")}, facts, {40, 130},
                {false, false}, {});
        if (!reason.note.empty()) l.paragraph(q(reason.note), font(8.5), muted);
        // Heading and table are skipped together, so that no heading stands above an empty table.
        if (!reason.aspects.rows.empty()) {
            l.paragraph(q(reason.aspects_heading) + QStringLiteral(":"), font(8.5, true),
                        text_colour, 1.2);
            l.table(reason.aspects, {50, 120}, {});
        }
        l.table(reason.steps, {40, 46, 17, 50, 17}, {});
    }
}

void stability(Layout& l, const AssessmentReport& r) {
    const session::StabilitySection& s = r.stability;
    l.heading(QStringLiteral("5"), QStringLiteral("Hoe zeker is het label"));
    // A note takes the place of the explanation and the table of draws. The part on the weights
    // below is printed in both cases.
    if (!s.note.empty()) {
        l.paragraph(q(s.note), font(8.5), muted);
    } else {
        // Filled in three rounds: the first call replaces %1 and %2 together, the next ones the
        // lowest marker left, so the calls must stay in this order. The "90 %" in the text is left
        // alone because no digit follows its percent sign.
        l.paragraph(
            QStringLiteral(
                "De %1 cataloguswaarden die de vijf ketens gebruiken zijn %2 keer opnieuw "
                "getrokken, elk uit een driehoeksverdeling over de lage, centrale en hoge "
                "schatting (startwaarde %3), en elke trekking is gescoord zoals de beoordeling "
                "scoort; %4 trekkingen vielen buiten het bereik van de benchmark en zijn "
                "volledig herberekend. Per toepassing: hoe vaak elk label uitkwam, tussen welke "
                "scores 90 % van de trekkingen ligt, en hoe vaak de toepassing haar plaats in "
                "de volgorde op beste resultaat houdt.")
                .arg(q(assessment::count_text(s.varied)), q(assessment::count_text(s.samples)))
                .arg(s.seed)
                .arg(q(assessment::count_text(s.full_computations))),
            font(9));
        Layout::TableStyle style;
        style.points = 8;
        // Ten columns that add up to 170 mm: 27 + 12 + 6 × 12.5 + 2 × 28. The type is a little
        // smaller than the default to suit the narrow ones.
        l.table(s.applications, {27, 12, 12.5, 12.5, 12.5, 12.5, 12.5, 12.5, 28, 28}, style);
        for (const std::string& note : s.notes) l.paragraph(q(note), font(8.5), muted);
    }
    // Room for the subheading, the explanation and the weights table together, again at 5.6 mm per
    // row with one more for the header.
    l.ensure(mm(14 + 5.6 * static_cast<double>(s.weights.rows.size() + 1)));
    l.subheading(s.top.empty() ? QStringLiteral("Gewichten")
                               : QStringLiteral("Gewichten waarbinnen ") + q(s.top) +
                                     QStringLiteral(" eerste blijft"));
    l.paragraph(QStringLiteral("Eén gewicht verschoven, de andere naar verhouding geschaald zodat "
                               "de som gelijk blijft en elk gewicht tussen 0 en 1 ligt."),
                font(9));
    if (!s.weights_note.empty()) l.paragraph(q(s.weights_note), font(8.5), muted);
    if (!s.weights.rows.empty()) l.table(s.weights, {36, 18, 26, 18, 36, 36}, {});
}

void settings(Layout& l, const AssessmentReport& r) {
    l.heading(QStringLiteral("6"), QStringLiteral("Weging en instellingen"));
    std::vector<std::vector<QString>> rows;
    for (const auto& s : r.settings) rows.push_back({q(s.label), q(s.value), q(s.unit)});
    l.table({QStringLiteral("Instelling"), QStringLiteral("Waarde"), QStringLiteral("Schakelaar")},
            rows, {80, 50, 40}, {false, true, false}, {});
}

void chains(Layout& l, const AssessmentReport& r) {
    l.heading(QStringLiteral("7"), QStringLiteral("Ketens"));
    l.paragraph(QStringLiteral("Elke toepassing is een keten van stappen: baggeren, transport, "
                               "eventueel een depot of bewerking, en de toepassing zelf. Bij elke "
                               "transportstap staat de afstand waarmee gerekend is."),
                font(9));
    std::vector<std::vector<QString>> rows;
    Layout::TableStyle style;
    // One shade per chain, so that the steps of an application read as one block.
    bool shade = false;
    for (const auto& c : r.chains) {
        // Flipped once per chain, and each step pushes one value, so `shaded` stays parallel to
        // `rows`. The first chain comes out white and the second tinted. The table also treats a
        // run of equal shades as a group to keep together on a page.
        shade = !shade;
        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            style.shaded.push_back(!shade);
            const auto& s = c.steps[i];
            // The application is named at its first step alone; the rows below it leave the cell
            // empty and read as its continuation.
            QString name = i == 0 ? q(c.application) : QString();
            if (i == 0 && !c.scored) name += QStringLiteral(" (niet gescoord)");
            // Three cases for the distance: a step without a destination leaves the cell empty, a
            // destination without a distance says it was not filled in, and otherwise the distance
            // is shown.
            rows.push_back({name, QString::number(s.position), q(s.step), q(s.kind),
                            q(s.destination),
                            s.destination.empty()   ? QString()
                            : s.distance_km.empty() ? QStringLiteral("(niet ingevuld)")
                                                    : q(s.distance_km)});
        }
    }
    l.table({QStringLiteral("Toepassing"), QStringLiteral("Nr."), QStringLiteral("Stap"),
             QStringLiteral("Soort"), QStringLiteral("Naar"), QStringLiteral("Afstand (km)")},
            rows, {40, 10, 44, 24, 30, 22}, {false, true, false, false, false, true}, style);
}

void catalogue(Layout& l, const AssessmentReport& r) {
    l.heading(QStringLiteral("8"), QStringLiteral("Gebruikte cataloguswaarden"));
    l.paragraph(QStringLiteral("Per beoordeelde keten de kolommen van de parametermatrix die haar "
                               "stappen gebruiken, met alle rijen en de eenheden uit het "
                               "variabelenbestand. Een streepje is een lege cel."),
                font(9));
    if (!r.units_note.empty()) l.paragraph(q(r.units_note), font(8.5), muted);
    for (const auto& section : r.catalogue) {
        // The heading goes with its table.
        l.ensure(mm(9) + static_cast<double>(section.table.rows.size() + 2) * mm(5.2));
        l.subheading(QStringLiteral("Keten ") + q(section.application));
        // The first two columns have fixed widths and the others share the remaining 100 mm: five
        // of them get 20 mm each. The header must hold at least two cells, since this subtraction
        // is unsigned. With exactly two, the loop does not run and nothing is divided by zero.
        const std::size_t extra = section.table.header.size() - 2;
        const double rest = content_w_mm - 42 - 28;
        std::vector<double> widths{42, 28};
        for (std::size_t i = 0; i < extra; ++i) widths.push_back(rest / static_cast<double>(extra));
        Layout::TableStyle style;
        style.points = 7.5;
        style.narrow_header = true;
        l.table(section.table, widths, style);
    }
    if (!r.layer_thicknesses.rows.empty()) {
        l.subheading(QStringLiteral("Laagdiktes"));
        l.table(r.layer_thicknesses, {60, 30}, {});
    }
    l.subheading(QStringLiteral("Vingerafdruk van de werkmappen"));
    l.paragraph(QStringLiteral("SHA-256 van de bestanden waaruit de parametermatrix is gelezen; "
                               "een andere vingerafdruk betekent andere cataloguswaarden."),
                font(8.5), muted);
    std::vector<std::vector<QString>> rows;
    // A workbook without a fingerprint keeps its row and is reported as not found, so the reader
    // sees that it was looked for.
    for (const auto& f : r.fingerprints)
        rows.push_back({q(f.file), f.sha256 ? q(*f.sha256) : QStringLiteral("niet gevonden")});
    Layout::TableStyle style;
    // The fingerprint is set in the monospaced font, one point smaller than the body, in a column
    // of 108 mm.
    style.mono_last = true;
    l.table({QStringLiteral("Werkmap"), QStringLiteral("SHA-256")}, rows, {62, 108}, {false, false},
            style);
}

void disclaimer(Layout& l, const AssessmentReport& r) {
    l.heading(QStringLiteral("9"), QStringLiteral("Disclaimer"));
    for (const auto& line : r.disclaimer) l.paragraph(q(line), font(9), text_colour, 1.8);
}

// Starting the painter also starts the first page, so newPage() is called from the second page on.
// Calling it for the first as well would leave an empty sheet in front.
void paint(QPdfWriter& writer, const Layout& layout, const AssessmentReport& r) {
    QPainter p(&writer);
    const int count = static_cast<int>(layout.pages().size());
    const double x0 = mm(margin_left_mm), x1 = mm(page_w_mm - margin_right_mm);
    // The footer lies in the bottom margin: its text starts at 297 - 24 + 8 = 281 mm and its line
    // is at 278.5, below the 273 mm where the content ends.
    const double footer_y = mm(page_h_mm - margin_bottom_mm + 8);
    const QString left = QStringLiteral("Slikwijzer %1 · dataversie %2 · %3")
                             .arg(q(r.program_version), q(r.data_version), q(r.made_at));
    for (int i = 0; i < count; ++i) {
        if (i > 0) writer.newPage();
        // The running header is left off the first page, which has the title block. Its line at
        // 15.5 mm stays above the content, which begins at 22 mm.
        if (i > 0) {
            p.setFont(font(7.5));
            p.setPen(muted);
            p.drawText(QRectF(x0, mm(10), x1 - x0, mm(5)), Qt::AlignLeft | Qt::AlignVCenter,
                       QStringLiteral("Slikwijzer – ") + q(r.title));
            p.drawText(QRectF(x0, mm(10), x1 - x0, mm(5)), Qt::AlignRight | Qt::AlignVCenter,
                       q(r.made_at));
            p.setPen(QPen(rule, mm(0.2)));
            p.drawLine(QPointF(x0, mm(15.5)), QPointF(x1, mm(15.5)));
        }
        // Replayed in the order recorded, so what was added later lies on top. Header and footer
        // set their own font and pen, because a step leaves its settings behind in the painter.
        for (const Item& item : layout.pages()[static_cast<std::size_t>(i)]) item(p);
        p.setPen(QPen(rule, mm(0.2)));
        p.drawLine(QPointF(x0, footer_y - mm(2.5)), QPointF(x1, footer_y - mm(2.5)));
        p.setFont(font(7.5));
        p.setPen(muted);
        p.drawText(QRectF(x0, footer_y, x1 - x0, mm(5)), Qt::AlignLeft | Qt::AlignTop, left);
        p.drawText(QRectF(x0, footer_y, x1 - x0, mm(5)), Qt::AlignRight | Qt::AlignTop,
                   QStringLiteral("Pagina %1 van %2").arg(i + 1).arg(count));
    }
    p.end();
}

}  // namespace

// Copies the label and unit of each question, page by page, into the form the session layer takes,
// so that the report lists the questions in the order of the screen. Hints and explanations are
// left out.
session::QuestionnaireOutline questionnaire_outline() {
    session::QuestionnaireOutline outline;
    for (const screens::QuestionnairePage& page : screens::questionnaire_pages()) {
        session::QuestionnaireOutline::Page p{page.title, {}};
        for (const screens::QuestionOption& option : page.options)
            p.questions.push_back({option.label, option.unit});
        outline.pages.push_back(std::move(p));
    }
    return outline;
}

QByteArray render_report_pdf(const AssessmentReport& report,
                             const std::filesystem::path& program_dir) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    {
        QPdfWriter writer(&buffer);
        writer.setPageSize(QPageSize(QPageSize::A4));
        // Without margins the origin is the corner of the paper, which is what mm() and the margin
        // constants count from. Margins set here would be added to those and shift everything.
        writer.setPageMargins(QMarginsF(0, 0, 0, 0));
        writer.setResolution(dpi);
        writer.setTitle(QStringLiteral("Slikwijzer – ") + q(report.title) + QStringLiteral(" – ") +
                        q(report.made_at));
        writer.setCreator(QStringLiteral("Slikwijzer ") + q(report.program_version));

        // Made after the resolution is set, because text is measured against the writer from the
        // first section on.
        Layout layout(&writer);
        // The order of these calls is the order in the PDF. The section numbers are written out in
        // the functions themselves, so moving or adding a section means renumbering the headings
        // as well.
        title_block(layout, report);
        summary(layout, report);
        answers(layout, report);
        feasibility(layout, report);
        ranking(layout, report, program_dir);
        label_reasons(layout, report);
        stability(layout, report);
        settings(layout, report);
        chains(layout, report);
        catalogue(layout, report);
        disclaimer(layout, report);
        // Comes last: a section added after this call would be recorded but not drawn, and the
        // footers would not count its pages.
        paint(writer, layout, report);
    }
    buffer.close();
    // An empty result is turned into an exception, so that write_report_pdf stops before it
    // replaces a file.
    if (bytes.isEmpty()) throw MissingEntryError("het PDF-rapport kon niet worden opgemaakt");
    return bytes;
}

void write_report_pdf(const AssessmentReport& report, const std::filesystem::path& program_dir,
                      const std::filesystem::path& file) {
    // The PDF is complete in memory before the write begins, so a failure while rendering leaves
    // an earlier report in place. The view passed on refers to this array, which must live until
    // the call returns.
    const QByteArray bytes = render_report_pdf(report, program_dir);
    write_file_atomically(
        file, std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
}

}  // namespace slik::report
