/*
 * Builds the window in which catalogue workbooks are edited, with a set of tabs for each open
 * workbook and a grid for each of its sheets. An entry that a grid reports through on_entry
 * becomes a CellChange on the undo stack; pushing it runs redo(), which writes the cell,
 * recalculates and has changed() redraw the grids, and undo() goes the same way with the earlier
 * content. Commands refer to grids, so the stack is emptied before grids are deleted. Saving is
 * left to others: the buttons for finishing and for the user's own spreadsheet program end a
 * running entry and then only emit a signal. QtInstanceWindow wraps the window in the interface
 * that a catalogue::Application takes.
 */
#include "screens/catalogue_editing/editing_window.hpp"

#include "catalogue/xlsx/workbook.hpp"
#include "common/file_names.hpp"
#include "screens/ui/label.hpp"
#include "screens/ui/placement.hpp"
#include "screens/ui/popup.hpp"

#include <QAction>
#include <QCloseEvent>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTabBar>
#include <QTabWidget>
#include <QUndoCommand>
#include <QUndoStack>
#include <QVBoxLayout>

#include <algorithm>
#include <set>

namespace slik::catalogue_editing {
namespace {

QString column_label(int column) { return QString::fromStdString(xlsx::column_name(column)); }

QString cell_name(const SheetGrid& grid, xlsx::CellRef at) {
    return QString::fromStdString(cell_address(grid.book().sheet(grid.sheet_index()), at));
}

// Closes the pop-up it watches on Enter or Escape, as a message box would.
class MessageKeys final : public QObject {
public:
    // The pop-up is also the parent, so this filter is deleted along with it and popup_ does not
    // dangle.
    explicit MessageKeys(ui::Popup* popup) : QObject(popup), popup_(popup) {}
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() != QEvent::KeyPress) return false;
        const int key = static_cast<QKeyEvent*>(event)->key();
        // Qt tells the main Enter key (Key_Return) from the one on the numeric keypad (Key_Enter);
        // both close the message. Other keys return false and go on to the pop-up.
        if (key != Qt::Key_Escape && key != Qt::Key_Return && key != Qt::Key_Enter) return false;
        popup_->dismiss();
        return true;
    }

private:
    ui::Popup* popup_;
};

}  // namespace

/// One cell changed from one content to another; undone and redone through the workbook.
class CellChange final : public QUndoCommand {
public:
    // Given a parent, the change becomes a child of that command and is redone and undone along
    // with it. restore_selection uses this to put many cells back in one step.
    CellChange(CatalogueWindow& window, SheetGrid& grid, xlsx::CellRef at, CellContent before,
               CellContent after, QUndoCommand* parent = nullptr)
        : QUndoCommand(parent),
          window_(window),
          grid_(&grid),
          at_(at),
          before_(std::move(before)),
          after_(std::move(after)) {
        setText(cell_name(grid, at) + QStringLiteral(" wijzigen"));
    }
    void redo() override { apply(after_); }
    void undo() override { apply(before_); }

private:
    void apply(const CellContent& content) {
        // The QPointer turns null when the grid is deleted, and then there is no sheet left to
        // write to.
        if (!grid_) return;
        // Write first, then report: changed() has the grids show the workbook again, which must
        // hold the new content by then.
        write_content(grid_->book(), grid_->sheet_index(), at_, content);
        window_.changed(*grid_, at_);
    }

    CatalogueWindow& window_;
    QPointer<SheetGrid> grid_;
    xlsx::CellRef at_;
    // Whole contents, not just values: undoing a number typed over a formula brings the formula
    // back.
    CellContent before_, after_;
};

// ---- CatalogueWindow --------------------------------------------------------------------

