#pragma once

#include <QApplication>

#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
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

/// What the user reads before a failure ends the run.
struct FailureNotice {
    QString title;
    QString text;
};

/// The notice of a failure that ends the run: what failed and where the event log is. For
/// the three error kinds, whose message names the file at fault (and for settings.ini the
/// line), it asks the user to mend that file; any other failure is a fault of the program,
/// which the crash mail reports to its makers. `event_log`: none when the failure came before
/// the event log was opened.
FailureNotice failure_notice(const std::exception_ptr& failure,
                             const std::optional<std::filesystem::path>& event_log);

/// Shows a notice and returns once the user has closed it; tests pass their own.
using ShowNotice = std::function<void(const FailureNotice&)>;
/// A modal message box, also written to the diagnostic log. It closes itself after
/// notice_close_ms, so that an unattended run still ends; SLIKWIJZER_NOTICE_CLOSE_MS sets
/// another time, for tests that run the whole program.
ShowNotice default_show_notice();
inline constexpr int notice_close_ms = 30'000;
inline constexpr const char* notice_close_variable = "SLIKWIJZER_NOTICE_CLOSE_MS";

/// The crash handler: writes the failure with its trace to the event log at level ERROR and
/// mails the event log file (file_dir.txt in log_dir, the folder the program writes in),
/// ignoring any failure of the mail; while the mail is under way it shows the failure's
/// notice and returns when both are done. Without an event log (the failure came before it
/// was opened) it only shows the notice. The caller lets the failure end the process
/// afterwards.
void crash_handler(const std::exception_ptr& failure, spdlog::logger* logger,
                   const Settings& settings, const std::filesystem::path& log_dir,
                   const CrashMail& mail = default_crash_mail(),
                   const ShowNotice& show = default_show_notice());

}  // namespace slik::screens
