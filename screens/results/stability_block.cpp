/*
 * Draws how certain each label is and how far the weights may move, and runs the page's side of
 * the background computation behind those figures. A run starts on the UI thread with its inputs
 * and a generation number, and its answer comes back as a queued call on that thread. There it is
 * dropped if its generation is outdated; otherwise it is stored in the page and the label lines
 * and the open detail popup are brought up to date from that stored state. Cancelling bumps the
 * generation and clears the stored state, so it must come before the run for a new computation.
 */
#include "screens/results/stability_block.hpp"

#include "assessment/explanation_text.hpp"
#include "assessment/label_stability.hpp"
#include "assessment/stability_text.hpp"
#include "assessment/weight_sensitivity.hpp"
#include "common/diagnostic_log.hpp"
#include "screens/results/label_detail.hpp"
#include "screens/results/result_page.hpp"
#include "screens/ui/label.hpp"
#include "screens/ui/popup.hpp"
#include "session/background_stability.hpp"
#include "session/refresh_controller.hpp"

#include <QFontMetrics>
#include <QGridLayout>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace slik::screens {

namespace {

// The colours of the label arrows in energie_labels, D … A++.
const std::array<QColor, 6> label_colours = {QColor(0xE3, 0x21, 0x2B), QColor(0xF5, 0x9C, 0x1C),
                                             QColor(0xFF, 0xE1, 0x00), QColor(0xB5, 0xD3, 0x34),
                                             QColor(0x3D, 0xB5, 0x4A), QColor(0x00, 0x8A, 0x45)};

QString q(const std::string& s) { return QString::fromStdString(s); }

ui::Label* text(const QString& s, const QString& name, int px, bool bold = false) {
    return detail_text(s, name, px, bold);
}

QString percent(double p) { return q(assessment::percent_text(p)); }

}  // namespace

// The tooltip holds the same text as the painted legend, so it can still be read where the legend
// does not fit the width.
LabelProbabilityBar::LabelProbabilityBar(const std::array<double, 6>& probabilities, int font_px,
                                         QWidget* parent)
    : QWidget(parent), probabilities_(probabilities) {
    QFont f = font();
    // Qt accepts only pixel sizes above zero, hence the floor of 1 for a very small window.
    f.setPixelSize(std::max(1, font_px));
    setFont(f);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The index is tested before it is decremented, so the body sees 5 down to 0 and the unsigned
    // counter never indexes the array after wrapping. With 0.25 at index 3 and 0.75 at index 4,
    // index 4 is named first.
    for (std::size_t l = probabilities_.size(); l-- > 0;) {
        // Written as a negation so that a NaN is skipped along with zero and negative values.
        if (!(probabilities_[l] > 0.0)) continue;
        if (!legend_.isEmpty()) legend_ += QStringLiteral(" · ");
        legend_ += q(std::string(assessment::label_names[l])) + QLatin1Char(' ') +
                   percent(probabilities_[l]);
    }
    setToolTip(legend_);
}

// The height must cover what paintEvent draws: a bar of one text line plus 4 starting at y = 1,
// half a line of gap, and one legend line. For a text height of 16 the legend ends at 1 + 20 + 8 +
// 16 = 45, within the 46 returned here.
QSize LabelProbabilityBar::sizeHint() const {
    const QFontMetrics fm(font());
    return {fm.horizontalAdvance(QLatin1Char('0')) * 50, fm.height() * 2 + fm.height() / 2 + 6};
}

