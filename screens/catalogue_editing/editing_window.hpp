#pragma once

#include "catalogue/excel_application.hpp"

#include <QPointer>
#include <QTableWidget>
#include <QWidget>

#include <memory>
#include <vector>

class QLabel;
class QLineEdit;
class QStackedWidget;
class QTabWidget;

namespace slik::xlsx {
class Workbook;
}

namespace slik::catalogue_editing {

/// One sheet as an editable grid. A committed edit goes straight into the engine's sheet:
/// a number (decimal comma or point) as a number, an empty cell as empty, anything else as
/// a text.
class SheetGrid final : public QTableWidget {
    Q_OBJECT
public:
    SheetGrid(xlsx::Workbook& book, std::size_t sheet_index, QWidget* parent = nullptr);

    QString sheet_name() const { return name_; }
    /// A cell editor is open.
    bool editing() const { return state() == QAbstractItemView::EditingState; }
    /// The text shown in a cell (1-based, as in the workbook).
    QString shown(int row, int column) const;
    /// What the content bar shows for a cell: its formula ("=...") or its value.
    QString content_of(int row, int column) const;

signals:
    void cell_written(int row, int column);

private:
    void fill();
    void show_value(int row, int column);
    void commit(QTableWidgetItem* item);

    xlsx::Workbook& book_;
    std::size_t sheet_index_;
    QString name_;
    bool filling_ = false;
};

/// The visible spreadsheet window: the open workbooks, each with one tab per sheet, a name
/// box and a content bar above the grid, like the spreadsheet application's window. Lives
/// on the UI thread. Closing it by the user ends the instance.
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

signals:
    void closed_by_user_changed();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    struct Open {
        catalogue::Workbook* workbook;
        QTabWidget* tabs;
    };
    const Open* find(const catalogue::Workbook& workbook) const;
    void update_bars();
    void update_title();

    std::vector<Open> open_;
    QStackedWidget* stack_ = nullptr;
    QLineEdit* name_box_ = nullptr;
    QLineEdit* content_bar_ = nullptr;
    QLabel* hint_ = nullptr;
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
