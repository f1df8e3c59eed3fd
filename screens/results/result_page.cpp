/*
 * Builds the page of scored applications and keeps it in step with the answers, the catalogue and
 * the window size. Nearly everything leads to refresh(): it has the controller in host_ compute
 * the scores, empties the page, draws header, rows and sort control anew, and then gives focus and
 * scroll position back. Controls therefore live no longer than one refresh, which is why callbacks
 * hold guarded pointers or copies. Sort changes and resizes are scheduled on the host's clock
 * instead of run at once. Between refreshes the page only marks its result as stale and colours
 * the buttons under the pointer.
 */
#include "screens/results/result_page.hpp"

#include "common/file_names.hpp"
#include "scoring/benchmark_loading.hpp"
#include "assessment/project_answers.hpp"
#include "common/diagnostic_log.hpp"
#include "common/errors.hpp"
#include "screens/results/assessment_calls.hpp"
#include "screens/results/chart_files.hpp"
#include "screens/results/label_detail.hpp"
#include "screens/results/plotter.hpp"
#include "screens/ui/check_box.hpp"
#include "screens/ui/cursor.hpp"
#include "screens/ui/dropdown.hpp"
#include "screens/ui/image_button.hpp"
#include "screens/ui/image_cache.hpp"
#include "screens/ui/keyboard.hpp"
#include "screens/ui/placement.hpp"
#include "screens/ui/label.hpp"
#include "screens/ui/popup.hpp"
#include "screens/ui/progress_bar.hpp"
#include "screens/ui/stretch_image.hpp"
#include "screens/ui/text_input.hpp"
#include "screens/ui/window_events.hpp"
#include "session/background_stability.hpp"
#include "session/refresh_controller.hpp"
#include "session/saved_assessment.hpp"

#include <QApplication>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLayout>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QResizeEvent>

#include <algorithm>
#include <chrono>
#include <cmath>

namespace slik::screens {

namespace {

using Clock = std::chrono::steady_clock;

constexpr ui::Rgba title_green{0.005, 0.25, 0.16, 1};
constexpr ui::Rgba black{0, 0, 0, 1};
constexpr ui::Rgba white{1, 1, 1, 1};

// The chosen text is itself the sort status: sorter() stores it, refresh() passes it to
// order_results and report_settings() hands it out. Rewording a choice therefore changes a stored
// value as well as a caption.
const QStringList sort_choices = {QStringLiteral("Beste resultaten"),
                                  QStringLiteral("Kosten aflopend"),
                                  QStringLiteral("Emissies aflopend")};

// The content of the waiting popup: three rows of equal height.
class WaitingContent final : public QWidget {
public:
    WaitingContent(const QString& plus_image, int font_px) {
        image_ = new ui::StretchImage(this);
        image_->set_source(plus_image);
        text_ = new ui::Label(
            QStringLiteral("Ziet u dit tekentje? \nAls u hierop klikt kunt u de waardes in de "
                           "catalogus aanpassen voor een stap in de baggerketen"),
            this);
        text_->set_font_px(font_px);
        text_->set_colour(white);
        text_->set_wrap(true);
        text_->set_alignment(ui::HAlign::center, ui::VAlign::middle);
        bar_ = new ui::ProgressBar(1000.0, this);
    }
    ui::ProgressBar* bar() const { return bar_; }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QWidget::resizeEvent(event);
        const int w = width();
        // With 500 by 300 pixels a row is 100 high: the picture is 50 by 20 at y 40, the text
        // takes the rest of the first row, and the bar is 33 high from y 133. The third row stays
        // empty.
        const int row = height() / 3;
        const int image_w = w / 10;
        const int image_h = row / 5;
        image_->setGeometry(0, static_cast<int>(row * 0.4), image_w, image_h);
        text_->setGeometry(image_w, 0, w - image_w, row);
        bar_->setGeometry(0, row + row / 3, w, row / 3);
    }

private:
    ui::StretchImage* image_ = nullptr;
    ui::Label* text_ = nullptr;
    ui::ProgressBar* bar_ = nullptr;
};

}  // namespace

// host.refresh is used from the first initialisers on, so it must be set. chart_files_ reads
// host_, which means that host_ has to stay declared before it in the class, as members are
// initialised in the order of declaration.
ResultPage2::ResultPage2(ResultPageHost host, QWidget* parent)
    : ui::FloatPage(parent),
      host_(std::move(host)),
      chart_files_(std::make_unique<ChartFiles>(host_.refresh->data().paths.charts_dir())),
      stability_runner_(std::make_unique<session::BackgroundStability>()),
      stability_options_(std::make_unique<assessment::StabilityOptions>()) {
    setObjectName(QStringLiteral("result_page2"));
    setMinimumHeight(initial_height);
    resize(parent ? parent->width() : 800, initial_height);
    // The switch of the benchmark variant empties the page and the image cache before the
    // other set is opened, so that the old pictures and the new set never coexist.
    host_.refresh->services().before_benchmark_load = [this] {
        clear_page();
        ui::clear_image_cache();
    };
    // The runner of the stability computation is told to let go of the benchmark before the
    // services release it. Both hooks capture this page, so the destructor has to take them back.
    host_.refresh->services().before_benchmark_release = [this] {
        stability_runner_->release_benchmark();
    };
    // A control reached with Tab comes into view, clear of the chrome.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
        // The signal reports focus changes of the whole application; those outside this page are
        // ignored. The rectangle is mapped to page coordinates, as bring_into_view expects.
        if (now && isAncestorOf(now) && now->isVisible())
            bring_into_view(QRect(now->mapTo(this, QPoint(0, 0)), now->size()));
    });
}

