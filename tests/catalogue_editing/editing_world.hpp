#pragma once

#include "catalogue/catalogue_state.hpp"
#include "catalogue/reference_tables.hpp"
#include "catalogue/variables_reader.hpp"
#include "common/settings.hpp"
#include "datagen/catalogue_source.hpp"
#include "screens/catalogue_editing/catalogue_editor.hpp"
#include "screens/ui/clock.hpp"
#include "tests/support/temp_dir.hpp"

#include <QWidget>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>

namespace slik::test {

/// The shipped catalogue as data/catalogue.json holds it.
datagen::Catalogue source_catalogue();

/// A program directory with the shipped catalogue, its edit copy, the variables workbook
/// linked to the copy and the reference matrix, all written from data/; a tool window, shown and maximised; and the
/// editor on top, on a clock the test moves.
class EditingWorld {
public:
    EditingWorld();
    ~EditingWorld();

    std::filesystem::path program_dir() const { return dir_.path(); }
    std::filesystem::path shipped_catalogue_file() const {
        return dir_.path() / "Catalogus_outline.xlsx";
    }
    std::filesystem::path catalogue_file() const {
        return dir_.path() / "Catalogus_outline_edit.xlsx";
    }
    std::filesystem::path variables_file() const {
        return dir_.path() / "Invul_tabel_bdvariabelen_V9.xlsx";
    }

    catalogue_editing::CatalogueEditor& editor() { return *editor_; }
    QWidget& tool() { return tool_; }
    ui::ManualClock& clock() { return clock_; }
    catalogue::CatalogueState& state() { return state_; }
    catalogue_editing::ConsentState& accepted() { return accepted_; }
    const catalogue::ReaderContext& reader() const { return reader_; }
    Settings& settings() { return settings_; }
    int stale_shown() const { return stale_shown_; }
    /// The progress lines written so far (read after the refresh thread was joined).
    std::string progress() const { return progress_.str(); }

    /// Makes the editor again, with the settings as they are now.
    void remake_editor();
    /// Gives the editor another reader context (the progress stream stays the world's).
    void set_reader(const catalogue::ReaderContext& reader);

    /// Presses the info button of a step display name.
    void open_step(const std::string& step);
    /// Types a new value into the first parameter's "Waarde" of the sheet shown, as a user
    /// editing the catalogue; each call another value.
    void change_a_value();
    /// The user maximises or minimises the tool's window.
    void maximise_tool();
    void minimise_tool();
    bool tool_minimised() const;
    bool tool_maximised() const;

    /// Runs the UI loop's queued calls.
    static void process_events();

private:
    int values_typed_ = 0;
    TempDir dir_;
    catalogue::CatalogueState state_;
    std::ostringstream progress_;
    catalogue::ReaderContext reader_;
    catalogue_editing::ConsentState accepted_;
    ui::ManualClock clock_;
    Settings settings_;
    QWidget tool_;
    int stale_shown_ = 0;
    std::unique_ptr<catalogue_editing::CatalogueEditor> editor_;
};

/// Runs the UI loop until the condition holds or the time is up; true when it held.
bool wait_until(const std::function<bool()>& condition, int milliseconds = 15000);

/// The row of a sheet whose column A holds the name; nothing when none does.
std::optional<int> row_named(const catalogue_editing::SheetGrid& grid, const QString& name);

/// The user starts editing a cell of the grid and types the text, without finishing.
void type_into_cell(catalogue_editing::SheetGrid& grid, int row, int column, const QString& text);
/// The user finishes the cell edit with the Enter key.
void press_enter(catalogue_editing::SheetGrid& grid);

}  // namespace slik::test
