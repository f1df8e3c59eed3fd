/*
 * Builds the explanation behind an application's label and shows it in a popup on the results
 * page. `label_detail_popup` remembers the application and opens the popup, `detail_content` looks
 * up its explanation and turns it into a scrolling `LabelDetail`, and `follow_detail_popup`
 * rebuilds that content for the same application or closes the popup. When there is no
 * explanation, a short text takes the place of the detail. The clickable label line and the share
 * bars are small widgets that paint themselves.
 */
#include "screens/results/label_detail.hpp"

#include "assessment/explanation_text.hpp"
#include "common/diagnostic_log.hpp"
#include "screens/ui/keyboard.hpp"
#include "screens/ui/label.hpp"
#include "screens/results/result_page.hpp"
#include "screens/ui/popup.hpp"
#include "session/refresh_controller.hpp"

#include <QFontMetrics>
#include <QGridLayout>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace slik::screens {

namespace {

const QColor cost_colour(240, 170, 60);
const QColor emission_colour(90, 170, 230);

QString q(const std::string& s) { return QString::fromStdString(s); }

// Step names can hold line breaks, which would make a table row several lines high.
QString one_line(const std::string& s) {
    QString out = q(s);
    out.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return out;
}

ui::Label* text(const QString& s, const QString& name, int px, bool bold = false) {
    return detail_text(s, name, px, bold);
}

}  // namespace

// Markup is off so that square brackets in a name or note appear as typed and are not read as
// formatting. The object name makes the single texts findable.
ui::Label* detail_text(const QString& s, const QString& name, int px, bool bold) {
    auto* label = ui::popup_text(s, px);
    label->set_markup(false);
    label->setObjectName(name);
    label->set_bold(bold);
    return label;
}

// Looks the application up by its exact display name. Null has two causes, told apart by
// `failure`: an exception puts its message there, while an application without an entry leaves it
// untouched. The result points into the controller's explanation and is not a copy, so it should
// be used at once and not stored.
const assessment::LabelExplanation* explanation_of(session::RefreshController& refresh,
                                                   const std::string& display_name,
                                                   std::string* failure) {
    try {
        for (const assessment::LabelExplanation& e : refresh.explanation().applications)
            if (e.toepassing == display_name) return &e;
    } catch (const std::exception& e) {
        diagnostic_log().warn("Geen toelichting bij het label van {}: {}", display_name, e.what());
        if (failure) *failure = e.what();
    }
    return nullptr;
}

std::string label_line_of(session::RefreshController& refresh, const std::string& display_name) {
    const assessment::LabelExplanation* e = explanation_of(refresh, display_name);
    // An empty line stands for no explanation, whatever the cause.
    return e ? assessment::label_line(*e) : std::string();
}

// A button that looks like a line of underlined text. The font size is kept at 1 or more because
// Qt does not accept a pixel size of zero or less.
LabelLineButton::LabelLineButton(const QString& line, int font_px, QWidget* parent)
    : QAbstractButton(parent) {
    setText(line);
    QFont f = font();
    f.setPixelSize(std::max(1, font_px));
    f.setUnderline(true);
    setFont(f);
    setCursor(Qt::PointingHandCursor);
    setToolTip(QStringLiteral("Waarom dit label?"));
}

QSize LabelLineButton::sizeHint() const {
    const QFontMetrics fm(font());
    return {fm.horizontalAdvance(text()) + 4, fm.height() + 2};
}

// Draws only the text, darker while pressed, and adds a focus mark one pixel inside the edge, so
// that keyboard users can see where they are.
void LabelLineButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setFont(font());
    p.setPen(isDown() ? QColor(0, 0, 90) : QColor(0, 50, 170));
    p.drawText(rect(), Qt::AlignHCenter | Qt::AlignTop, text());
    if (hasFocus()) ui::draw_focus_mark(p, rect().adjusted(1, 1, -1, -1));
}