void LabelProbabilityBar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, false);
    const QFontMetrics fm(font());
    const QRectF bar(0, 1, width(), fm.height() + 4);
    // The grey ground stays visible wherever the segments do not add up to the full width.
    p.fillRect(bar, QColor(70, 70, 70));
    double x = bar.left();
    for (std::size_t l = 0; l < probabilities_.size(); ++l) {
        // Widths are shares of the bar: on 400 pixels, 0.25 and 0.75 give segments of 100 and 300,
        // the second starting at x = 100. The clamp keeps a single segment from exceeding the bar.
        const double w = std::clamp(probabilities_[l], 0.0, 1.0) * bar.width();
        if (w <= 0) continue;
        const QRectF segment(x, bar.top(), w, bar.height());
        p.fillRect(segment, label_colours[l]);
        // The percentage inside a segment wide enough for it, in a colour that reads on it.
        const QString inside = percent(probabilities_[l]);
        // The 6 pixels keep the text off the segment's edges; a narrower segment is named in the
        // legend only.
        if (fm.horizontalAdvance(inside) + 6 < w) {
            // Indices 2 and 3 are the yellow and the light green, on which white would be hard to
            // read.
            p.setPen(l == 2 || l == 3 ? Qt::black : Qt::white);
            p.drawText(segment, Qt::AlignCenter, inside);
        }
        x += w;
    }
    // The legend names every label that came out, the narrow segments included.
    const int swatch = fm.ascent() - 2;
    double lx = 0;
    const double ly = bar.bottom() + fm.height() / 2.0;
    // Same order and same condition as the tooltip loop in the constructor; change them together
    // or the two texts drift apart.
    for (std::size_t l = probabilities_.size(); l-- > 0;) {
        if (!(probabilities_[l] > 0.0)) continue;
        const QString item = q(std::string(assessment::label_names[l])) + QLatin1Char(' ') +
                             percent(probabilities_[l]);
        p.fillRect(QRectF(lx, ly + (fm.height() - swatch) / 2.0, swatch, swatch), label_colours[l]);
        p.setPen(Qt::white);
        const double tw = fm.horizontalAdvance(item);
        p.drawText(QRectF(lx + swatch + 4, ly, tw + 2, fm.height()),
                   Qt::AlignLeft | Qt::AlignVCenter, item);
        lx += swatch + 4 + tw + fm.horizontalAdvance(QStringLiteral("   "));
    }
}

// Returns a widget without a parent, which the caller has to place in a layout or delete. `a` is
// the entry of one application within `stability`.
QWidget* stability_block(const assessment::StabilityResult* stability,
                         const assessment::ApplicationStability* a, const QString& failure,
                         int px) {
    auto* block = new QWidget;
    block->setObjectName(QStringLiteral("detail_stability"));
    auto* column = new QVBoxLayout(block);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(px / 4);
    const QString heading = QStringLiteral("Hoe zeker is het label");
    // Tested before the pending case, because a failed run leaves no result either and would
    // otherwise be shown as still being computed.
    if (!failure.isEmpty()) {
        column->addWidget(text(heading + QStringLiteral(": kon niet worden berekend: ") + failure,
                               QStringLiteral("detail_stability_failure"), px));
        return block;
    }
    if (!stability || !a) {
        column->addWidget(text(heading + QStringLiteral(": wordt berekend…"),
                               QStringLiteral("detail_stability_pending"), px));
        return block;
    }
    column->addWidget(text(heading + QStringLiteral(" (%1 steekproeven van de cataloguswaarden):")
                                         .arg(q(assessment::count_text(stability->samples))),
                           QStringLiteral("detail_stability_heading"), px, true));
    auto* bar = new LabelProbabilityBar(a->label_probabilities, px);
    bar->setObjectName(QStringLiteral("detail_stability_bar"));
    column->addWidget(bar);
    auto* facts = new QGridLayout;
    facts->setHorizontalSpacing(px);
    facts->setVerticalSpacing(px / 4);
    facts->setColumnStretch(1, 1);
    const auto fact = [&](const QString& caption, const QString& value, const QString& name) {
        // Read once, before either cell is added: adding the caption makes the grid grow, and a
        // second reading would put the value one row lower than its caption.
        const int row = facts->rowCount();
        facts->addWidget(text(caption, name + QStringLiteral("_caption"), px, true), row, 0);
        facts->addWidget(text(value, name, px), row, 1);
    };
    // An application without a label gets no label row; its score interval and rank rows are still
    // shown.
    if (a->label)
        fact(QStringLiteral("Label ") + q(*a->label),
             percent(a->label_probability) + QStringLiteral(" van de steekproeven"),
             QStringLiteral("detail_stability_label"));
    fact(QStringLiteral("Score 5–95 %"), q(assessment::score_interval_text(*a)),
         QStringLiteral("detail_stability_interval"));
    fact(QStringLiteral("Zelfde plaats"), q(assessment::rank_text(*a)),
         QStringLiteral("detail_stability_rank"));
    column->addLayout(facts);
    // Only what concerns the values this application's chain reads.
    if (!a->notes.empty()) {
        QString notes;
        for (const std::string& n : a->notes)
            notes += (notes.isEmpty() ? QString() : QStringLiteral("\n")) + q(n);
        column->addWidget(
            text(QStringLiteral("Let op: ") + notes, QStringLiteral("detail_stability_notes"), px));
    }
    return block;
}