CatalogueWindow::CatalogueWindow(QWidget* parent) : QWidget(parent, Qt::Window) {
    setObjectName(QStringLiteral("catalogue_window"));
    // Closing hides the window and leaves the object alive, so closed_by_user() can still be asked
    // afterwards. QtInstanceWindow deletes it.
    setAttribute(Qt::WA_DeleteOnClose, false);
    setStyleSheet(QStringLiteral(
        "CatalogueWindow, QWidget#catalogue_window { background: #f7f7f7; }"
        "QLineEdit { background: white; border: 1px solid #c8c8c8; padding: 2px 4px; }"
        "QLabel#catalogue_heading { color: white; font-weight: bold; }"
        "QWidget#catalogue_toolbar { background: #217346; }"
        "QWidget#catalogue_toolbar QPushButton { background: #2e8b57; color: white;"
        " border: 1px solid #5fae82; border-radius: 3px; padding: 4px 12px; }"
        "QWidget#catalogue_toolbar QPushButton:hover { background: #38a169; }"
        "QWidget#catalogue_toolbar QPushButton:disabled { color: #9cc7ad; border-color: #3f8f63; "
        "}"
        "QWidget#catalogue_toolbar QPushButton#done_button { background: white; color: #217346;"
        " font-weight: bold; border: 1px solid white; padding: 4px 22px; }"
        "QLabel#catalogue_hint { color: #555; padding: 3px 8px; }"
        "QTabWidget::pane { border-top: 1px solid #c8c8c8; }"
        "QTabBar::tab { background: #e9e9e9; color: #333; padding: 4px 12px; border: 1px solid "
        "#c8c8c8;"
        " border-top: 0px; margin-right: -1px; }"
        "QTabBar::tab:selected { background: white; color: #217346; font-weight: bold;"
        " border-bottom: 2px solid #217346; }"));

    undo_stack_ = new QUndoStack(this);
    auto* undo = new QAction(QStringLiteral("Ongedaan maken"), this);
    undo->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Z));
    auto* redo = new QAction(QStringLiteral("Opnieuw"), this);
    redo->setShortcuts(
        {QKeySequence(Qt::CTRL | Qt::Key_Y), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z)});
    for (QAction* action : {undo, redo}) {
        // The shortcuts work whichever widget in this window has the focus.
        action->setShortcutContext(Qt::WindowShortcut);
        // The stack signals only changes in what can be undone or redone. It starts empty, so the
        // matching state has to be set by hand; make_toolbar does the same for the buttons.
        action->setEnabled(false);
        // A QAction's shortcut does nothing until the action has been added to a widget.
        addAction(action);
    }
    connect(undo, &QAction::triggered, undo_stack_, &QUndoStack::undo);
    connect(redo, &QAction::triggered, undo_stack_, &QUndoStack::redo);
    connect(undo_stack_, &QUndoStack::canUndoChanged, undo, &QAction::setEnabled);
    connect(undo_stack_, &QUndoStack::canRedoChanged, redo, &QAction::setEnabled);

    name_box_ = new QLineEdit(this);
    name_box_->setObjectName(QStringLiteral("name_box"));
    // The name box and the content bar only display; entries are made in the grid.
    name_box_->setReadOnly(true);
    name_box_->setFixedWidth(90);
    name_box_->setAlignment(Qt::AlignCenter);
    content_bar_ = new QLineEdit(this);
    content_bar_->setObjectName(QStringLiteral("content_bar"));
    content_bar_->setReadOnly(true);
    name_box_->setAccessibleName(QStringLiteral("Cel"));
    content_bar_->setAccessibleName(QStringLiteral("Inhoud van de cel"));
    auto* fx = new QLabel(QStringLiteral("fx"), this);
    fx->setStyleSheet(QStringLiteral("color: #666; font-style: italic; padding: 0 6px;"));

    auto* bar = new QHBoxLayout;
    bar->setContentsMargins(8, 6, 8, 6);
    bar->setSpacing(4);
    bar->addWidget(name_box_);
    bar->addWidget(fx);
    bar->addWidget(content_bar_, 1);

    // Holds one page for each open workbook, namely its tabs. The page on top decides what
    // current_tabs() and current_grid() return.
    stack_ = new QStackedWidget(this);
    hint_ = new QLabel(
        QString::fromUtf8(
            "Typ getallen op zijn Nederlands: 500.000 is vijfhonderdduizend, 1,2 is "
            "\xC3\xA9\xC3\xA9n "
            "komma twee. Een formule begint met = en volgt de inhoudsbalk (B5*2, "
            "SOM(B5:B7;1,5)). Rond elke invoer af met Enter. Klik op Klaar of maximaliseer "
            "Slikwijzer: de catalogus wordt dan opgeslagen en gesloten."),
        this);
    hint_->setObjectName(QStringLiteral("catalogue_hint"));
    hint_->setWordWrap(true);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // make_toolbar() creates undo_button_ and redo_button_, so it has to run before the
    // connections below use them.
    column->addWidget(make_toolbar());
    column->addLayout(bar);
    column->addWidget(stack_, 1);
    column->addWidget(hint_);
    // The buttons trigger the same actions as the shortcuts, so both ways of undoing take one
    // path.
    connect(undo_button_, &QPushButton::clicked, undo, &QAction::trigger);
    connect(redo_button_, &QPushButton::clicked, redo, &QAction::trigger);
    connect(undo_stack_, &QUndoStack::canUndoChanged, undo_button_, &QPushButton::setEnabled);
    connect(undo_stack_, &QUndoStack::canRedoChanged, redo_button_, &QPushButton::setEnabled);
    // Comes after the toolbar and the stack are made: it looks for the heading label and asks the
    // stack for its current page.
    update_title();
    resize(1200, 800);
}

