#pragma once

#include <spdlog/logger.h>

#include <exception>
#include <filesystem>
#include <memory>
#include <string_view>

namespace slik::notify {

inline constexpr std::string_view event_log_name = "my_application";
inline constexpr std::string_view event_log_file_name = "file_dir.txt";

/// program_dir/file_dir.txt, the file the crash handler mails.
std::filesystem::path event_log_path(const std::filesystem::path& program_dir);

/// Sets up the event log "my_application": threshold INFO for the log and its one destination,
/// program_dir/file_dir.txt opened for appending (created when missing, never emptied), lines
/// "YYYY-MM-DD hh:mm:ss,mmm - my_application - LEVEL - message", flushed after every record.
/// Each call makes a new log object; the start page keeps the one it gets as `logger`.
/// Throws slik::MissingEntryError when the file cannot be opened.
std::shared_ptr<spdlog::logger> logger_error(const std::filesystem::path& program_dir);

/// Writes the failure that ends the run: one ERROR record with the failure's message, followed
/// on the next lines by its trace (failure_trace). For the crash handler, with the failure it
/// caught (std::current_exception() inside the catch, or the exception_ptr it carried).
void log_failure(spdlog::logger& logger, const std::exception_ptr& failure);

/// The same record from a message and trace lines the caller already has.
void log_failure(spdlog::logger& logger, std::string_view message, std::string_view trace);

}  // namespace slik::notify
