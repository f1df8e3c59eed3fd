#pragma once

#include "common/diagnostic_log.hpp"

#include <spdlog/sinks/ostream_sink.h>

#include <sstream>
#include <string>

namespace slik::test {

/// Captures the diagnostic log while it lives and gives the destination back afterwards.
class CapturedDiagnostics final {
public:
    CapturedDiagnostics()
        : previous_(set_diagnostic_sink(std::make_shared<spdlog::sinks::ostream_sink_mt>(out_))) {}
    ~CapturedDiagnostics() {
        if (previous_) set_diagnostic_sink(previous_);
    }
    CapturedDiagnostics(const CapturedDiagnostics&) = delete;
    CapturedDiagnostics& operator=(const CapturedDiagnostics&) = delete;

    std::string str() const { return out_.str(); }
    /// Forgets what was captured so far.
    void clear() { out_.str({}); }

private:
    std::ostringstream out_;
    spdlog::sink_ptr previous_;
};

}  // namespace slik::test
