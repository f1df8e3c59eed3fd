// "Vergelijken" on the generated program directory: two saved variants that differ in one
// answer, chosen through the file dialog's seam. The window names that answer, shows each
// variant's labels as `assess` gives them alone, and writes the same as a PDF section and a
// table.

#include "cli/assess_command.hpp"
#include "screens/report/comparison_pdf.hpp"
#include "screens/shell/comparison_window.hpp"
#include "session/saved_assessment.hpp"
#include "tests/support/temp_dir.hpp"

#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <deque>
#include <fstream>
#include <sstream>

namespace slik::screens {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;

const fs::path& app_dir() {
    static const fs::path dir = std::getenv("SLIK_APP_DIR");
    return dir;
}

// Must match the key in typical_batch.json to the letter; otherwise both variants would hold the
// same answers and no difference would show.
const std::string changed_answer = "Transportafstand naar de dichtstbijzijnde stort";

// The batch of the fixture with one answer replaced. The versions are fixed too, so two variants
// differ in nothing but the distance passed in.
session::SavedAssessment variant(const std::string& landfill_km) {
    const json batch =
        json::parse(test::read_file(test::fixtures_dir() / "assessment" / "typical_batch.json"));
    session::SavedAssessment s;
    for (const auto& [key, value] : batch.items())
        s.answers.emplace_back(key, key == changed_answer ? Value(landfill_km)
                                    : value.is_string()   ? Value(value.get<std::string>())
                                                          : Value(value.get<double>()));
    s.program_version = "0.1.0";
    s.data_version = "20210618";
    return s;
}

// The labels `slikwijzer-cli assess --answers FILE` gives a file alone.
json labels_alone(const fs::path& file) {
    // Runs the command inside this process with string streams, so the JSON can be read straight
    // from out. On a failure the status check shows the text of err, and parsing an empty output
    // then throws.
    std::istringstream in;
    std::ostringstream out, err;
    const int status =
        cli::main_with({"assess", "--answers", file.string(), "--program-dir", app_dir().string()},
                       "/nonexistent/slikwijzer-cli", in, out, err);
    EXPECT_EQ(status, 0) << err.str();
    return json::parse(out.str())["labels"];
}

// Each test gets a shown window and two saved files of its own. The tests fill answers_ with the
// paths the user would pick and then click the buttons, so the order in the queue must be the
// order of the clicks.
class ComparisonWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        a_ = dir_ / "Met zandscheiding.slikwijzer";
        b_ = dir_ / "Ander depot.slikwijzer";
        std::ofstream(a_) << session::write_saved_assessment(variant("20"));
        std::ofstream(b_) << session::write_saved_assessment(variant("75"));
        ComparisonServices services;
        // Serves the dialogs for opening and for saving alike. It reads answers_ at the time of
        // the call, so a test can refill the queue after the window is made; an empty queue acts
        // as a cancelled dialog.
        services.choose_file = [this](QWidget*, bool, const QString&, const QString&,
                                      const QString&) {
            if (answers_.empty()) return QString();
            const QString next = answers_.front();
            answers_.pop_front();
            return next;
        };
        services.last_folder = [this] { return QString::fromStdString(dir_.path().string()); };
        services.program_dir = app_dir();
        window_ = std::make_unique<ComparisonWindow>(std::move(services));
        window_->resize(1280, 720);
        window_->show();
    }
    // Looks up by object name and gives null when no button has that name, so renaming one in the
    // window breaks the tests here.
    QPushButton* button(const char* name) {
        return window_->findChild<QPushButton*>(QString::fromLatin1(name));
    }
    // a_ goes in first and so becomes variant 0, with 20 km, and b_ variant 1, with 75 km. The
    // result tables are read in that order.
    void choose_both() {
        answers_ = {QString::fromStdString(a_.string()), QString::fromStdString(b_.string())};
        QTest::mouseClick(button("bestand_toevoegen"), Qt::LeftButton);
        QTest::mouseClick(button("bestand_toevoegen"), Qt::LeftButton);
    }

    // window_ is declared last and so destroyed first: its callbacks hold this and use dir_ and
    // answers_, which must still exist then.
    test::TempDir dir_;
    fs::path a_, b_;
    std::deque<QString> answers_;
    std::unique_ptr<ComparisonWindow> window_;
};

