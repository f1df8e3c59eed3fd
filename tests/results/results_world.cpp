/*
 * Sets up the results page for tests without the rest of the program. A program directory is
 * generated once per process from the source data, with a reduced benchmark and plain coloured
 * pictures, and all worlds share it. Each ResultsWorld then loads its own benchmark from it and
 * connects a page to its own state, clock and callbacks, which count or record what the page asks
 * for. The constructor does not publish the catalogue: that happens when the page calls
 * read_parameter_matrix, which runs whatever read_behaviour then holds.
 */
#include "tests/results/results_world.hpp"

#include "Local_scripts/Scripts/CE_tool_determine_score_january_20210118_V3.hpp"
#include "assessment/application_chains.hpp"
#include "datagen/benchmark_generator.hpp"
#include "datagen/catalogue_source.hpp"
#include "datagen/chain_source.hpp"

#include <QImage>
#include <QPainter>

#include <fstream>

namespace slik::test {

namespace {

// The folder is made first because QImage::save does not create it, and the suffix of the path
// decides between PNG and JPEG. Drawing text needs a running QGuiApplication, so program_data must
// not be called before there is one.
void write_picture(const std::filesystem::path& path, QColor colour, const QString& text = {}) {
    std::filesystem::create_directories(path.parent_path());
    QImage image(120, 60, QImage::Format_ARGB32);
    image.fill(colour);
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

ProgramData make_program_data() {
    // ProgramData keeps only the path, so the directory itself has to be static to outlast this
    // function.
    static TempDir root;
    ProgramData data;
    data.dir = root.path() / "app";
    const std::filesystem::path source = SLIK_SOURCE_DATA;
    const std::filesystem::path benchmarks = data.dir / "Local_scripts" / "Benchmarks";
    std::filesystem::create_directories(benchmarks);

    const datagen::Catalogue catalogue = datagen::load_catalogue(source / "catalogue.json");
    const datagen::ChainSource chains = datagen::load_chains(source / "chains.json");
    data.matrix =
        std::make_shared<scoring::ParameterMatrix>(datagen::parameter_matrix(catalogue, 0));
    data.laagdiktes = {datagen::layer_thickness(catalogue, "storten"),
                       datagen::layer_thickness(catalogue, "op de kant"),
                       datagen::layer_thickness(catalogue, "doorgangsdepot"),
                       datagen::layer_thickness(catalogue, "weilanddepot")};
    // The stream is a temporary that closes at the end of this statement, so the table is
    // completely on disk before anything reads it.
    std::ofstream(benchmarks / assessment::chain_template_file_name("20210618"))
        << datagen::chain_table_json(chains).dump();

    datagen::ScenarioGrid grid =
        datagen::load_grid(source / "benchmark_grid.json", "shipped", chains.rows.size(),
                           catalogue.parameter_sets.size());
    // A small population keeps the test fast; the labels still spread over six bins.
    grid.axes[datagen::OC] = {2, 10};
    // Of the seven axes set here, four have two values (OC, d_layer, dist1 and vol_her), which
    // makes 2 x 2 x 2 x 2 = 16 combinations. Axes that are not set keep the values of the loaded
    // grid.
    grid.axes[datagen::age] = {7.5};
    grid.axes[datagen::bulk_dens] = {1200};
    grid.axes[datagen::d_layer] = {0.5, 1};
    grid.axes[datagen::dist1] = {5, 20};
    grid.axes[datagen::dist2] = {15};
    grid.axes[datagen::vol_her] = {50, 100};
    // Has to come after the axes are narrowed, as it takes the grid as it is now. The loop below
    // writes a variant for both values of sed.
    const datagen::BenchmarkInputs inputs = datagen::benchmark_inputs(catalogue, chains, grid);
    for (bool sed : {true, false})
        datagen::write_benchmark_variant(inputs, benchmarks, "20210618", sed, 4);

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
    // The file names are the application names exactly as listed, so a new application gets its
    // icon without a change here.
    for (std::string_view a : assessment::alle_toepassingen)
        write_picture(data.dir / "toep_icons" / (std::string(a) + ".png"), QColor(40, 90, 160));
    for (const char* name : {"dropdown_button1.png", "dropdown_button2.png", "plus.jpg",
                             "info_logo.jpg", "warning.png"})
        write_picture(data.dir / "Button_icons" / name, QColor(230, 230, 230));
    return data;
}

}  // namespace

// Built at the first call and kept for the whole process, because generating the benchmark for
// every test would be slow. The reference is const, so no test can alter what the others see.
const ProgramData& program_data() {
    static const ProgramData data = make_program_data();
    return data;
}

void publish_catalogue(catalogue::CatalogueState& state) {
    state.publish_laagdiktes(program_data().laagdiktes);
    state.publish_idx_cat(program_data().matrix);
}

ResultsWorld::ResultsWorld(assessment::ProjectAnswers answers, QSize window)
    : ResultsWorld(std::make_shared<assessment::ProjectAnswers>(std::move(answers)), window) {}

// The caller may keep its own pointer to the answers; a change made through it is seen by the
// page, which holds the same object. The constructor above wraps a fresh copy instead.
ResultsWorld::ResultsWorld(std::shared_ptr<assessment::ProjectAnswers> answers, QSize window)
    : answers_(std::move(answers)) {
    const ProgramData& data = program_data();
    shared_.benchmark = std::make_unique<scoring::Benchmark>(
        scoring::load_benchmark(data.dir / shared_.benchmark_folder, "20210618", true, false));

    // The default reading: it fills the catalogue and sets the bb trigger to the current volume
    // answer.
    read_behaviour = [this] {
        publish_catalogue(catalogue_);
        answers_->set_bb_trigger(answers_->get(assessment::keys::volume));
    };

    window_ = std::make_unique<QWidget>();
    window_->resize(window);
    ververs_ = new ui::StretchImage(window_.get());
    ververs_->setObjectName(QStringLiteral("ververs"));
    ververs_->set_opacity(0.0);

    screens::ResultPageHost host;
    host.program_dir = data.dir;
    // The host gets the shared answers and plain pointers to members of this object, so the world
    // must stay in place as long as the page exists.
    host.answers = answers_;
    host.shared = &shared_;
    host.catalogue = &catalogue_;
    host.read_parameter_matrix = [this] {
        // Counted before the reading runs, so an attempt that throws is counted too.
        ++reads;
        read_behaviour();
    };
    host.join_cat_ref = [this] { ++joins; };
    host.step_to_catalogus_open = [this](QWidget* b) { opened_steps.push_back(b->objectName()); };
    host.clock = &clock_;
    host.show_screen = [this](const QString& s) { screen_ = s; };
    host.current_screen = [this] { return screen_; };
    host.stale_indicator = [this]() -> QWidget* { return ververs_; };
    host.scroll_y = [] { return 1.0; };
    host.initial_window_size = window;
    // The window becomes the parent and deletes the page along with itself.
    page_ = new screens::ResultPage2(std::move(host), window_.get());
    page_->setGeometry(0, 0, window.width(), screens::ResultPage2::initial_height);
    window_->show();
}

ResultsWorld::~ResultsWorld() = default;

}  // namespace slik::test
