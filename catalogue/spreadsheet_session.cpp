/*
 * Runs two workbooks in one hidden application instance and quits that instance when the session
 * ends. The constructor takes the optional lock, creates and silences the application, installs
 * the link check and then opens the catalogue before the variables workbook. A task refreshes,
 * saves and closes through the methods and finishes with quit(); the destructor steps in when
 * quit() did not complete.
 */
#include "catalogue/spreadsheet_session.hpp"

#include "catalogue/parameter_links.hpp"

namespace slik::catalogue {

namespace {

OpenArgs open_args(int update_links, bool read_only, const SessionOpening& opening) {
    OpenArgs a;
    a.UpdateLinks = update_links;
    a.ReadOnly = read_only;
    a.Format = true;
    a.Password = opening.password;
    return a;
}

}  // namespace

SpreadsheetSession::SpreadsheetSession(const Factory& create_application,
                                       const std::filesystem::path& catalogue_file,
                                       const std::filesystem::path& variables_file,
                                       const SessionOpening& opening) {
    // lock_ is declared before app_, so it is taken before the instance exists and released after
    // app_ has been destroyed.
    if (opening.lock_program_dir) lock_.emplace(*opening.lock_program_dir);
    app_ = create_application(opening.excel_error);
    app_->Visible(false);
    app_->DisplayAlerts(false);
    app_->AskToUpdateLinks(false);
    // This has to precede the opening below, since update mode 3 already reads the links while the
    // variables workbook opens.
    app_->set_link_check(parameter_link_check());
    catalogue_ = &app_->Workbooks().Open(catalogue_file,
                                         open_args(opening.catalogue_update_links, true, opening),
                                         opening.catalogue_shown_name);
    variables_ = &app_->Workbooks().Open(
        variables_file,
        open_args(opening.variables_update_links, opening.variables_read_only, opening));
}

SpreadsheetSession::~SpreadsheetSession() {
    if (quit_ || !app_) return;
    // A task that failed half-way: the instance goes with its workbooks unsaved. Quit fails
    // only on an instance that is gone already, which is the state wanted here.
    try {
        app_->Quit();
    } catch (const std::exception&) {
    }
}

void SpreadsheetSession::refresh_links(bool wait_for_queries) {
    variables_->UpdateLinks(3);
    variables_->RefreshAll();
    if (wait_for_queries) app_->CalculateUntilAsyncQueriesDone();
}

void SpreadsheetSession::save_variables() { variables_->Save(); }

void SpreadsheetSession::save_variables_as_other_session_changes() {
    variables_->SaveAs(variables_->FullName(), xlOtherSessionChanges);
}

void SpreadsheetSession::close_catalogue() { catalogue_->Close(); }

void SpreadsheetSession::close_variables() { variables_->Close(); }

// quit_ is set only after Quit has returned; if Quit throws here, the destructor tries once more.
void SpreadsheetSession::quit() {
    app_->DisplayAlerts(true);
    app_->AskToUpdateLinks(true);
    app_->Quit();
    quit_ = true;
}

}  // namespace slik::catalogue