namespace {

// What a chart shows, for a screen reader: "Kosten/waarde: 8 van 10, ...".
QString subscore_description(const Subscores& subscores) {
    // In the order of Subscores, from index 0 up, unlike the names in the chart, which run from
    // the bottom bar upwards.
    static const std::array<const char*, 4> aspects = {"Kosten/waarde", "Emissies", "Volumes",
                                                       "Natuur en systeem"};
    QStringList parts;
    for (std::size_t a = 0; a < aspects.size(); ++a) {
        const QString value = bar_label(subscores[a], subscores);
        parts << QString::fromUtf8(aspects[a]) + QStringLiteral(": ") +
                     (value == QLatin1String("?") ? QStringLiteral("onbekend")
                                                  : value + QStringLiteral(" van 10"));
    }
    return parts.join(QStringLiteral(", "));
}

}  // namespace

// Joins the chrome and the page into one Tab order: the chrome buttons in the upper half of the
// window from left to right, then the controls of the page, then the chrome buttons of the lower
// half. It has to run again after every rebuild, because the controls in the chain are new ones.
void ResultPage2::chain_tab_order() {
    std::vector<QWidget*> top;
    std::vector<QWidget*> bottom;
    const int middle = window_size().height() / 2;
    if (host_.chrome_buttons)
        for (QWidget* w : host_.chrome_buttons())
            if (w) (ui::window_rect(*w).center().y() < middle ? top : bottom).push_back(w);
    const auto by_x = [](const QWidget* a, const QWidget* b) {
        return ui::window_rect(*a).left() < ui::window_rect(*b).left();
    };
    std::sort(top.begin(), top.end(), by_x);
    std::sort(bottom.begin(), bottom.end(), by_x);
    std::vector<QWidget*> order = top;
    for (QWidget* w : ui::tab_sequence(*this)) order.push_back(w);
    order.insert(order.end(), bottom.begin(), bottom.end());
    ui::chain_tab_order(order);
}

void ResultPage2::keyPressEvent(QKeyEvent* event) {
    // Enter anywhere on the page that no control takes runs "Ververs score".
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && host_.chrome_buttons) {
        for (QWidget* w : host_.chrome_buttons())
            if (auto* b = qobject_cast<QAbstractButton*>(w);
                b && b->objectName() == QLatin1String("ververs_knop")) {
                // Going through the button keeps Enter and a press of the pointer on one path;
                // click() does nothing while the button is disabled, though the key still counts
                // as handled.
                b->click();
                event->accept();
                return;
            }
    }
    ui::FloatPage::keyPressEvent(event);
}

ResultPage2::~ResultPage2() {
    // No result of the worker may reach the page once it is gone.
    stability_runner_->cancel_and_join();
    // The services outlive this page's hooks only if these are cleared: a later benchmark load
    // would otherwise call into a destroyed page.
    host_.refresh->services().before_benchmark_load = nullptr;
    host_.refresh->services().before_benchmark_release = nullptr;
}

void ResultPage2::finish_chart_files() { chart_files_->wait(); }

assessment::Ketens& ResultPage2::ketens() { return host_.refresh->ketens(); }
assessment::ProjectAnswers& ResultPage2::answers() { return host_.refresh->answers(); }
const ProgramPaths& ResultPage2::paths() const { return host_.refresh->data().paths; }
const std::vector<std::string>& ResultPage2::alternatieven() const {
    return host_.refresh->alternatieven();
}
bool ResultPage2::has_result() const { return host_.refresh->result().has_value(); }
ui::Popup* ResultPage2::last_popup() const { return last_popup_; }

// The counterpart of restore(): the three settings gathered here are the ones read back there.
session::ReportSettings ResultPage2::report_settings() const {
    session::ReportSettings s;
    s.asp_weights = asp_weights_;
    s.check_state = check_state_;
    s.sort_status = sort_status_.toStdString();
    return s;
}

void ResultPage2::restore(const session::SavedAssessment& saved) {
    // Answers and settings are put in place before the refresh, since refresh_request() and the
    // ordering read them. Refreshing first would score the old state.
    session::apply_saved_assessment(saved, *host_.refresh);
    asp_weights_ = saved.settings.asp_weights;
    check_state_ = saved.settings.check_state;
    sort_status_ = QString::fromStdString(saved.settings.sort_status);
    step_to_refresh();
}
ui::Popup* ResultPage2::waiting_popup() const { return waiting_popup_; }
ui::ProgressBar* ResultPage2::waiting_bar() const { return waiting_bar_; }

// ---- geometry: fractions of the page, fonts of the window height ----

double ResultPage2::page_h() const { return std::max(1, height()); }
// Taken from the window and not from the page, whose height is twice that of the window.
int ResultPage2::font_px(double fraction) const {
    return ui::font_px_of_height(fraction, window_size());
}

// Takes fractions with y counted from the bottom and returns pixels counted from the top. On a
// page of 1000 by 2000, centre (0.5, 0.9) with size 0.2 by 0.1 gives left 400, top (1 - 0.9 -
// 0.05) * 2000 = 100 and a size of 200 by 200.
QRect ResultPage2::page_rect_centre(double cx, double cy, double w, double h) const {
    const double pw = width();
    const double ph = page_h();
    return QRect(static_cast<int>(std::lround((cx - w / 2) * pw)),
                 static_cast<int>(std::lround((1.0 - cy - h / 2) * ph)),
                 std::max(0, static_cast<int>(std::lround(w * pw))),
                 std::max(0, static_cast<int>(std::lround(h * ph))));
}

// As page_rect_centre, but from the lower left corner. The bottom edge is rounded first and the
// height subtracted from it, so that boxes with the same bottom line up whatever their heights.
// Neither side drops below one pixel.
QRect ResultPage2::page_rect_left(double left, double bottom, double w, double h) const {
    const double pw = width();
    const double ph = page_h();
    const int hp = std::max(1, static_cast<int>(std::lround(h * ph)));
    return QRect(static_cast<int>(std::lround(left * pw)),
                 static_cast<int>(std::lround((1.0 - bottom) * ph)) - hp,
                 std::max(1, static_cast<int>(std::lround(w * pw))), hp);
}

QString ResultPage2::image(const char* folder, const QString& name) const {
    return QString::fromStdString(utf8_of(paths().data_dir / folder / name.toStdString()));
}

