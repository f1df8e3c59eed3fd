/*
 * Builds the appending event log and writes a failure to it as a single record. The exception_ptr
 * form of log_failure only gathers text, through failure_message and failure_trace; the string
 * form does the writing.
 */
#include "notify/event_log.hpp"

#include "common/diagnostic_log.hpp"
#include "common/errors.hpp"
#include "common/file_names.hpp"
#include "notify/failure_trace.hpp"

#include <spdlog/common.h>
#include <spdlog/sinks/basic_file_sink.h>

#include <string>

namespace slik::notify {

std::filesystem::path event_log_path(const std::filesystem::path& program_dir) {
    return program_dir / event_log_file_name;
}

std::shared_ptr<spdlog::logger> logger_error(const std::filesystem::path& program_dir) {
    const auto path = event_log_path(program_dir);
    std::shared_ptr<spdlog::sinks::basic_file_sink_mt> file;
    try {
        file =
            std::make_shared<spdlog::sinks::basic_file_sink_mt>(utf8_of(path), /*truncate=*/false);
    } catch (const spdlog::spdlog_ex& e) {
        // Callers see the project's own error type with the path in its text, not spdlog's
        // exception.
        throw MissingEntryError("the event log " + utf8_of(path) +
                                " cannot be opened: " + e.what());
    }
    file->set_level(spdlog::level::info);
    file->set_formatter(std::make_unique<LineFormatter>(std::string(event_log_name)));

    auto log = std::make_shared<spdlog::logger>(std::string(event_log_name), std::move(file));
    log->set_level(spdlog::level::info);
    // The crash handler mails the file right after writing to it.
    log->flush_on(spdlog::level::info);
    return log;
}

void log_failure(spdlog::logger& logger, std::string_view message, std::string_view trace) {
    // Without a trace the line break is left out too, so the record does not end in a blank line.
    if (trace.empty())
        logger.error("{}", message);
    else
        logger.error("{}\n{}", message, trace);
    // The logger may come from elsewhere, so this does not rely on the flush_on level set in
    // logger_error.
    logger.flush();
}

void log_failure(spdlog::logger& logger, const std::exception_ptr& failure) {
    log_failure(logger, failure_message(failure), failure_trace(failure));
}

}  // namespace slik::notify
