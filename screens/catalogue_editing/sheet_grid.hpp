#pragma once

#include "screens/catalogue_editing/cell_entry.hpp"

#include <QTableWidget>

#include <functional>

namespace slik::xlsx {
class Workbook;
}

namespace slik::catalogue_editing {

/// One sheet as an editable grid: values shown the Dutch way, a formula cell with its value
/// (the cell editor and the content bar show the formula). A finished entry is read with
/// read_entry and handed to `on_entry`, which writes it (through the undo stack); a refused
/// one goes to `on_refused` and the cell keeps what it held.
class SheetGrid final : public QTableWidget {
    Q_OBJECT
public:
    SheetGrid(xlsx::Workbook& book, std::size_t sheet_index, QWidget* parent = nullptr);

    QString sheet_name() const { return name_; }
    xlsx::Workbook& book() const { return book_; }
    std::size_t sheet_index() const { return sheet_index_; }
    /// A cell editor is open.
    bool editing() const { return state() == QAbstractItemView::EditingState; }
    /// The text shown in a cell (1-based, as in the workbook).
    QString shown(int row, int column) const;
    /// What the content bar and the cell editor show: the formula ("=...") or the value.
    QString content_of(int row, int column) const;
    /// Shows every cell again from the workbook, after a change anywhere in it.
    void show_again();
    /// Finishes an open cell edit as leaving the cell does.
    void finish_edit();

    /// Whether the cell must hold a number; nothing means none must.
    std::function<bool(xlsx::CellRef at)> number_cell;
    std::function<void(SheetGrid& grid, xlsx::CellRef at, const CellContent& before,
                       const CellContent& after)>
        on_entry;
    std::function<void(const QString& why)> on_refused;

protected:
    /// Enter, finishing an entry or on a cell, moves down a row, as in a spreadsheet.
    void keyPressEvent(QKeyEvent* event) override;
    void closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) override;

private:
    void move_down();
    void fill();
    void show_value(int row, int column);
    void commit(QTableWidgetItem* item);

    xlsx::Workbook& book_;
    std::size_t sheet_index_;
    QString name_;
    bool filling_ = false;
};

}  // namespace slik::catalogue_editing