// ---- popups ----

void ResultPage2::open_popup(const QString& title, bool auto_dismiss, QWidget* content, double w,
                             double h) {
    ui::Popup::Options options;
    options.title = title;
    options.title_px = font_px(0.025);
    options.box = {w, h};
    options.auto_dismiss = auto_dismiss;
    // A child of the window, not of the page, so that clear_page() does not take an open popup
    // away during a refresh.
    auto* popup = new ui::Popup(window(), options);
    if (content) popup->set_content(content);
    if (auto_dismiss) connect(popup, &ui::Popup::dismissed, popup, &QObject::deleteLater);
    popup->open();
    // open_popup returns nothing; callers that need the popup later read last_popup_ straight
    // after the call, before another popup replaces it.
    last_popup_ = popup;
}

void ResultPage2::waiting_screen_popup() {
    auto* content =
        new WaitingContent(image("Button_icons", QStringLiteral("plus.jpg")), font_px(0.025));
    open_popup(QStringLiteral("Even wachten AUB.........."), true, content, 0.7, 0.7);
    waiting_popup_ = last_popup_;
    waiting_bar_ = content->bar();
    // An earlier waiting popup may still have its timer running, and there is one handle for both.
    progress_timer_.cancel();
    // The popup can be dismissed by the user and deleted between two ticks, so the callback checks
    // a guarded pointer.
    QPointer<ui::ProgressBar> bar = waiting_bar_;
    progress_timer_ = host_.clock->schedule_interval(content, 0.2, [bar] {
        // Five steps of 100 a second, held at the maximum. The bar shows that something is going
        // on, not how far the computation is; refresh() ends it by dismissing the popup.
        if (bar) bar->set_value(std::min(bar->maximum(), bar->value() + 100.0));
    });
}

void ResultPage2::not_scored_popup(const QString& application) {
    auto* text = ui::popup_text(
        application + QStringLiteral(" wordt getoond maar niet gescoord: er is geen keten om "
                                     "aan te passen, en een aangepaste keten zou geen resultaat "
                                     "krijgen."),
        font_px(0.02));
    // The text is shown literally, so that no character of the application's name is read as
    // markup.
    text->set_markup(false);
    open_popup(application + QStringLiteral(" wordt niet gescoord"), true, text, 0.6, 0.15);
}

void ResultPage2::no_keten_popup(const QString& application) {
    QStringList lines;
    // Collects the reasons from each entry with this name. When none is found the popup consists
    // of its title alone.
    for (const assessment::RuledOut& r : host_.refresh->ruled_out())
        if (QString::fromStdString(r.application) == application)
            for (const std::string& reason : r.reasons)
                lines << QStringLiteral("\u2022 ") + QString::fromStdString(reason);
    if (lines.isEmpty()) {
        open_popup(QStringLiteral("Keten niet beschikbaar vanwege gekozen variabelen"), true);
        return;
    }
    auto* text = ui::popup_text(
        application + QStringLiteral(" is uitgesloten door:\n") + lines.join(QLatin1Char('\n')),
        font_px(0.02));
    text->set_markup(false);
    // The height grows with the number of reasons, with one line more for the sentence above them:
    // three reasons give 0.1 + 0.035 * 4 = 0.24. From fourteen reasons on it stays at 0.6.
    const double h = std::min(0.6, 0.1 + 0.035 * static_cast<double>(lines.size() + 1));
    open_popup(QStringLiteral("Keten niet beschikbaar vanwege gekozen variabelen"), true, text, 0.6,
               h);
}

namespace {

// The list of missing answers with a button to the page of the first.
class MissingContent final : public QWidget {
public:
    MissingContent(const QString& lines, int page, int font_px, int button_px) {
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        auto* text = ui::popup_text(lines, font_px);
        text->set_markup(false);
        column->addWidget(text, 1);
        button_ = new ui::ImageButton(QStringLiteral("Naar pagina ") + QString::number(page));
        button_->setObjectName(QStringLiteral("naar_pagina"));
        button_->set_standard_look();
        button_->set_tint({0, 1, 0, 1});
        button_->set_font_px(font_px);
        button_->set_text_alignment(ui::HAlign::center, ui::VAlign::middle);
        button_->setFixedHeight(button_px);
        column->addWidget(button_, 0, Qt::AlignLeft);
        // The width of the caption in the button's own font plus one font size on either side, so
        // it must be computed after set_font_px.
        button_->setMinimumWidth(QFontMetrics(button_->font()).horizontalAdvance(button_->text()) +
                                 2 * font_px);
    }
    ui::ImageButton* button() const { return button_; }

private:
    ui::ImageButton* button_ = nullptr;
};

}  // namespace

// Ends the waiting state, leaves the result screen and tells the user which answers are missing.
// The widgets of the page are not touched, so the rows of the previous refresh are still there
// when the user returns.
void ResultPage2::report_value_failure(const QString& message,
                                       const std::vector<assessment::MissingAnswer>& missing) {
    progress_timer_.cancel();
    if (waiting_popup_) waiting_popup_->dismiss();
    if (host_.go_to_screen) host_.go_to_screen(QStringLiteral("Bagger"));
    ui::set_system_cursor(ui::CursorShape::hand);
    const QString title =
        QString::fromUtf8(session::popup_title(session::RefreshFailure::missing_answer));
    if (missing.empty()) {
        open_popup(title, true, ui::popup_text(message, font_px(0.02)));
    } else {
        // The list must not be empty here, and the button leads to the page of its first entry,
        // not to the lowest page number.
        const int first_page = missing.front().page;
        auto* content = new MissingContent(message, first_page, font_px(0.02), font_px(0.05));
        // Four missing answers give 0.16 + 0.03 * 4 = 0.28; from twenty-two on the height stays at
        // 0.8.
        const double h = std::min(0.8, 0.16 + 0.03 * static_cast<double>(missing.size()));
        open_popup(title, true, content, 0.6, h);
        QPointer<ui::Popup> popup = last_popup_;
        connect(content->button(), &QAbstractButton::clicked, this, [this, popup, first_page] {
            if (popup) popup->dismiss();
            // Page numbers shown to the user start at 1 and the host counts from 0: "Naar pagina
            // 3" asks for page 2.
            if (host_.show_questionnaire_page) host_.show_questionnaire_page(first_page - 1);
        });
    }
    ui::set_system_cursor(ui::CursorShape::arrow);
}

