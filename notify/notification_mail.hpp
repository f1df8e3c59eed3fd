#pragma once

#include <string>
#include <string_view>

namespace slik {
struct Settings;
}

namespace slik::notify {

/// Subjects of the two notification mails.
inline constexpr std::string_view crash_subject = "Error encountered when using the tool";
inline constexpr std::string_view catalogue_subject = "Someone changed the catalogus";

/// Sends one notification mail from settings.mail_from to settings.mail_to with the file
/// file_name attached (its name in Content-Disposition exactly as given). Connects to
/// settings.smtp_host on settings.smtp_port with TLS from the first byte, verifying the server's
/// certificate and host name (against settings.tls_ca_file when set), logs in with
/// settings.smtp_user and settings.smtp_password, sends, and closes with QUIT. Bounded by
/// settings.connect_timeout, settings.mail_exchange_timeout per answer of the server and
/// settings.mail_timeout for the whole mail. Returns true; raises every failure:
/// slik::MissingEntryError when the file cannot be read or the server cannot be reached, the
/// TLS handshake, the login or the server refuses, or a time-out passes; slik::ValueError for
/// settings that cannot make a mail (no host, sender or recipient, a line break in a header).
/// Keeps no shared state: mails may be sent from several threads at once.
bool send_email_notification2(const Settings& settings, std::string_view subject,
                              const std::string& file_name);

}  // namespace slik::notify
