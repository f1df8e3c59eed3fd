/*
 * Draws a three-step questionnaire on one page widget and keeps what is filled in as project
 * answers. count_ (0 to 2) says which step is drawn; the forward and back buttons change it and
 * rebuild the whole page, so answers_ is what lasts from one drawing to the next, while the widget
 * pointers are reset each time. Typed text is stored at every change, under the option label that
 * the input's placement is matched to. A chosen class lives in its button's caption until the
 * forward step stores it. On the last step a usable number also goes through a calculation that
 * gets the page itself, so storing one answer can lead to other inputs and the marker being
 * written. Stepping past the last step hands control to the host's screens.
 */
#include "screens/questionnaire/bagger_pagina.hpp"

#include "assessment/answer_check.hpp"
#include "assessment/answer_rules.hpp"
#include "assessment/project_answers.hpp"
#include "assets/class_strip.hpp"
#include "assets/texture_triangle.hpp"
#include "common/errors.hpp"
#include "screens/questionnaire/option_association.hpp"
#include "screens/questionnaire/questionnaire_content.hpp"
#include "screens/ui/cursor.hpp"
#include "screens/ui/dropdown.hpp"
#include "screens/ui/image_button.hpp"
#include "screens/ui/keyboard.hpp"
#include "screens/ui/label.hpp"
#include "screens/ui/stretch_image.hpp"
#include "screens/ui/text_input.hpp"
#include "screens/ui/window_events.hpp"

#include <QDir>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QSignalBlocker>

#include <algorithm>
#include <cmath>

