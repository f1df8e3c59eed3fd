/*
 * Puts a results page in a real window on top of the shared program directory, with plain coloured
 * pictures drawn for it. Page requests arrive at callbacks that count or record them in public
 * members, so a test can check what the page asked for. The refresh controller and the page share
 * one answers object, one catalogue state and a hand-driven clock. A QApplication must exist
 * before a world is made, since it creates widgets and draws text.
 */
#include "tests/support/results_world.hpp"

#include "assessment/application_chains.hpp"
#include "common/settings.hpp"

#include <QImage>
#include <QPainter>
#include <QVBoxLayout>

namespace slik::test {

namespace {

void write_picture(const std::filesystem::path& path, QColor colour, const QString& text = {}) {
    std::filesystem::create_directories(path.parent_path());
    QImage image(120, 60, QImage::Format_ARGB32);
    image.fill(colour);
    // The painter lives only inside this block, so it has finished with the image before save()
    // runs. The file suffix picks the format, which lets one helper write both png and jpg.
    if (!text.isEmpty()) {
        QPainter p(&image);
        p.setPen(Qt::white);
        QFont f;
        f.setPixelSize(30);
        f.setBold(true);
        p.setFont(f);
        p.drawText(image.rect(), Qt::AlignCenter, text);
    }
    image.save(QString::fromStdString(path.string()));
}

// The copy keeps the same directory, so the pictures land in the folder that program_data() also
// points to.
ProgramData add_pictures() {
    ProgramData data = program_data();
    const std::array<std::pair<const char*, QColor>, 6> labels = {{{"D", QColor(220, 30, 30)},
                                                                   {"C", QColor(240, 120, 30)},
                                                                   {"B", QColor(240, 200, 30)},
                                                                   {"A", QColor(150, 200, 40)},
                                                                   {"A+", QColor(60, 170, 60)},
                                                                   {"A++", QColor(0, 140, 60)}}};
    for (const auto& [name, colour] : labels)
        write_picture(data.dir / "energie_labels" / (std::string(name) + ".png"), colour,
                      QString::fromUtf8(name));
    write_picture(data.dir / "energie_labels" / "energie-efficientieklassen.jpg",
                  QColor(80, 160, 80), QStringLiteral("A++ ... D"));
    for (std::string_view a : assessment::alle_toepassingen)
        write_picture(data.dir / "toep_icons" / (std::string(a) + ".png"), QColor(40, 90, 160));
    for (const char* name : {"dropdown_button1.png", "dropdown_button2.png", "plus.jpg",
                             "info_logo.jpg", "warning.png"})
        write_picture(data.dir / "Button_icons" / name, QColor(230, 230, 230));
    return data;
}

}  // namespace

const ProgramData& program_data_with_pictures() {
    static const ProgramData data = add_pictures();
    return data;
}

// Wraps the answers in a new shared pointer and delegates, so both constructors run the same
// set-up.
ResultsWorld::ResultsWorld(assessment::ProjectAnswers answers, QSize window)
    : ResultsWorld(std::make_shared<assessment::ProjectAnswers>(std::move(answers)), window) {}

ResultsWorld::ResultsWorld(std::shared_ptr<assessment::ProjectAnswers> answers, QSize window)
    : answers_(std::move(answers)) {
    shared_ = session::load_startup_data(program_data_with_pictures().dir, default_settings());

    // The volume answer is looked up when a read happens, so a volume changed after construction
    // is the one that reaches BB_trigger.
    read_behaviour = [this] {
        publish_catalogue(catalogue_);
        answers_->set_bb_trigger(answers_->get(assessment::keys::volume));
    };
    session::RefreshServices services;
    // The service calls read_behaviour through the member, so a test may replace it after
    // construction. The count goes up first and therefore includes a read that throws.
    services.read_parameter_matrix = [this] {
        ++reads;
        read_behaviour();
    };
    services.join_cat_ref = [this] { ++joins; };
    refresh_ = std::make_unique<session::RefreshController>(shared_, catalogue_, answers_,
                                                            std::move(services));

    window_ = std::make_unique<QWidget>();
    window_->resize(window);
    ververs_ = new ui::StretchImage(window_.get());
    ververs_->setObjectName(QStringLiteral("ververs"));
    ververs_->set_opacity(0.0);

    screens::ResultPageHost host;
    host.refresh = refresh_.get();
    // Keeps the button's object name and not its pointer, so the record stays valid after the
    // button is deleted.
    host.step_to_catalogus_open = [this](QWidget* b) { opened_steps.push_back(b->objectName()); };
    host.clock = &clock_;
    host.go_to_screen = [this](const QString& s) { screen_ = s; };
    // Also changes the screen, so screen_in_view reports Bagger from then on.
    host.show_questionnaire_page = [this](int page) {
        questionnaire_pages.push_back(page);
        screen_ = QStringLiteral("Bagger");
    };
    host.screen_in_view = [this] { return screen_; };
    host.stale_indicator = [this]() -> QWidget* { return ververs_; };
    page_ = new screens::ResultPage2(std::move(host), window_.get());
    page_->setGeometry(0, 0, window.width(), screens::ResultPage2::initial_height);
    // Shown last, so the children made above appear with the window; find() skips invisible
    // widgets by default.
    window_->show();
}

// Members go in reverse order of declaration: window_ takes the page with it before clock_ and
// refresh_, to which the page's host holds plain pointers.
ResultsWorld::~ResultsWorld() = default;

// Adding the page to the column layout moves it from the window to grid. A second call returns the
// existing view without moving anything.
ui::ScrollView& ResultsWorld::put_in_scroll_view() {
    if (scroll_) return *scroll_;
    scroll_ = new ui::ScrollView(clock_);
    auto* grid = new QWidget();
    auto* column = new QVBoxLayout(grid);
    column->setContentsMargins(0, 0, 0, 0);
    // Holds grid between the minimum and maximum size of its layout, so the scrolled content
    // follows the page's own size limits.
    column->setSizeConstraint(QLayout::SetMinAndMaxSize);
    column->addWidget(page_);
    scroll_->set_content(grid);
    auto* fill = new QVBoxLayout(window_.get());
    fill->setContentsMargins(0, 0, 0, 0);
    fill->addWidget(scroll_);
    // The window is already visible, and a child added to a visible window needs its own show().
    scroll_->show();
    // The scroll view is the newer sibling and fills the window, so it would cover this image.
    ververs_->raise();
    return *scroll_;
}

}  // namespace slik::test
