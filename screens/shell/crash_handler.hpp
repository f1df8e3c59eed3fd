#pragma once

#include <QApplication>

#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace spdlog {
class logger;
}

namespace slik {
struct Settings;
}

namespace slik::screens {

/// The toolkit application of the process. A failure that escapes a handler, a timer or a
/// queued call while the event loop runs is caught here, before it can cross the toolkit,
/// and stops the loop; run_event_loop then raises it.
class SlikApplication final : public QApplication {
    Q_OBJECT
public:
    SlikApplication(int& argc, char** argv);

    bool notify(QObject* receiver, QEvent* event) override;

    /// Runs the event loop until the window closes; raises the failure that stopped it.
    void run_event_loop();
    /// The failure that stopped the loop, if any.
    std::exception_ptr failure() const { return failure_; }

private:
    std::exception_ptr failure_;
};

/// Sends the crash mail; the program's one sends it through the notification mail.
using CrashMail =
    std::function<void(const Settings&, std::string_view subject, const std::string& file_name)>;
CrashMail default_crash_mail();

/// The crash handler: writes the failure with its trace to the event log at level ERROR and
/// mails the event log file (file_dir.txt in log_dir, the folder the program writes in),
/// ignoring any failure of the mail. Without an event log (the
/// failure came before it was opened) it does neither. The caller lets the failure end the
/// process afterwards.
void crash_handler(const std::exception_ptr& failure, spdlog::logger* logger,
                   const Settings& settings, const std::filesystem::path& log_dir,
                   const CrashMail& mail = default_crash_mail());

}  // namespace slik::screens