namespace slik::screens {

namespace keys = assessment::keys;
using ui::Box;
using ui::Centre;
using ui::HAlign;
using ui::Rgba;
using ui::VAlign;

namespace {

const Rgba black{0, 0, 0, 1};
const Rgba bright_green{0, 1, 0, 1};
const Rgba dark_green{0, 0.5, 0, 1};
const Rgba heading_green{0.005, 0.25, 0.16, 1};
const Rgba blue_text{0, 0, 1, 1};
const Rgba frame_blue{0, 0, 0.7, 1};
const Rgba marker_red{1, 0, 0, 1};
const Rgba note_orange{0.72, 0.3, 0.0, 1};
const Rgba chosen_blue{0.0, 0.35, 0.8, 1};

// The text an answer shows in its input.
QString text_form(const Value& v) {
    // Text comes first because number_input stores an entry it cannot read as typed text; that has
    // to reappear unchanged. A value that is neither text nor number shows as an empty input.
    if (is_text(v)) return QString::fromStdString(text_of(v));
    if (is_number(v)) return QString::fromStdString(assessment::shown_number(number_of(v)));
    return {};
}

// Why a stored answer cannot be used, as its input tells it; empty when it can.
QString refusal_of(std::string_view key, const Value& answer) {
    // A key without a number rule has no ground for refusal, and an empty answer counts as not
    // filled in rather than wrong.
    const assessment::NumberRule* rule = assessment::number_rule(key);
    if (!rule || is_empty(answer)) return {};
    return QString::fromStdString(assessment::read_number(*rule, answer).reason);
}

// The label is created without a parent or a place; each caller passes it to add().
ui::Label* make_label(const QString& text, int font_px, Rgba colour) {
    auto* label = new ui::Label(text);
    label->set_font_px(font_px);
    label->set_colour(colour);
    return label;
}

// on_mouse_pos uses these captions to tell the navigation buttons, which change tint under the
// pointer, from buttons that change picture. dd_refresh writes the same three captions, so a new
// wording there has to be repeated here.
bool is_navigation_text(const QString& t) {
    return t == QLatin1String("Volgende") || t == QLatin1String("Vorige") ||
           t == QLatin1String("Berekenen");
}

// A wrapped option label grows upward from its one-line position, so that a second line
// does not run into the input below it.
void grow_upward(ui::Label* label) {
    // Needs the label's final geometry, so it has to run after add(). With a line of 20 px and a
    // text of 40 px the limit of 30 is passed; for a label centred at y 300 the bottom becomes 300
    // + 10 + 2 = 312 and the top 312 - 40 - 4 = 268. A one-line text of 20 px stays where it is.
    const int line = label->line_height();
    const int text = label->text_height();
    if (text <= line * 3 / 2) return;
    const QRect g = label->geometry();
    const int bottom = g.center().y() + line / 2 + 2;
    label->setGeometry(g.left(), bottom - text - 4, g.width(), text + 4);
}

// The lowest a picture may reach: clear of the two buttons along the bottom edge.
int above_bottom_buttons(QSize window) {
    // The buttons are centred at 0.05 of the height and are 0.05 high, so half of that, 0.025,
    // comes on top, plus a gap of 0.008. In a window 1000 px high the limit is y = 917, counted
    // from the top as Qt does.
    return static_cast<int>(std::lround((1.0 - 0.05 - 0.025 - 0.008) * window.height()));
}

// Works in window coordinates, because that is how the pointer position arrives. A null or hidden
// widget counts as not under the pointer.
bool under(const QWidget* w, QPoint window_pos) {
    if (!w || !w->isVisible()) return false;
    return ui::window_rect(*w).contains(window_pos);
}

}  // namespace

// The order matters: dd_refresh reads the clock's owner host_, count_, the window size and
// answers_, so it comes after all of them are set.
BaggerPagina::BaggerPagina(BaggerPaginaHost host, QWidget* parent)
    : ui::FloatPage(parent), host_(std::move(host)) {
    setObjectName(QStringLiteral("Bagger"));
    // Later code schedules on host_.clock without a null check, so a host that brings no clock
    // gets the system one here.
    if (!host_.clock) host_.clock = &ui::system_clock();
    set_background({1, 1, 1, 1});
    resize(window_size());
    pointer_width_ = window_size().width();
    count_ = 0;
    answers_ = std::make_shared<assessment::ProjectAnswers>();
    dd_refresh();
    window_events_ = new ui::WindowEvents(window(), this);
    connect(window_events_, &ui::WindowEvents::pointer_moved, this,
            [this](QPoint p) { on_mouse_pos(p); });
}

// The timers' callbacks use this page, so they are cancelled with it. The drop-down lists are
// created with the window as parent and would outlive the page unless they are deleted here.
BaggerPagina::~BaggerPagina() {
    for (auto& t : trp_) t.cancel();
    hand_later_.cancel();
    ibeam_later_.cancel();
    for (auto& list : lists_)
        if (list) list->deleteLater();
}

QString BaggerPagina::image(const char* name) const {
    return QDir(host_.image_dir).filePath(QString::fromUtf8(name));
}

// Throws away the current widgets and builds the page for count_ anew, filling it from answers_.
// Every page change ends here, so a widget pointer kept from before the call must not be used
// after it.
void BaggerPagina::dd_refresh() {
    clear_widgets();
    layer_behind().clear();
    layer_above().clear();
    for (auto& list : lists_)
        if (list) {
            // deleteLater takes effect when control is back in the event loop. Until then the old
            // list is hidden and loses its name, so that it is neither seen nor found in place of
            // the new list of the same name.
            list->hide();
            list->setObjectName(QString());
            list->deleteLater();
        }
    lists_.clear();
    // These point at widgets that have just been cleared. Rows and pages that do not fill them
    // again must read as null, since number_input's helpers, eventFilter and draw_marker test for
    // that.
    inputs_ = {};
    notes_ = {};
    class_buttons_ = {};
    class_pictures_ = {};
    contamination_button_ = nullptr;
    triangle_ = nullptr;

    const QSize window = window_size();
    const auto fh = [&](double f) { return ui::font_px_of_height(f, window); };
    const auto fw = [&](double f) { return ui::font_px_of_width(f, window); };
    const QuestionnairePage& page = questionnaire_pages().at(static_cast<std::size_t>(count_));

    menu_ = ui::make_navigation_menu(*this, image("menu_button.png"), black, host_.show_screen);
    lists_.push_back(menu_.list);

    // The value 2 selects number inputs for this page; any other value draws the class choices,
    // which take their options from page index 1 whatever count_ is.
    if (quantify_.at(static_cast<std::size_t>(count_)) == 2)
        draw_text_inputs(static_cast<std::size_t>(count_));
    else
        draw_class_choices();

    auto make_nav = [&](const QString& text, const char* name) {
        auto* b = new ui::ImageButton(text);
        b->setObjectName(QString::fromUtf8(name));
        b->set_standard_look();
        b->set_tint(bright_green);
        b->set_font_px(fw(0.02));
        return b;
    };
    // The last page has its own caption but the same object name and the same handler: choice()
    // itself finds out that there is no further page.
    forward_ = make_nav(count_ == 2 ? QStringLiteral("Berekenen") : QStringLiteral("Volgende"),
                        "volgende");
    back_ = make_nav(QStringLiteral("Vorige"), "vorige");
    connect(forward_, &ui::ImageButton::clicked, this, [this] { choice(); });
    connect(back_, &ui::ImageButton::clicked, this, [this] { vorige(); });

    if (count_ == 2) draw_physical_page();

    auto* heading = make_label(
        QStringLiteral("[b]") + QString::fromUtf8(page.question) + QStringLiteral("[/b]"),
        fh(0.045), heading_green);
    heading->setObjectName(QStringLiteral("question"));
    heading->set_wrap(true);
    heading->set_alignment(HAlign::left, VAlign::bottom);
    auto* explanation = make_label(QString::fromUtf8(page.message), fh(0.025), black);
    explanation->setObjectName(QStringLiteral("message"));
    explanation->set_wrap(true);
    explanation->set_alignment(HAlign::left, VAlign::top);
    auto* title = make_label(QString::fromUtf8(page.title), fh(0.08), black);
    title->setObjectName(QStringLiteral("title"));

    add(title, {{0.5, 0.95}, std::nullopt});
    // The right column begins at 0.45 W (page 2's class labels), 0.48 W (page 3's frame) and
    // 0.5 W (page 1's labels): the heading wraps before the first of them on every page, so
    // that it never runs into the column on a narrow screen.
    add(heading, {{0.03 + 0.205, 0.85}, Box{0.41, 0.2}});
    // Placements are fractions of the window, with y counted from the bottom edge. This text spans
    // 0.03 to 0.43 across and 0.2 to 0.7 up, so it begins below the heading, whose box ends at
    // 0.75.
    add(explanation, {{0.23, 0.45}, Box{0.4, 0.5}});
    add(forward_, {{0.9, 0.05}, Box{0.2, 0.05}});
    add(back_, {{0.1, 0.05}, Box{0.2, 0.05}});

    if (triangle_) {
        // The explanation runs lower than the triangle's box begins; the triangle starts
        // below the text (its marker follows the picture wherever it is drawn).
        const int text_bottom = explanation->geometry().top() + explanation->text_height();
        // Example: a window 900 px high gives a gap of 15. If the text ends at 600 and the
        // triangle's box runs from 590 to 800, the box now starts at 615 and is 185 high: the top
        // moves down and the bottom stays in place to within a pixel. The height never drops under
        // 10. A marker must be drawn after this, because draw_marker reads the geometry set here.
        const int gap = window.height() / 60;
        const QRect g = triangle_->geometry();
        if (text_bottom + gap > g.top())
            triangle_->setGeometry(g.left(), text_bottom + gap, g.width(),
                                   std::max(10, g.bottom() - text_bottom - gap));
    }

    update_notes();
    focus_page();
    // canvas_refresh compares against this size, so a resize event that reports the size just
    // drawn does nothing.
    prev_window_ = window;
    // dd_refresh runs at every page change, so the flag keeps the resize handler to one
    // connection. With more, each resize would run canvas_refresh several times.
    if (!size_handler_attached_) {
        size_handler_attached_ = true;
        auto* events = new ui::WindowEvents(this->window(), this);
        connect(events, &ui::WindowEvents::resized, this, [this](QSize s) { canvas_refresh(s); });
    }
}

// Answers can have changed while the page was hidden, so the existing widgets are filled again.
// focus_page does nothing on a hidden page, which is why the focus is also set here and not just
// in dd_refresh.
void BaggerPagina::showEvent(QShowEvent* event) {
    ui::FloatPage::showEvent(event);
    show_stored_answers();
    focus_page();
}

// Brings the existing widgets in line with answers_ without rebuilding the page.
void BaggerPagina::show_stored_answers() {
    const std::size_t page = static_cast<std::size_t>(count_);
    if (quantify_.at(page) == 2) {
        const auto& options = questionnaire_pages().at(page).options;
        for (std::size_t i = 0; i < options.size(); ++i) {
            ui::TextInput* input = inputs_.at(i);
            if (!input) continue;
            const auto answer = answers_->find(options[i].label);
            const QString stored = answer ? text_form(*answer) : QString();
            input->show_refusal(answer ? refusal_of(options[i].label, *answer) : QString());
            // setText would clear the selection and move the cursor to the end, so an input that
            // already shows the stored text is left alone.
            if (input->text() == stored) continue;
            // Without the blocker setText would emit textChanged and run number_input, which would
            // store the displayed form back over the answer and, on the last page, start the
            // triangle calculation.
            const QSignalBlocker quiet(input);
            input->setText(stored);
        }
    }
    if (contamination_button_)
        contamination_button_->setText(
            text_form(answers_->find(keys::physical_contamination).value_or(Value{})));
    // A marker on the triangle stands where the stored fractions put it.
    if (count_ == 2 && !layer_above().empty()) {
        // On the last page layer_above holds just the marker, so a layer that is not empty means a
        // marker was drawn earlier. It moves to the stored fractions, or goes away when these
        // cannot be read as numbers.
        try {
            draw_marker(static_cast<double>(answers_->get_whole(keys::sand)),
                        static_cast<double>(answers_->get_whole(keys::clay)));
        } catch (const ValueError&) {
            layer_above().clear();
        }
    }
    update_notes();
}

// Builds one row per option. The index i ties together the option, its position, inputs_ and
// notes_, so all of them must have room for every option of the page.
void BaggerPagina::draw_text_inputs(std::size_t page_index) {
    const QSize window = window_size();
    const auto fh = [&](double f) { return ui::font_px_of_height(f, window); };
    const auto& options = questionnaire_pages().at(page_index).options;
    for (std::size_t i = 0; i < options.size(); ++i) {
        // A larger y stands lower on the page. With y = 0.3 the input, unit and note are centred
        // at 0.67 and the option's label at 0.73, just above them. associate() works from these
        // placements to find the option of an input, so moving a label or an input can change
        // which answer a number is stored under.
        const double y = button_positions_y_.at(i);
        const QuestionOption& option = options[i];
        auto* input = new ui::TextInput();
        input->setObjectName(QString::number(i));
        // Every character is taken: the answer rules tell what a text cannot be, beside the
        // input, rather than a filter dropping a character and leaving another number.
        input->set_filter(ui::InputFilter::none);
        input->set_font_px(fh(0.02));
        input->set_background({1, 1, 1, 1});
        input->set_hint(QString::fromUtf8(option.hint));
        input->setAccessibleName(QString::fromUtf8(option.label) + QStringLiteral(" in ") +
                                 QString::fromUtf8(option.unit));
        // The stored text is set before textChanged is connected, so restoring an answer is not
        // taken for typing.
        if (const auto answer = answers_->find(option.label)) {
            input->setText(text_form(*answer));
            input->show_refusal(refusal_of(option.label, *answer));
        }
        // textChanged, unlike textEdited, also fires when code sets the text. That is how a value
        // put in by write() gets checked and stored like a typed one.
        connect(input, &QLineEdit::textChanged, this,
                [this, input](const QString& text) { number_input(input, text); });
        add(input, {{button_positions_x_.at(i), 0.97 - y}, Box{0.2, 0.05}});
        inputs_.at(i) = input;

        auto* unit = new ui::Label(QStringLiteral("[color=353839]") +
                                   QString::fromUtf8(option.unit) + QStringLiteral("[/color]"));
        unit->set_font_px(fh(0.02));
        add(unit, {{0.66, 0.97 - y}, std::nullopt});

        // A note on an unlikely value stands right of the input and its unit.
        auto* note = make_label(QString(), fh(0.02), note_orange);
        note->setObjectName(QStringLiteral("note") + QString::number(i));
        note->set_markup(false);
        note->set_wrap(true);
        note->set_alignment(HAlign::left, VAlign::middle);
        add(note, {{0.855, 0.97 - y}, Box{0.27, 0.06}});
        notes_.at(i) = note;

        auto* label = make_label(QString::fromUtf8(option.label), fh(0.032), black);
        label->setObjectName(QStringLiteral("option") + QString::number(i));
        label->set_wrap(true);
        label->set_alignment(HAlign::left, VAlign::middle);
        // Without a size of its own the label is as wide as the window; centred at 1.0 it
        // therefore starts at half the width, left-aligned.
        add(label, {{1.0, 1.03 - y}, std::nullopt});
        // Has to follow add(), which gives the label the geometry that is adjusted here.
        grow_upward(label);
    }
}

// Draws a label, a picture of class cards and a drop-down button per option. Cards and list both
// work by setting the button's caption, which holds the choice until choice() stores it;
// frame_chosen_cards then copies it to the picture.
void BaggerPagina::draw_class_choices() {
    const QSize window = window_size();
    const auto fh = [&](double f) { return ui::font_px_of_height(f, window); };
    const auto& options = questionnaire_pages().at(1).options;
    for (std::size_t i = 0; i < options.size(); ++i) {
        const double y = button_positions_y_.at(i);
        const std::string& key = options[i].label;
        // The factors 1.6 here and 1.8 for the picture spread the rows further apart than on the
        // input pages. With y = 0.3 the label and button are centred at 0.69 and the picture at
        // 0.58, below them.
        const double row_y = 1.17 - 1.6 * y;
        const Box button_box = i < 2 ? Box{0.1, 0.05} : Box{0.2, 0.05};
        const double button_x = i < 2 ? 0.8 : 0.85;

        // The label starts where a label as wide as the window would start (0.45 W) but
        // wraps before its class button instead of running under it.
        const double label_left = 0.45;
        // Both button layouts give the same edge: 0.8 - 0.05 - 0.01 and 0.85 - 0.1 - 0.01 are each
        // 0.74. The label is thus 0.29 wide and centred at 0.595.
        const double label_right = button_x - button_box.a / 2.0 - 0.01;
        auto* label = make_label(QString::fromUtf8(key) + QStringLiteral(":"), fh(0.032), black);
        label->setObjectName(QStringLiteral("option") + QString::number(i));
        label->set_wrap(true);
        label->set_alignment(HAlign::left, VAlign::middle);
        add(label,
            {{(label_left + label_right) / 2.0, row_y}, Box{label_right - label_left, 0.12}});

        auto* picture = new ui::StretchImage();
        // Object names and picture files count from 1 while the rows count from 0: row 0 shows
        // BBK1.png.
        picture->setObjectName(QStringLiteral("BBK") + QString::number(i + 1));
        picture->set_source(image(("BBK" + std::to_string(i + 1) + ".png").c_str()));
        picture->set_fit(ui::StretchImage::Fit::keep_ratio);
        add(picture, {{0.65, 1.12 - 1.8 * y}, Box{0.35, btn_size_ / 1.5}});
        // A picture lets the pointer through; these cards take it.
        picture->setAttribute(Qt::WA_TransparentForMouseEvents, false);
        picture->installEventFilter(this);
        picture->setCursor(Qt::PointingHandCursor);
        // Tab reaches the cards too: the arrow keys choose the card beside the chosen one.
        picture->setFocusPolicy(Qt::TabFocus);
        ui::name_for_screen_reader(*picture,
                                   QStringLiteral("Klassekaarten ") + QString::fromUtf8(key),
                                   QStringLiteral("Pijltjestoetsen kiezen de klasse ernaast, "
                                                  "spatie kiest de eerste"));
        class_pictures_.at(i) = picture;
        // The lowest row would reach under "Volgende"; it gets shorter instead.
        const QRect g = picture->geometry();
        if (g.bottom() > above_bottom_buttons(window))
            picture->setGeometry(g.left(), g.top(), g.width(),
                                 above_bottom_buttons(window) - g.top());

        // A stored answer that is not text, such as the number put in at the end of this loop,
        // means that no class has been chosen yet.
        const Value answer = answers_->find(key).value_or(Value{});
        auto* button = new ui::ImageButton(is_text(answer) ? QString::fromStdString(text_of(answer))
                                                           : QString::fromUtf8(no_class_chosen));
        button->setObjectName(QStringLiteral("klasse") + QString::number(i + 1));
        button->set_background_image(image("dropdown_button1.png"));
        button->set_tint({1, 1, 1, 1});
        button->set_text_colour(black);
        button->set_font_px(fh(0.015));
        add(button, {{button_x, row_y}, button_box});
        class_buttons_.at(i) = button;

        // The list belongs to the window rather than to the page, so clearing the page's widgets
        // does not remove it; the entry in lists_ is what gets it deleted.
        auto* list = new ui::DropDown(this->window());
        list->setObjectName(QStringLiteral("klasse_lijst") + QString::number(i + 1));
        for (const std::string& c : chem_options().at(i)) {
            ui::ImageButton* item = list->add_choice(QString::fromStdString(c), fh(0.04));
            item->setObjectName(QString::fromStdString(c));
            item->set_background_image(image("dropdown_button1.png"));
            item->set_text_colour(black);
            item->set_font_px(fh(0.015));
        }
        // The list can live a little longer than the button. The connection ends with the button,
        // its context object, and the QPointer reads null once the button is gone.
        QPointer<ui::ImageButton> target = button;
        connect(list, &ui::DropDown::selected, button, [this, target](const QString& v) {
            if (target) target->setText(v);
            frame_chosen_cards();
        });
        connect(button, &ui::ImageButton::clicked, list, [list, button] { list->open(button); });
        lists_.push_back(list);

        // Makes sure the key exists before the user chooses anything. An answer that is already
        // there is kept, and since 50.0 is a number, a rebuild still shows the caption for no
        // choice.
        answers_->add_if_absent(key, 50.0);
    }
    // Runs after the loop because it clears the layer and draws the frames of all rows at once,
    // from the pictures' final geometry.
    frame_chosen_cards();
}

// Takes keys and clicks for the card pictures, on which this page is installed as filter.
// Returning true ends the event there; other events and keys go on to the base class.
bool BaggerPagina::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        for (std::size_t row = 0; row < class_pictures_.size(); ++row) {
            if (!class_pictures_.at(row) || watched != class_pictures_.at(row).data()) continue;
            switch (key->key()) {
            case Qt::Key_Left:
            case Qt::Key_Up: step_card(row, -1); return true;
            case Qt::Key_Right:
            case Qt::Key_Down: step_card(row, 1); return true;
            // Step 0 keeps the class already chosen and takes the first one when there is none.
            case Qt::Key_Space: step_card(row, 0); return true;
            default: break;
            }
        }
    }
    if (event->type() == QEvent::MouseButtonPress) {
        const auto* press = static_cast<QMouseEvent*>(event);
        for (std::size_t row = 0; row < class_pictures_.size(); ++row)
            if (class_pictures_.at(row) && watched == class_pictures_.at(row).data() &&
                press->button() == Qt::LeftButton) {
                // The press position is relative to the picture, which is also what choose_card
                // expects.
                choose_card(row, press->position().toPoint());
                return true;
            }
    }
    return ui::FloatPage::eventFilter(watched, event);
}

