#pragma once

#include "screens/questionnaire/fraction_completion.hpp"
#include "screens/ui/clock.hpp"
#include "screens/ui/float_page.hpp"
#include "screens/ui/navigation_menu.hpp"

#include <QPointer>
#include <QSize>
#include <QString>

#include <array>
#include <functional>
#include <memory>
#include <vector>

namespace slik::assessment {
class ProjectAnswers;
}

namespace slik::ui {
class DropDown;
class ImageButton;
class Label;
class StretchImage;
class TextInput;
class WindowEvents;
}  // namespace slik::ui

namespace slik::screens {

/// What the questionnaire needs from the application around it.
struct BaggerPaginaHost {
    /// The program directory's "Button_icons" folder.
    QString image_dir;
    ui::Clock* clock = &ui::system_clock();
    /// Makes "Start", "Bagger" or "Result" the current screen.
    std::function<void(const QString&)> show_screen;
    /// The name of the screen shown now; the pointer feedback runs only on "Bagger".
    std::function<QString()> current_screen;
    /// Opens the results page's waiting popup ("Berekenen").
    std::function<void()> open_waiting_popup;
    /// The results refresh that reports a missing answer, run 2 s after "Berekenen".
    std::function<void()> step_to_refresh;
};

/// The questionnaire: three pages shown one at a time on the screen "Bagger".
class BaggerPagina final : public ui::FloatPage, private FractionInputs {
    Q_OBJECT
public:
    static constexpr int max_count = 3;

    /// Builds the questionnaire in `parent` (whose window gives W and H) and draws page 1.
    BaggerPagina(BaggerPaginaHost host, QWidget* parent);
    ~BaggerPagina() override;

    assessment::ProjectAnswers& answers() { return *answers_; }
    std::shared_ptr<assessment::ProjectAnswers> shared_answers() const { return answers_; }

    /// The page shown: 0, 1 or 2.
    int count() const { return count_; }
    QSize prev_window() const { return prev_window_; }

    void dd_refresh();
    /// Shows page 3 again from the answers as they are now (after opening a saved
    /// assessment), with the marker on the texture triangle.
    void show_last_page_from_answers();
    /// Puts the stored answers into the inputs of the page shown, without an edit: the
    /// results panel may have changed them since the page was drawn.
    void show_stored_answers();
    /// Shows page 0, 1 or 2 (from the popup of missing answers), storing nothing.
    void show_page(int page);
    void choice();
    void vorige();
    void canvas_refresh(QSize size);
    void on_mouse_pos(QPoint window_pos);

    /// Edit handler of the text inputs of pages 1 and 3.
    void number_input(ui::TextInput* input, const QString& text);
    /// Selection handler of the contamination list.
    void choice_assign(const QString& value);

    /// The option label that the last handled input was associated with, and its text.
    const QString& selectie_text() const { return selectie_text_; }
    /// The deepest nesting of edits the fraction write-back has reached in this run.
    int deepest_nesting() const { return deepest_; }
    /// Number of re-layout steps still pending after a size change.
    int pending_relayouts() const;

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::string text(int row) const override;
    void write(int row, const std::string& text) override;
    void draw_marker(double sand, double clay) override;

    void draw_text_inputs(std::size_t page_index);
    void draw_class_choices();
    void draw_physical_page();
    ui::TextInput* input_of_row(int row) const;
    QString image(const char* name) const;
    QString associate(ui::TextInput* input) const;
    void set_cursor_later(bool hand);
    void update_notes();
    /// A press on a class card of page 2 chooses that class, as its drop-down would.
    void choose_card(std::size_t row, QPoint at);
    void frame_chosen_cards();
    /// The keyboard on a row of class cards: the card `step` places beside the chosen one,
    /// or (step 0) the chosen one, the first when none is.
    void step_card(std::size_t row, int step);
    /// Tab in reading order, and the focus on the page's first input.
    void focus_page();

    BaggerPaginaHost host_;
    std::shared_ptr<assessment::ProjectAnswers> answers_;
    int count_ = 0;
    std::array<int, 3> quantify_{2, 4, 2};
    QSize prev_window_;
    int pointer_width_ = 0;
    std::array<ui::TimerEvent, 6> trp_;
    ui::TimerEvent hand_later_;
    ui::TimerEvent ibeam_later_;
    const double btn_size_ = 0.2;
    const double btn_spacing_ = 0.08;
    const std::array<double, 4> button_positions_y_{0.25, 0.4, 0.55, 0.7};
    const std::array<double, 4> button_positions_x_{0.6, 0.6, 0.6, 0.6};

    ui::NavigationMenu menu_;
    std::array<QPointer<ui::ImageButton>, 3> class_buttons_;
    std::array<QPointer<ui::StretchImage>, 3> class_pictures_;
    std::array<QPointer<ui::Label>, 4> notes_;
    std::vector<QPointer<ui::DropDown>> lists_;
    QPointer<ui::ImageButton> contamination_button_;
    QPointer<ui::ImageButton> forward_;
    QPointer<ui::ImageButton> back_;
    QPointer<ui::StretchImage> triangle_;
    std::array<QPointer<ui::TextInput>, 4> inputs_;
    ui::WindowEvents* window_events_ = nullptr;
    bool size_handler_attached_ = false;

    QString selectie_text_;
    int depth_ = 0;
    int deepest_ = 0;
};

}  // namespace slik::screens
