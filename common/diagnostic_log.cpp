/*
 * Sets up one spdlog logger for the process and the formatter that gives its lines their layout.
 * Logging and replacing the destination both go through diagnostic_log_instance, so whichever
 * comes first creates the logger. Each sink put in place gets a LineFormatter with the process
 * name.
 */
#include "common/diagnostic_log.hpp"

#include "common/platform.hpp"

#include <spdlog/sinks/stdout_sinks.h>

#include <chrono>
#include <ctime>
#include <mutex>

#include <fmt/format.h>

#if defined(__linux__)
#include <errno.h>
#endif

namespace slik {

const char* level_name(spdlog::level::level_enum level) {
    switch (level) {
    case spdlog::level::trace:
    case spdlog::level::debug: return "DEBUG";
    case spdlog::level::info: return "INFO";
    case spdlog::level::warn: return "WARNING";
    case spdlog::level::err: return "ERROR";
    case spdlog::level::critical: return "CRITICAL";
    // Reached by spdlog's off, which is a threshold rather than the level of a message.
    default: return "NOTSET";
    }
}

void LineFormatter::format(const spdlog::details::log_msg& msg, spdlog::memory_buf_t& dest) {
    using namespace std::chrono;
    const auto since_epoch = msg.time.time_since_epoch();
    const std::time_t seconds = duration_cast<std::chrono::seconds>(since_epoch).count();
    // The part of the second that the cast above cut off: 1234567 ms gives 1234 seconds and 567
    // here.
    const auto millis = duration_cast<milliseconds>(since_epoch).count() % 1000;
    const std::tm local = platform::local_time(seconds);
    // std::tm counts years from 1900 and months from 0, hence the two additions.
    fmt::format_to(std::back_inserter(dest),
                   "{:04}-{:02}-{:02} {:02}:{:02}:{:02},{:03} - {} - {} - ", local.tm_year + 1900,
                   local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                   millis, name_, level_name(msg.level));
    dest.append(msg.payload.begin(), msg.payload.end());
    dest.push_back('\n');
}

// spdlog copies a formatter through this when several sinks need one each; the name is all there
// is to carry over.
std::unique_ptr<spdlog::formatter> LineFormatter::clone() const {
    return std::make_unique<LineFormatter>(name_);
}

std::string process_name() {
#if defined(__linux__)
    // Set by glibc from argv[0] without its folders: "/usr/bin/tool" gives "tool".
    return program_invocation_short_name;
#else
    return "Slikwijzer";
#endif
}

namespace {

std::shared_ptr<spdlog::logger> make_diagnostic_log() {
    auto log = std::make_shared<spdlog::logger>("diagnostic",
                                                std::make_shared<spdlog::sinks::stderr_sink_mt>());
    log->set_formatter(std::make_unique<LineFormatter>(process_name()));
    log->set_level(spdlog::level::debug);
    // Flushes after every record the threshold lets through, so that no line waits in a buffer if
    // the process ends abruptly.
    log->flush_on(spdlog::level::debug);
    return log;
}

// The local static is initialised once, even when several threads make the first call together.
std::shared_ptr<spdlog::logger>& diagnostic_log_instance() {
    static std::shared_ptr<spdlog::logger> log = make_diagnostic_log();
    return log;
}

}  // namespace

spdlog::logger& diagnostic_log() { return *diagnostic_log_instance(); }

spdlog::sink_ptr set_diagnostic_sink(spdlog::sink_ptr sink) {
    auto& log = *diagnostic_log_instance();
    // Overwrites whatever formatter the sink came with, so captured lines look the same as those
    // on standard error. The sink must not be null.
    sink->set_formatter(std::make_unique<LineFormatter>(process_name()));
    // Null when there was no sink. The shared pointer keeps the old sink alive after the clear, so
    // the caller can pass it back later to restore it.
    spdlog::sink_ptr previous = log.sinks().empty() ? nullptr : log.sinks().front();
    log.sinks().clear();
    log.sinks().push_back(std::move(sink));
    return previous;
}

}  // namespace slik