QWidget* CatalogueWindow::make_toolbar() {
    auto* toolbar = new QWidget(this);
    toolbar->setObjectName(QStringLiteral("catalogue_toolbar"));
    // Has the stylesheet's green background painted for this plain container; the heading on it is
    // white.
    toolbar->setAttribute(Qt::WA_StyledBackground, true);
    auto* heading = new QLabel(toolbar);
    heading->setObjectName(QStringLiteral("catalogue_heading"));
    auto button = [toolbar](const char* name, const char* text, const char* tip) {
        auto* b = new QPushButton(QString::fromUtf8(text), toolbar);
        b->setObjectName(QString::fromUtf8(name));
        b->setToolTip(QString::fromUtf8(tip));
        b->setCursor(Qt::PointingHandCursor);
        return b;
    };
    undo_button_ =
        button("undo_button", "Ongedaan maken", "De laatste wijziging ongedaan maken (Ctrl+Z)");
    redo_button_ =
        button("redo_button", "Opnieuw", "De ongedaan gemaakte wijziging opnieuw (Ctrl+Y)");
    restore_button_ = button("restore_button", "Herstel",
                             "De gekozen cellen terugzetten op de waarden van de meegeleverde "
                             "catalogus");
    done_button_ =
        button("done_button", "Klaar", "De catalogus opslaan en sluiten, en terug naar Slikwijzer");
    external_button_ = button("external_button", "Openen in mijn rekenprogramma",
                              "De catalogus opslaan en verder bewerken in uw eigen rekenprogramma "
                              "(het programma dat .xlsx-bestanden opent)");
    undo_button_->setEnabled(false);
    redo_button_->setEnabled(false);
    connect(external_button_, &QPushButton::clicked, this, [this] { open_externally(); });
    connect(restore_button_, &QPushButton::clicked, this, [this] { restore_selection(); });
    connect(done_button_, &QPushButton::clicked, this, [this] { finish(); });

    auto* row = new QHBoxLayout(toolbar);
    row->setContentsMargins(10, 5, 10, 5);
    row->setSpacing(6);
    row->addWidget(heading);
    row->addStretch(1);
    row->addWidget(undo_button_);
    row->addWidget(redo_button_);
    row->addSpacing(14);
    row->addWidget(restore_button_);
    row->addSpacing(14);
    row->addWidget(external_button_);
    row->addWidget(done_button_);
    return toolbar;
}

CatalogueWindow::~CatalogueWindow() {
    // The commands refer to the grids, which go with the window.
    undo_stack_->clear();
}