// One bar on a scale from `low` to `high`, in which a share of 1 is the whole. The text is made
// from the share as given, before any clamping, so it stays exact even where the bar is cut off at
// an end of its scale.
ShareBar::ShareBar(double share, double low, double high, QColor colour, int font_px,
                   QWidget* parent)
    : QWidget(parent),
      share_(share),
      low_(low),
      high_(high),
      colour_(colour),
      text_(q(assessment::share_text(share))) {
    QFont f = font();
    f.setPixelSize(std::max(1, font_px));
    setFont(f);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QSize ShareBar::sizeHint() const {
    const QFontMetrics fm(font());
    // Room for three times the widest usual text: one part for the text itself and about two for
    // the bar.
    return {fm.horizontalAdvance(QStringLiteral("-100 %")) * 3, fm.height() + 4};
}

void ShareBar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QFontMetrics fm(font());
    // The width reserved for the text is the same for each bar, whatever its own text, so bars of
    // equal width in a column share one scale.
    const int text_w = fm.horizontalAdvance(QStringLiteral("-100 %")) + 6;
    const QRectF track(0, 3, std::max(1, width() - text_w), height() - 6);
    p.fillRect(track, QColor(70, 70, 70));
    const double span = high_ - low_;
    // A share that is not a finite number leaves the track empty beside its text. The check on
    // `span` prevents a division by zero and keeps the bounds in order, as `std::clamp` requires.
    if (std::isfinite(share_) && span > 0) {
        // Maps a share to a place on the track. On a scale from -0.5 to 1 and a track 150 pixels
        // wide, zero lies at 0.5 / 1.5 * 150 = 50 pixels from the left and a share of 1 at 150.
        const auto x_of = [&](double v) {
            return track.left() + (std::clamp(v, low_, high_) - low_) / span * track.width();
        };
        const double zero = x_of(0.0), end = x_of(share_);
        // The bar runs from zero to the share, so a negative share fills to the left of zero; min
        // and max keep the rectangle's corners in order.
        p.fillRect(QRectF(QPointF(std::min(zero, end), track.top()),
                          QPointF(std::max(zero, end), track.bottom())),
                   colour_);
        // Without negative values zero is the left edge of the track and needs no line.
        if (low_ < 0) {
            p.setPen(QPen(QColor(230, 230, 230), 1));
            p.drawLine(QPointF(zero, 0), QPointF(zero, height()));
        }
    }
    p.setPen(Qt::white);
    p.drawText(QRectF(width() - text_w, 0, text_w, height()), Qt::AlignRight | Qt::AlignVCenter,
               text_);
}