// Looks upwards through the parents for the nearest scroll area. The page can also stand without
// one, so callers have to handle null.
QScrollArea* ResultPage2::scroll_area() const {
    for (QWidget* w = parentWidget(); w; w = w->parentWidget())
        if (auto* area = qobject_cast<QScrollArea*>(w)) return area;
    return nullptr;
}

void ResultPage2::bring_into_view(QRect page_rect) {
    QScrollArea* area = scroll_area();
    if (!area || !area->widget()) return;
    QScrollBar* bar = area->verticalScrollBar();
    // Measured in the coordinates of the scrolled widget, the ones the scroll bar counts in, as
    // the page need not start at its top.
    const int top = mapTo(area->widget(), page_rect.topLeft()).y();
    const int bottom = top + page_rect.height();
    const int view = area->viewport()->height();
    // The view's own bands keep the chrome clear; a little air above and below.
    const int above = 8;
    const int below = 8;
    int value = bar->value();
    // With a view of 600 at scroll value 0, a control from 700 to 740 gives 740 - 600 + 8 = 148,
    // just enough to show it.
    if (bottom > value + view - below) value = bottom - view + below;
    // Tested after the bottom edge, so that for a control taller than the view the top wins and
    // its beginning is what the user sees.
    if (top < value + above) value = top - above;
    bar->setValue(std::clamp(value, bar->minimum(), bar->maximum()));
}

// ---- the refresh ----

void ResultPage2::step_to_refresh() { refresh(); }

void ResultPage2::step_to_refresh2() {
    // Reported as from "Ververs score": a sort change or resize is no reason to fail silently.
    step_to_refresh();
}

void ResultPage2::sorter(const QString& choice) {
    sort_status_ = choice;
    // The choice arrives in a signal of the very list that refresh() removes, so the refresh waits
    // for the next turn of the clock. Cancelling the earlier call makes several quick choices end
    // in one refresh, with the last choice.
    refresh_call_.cancel();
    refresh_call_ = host_.clock->schedule_once(this, 0.0, [this] { step_to_refresh2(); });
}

void ResultPage2::update_rect(QSize window_size) {
    // Also stops a report of the size that refresh() has just drawn for, which would only repeat
    // the work.
    if (window_size == prev_window_) return;
    // The page keeps twice the window's height at once; what stands on it follows now and is
    // drawn again at the new size by the refresh below.
    const int new_height = 2 * window_size.height();
    if (new_height > 0 && new_height != height()) {
        setMinimumHeight(new_height);
        setMaximumHeight(new_height);
        resize(width(), new_height);
    }
    // While the user drags the window each new size cancels the waiting refresh, so that the
    // scores are computed once, five seconds after the last change.
    update_window_.cancel();
    update_window_ = host_.clock->schedule_once(this, 5.0, [this] { step_to_refresh2(); });
    prev_window_ = window_size;
}

void ResultPage2::clear_page() {
    // The sort list is a child of the window, out of reach of clear_widgets(), and has to be
    // removed by itself. deleteLater is used because the call may come from a signal the list is
    // still sending.
    if (sort_list_) sort_list_->deleteLater();
    for (auto& list : editor_lists_)
        if (list) list->deleteLater();
    editor_lists_.clear();
    editor_widgets_.clear();
    clear_widgets();
    layer_behind().clear();
    layer_above().clear();
}