// Looks at the grids of every open workbook, behind other tabs as well, and not only at the one in
// view.
bool CatalogueWindow::busy() const {
    for (const Open& open : open_)
        for (int i = 0; i < open.tabs->count(); ++i)
            if (const auto* grid = qobject_cast<const SheetGrid*>(open.tabs->widget(i));
                grid && grid->editing())
                return true;
    return false;
}

// The result points into open_, so it must not be kept across add_workbook or remove_workbook.
// nullptr means that the workbook is not shown here.
const CatalogueWindow::Open* CatalogueWindow::find(const catalogue::Workbook& workbook) const {
    for (const Open& open : open_)
        if (open.workbook == &workbook) return &open;
    return nullptr;
}

// The same search by the engine's workbook, which is the one a grid can name through book().
const CatalogueWindow::Open* CatalogueWindow::find(const xlsx::Workbook& book) const {
    for (const Open& open : open_)
        if (open.book == &book) return &open;
    return nullptr;
}

void CatalogueWindow::connect_grid(SheetGrid* grid) {
    connect(grid, &QTableWidget::currentCellChanged, this, [this] { update_bars(); });
    grid->number_cell = [this, grid](xlsx::CellRef at) { return number_cell(*grid, at); };
    grid->on_entry = [this](SheetGrid& g, xlsx::CellRef at, const CellContent& before,
                            const CellContent& after) {
        // push() runs redo() at once, so this line is what writes the entry into the workbook. The
        // stack owns the command from here on.
        undo_stack_->push(new CellChange(*this, g, at, before, after));
    };
    grid->on_refused = [this](const QString& why) {
        show_message(QStringLiteral("Invoer niet overgenomen"), why);
    };
}

// Refreshes all sheets of the workbook, because formulas elsewhere may have a new result, and then
// brings the changed cell to the front. Undoing a change on another sheet thus shows what was
// undone.
void CatalogueWindow::changed(SheetGrid& grid, xlsx::CellRef at) {
    if (const Open* open = find(grid.book())) {
        for (int i = 0; i < open->tabs->count(); ++i)
            if (auto* g = qobject_cast<SheetGrid*>(open->tabs->widget(i))) g->show_again();
        stack_->setCurrentWidget(open->tabs);
        open->tabs->setCurrentWidget(&grid);
    }
    // The grid counts from 0 and cells from 1: B5 is row 4, column 1 in the grid.
    if (grid.currentRow() != at.row - 1 || grid.currentColumn() != at.column - 1)
        grid.setCurrentCell(at.row - 1, at.column - 1);
    // Needed even when the cell was already current: its content has changed, but without a move
    // currentCellChanged does not fire.
    update_bars();
}

// A cell needs a number when it gives one now, as a constant or through a formula, or when it does
// in the shipped catalogue. The second test still holds after the cell has come to contain
// something else. If the shipped catalogue cannot be opened, the present value alone decides and
// the reason is dropped.
bool CatalogueWindow::number_cell(const SheetGrid& grid, xlsx::CellRef at) {
    const xlsx::Worksheet sheet = grid.book().sheet(grid.sheet_index());
    if (std::holds_alternative<double>(sheet.value(at.row, at.column))) return true;
    QString ignored;
    const xlsx::Workbook* original = shipped(&ignored);
    if (!original) return false;
    const auto shipped_sheet = original->find_sheet(sheet.name());
    return shipped_sheet && std::holds_alternative<double>(shipped_sheet->value(at.row, at.column));
}

void CatalogueWindow::set_shipped_catalogue(std::filesystem::path file,
                                            std::optional<std::string> password) {
    shipped_file_ = std::move(file);
    shipped_password_ = std::move(password);
    // shipped_ points into a workbook held by shipped_instance_, so the two are cleared together.
    // The next call of shipped() then opens the newly set file.
    shipped_ = nullptr;
    shipped_instance_.reset();
}