// Turns a click into a class: the position becomes a fraction of the drawn picture, the fraction a
// card, and the card's index the class at the same place in the row's options. A click that hits
// no card changes nothing.
void BaggerPagina::choose_card(std::size_t row, QPoint at) {
    ui::StretchImage* picture = class_pictures_.at(row);
    ui::ImageButton* button = class_buttons_.at(row);
    if (!picture || !button) return;
    const QRectF shown = picture->displayed_rect();
    // The width and height are divisors below, so a picture that is not drawn must stop here.
    if (shown.isEmpty()) return;
    const std::vector<std::string>& classes = chem_options().at(row);
    // Measured from the drawn picture and not from the widget, because the kept ratio can leave
    // margins. With the picture starting at 50 and 400 wide, a click at x = 250 gives 0.5; a click
    // in the left margin gives a negative fraction.
    const auto card = assets::class_card_at((at.x() - shown.left()) / shown.width(),
                                            (at.y() - shown.top()) / shown.height(),
                                            static_cast<int>(classes.size()));
    if (!card) return;
    button->setText(QString::fromStdString(classes.at(static_cast<std::size_t>(*card))));
    frame_chosen_cards();
}

// Moves the choice by one card and stops at the ends instead of going round. With four classes and
// index 3 chosen, step 1 stays at 3; with nothing chosen, step 1 takes index 0 and step -1 takes
// index 3.
void BaggerPagina::step_card(std::size_t row, int step) {
    ui::ImageButton* button = class_buttons_.at(row);
    if (!button) return;
    const std::vector<std::string>& classes = chem_options().at(row);
    const auto it = std::find(classes.begin(), classes.end(), button->text().toStdString());
    const int n = static_cast<int>(classes.size());
    int index = it == classes.end()
                    ? (step > 0 ? 0 : n - 1)
                    : std::clamp(static_cast<int>(it - classes.begin()) + step, 0, n - 1);
    // Step 0 needs its own rule: with nothing chosen the expression above would give the last card
    // instead of the first.
    if (step == 0) index = it == classes.end() ? 0 : static_cast<int>(it - classes.begin());
    button->setText(QString::fromStdString(classes.at(static_cast<std::size_t>(index))));
    frame_chosen_cards();
}