TEST_F(ComparisonWindowTest, NamesTheAnswerThatDiffersAndEachVariantsLabelsAsScoredAlone) {
    EXPECT_FALSE(button("vergelijk")->isEnabled());
    choose_both();
    ASSERT_TRUE(button("vergelijk")->isEnabled());
    QTest::mouseClick(button("vergelijk"), Qt::LeftButton);
    ASSERT_TRUE(window_->comparison()) << window_->message()->text().toStdString();

    QTableWidget* differences = window_->differences();
    // Exactly one row, as the variants differ in one answer. ASSERT because item() returns null
    // for a row that is not there.
    ASSERT_EQ(differences->rowCount(), 1);
    EXPECT_EQ(differences->item(0, 1)->text().toStdString(), changed_answer);
    EXPECT_EQ(differences->item(0, 3)->text(), QStringLiteral("75"));

    QTableWidget* scores = window_->scores();
    // The expected labels come from scoring each file by itself, so the test also notices when one
    // variant's data leaks into the other.
    const std::array<json, 2> alone = {labels_alone(a_), labels_alone(b_)};
    int checked = 0;
    // Each application takes two rows, one per variant, with its name read from the first. Rows 4
    // and 5 are the third application for variants 0 and 1.
    for (int row = 0; row < scores->rowCount(); row += 2) {
        const std::string application = scores->item(row, 0)->text().toStdString();
        for (int v = 0; v < 2; ++v) {
            const QString shown = scores->item(row + v, 2)->text();
            // An application without a label in the lone assessment must show a dash, not an empty
            // cell or the other variant's label.
            if (!alone[v].contains(application)) {
                EXPECT_EQ(shown, QStringLiteral("–")) << application;
                continue;
            }
            EXPECT_EQ(shown.toStdString(), alone[v][application]["CE label"].get<std::string>())
                << application;
            ++checked;
        }
    }
    // Without this the test would pass on an empty table or on one with dashes only.
    EXPECT_GT(checked, 0);

    // The PDF section says the same.
    const QString html = report::comparison_html(*window_->comparison());
    EXPECT_TRUE(html.contains(QString::fromStdString(changed_answer)));
    const QByteArray pdf = report::render_comparison_pdf(*window_->comparison());
    EXPECT_TRUE(pdf.startsWith("%PDF"));
}

TEST_F(ComparisonWindowTest, WritesThePdfAndTheTableThroughTheSaveDialog) {
    choose_both();
    QTest::mouseClick(button("vergelijk"), Qt::LeftButton);
    ASSERT_TRUE(window_->comparison());
    const fs::path pdf = dir_ / "vergelijking.pdf";
    const fs::path csv = dir_ / "vergelijking.csv";
    // choose_both has used up the queue, so it now holds the save paths: the PDF first, because
    // its button is clicked first.
    answers_ = {QString::fromStdString(pdf.string()), QString::fromStdString(csv.string())};
    QTest::mouseClick(button("vergelijking_pdf"), Qt::LeftButton);
    QTest::mouseClick(button("vergelijking_exporteren"), Qt::LeftButton);
    // rfind with position 0 matches only at the very start, so this checks that the file begins
    // with the PDF signature.
    EXPECT_EQ(test::read_file(pdf).rfind("%PDF", 0), 0u);
    const std::string table = test::read_file(csv);
    EXPECT_NE(table.find("Ander depot.slikwijzer"), std::string::npos);
    EXPECT_NE(window_->message()->text().indexOf(QStringLiteral("geëxporteerd")), -1);
}

TEST_F(ComparisonWindowTest, AFileThatCannotBeReadIsToldInTheWindow) {
    const fs::path damaged = dir_ / "kapot.slikwijzer";
    // A sound file is added along with this one, so the test shows that one unreadable file stops
    // the whole comparison. The message must name the damaged file, and the PDF button must stay
    // off as there is nothing to write.
    std::ofstream(damaged) << "geen json";
    answers_ = {QString::fromStdString(a_.string()), QString::fromStdString(damaged.string())};
    QTest::mouseClick(button("bestand_toevoegen"), Qt::LeftButton);
    QTest::mouseClick(button("bestand_toevoegen"), Qt::LeftButton);
    QTest::mouseClick(button("vergelijk"), Qt::LeftButton);
    EXPECT_FALSE(window_->comparison());
    EXPECT_NE(window_->message()->text().indexOf(QStringLiteral("kapot.slikwijzer")), -1);
    EXPECT_FALSE(button("vergelijking_pdf")->isEnabled());
}

TEST_F(ComparisonWindowTest, EveryControlHasADutchAccessibleName) {
    for (QWidget* w : window_->findChildren<QWidget*>()) {
        // Widgets the keyboard cannot reach are passed over. isVisible is false for children of a
        // window that is not shown, so without the show() in SetUp this loop would check nothing.
        if (w->focusPolicy() == Qt::NoFocus || !w->isVisible()) continue;
        if (qobject_cast<QPushButton*>(w) || qobject_cast<QTableWidget*>(w)) {
            EXPECT_FALSE(w->accessibleName().isEmpty()) << w->objectName().toStdString();
        }
    }
}

}  // namespace
}  // namespace slik::screens
