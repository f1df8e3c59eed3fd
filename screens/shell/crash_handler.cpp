/*
 * Carries a failure from the event loop to the user, the event log and the crash mail.
 * SlikApplication catches what escapes an event handler, stops the loop and raises the failure
 * again from run_event_loop. crash_handler logs such a failure, then mails the log on a second
 * thread while the notice is on screen. Mailing and showing are passed in as functions, with
 * defaults made here.
 */
#include "screens/shell/crash_handler.hpp"

#include "common/diagnostic_log.hpp"
#include "common/errors.hpp"
#include "common/settings.hpp"
#include "common/utf8.hpp"
#include "notify/event_log.hpp"
#include "notify/notification_mail.hpp"

#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <spdlog/logger.h>

#include <thread>

namespace slik::screens {

SlikApplication::SlikApplication(int& argc, char** argv) : QApplication(argc, argv) {}

// The exception is kept rather than passed on, because Qt does not support exceptions thrown
// through its event loop.
bool SlikApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        // The first failure is the one that ends the run; later ones are its consequences.
        if (!failure_) failure_ = std::current_exception();
        // Only asks the loop to return, so further events may still be delivered and fail too. The
        // exit code goes unused: run_event_loop looks at failure_.
        exit(1);
        return false;
    }
}

void SlikApplication::run_event_loop() {
    // Cleared first so that a failure left from an earlier run is not raised again after a clean
    // one.
    failure_ = nullptr;
    exec();
    if (failure_) std::rethrow_exception(failure_);
}

CrashMail default_crash_mail() {
    return [](const Settings& settings, std::string_view subject, const std::string& file_name) {
        notify::send_email_notification2(settings, subject, file_name);
    };
}

// Rethrows the failure to sort it by type, so the pointer must not be null. The three named kinds
// are caught ahead of std::exception, which would otherwise claim those derived from it and lose
// the advice to mend a file.
FailureNotice failure_notice(const std::exception_ptr& failure,
                             const std::optional<std::filesystem::path>& event_log) {
    std::string message;
    bool user_can_mend = true;
    try {
        std::rethrow_exception(failure);
    } catch (const MissingEntryError& e) {
        message = e.what();
    } catch (const ValueError& e) {
        message = e.what();
    } catch (const TypeError& e) {
        message = e.what();
    } catch (const std::exception& e) {
        message = e.what();
        user_can_mend = false;
    } catch (...) {
        message = "een fout zonder beschrijving";
        user_can_mend = false;
    }
    QString text = QStringLiteral("Slikwijzer kan niet verder en sluit af:\n\n") +
                   QString::fromUtf8(valid_utf8(message)) + QStringLiteral("\n\n");
    if (user_can_mend)
        text += QStringLiteral("Herstel het genoemde bestand en start Slikwijzer opnieuw.");
    else
        text += QStringLiteral(
            "Dit is een fout in het programma; de makers krijgen er bericht "
            "van. Start Slikwijzer opnieuw.");
    if (event_log)
        text += QStringLiteral("\nHet logboek staat in ") +
                QString::fromStdString(event_log->string()) + QStringLiteral(".");
    return FailureNotice{QStringLiteral("Slikwijzer kan niet verder"), text};
}

ShowNotice default_show_notice() {
    return [](const FailureNotice& notice) {
        diagnostic_log().error("{}: {}", notice.title.toStdString(), notice.text.toStdString());
        QMessageBox box(QMessageBox::Critical, notice.title, notice.text);
        box.setObjectName(QStringLiteral("failure_notice"));
        box.addButton(QStringLiteral("Sluiten"), QMessageBox::AcceptRole);
        bool valid = false;
        // valid turns false when the variable is unset or not a whole number, and the default of
        // 30 seconds then applies; a value of 200 closes the box after 0.2 seconds.
        const int set_ms = qEnvironmentVariableIntValue(notice_close_variable, &valid);
        // Started before exec, which blocks but runs its own event loop in which the timer can
        // fire. With the box as context, the timer lapses if the user closes it sooner.
        QTimer::singleShot(valid ? set_ms : notice_close_ms, &box, &QMessageBox::accept);
        box.exec();
    };
}

void crash_handler(const std::exception_ptr& failure, spdlog::logger* logger,
                   const Settings& settings, const std::filesystem::path& log_dir,
                   const CrashMail& mail, const ShowNotice& show) {
    // The mail may take up to its time-out; the user reads the notice meanwhile.
    std::string mail_failure;
    std::thread mailer;
    std::optional<std::filesystem::path> event_log;
    if (logger) {
        notify::log_failure(*logger, failure);
        // The log must be on disk before the mailer starts, since the mail is given the file by
        // name.
        logger->flush();
        event_log = log_dir / notify::event_log_file_name;
        const std::string log_file = event_log->string();
        // Borrows mail, settings and mail_failure by reference, which holds only because the
        // thread is joined before this function returns.
        mailer = std::thread([&mail, &settings, &mail_failure, log_file] {
            try {
                mail(settings, notify::crash_subject, log_file);
            } catch (const std::exception& e) {
                mail_failure = e.what();
                if (mail_failure.empty()) mail_failure = "(no message)";
            } catch (...) {
                mail_failure = "(not a standard exception)";
            }
        });
    }
    {
        // Joins even when show throws; destroying a thread that is still joinable would terminate
        // the process. Without a logger no thread was started and the join is skipped.
        struct JoinOnExit {
            std::thread& thread;
            ~JoinOnExit() {
                if (thread.joinable()) thread.join();
            }
        } join{mailer};
        if (show) show(failure_notice(failure, event_log));
    }
    // Read only after the block above has joined the mailer, so the two threads never touch the
    // string at the same time.
    if (!mail_failure.empty()) diagnostic_log().warn("crash mail not sent: {}", mail_failure);
}

}  // namespace slik::screens
