/*
 * Lets the user gather saved assessments and the one on screen, compares them and shows the result
 * in two tables that can be saved as PDF, xlsx or csv. Two pieces of state drive it: the list of
 * chosen variants, which is only read and scored when the comparison is asked for, and the last
 * comparison, which drawing, saving and exporting all work from. A failed comparison empties that
 * second state, so no older result stays on screen beside the error. Each change to either state
 * is followed by a refresh of the buttons.
 */
#include "screens/shell/comparison_window.hpp"

#include "cli/compare_command.hpp"
#include "catalogue/variables_reader.hpp"
#include "common/dutch_number.hpp"
#include "common/file_names.hpp"
#include "common/errors.hpp"
#include "common/whole_file.hpp"
#include "screens/report/comparison_pdf.hpp"
#include "session/assessment_report.hpp"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include <cmath>

namespace slik::screens {

namespace {

QString qt(const std::string& s) { return QString::fromStdString(s); }

// Goes through UTF-16 so that accented characters in a path do not depend on the system's narrow
// code page.
std::filesystem::path to_path(const QString& file) {
    return std::filesystem::path(file.toStdU16String());
}

// Made without a parent; the layout it is added to hands it to the dialog. Buttons in a QDialog
// are auto-default unless told otherwise, and then Enter could press one of them, so that is
// switched off.
QPushButton* button(const QString& text, const QString& name, const QString& accessible) {
    auto* b = new QPushButton(text);
    b->setObjectName(name);
    b->setAccessibleName(accessible);
    b->setAutoDefault(false);
    return b;
}

// Ownership of the item passes to the table through setItem. The flags leave out ItemIsEditable,
// so the user can select and read a cell but not change it.
QTableWidgetItem* cell(const QString& text, bool differs) {
    auto* item = new QTableWidgetItem(text);
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    if (differs) {
        QFont bold = item->font();
        bold.setBold(true);
        item->setFont(bold);
        item->setBackground(QColor(255, 236, 179));
        item->setToolTip(QStringLiteral("Verschilt tussen de varianten"));
    }
    return item;
}

// NaN and infinity become a dash, so a score that could not be computed does not show up as a
// figure.
QString number(double x, int decimals) {
    return std::isfinite(x) ? qt(session::dutch_number(x, decimals)) : QStringLiteral("–");
}

}  // namespace

// Builds the widgets from top to bottom, then connects them. update_buttons comes last because it
// dereferences the button members, which are null until they have been created here.
ComparisonWindow::ComparisonWindow(ComparisonServices services, QWidget* parent)
    : QDialog(parent), services_(std::move(services)) {
    setObjectName(QStringLiteral("vergelijken"));
    setWindowTitle(QStringLiteral("Vergelijken"));
    setAccessibleName(QStringLiteral("Beoordelingen vergelijken"));

    auto* layout = new QVBoxLayout(this);
    auto* intro = new QLabel(QStringLiteral(
        "Kies twee tot vier opgeslagen beoordelingen (.slikwijzer); de huidige beoordeling kan er "
        "een van zijn. Elke variant wordt opnieuw berekend."));
    intro->setWordWrap(true);
    layout->addWidget(intro);

    auto* top = new QHBoxLayout();
    list_ = new QListWidget();
    list_->setObjectName(QStringLiteral("varianten"));
    list_->setAccessibleName(QStringLiteral("Te vergelijken beoordelingen"));
    list_->setMaximumHeight(96);
    top->addWidget(list_, 1);
    auto* side = new QVBoxLayout();
    add_file_ = button(QStringLiteral("Bestand toevoegen…"), QStringLiteral("bestand_toevoegen"),
                       QStringLiteral("Opgeslagen beoordeling toevoegen"));
    add_current_ =
        button(QStringLiteral("Huidige beoordeling toevoegen"), QStringLiteral("huidige_toevoegen"),
               QStringLiteral("Huidige beoordeling toevoegen"));
    remove_ = button(QStringLiteral("Verwijderen"), QStringLiteral("verwijderen"),
                     QStringLiteral("Gekozen beoordeling verwijderen"));
    compare_ = button(QStringLiteral("Vergelijken"), QStringLiteral("vergelijk"),
                      QStringLiteral("Vergelijken"));
    for (QPushButton* b : {add_file_, add_current_, remove_, compare_}) side->addWidget(b);
    top->addLayout(side);
    layout->addLayout(top);

    message_ = new QLabel();
    message_->setObjectName(QStringLiteral("melding"));
    message_->setWordWrap(true);
    // Selectable by mouse and keyboard, so that an error or a file path can be copied from the
    // message.
    message_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    message_->setAccessibleName(QStringLiteral("Meldingen van de vergelijking"));
    layout->addWidget(message_);

    scores_ = new QTableWidget();
    scores_->setObjectName(QStringLiteral("scores"));
    scores_->setAccessibleName(QStringLiteral("Labels en scores per toepassing en variant"));
    // With this off, Tab moves on to the next widget instead of walking through the cells, so
    // keyboard users can leave the table.
    scores_->setTabKeyNavigation(false);
    scores_->verticalHeader()->setVisible(false);
    // The stretch factors 3 here and 2 for the differences share out the spare height: 500 spare
    // pixels go about 300 to the scores and 200 to the differences.
    layout->addWidget(scores_, 3);

    auto* heading = new QLabel(QStringLiteral("<b>Wat verschilt in de invoer</b>"));
    layout->addWidget(heading);
    differences_ = new QTableWidget();
    differences_->setObjectName(QStringLiteral("verschillen"));
    differences_->setAccessibleName(QStringLiteral("Verschillen in de invoer"));
    differences_->setTabKeyNavigation(false);
    differences_->verticalHeader()->setVisible(false);
    layout->addWidget(differences_, 2);

    auto* bottom = new QHBoxLayout();
    pdf_ = button(QStringLiteral("PDF opslaan…"), QStringLiteral("vergelijking_pdf"),
                  QStringLiteral("Vergelijking als PDF opslaan"));
    export_ = button(QStringLiteral("Exporteren…"), QStringLiteral("vergelijking_exporteren"),
                     QStringLiteral("Vergelijking exporteren als xlsx of csv"));
    auto* close = button(QStringLiteral("Sluiten"), QStringLiteral("sluiten"),
                         QStringLiteral("Vergelijking sluiten"));
    bottom->addStretch(1);
    for (QPushButton* b : {pdf_, export_, close}) bottom->addWidget(b);
    layout->addLayout(bottom);

    connect(add_file_, &QPushButton::clicked, this, &ComparisonWindow::add_file);
    connect(add_current_, &QPushButton::clicked, this, &ComparisonWindow::add_current);
    connect(remove_, &QPushButton::clicked, this, [this] {
        const int row = list_->currentRow();
        // Row n of list_ is entry n of chosen_, so both must be changed together. currentRow gives
        // -1 when nothing is selected, and then nothing is removed.
        if (row < 0 || row >= static_cast<int>(chosen_.size())) return;
        chosen_.erase(chosen_.begin() + row);
        // takeItem takes the item out of the list and hands its ownership to the caller, hence the
        // delete.
        delete list_->takeItem(row);
        update_buttons();
    });
    connect(compare_, &QPushButton::clicked, this, &ComparisonWindow::compare);
    connect(pdf_, &QPushButton::clicked, this, &ComparisonWindow::save_pdf);
    connect(export_, &QPushButton::clicked, this, &ComparisonWindow::export_table);
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    update_buttons();
}

// Derives the state of the buttons from chosen_ and comparison_ alone; call it after changing
// either one.
void ComparisonWindow::update_buttons() {
    const bool room = chosen_.size() < session::most_compared;
    add_file_->setEnabled(room);
    // An entry without a file stands for the assessment on screen. Finding one disables its
    // button, so it can be added once at most.
    const bool current_chosen =
        std::any_of(chosen_.begin(), chosen_.end(), [](const Chosen& c) { return !c.file; });
    // This tests only whether a callback was supplied, not whether there is an assessment yet;
    // compare() finds that out.
    add_current_->setEnabled(room && !current_chosen && services_.current);
    remove_->setEnabled(!chosen_.empty());
    compare_->setEnabled(chosen_.size() >= session::fewest_compared);
    pdf_->setEnabled(comparison_.has_value());
    export_->setEnabled(comparison_.has_value());
}

void ComparisonWindow::tell(const QString& text, bool failure) {
    // An empty style sheet puts the normal colour back after a failure was shown in red.
    message_->setStyleSheet(failure ? QStringLiteral("color: #b00020") : QString());
    message_->setText(text);
}

void ComparisonWindow::add_file() {
    const QString file =
        services_.choose_file(this, false, QStringLiteral("Beoordeling kiezen om te vergelijken"),
                              services_.last_folder ? services_.last_folder() : QString(),
                              QStringLiteral("Slikwijzer-beoordelingen (*.slikwijzer)"));
    if (file.isEmpty()) return;
    // Only the name and path are kept. The file is opened in compare(), so an unreadable one is
    // reported there and not here.
    chosen_.push_back({QFileInfo(file).fileName(), file});
    // Both values go into one arg call, so a "%1" or "%2" inside a file name is not taken for a
    // placeholder.
    list_->addItem(QStringLiteral("%1 (%2)").arg(chosen_.back().label, file));
    update_buttons();
}

// Stores a marker and no data: compare() asks for the assessment at that moment, so it uses what
// is current then, not what was current when it was added.
void ComparisonWindow::add_current() {
    chosen_.push_back({QStringLiteral("Huidige beoordeling"), std::nullopt});
    list_->addItem(chosen_.back().label);
    update_buttons();
}

// All or nothing: one variant that cannot be read or scored ends the whole comparison. The
// variants keep the order of the list, and the first is the one the input differences are marked
// against.
void ComparisonWindow::compare() {
    std::vector<session::ComparedVariant> variants;
    try {
        for (const Chosen& c : chosen_) {
            if (c.file) {
                variants.push_back(cli::read_variant(c.file->toStdString()));
                continue;
            }
            // Calling an empty std::function throws its own exception, so a missing callback is
            // turned into "no assessment" and gets the readable message below.
            std::optional<session::ComparedVariant> current =
                services_.current ? services_.current() : std::nullopt;
            if (!current)
                throw ValueError(
                    "Er is nog geen huidige beoordeling: vul de toets in en kies "
                    "\"Berekenen\".");
            variants.push_back(std::move(*current));
        }
        comparison_ = cli::compare_variants(std::move(variants), services_.program_dir);
        // The variants are scored with the shipped catalogue, as slikwijzer-cli scores them;
        // an edited catalogue on screen would give other figures, so that is said.
        const auto shipped =
            session::sha256_of_file(services_.program_dir / catalogue::kCatalogueWorkbook);
        // A note is added only when an entry bears the edit copy's name in any letter case, has a
        // fingerprint, and that fingerprint differs from the shipped workbook's. An edit copy
        // identical to the shipped one therefore gives no note.
        for (const session::WorkbookFingerprint& f : services_.screen_catalogue)
            if (equals_ignoring_case(f.file, catalogue::kCatalogueEditCopy) && f.sha256 &&
                f.sha256 != shipped)
                comparison_->notes.push_back(
                    "De catalogus op het scherm is bewerkt; de vergelijking is berekend met de "
                    "meegeleverde catalogus (" +
                    std::string(catalogue::kCatalogueWorkbook) + "), zoals slikwijzer-cli.");
    } catch (const std::exception& e) {
        // The exception may come after comparison_ was assigned, for instance while the workbook
        // is hashed. Resetting it makes draw() empty the tables and update_buttons() disable
        // saving and exporting.
        comparison_.reset();
        draw();
        tell(QStringLiteral("De vergelijking kan niet worden gemaakt: %1")
                 .arg(QString::fromUtf8(e.what())),
             true);
        update_buttons();
        return;
    }
    draw();
    update_buttons();
}

// Rebuilds both tables from comparison_. Without a comparison it leaves them empty and does not
// touch the message, which compare() then fills with the error.
void ComparisonWindow::draw() {
    scores_->clear();
    differences_->clear();
    // clear() removes items and headers but keeps the table's dimensions, so the rows have to be
    // dropped separately.
    scores_->setRowCount(0);
    differences_->setRowCount(0);
    if (!comparison_) return;
    const session::Comparison& c = *comparison_;
    QStringList notes;
    for (const std::string& note : c.notes) notes << qt(note);
    notes << QStringLiteral(
        "Gemarkeerd: verschilt tussen de varianten (bij de invoer: van de eerste).");
    // Also replaces the message of an earlier failure and its red colour.
    tell(notes.join(QLatin1Char('\n')), false);

    QStringList header = {QStringLiteral("Toepassing"), QStringLiteral("Variant"),
                          QStringLiteral("Label"), QStringLiteral("Score")};
    for (std::string_view aspect : session::aspect_names)
        header << QString::fromUtf8(aspect.data(), static_cast<qsizetype>(aspect.size()));
    header << QStringLiteral("Grootste verandering t.o.v. variant 1");
    // The fixed column numbers below rest on four aspects: 4 leading columns, aspects in 4 to 7
    // and the largest change in 8, so 9 in all.
    scores_->setColumnCount(static_cast<int>(header.size()));
    scores_->setHorizontalHeaderLabels(header);
    int row = 0;
    for (const session::ApplicationComparison& a : c.applications) {
        // row runs on across the applications: with three variants the first application fills
        // rows 0 to 2 and the second starts at row 3.
        for (std::size_t v = 0; v < a.variants.size(); ++v, ++row) {
            const session::VariantApplication& x = a.variants[v];
            scores_->insertRow(row);
            // The application is named only on its first row, so its variants read as one group.
            scores_->setItem(row, 0, cell(v == 0 ? qt(a.application) : QString(), false));
            scores_->setItem(row, 1, cell(qt(c.names[v]), false));
            scores_->setItem(row, 2, cell(qt(x.label.value_or("–")), a.label_differs));
            // The score is shown times 100 with one decimal, so 0.824 is formatted as 82.4. The
            // difference flags belong to the application, so a mark covers that column for all its
            // variants.
            scores_->setItem(row, 3, cell(number(x.score * 100.0, 1), a.score_differs));
            for (std::size_t s = 0; s < 4; ++s)
                scores_->setItem(row, static_cast<int>(4 + s),
                                 cell(x.scored ? number(x.subscores[s], 2) : QStringLiteral("–"),
                                      a.subscore_differs[s]));
            scores_->setItem(row, 8, cell(qt(a.largest_change[v]), false));
        }
    }
    scores_->resizeColumnsToContents();
    scores_->horizontalHeader()->setStretchLastSection(true);

    QStringList diff_header = {QStringLiteral("Soort"), QStringLiteral("Onderdeel")};
    for (const std::string& name : c.names) diff_header << qt(name);
    differences_->setColumnCount(static_cast<int>(diff_header.size()));
    differences_->setHorizontalHeaderLabels(diff_header);
    // Equal input gets a row that says so, since an empty table could be taken for a comparison
    // that was not made.
    if (c.differences.empty()) {
        differences_->insertRow(0);
        differences_->setItem(0, 0,
                              cell(QStringLiteral("De invoer van de varianten is gelijk."), false));
    }
    for (std::size_t r = 0; r < c.differences.size(); ++r) {
        const session::InputDifference& d = c.differences[r];
        const int at = static_cast<int>(r);
        differences_->insertRow(at);
        differences_->setItem(at, 0, cell(qt(d.kind), false));
        differences_->setItem(at, 1, cell(qt(d.item), false));
        // Each value is held against the first variant's: for 5, 7, 5 only the 7 is marked, and
        // the first variant itself never is. The values follow the order of the names in the
        // header, from column 2 on.
        for (std::size_t v = 0; v < d.values.size(); ++v)
            differences_->setItem(at, static_cast<int>(2 + v),
                                  cell(qt(d.values[v]), d.values[v] != d.values.front()));
    }
    differences_->resizeColumnsToContents();
    differences_->horizontalHeader()->setStretchLastSection(true);
}

// Proposes a file name in the last used folder: with folder "/data" and extension ".pdf" the
// dialog starts at "/data/Slikwijzer vergelijking.pdf". The true passed here, against false in
// add_file, marks a file to be written.
QString ComparisonWindow::choose_output(const QString& title, const QString& extension,
                                        const QString& filter) {
    const QString folder = services_.last_folder ? services_.last_folder() : QString();
    return services_.choose_file(
        this, true, title, folder + QStringLiteral("/Slikwijzer vergelijking") + extension, filter);
}

// Writes the comparison as last drawn, without reading or scoring the variants again. A failure is
// only told; comparison_ stays, so the user can try another place.
void ComparisonWindow::save_pdf() {
    if (!comparison_) return;
    QString file = choose_output(QStringLiteral("Vergelijking als PDF opslaan"),
                                 QStringLiteral(".pdf"), QStringLiteral("PDF (*.pdf)"));
    if (file.isEmpty()) return;
    // "plan" becomes "plan.pdf", while "plan.PDF" is kept as typed.
    if (!file.endsWith(QLatin1String(".pdf"), Qt::CaseInsensitive)) file += QStringLiteral(".pdf");
    try {
        report::write_comparison_pdf(*comparison_, to_path(file));
        tell(QStringLiteral("De vergelijking is opgeslagen in %1.").arg(file), false);
    } catch (const std::exception& e) {
        tell(QStringLiteral("De PDF kan niet worden opgeslagen: %1")
                 .arg(QString::fromUtf8(e.what())),
             true);
    }
}

void ComparisonWindow::export_table() {
    if (!comparison_) return;
    QString file =
        choose_output(QStringLiteral("Vergelijking exporteren"), QStringLiteral(".xlsx"),
                      QStringLiteral("Excel-werkmap (*.xlsx);;CSV, puntkomma-gescheiden (*.csv)"));
    if (file.isEmpty()) return;
    // The name alone decides the format, not the filter picked in the dialog: "a.CSV" gives csv,
    // "a" becomes "a.xlsx" and "a.txt" becomes "a.txt.xlsx".
    const bool csv = file.endsWith(QLatin1String(".csv"), Qt::CaseInsensitive);
    if (!csv && !file.endsWith(QLatin1String(".xlsx"), Qt::CaseInsensitive))
        file += QStringLiteral(".xlsx");
    try {
        // The content is built in full before the write begins, so an error while building it
        // leaves an existing file untouched.
        write_file_atomically(to_path(file), csv ? session::comparison_csv(*comparison_)
                                                 : session::comparison_xlsx(*comparison_));
        tell(QStringLiteral("De vergelijking is geëxporteerd naar %1.").arg(file), false);
    } catch (const std::exception& e) {
        tell(QStringLiteral("Het bestand kan niet worden geschreven: %1")
                 .arg(QString::fromUtf8(e.what())),
             true);
    }
}

}  // namespace slik::screens