void BaggerPagina::keyPressEvent(QKeyEvent* event) {
    // Enter on the page, in a text input or wherever no control takes it, is the forward
    // step: "Volgende", or "Berekenen" on the last page.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
        !(event->modifiers() & ~Qt::KeypadModifier)) {
        event->accept();
        choice();
        return;
    }
    ui::FloatPage::keyPressEvent(event);
}

// Called after each rebuild and each show. A hidden page is skipped, so a rebuild in the
// background does not take the focus.
void BaggerPagina::focus_page() {
    if (!isVisible()) return;
    ui::order_tab_by_position(*this);
    ui::focus_first_input(*this);
}

// The chosen class's card is framed, so that the picture shows the choice as well.
void BaggerPagina::frame_chosen_cards() {
    // All frames are drawn again from the captions, so the old ones go first; otherwise the frame
    // of an earlier choice would stay beside the new one.
    layer_above().clear();
    const auto& options = questionnaire_pages().at(1).options;
    for (std::size_t row = 0; row < class_buttons_.size() && row < options.size(); ++row)
        if (ui::ImageButton* button = class_buttons_.at(row))
            button->setAccessibleName(QString::fromUtf8(options[row].label) + QStringLiteral(": ") +
                                      button->text());
    for (std::size_t row = 0; row < class_pictures_.size(); ++row) {
        ui::StretchImage* picture = class_pictures_.at(row);
        ui::ImageButton* button = class_buttons_.at(row);
        if (!picture || !button) continue;
        const std::vector<std::string>& classes = chem_options().at(row);
        // The caption is looked up among the row's classes. One that is not in the list, as when
        // nothing has been chosen, leaves the row without a frame.
        const auto it = std::find(classes.begin(), classes.end(), button->text().toStdString());
        if (it == classes.end()) continue;
        // displayed_rect is relative to the picture, while the layer covers the page, so the
        // picture's position is added.
        const QRectF shown = picture->displayed_rect().translated(picture->pos());
        const assets::CardBox b = assets::class_card_box(static_cast<int>(it - classes.begin()),
                                                         static_cast<int>(classes.size()));
        // Card boxes are given in the strip's own size and scaled to the size shown, with 3 px of
        // room around them. With a scale of 0.5 and the picture starting at 40, a card at 200 that
        // is 100 wide gets a frame from 137 to 193.
        const double kx = shown.width() / assets::class_strip_width;
        const double ky = shown.height() / assets::class_strip_height;
        const double left = shown.left() + b.left * kx - 3;
        const double top = shown.top() + b.top * ky - 3;
        const double right = shown.left() + (b.left + b.width) * kx + 3;
        const double bottom = shown.top() + (b.top + b.height) * ky + 3;
        // The layer counts y upward from the page's bottom and Qt counts downward from the top, so
        // both edges are flipped and the bottom edge becomes the lower y.
        const double h = height();
        layer_above().add_rectangle({left, h - bottom}, {right, h - top}, 3.0, chosen_blue);
    }
}

