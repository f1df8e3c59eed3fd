/*
 * Shows one worksheet of an open workbook as an editable table and turns typed text into entries
 * for its owner to apply. The workbook is the source of truth: table items are only a rendering of
 * it, written by show_value. An edit runs from the delegate, which loads the cell's content into
 * the editor, through itemChanged to commit, which puts the item back to the workbook's state and
 * then calls on_refused or on_entry. The filling_ flag separates the grid's own item writes from
 * the user's. Table indexes start at 0 and workbook cells at 1, so positions are shifted by one at
 * each crossing.
 */
#include "screens/catalogue_editing/sheet_grid.hpp"

#include <QKeyEvent>

#include "catalogue/xlsx/workbook.hpp"

#include <QHeaderView>
#include <QLineEdit>
#include <QStyledItemDelegate>

#include <algorithm>

namespace slik::catalogue_editing {
namespace {

// Empty room kept past the used cells: a sheet used down to row 10 gets 60 rows, one used down to
// row 100 gets 120.
constexpr int kSpareRows = 20;
constexpr int kSpareColumns = 6;
constexpr int kMinimumRows = 60;
constexpr int kMinimumColumns = 14;
constexpr int kWidestColumn = 460;

QString column_label(int column) { return QString::fromStdString(xlsx::column_name(column)); }

// The cell editor starts from the formula, not from the value the cell shows.
class CellDelegate final : public QStyledItemDelegate {
public:
    // The grid is also the QObject parent, because setItemDelegate does not take ownership; the
    // delegate is thus deleted with the grid and grid_ stays valid while it lives.
    explicit CellDelegate(SheetGrid* grid) : QStyledItemDelegate(grid), grid_(grid) {}
    void setEditorData(QWidget* editor, const QModelIndex& index) const override {
        if (auto* line = qobject_cast<QLineEdit*>(editor))
            line->setText(grid_->content_of(index.row() + 1, index.column() + 1));
        else
            QStyledItemDelegate::setEditorData(editor, index);
    }

private:
    SheetGrid* grid_;
};

}  // namespace

// Keeps a reference to the book, which must outlive the grid.
SheetGrid::SheetGrid(xlsx::Workbook& book, std::size_t sheet_index, QWidget* parent)
    : QTableWidget(parent), book_(book), sheet_index_(sheet_index) {
    name_ = QString::fromStdString(book_.sheet(sheet_index_).name());
    setObjectName(QStringLiteral("sheet_") + name_);
    setItemDelegate(new CellDelegate(this));
    setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                    QAbstractItemView::AnyKeyPressed);
    setSelectionMode(QAbstractItemView::ContiguousSelection);
    setWordWrap(false);
    setAlternatingRowColors(false);
    setShowGrid(true);
    setGridStyle(Qt::SolidLine);
    setStyleSheet(QStringLiteral(
        "QTableWidget { gridline-color: #d4d4d4; background: white; selection-background-color: "
        "#cfe8d5;"
        " selection-color: black; }"
        "QHeaderView::section { background: #f3f3f3; color: #444; border: 0px;"
        " border-right: 1px solid #d4d4d4; border-bottom: 1px solid #d4d4d4; padding: 2px 4px; }"));
    verticalHeader()->setDefaultSectionSize(22);
    verticalHeader()->setDefaultAlignment(Qt::AlignCenter);
    horizontalHeader()->setDefaultAlignment(Qt::AlignCenter);
    fill();
    // Connected after the first fill; later writes by the grid itself still emit itemChanged and
    // are held back by filling_.
    connect(this, &QTableWidget::itemChanged, this,
            [this](QTableWidgetItem* item) { commit(item); });
}

// Sizes the table from the used extent, then creates items only for cells that exist in the sheet.
void SheetGrid::fill() {
    filling_ = true;
    const xlsx::Worksheet sheet = book_.sheet(sheet_index_);
    const xlsx::CellRef extent = sheet.used_extent();
    const int rows = std::max(extent.row + kSpareRows, kMinimumRows);
    const int columns = std::max(extent.column + kSpareColumns, kMinimumColumns);
    setRowCount(rows);
    setColumnCount(columns);
    QStringList labels;
    for (int c = 1; c <= columns; ++c) labels << column_label(c);
    setHorizontalHeaderLabels(labels);
    for (int r = 1; r <= extent.row; ++r)
        for (int c = 1; c <= extent.column; ++c)
            if (sheet.find(r, c)) show_value(r, c);
    resizeColumnsToContents();
    // Adds 12 pixels of air within limits: a 40 pixel column becomes 64, a 500 pixel one 460.
    for (int c = 0; c < columns; ++c)
        setColumnWidth(c, std::clamp(columnWidth(c) + 12, 64, kWidestColumn));
    filling_ = false;
}