// Builds all blocks at once from top to bottom: the facts, the changes per aspect and the table of
// steps. The texts are copied into labels and `e` is not kept, so a new explanation needs a new
// widget. Spacing is derived from the font size and grows with it.
LabelDetail::LabelDetail(const assessment::LabelExplanation& e, int px, QWidget* parent)
    : QWidget(parent), font_px_(px) {
    setObjectName(QStringLiteral("label_detail"));
    auto* column = new QVBoxLayout(this);
    column_ = column;
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(px / 2);

    auto* facts = new QGridLayout;
    facts->setHorizontalSpacing(px);
    facts->setVerticalSpacing(px / 4);
    facts->setColumnStretch(1, 1);
    const auto fact = [&](const QString& caption, const std::string& value, const QString& name) {
        // Read once before the caption is added, because adding it makes the row count grow and
        // the value would land one row lower.
        const int row = facts->rowCount();
        facts->addWidget(text(caption, name + QStringLiteral("_caption"), px, true), row, 0);
        facts->addWidget(text(q(value), name, px), row, 1);
    };
    fact(QStringLiteral("Score"), assessment::score_text(e) + ", " + assessment::percentile_text(e),
         QStringLiteral("detail_score"));
    // An empty text means that the fact does not apply, and its row is left out entirely.
    if (const std::string interval = assessment::interval_text(e); !interval.empty())
        fact(QStringLiteral("Labelinterval"), interval, QStringLiteral("detail_interval"));
    if (const std::string distance = assessment::distance_text(e); !distance.empty())
        fact(e.best ? QStringLiteral("Marge") : QStringLiteral("Afstand"), distance,
             QStringLiteral("detail_distance"));
    column->addLayout(facts);
    if (!e.note.empty())
        column->addWidget(text(q("Let op: " + e.note), QStringLiteral("detail_note"), px));

    // The changes per aspect lead to a target label, so without one the whole block is dropped.
    if (e.target_label) {
        column->addSpacing(px / 2);
        column->addWidget(text(q(assessment::aspect_changes_heading(e)) + QStringLiteral(":"),
                               QStringLiteral("detail_aspects_heading"), px, true));
        auto* aspects = new QGridLayout;
        aspects->setHorizontalSpacing(px);
        aspects->setVerticalSpacing(px / 4);
        aspects->setColumnStretch(1, 1);
        for (std::size_t c = 0; c < 4; ++c) {
            const int row = static_cast<int>(c);
            aspects->addWidget(text(q(assessment::aspect_title(c)), QString(), px), row, 0);
            aspects->addWidget(
                text(q(assessment::aspect_change_value(c, e.aspect_changes[c], e.target_label)),
                     QStringLiteral("detail_aspect:%1").arg(c), px),
                row, 1);
        }
        column->addLayout(aspects);
    }

    if (!e.steps.empty()) {
        column->addSpacing(px / 2);
        column->addWidget(text(QStringLiteral("Herkomst van kosten en emissies per stap:"),
                               QStringLiteral("detail_steps_heading"), px, true));
        // Each column on its own scale: a benefit below zero in the costs moves only its
        // own zero line.
        double cost_low = 0.0, cost_high = 1.0, emission_low = 0.0, emission_high = 1.0;
        for (const assessment::StepShare& s : e.steps) {
            if (std::isfinite(s.kosten_baten_share)) {
                cost_low = std::min(cost_low, s.kosten_baten_share);
                cost_high = std::max(cost_high, s.kosten_baten_share);
            }
            if (std::isfinite(s.emissies_share)) {
                emission_low = std::min(emission_low, s.emissies_share);
                emission_high = std::max(emission_high, s.emissies_share);
            }
        }
        // Five columns: the step, then a value and a bar for the costs and the same for the
        // emissions. The headings span value and bar together, and the two bar columns take the
        // spare width.
        auto* steps = new QGridLayout;
        steps->setHorizontalSpacing(px / 2);
        steps->setVerticalSpacing(px / 4);
        steps->setColumnStretch(2, 1);
        steps->setColumnStretch(4, 1);
        steps->addWidget(text(QStringLiteral("Stap"), QString(), px, true), 0, 0);
        steps->addWidget(text(QStringLiteral("Kosten/baten (EUR/m3)"), QString(), px, true), 0, 1,
                         1, 2);
        steps->addWidget(text(QStringLiteral("Emissies (kg CO2-eq/m3)"), QString(), px, true), 0, 3,
                         1, 2);
        for (std::size_t i = 0; i < e.steps.size(); ++i) {
            const assessment::StepShare& s = e.steps[i];
            // Row 0 holds the headings.
            const int row = static_cast<int>(i) + 1;
            const QString n = QString::number(i);
            // A stage the chain editor does not show belongs to the chain as it is stored.
            const QString name =
                one_line(s.name) + (s.position ? QString() : QStringLiteral(" (vaste stap)"));
            steps->addWidget(text(name, QStringLiteral("detail_step:") + n, px), row, 0);
            // The value and its share's bar, from `at` on.
            const auto add_value = [&](double value, double share, double low, double high,
                                       const QColor& colour, const QString& what, int at) {
                auto* shown = text(q(assessment::dutch_number(value, 2)),
                                   QStringLiteral("detail_") + what + QLatin1Char(':') + n, px);
                // Right-aligned with two decimals each, so the decimal signs stand below each
                // other.
                shown->set_alignment(ui::HAlign::right, ui::VAlign::top);
                steps->addWidget(shown, row, at);
                auto* bar = new ShareBar(share, low, high, colour, px);
                bar->setObjectName(QStringLiteral("detail_") + what + QStringLiteral("_share:") +
                                   n);
                steps->addWidget(bar, row, at + 1);
            };
            add_value(s.kosten_baten, s.kosten_baten_share, cost_low, cost_high, cost_colour,
                      QStringLiteral("cost"), 1);
            add_value(s.emissies, s.emissies_share, emission_low, emission_high, emission_colour,
                      QStringLiteral("emission"), 3);
        }
        column->addLayout(steps);
    }
    // This stretch keeps the blocks at the top when there is height to spare. It has to stay the
    // last item, because `add_block` counts on finding it there.
    column->addStretch(1);
}