// Opens the shipped catalogue on first use and returns the same workbook afterwards. On failure it
// returns nullptr with the reason in *failure, which must not be null; the failure is not
// remembered, so a later call tries again.
const xlsx::Workbook* CatalogueWindow::shipped(QString* failure) {
    if (shipped_) return shipped_;
    const QString name = QString::fromStdString(utf8_of(shipped_file_.filename()));
    const QString folder = QString::fromStdString(utf8_of(shipped_file_.parent_path()));
    if (shipped_file_.empty()) {
        *failure = QStringLiteral("Bij dit venster is geen meegeleverde catalogus bekend.");
        return nullptr;
    }
    try {
        // An Application of its own, apart from the one being edited. It stays local until Open
        // has succeeded, so an exception leaves both members unset.
        auto instance = std::make_unique<catalogue::Application>();
        catalogue::OpenArgs args;
        args.ReadOnly = true;
        args.Password = shipped_password_;
        shipped_ = &instance->Workbooks().Open(shipped_file_, args).engine();
        // Moving the unique_ptr does not move the Application it owns, so the pointer taken above
        // remains valid.
        shipped_instance_ = std::move(instance);
        return shipped_;
    } catch (const std::exception& e) {
        // The overload with an error_code does not throw, which matters inside this handler. It
        // tells a missing file from one that is there but cannot be read, since the advice to the
        // user differs.
        std::error_code ec;
        if (!std::filesystem::exists(shipped_file_, ec))
            *failure = QStringLiteral("De meegeleverde catalogus ") + name +
                       QStringLiteral(" staat niet in de programmamap ") + folder +
                       QStringLiteral(". Installeer Slikwijzer opnieuw om hem terug te krijgen.");
        else
            *failure = QStringLiteral("De meegeleverde catalogus ") + name +
                       QStringLiteral(" in ") + folder +
                       QStringLiteral(" kan niet gelezen worden (") +
                       QString::fromStdString(e.what()) + QStringLiteral(").");
        return nullptr;
    }
}

void CatalogueWindow::restore_selection() {
    SheetGrid* grid = current_grid();
    if (!grid) return;
    // Ends a running entry first. If a message is on screen after that, the restore stops, so that
    // the user gets to read it.
    grid->finish_edit();
    if (message()) return;
    QString failure;
    const xlsx::Workbook* original = shipped(&failure);
    const QString title = QStringLiteral("Herstel niet gelukt");
    const QString undo_hint = QStringLiteral(" Een eigen wijziging maakt u ongedaan met Ctrl+Z.");
    if (!original) {
        show_message(title, failure + undo_hint);
        return;
    }
    const xlsx::Worksheet sheet = grid->book().sheet(grid->sheet_index());
    const auto shipped_sheet = original->find_sheet(sheet.name());
    // Sheets are matched by name, so one that was added or renamed has no shipped counterpart.
    if (!shipped_sheet) {
        show_message(title, QStringLiteral("Het blad ") + grid->sheet_name() +
                                QStringLiteral(" staat niet in de meegeleverde catalogus ") +
                                QString::fromStdString(utf8_of(shipped_file_.filename())) +
                                QStringLiteral(": er is geen waarde om naar terug te gaan.") +
                                undo_hint);
        return;
    }
    // Indexes become cell numbers by adding 1, and the set has the cells handled row by row.
    std::set<std::pair<int, int>> cells;
    for (const QModelIndex& index : grid->selectionModel()->selectedIndexes())
        cells.emplace(index.row() + 1, index.column() + 1);
    // Without a selection the current cell is the one to restore.
    if (cells.empty() && grid->currentRow() >= 0 && grid->currentColumn() >= 0)
        cells.emplace(grid->currentRow() + 1, grid->currentColumn() + 1);
    // Does nothing itself but carries a CellChange for each cell, so one Ctrl+Z takes the whole
    // restore back.
    auto* restore = new QUndoCommand(QStringLiteral("Herstel"));
    for (const auto& [row, column] : cells) {
        const xlsx::CellRef at{row, column};
        const CellContent now = content_at(sheet, at);
        const CellContent then = content_at(*shipped_sheet, at);
        // Cells that already equal the shipped content get no command. The parent takes ownership
        // of the new child, which is why its pointer is not kept.
        if (!(now == then)) new CellChange(*this, *grid, at, now, then, restore);
    }
    // Pushing a command without children would add an undo step that does nothing and would
    // discard what could still be redone. The stack never received it, so it is deleted here.
    if (restore->childCount() == 0) {
        delete restore;
        return;
    }
    // The cells are written here, when push() runs redo() on the children in turn.
    undo_stack_->push(restore);
}