void SheetGrid::show_again() {
    filling_ = true;
    const xlsx::CellRef extent = book_.sheet(sheet_index_).used_extent();
    // Existing items are visited even outside the used extent, so that a cell emptied by the
    // change does not keep its old text.
    for (int r = 1; r <= rowCount(); ++r)
        for (int c = 1; c <= columnCount(); ++c)
            if (item(r - 1, c - 1) || (r <= extent.row && c <= extent.column)) show_value(r, c);
    filling_ = false;
}

void SheetGrid::show_value(int row, int column) {
    const xlsx::Worksheet sheet = book_.sheet(sheet_index_);
    const xlsx::CellValue value = sheet.value(row, column);
    const xlsx::Cell* cell = sheet.find(row, column);
    QTableWidgetItem* it = item(row - 1, column - 1);
    // A position with neither item nor cell stays without an item; an item whose cell is gone goes
    // on and is refreshed.
    if (!it && !cell) return;
    // Each setter below can emit itemChanged, which would enter commit as if the user had typed.
    // The earlier flag is restored, not cleared, since fill and show_again call this with it
    // already set.
    const bool was_filling = filling_;
    filling_ = true;
    if (!it) {
        it = new QTableWidgetItem;
        setItem(row - 1, column - 1, it);
    }
    it->setText(QString::fromStdString(shown_text(value)));
    it->setTextAlignment(
        Qt::Alignment(std::holds_alternative<double>(value) ? Qt::AlignRight : Qt::AlignLeft) |
        Qt::AlignVCenter);
    it->setToolTip(cell && cell->formula
                       ? QStringLiteral("=") + QString::fromStdString(shown_formula(*cell->formula))
                       : QString());
    filling_ = was_filling;
}

void SheetGrid::commit(QTableWidgetItem* item) {
    if (filling_ || !item) return;
    const xlsx::CellRef at{item->row() + 1, item->column() + 1};
    const QString typed = item->text();
    const xlsx::Worksheet sheet = book_.sheet(sheet_index_);
    const CellContent before = content_at(sheet, at);
    // What the editor started from was not changed: the cell keeps its formula, as in the
    // spreadsheet application.
    const bool unchanged = typed == content_of(at.row, at.column);
    // An unchanged text skips read_entry, so the content is not parsed back from its displayed
    // form. Without a number_cell callback no cell is required to hold a number.
    const Entry entry = unchanged ? Entry{before, {}}
                                  : read_entry(book_, sheet_index_, at, typed.toStdString(),
                                               number_cell && number_cell(at));
    // The item now holds the raw typed text, for instance "=A1+1" where the result should show. It
    // is drawn again from the workbook before either callback runs, so a refused or unchanged
    // entry leaves no trace.
    show_value(at.row, at.column);
    if (!entry.content) {
        if (on_refused) on_refused(QString::fromStdString(entry.refusal));
        return;
    }
    if (*entry.content == before) return;
    if (on_entry) on_entry(*this, at, before, *entry.content);
}

void SheetGrid::finish_edit() {
    if (!editing()) return;
    if (QWidget* editor = indexWidget(currentIndex())) {
        // Committing comes first, since it writes the editor's text to the item and so runs commit
        // synchronously; NoHint then closes the editor without moving to another cell.
        commitData(editor);
        closeEditor(editor, QAbstractItemDelegate::NoHint);
    }
}

QString SheetGrid::shown(int row, int column) const {
    const QTableWidgetItem* it = item(row - 1, column - 1);
    return it ? it->text() : QString();
}

QString SheetGrid::content_of(int row, int column) const {
    const CellContent content = content_at(book_.sheet(sheet_index_), {row, column});
    if (content.formula)
        return QStringLiteral("=") + QString::fromStdString(shown_formula(*content.formula));
    return QString::fromStdString(shown_text(content.value));
}

void SheetGrid::move_down() {
    const QModelIndex at = currentIndex();
    if (!at.isValid() || at.row() + 1 >= rowCount()) return;
    setCurrentCell(at.row() + 1, at.column());
}

void SheetGrid::keyPressEvent(QKeyEvent* event) {
    // The keypad modifier is let through because the numeric Enter key carries it; with Shift,
    // Ctrl or Alt the key goes to the base class.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && !editing() &&
        !(event->modifiers() & ~Qt::KeypadModifier)) {
        move_down();
        event->accept();
        return;
    }
    QTableWidget::keyPressEvent(event);
}

void SheetGrid::closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) {
    // The delegate ends an entry by Enter with "submit"; Tab and Escape keep their own way.
    const bool by_enter = hint == QAbstractItemDelegate::SubmitModelCache;
    // The move down waits until the base class has closed the editor.
    QTableWidget::closeEditor(editor, by_enter ? QAbstractItemDelegate::NoHint : hint);
    if (by_enter) move_down();
}

}  // namespace slik::catalogue_editing
