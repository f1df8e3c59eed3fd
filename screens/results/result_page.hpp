#pragma once

#include "assessment/answer_check.hpp"
#include "assessment/application_chains.hpp"
#include "common/program_paths.hpp"
#include "screens/ui/clock.hpp"
#include "screens/ui/float_page.hpp"

#include <QPointer>
#include <QScrollArea>
#include <QImage>
#include <QSize>
#include <QString>

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace slik::assessment {
class ProjectAnswers;
struct StabilityResult;
struct StabilityOptions;
}  // namespace slik::assessment
namespace slik::session {
class BackgroundStability;
class RefreshController;
struct RefreshRequest;
struct ReportSettings;
struct SavedAssessment;
}  // namespace slik::session
namespace slik::ui {
class CheckBox;
class DropDown;
class Label;
class ImageButton;
class Popup;
class ProgressBar;
class TextInput;
class WindowEvents;
}  // namespace slik::ui

namespace slik::screens {

class ChartFiles;

/// How long the last refresh of the results page took, and its parts. The parts are
/// disjoint spans of the whole, measured on one clock.
struct RefreshTimings {
    std::chrono::steady_clock::duration total{};
    /// The score computation, with the workbook read when one was due.
    std::chrono::steady_clock::duration score{};
    /// Drawing the bar charts.
    std::chrono::steady_clock::duration charts{};
};

/// What the results page needs from the application around it. Everything is borrowed and
/// must outlive the page; tests build it without the shell.
struct ResultPageHost {
    /// The refresh steps up to the scores, with the answers, the start-up data and the chain
    /// templates they work on.
    session::RefreshController* refresh = nullptr;
    /// Opens the catalogue at the step of an info button (its object name is "Km" + step).
    std::function<void(QWidget* info_button)> step_to_catalogus_open;

    ui::Clock* clock = &ui::system_clock();
    /// Makes "Start", "Bagger" or "Result" the current screen.
    std::function<void(const QString&)> go_to_screen;
    /// The name of the screen shown now.
    std::function<QString()> screen_in_view;
    /// The stale indicator (the chrome image named "ververs"), or nullptr.
    std::function<QWidget*()> stale_indicator;
    /// Shows questionnaire page 0, 1 or 2 (the popup of missing answers goes there).
    std::function<void(int page)> show_questionnaire_page;
    /// The buttons of the results-screen chrome, for their hover feedback.
    std::function<std::vector<QWidget*>()> chrome_buttons;
    /// Resolution of the chart files; see plotter.hpp.
    double chart_dpi = 24.0;
};

/// The results page: a page twice as high as the window, shown in the results screen's
/// scroll view. Its refresh recomputes the assessment and rebuilds every widget.
class ResultPage2 final : public ui::FloatPage {
    Q_OBJECT
public:
    static constexpr double r_spacing = 1.0 / 12.0;
    static constexpr int initial_height = 2625;

    ResultPage2(ResultPageHost host, QWidget* parent = nullptr);
    ~ResultPage2() override;

    /// The waiting popup after "Berekenen": its bar fills in 2 s.
    void waiting_screen_popup();
    /// The refresh; a value failure returns the user to the questionnaire with a popup.
    void step_to_refresh();
    /// The refresh of a sort change or resize; failures are reported like step_to_refresh.
    void step_to_refresh2();
    /// The refresh sequence. A missing answer returns the user to the questionnaire with a
    /// popup; a type failure of the score computation shows the popup that cannot be closed;
    /// MissingEntryError (unreadable data) is thrown.
    void refresh();

