#pragma once

#include <atomic>
#include <string>

namespace slik::catalogue_editing {

/// The consent to share catalogue edits, `accepted`: not answered (false, the state at every
/// start), accepted (true) or "rejected".
enum class Consent { not_answered, accepted, rejected };

/// How the state is written on the progress lines: "False", "True" or "rejected".
std::string consent_text(Consent consent);

/// The consent state of one run, read by the catalogue refresh thread and set on the UI
/// thread: safe from any thread.
class ConsentState final {
public:
    Consent get() const { return value_.load(); }
    void set(Consent consent) { value_.store(consent); }
    std::string text() const { return consent_text(get()); }

private:
    std::atomic<Consent> value_{Consent::not_answered};
};

}  // namespace slik::catalogue_editing