// The order of the steps matters: place and focus are noted before anything is deleted, the scores
// come before the drawing that reads them, and the popup, focus and scroll work comes after it. A
// missing answer ends the method halfway, with the old page intact.
void ResultPage2::refresh() {
    const Clock::time_point started = Clock::now();
    // Records the total time when the method is left, by the early return for a missing answer as
    // well as at the end. It holds a reference, so resetting timings_ below does not disturb it.
    struct TotalOnExit {
        RefreshTimings& timings;
        Clock::time_point started;
        ~TotalOnExit() { timings.total = Clock::now() - started; }
    } total_on_exit{timings_, started};
    timings_ = {};
    charts_to_write_.clear();
    ++refresh_count_;
    // This refresh already covers one that sorter() may have scheduled.
    refresh_call_.cancel();
    if (host_.go_to_screen) host_.go_to_screen(QStringLiteral("Result"));
    ui::set_system_cursor(ui::CursorShape::wait);
    // Taken before the computation and identical to what results_stale() compares with later, as
    // both come from refresh_request().
    const session::RefreshRequest request = refresh_request();

    // The rebuild deletes the input that has the focus; the scroll view would follow the
    // focus to the next widget. The user's place and input are taken back afterwards.
    QScrollArea* area = scroll_area();
    const int scrolled = area ? area->verticalScrollBar()->value() : 0;
    // The guard turns null if the widget is deleted while the scores are computed. Focus outside
    // the page is left alone.
    QPointer<QWidget> focused = QApplication::focusWidget();
    if (focused && !isAncestorOf(focused)) focused = nullptr;
    // The widget itself will be gone after the rebuild. Its name and class are copied, to
    // recognise the control that takes its place.
    const QString focus_name = focused ? focused->objectName() : QString();
    const QByteArray focus_class = focused ? focused->metaObject()->className() : QByteArray();
    const auto* focused_input = qobject_cast<QLineEdit*>(focused.data());
    // -1 means that the focus was not in a text input, in which case no cursor is put back.
    const int cursor_at = focused_input ? focused_input->cursorPosition() : -1;
    if (focused) focused->clearFocus();

    // The samples of an earlier computation must not take threads from this one.
    cancel_stability();
    const Clock::time_point score_started = Clock::now();
    const session::RefreshOutcome outcome = host_.refresh->refresh(request);
    // An open detail popup never shows the figures of an earlier computation.
    timings_.score = Clock::now() - score_started;
    follow_detail_popup(outcome.failure == session::RefreshFailure::none);
    last_refresh_scored_ = outcome.failure == session::RefreshFailure::none;
    // The refresh waited for the catalogue's refresh thread: an edit is in these scores.
    if (last_refresh_scored_) catalogue_changed_ = false;
    update_stale_indicator();
    // Without all answers there are no new scores to draw. The early return comes before
    // clear_page(), and the stability computation cancelled above is started again for the result
    // that still stands.
    if (outcome.failure == session::RefreshFailure::missing_answer) {
        report_value_failure(QString::fromUtf8(outcome.message), outcome.missing);
        start_stability();
        return;
    }
    // Unlike a missing answer this failure does not end the refresh: the page is rebuilt with
    // whatever result the controller holds. While the popup is open, further refreshes do not
    // stack a second one on it.
    if (outcome.failure == session::RefreshFailure::wrong_catalogue && !type_error_popup_) {
        // The popup names the cell at fault, so that the user knows what to mend.
        open_popup(QString::fromUtf8(session::popup_title(outcome.failure)), false,
                   ui::popup_text(QString::fromUtf8(outcome.message), font_px(0.02)));
        type_error_popup_ = last_popup_;
    }

    clear_page();
    // Made once, at the first refresh that finds a window, and kept over later rebuilds. As a
    // child of the page it goes when the page goes.
    if (!window_events_ && window()) {
        window_events_ = new ui::WindowEvents(window());
        window_events_->setParent(this);
        connect(window_events_, &ui::WindowEvents::pointer_moved, this, &ResultPage2::on_mouse_pos);
    }
    const QSize w = window_size();
    const int new_height = 2 * w.height();
    setMinimumHeight(new_height);
    setMaximumHeight(new_height);
    resize(width(), new_height);
    set_background({0.7, 0.7, 0.7, 1});

    draw_header();
    // The check is on the result and not on the outcome, so a failed computation can still show an
    // earlier result.
    if (const auto& result = host_.refresh->result()) {
        const DisplayOrder order = order_results(*result, sort_status_.toStdString());
        toep_ = order.toep;
        subscores_ = order.subscores;
    } else {
        // No computation succeeded yet: the rows in the order of the templates, unscored.
        toep_.assign(assessment::alle_toepassingen.begin(), assessment::alle_toepassingen.end());
        // Four ones add up to 4, the placeholder that bar_label shows as "?". Without a result
        // draw_rows() draws no charts, but it does rely on subscores_ being as long as toep_.
        subscores_.assign(8, Subscores{1, 1, 1, 1});
    }
    draw_rows();
    draw_sort_control();
    adjustbar();
    circ_aspect_bar();

    // Set before the resize signal is connected, so that update_rect() has a size to compare with
    // from its first call. The flag keeps later refreshes from connecting a second time, which
    // would run the slot twice per resize.
    prev_window_ = w;
    if (!resize_registered_ && window_events_) {
        connect(window_events_, &ui::WindowEvents::resized, this, &ResultPage2::update_rect);
        resize_registered_ = true;
    }
    ui::set_system_cursor(ui::CursorShape::arrow);
    progress_timer_.cancel();
    if (waiting_popup_) waiting_popup_->dismiss();
    if (!outcome.notes.empty()) {
        QString text;
        for (const std::string& note : outcome.notes)
            text += (text.isEmpty() ? QString() : QStringLiteral("\n")) + QString::fromUtf8(note);
        open_popup(QStringLiteral("Let op"), true, ui::popup_text(text, font_px(0.02)), 0.6, 0.15);
    }

    // Needs the finished page: ui::tab_sequence() is asked for the controls that have just been
    // placed.
    chain_tab_order();
    // The page opens with its first control (the ordering) in the focus, unless the user
    // was at a control of the page, which keeps it below, or at a button of the chrome. The
    // menu button is where the toolkit leaves the focus when the questionnaire goes.
    if (focus_name.isEmpty() && isVisible()) {
        // Focus is taken only from nothing, from a hidden widget, from the page itself or from the
        // menu button; a user working elsewhere in the chrome keeps it.
        QWidget* now = QApplication::focusWidget();
        if (!now || !now->isVisible() || isAncestorOf(now) ||
            now->objectName() == QLatin1String("mainbutton"))
            if (const auto first = ui::tab_sequence(*this); !first.empty())
                first.front()->setFocus(Qt::OtherFocusReason);
    }
    if (!focus_name.isEmpty()) {
        for (const Entry& e : entries()) {
            QWidget* w = e.widget;
            if (!w || w->objectName() != focus_name || focus_class != w->metaObject()->className())
                continue;
            // The first control with the same name and class takes over. If the new page has none,
            // for example because a row lost its label line, the focus stays where it is.
            w->setFocus(Qt::OtherFocusReason);
            if (auto* input = qobject_cast<QLineEdit*>(w); input && cursor_at >= 0)
                input->setCursorPosition(
                    std::min(cursor_at, static_cast<int>(input->text().size())));
            break;
        }
    }
    if (area) {
        // The layout must take in the new page height first. The scroll bar holds a value within
        // its current range, so with an outdated range the user's place could be cut off.
        if (QWidget* content = area->widget(); content && content->layout())
            content->layout()->activate();
        area->verticalScrollBar()->setValue(scrolled);
    }
    // Encoding starts once the page is built, so that it competes with the painting of the
    // new page at most, not with building it.
    for (auto& [position, chart] : charts_to_write_)
        chart_files_->write(position, std::move(chart));
    // The images have been moved out, so the entries left in the list are of no further use.
    charts_to_write_.clear();
    start_stability();
}