    /// Stores the ordering and schedules one refresh on the next pass of the UI loop.
    void sorter(const QString& choice);
    /// The notice of a row whose application the answers rule out, with the reasons the
    /// last refresh found for it.
    void no_keten_popup(const QString& application = {});
    /// Puts the stored answers and weights into the panel inputs, without an edit: the
    /// questionnaire may have changed them since the last refresh.
    void show_stored_answers();
    /// The notice of a row that is shown but not scored: it has no chain to edit.
    void not_scored_popup(const QString& application);
    /// Tab runs through the chrome along the top, the page in reading order, and the chrome
    /// along the bottom.
    void chain_tab_order();
    /// The popup of why a scored application (display name) got its label, from the last
    /// computation. While it is open, every refresh shows its own figures in it.
    void label_detail_popup(const QString& application);
    /// The detail popup while it is open, or nullptr.
    ui::Popup* detail_popup() const;
    /// Opens the chain editor of an application (display name).
    void keten_popup(const QString& application);
    /// Pointer feedback; `window_pos` in window pixels from the top-left corner.
    void on_mouse_pos(QPoint window_pos);
    /// Schedules one refresh 5 s after the last size change.
    void update_rect(QSize window_size);

    /// Text change of a variable input, a weight input or a distance input.
    void number_input(ui::TextInput* input, const QString& text);
    /// Change of switch i (0..3 aspects, 4 sediment emissions).
    void aspect_check(int index, bool ticked);

    const QString& sort_status() const { return sort_status_; }
    const std::array<int, 5>& check_state() const { return check_state_; }
    const std::array<double, 4>& asp_weights() const { return asp_weights_; }
    /// The applications the batch allows, as the last refresh found them.
    const std::vector<std::string>& alternatieven() const;
    const std::vector<std::string>& toep() const { return toep_; }
    const std::vector<std::array<double, 4>>& subscores() const { return subscores_; }
    QSize prev_window() const { return prev_window_; }
    bool refresh_pending() const { return refresh_call_.is_pending(); }
    bool resize_refresh_pending() const { return update_window_.is_pending(); }
    /// Number of refreshes started (for tests and benchmarks).
    int refresh_count() const { return refresh_count_; }
    const RefreshTimings& last_refresh_timings() const { return timings_; }
    /// Blocks until the chart files of the refreshes so far are written; a refresh shows
    /// its charts without waiting for them.
    void finish_chart_files();
    /// The popup opened last by the page (waiting, failure or notice), or nullptr.
    ui::Popup* last_popup() const;
    ui::Popup* waiting_popup() const;
    ui::ProgressBar* waiting_bar() const;
    /// The chain templates `ketens`, which the chain editor changes for the whole run.
    assessment::Ketens& ketens();
    assessment::ProjectAnswers& answers();
    const ProgramPaths& paths() const;
    /// Whether the page holds the results of a successful score computation.
    bool has_result() const;
    session::RefreshController& refresh_controller() { return *host_.refresh; }

    /// The label stability of the computation on screen, once its run on the worker thread
    /// is in; nullptr while it runs, after a failure and before the first computation.
    const assessment::StabilityResult* stability() const { return stability_.get(); }
    /// Why the stability of the computation on screen could not be worked out; empty when
    /// nothing failed.
    const QString& stability_failure() const { return stability_failure_; }
    /// Whether a stability run for the computation on screen is going.
    bool stability_running() const;
    /// The samples and seed of the runs started from now on (the default: 1,000 samples,
    /// the default seed, as the CLI's --uncertainty 1000).
    void set_stability_options(const assessment::StabilityOptions& options);
    /// Stability results taken from a run, for tests: one for each run that reached the
    /// screen.
    int stability_arrivals() const { return stability_arrivals_; }

    /// Whether what the screen holds differs from what its scores were computed from: an
    /// answer, weight, switch or chain step changed since the last successful refresh, or the
    /// catalogue was edited. False before the first computation.
    bool results_stale() const;
    /// Shows the stale indicator exactly when the results are stale.
    void update_stale_indicator();
    /// A catalogue edit changed the catalogue: the scores are stale until a refresh.
    void catalogue_changed();
    /// Before a file is written from the results: refreshes when they are stale, so that
    /// the file holds the inputs and results of one refresh. False when that refresh did not
    /// score (its popup tells why; nothing should be written). `refreshed` tells whether one
    /// ran.
    bool bring_up_to_date(bool& refreshed);

    /// The weights, switches and ordering, as the report and a saved assessment keep them.
    session::ReportSettings report_settings() const;
    /// Takes the answers, chain steps, weights, switches and ordering of an opened file and
    /// refreshes: the parameter matrix is read again, so the current catalogue values count.
    void restore(const session::SavedAssessment& saved);

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    /// The widest line under a label, with its probability, as a fraction of the page.
    static constexpr double label_line_width = 0.28;

