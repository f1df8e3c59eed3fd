// The catalogue refresh thread cat_ref and the mails of consented edits.

#include "common/diagnostic_log.hpp"
#include "common/file_names.hpp"
#include "notify/notification_mail.hpp"
#include "screens/catalogue_editing/catalogue_editor.hpp"
#include "session/user_copies.hpp"

#include <QMetaObject>

#include <filesystem>
#include <iostream>
#include <system_error>

namespace slik::catalogue_editing {

// Blocks the caller until the refresh has ended. joinable() is false for a thread that never
// started or was joined before, where join() would throw.
void CatalogueEditor::join_cat_ref() {
    if (cat_ref_.joinable()) cat_ref_.join();
}

void CatalogueEditor::start_cat_ref(bool share) {
    // A refresh still running finishes first: two refreshes must not race on the workbooks,
    // and the newer edit is the one whose matrix must be read last.
    join_cat_ref();
    // Raised before the thread exists, so there is no moment at which a refresh is under way and
    // the flag still says no. The thread lowers it as its last act.
    refreshing_.store(true);
    try {
        // Assigning to a std::thread that is still joinable ends the program, so the join above is
        // a precondition of this line too.
        cat_ref_ = std::thread([this, share] {
            catalogus_update(share);
            refreshing_.store(false);
        });
    } catch (const std::system_error& e) {
        // No thread came into being that could lower the flag; left up, it would report a refresh
        // that never began.
        refreshing_.store(false);
        diagnostic_log().debug("catalogue refresh thread not started: {}", e.what());
    }
}

void CatalogueEditor::catalogus_update(bool share) {
    progress_line("StagePage.accepted=" + accepted_.text());
    if (share && accepted_.get() == Consent::not_answered) {
        // This runs on the refresh thread and widgets belong to the UI thread, so the question is
        // queued there. The call returns at once and the work below does not wait for the answer.
        const bool raised = QMetaObject::invokeMethod(
            this, [this] { accept_popup(); }, Qt::QueuedConnection);
        if (!raised) progress_line("accept popup failed");
    }
    try {
        catalogue::refresh_variables_workbook(
            reader_, catalogue::VariablesSave::taking_other_session_changes);
        // Read again: an answer given while the workbook was refreshed counts now.
        if (share && accepted_.get() == Consent::accepted) start_mail();
        // Comes after the variables workbook is refreshed. An exception from that refresh skips
        // both the mail and this read.
        catalogue::catalogus_read_write(reader_);
    } catch (const std::exception& e) {
        // An exception that left the thread's function would end the program, so it stops here and
        // is passed on through the log and the reader's state.
        diagnostic_log().debug("catalogue refresh after editing ended: {}", e.what());
        if (reader_.state) reader_.state->set_read_failure(e.what());
    }
}

void CatalogueEditor::restore_shipped_catalogue() {
    // An open editor or a running refresh may be using the copy that is about to be replaced.
    if (editing() || refreshing()) {
        restore_popup(QStringLiteral("Standaardcatalogus niet hersteld"),
                      QStringLiteral("De catalogus is nog geopend of wordt nog verwerkt. Sluit "
                                     "de catalogus af en probeer het daarna opnieuw."));
        return;
    }
    const std::filesystem::path shipped = reader_.shipped_dir / catalogue::kCatalogueWorkbook;
    const std::filesystem::path copy = reader_.workbook_dir / catalogue::kCatalogueEditCopy;
    try {
        session::copy_workbook(shipped, copy);
        // perm_options::add leaves the other permission bits as they are and only makes sure that
        // the owner can read and write the copy.
        std::filesystem::permissions(
            copy, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write,
            std::filesystem::perm_options::add);
    } catch (const std::exception& e) {
        restore_popup(QStringLiteral("Standaardcatalogus niet hersteld"),
                      QStringLiteral("De standaardcatalogus kan niet gekopieerd worden: ") +
                          QString::fromUtf8(e.what()));
        return;
    }
    diagnostic_log().info("catalogue: {} restored from {}", utf8_of(copy), utf8_of(shipped));
    // With share false the refresh neither asks for consent nor mails: putting the shipped values
    // back is no edit to share.
    start_cat_ref(false);
    show_stale_();
    restore_popup(QStringLiteral("Standaardcatalogus hersteld"),
                  QStringLiteral("De catalogus is teruggezet naar de standaardwaarden. Druk op "
                                 "\"Ververs score\" om met deze waarden te rekenen."));
}

void CatalogueEditor::start_mail() {
    // Reached from the refresh thread, so the list of mail threads is only extended under its
    // mutex.
    std::lock_guard lock(mail_mutex_);
    try {
        // The captures are filled here, on the calling thread, and `this` is not among them: the
        // mail thread reads no members of the editor while it sends.
        mail_threads_.emplace_back(
            [send = send_mail_, settings = settings_, file = variables_workbook()] {
                try {
                    send(settings, notify::catalogue_subject, file);
                } catch (const std::exception& e) {
                    diagnostic_log().debug("catalogue mail not sent: {}", e.what());
                }
            });
    } catch (const std::system_error& e) {
        progress_line(std::string("email thread could not be started: ") + e.what());
    }
}

}  // namespace slik::catalogue_editing
