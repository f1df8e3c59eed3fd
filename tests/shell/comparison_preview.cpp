// Draws the "Vergelijken" window over the whole screen with three variants of the typical
// batch: the landfill distance changed in one, the catalogue (a tariff) in another. For the
// documentation's screenshots:
//     xvfb-run -s "-screen 0 1366x768x24" comparison_preview APP_DIR out.png [out.pdf]

#include "assessment/answer_rules.hpp"
#include "cli/batch_session.hpp"
#include "screens/report/comparison_pdf.hpp"
#include "screens/shell/comparison_window.hpp"
#include "session/saved_assessment.hpp"
#include "tests/support/temp_dir.hpp"

#include <QApplication>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QTimer>

#include <nlohmann/json.hpp>

#include <cmath>
#include <deque>
#include <fstream>
#include <iostream>

namespace fs = std::filesystem;

// Returns 2 for a wrong number of arguments, 1 when the screenshot cannot be saved and 0
// otherwise. The QApplication is made before the arguments are counted, so a display is needed
// even to see the usage text.
int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc != 3 && argc != 4) {
        std::cerr << "gebruik: comparison_preview PROGRAMMAMAP UIT.png [UIT.pdf]\n";
        return 2;
    }
    const fs::path app_dir = argv[1];
    slik::test::TempDir dir;
    const auto batch = nlohmann::json::parse(
        slik::test::read_file(slik::test::fixtures_dir() / "assessment" / "typical_batch.json"));
    std::vector<slik::assessment::ProjectAnswers::Entry> entries;
    for (const auto& [key, value] : batch.items())
        entries.emplace_back(key, value.is_string() ? slik::Value(value.get<std::string>())
                                                    : slik::Value(value.get<double>()));

    // The catalogue values as a save after a real scoring holds them.
    slik::session::SavedAssessment base;
    slik::cli::BatchSession session(app_dir, {});
    slik::assessment::ProjectAnswers scored(entries);
    slik::assessment::store_accepted_forms(scored);
    // The refresh controller is at hand inside this callback, so the assessment is captured there;
    // base stays empty until score has called it.
    session.score(scored, [&](slik::session::RefreshController& refresh, const auto&, const auto&) {
        base = slik::session::capture_assessment(refresh, {});
    });
    // Set before the copies below are taken, so all three variants start with the same workbook
    // fingerprints and differ only where they are changed on purpose.
    base.workbooks = session.fingerprints();

    // Only the distance changes here. The stored catalogue values stay those of base, as the
    // scoring is not repeated.
    auto depot = base;
    for (auto& [key, value] : depot.answers)
        if (key == "Transportafstand naar de dichtstbijzijnde stort") value = std::string("75");
    auto tariff = base;
    // A SHA-256 in hexadecimal has 64 digits, so this has the right form but differs from the
    // fingerprint in base, marking the workbook as another one.
    tariff.workbooks.back().sha256 = std::string(64, 'e');
    // Raises three values by a quarter, for example 8 to 10. Zero would stay zero and a non-finite
    // value has no useful multiple, so both are passed over. After a hit i moves on by 41 in total
    // (40 here and 1 from the loop), which spreads the changes: hits at 0, 41 and 82 if those all
    // qualify.
    for (std::size_t i = 0, changed = 0; i < tariff.catalogue_values.size() && changed < 3; ++i)
        if (std::isfinite(tariff.catalogue_values[i].value) &&
            tariff.catalogue_values[i].value > 0) {
            tariff.catalogue_values[i].value *= 1.25;
            ++changed;
            i += 40;
        }
    const std::vector<std::pair<std::string, slik::session::SavedAssessment*>> files = {
        {"Met zandscheiding.slikwijzer", &base},
        {"Ander depot.slikwijzer", &depot},
        {"Nieuw tarief.slikwijzer", &tariff}};
    std::deque<QString> chosen;
    for (const auto& [name, saved] : files) {
        const std::string bytes = slik::session::write_saved_assessment(*saved);
        std::cerr << name << ": " << bytes.size() << " bytes, " << saved->catalogue_values.size()
                  << " catalogue values\n";
        // The temporary stream closes at the end of the statement, so the file is complete before
        // the window reads it.
        std::ofstream(dir / name) << bytes;
        chosen.push_back(QString::fromStdString((dir / name).string()));
    }

    slik::screens::ComparisonServices services;
    // Stands in for the file dialog: each call hands out the next path in order, and an empty
    // string once they are used up, as a cancelled dialog does.
    services.choose_file = [&chosen](QWidget*, bool, const QString&, const QString&,
                                     const QString&) {
        if (chosen.empty()) return QString();
        const QString next = chosen.front();
        chosen.pop_front();
        return next;
    };
    services.program_dir = app_dir;
    slik::screens::ComparisonWindow window(services);
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    window.setGeometry(screen);
    window.show();
    for (int i = 0; i < 3; ++i) window.add_file();
    window.compare();
    if (argc == 4 && window.comparison())
        slik::report::write_comparison_pdf(*window.comparison(), argv[3]);
    int status = 0;
    // Queued before exec, which blocks until quit. The half second gives the event loop time to
    // paint the window; a grab straight after show could catch an unpainted screen.
    QTimer::singleShot(500, [&] {
        if (!QGuiApplication::primaryScreen()->grabWindow(0).save(QString::fromLocal8Bit(argv[2])))
            status = 1;
        app.quit();
    });
    app.exec();
    return status;
}