    QString image(const char* folder, const QString& name) const;
    QRect page_rect_centre(double cx, double cy, double w, double h) const;
    QRect page_rect_left(double left, double bottom, double w, double h) const;
    double page_h() const;
    int font_px(double fraction_of_window_height) const;

    void report_value_failure(const QString& message,
                              const std::vector<assessment::MissingAnswer>& missing);
    QScrollArea* scroll_area() const;
    /// Scrolls the view so that a rectangle of the page stands clear of the floating
    /// buttons along the window's top and bottom edges.
    void bring_into_view(QRect page_rect);
    void update_notes();
    void clear_page();
    void draw_header();
    void draw_rows();
    void draw_sort_control();
    void adjustbar();
    void circ_aspect_bar();
    void mark_stale();
    session::RefreshRequest refresh_request() const;
    void rebalance_fractions(const std::string& key, double typed);
    void open_popup(const QString& title, bool auto_dismiss, QWidget* content = nullptr,
                    double w = 0.6, double h = 0.1);
    void clear_previous_editor(std::size_t new_steps);
    /// The detail popup's title and content for its application, from the last computation.
    QWidget* detail_content(QString& title);
    /// After a refresh: an open detail popup shows the new figures, or closes when the
    /// refresh did not score.
    void follow_detail_popup(bool scored);
    /// The detail popup's blocks that follow the label stability and the weight intervals.
    void add_stability_blocks(QWidget* content);
    /// Stops the run of an earlier computation; its result, should it still come, is
    /// dropped by its generation.
    void cancel_stability();
    /// Starts the run for the computation on screen.
    void start_stability();
    /// On the UI thread, with the generation the run was started for.
    void stability_arrived(std::uint64_t generation,
                           std::shared_ptr<const assessment::StabilityResult> result,
                           const QString& failure);
    /// The lines under the labels, with the probability of each label once it is in.
    QString label_line_text(const std::string& application);
    void update_label_lines();

    ResultPageHost host_;
    std::unique_ptr<ChartFiles> chart_files_;
    /// The charts of the refresh under way, by row position, for their files.
    std::vector<std::pair<int, QImage>> charts_to_write_;
    RefreshTimings timings_;
    std::vector<QPointer<QWidget>> editor_widgets_;

    QString sort_status_ = QStringLiteral("Beste resultaten");
    std::array<int, 5> check_state_{1, 1, 1, 1, 1};
    std::array<double, 4> asp_weights_{0.25, 0.25, 0.25, 0.25};
    std::vector<std::string> toep_;
    std::vector<std::array<double, 4>> subscores_;
    QSize prev_window_;
    ui::TimerEvent refresh_call_;
    ui::TimerEvent update_window_;
    ui::TimerEvent progress_timer_;
    ui::TimerEvent cursor_later_;
    int refresh_count_ = 0;
    // A catalogue edit since the last successful refresh.
    bool catalogue_changed_ = false;
    bool last_refresh_scored_ = false;
    int number_input_depth_ = 0;

    QPointer<ui::Popup> last_popup_;
    QPointer<ui::Popup> waiting_popup_;
    QPointer<ui::ProgressBar> waiting_bar_;
    QPointer<ui::Popup> type_error_popup_;
    QPointer<ui::Popup> detail_popup_;
    std::unique_ptr<session::BackgroundStability> stability_runner_;
    std::unique_ptr<assessment::StabilityOptions> stability_options_;
    std::uint64_t stability_generation_ = 0;
    std::shared_ptr<const assessment::StabilityResult> stability_;
    QString stability_failure_;
    int stability_arrivals_ = 0;
    QString detail_application_;
    QPointer<ui::DropDown> sort_list_;
    QPointer<ui::ImageButton> quality_display_;
    QPointer<ui::Label> variable_note_;
    QPointer<ui::Label> weights_note_;
    std::vector<QPointer<ui::DropDown>> editor_lists_;
    ui::WindowEvents* window_events_ = nullptr;
    bool resize_registered_ = false;
};

}  // namespace slik::screens