void CatalogueWindow::finish() {
    if (SheetGrid* grid = current_grid()) grid->finish_edit();
    // A refused entry is on screen: closing now would drop it unseen.
    if (message()) return;
    emit done_requested();
}

// Keeps the order of finish(): end the entry, stop if a message is showing, and only then ask for
// the hand-over.
void CatalogueWindow::open_externally() {
    if (SheetGrid* grid = current_grid()) grid->finish_edit();
    if (message()) return;
    emit external_requested();
}

void CatalogueWindow::show_message(const QString& title, const QString& text) {
    // One message at a time: a newer one takes the place of the older. deleteLater() keeps the old
    // pop-up alive until control is back in the event loop, in case its own code is still running.
    if (message_) {
        message_->dismiss();
        message_->deleteLater();
    }
    const QSize window = size();
    // Font sizes follow the size of the window but never drop below 16 for the title and 14 for
    // the text, so that a small window stays readable.
    auto* popup = new ui::Popup(this, {title, std::max(16, ui::font_px_of_height(0.024, window)),
                                       ui::Box{0.5, 0.22}, true});
    popup->setObjectName(QStringLiteral("catalogue_message"));
    auto* label =
        ui::popup_text(text + QStringLiteral("\n\nKlik ergens of druk op Enter om verder te gaan."),
                       std::max(14, ui::font_px_of_height(0.018, window)));
    // The message may quote what the user typed, so a character such as < is to appear as it is
    // and not be read as markup.
    label->set_markup(false);
    popup->set_content(label);
    // Key presses go to the widget with the focus. The pop-up must be able to take it, and does so
    // below, or the filter would never see Enter or Escape.
    popup->setFocusPolicy(Qt::StrongFocus);
    popup->installEventFilter(new MessageKeys(popup));
    // However the pop-up is dismissed, it is cleaned up here and the keyboard goes back to the
    // grid, so the user can type on.
    connect(popup, &ui::Popup::dismissed, this, [this, popup] {
        popup->deleteLater();
        if (SheetGrid* grid = current_grid()) grid->setFocus();
    });
    message_ = popup;
    popup->open();
    popup->setFocus();
}

// A pop-up that was dismissed but still awaits deletion does not count as a message.
ui::Popup* CatalogueWindow::message() const {
    return message_ && message_->is_open() ? message_.data() : nullptr;
}

QString CatalogueWindow::message_text() const {
    ui::Popup* popup = message();
    if (!popup) return {};
    auto* label = qobject_cast<ui::Label*>(popup->content());
    return popup->title() + QStringLiteral("\n") + (label ? label->raw_text() : QString());
}

void CatalogueWindow::add_workbook(catalogue::Workbook& workbook) {
    // A workbook that is already shown keeps its tabs; adding it again does nothing.
    if (find(workbook)) return;
    xlsx::Workbook& book = workbook.engine();
    // As the spreadsheet application does on opening: formulas show what they give now.
    recalculate(book);
    auto* tabs = new QTabWidget(stack_);
    tabs->setObjectName(QString::fromStdString(utf8_of(workbook.FullName().filename())));
    tabs->setTabPosition(QTabWidget::South);
    tabs->setDocumentMode(true);
    tabs->tabBar()->setExpanding(false);
    tabs->setUsesScrollButtons(true);
    for (std::size_t i = 0; i < book.sheet_count(); ++i) {
        auto* grid = new SheetGrid(book, i, tabs);
        tabs->addTab(grid, grid->sheet_name());
        connect_grid(grid);
    }
    connect(tabs, &QTabWidget::currentChanged, this, [this] { update_bars(); });
    // Must precede update_title(), which finds the file name by looking up the current tabs in
    // open_.
    open_.push_back({&workbook, &book, tabs});
    stack_->addWidget(tabs);
    stack_->setCurrentWidget(tabs);
    update_title();
    update_bars();
}

