// The chain editor: the steps of one application's chain with their alternatives,
// distance inputs and info buttons, in the left panel of the results page.

#include "assessment/application_chains.hpp"
#include "assessment/explanation_text.hpp"
#include "assessment/label_explanation.hpp"
#include "assessment/project_answers.hpp"
#include "common/diagnostic_log.hpp"
#include "screens/ui/popup.hpp"
#include "screens/ui/progress_bar.hpp"
#include "screens/results/label_detail.hpp"
#include "screens/results/page_rules.hpp"
#include "screens/results/result_page.hpp"
#include "screens/ui/dropdown.hpp"
#include "screens/ui/image_button.hpp"
#include "screens/ui/label.hpp"
#include "screens/ui/stretch_image.hpp"
#include "screens/ui/text_input.hpp"

#include <QFontMetrics>
#include <QSignalBlocker>

#include <algorithm>

namespace slik::screens {

namespace {

// Colour components run from 0 to 1, with the opacity last.
constexpr ui::Rgba black{0, 0, 0, 1};
constexpr ui::Rgba white{1, 1, 1, 1};
constexpr ui::Rgba line_grey{0.5, 0.5, 0.5, 1};
constexpr ui::Rgba share_grey{0.2, 0.2, 0.2, 1};

// Shown in place of a share whose step has been replaced, until a new computation has covered the
// chain as it now stands.
const QString share_after_refresh = QStringLiteral("aandeel na Ververs score");

// Finds the share computed for the step at chain position `q`. A null explanation gives null, and
// so does a position without a share. A stage with an empty `position` matches no `q`, so it is
// passed over here; `keten_popup` lists those stages below the chain.
const assessment::StepShare* share_at(const assessment::LabelExplanation* e, std::size_t q) {
    if (!e) return nullptr;
    for (const assessment::StepShare& s : e->steps)
        if (s.position == q) return &s;
    return nullptr;
}

// The share of a step as the last computation found it; a step changed since then has none
// until the next refresh.
QString share_line(const assessment::StepShare& s, const std::string& step_now) {
    // Position alone is not enough: after a replacement the old share still sits at the same
    // position, and only the differing name shows that it belongs to another step.
    if (s.name != step_now) return share_after_refresh;
    return QString::fromStdString(assessment::step_share_line(s));
}

// Builds the choices for one step from the steps of its kind, in their given order and with
// shortened names. The whole chain is needed because one alternative depends on a step elsewhere
// in it. An empty result leaves the step without a list to choose from.
std::vector<QString> alternatives_of(const std::vector<std::string>& chain,
                                     const std::string& step) {
    std::vector<QString> out;
    // "Tractor met pomp" is offered only in a chain that also has the step "Op de kant"; the name
    // must match in full.
    const bool on_the_bank = std::find(chain.begin(), chain.end(), "Op de kant") != chain.end();
    for (std::string_view alternative : assessment::alle_stappen(assessment::step_kind(step))) {
        if (alternative == "Tractor met pomp" && !on_the_bank) continue;
        out.push_back(short_step_name(QString::fromUtf8(alternative)));
    }
    return out;
}

}  // namespace

// Must run before the new editor is built, since it empties the two lists that `keten_popup` fills
// again. `new_steps` is the length of the chain to come and sets how much of the old drawing is
// painted over.
void ResultPage2::clear_previous_editor(std::size_t new_steps) {
    // The previous editor's widgets go entirely: nothing of a longer chain stays visible or
    // pressable below a shorter one.
    for (auto& w : editor_widgets_) {
        if (!w) continue;
        // `deleteLater` acts only once control is back in the event loop. Hiding and detaching
        // take the widget off the page at once, so old and new editors are not on it together.
        w->hide();
        w->setParent(nullptr);
        w->deleteLater();
    }
    editor_widgets_.clear();
    for (auto& list : editor_lists_)
        if (list) list->deleteLater();
    editor_lists_.clear();

    const double ph = page_h();
    const double pw = width();
    // Heights count upwards from the bottom of the page. The white area starts at 0.35 and ends
    // 0.03 above the centre of the last new step. With four steps the fraction is 0.30 - 0.15 =
    // 0.15, so it reaches 0.50 while the last step stands at 0.47. It covers connecting lines left
    // there by a longer chain; those are drawn on the layer and do not go with the widgets.
    const double height_fraction = 0.30 - 0.05 * (static_cast<double>(new_steps) - 1.0);
    layer_behind().add_filled_rectangle(QPointF(0.01 * pw, 0.35 * ph),
                                        QPointF(0.21 * pw, (0.35 + height_fraction) * ph), white);
}

// Rebuilds the editor for one application from its stored chain: old widgets go, then each step
// gets a button with a list, and where it applies a distance input, an info button, a share and a
// line to the next step. A choice in a list is written straight back to the stored chain.
void ResultPage2::keten_popup(const QString& application) {
    const std::string a = application.toStdString();
    // A reference to the stored chain, not a copy, so the editor shows earlier choices again when
    // it is reopened.
    std::vector<std::string>& chain = ketens()[assessment::template_index(a)];
    const std::size_t n = chain.size();
    clear_previous_editor(n);

    const double R = r_spacing;
    const double ph = page_h();
    const double pw = width();
    // The chain must hold at least one step. Its last step serves as the key of the chain: it goes
    // into the list names below and comes back in `replace_keten`.
    const std::string last = chain.back();
    const assessment::ProjectAnswers& answers = this->answers();

    // Every widget of the editor has to pass through here: what is not recorded is neither removed
    // by the next `clear_previous_editor` nor counted when the chain is brought into view.
    const auto keep = [this](QWidget* w) {
        add_placed(w);
        editor_widgets_.emplace_back(w);
    };
    // Null for an application that is not scored, and also when the explanation fails or lacks it;
    // the editor then works without share labels. The pointer is used only while this method runs,
    // and no handler below captures it.
    const assessment::LabelExplanation* explanation =
        assessment::is_scored(a) ? explanation_of(*host_.refresh, a) : nullptr;
    // The share stands on the connecting line below its step, on a white ground that
    // interrupts the line.
    const auto share_label = [&](const QString& line, double y, const QString& id) {
        auto* label = new ui::Label(line);
        label->setObjectName(id);
        label->set_markup(false);
        label->set_font_px(font_px(0.013));
        label->set_colour(share_grey);
        label->setAutoFillBackground(true);
        QPalette palette = label->palette();
        palette.setColor(QPalette::Window, Qt::white);
        label->setPalette(palette);
        // The box starts with height zero at the wanted centre and is then fitted around the text:
        // the width is that of the text plus 8 pixels, but no more than the box. `setLeft` leaves
        // the right edge where it was, so the width has to be set after it; the same holds for
        // `setTop` and the height.
        QRect box = page_rect_centre(0.11, y, 0.2, 0);
        const QFontMetrics fm(label->font());
        const int w = std::min(box.width(), fm.horizontalAdvance(line) + 8);
        box.setLeft(box.center().x() - w / 2);
        box.setWidth(w);
        box.setTop(box.top() - fm.height() / 2);
        box.setHeight(fm.height());
        label->setGeometry(box);
        return label;
    };

    // Which application the steps below belong to.
    auto* heading = new ui::Label(QStringLiteral("Keten van ") + application);
    heading->setObjectName(QStringLiteral("keten_kop"));
    heading->set_markup(false);
    heading->set_font_px(font_px(0.022));
    heading->set_colour(black);
    heading->set_bold(true);
    heading->setGeometry(page_rect_centre(0.11, 0.62 + 0.04, 0.21, 0.025));
    keep(heading);

    // Steps run downwards from 0.62, each 0.05 lower than the one before, so the third stands at
    // 0.52.
    for (std::size_t q = 0; q < n; ++q) {
        const std::string s = chain[q];
        const QString step = QString::fromStdString(s);
        const double y = 0.62 - 0.05 * static_cast<double>(q);
        const std::vector<QString> alternatives = alternatives_of(chain, s);
        const bool transport = is_transport_step(step);

        // The list belongs to the window and is recorded in `editor_lists_`, apart from the placed
        // widgets. It is therefore left out of the area that is scrolled into view at the end.
        auto* list = new ui::DropDown(window());
        // The name carries the key of the chain and the position, joined by a question mark; the
        // handler for a choice takes both from it again.
        list->setObjectName(QString::fromStdString(last) + QStringLiteral("?") +
                            QString::number(q));
        list->setAccessibleName(QStringLiteral("Keuzes voor stap ") + QString::number(q + 1));
        for (const QString& alternative : alternatives) {
            ui::ImageButton* item = list->add_item(alternative, font_px(0.04));
            item->setObjectName(alternative);
            item->set_font_px(font_px(0.015));
            item->set_text_colour(black);
            item->set_tint(white);
            item->set_background_image(
                image("Button_icons", QStringLiteral("dropdown_button1.png")));
            connect(item, &QAbstractButton::clicked, list,
                    [list, alternative] { list->select(alternative); });
        }
        editor_lists_.emplace_back(list);

        auto* button = new ui::ImageButton(step);
        button->setObjectName(QStringLiteral("dropdown2"));
        button->set_font_px(font_px(0.015));
        button->set_background_image(image("Button_icons", QStringLiteral("dropdown_button2.png")));
        button->set_text_colour(black);
        button->set_tint(q == 0 ? ui::Rgba{0.1, 0.1, 0.1, 0.5} : white);
        button->setGeometry(page_rect_centre(0.11, y, 0.19, R / 4));
        // A transport step gets a narrower button that leaves room for the distance input beside
        // it. Its height is a fixed 50 pixels around the step's centre, whatever the page height,
        // and replaces the geometry set above.
        if (transport) {
            button->setText(short_step_name(step));
            QRect g = page_rect_centre(0.11, y, 0.07, 0);
            g.setTop(g.top() - 25);
            g.setHeight(50);
            button->setGeometry(g);
            button->set_tint({1, 1, 1, 0.3});
            button->setObjectName(QStringLiteral("transport"));
        }
        // Step names can hold line breaks for the button's layout; the accessible texts need them
        // as one line.
        const QString step_words = QString(step).replace(QLatin1Char('\n'), QLatin1Char(' '));
        button->setAccessibleName(
            QStringLiteral("Stap %1 van %2: %3").arg(q + 1).arg(application, step_words));
        if (!alternatives.empty())
            button->setAccessibleDescription(QStringLiteral("Kies een andere stap"));
        // Guarded pointers, because the handlers below may outlive the widgets: once a widget is
        // deleted its pointer reads null and the handler skips it.
        QPointer<ui::ImageButton> step_button = button;
        QPointer<ui::Label> share;
        // Three cases: a share found for this position is shown, a position the explanation does
        // not cover says so, and without an explanation there is no label. The offset of 0.026
        // puts it about halfway to the next step, 0.05 lower.
        if (const assessment::StepShare* s_share = share_at(explanation, q))
            share = share_label(share_line(*s_share, s), y - 0.026,
                                QStringLiteral("aandeel:") + QString::number(q));
        else if (explanation)
            share = share_label(QStringLiteral("niet apart berekend"), y - 0.026,
                                QStringLiteral("aandeel:") + QString::number(q));
        if (!alternatives.empty()) {
            const QString list_id = list->objectName();
            // The handler copies `share`, so the label has to exist before this connection is
            // made.
            connect(list, &ui::DropDown::selected, this,
                    [this, step_button, list_id, share](const QString& v) {
                        if (step_button) step_button->setText(v);
                        if (share) share->set_text(share_after_refresh);
                        // The last question mark is the separator, so one inside the step name
                        // does no harm. A name ending in "?2" gives everything before it as the
                        // key and 2 as the position.
                        const auto mark = list_id.lastIndexOf(QLatin1Char('?'));
                        const std::string l = list_id.left(mark).toStdString();
                        const auto position =
                            static_cast<std::size_t>(list_id.mid(mark + 1).toInt());
                        assessment::replace_keten(ketens(), l, position, v.toStdString());
                        mark_stale();
                    });
        }
        connect(button, &QAbstractButton::clicked, list, [list, step_button] {
            if (step_button) list->open(step_button);
        });

        if (transport) {
            // A distance belongs to where the transport goes, so its key comes from the step after
            // it. A transport at the end of the chain has an empty next step.
            const std::string next = q + 1 < n ? chain[q + 1] : std::string();
            const std::string key = transport_destination(next);
            auto* input = new ui::TextInput;
            input->setObjectName(QStringLiteral("Km?") + QString::fromStdString(key));
            input->set_filter(ui::InputFilter::none);
            input->set_hint(QStringLiteral("Afstand"));
            input->setAccessibleName(
                QStringLiteral("Afstand in km voor stap %1 van %2").arg(q + 1).arg(application));
            input->set_font_px(font_px(0.015));
            input->set_background(white);
            input->setTextMargins(0, 0, 0, 0);
            input->setGeometry(page_rect_centre(0.185, y, 0.07, R / 5));
            // Connected before the prefill below, which is why that text has to be set with the
            // signals blocked.
            connect(input, &QLineEdit::textChanged, this,
                    [this, input](const QString& t) { number_input(input, t); });
            // Without a stored distance the field stays empty and shows its hint.
            if (const auto prefill = prefill_distance(answers, key, next)) {
                // The prefilled text is the stored answer: it must change nothing.
                const QSignalBlocker block(input);
                input->setText(*prefill);
            }
            keep(input);

            auto* unit = new ui::Label(QStringLiteral("[color=353839]km[/color]"));
            unit->setObjectName(QStringLiteral("Km"));
            unit->set_font_px(font_px(0.02));
            unit->set_colour(black);
            unit->setGeometry(page_rect_centre(0.21, y, 0.02, R / 5));
            keep(unit);
        }
        keep(button);

        // The info mark is a picture with a fully transparent button of the same size on top,
        // which takes the click. Steps with "verbetering" in their name get neither.
        if (s.find("verbetering") == std::string::npos) {
            auto* mark = new ui::StretchImage;
            mark->setObjectName(step);
            mark->set_source(image("Button_icons", QStringLiteral("info_logo.jpg")));
            mark->setAccessibleName(QStringLiteral("i"));
            mark->setGeometry(page_rect_centre(0.235, y, R / 4, R / 4));
            keep(mark);

            auto* info = new ui::ImageButton;
            info->setObjectName(QStringLiteral("Km") + step);
            info->set_plain_look();
            info->set_tint({1, 1, 1, 0});
            info->setGeometry(mark->geometry());
            info->setAccessibleName(QStringLiteral("Catalogus openen bij ") + step_words);
            connect(info, &QAbstractButton::clicked, this, [this, info] {
                // The button itself is handed over, and its object name tells which step was
                // meant. Without a handler the click is only logged, with the two letters "Km" cut
                // off the name.
                if (host_.step_to_catalogus_open)
                    host_.step_to_catalogus_open(info);
                else
                    diagnostic_log().info("Catalogus openen bij {}",
                                          info->objectName().mid(2).toStdString());
            });
            keep(info);
        }

        // `share_label` only builds the label; each caller has to keep it.
        if (share) keep(share);

        if (q + 1 < n) {
            // The line runs from this button's lower edge to about the upper edge of the next one.
            // With a button height of 0.03 it starts at y - 0.015 and ends near y - 0.035, where a
            // button of that height centred at y - 0.05 begins. The last step has no line.
            const double h = button->height() / ph;
            layer_behind().add_line(QPointF(0.11 * pw, (y - h / 2) * ph),
                                    QPointF(0.11 * pw, (y + h / 3.1 - 1.0 / 22.2) * ph), 2,
                                    line_grey);
        }
    }

    // A stage that the editor does not show (the transport of "Op de kant") is told below
    // the chain, so that the shares shown still add up to the whole.
    if (explanation) {
        // Starts one text line below the share of the last step: for four steps 0.47 - 0.026 -
        // 0.014 = 0.43. Each further stage goes 0.014 lower.
        double y = 0.62 - 0.05 * static_cast<double>(n - 1) - 0.026 - 0.014;
        for (const assessment::StepShare& s : explanation->steps) {
            if (s.position) continue;
            std::string name = s.name;
            std::replace(name.begin(), name.end(), '\n', ' ');
            keep(share_label(QString::fromStdString("vaste stap " + name + ": " +
                                                    assessment::step_share_line(s)),
                             y, QStringLiteral("aandeel:vast")));
            y -= 0.014;
        }
    }

    // The whole chain comes into view, none of its steps behind the floating buttons.
    QRect span;
    for (const auto& w : editor_widgets_)
        if (w && !w->geometry().isEmpty()) span = span.united(w->geometry());
    if (!span.isEmpty()) bring_into_view(span);
}

}  // namespace slik::screens