void ResultPage2::showEvent(QShowEvent* event) {
    ui::FloatPage::showEvent(event);
    // Answers may have been edited on another screen while this one was hidden; the page takes
    // them over before it is seen.
    show_stored_answers();
    // The questionnaire may have changed an answer since the last refresh.
    update_stale_indicator();
}

void ResultPage2::draw_header() {
    const double r = r_spacing;
    auto* title = new ui::Label(QStringLiteral("Resultaten"));
    title->setObjectName(QStringLiteral("Resultaten"));
    title->set_font_px(font_px(0.08));
    title->set_colour(title_green);
    title->setGeometry(page_rect_centre(0.43, 0.98 - r / 3, 0.4, 0.06));
    add_placed(title);

    auto* scale = new ui::StretchImage;
    scale->setObjectName(QStringLiteral("energie-efficientieklassen"));
    scale->setAccessibleName(QStringLiteral("Labelschaal van D tot A++"));
    scale->set_source(image("energie_labels", QStringLiteral("energie-efficientieklassen.jpg")));
    scale->setGeometry(page_rect_centre(0.845, 0.947, 0.17, 0.1));
    add_placed(scale);

    const double ph = page_h();
    for (int l = 0; l < 8; ++l) {
        // One white box per row, behind the widgets. Row 0 runs from 0.822 to about 0.889 of the
        // page height. The layer is given y counted from the bottom, so the turn that
        // page_rect_centre makes is absent here.
        const double y = 0.822 - l * r;
        layer_behind().add_filled_rectangle(
            QPointF(0.3 * width(), y * ph),
            QPointF((0.3 + 2.0 / 3.0) * width(), (y + 1.0 / 15.0) * ph), white);
    }
    layer_behind().add_filled_rectangle(QPointF(0.3 * width(), (0.98 - r) * ph),
                                        QPointF((0.3 + 2.0 / 3.0) * width(), (0.98 - r + 0.1) * ph),
                                        white);
}

void ResultPage2::draw_rows() {
    const double r = r_spacing;
    // Null as long as no computation has succeeded. The tests below then leave out charts and
    // badges, while icons, names and buttons are drawn regardless.
    const session::ScoredAssessment* result =
        host_.refresh->result() ? &*host_.refresh->result() : nullptr;
    const std::vector<std::string>& allowed = alternatieven();
    for (int i = 0; i < static_cast<int>(toep_.size()); ++i) {
        const std::string& a = toep_[static_cast<std::size_t>(i)];
        QString label_line;
        const QString name = QString::fromStdString(a);
        // Three separate questions: whether the application takes part in the scoring, whether the
        // current answers allow it, and whether its score is a number. A row can have a badge
        // without a chart.
        const bool evaluated = assessment::is_scored(a);
        const bool feasible = std::find(allowed.begin(), allowed.end(), a) != allowed.end();
        // The results are stored in the order of the templates while the rows follow the chosen
        // sorting, so labels and scores are read with k, and subscores_, already sorted, with i.
        const std::size_t k = assessment::template_index(a);
        const bool has_number = result && result->score_is_number[k];

        auto* icon = new ui::StretchImage;
        icon->setObjectName(QStringLiteral("icon:") + name);
        icon->setAccessibleName(QStringLiteral("Pictogram ") + name);
        icon->set_source(image("toep_icons", name + QStringLiteral(".png")));
        icon->setGeometry(page_rect_centre(0.379, 0.94 - (i + 1) * r, 0.15, r / 1.5));
        add_placed(icon);

        auto* label = new ui::Label(name);
        label->setObjectName(QStringLiteral("name:") + name);
        label->set_markup(false);
        label->set_font_px(font_px(0.04));
        label->set_colour(title_green);
        label->set_wrap(true);
        // The first line stands on the text bottom; a name that needs a second line (only
        // the unscored "Afdekken Stortplaats" at common widths) continues downwards, where
        // an unscored row has no label image, instead of rising out of its row.
        label->set_alignment(ui::HAlign::left, ui::VAlign::top);
        QRect name_box = page_rect_left(0.77, 0.985 - (i + 1.5) * r, 0.4, r);
        // Puts one line of text on the bottom of the box: a box from 100 to 300 with a line height
        // of 50 gets its top at 250.
        name_box.moveTop(name_box.bottom() + 1 - QFontMetrics(label->font()).height());
        label->setGeometry(name_box);
        add_placed(label);

        // Charts are drawn for the first five rows only; lower rows keep icon, name and, where
        // there is one, badge.
        if (i < 5 && evaluated && feasible && has_number) {
            auto* chart = new ui::StretchImage;
            chart->setObjectName(QStringLiteral("chart:") + name);
            const Clock::time_point chart_started = Clock::now();
            // Shown as drawn, which is what its file decodes to; the file follows off the UI
            // thread, and an unwritable folder is reported on the log.
            QImage drawn =
                draw_subscore_chart(subscores_[static_cast<std::size_t>(i)], host_.chart_dpi);
            chart->set_image(drawn);
            ui::name_for_screen_reader(
                *chart, QStringLiteral("Deelscores ") + name,
                subscore_description(subscores_[static_cast<std::size_t>(i)]));
            // Must follow set_image and the description, as it moves the image away. The files are
            // written at the end of refresh(), under the row position and not under the name.
            charts_to_write_.emplace_back(i, std::move(drawn));
            timings_.charts += Clock::now() - chart_started;
            chart->setGeometry(
                page_rect_centre(0.43 + 0.55 / 2, 0.985 - 0.048 - (i + 1) * r, 0.55, 0.07));
            add_placed(chart);
        }

        // Does not depend on the row's rank or on feasibility: a label in the result is enough.
        if (evaluated && result && result->labels[k]) {
            auto* badge = new ui::StretchImage;
            badge->setObjectName(QStringLiteral("label:") + name);
            badge->setAccessibleName(name + QStringLiteral(": label ") +
                                     QString::fromStdString(*result->labels[k]));
            badge->set_source(image("energie_labels", QString::fromStdString(*result->labels[k]) +
                                                          QStringLiteral(".png")));
            badge->setGeometry(page_rect_centre(0.845, 0.925 - (i + 1) * r, 0.15, r / 2.4));
            add_placed(badge);
            label_line = label_line_text(a);
        }

        auto* button = new ui::ImageButton(feasible ? QStringLiteral("s") : QStringLiteral("ss"));
        button->setObjectName(name);
        button->set_plain_look();
        button->set_text_colour({0, 0, 0, 0});
        // A feasible row starts see-through, as the pointer feedback leaves it at rest; an
        // opaque black start would hide the row until the pointer first moves.
        button->set_tint(feasible ? ui::Rgba{0, 0, 0, 0} : ui::Rgba{0.7, 0.7, 0.7, 0.5});
        // Lies over icon, name, chart and badge because it is placed after them, which makes
        // nearly the whole row one button. Placing it earlier would let those widgets cover it.
        button->setGeometry(page_rect_centre(0.6335, 0.938 - (i + 1) * r, 0.68, 0.94 * r));
        // The text only tells the pointer feedback what the row is; a screen reader hears what
        // pressing it does.
        if (!feasible)
            button->setAccessibleName(name + QStringLiteral(": niet mogelijk met deze specie, "
                                                            "toon waarom"));
        else if (!evaluated)
            button->setAccessibleName(name + QStringLiteral(": wordt niet gescoord"));
        else
            button->setAccessibleName(name + QStringLiteral(": keten bekijken en aanpassen"));
        // Captures copies: a refresh replaces toep_, so a reference to its string would not
        // survive.
        connect(button, &QAbstractButton::pressed, this, [this, name, feasible, evaluated] {
            if (!feasible)
                no_keten_popup(name);
            else if (!evaluated)
                not_scored_popup(name);
            else
                keten_popup(name);
        });
        add_placed(button);

        // Above the row's button, so that a press on the line opens the detail instead of
        // the chain editor.
        if (!label_line.isEmpty()) {
            auto* link = new LabelLineButton(label_line, font_px(0.018));
            link->setObjectName(QStringLiteral("label_line:") + name);
            // In the grey gap below the row's white box, where the badge leaves no room,
            // centred under the badge.
            QRect box = page_rect_left(0.845 - label_line_width / 2, 0.822 - i * r - 0.002 - r / 5,
                                       label_line_width, r / 5);
            // Narrows the box to what the text needs and keeps it centred: 101 wide with a text of
            // 60 loses 20 on the left and 21 on the right. The extra 1 takes up the odd pixel.
            const int w = std::min(box.width(), link->sizeHint().width());
            box.adjust((box.width() - w) / 2, 0, -(box.width() - w + 1) / 2, 0);
            link->setGeometry(box);
            connect(link, &QAbstractButton::clicked, this,
                    [this, name] { label_detail_popup(name); });
            add_placed(link);
        }
    }
}

