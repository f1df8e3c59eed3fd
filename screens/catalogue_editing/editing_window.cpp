#include "screens/catalogue_editing/editing_window.hpp"

#include "catalogue/xlsx/workbook.hpp"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QStackedWidget>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace slik::catalogue_editing {
namespace {

constexpr int kSpareRows = 20;
constexpr int kSpareColumns = 6;
constexpr int kMinimumRows = 60;
constexpr int kMinimumColumns = 14;
constexpr int kWidestColumn = 460;

const QLocale& dutch() {
    static const QLocale locale = [] {
        QLocale l(QLocale::Dutch, QLocale::Netherlands);
        l.setNumberOptions(QLocale::OmitGroupSeparator | QLocale::RejectGroupSeparator);
        return l;
    }();
    return locale;
}

QString text_of(const xlsx::CellValue& value) {
    if (const auto* d = std::get_if<double>(&value))
        return dutch().toString(*d, 'g', QLocale::FloatingPointShortest);
    if (const auto* s = std::get_if<std::string>(&value)) return QString::fromStdString(*s);
    if (const auto* b = std::get_if<bool>(&value))
        return *b ? QStringLiteral("WAAR") : QStringLiteral("ONWAAR");
    if (const auto* e = std::get_if<xlsx::ErrorValue>(&value))
        return QString::fromStdString(e->code);
    return {};
}

// What the user typed, as the spreadsheet application takes it: a number when it reads as
// one with a decimal comma or point, otherwise the text.
xlsx::CellValue typed_value(const QString& typed) {
    const QString text = typed.trimmed();
    if (text.isEmpty()) return std::monostate{};
    bool ok = false;
    double number = dutch().toDouble(text, &ok);
    if (!ok) number = QLocale::c().toDouble(text, &ok);
    if (ok && std::isfinite(number)) return number;
    return typed.toStdString();
}

bool is_number(const xlsx::CellValue& value) { return std::holds_alternative<double>(value); }

QString column_label(int column) { return QString::fromStdString(xlsx::column_name(column)); }

}  // namespace

// ---- SheetGrid --------------------------------------------------------------------------

SheetGrid::SheetGrid(xlsx::Workbook& book, std::size_t sheet_index, QWidget* parent)
    : QTableWidget(parent), book_(book), sheet_index_(sheet_index) {
    name_ = QString::fromStdString(book_.sheet(sheet_index_).name());
    setObjectName(QStringLiteral("sheet_") + name_);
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
    connect(this, &QTableWidget::itemChanged, this,
            [this](QTableWidgetItem* item) { commit(item); });
}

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
    for (int c = 0; c < columns; ++c)
        setColumnWidth(c, std::clamp(columnWidth(c) + 12, 64, kWidestColumn));
    filling_ = false;
}

void SheetGrid::show_value(int row, int column) {
    const xlsx::Worksheet sheet = book_.sheet(sheet_index_);
    const xlsx::CellValue value = sheet.value(row, column);
    const bool was_filling = filling_;
    filling_ = true;
    QTableWidgetItem* it = item(row - 1, column - 1);
    if (!it) {
        it = new QTableWidgetItem;
        setItem(row - 1, column - 1, it);
    }
    it->setText(text_of(value));
    it->setTextAlignment(Qt::Alignment(is_number(value) ? Qt::AlignRight : Qt::AlignLeft) |
                         Qt::AlignVCenter);
    const xlsx::Cell* cell = sheet.find(row, column);
    it->setToolTip(cell && cell->formula
                       ? QStringLiteral("=") + QString::fromStdString(*cell->formula)
                       : QString());
    filling_ = was_filling;
}

void SheetGrid::commit(QTableWidgetItem* item) {
    if (filling_ || !item) return;
    const int row = item->row() + 1;
    const int column = item->column() + 1;
    xlsx::Worksheet sheet = book_.sheet(sheet_index_);
    const xlsx::Cell* before = sheet.find(row, column);
    const xlsx::CellValue value = typed_value(item->text());
    // Leaving a cell unchanged keeps its formula, as the spreadsheet application does.
    if (before && text_of(before->value) == item->text()) return;
    sheet.set(row, column, value);
    show_value(row, column);
    emit cell_written(row, column);
}

QString SheetGrid::shown(int row, int column) const {
    const QTableWidgetItem* it = item(row - 1, column - 1);
    return it ? it->text() : QString();
}

QString SheetGrid::content_of(int row, int column) const {
    const xlsx::Worksheet sheet = book_.sheet(sheet_index_);
    const xlsx::Cell* cell = sheet.find(row, column);
    if (!cell) return {};
    if (cell->formula) return QStringLiteral("=") + QString::fromStdString(*cell->formula);
    return text_of(cell->value);
}

// ---- CatalogueWindow --------------------------------------------------------------------

