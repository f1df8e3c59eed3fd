#pragma once

#include "common/settings.hpp"

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>

namespace slik::test {

inline constexpr std::string_view mail_user = "slikwijzer@kalder.test";
inline constexpr std::string_view mail_recipient = "makers@kalder.test";

/// Mail pointed at a server of the test's own on 127.0.0.1 (an SMTPS peer, or a closed port
/// where sending must fail), sent by mail_user to mail_recipient. The time-outs are short, so
/// that a peer that stalls fails the test in seconds rather than the shipped minute.
struct LocalMail {
    int port = 0;
    std::string password;
    /// The authority the peer's certificate comes from; empty: the system's.
    std::filesystem::path ca_file;
    std::chrono::seconds connect_timeout{3};
    std::chrono::seconds exchange_timeout{3};
    std::chrono::seconds mail_timeout{15};

    /// base with its mail settings replaced by these.
    Settings applied_to(Settings base) const;
    /// The same as settings.ini lines, for a test that goes through load_settings. The
    /// password is not among them: a secret never lives in the file.
    std::string ini_lines() const;
};

}  // namespace slik::test