void ResultPage2::draw_sort_control() {
    const double r = r_spacing;
    auto* caption = new ui::Label(QStringLiteral("Sorteren:"));
    caption->set_markup(false);
    caption->set_font_px(font_px(0.025));
    caption->set_colour(black);
    QRect caption_box = page_rect_centre(0.568, 0.946 - r / 3, 0.1, 0.03);
    // The caption ends before the sort button even where the font runs wider.
    const int text_width = QFontMetrics(caption->font()).horizontalAdvance(caption->raw_text());
    const int button_left = page_rect_centre(0.67, 0.946 - r / 3, 0.15, 0.018).left();
    // With the caption centred at 500, a text 120 wide and the button at 550, the overrun is 500 +
    // 60 + 4 - 550 = 14, and the caption moves 14 to the left. The 4 is the gap between them.
    const int overrun = caption_box.center().x() + text_width / 2 + 4 - button_left;
    if (overrun > 0) caption_box.translate(-overrun, 0);
    caption->setGeometry(caption_box);
    add_placed(caption);

    auto* button = new ui::ImageButton(sort_status_);
    button->setObjectName(QStringLiteral("dropdown"));
    button->setAccessibleName(QStringLiteral("Sorteren"));
    button->setAccessibleDescription(QStringLiteral("Kies de volgorde van de resultaten"));
    button->set_font_px(font_px(0.025));
    button->set_background_image(image("Button_icons", QStringLiteral("dropdown_button1.png")));
    button->set_tint(white);
    button->set_text_colour({0, 0, 1, 1});
    button->setGeometry(page_rect_centre(0.67, 0.946 - r / 3, 0.15, 0.018));
    add_placed(button);

    auto* list = new ui::DropDown(window());
    list->setObjectName(QStringLiteral("sort_list"));
    list->setAccessibleName(QStringLiteral("Sorteren"));
    for (const QString& choice : sort_choices) {
        ui::ImageButton* item = list->add_choice(choice, font_px(0.04));
        item->setObjectName(choice);
        item->set_text_colour(black);
        item->set_font_px(font_px(0.025));
        item->set_background_image(image("Button_icons", QStringLiteral("dropdown_button1.png")));
        item->set_tint(white);
    }
    // The list belongs to the window and the button to the page, so neither may count on the other
    // still being there.
    QPointer<ui::ImageButton> sort_button = button;
    connect(list, &ui::DropDown::selected, this, [this, sort_button](const QString& choice) {
        if (sort_button) sort_button->setText(choice);
        sorter(choice);
    });
    // The list is the context of the connection, which therefore ends with the list, and the
    // lambda never opens a deleted one.
    connect(button, &QAbstractButton::clicked, list, [list, button] { list->open(button); });
    sort_list_ = list;
}

void ResultPage2::mark_stale() {
    update_notes();
    update_stale_indicator();
}

// The single description of what the page wants computed. refresh() computes with it and
// results_stale() compares with it; a setting added to only one of the two would make the page
// miss a change or stay stale for good.
session::RefreshRequest ResultPage2::refresh_request() const {
    session::RefreshRequest request;
    request.asp_weights = asp_weights_;
    request.sediment_emissions = check_state_[4] == 1;
    request.require_all_answers = true;
    return request;
}