// Adds the texture triangle, the Ja/Nee choice and the frame to the last page. Unlike a class
// choice, a choice made here goes into answers_ at once.
void BaggerPagina::draw_physical_page() {
    const QSize window = window_size();
    const auto fh = [&](double f) { return ui::font_px_of_height(f, window); };

    triangle_ = new ui::StretchImage();
    triangle_->setObjectName(QStringLiteral("textuur_driehoek"));
    triangle_->set_source(image("textuur_driehoek.jpg"));
    triangle_->set_fit(ui::StretchImage::Fit::keep_ratio);
    triangle_->setAccessibleName(QStringLiteral("Textuurdriehoek"));
    // The box reaches up to 0.585 of the height and the explanation's box down to 0.2, so the two
    // overlap; dd_refresh lowers the triangle's top when the text really runs that far.
    add(triangle_, {{0.2, 0.35}, Box{0.25, 0.47}});

    auto* label = make_label(QString::fromUtf8(keys::physical_contamination), fh(0.032), black);
    label->setObjectName(QStringLiteral("option_verontreiniging"));
    label->set_wrap(true);
    label->set_alignment(HAlign::left, VAlign::middle);
    add(label, {{1.0, 0.18}, std::nullopt});

    // Without a stored answer the button starts with an empty caption.
    const Value answer = answers_->find(keys::physical_contamination).value_or(Value{});
    contamination_button_ = new ui::ImageButton(text_form(answer));
    contamination_button_->setObjectName(QStringLiteral("verontreiniging"));
    contamination_button_->set_plain_look();
    contamination_button_->set_tint({1, 1, 1, 1});
    // White on the white page: the outline shows where to click.
    contamination_button_->set_outline(Rgba{0.72, 0.72, 0.72, 1});
    contamination_button_->set_text_colour(blue_text);
    contamination_button_->set_font_px(fh(0.015));
    contamination_button_->setAccessibleName(QStringLiteral("Fysische verontreiniging: ") +
                                             contamination_button_->text());
    add(contamination_button_, {{0.6, 0.13}, Box{0.2, 0.05}});

    auto* list = new ui::DropDown(this->window());
    list->setObjectName(QStringLiteral("verontreiniging_lijst"));
    for (const char* v : {"Ja", "Nee"}) {
        ui::ImageButton* item = list->add_choice(QString::fromUtf8(v), fh(0.04));
        item->setObjectName(QString::fromUtf8(v));
        item->set_plain_look();
        item->set_tint({1, 1, 1, 1});
        item->set_text_colour(blue_text);
        item->set_font_px(fh(0.015));
    }
    QPointer<ui::ImageButton> target = contamination_button_;
    connect(list, &ui::DropDown::selected, this, [this, target](const QString& v) {
        if (target) {
            target->setText(v);
            target->setAccessibleName(QStringLiteral("Fysische verontreiniging: ") + v);
        }
        choice_assign(v);
    });
    ui::ImageButton* button = contamination_button_;
    connect(button, &ui::ImageButton::clicked, list, [list, button] { list->open(button); });
    lists_.push_back(list);

    const double W = window.width();
    const double H = window.height();
    // In a window of 1200 by 900 the frame runs from x 576 to 864 and from y 333 to 750.
    layer_behind().add_rectangle({0.48 * W, H / 2.7}, {0.72 * W, H / 1.2}, 2.0, frame_blue);
}