void CatalogueWindow::remove_workbook(catalogue::Workbook& workbook) {
    const auto it = std::find_if(open_.begin(), open_.end(),
                                 [&](const Open& o) { return o.workbook == &workbook; });
    if (it == open_.end()) return;
    // Copied out first, because erase() makes the iterator invalid.
    QTabWidget* tabs = it->tabs;
    open_.erase(it);
    // The stack is shared by all workbooks and cannot be emptied for one alone, so changes in
    // those that stay open can no longer be undone either.
    undo_stack_->clear();
    stack_->removeWidget(tabs);
    // removeWidget() takes the page out of the stack without deleting it. Deleting the tabs takes
    // their grids along.
    delete tabs;
    update_title();
    update_bars();
}

// An unknown workbook is ignored. With an unknown sheet name the workbook still comes to the
// front, on the tab it had.
void CatalogueWindow::select_sheet(catalogue::Workbook& workbook, const std::string& sheet) {
    const Open* open = find(workbook);
    if (!open) return;
    stack_->setCurrentWidget(open->tabs);
    const QString name = QString::fromStdString(sheet);
    for (int i = 0; i < open->tabs->count(); ++i)
        if (open->tabs->tabText(i).compare(name, Qt::CaseInsensitive) == 0) {
            open->tabs->setCurrentIndex(i);
            // A grid that never had a current cell reports row -1; starting it at A1 gives the
            // name box and the content bar something to show.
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

// nullptr when no workbook is open, so callers have to test the result.
SheetGrid* CatalogueWindow::current_grid() const {
    QTabWidget* tabs = current_tabs();
    return tabs ? qobject_cast<SheetGrid*>(tabs->currentWidget()) : nullptr;
}

// Searches only the workbook on top, ignoring case; a sheet of another open workbook is not found.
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
    // Row or column -1 means that the grid has no current cell. The bars are emptied, so they do
    // not go on showing an earlier one.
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
            file = QString::fromStdString(utf8_of(open.workbook->FullName().filename()));
    setWindowTitle(file.isEmpty() ? QStringLiteral("Catalogus")
                                  : file + QStringLiteral(" - Catalogus"));
    // make_toolbar() keeps no pointer to the heading, so it is found by its object name; the two
    // names must stay the same.
    if (auto* heading = findChild<QLabel*>(QStringLiteral("catalogue_heading")))
        heading->setText(file.isEmpty() ? QStringLiteral("Catalogus")
                                        : QStringLiteral("Catalogus  \u2014  ") + file);
}

void CatalogueWindow::closeEvent(QCloseEvent* event) {
    // Set before the signal goes out, so that a slot asking for it already sees the window as
    // closed. Nothing is saved here.
    closed_ = true;
    event->accept();
    emit closed_by_user_changed();
}

// ---- the instance window ----------------------------------------------------------------

namespace {

// A state other than maximized or minimized counts as a normal window.
int qt_state(int state) {
    if (state == catalogue::xlMaximized) return Qt::WindowMaximized;
    if (state == catalogue::xlMinimized) return Qt::WindowMinimized;
    return Qt::WindowNoState;
}

// Owns the window but holds it in a QPointer, which turns null should the window be deleted
// elsewhere. The methods test for that: a window that is gone takes no more calls and counts as
// closed and not busy.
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
        // Shows the window in the state last asked for, which may have been set while it was still
        // hidden.
        if (state_ == Qt::WindowMaximized)
            window_->showMaximized();
        else if (state_ == Qt::WindowMinimized)
            window_->showMinimized();
        else
            window_->showNormal();
    }
    void set_window_state(int state) override {
        // Remembered apart from the window, because set_visible() chooses how to show it by this
        // value.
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
    // Taken before the move below empties `window`. This pointer does not own the window: the
    // adapter does, and that goes to the Application.
    instance.window = window->window();
    instance.application = std::make_unique<catalogue::Application>(std::move(window));
    return instance;
}

}  // namespace slik::catalogue_editing
