#include "screens/shell/crash_handler.hpp"

#include "common/diagnostic_log.hpp"
#include "common/errors.hpp"
#include "common/settings.hpp"
#include "notify/event_log.hpp"
#include "notify/notification_mail.hpp"

#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <spdlog/logger.h>

#include <thread>

namespace slik::screens {

SlikApplication::SlikApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool SlikApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        // The first failure is the one that ends the run; later ones are its consequences.
        if (!failure_) failure_ = std::current_exception();
        exit(1);
        return false;
    }
}

void SlikApplication::run_event_loop() {
    failure_ = nullptr;
    exec();
    if (failure_) std::rethrow_exception(failure_);
}

CrashMail default_crash_mail() {
    return [](const Settings& settings, std::string_view subject, const std::string& file_name) {
        notify::send_email_notification2(settings, subject, file_name);
    };
}

std::optional<FailureNotice> failure_notice(const std::exception_ptr& failure,
                                            const std::filesystem::path& program_dir) {
    std::string message;
    try {
        std::rethrow_exception(failure);
    } catch (const MissingEntryError& e) {
        message = e.what();
    } catch (const ValueError& e) {
        message = e.what();
    } catch (const TypeError& e) {
        message = e.what();
    } catch (...) {
        return std::nullopt;
    }
    return FailureNotice{
        QStringLiteral("Slikwijzer kan niet verder"),
        QStringLiteral("Slikwijzer kan niet verder en sluit af:\n\n") +
            QString::fromStdString(message) +
            QStringLiteral("\n\nHerstel het genoemde bestand (de programmamap is ") +
            QString::fromStdString(program_dir.string()) +
            QStringLiteral(") en start Slikwijzer opnieuw.")};
}

ShowNotice default_show_notice() {
    return [](const FailureNotice& notice) {
        diagnostic_log().error("{}: {}", notice.title.toStdString(), notice.text.toStdString());
        QMessageBox box(QMessageBox::Critical, notice.title, notice.text);
        box.setObjectName(QStringLiteral("failure_notice"));
        box.addButton(QStringLiteral("Sluiten"), QMessageBox::AcceptRole);
        bool valid = false;
        const int close_ms = qEnvironmentVariableIntValue(notice_close_variable, &valid);
        if (valid) QTimer::singleShot(close_ms, &box, &QMessageBox::accept);
        box.exec();
    };
}

void crash_handler(const std::exception_ptr& failure, spdlog::logger* logger,
                   const Settings& settings, const std::filesystem::path& program_dir,
                   const CrashMail& mail, const ShowNotice& show) {
    // The mail may take up to its time-out; the user reads the notice meanwhile.
    std::string mail_failure;
    std::thread mailer;
    if (logger) {
        notify::log_failure(*logger, failure);
        logger->flush();
        const std::string log_file = (program_dir / notify::event_log_file_name).string();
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
        struct JoinOnExit {
            std::thread& thread;
            ~JoinOnExit() {
                if (thread.joinable()) thread.join();
            }
        } join{mailer};
        if (const auto notice = failure_notice(failure, program_dir); notice && show) show(*notice);
    }
    if (!mail_failure.empty()) diagnostic_log().warn("crash mail not sent: {}", mail_failure);
}

}  // namespace slik::screens
