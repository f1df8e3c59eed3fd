#pragma once

#include "catalogue/excel_application.hpp"
#include "screens/catalogue_editing/sheet_grid.hpp"

#include <QPointer>
#include <QWidget>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class QTabWidget;
class QUndoStack;

namespace slik::ui {
class Popup;
}

namespace slik::catalogue_editing {

/// The visible spreadsheet window: the open workbooks, each with one tab per sheet, a name
/// box and a content bar above the grid, like the spreadsheet application's window, and the
/// buttons "Ongedaan maken" (Ctrl+Z), "Opnieuw" (Ctrl+Y), "Herstel" and "Klaar". Every
/// change of a cell goes through one undo stack. Refusals and failures are told in a
/// pop-up over the window. Lives on the UI thread. Closing it by the user ends the instance.
class CatalogueWindow final : public QWidget {
    Q_OBJECT
public:
    explicit CatalogueWindow(QWidget* parent = nullptr);
    ~CatalogueWindow() override;

    bool busy() const;
    bool closed_by_user() const { return closed_; }

    void add_workbook(catalogue::Workbook& workbook);
    void remove_workbook(catalogue::Workbook& workbook);
    void select_sheet(catalogue::Workbook& workbook, const std::string& sheet);

    /// The grid of a sheet of the workbook shown, by name without regard to case; nullptr
    /// when there is none.
    SheetGrid* grid(const QString& sheet) const;
    /// The sheet shown in front; nullptr when no workbook is open.
    SheetGrid* current_grid() const;
    QTabWidget* current_tabs() const;

    /// The shipped catalogue that "Herstel" takes its values from.
    void set_shipped_catalogue(std::filesystem::path file, std::optional<std::string> password);
    /// "Herstel": puts the selected cells of the sheet shown back to the shipped values.
    void restore_selection();
    /// "Klaar": finishes an open cell edit and, unless that entry was refused, asks to close.
    void finish();
    /// "Openen in mijn rekenprogramma": the same, asking to go on in the user's own program.
    void open_externally();

    QUndoStack& undo_stack() const { return *undo_stack_; }
    /// The pop-up shown now; nullptr when none.
    ui::Popup* message() const;
    /// The text of the pop-up shown now; empty when none.
    QString message_text() const;

signals:
    void closed_by_user_changed();
    /// "Klaar" was pressed and nothing was left to tell the user.
    void done_requested();
    /// "Openen in mijn rekenprogramma" was pressed and nothing was left to tell the user.
    void external_requested();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    struct Open {
        catalogue::Workbook* workbook;
        xlsx::Workbook* book;  // its engine, reachable while a cell edit is open
        QTabWidget* tabs;
    };
    const Open* find(const catalogue::Workbook& workbook) const;
    const Open* find(const xlsx::Workbook& book) const;
    void update_bars();
    void update_title();
    QWidget* make_toolbar();
    void connect_grid(SheetGrid* grid);
    bool number_cell(const SheetGrid& grid, xlsx::CellRef at);
    /// The shipped catalogue, read at its first use; nullptr with the reason when it cannot.
    const xlsx::Workbook* shipped(QString* failure);
    void show_message(const QString& title, const QString& text);
    /// After an undo step: the grids show the workbook again and the cell it changed.
    void changed(SheetGrid& grid, xlsx::CellRef at);

    friend class CellChange;

    std::vector<Open> open_;
    QStackedWidget* stack_ = nullptr;
    QLineEdit* name_box_ = nullptr;
    QLineEdit* content_bar_ = nullptr;
    QLabel* hint_ = nullptr;
    QUndoStack* undo_stack_ = nullptr;
    QPushButton* undo_button_ = nullptr;
    QPushButton* redo_button_ = nullptr;
    QPushButton* restore_button_ = nullptr;
    QPushButton* done_button_ = nullptr;
    QPushButton* external_button_ = nullptr;
    QPointer<ui::Popup> message_;
    std::filesystem::path shipped_file_;
    std::optional<std::string> shipped_password_;
    std::unique_ptr<catalogue::Application> shipped_instance_;
    xlsx::Workbook* shipped_ = nullptr;
    bool closed_ = false;
};

/// A visible instance of the spreadsheet application with its window.
struct VisibleInstance {
    std::unique_ptr<catalogue::Application> application;
    QPointer<CatalogueWindow> window;
};

/// Creates a new visible instance on the UI thread; its window is deleted with the instance.
VisibleInstance create_visible_instance();

}  // namespace slik::catalogue_editing