// Draws the marker from the stored fractions even when there was none before, where
// show_stored_answers just moves an existing one. dd_refresh has to come first: it empties the
// layer and creates the triangle that the marker is placed on.
void BaggerPagina::show_last_page_from_answers() {
    count_ = 2;
    dd_refresh();
    try {
        draw_marker(answers_->get_number(keys::sand), answers_->get_number(keys::clay));
    } catch (const ValueError&) {
        // Fractions that are not numbers have no place on the triangle.
    }
}

void BaggerPagina::show_page(int page) {
    // A page number out of range goes to the nearest page: -1 becomes 0 and a number past the end
    // becomes the last page.
    count_ = std::clamp(page, 0, max_count - 1);
    dd_refresh();
}

// Notes belong to fixed rows: row 0 on the first page and row 3 on the last. An empty result
// blanks the label, so a note disappears once its value is no longer unlikely; a row without a
// note label is skipped.
void BaggerPagina::update_notes() {
    const auto put = [&](std::size_t row, std::optional<std::string> note) {
        if (ui::Label* label = notes_.at(row))
            label->set_text(QString::fromStdString(note.value_or(std::string())));
    };
    if (count_ == 0) put(0, assessment::volume_note(*answers_));
    if (count_ == 2) put(3, assessment::organic_note(*answers_));
}

// The forward step: stores the class choices when leaving their page, then draws the next page or,
// after the last one, finishes.
void BaggerPagina::choice() {
    // Class choices are held in the button captions, so they must be stored before dd_refresh
    // removes the buttons.
    if (count_ == 1) {
        auto shown = [&](std::size_t i) {
            return class_buttons_.at(i) ? class_buttons_.at(i)->text().toStdString()
                                        : std::string(no_class_chosen);
        };
        answers_->store_classes(shown(0), shown(1), shown(2));
    }
    ++count_;
    answers_->add_distance_defaults();
    if (count_ >= max_count) {
        answers_->set_bb_trigger(0.0);
        if (host_.show_screen) host_.show_screen(QStringLiteral("Result"));
        if (host_.open_waiting_popup) host_.open_waiting_popup();
        if (host_.step_to_refresh) {
            // The function is copied into the callback, so the delayed call does not read host_
            // again. The delay lets the result screen and the popup be asked for first.
            auto refresh = host_.step_to_refresh;
            host_.clock->schedule_once(this, 2.0, [refresh] { refresh(); });
        }
        // count_ was already raised past the last page. It goes back without a rebuild, as the
        // last page's widgets are still there and count_ must remain a valid index.
        count_ = 2;
        return;
    }
    dd_refresh();
}