// Without a first application the heading falls back to a general wording and no intervals follow,
// so the note is then the only text under it. Like stability_block, it returns a widget without a
// parent.
QWidget* weight_block(const assessment::WeightSensitivity& s, int px) {
    auto* block = new QWidget;
    block->setObjectName(QStringLiteral("detail_weights"));
    auto* column = new QVBoxLayout(block);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(px / 4);
    column->addWidget(text(QStringLiteral("Gewichten waarbinnen ") +
                               (s.top ? q(*s.top) : QStringLiteral("de eerste")) +
                               QStringLiteral(" eerste blijft (de andere naar verhouding):"),
                           QStringLiteral("detail_weights_heading"), px, true));
    if (!s.note.empty())
        column->addWidget(text(q(s.note), QStringLiteral("detail_weights_note"), px));
    if (s.top)
        for (std::size_t c = 0; c < 4; ++c)
            column->addWidget(text(q(assessment::weight_interval_text(c, s.aspects[c])),
                                   QStringLiteral("detail_weight:%1").arg(c), px));
    return block;
}

// ---- the page's side of the stability ----

bool ResultPage2::stability_running() const { return stability_runner_->running(); }

// The options are copied for later runs, but the caller's cancel setting is not kept, so those
// runs do not depend on an object of the caller.
void ResultPage2::set_stability_options(const assessment::StabilityOptions& options) {
    *stability_options_ = options;
    stability_options_->cancel = nullptr;
}

void ResultPage2::cancel_stability() {
    stability_runner_->cancel();
    // Stopping the worker is not enough, since its answer may already be queued for the UI thread.
    // An answer queued under generation 4 finds the counter at 5 and is dropped. start_stability
    // does not raise the counter itself.
    ++stability_generation_;
    stability_.reset();
    stability_failure_.clear();
}

void ResultPage2::start_stability() {
    if (!has_result()) return;
    std::optional<session::StabilityInputs> inputs;
    try {
        // Collected before the worker starts. A failure here concerns the certainty only: the
        // scores stand, so the popup is told the refresh did score and stays open with the reason.
        inputs = host_.refresh->stability_inputs();
    } catch (const std::exception& e) {
        stability_failure_ = QString::fromUtf8(e.what());
        diagnostic_log().warn("Labelzekerheid niet berekend: {}", e.what());
        follow_detail_popup(true);
        return;
    }
    stability_runner_->start(
        std::move(*inputs), stability_generation_, *stability_options_,
        [this](std::uint64_t generation, std::optional<assessment::StabilityResult> result,
               std::string failure) {
            // Stays null when the run gave no result; the failure text then travels with it to the
            // UI thread.
            std::shared_ptr<const assessment::StabilityResult> shared;
            if (result)
                shared = std::make_shared<const assessment::StabilityResult>(std::move(*result));
            // The page joins the worker before it goes, so `this` outlives the call; the
            // queued call runs on the UI thread, which owns the page.
            QMetaObject::invokeMethod(
                this,
                [this, generation, shared, reason = QString::fromStdString(failure)] {
                    stability_arrived(generation, shared, reason);
                },
                Qt::QueuedConnection);
        });
}