CatalogueWindow::CatalogueWindow(QWidget* parent) : QWidget(parent, Qt::Window) {
    setObjectName(QStringLiteral("catalogue_window"));
    setAttribute(Qt::WA_DeleteOnClose, false);
    setStyleSheet(QStringLiteral(
        "CatalogueWindow, QWidget#catalogue_window { background: #f7f7f7; }"
        "QLineEdit { background: white; border: 1px solid #c8c8c8; padding: 2px 4px; }"
        "QLabel#catalogue_heading { background: #217346; color: white; padding: 6px 10px; "
        "font-weight: bold; }"
        "QLabel#catalogue_hint { color: #555; padding: 3px 8px; }"
        "QTabWidget::pane { border-top: 1px solid #c8c8c8; }"
        "QTabBar::tab { background: #e9e9e9; color: #333; padding: 4px 12px; border: 1px solid "
        "#c8c8c8;"
        " border-top: 0px; margin-right: -1px; }"
        "QTabBar::tab:selected { background: white; color: #217346; font-weight: bold;"
        " border-bottom: 2px solid #217346; }"));

    auto* heading = new QLabel(this);
    heading->setObjectName(QStringLiteral("catalogue_heading"));

    name_box_ = new QLineEdit(this);
    name_box_->setObjectName(QStringLiteral("name_box"));
    name_box_->setReadOnly(true);
    name_box_->setFixedWidth(90);
    name_box_->setAlignment(Qt::AlignCenter);
    content_bar_ = new QLineEdit(this);
    content_bar_->setObjectName(QStringLiteral("content_bar"));
    content_bar_->setReadOnly(true);
    auto* fx = new QLabel(QStringLiteral("fx"), this);
    fx->setStyleSheet(QStringLiteral("color: #666; font-style: italic; padding: 0 6px;"));

    auto* bar = new QHBoxLayout;
    bar->setContentsMargins(8, 6, 8, 6);
    bar->setSpacing(4);
    bar->addWidget(name_box_);
    bar->addWidget(fx);
    bar->addWidget(content_bar_, 1);

    stack_ = new QStackedWidget(this);
    hint_ = new QLabel(
        QStringLiteral(
            "Wijzig de waarden in de cellen en rond elke invoer af met Enter of door naar een "
            "andere cel te gaan. Maximaliseer daarna Slikwijzer: de catalogus wordt dan opgeslagen "
            "en gesloten."),
        this);
    hint_->setObjectName(QStringLiteral("catalogue_hint"));
    hint_->setWordWrap(true);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(heading);
    column->addLayout(bar);
    column->addWidget(stack_, 1);
    column->addWidget(hint_);
    update_title();
    resize(1200, 800);
}

CatalogueWindow::~CatalogueWindow() = default;

bool CatalogueWindow::busy() const {
    for (const Open& open : open_)
        for (int i = 0; i < open.tabs->count(); ++i)
            if (const auto* grid = qobject_cast<const SheetGrid*>(open.tabs->widget(i));
                grid && grid->editing())
                return true;
    return false;
}

const CatalogueWindow::Open* CatalogueWindow::find(const catalogue::Workbook& workbook) const {
    for (const Open& open : open_)
        if (open.workbook == &workbook) return &open;
    return nullptr;
}

void CatalogueWindow::add_workbook(catalogue::Workbook& workbook) {
    if (find(workbook)) return;
    xlsx::Workbook& book = workbook.engine();
    auto* tabs = new QTabWidget(stack_);
    tabs->setObjectName(QString::fromStdString(workbook.FullName().filename().string()));
    tabs->setTabPosition(QTabWidget::South);
    tabs->setDocumentMode(true);
    tabs->tabBar()->setExpanding(false);
    tabs->setUsesScrollButtons(true);
    for (std::size_t i = 0; i < book.sheet_count(); ++i) {
        auto* grid = new SheetGrid(book, i, tabs);
        tabs->addTab(grid, grid->sheet_name());
        connect(grid, &QTableWidget::currentCellChanged, this, [this] { update_bars(); });
        connect(grid, &SheetGrid::cell_written, this, [this] { update_bars(); });
    }
    connect(tabs, &QTabWidget::currentChanged, this, [this] { update_bars(); });
    open_.push_back({&workbook, tabs});
    stack_->addWidget(tabs);
    stack_->setCurrentWidget(tabs);
    update_title();
    update_bars();
}

void CatalogueWindow::remove_workbook(catalogue::Workbook& workbook) {
    const auto it = std::find_if(open_.begin(), open_.end(),
                                 [&](const Open& o) { return o.workbook == &workbook; });
    if (it == open_.end()) return;
    QTabWidget* tabs = it->tabs;
    open_.erase(it);
    stack_->removeWidget(tabs);
    delete tabs;
    update_title();
    update_bars();
}