// Puts the detail in a scroll area, which takes ownership of it. The detail follows the width of
// the view, so its texts wrap and a horizontal bar is not needed.
ScrollingDetail::ScrollingDetail(QWidget* detail, QWidget* parent) : QScrollArea(parent) {
    setObjectName(QStringLiteral("label_detail_scroll"));
    setWidget(detail);
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // The popup's panel shows through; only the detail's own texts are drawn.
    setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    viewport()->setAutoFillBackground(false);
    // Has to come after `setWidget`, which switches the background filling of its widget on.
    detail->setAutoFillBackground(false);
    // Reachable from the keyboard: the arrow and page keys scroll it.
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(QStringLiteral("Toelichting bij het label"));
}

// Reports the height at which the detail fits without scrolling, so that a parent can make room
// for it. Wrapped texts get taller as the width shrinks, hence the question to the detail itself;
// its minimum height is the lower bound. Without a detail the height is 0.
int ScrollingDetail::heightForWidth(int width) const {
    QWidget* detail = widget();
    if (!detail) return 0;
    const int hfw =
        detail->hasHeightForWidth() ? detail->heightForWidth(width) : detail->sizeHint().height();
    return std::max(hfw, detail->minimumSizeHint().height());
}

void LabelDetail::add_block(QWidget* block) {
    // Before the closing stretch, with the space the other blocks keep between them.
    const int at = column_->count() - 1;
    column_->insertSpacing(at, font_px_ / 2);
    column_->insertWidget(at + 1, block);
}

// Makes new content for the application in `detail_application_` and fills `title` in both
// outcomes. The caller has to hand the returned widget to a popup.
QWidget* ResultPage2::detail_content(QString& title) {
    std::string failure;
    const assessment::LabelExplanation* e =
        explanation_of(*host_.refresh, detail_application_.toStdString(), &failure);
    if (e) {
        title = label_detail_title(*e);
        auto* detail = new LabelDetail(*e, font_px(0.02));
        add_stability_blocks(detail);
        return new ScrollingDetail(detail);
    }
    title = QStringLiteral("Toelichting bij ") + detail_application_;
    return ui::popup_text(
        failure.empty()
            ? QStringLiteral("De laatste berekening heeft geen label voor deze toepassing.")
            : QStringLiteral("De toelichting kon niet worden berekend: ") +
                  QString::fromStdString(failure),
        font_px(0.02));
}

void ResultPage2::label_detail_popup(const QString& application) {
    // An earlier detail popup is closed first, so at most one is open.
    if (detail_popup_) detail_popup_->dismiss();
    // Has to be set before `detail_content`, which reads it, and it stays set so that the popup
    // can be rebuilt later without naming the application again.
    detail_application_ = application;
    QString title;
    QWidget* content = detail_content(title);
    // The panel grows from this box to what its content needs.
    open_popup(title, true, content, 0.62, 0.3);
    // `open_popup` leaves the new popup in `last_popup_`; it is taken over here before another
    // popup can replace it.
    detail_popup_ = last_popup_;
}

// Gives null for a popup that has been closed as well as for one that no longer exists, so callers
// need a single check.
ui::Popup* ResultPage2::detail_popup() const {
    return detail_popup_ && detail_popup_->is_open() ? detail_popup_.data() : nullptr;
}

// Keeps an open popup in step with the results and does nothing when none is open. Without a
// scored result it closes. Otherwise the title and content are replaced in place, which can also
// turn the detail into the text for a missing label.
void ResultPage2::follow_detail_popup(bool scored) {
    if (!detail_popup()) return;
    if (!scored) {
        detail_popup_->dismiss();
        return;
    }
    QString title;
    QWidget* content = detail_content(title);
    detail_popup_->set_title(title);
    detail_popup_->set_content(content);
}

QString label_detail_title(const assessment::LabelExplanation& e) {
    // Without a label there is no "why" to ask, so the title stays neutral; the check also guards
    // the access to the label below.
    if (!e.label) return QStringLiteral("Toelichting bij ") + q(e.toepassing);
    return QStringLiteral("Waarom label ") + q(*e.label) + QStringLiteral(" voor ") +
           q(e.toepassing) + QStringLiteral("?");
}

}  // namespace slik::screens
