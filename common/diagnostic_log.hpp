#pragma once

#include <spdlog/formatter.h>
#include <spdlog/logger.h>

#include <memory>
#include <string>

namespace slik {

/// Renders a record as "YYYY-MM-DD hh:mm:ss,mmm - <name> - <LEVEL> - <message>" in local
/// time, with the level names in capitals (DEBUG, INFO, WARNING, ERROR, CRITICAL). The
/// diagnostic log names the process; the event log names itself.
class LineFormatter final : public spdlog::formatter {
public:
    explicit LineFormatter(std::string name) : name_(std::move(name)) {}
    void format(const spdlog::details::log_msg& msg, spdlog::memory_buf_t& dest) override;
    std::unique_ptr<spdlog::formatter> clone() const override;

private:
    std::string name_;
};

/// The capitalised level name of a record.
const char* level_name(spdlog::level::level_enum level);

/// The name of this process as the operating system knows it.
std::string process_name();

/// The process-wide diagnostic log on standard error, threshold DEBUG. Set up on first use.
spdlog::logger& diagnostic_log();

/// Replaces the diagnostic log's destination and gives back the one it had; tests capture
/// the log this way.
spdlog::sink_ptr set_diagnostic_sink(spdlog::sink_ptr sink);

}  // namespace slik
