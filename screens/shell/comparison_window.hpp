#pragma once

// "Vergelijken": the user picks two to four saved assessments (the one on screen may be one
// of them); each is scored afresh and the comparison is drawn side by side. What is compared
// and how lives in session/; this window only gathers the files and draws the result.

#include "screens/shell/slikwijzer.hpp"
#include "session/assessment_comparison.hpp"

#include <QDialog>

#include <filesystem>
#include <functional>
#include <optional>

class QLabel;
class QListWidget;
class QPushButton;
class QTableWidget;

namespace slik::screens {

struct ComparisonServices {
    FileChooser choose_file;
    /// The folder the file dialogs start in.
    std::function<QString()> last_folder;
    /// The assessment on screen as a variant, or none when nothing has been scored yet.
    std::function<std::optional<session::ComparedVariant>()> current;
    /// The program directory whose catalogue the variants are scored with.
    std::filesystem::path program_dir;
    /// The fingerprints of the catalogue the screen reads, to say when it is not the one the
    /// comparison scores with.
    std::vector<session::WorkbookFingerprint> screen_catalogue;
};

class ComparisonWindow final : public QDialog {
    Q_OBJECT
public:
    explicit ComparisonWindow(ComparisonServices services, QWidget* parent = nullptr);

    /// Adds a file chosen in the dialog; adds the assessment on screen.
    void add_file();
    void add_current();
    /// Scores the chosen variants and draws the comparison; a failure is told in the window.
    void compare();
    void save_pdf();
    void export_table();

    const std::optional<session::Comparison>& comparison() const { return comparison_; }
    QTableWidget* scores() const { return scores_; }
    QTableWidget* differences() const { return differences_; }
    QLabel* message() const { return message_; }

private:
    struct Chosen {
        QString label;
        std::optional<QString> file;  // none: the assessment on screen
    };
    void update_buttons();
    void draw();
    void tell(const QString& text, bool failure);
    QString choose_output(const QString& title, const QString& extension, const QString& filter);

    ComparisonServices services_;
    std::vector<Chosen> chosen_;
    std::optional<session::Comparison> comparison_;
    QListWidget* list_ = nullptr;
    QPushButton* add_file_ = nullptr;
    QPushButton* add_current_ = nullptr;
    QPushButton* remove_ = nullptr;
    QPushButton* compare_ = nullptr;
    QPushButton* pdf_ = nullptr;
    QPushButton* export_ = nullptr;
    QLabel* message_ = nullptr;
    QTableWidget* scores_ = nullptr;
    QTableWidget* differences_ = nullptr;
};

}  // namespace slik::screens
