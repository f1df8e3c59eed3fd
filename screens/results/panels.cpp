// The variable and weighting panels of the results page and their change handlers.

#include "assessment/answer_check.hpp"
#include "assessment/answer_rules.hpp"
#include "assessment/project_answers.hpp"
#include "common/errors.hpp"
#include "screens/ui/popup.hpp"
#include "screens/ui/progress_bar.hpp"
#include "screens/results/page_rules.hpp"
#include "screens/results/result_page.hpp"
#include "screens/ui/check_box.hpp"
#include "screens/ui/image_button.hpp"
#include "screens/ui/label.hpp"
#include "screens/ui/text_input.hpp"

#include <QFontMetrics>
#include <QSignalBlocker>

#include <array>

namespace slik::screens {

namespace {

// One row of the variable panel. `index` is a vertical slot, each slot r/5 below the one before.
// `key` is the answer's key and also the object name of the row's input, which is how number_input
// and show_stored_answers get from a widget to its answer.
struct PanelRow {
    int index;
    const char* label;
    std::string_view key;
    const char* hint;
    const char* unit;
};

// Slots 3 to 5 are left out, which opens a gap between the depot distance and the sand share. The
// indices are therefore positions on the page, not positions in this array.
const std::array<PanelRow, 7> variable_rows = {{
    {0, "Hoeveelheid", assessment::keys::volume, "Volume", "m3"},
    {1, "Km stort", assessment::keys::distance_landfill, "Afstand", "km"},
    {2, "Km depot", assessment::keys::distance_depot, "Afstand", "km"},
    {6, "%Zand", assessment::keys::sand, "Fractie", "%"},
    {7, "%Silt", assessment::keys::silt, "Fractie", "%"},
    {8, "%Klei", assessment::keys::clay, "Fractie", "%"},
    {9, "%Org", assessment::keys::organic, "Fractie", "%"},
}};

// The position in this array is the aspect's index in asp_weights_ and check_state_ too, so the
// order must stay the same in all three.
const std::array<const char*, 4> aspect_labels = {"Kosten/waarde", "Emissies", "Volumes",
                                                  "Natuur en systeem"};
constexpr std::array<std::string_view, 4> fraction_keys = {
    assessment::keys::sand, assessment::keys::silt, assessment::keys::clay,
    assessment::keys::organic};

constexpr ui::Rgba black{0, 0, 0, 1};
constexpr ui::Rgba white{1, 1, 1, 1};
constexpr ui::Rgba grey{0.7, 0.7, 0.7, 1};
constexpr ui::Rgba note_orange{0.72, 0.3, 0.0, 1};

// The text a panel input shows for a stored answer: a fraction as a whole number (a
// rebalanced 33.7 as 33), a volume or distance the Dutch way ("1,5").
QString panel_text(const assessment::ProjectAnswers& answers, std::string_view key) {
    if (!answers.contains(key)) return {};
    const assessment::NumberRule* rule = assessment::number_rule(key);
    if (rule && rule->whole) {
        try {
            return QString::number(answers.get_whole(key));
        } catch (const ValueError&) {
            // A stored text that does not read as a number is shown as it stands instead of
            // leaving the input blank.
            return answer_text(answers, key);
        }
    }
    return answer_text(answers, key);
}

// Why the panel did not take a text, and what it goes on using instead.
QString refusal_keeping(const std::string& reason, const QString& kept, const char* unit) {
    // With "1,5" kept and unit "km" the text ends in "Er wordt gerekend met 1,5 km."; with nothing
    // kept it ends in "geen waarde." and the unit is left out. `unit` is dereferenced, so a value
    // without a unit passes "" and not null.
    QString text = QString::fromStdString(reason) + QStringLiteral(" Er wordt gerekend met ");
    if (kept.isEmpty()) return text + QStringLiteral("geen waarde.");
    text += kept;
    if (*unit) text += QLatin1Char(' ') + QString::fromUtf8(unit);
    return text + QLatin1Char('.');
}

// The largest font, at most `px`, at which every line of the text fits the width.
int font_fitting(const ui::Label& label, int px, int width) {
    QFont font = label.font();
    // Tries one pixel less each time until the widest line fits. Size 6 is the floor: it is
    // returned without being measured, so the text can still be too wide there. A `px` of 6 or
    // less comes back unchanged.
    for (; px > 6; --px) {
        font.setPixelSize(px);
        const QFontMetrics metrics(font);
        bool fits = true;
        for (const QString& line : label.raw_text().split(QLatin1Char('\n')))
            fits = fits && metrics.horizontalAdvance(line) <= width;
        if (fits) break;
    }
    return px;
}

// Makes an empty, wrapping note in the warning colour. Markup is off, so the texts of the answer
// rules appear literally. The caller still has to give it a geometry and place it on the page.
ui::Label* note_label(int font_px) {
    auto* note = new ui::Label;
    note->set_markup(false);
    note->set_font_px(font_px);
    note->set_colour(note_orange);
    note->set_wrap(true);
    note->set_alignment(ui::HAlign::left, ui::VAlign::top);
    return note;
}

}  // namespace

// Builds the variable panel from the stored answers: a label, an input and a unit for each row,
// then the quality class and the note on unlikely values. The note stays empty here; update_notes
// fills it.
void ResultPage2::adjustbar() {
    const double r = r_spacing;
    const double ph = page_h();
    const double pw = width();
    layer_behind().add_filled_rectangle(QPointF(0, 0), QPointF(pw / 3.9, ph), white);

    // The local name hides the method of the same name, so the call needs `this->`.
    const assessment::ProjectAnswers& answers = this->answers();
    for (const PanelRow& row : variable_rows) {
        const double y = 0.96 - r - row.index * r / 5;

        auto* label = new ui::Label(QString::fromUtf8(row.label));
        label->set_markup(false);
        label->set_font_px(font_px(0.025));
        label->set_colour(black);
        label->set_wrap(true);
        label->set_alignment(ui::HAlign::left, ui::VAlign::bottom);
        label->setGeometry(page_rect_left(0.015, y - 0.005, 0.14, r / 5));
        add_placed(label);

        auto* input = new ui::TextInput;
        input->setObjectName(QString::fromUtf8(row.key));
        // Every character is taken: the answer rules tell what a text cannot be, beside the
        // input, rather than a filter dropping a character and leaving another number.
        input->set_filter(ui::InputFilter::none);
        input->set_hint(QString::fromUtf8(row.hint));
        input->setAccessibleName(
            QString::fromUtf8(row.key.data(), static_cast<qsizetype>(row.key.size())) +
            QStringLiteral(" in ") + QString::fromUtf8(row.unit));
        input->set_font_px(font_px(0.015));
        input->set_background(white);
        input->setTextMargins(0, 0, 0, 0);
        input->setGeometry(page_rect_centre(0.18, y, 0.12, r / 5));
        // The text is set before the signal is connected. The other way round, building the panel
        // would run number_input for each stored answer and mark the results stale without any
        // edit.
        input->setText(panel_text(answers, row.key));
        connect(input, &QLineEdit::textChanged, this,
                [this, input](const QString& t) { number_input(input, t); });
        add_placed(input);

        // Markup stays on for this label, unlike the others in the panel, because the colour tag
        // in its text has to be interpreted.
        auto* unit = new ui::Label(QStringLiteral("[color=353839]") + QString::fromUtf8(row.unit) +
                                   QStringLiteral("[/color]"));
        unit->set_font_px(font_px(0.02));
        unit->set_colour(black);
        unit->set_wrap(true);
        unit->set_alignment(ui::HAlign::center, ui::VAlign::bottom);
        unit->setGeometry(page_rect_left(0.22 - 0.02, y - 0.005, 0.04, r / 5));
        add_placed(unit);
    }

    const double c = 0.89 - r;
    auto* quality = new ui::ImageButton(answer_text(answers, assessment::keys::chemical_quality));
    quality->setObjectName(QStringLiteral("dropdown"));
    quality->setAccessibleName(QStringLiteral("Gekozen kwaliteitsklasse: ") + quality->text());
    quality->set_font_px(font_px(0.02));
    quality->set_background_image(image("Button_icons", QStringLiteral("dropdown_button1.png")));
    quality->set_tint({1, 1, 0.5, 1});
    quality->set_text_colour({0, 0, 1, 1});
    quality->setGeometry(page_rect_centre(0.18, c, 0.12, r / 3));
    add_placed(quality);
    // Kept so that show_stored_answers can change the class shown without searching the page for
    // this button.
    quality_display_ = quality;

    auto* quality_label = new ui::Label(QStringLiteral("Gekozen\nkwaliteitsklasse"));
    quality_label->set_markup(false);
    quality_label->set_colour(black);
    quality_label->set_wrap(true);
    quality_label->set_alignment(ui::HAlign::left, ui::VAlign::bottom);
    // The box is worked out before the font size, since the room for the text runs from the left
    // edge of this box to 4 pixels before the class display.
    const QRect quality_label_box = page_rect_left(0.015, 0.875 - r, 0.14, 0.05);
    // The long word ends before the class display, on narrow windows too.
    const int room = quality->geometry().left() - 4 - quality_label_box.left();
    quality_label->set_font_px(font_fitting(*quality_label, font_px(0.025), room));
    quality_label->setGeometry(quality_label_box);
    add_placed(quality_label);

    // Notes on unlikely values, in the free band below the variable rows.
    variable_note_ = note_label(font_px(0.015));
    variable_note_->setObjectName(QStringLiteral("variable_note"));
    variable_note_->setGeometry(page_rect_left(0.015, c - 0.125, 0.24, 0.035));
    add_placed(variable_note_);

    // These lines take pixels, so page fractions are multiplied by ph and pw here, while the
    // page_rect functions are given the fractions themselves.
    for (double y : {c + 0.12, c - 0.13, c - 0.48})
        layer_above().add_line(QPointF(-10, y * ph), QPointF(0.27 * pw, y * ph), 2, grey);
    layer_above().add_line(QPointF(0, 0.235 * ph), QPointF(0.26 * pw, 0.235 * ph), 0.5, black);
    layer_above().add_line(QPointF(0.18 * pw, 0.28 * ph), QPointF(0.18 * pw, 0.12 * ph), 0.5,
                           black);
}

// Builds the weighting panel: four aspects with a weight input and a check box each, and a fifth
// row for the sediment emissions with a check box only. It reads asp_weights_ and check_state_,
// which must hold the current values by then.
void ResultPage2::circ_aspect_bar() {
    const double r = r_spacing;

    auto* heading = new ui::Label(QStringLiteral("Circulariteits\naspecten"));
    heading->set_markup(false);
    heading->set_font_px(font_px(0.02));
    heading->set_colour(black);
    heading->set_wrap(true);
    heading->set_alignment(ui::HAlign::left, ui::VAlign::middle);
    // A fixed pixel distance turned into a fraction of the window height: at a height of 900 it is
    // 50 / 3240, about 0.015, which puts the heading at about 0.255.
    const double heading_y = 0.27 - 50.0 / (3.6 * window_size().height());
    heading->setGeometry(page_rect_centre(0.1, heading_y, 0.12, 0.04));
    add_placed(heading);

    auto* weging = new ui::Label(QStringLiteral("Weging"));
    weging->set_markup(false);
    weging->set_font_px(font_px(0.02));
    weging->set_colour(black);
    weging->setGeometry(page_rect_centre(0.22, 0.27 - 10.0 / window_size().height(), 0.07, 0.02));
    add_placed(weging);

    for (int i = 0; i <= 4; ++i) {
        const double y = 0.3 - r - i * r / 5;
        auto* name =
            new ui::Label(i < 4 ? QString::fromUtf8(aspect_labels[static_cast<std::size_t>(i)])
                                : QStringLiteral("Emissies van sediment"));
        name->set_markup(false);
        name->set_font_px(font_px(0.02));
        name->set_colour(black);
        name->set_wrap(true);
        name->set_alignment(ui::HAlign::left, ui::VAlign::bottom);
        name->setGeometry(page_rect_left(0.04, y - 0.005, 0.14, r / 5));
        add_placed(name);

        // The weight input and the check box of a row get the same object name. Code that looks
        // one up must therefore check the widget's type as well as its name.
        const QString id = QString::number(i);
        if (i < 4) {
            auto* weight = new ui::TextInput;
            weight->setObjectName(id);
            weight->set_filter(ui::InputFilter::none);
            weight->setAccessibleName(
                QStringLiteral("Weging ") +
                QString::fromUtf8(aspect_labels[static_cast<std::size_t>(i)]));
            weight->set_font_px(font_px(0.015));
            weight->set_background(white);
            weight->setTextMargins(0, 0, 0, 0);
            weight->setGeometry(page_rect_centre(0.22, y, 0.05, r / 5));
            // Set before connecting, so that showing the current weight does not count as typing
            // one.
            weight->setText(weight_text(asp_weights_[static_cast<std::size_t>(i)]));
            connect(weight, &QLineEdit::textChanged, this,
                    [this, weight](const QString& t) { number_input(weight, t); });
            add_placed(weight);
        }

        auto* box = new ui::CheckBox;
        box->setObjectName(id);
        box->set_colour({1, 0, 0, 1});
        box->setAccessibleName(i < 4
                                   ? QString::fromUtf8(aspect_labels[static_cast<std::size_t>(i)]) +
                                         QStringLiteral(" meetellen")
                                   : QStringLiteral("Emissies van sediment meerekenen"));
        // Must come before setChecked, which Qt ignores on a button that is not checkable.
        box->setCheckable(true);
        // Also set before connecting: a toggled signal at this point would run aspect_check and
        // replace the aspect's weight with 0.25.
        box->setChecked(check_state_[static_cast<std::size_t>(i)] == 1);
        // The sediment switch looks like the four above it.
        box->setGeometry(page_rect_centre(0.017, y, 0.2, r / 4));
        connect(box, &QAbstractButton::toggled, this,
                [this, i](bool ticked) { aspect_check(i, ticked); });
        add_placed(box);
    }

    weights_note_ = note_label(font_px(0.015));
    weights_note_->setObjectName(QStringLiteral("weights_note"));
    weights_note_->setGeometry(page_rect_left(0.015, 0.075, 0.24, 0.04));
    add_placed(weights_note_);
    update_notes();
}

// Recomputes both notes from the current answers and weights. A note that has not been built is
// skipped, and one with nothing to report gets an empty text, so an old remark disappears once its
// cause is gone.
void ResultPage2::update_notes() {
    if (variable_note_) {
        QStringList notes;
        if (auto n = assessment::volume_note(answers())) notes << QString::fromStdString(*n);
        if (auto n = assessment::organic_note(answers())) notes << QString::fromStdString(*n);
        variable_note_->set_text(notes.join(QLatin1Char('\n')));
    }
    if (weights_note_)
        weights_note_->set_text(
            QString::fromStdString(assessment::weights_note(asp_weights_).value_or("")));
}

// Brings the panel inputs, the class display and the notes in line with what is stored. Inputs are
// recognised by object name: an answer key of variable_rows, or a single digit 0 to 3 for a
// weight. Others, such as the "Km?" inputs of the chain editor, are left alone.
void ResultPage2::show_stored_answers() {
    const assessment::ProjectAnswers& answers = this->answers();
    for (const Entry& e : entries()) {
        auto* input = qobject_cast<ui::TextInput*>(e.widget.data());
        if (!input) continue;
        const QString id = input->objectName();
        QString shown;
        bool known = false;
        for (const PanelRow& row : variable_rows)
            if (id == QString::fromUtf8(row.key)) {
                shown = panel_text(answers, row.key);
                known = true;
            }
        // The length is tested first, since an empty object name has no character 0 to look at.
        if (id.size() == 1 && id[0] >= QLatin1Char('0') && id[0] <= QLatin1Char('3')) {
            shown = weight_text(asp_weights_[static_cast<std::size_t>(id.toInt())]);
            known = true;
        }
        if (!known || input->text() == shown) continue;
        // Without the blocker setText would run number_input, which could store the value again,
        // mark the results stale and start a rebalancing.
        const QSignalBlocker quiet(input);
        input->setText(shown);
        // With signals blocked number_input does not clear the refusal of the text just replaced,
        // so it is done here.
        input->show_refusal({});
    }
    if (quality_display_)
        quality_display_->setText(answer_text(answers, assessment::keys::chemical_quality));
    update_notes();
}

// Handles each change of text in a weight, variable or distance input. A text that cannot be read
// puts a refusal beside the input and leaves the stored value in use; an empty text only clears
// the refusal. An accepted new value is stored and marks the results stale, and a fraction then
// adjusts the other fractions.
void ResultPage2::number_input(ui::TextInput* input, const QString& typed) {
    if (!input) return;
    ++number_input_depth_;
    // Lowers the counter on every way out, early returns and exceptions included. The counter goes
    // above 1 when rebalance_fractions sets the text of another input and its signal comes back
    // here.
    struct Depth {
        int& d;
        ~Depth() { --d; }
    } depth{number_input_depth_};

    const QString id = input->objectName();
    const std::string text = typed.toStdString();
    assessment::ProjectAnswers& answers = this->answers();
    static const QStringList weight_ids = {QStringLiteral("0"), QStringLiteral("1"),
                                           QStringLiteral("2"), QStringLiteral("3")};
    if (weight_ids.contains(id)) {
        const auto i = static_cast<std::size_t>(id.toInt());
        if (typed.isEmpty()) {
            input->show_refusal({});
            return;
        }
        const auto reading = assessment::read_number(assessment::weight_rule(), text);
        if (!reading.value) {
            input->show_refusal(refusal_keeping(reading.reason, weight_text(asp_weights_[i]), ""));
            return;
        }
        input->show_refusal({});
        asp_weights_[i] = *reading.value;
        mark_stale();
        update_notes();
        return;
    }
    if (typed.isEmpty()) {
        input->show_refusal({});
        return;
    }

    // The answer the input writes: its own key, or for a distance of the chain editor the
    // "Km_" answer, else the depot or landfill distance.
    std::optional<std::string> key;
    // For "Km?Storten" the part after the prefix is "Storten". Its own distance answer is used
    // when there is one, otherwise the landfill distance; for any other name without its own
    // answer `key` stays empty.
    if (id.startsWith(QLatin1String("Km?"))) {
        const std::string x = id.mid(3).toStdString();
        const std::string km = assessment::distance_answer_key(x);
        if (answers.contains(km))
            key = km;
        else if (x == "Doorgangsdepot")
            key = std::string(assessment::keys::distance_depot);
        else if (x == "Storten")
            key = std::string(assessment::keys::distance_landfill);
    } else {
        key = id.toStdString();
    }
    // A distance input whose answer is not known still reads as a distance.
    const assessment::NumberRule* rule =
        assessment::number_rule(key ? *key : std::string(assessment::keys::distance_landfill));
    if (!rule) return;
    const auto reading = assessment::read_number(*rule, text);
    if (!reading.value) {
        input->show_refusal(refusal_keeping(
            reading.reason, key ? panel_text(answers, *key) : QString(), rule->unit.data()));
        return;
    }
    input->show_refusal({});
    // A readable distance without a known answer is not stored anywhere, but the results still
    // count as stale.
    if (!key) {
        mark_stale();
        return;
    }
    const Value stored = assessment::stored_form(text, *reading.value);
    // The same value again changes nothing ("1,5" over a stored 1.5); for a fraction only
    // the same text, since a number stored by a rebalancing asks for another rebalancing.
    const auto before = answers.find(*key);
    if (before) {
        // A rebalancing stores fractions as numbers, so for a whole-number rule a number in
        // `before` never counts as the same. Other answers are compared by the value they read as,
        // whatever their notation.
        const bool same =
            rule->whole ? is_text(*before) && is_text(stored) && text_of(*before) == text_of(stored)
                        : assessment::read_number(*rule, *before).value == reading.value;
        if (same) return;
    }
    answers.put(*key, stored);
    mark_stale();

    // Setting the other inputs' texts leads back here, one level deeper each time. From the fourth
    // level on a fraction is still stored but no longer rebalances, which bounds the recursion.
    if (id.contains(QLatin1String("fractie")) && number_input_depth_ <= 3)
        rebalance_fractions(*key, *reading.value);
    update_notes();
}

// Expects the typed value to be stored already. With 40/30/30 for sand/silt/clay, typing sand 60
// stores 60/30/10 and sets the clay input to "10". That runs number_input for clay, whose
// rebalancing gives 60/30/10 again, so no text differs and the chain ends.
void ResultPage2::rebalance_fractions(const std::string& key, double typed) {
    assessment::ProjectAnswers& answers = this->answers();
    // Until all four fractions are present nothing is adjusted, so a user filling in the first
    // ones does not see them change.
    for (std::string_view k : fraction_keys)
        if (!answers.contains(k)) return;
    try {
        if (key != assessment::keys::organic) {
            // All three shares are read before any is written, so one that cannot be read leaves
            // the three as they were.
            const SoilShares stored{answers.get_whole(assessment::keys::sand),
                                    answers.get_whole(assessment::keys::silt),
                                    answers.get_whole(assessment::keys::clay)};
            const SoilShares s = rebalance(key, static_cast<long long>(typed), stored);
            answers.put(assessment::keys::sand, static_cast<double>(s.sand));
            answers.put(assessment::keys::silt, static_cast<double>(s.silt));
            answers.put(assessment::keys::clay, static_cast<double>(s.clay));
        }
        // The organic share is only capped at 100; it takes no part in the sum of sand, silt and
        // clay.
        answers.put(assessment::keys::organic,
                    std::min(100.0, answers.get_number(assessment::keys::organic)));
    } catch (const ValueError&) {
        return;  // a fraction that is not a number is left for the refresh to report
    }
    for (std::string_view k : fraction_keys) {
        for (const Entry& e : entries()) {
            auto* input = qobject_cast<ui::TextInput*>(e.widget.data());
            if (!input || input->objectName() != QString::fromUtf8(k)) continue;
            const QString shown = QString::number(answers.get_whole(k));
            // Signals are deliberately left on here, unlike in show_stored_answers, so each
            // changed input passes through number_input, which also clears a refusal it was
            // showing. Equal texts are skipped, which lets the mutual updates come to rest.
            if (input->text() != shown) input->setText(shown);
        }
    }
}

// Keeps check_state_ and the weights together when a box changes. Indices 0 to 3 are the aspects,
// of which at least one stays ticked; index 4 is the sediment switch, which has no weight and may
// always be turned off.
void ResultPage2::aspect_check(int index, bool ticked) {
    const auto i = static_cast<std::size_t>(index);
    if (ticked) {
        check_state_[i] = 1;
        // Ticking always starts from 0.25. A weight of 0.4 that is unticked and ticked again does
        // not come back.
        if (index < 4) asp_weights_[i] = 0.25;
        mark_stale();
        return;
    }
    // The states are 0 or 1 and this one is not cleared yet, so a sum of 1 means the last ticked
    // aspect is being unticked. With 0, 1, 0, 0 and index 1 the box is ticked again, and its
    // weight becomes 0.25.
    if (index < 4 && check_state_[0] + check_state_[1] + check_state_[2] + check_state_[3] == 1) {
        for (const Entry& e : entries()) {
            auto* box = qobject_cast<ui::CheckBox*>(e.widget.data());
            if (box && box->objectName() == QString::number(index)) {
                box->setChecked(true);  // runs this handler for the tick
                return;
            }
        }
        // Reached when no such box is among the entries: the state and weight are then restored
        // directly, without a signal.
        aspect_check(index, true);
        return;
    }
    check_state_[i] = 0;
    // An unticked aspect keeps its place in the weights with 0, so the indices of the others do
    // not shift.
    if (index < 4) asp_weights_[i] = 0.0;
    mark_stale();
}

}  // namespace slik::screens