void CatalogueWindow::select_sheet(catalogue::Workbook& workbook, const std::string& sheet) {
    const Open* open = find(workbook);
    if (!open) return;
    stack_->setCurrentWidget(open->tabs);
    const QString name = QString::fromStdString(sheet);
    for (int i = 0; i < open->tabs->count(); ++i)
        if (open->tabs->tabText(i).compare(name, Qt::CaseInsensitive) == 0) {
            open->tabs->setCurrentIndex(i);
            if (auto* grid = qobject_cast<SheetGrid*>(open->tabs->widget(i));
                grid && grid->currentRow() < 0)
                grid->setCurrentCell(0, 0);
        }
    update_title();
    update_bars();
}

QTabWidget* CatalogueWindow::current_tabs() const {
    return qobject_cast<QTabWidget*>(stack_->currentWidget());
}

SheetGrid* CatalogueWindow::current_grid() const {
    QTabWidget* tabs = current_tabs();
    return tabs ? qobject_cast<SheetGrid*>(tabs->currentWidget()) : nullptr;
}

SheetGrid* CatalogueWindow::grid(const QString& sheet) const {
    QTabWidget* tabs = current_tabs();
    if (!tabs) return nullptr;
    for (int i = 0; i < tabs->count(); ++i)
        if (tabs->tabText(i).compare(sheet, Qt::CaseInsensitive) == 0)
            return qobject_cast<SheetGrid*>(tabs->widget(i));
    return nullptr;
}

void CatalogueWindow::update_bars() {
    SheetGrid* grid = current_grid();
    if (!grid || grid->currentRow() < 0 || grid->currentColumn() < 0) {
        name_box_->clear();
        content_bar_->clear();
        return;
    }
    const int row = grid->currentRow() + 1;
    const int column = grid->currentColumn() + 1;
    name_box_->setText(column_label(column) + QString::number(row));
    content_bar_->setText(grid->content_of(row, column));
}

void CatalogueWindow::update_title() {
    QString file;
    for (const Open& open : open_)
        if (open.tabs == stack_->currentWidget())
            file = QString::fromStdString(open.workbook->FullName().filename().string());
    setWindowTitle(file.isEmpty() ? QStringLiteral("Catalogus")
                                  : file + QStringLiteral(" - Catalogus"));
    if (auto* heading = findChild<QLabel*>(QStringLiteral("catalogue_heading")))
        heading->setText(file.isEmpty() ? QStringLiteral("Catalogus")
                                        : QStringLiteral("Catalogus  \u2014  ") + file);
}

void CatalogueWindow::closeEvent(QCloseEvent* event) {
    closed_ = true;
    event->accept();
    emit closed_by_user_changed();
}

// ---- the instance window ----------------------------------------------------------------

namespace {

int qt_state(int state) {
    if (state == catalogue::xlMaximized) return Qt::WindowMaximized;
    if (state == catalogue::xlMinimized) return Qt::WindowMinimized;
    return Qt::WindowNoState;
}

class QtInstanceWindow final : public catalogue::InstanceWindow {
public:
    QtInstanceWindow() : window_(new CatalogueWindow) {}
    ~QtInstanceWindow() override { delete window_.data(); }
    QtInstanceWindow(const QtInstanceWindow&) = delete;
    QtInstanceWindow& operator=(const QtInstanceWindow&) = delete;

    CatalogueWindow* window() const { return window_; }

    void set_visible(bool visible) override {
        if (!window_) return;
        if (!visible) {
            window_->hide();
            return;
        }
        if (state_ == Qt::WindowMaximized)
            window_->showMaximized();
        else if (state_ == Qt::WindowMinimized)
            window_->showMinimized();
        else
            window_->showNormal();
    }
    void set_window_state(int state) override {
        state_ = qt_state(state);
        if (window_) window_->setWindowState(static_cast<Qt::WindowStates>(state_));
    }
    bool busy() const override { return window_ && window_->busy(); }
    bool closed() const override { return !window_ || window_->closed_by_user(); }
    void workbook_opened(catalogue::Workbook& workbook) override {
        if (window_) window_->add_workbook(workbook);
    }
    void workbook_closed(catalogue::Workbook& workbook) override {
        if (window_) window_->remove_workbook(workbook);
    }
    void select_sheet(catalogue::Workbook& workbook, const std::string& sheet) override {
        if (window_) window_->select_sheet(workbook, sheet);
    }
    void activate() override {
        if (!window_) return;
        window_->raise();
        window_->activateWindow();
    }

private:
    QPointer<CatalogueWindow> window_;
    int state_ = Qt::WindowNoState;
};

}  // namespace

VisibleInstance create_visible_instance() {
    auto window = std::make_unique<QtInstanceWindow>();
    VisibleInstance instance;
    instance.window = window->window();
    instance.application = std::make_unique<catalogue::Application>(std::move(window));
    return instance;
}

}  // namespace slik::catalogue_editing
