#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace slik {

/// The values no user enters and that are not data, read once at start-up and handed to the
/// parts that need them. The two secrets come from the environment only; they are never
/// logged, shown or written anywhere. The defaults live in setting_keys() alone: start from
/// default_settings() or load_settings(), not from Settings{}, whose time-outs are zero.
struct Settings {
    std::string smtp_host;
    int smtp_port{};
    std::string smtp_user;
    std::string mail_from;
    std::string mail_to;
    /// Empty: no update feed is configured, the update check is skipped.
    std::string update_feed_url;
    std::string intro_video_url;
    /// Certificate authorities to trust for HTTPS and SMTPS; empty: the system's.
    std::string tls_ca_file;

    std::chrono::milliseconds connect_timeout{};
    /// Bounds the whole update check, feed and every notice together; at most
    /// max_update_timeout, as the start page waits for it.
    std::chrono::milliseconds update_timeout{};
    /// Bounds one mail from connecting to QUIT.
    std::chrono::milliseconds mail_timeout{};
    /// Bounds the wait for each answer of the mail server.
    std::chrono::milliseconds mail_exchange_timeout{};

    std::string smtp_password;      // SLIKWIJZER_SMTP_PASSWORD
    std::string workbook_password;  // SLIKWIJZER_WORKBOOK_PASSWORD
};

/// One key of settings.ini with the text its value has when the file does not set it.
struct SettingKey {
    std::string_view key;
    std::string_view default_value;
};

/// The one table of settings.ini keys, in the order the shipped file lists them.
const std::vector<SettingKey>& setting_keys();

inline constexpr std::string_view settings_file_name = "settings.ini";
/// A longer update_timeout_s is reported on the diagnostic log and taken as this.
inline constexpr std::chrono::seconds max_update_timeout{30};
inline constexpr std::string_view smtp_password_variable = "SLIKWIJZER_SMTP_PASSWORD";
inline constexpr std::string_view workbook_password_variable = "SLIKWIJZER_WORKBOOK_PASSWORD";

/// Looks up an environment variable; tests pass their own.
using Environment = std::function<std::optional<std::string>(std::string_view name)>;

/// The process environment.
std::optional<std::string> process_environment(std::string_view name);

/// Builds the settings from the text of settings.ini: "key = value" lines, blank lines,
/// comments starting with ';' or '#', and "[section]" lines, which are ignored. Values are
/// trimmed; a key the file does not set keeps its default. Unknown keys are reported on the
/// diagnostic log and skipped; a secret found in the file is skipped without its value ever
/// being read out. Throws slik::ValueError (naming the line) for a line that is not of this
/// form or a time-out or port that is not a positive number. A time-out is at most a day;
/// update_timeout_s at most max_update_timeout.
Settings parse_settings(std::string_view ini_text,
                        const Environment& environment = process_environment);

/// The settings when settings.ini sets nothing, without secrets.
Settings default_settings();

/// Reads the settings files in order, each key a later file sets overriding the same key of an
/// earlier one (a system-wide file, then the user's), and the secrets from the environment. A
/// missing file is skipped; the diagnostic log names every file read and every one not found.
/// Throws slik::MissingEntryError when a file exists but cannot be read, slik::ValueError as
/// parse_settings, naming the file.
Settings load_settings_files(const std::vector<std::filesystem::path>& files,
                             const Environment& environment = process_environment);

/// load_settings_files with the one file settings.ini of the program directory.
Settings load_settings(const std::filesystem::path& program_dir,
                       const Environment& environment = process_environment);

}  // namespace slik