// The back step. On the first page it shows the start screen and leaves count_ and the widgets as
// they are.
void BaggerPagina::vorige() {
    if (count_ == 0) {
        if (host_.show_screen) host_.show_screen(QStringLiteral("Start"));
        return;
    }
    --count_;
    dd_refresh();
}

// Redraws the page at a new size by stepping to a neighbouring page and back, three times over.
// Each pair of steps ends on the page it started from, rebuilt for the window size at that moment.
void BaggerPagina::canvas_refresh(QSize size) {
    if (size == prev_window_) return;
    prev_window_ = size;
    // A window being dragged reports many sizes; cancelling the earlier steps leaves just the set
    // that belongs to the latest one.
    for (auto& t : trp_) t.cancel();
    // The last page must step back first, since choice() there would finish the questionnaire. The
    // others step forward first, since vorige() on the first page would leave for the start
    // screen.
    const bool forward_first = count_ != 2;
    const std::array<double, 3> at{4.01, 4.5, 5.0};
    for (std::size_t k = 0; k < at.size(); ++k) {
        auto first = [this, forward_first] { forward_first ? choice() : vorige(); };
        auto second = [this, forward_first] { forward_first ? vorige() : choice(); };
        // The two steps of pair k take slots 2k and 2k + 1, so k = 1 fills slots 2 and 3. Both are
        // scheduled for the same moment and count on running in the order in which they were
        // scheduled.
        trp_.at(2 * k) = host_.clock->schedule_once(this, at[k], first);
        trp_.at(2 * k + 1) = host_.clock->schedule_once(this, at[k], second);
    }
}

// Counts the redraw steps still to come: six right after a size change, none when all have run or
// been cancelled.
int BaggerPagina::pending_relayouts() const {
    int n = 0;
    for (const auto& t : trp_) n += t.is_pending() ? 1 : 0;
    return n;
}

// Sets the hand or the text cursor after a short delay. Asking for one shape cancels the other, so
// that the latest request wins.
void BaggerPagina::set_cursor_later(bool hand) {
    (hand ? ibeam_later_ : hand_later_).cancel();
    ui::TimerEvent& slot = hand ? hand_later_ : ibeam_later_;
    // A request that is already waiting is not started again; otherwise a pointer in steady motion
    // would keep putting off the change.
    if (slot.is_pending()) return;
    const ui::CursorShape shape = hand ? ui::CursorShape::hand : ui::CursorShape::ibeam;
    slot = host_.clock->schedule_once(this, 0.05, [shape] { ui::set_system_cursor(shape); });
}

// Pointer moves are reported for the whole window, so they are ignored while the host says that
// another screen is showing.
void BaggerPagina::on_mouse_pos(QPoint window_pos) {
    if (host_.current_screen && host_.current_screen() != QLatin1String("Bagger")) return;
    const int width = window_size().width();
    // Scales the fonts of labels and buttons with the window's width: from 1000 to 1200 px the
    // factor is 1.2 and a 20 px font becomes 24. pointer_width_ is updated afterwards, so one
    // change of width is applied once.
    if (pointer_width_ > 0 && width != pointer_width_) {
        const double factor = static_cast<double>(width) / pointer_width_;
        for (const Entry& e : entries()) {
            if (auto* label = qobject_cast<ui::Label*>(e.widget.data()))
                label->set_font_px(static_cast<int>(std::lround(label->font_px() * factor)));
            else if (auto* button = qobject_cast<ui::ImageButton*>(e.widget.data()))
                button->set_font_px(static_cast<int>(std::lround(button->font_px() * factor)));
        }
    }
    pointer_width_ = width;

    bool over_button = false;
    bool over_input = false;
    const auto& all = entries();
    // Walks the entries from the last to the first and stops at the first button or input under
    // the pointer, so the later entry decides where two overlap. Labels and pictures are passed
    // over.
    for (auto it = all.rbegin(); it != all.rend(); ++it) {
        QWidget* w = it->widget;
        if (!under(w, window_pos)) continue;
        if (qobject_cast<ui::ImageButton*>(w)) {
            over_button = true;
            break;
        }
        if (qobject_cast<ui::TextInput*>(w)) {
            over_input = true;
            break;
        }
    }
    if (over_button || over_input) {
        set_cursor_later(over_button);
    } else {
        // A shape still pending would overrule the arrow a moment later.
        hand_later_.cancel();
        ibeam_later_.cancel();
        ui::set_system_cursor(ui::CursorShape::arrow);
    }

    // Gives each button its look for the pointer's position. The menu button is left out and keeps
    // its own picture.
    for (const Entry& e : all) {
        auto* button = qobject_cast<ui::ImageButton*>(e.widget.data());
        if (!button || button == menu_.button) continue;
        const bool hover = under(button, window_pos);
        if (is_navigation_text(button->text())) {
            button->set_tint(hover ? bright_green : dark_green);
        } else {
            // The picture is set just when it differs from the current one, because this runs for
            // every button at every pointer move.
            const QString want = image(hover ? "button4.png" : "button.png");
            if (button->look() != ui::ImageButton::Look::image ||
                button->background_image() != want)
                button->set_background_image(want);
        }
    }
}