void ResultPage2::stability_arrived(std::uint64_t generation,
                                    std::shared_ptr<const assessment::StabilityResult> result,
                                    const QString& failure) {
    // Has to come before any member is changed, or an old run would overwrite the figures of the
    // computation on screen.
    if (generation != stability_generation_) return;
    ++stability_arrivals_;
    stability_ = std::move(result);
    stability_failure_ = failure;
    // Both calls read stability_ and stability_failure_, so they follow the assignments above.
    update_label_lines();
    follow_detail_popup(true);
}

QString ResultPage2::label_line_text(const std::string& application) {
    const assessment::LabelExplanation* e = explanation_of(*host_.refresh, application);
    // Without an explanation the line still leads to the popup, which tells why.
    if (!e) return QStringLiteral("geen toelichting");
    std::optional<double> probability;
    // The probability is added only when the run's label is the one being explained; otherwise the
    // line appears without one instead of pairing a label with another label's figure.
    if (stability_)
        for (const assessment::ApplicationStability& a : stability_->applications)
            if (a.toepassing == application && a.label == e->label)
                probability = a.label_probability;
    const std::string line = assessment::label_line(*e, probability);
    return line.empty() ? QStringLiteral("geen toelichting") : q(line);
}

void ResultPage2::update_label_lines() {
    const QString prefix = QStringLiteral("label_line:");
    const int widest = static_cast<int>(std::lround(label_line_width * width()));
    for (const Entry& entry : entries()) {
        auto* link = qobject_cast<LabelLineButton*>(entry.widget.data());
        if (!link || !link->objectName().startsWith(prefix)) continue;
        // The object name carries the application after the prefix, so whoever creates these
        // buttons must keep that form.
        link->setText(label_line_text(link->objectName().mid(prefix.size()).toStdString()));
        // The line stays centred under its label at its new length.
        const QRect old = link->geometry();
        const int w = std::min(widest, link->sizeHint().width());
        // Centred on the old middle: a line at left 100 and 200 wide has its centre at 199, so a
        // new width of 120 puts its left edge at 139. Top and height stay as they were.
        link->setGeometry(old.center().x() - w / 2, old.top(), w, old.height());
    }
}

void ResultPage2::add_stability_blocks(QWidget* content) {
    auto* detail = qobject_cast<LabelDetail*>(content);
    if (!detail) return;
    const std::string application = detail_application_.toStdString();
    // Points into the vector held by stability_, so it may not be used after that result is
    // replaced. It stays null while no result is in.
    const assessment::ApplicationStability* a = nullptr;
    if (stability_)
        for (const assessment::ApplicationStability& x : stability_->applications)
            if (x.toepassing == application) a = &x;
    detail->add_block(stability_block(stability_.get(), a, stability_failure_, font_px(0.02)));
    // Kept apart from the stability block, which is already in place: when the intervals fail, the
    // popup keeps its other content and shows the reason as a text block.
    try {
        const assessment::WeightSensitivity s = host_.refresh->weight_sensitivity();
        // The intervals tell how long the first application stays first, so they appear only in
        // the popup of that application.
        if (s.top && *s.top == application) detail->add_block(weight_block(s, font_px(0.02)));
    } catch (const std::exception& e) {
        diagnostic_log().warn("Geen gewichtsintervallen bij {}: {}", application, e.what());
        detail->add_block(text(QStringLiteral("De gewichtsintervallen konden niet worden "
                                              "berekend: ") +
                                   QString::fromUtf8(e.what()),
                               QStringLiteral("detail_weights_failure"), font_px(0.02)));
    }
}

}  // namespace slik::screens
