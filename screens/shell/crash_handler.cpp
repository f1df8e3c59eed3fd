#include "screens/shell/crash_handler.hpp"

#include "common/diagnostic_log.hpp"
#include "common/settings.hpp"
#include "notify/event_log.hpp"
#include "notify/notification_mail.hpp"

#include <spdlog/logger.h>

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
    exec();
    if (failure_) std::rethrow_exception(failure_);
}

CrashMail default_crash_mail() {
    return [](const Settings& settings, std::string_view subject, const std::string& file_name) {
        notify::send_email_notification2(settings, subject, file_name);
    };
}

void crash_handler(const std::exception_ptr& failure, spdlog::logger* logger,
                   const Settings& settings, const std::filesystem::path& log_dir,
                   const CrashMail& mail) {
    if (!logger) return;
    notify::log_failure(*logger, failure);
    logger->flush();
    const std::string log_file = (log_dir / notify::event_log_file_name).string();
    try {
        mail(settings, notify::crash_subject, log_file);
    } catch (const std::exception& mail_failure) {
        diagnostic_log().warn("crash mail not sent: {}", mail_failure.what());
    } catch (...) {
        diagnostic_log().warn("crash mail not sent");
    }
}

}  // namespace slik::screens