// Finds the option an input belongs to by comparing its placement with those of the page's labels
// and buttons. Returns the winner's text without its bracketed parts, or an empty string when
// nothing matches, in which case number_input stores nothing.
QString BaggerPagina::associate(ui::TextInput* input) const {
    std::vector<PageWidget> widgets;
    widgets.reserve(entries().size());
    for (const Entry& e : entries()) {
        PageWidget w;
        const Centre c = e.placement.centre;
        w.x = c.x;
        w.y = c.y;
        QWidget* widget = e.widget;
        // Pictures, inputs and lists have no option text, and an entry whose widget is gone has
        // nothing to read, so they are ruled out but keep their place in the list.
        w.never_an_option = !widget || qobject_cast<ui::StretchImage*>(widget) ||
                            qobject_cast<ui::TextInput*>(widget) ||
                            qobject_cast<ui::DropDown*>(widget);
        if (auto* label = qobject_cast<ui::Label*>(widget))
            w.text = label->raw_text().toStdString();
        else if (auto* button = qobject_cast<ui::ImageButton*>(widget))
            w.text = button->text().toStdString();
        widgets.push_back(std::move(w));
    }
    static const std::vector<std::string> labels = all_option_labels();
    const Centre at = centre_of(input);
    const auto winner = associate_option(widgets, at.x, at.y, labels);
    if (!winner) return {};
    return QString::fromStdString(remove_bracketed(widgets[*winner].text));
}

// Gives null for a row outside the range as well as for a row without an input on this page, so
// callers have one test to make.
ui::TextInput* BaggerPagina::input_of_row(int row) const {
    if (row < 0 || row >= static_cast<int>(inputs_.size())) return nullptr;
    return inputs_.at(static_cast<std::size_t>(row));
}

void BaggerPagina::number_input(ui::TextInput* input, const QString& new_text) {
    // On the last page this function can be entered again while it runs: a write() to another
    // input fires textChanged. depth_ tells the user's own change (1) from changes that follow
    // from it, so the notes are updated once, when everything is stored.
    ++depth_;
    deepest_ = std::max(deepest_, depth_);
    // The destructor lowers depth_ on each return and also when an exception passes through, so
    // the count cannot stay too high.
    struct Leave {
        int& depth;
        ~Leave() { --depth; }
    } leave{depth_};

    const QString label = associate(input);
    selectie_text_ = label;
    if (label.isEmpty()) return;
    const std::string key = label.toStdString();
    // An emptied input removes the answer and any refusal, so the question counts as not filled in
    // instead of holding an empty text.
    if (new_text.isEmpty()) {
        input->show_refusal({});
        answers_->remove(key);
        if (depth_ == 1) update_notes();
        return;
    }
    const std::string typed = new_text.toStdString();
    const assessment::NumberRule* rule = assessment::number_rule(key);
    const assessment::NumberReading reading =
        rule ? assessment::read_number(*rule, typed) : assessment::NumberReading{};
    if (!reading.value) {
        // Kept as typed, so that the refresh names it with the same reason; the completion
        // waits for a number it can use.
        answers_->put(key, typed);
        input->show_refusal(QString::fromStdString(reading.reason));
        if (depth_ == 1) update_notes();
        return;
    }
    input->show_refusal({});
    // The number is stored before triangle_calc runs, because that gets answers_ and the changed
    // key and has to find the new value there.
    answers_->put(key, assessment::stored_form(typed, *reading.value));
    if (count_ == 2) triangle_calc(*answers_, key, *this);
    if (depth_ == 1) update_notes();
}

void BaggerPagina::choice_assign(const QString& value) {
    // Any other value is ignored and leaves the stored answer as it was.
    if (value == QLatin1String("Ja") || value == QLatin1String("Nee"))
        answers_->put(keys::physical_contamination, value.toStdString());
}

std::string BaggerPagina::text(int row) const {
    const ui::TextInput* input = input_of_row(row);
    return input ? input->text().toStdString() : std::string();
}

// Goes through setText, so a text that differs from the current one runs number_input for that row
// too. An equal text emits no signal, which ends a chain of writes once the values settle.
void BaggerPagina::write(int row, const std::string& text) {
    if (ui::TextInput* input = input_of_row(row)) input->setText(QString::fromStdString(text));
}

void BaggerPagina::draw_marker(double sand, double clay) {
    // The old marker goes first, so at most one is shown, and none remains when the page has no
    // triangle.
    layer_above().clear();
    if (!triangle_) return;
    // The marker goes on the composition's point of the picture as it is shown, whatever
    // the window's proportions.
    const QRect box = triangle_->geometry();
    // Works out where the picture lies within its box. A picture of 400 by 200 in a box of 300 by
    // 300 is shown at 300 by 150, with 75 px free above and below; without those margins the
    // marker would miss its point.
    const QSizeF picture = QSizeF(assets::texture_picture_width, assets::texture_picture_height)
                               .scaled(QSizeF(box.size()), Qt::KeepAspectRatio);
    const double left = box.left() + (box.width() - picture.width()) / 2.0;
    const double top = box.top() + (box.height() - picture.height()) / 2.0;
    const assets::PicturePoint p = assets::texture_picture_point(sand, clay);
    triangle_->setAccessibleDescription(
        QStringLiteral("Gemarkeerd: zand %1 procent, klei %2 procent").arg(sand).arg(clay));
    // u and v are fractions of the shown picture from its top left corner. The y is flipped
    // because the layer counts upward from the bottom of the page.
    const QPointF at(left + p.u * picture.width(), height() - (top + p.v * picture.height()));
    // The radii run from 8 at k = 1 through 9 at k = 2 to 9.98 at k = 99, so the circles merge
    // into a ring of about 2 px that is densest at its outer edge. The two lines after it cross at
    // the same point.
    for (int k = 1; k <= 99; ++k) layer_above().add_circle(at, 10.0 - 2.0 / k, 1.0, marker_red);
    layer_above().add_line(at + QPointF(-20, -20), at + QPointF(20, 20), 2.0, marker_red);
    layer_above().add_line(at + QPointF(-20, 20), at + QPointF(20, -20), 2.0, marker_red);
}

}  // namespace slik::screens