bool ResultPage2::results_stale() const {
    // Without a result there is nothing on the page that could be out of date.
    if (!has_result()) return false;
    return catalogue_changed_ || host_.refresh->differs_from_scored(refresh_request());
}

void ResultPage2::update_stale_indicator() {
    if (!host_.stale_indicator) return;
    QWidget* indicator = host_.stale_indicator();
    const bool stale = results_stale();
    // An image is faded instead of hidden, so it remains a visible widget and keeps its place;
    // another kind of indicator is shown or hidden.
    if (auto* image = qobject_cast<ui::StretchImage*>(indicator))
        image->set_opacity(stale ? 1.0 : 0.0);
    else if (indicator)
        indicator->setVisible(stale);
}

void ResultPage2::catalogue_changed() {
    // Stays set until a refresh that succeeds in scoring; a failed one leaves the page marked.
    catalogue_changed_ = true;
    update_stale_indicator();
}

// Refreshes only when the result is stale. The return value tells whether the caller can go on
// with the scores, and refreshed whether the page was rebuilt, which happens at most once and is
// also reported when that refresh failed.
bool ResultPage2::bring_up_to_date(bool& refreshed) {
    refreshed = false;
    if (!results_stale()) return true;
    refreshed = true;
    step_to_refresh();
    return last_refresh_scored_;
}

// ---- pointer feedback ----

namespace {

ui::Rgba hover_colour(const ui::ImageButton& b) {
    const QString id = b.objectName();
    // The present tint serves as the state. A button at rest is white and turns to half-opaque
    // black; at the next movement it is no longer white, and the last lines return that same
    // colour, so it stays dark as long as the pointer is on it.
    if (b.tint() == ui::Rgba{1, 1, 1, 1}) return {0, 0, 0, 0.5};
    if (b.text() == QLatin1String("s")) return {0, 0, 1, 0.3};
    if (id == QLatin1String("dropdown2")) return {0.4, 0.3, 0.7, 0.6};
    if (id == QLatin1String("transport")) return {0.4, 0.3, 0.7, 0.4};
    if (id == QLatin1String("dropdown")) return {0.8, 0.8, 0.8, 1};
    ui::Rgba c = b.tint();
    c.a = 0.5;
    return c;
}

ui::Rgba rest_colour(const ui::ImageButton& b) {
    const QString text = b.text();
    // The same see-through tint with which draw_rows() creates a feasible row, so that the first
    // movement of the pointer changes nothing elsewhere on the page.
    if (text == QLatin1String("s")) return {0, 0, 0, 0};
    if (text == QLatin1String("ss")) return {1, 1, 1, 0.5};
    if (b.objectName().contains(QLatin1String("Km"))) return {1, 1, 1, 0};
    if (text == QLatin1String("Per leiding") || text == QLatin1String("Per as") ||
        text == QLatin1String("Per schip"))
        return {1, 1, 1, 0.3};
    return {1, 1, 1, 1};
}

}  // namespace

void ResultPage2::on_mouse_pos(QPoint window_pos) {
    // The events come from the window and keep arriving while another screen is shown. A host
    // without screen_in_view gets the feedback at any time.
    if (host_.screen_in_view && host_.screen_in_view() != QLatin1String("Result")) return;
    if (!window()) return;
    // The exact mapping through the scroll view; it needs no correction for a window that
    // changed height since the start.
    const QPoint at = mapFrom(window(), window_pos);

    for (const Entry& e : entries()) {
        auto* b = qobject_cast<ui::ImageButton*>(e.widget.data());
        if (!b || !b->isVisible()) continue;
        // Rows marked "ss" are not possible with the current answers; they do not light up,
        // although pressing them still explains why.
        const bool over = b->geometry().contains(at) && b->text() != QLatin1String("ss");
        if (over) ui::set_system_cursor(ui::CursorShape::hand);
        b->set_tint(over ? hover_colour(*b) : rest_colour(*b));
    }

    if (host_.chrome_buttons) {
        for (QWidget* w : host_.chrome_buttons()) {
            auto* b = qobject_cast<ui::ImageButton*>(w);
            if (!b) continue;
            // Chrome buttons stand outside the page and are tested in window coordinates, against
            // window_pos instead of the mapped point.
            const bool over = ui::window_rect(*b).contains(window_pos);
            if (over) ui::set_system_cursor(ui::CursorShape::hand);
            ui::Rgba c = b->tint();
            // Only the opacity changes, so that each chrome button keeps its own colour.
            c.a = over ? 0.5 : 1.0;
            b->set_tint(c);
        }
    }

    const auto& all = entries();
    // From the last placed widget back, as later ones lie on top. A label or image under the
    // pointer does not end the search: the arrow is set and the loop goes on to a control beneath
    // it.
    for (auto it = all.rbegin(); it != all.rend(); ++it) {
        QWidget* w = it->widget.data();
        if (!w || !w->isVisible() || !w->geometry().contains(at)) continue;
        std::optional<ui::CursorShape> later;
        if (qobject_cast<ui::CheckBox*>(w))
            later = ui::CursorShape::crosshair;
        else if (qobject_cast<QAbstractButton*>(w))
            later = ui::CursorShape::hand;
        else if (qobject_cast<ui::TextInput*>(w))
            later = ui::CursorShape::ibeam;
        if (later) {
            // One pending change at a time: a quick movement over several controls ends with the
            // shape of the last one. The short delay also lets it come after the shapes set
            // directly above.
            cursor_later_.cancel();
            const ui::CursorShape shape = *later;
            cursor_later_ =
                host_.clock->schedule_once(this, 0.02, [shape] { ui::set_system_cursor(shape); });
            return;
        }
        ui::set_system_cursor(ui::CursorShape::arrow);
    }
}

}  // namespace slik::screens
