#pragma once

// The small program directory of tests/support with the pictures the results page shows,
// and a window holding a ResultPage2 on a refresh controller whose workbook read is a fake.

#include "assessment/project_answers.hpp"
#include "catalogue/catalogue_state.hpp"
#include "screens/results/result_page.hpp"
#include "screens/ui/clock.hpp"
#include "screens/ui/scroll_view.hpp"
#include "screens/ui/stretch_image.hpp"
#include "session/refresh_controller.hpp"
#include "tests/support/program_data.hpp"
#include "tests/support/temp_dir.hpp"

#include <QWidget>

#include "tests/support/batches.hpp"

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace slik::test {

/// The small program directory of tests/support with the pictures the results page shows.
const ProgramData& program_data_with_pictures();

class ResultsWorld final {
public:
    explicit ResultsWorld(assessment::ProjectAnswers answers = typical_batch(),
                          QSize window = {1280, 720});
    /// A page on answers that another page (the questionnaire) owns as well.
    ResultsWorld(std::shared_ptr<assessment::ProjectAnswers> answers, QSize window);
    ~ResultsWorld();

    screens::ResultPage2& page() { return *page_; }
    assessment::ProjectAnswers& answers() { return *answers_; }
    session::StartupData& shared() { return shared_; }
    session::RefreshController& refresh() { return *refresh_; }
    catalogue::CatalogueState& catalogue() { return catalogue_; }
    ui::ManualClock& clock() { return clock_; }
    QWidget& window() { return *window_; }
    /// Puts the page in a scroll view that fills the window, as the results screen holds it.
    ui::ScrollView& put_in_scroll_view();
    ui::StretchImage& ververs() { return *ververs_; }
    const QString& screen() const { return screen_; }
    void set_screen(const QString& s) { screen_ = s; }

    /// How the fake workbook read behaves; the default publishes the matrix and sets
    /// BB_trigger to the volume answer.
    std::function<void()> read_behaviour;
    int reads = 0;
    int joins = 0;
    std::vector<QString> opened_steps;
    /// The questionnaire pages the page asked to show (0 to 2).
    std::vector<int> questionnaire_pages;

    /// The first widget of a type with an object name, or nullptr.
    template <typename W>
    W* find(const QString& name) const {
        for (W* w : page_->findChildren<W*>(name))
            if (w->isVisible() || !require_visible) return w;
        return nullptr;
    }
    bool require_visible = true;

private:
    std::shared_ptr<assessment::ProjectAnswers> answers_;
    session::StartupData shared_;
    catalogue::CatalogueState catalogue_;
    std::unique_ptr<session::RefreshController> refresh_;
    ui::ManualClock clock_;
    std::unique_ptr<QWidget> window_;
    ui::StretchImage* ververs_ = nullptr;
    QString screen_ = QStringLiteral("Start");
    screens::ResultPage2* page_ = nullptr;
    ui::ScrollView* scroll_ = nullptr;
};

}  // namespace slik::test
