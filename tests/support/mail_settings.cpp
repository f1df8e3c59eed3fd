/*
 * Turns one set of local mail values into either a Settings object or settings.ini text. Both
 * forms must name the same fields, apart from the password, so a new mail setting belongs in both.
 */
#include "tests/support/mail_settings.hpp"

namespace slik::test {

// Works on its own copy of base, so the caller's object is unchanged and non-mail settings pass
// through. The default port 0 is passed on as it is; a test sets a real one.
Settings LocalMail::applied_to(Settings base) const {
    base.smtp_host = "127.0.0.1";
    base.smtp_port = port;
    base.smtp_user = mail_user;
    base.smtp_password = password;
    base.mail_from = mail_user;
    base.mail_to = mail_recipient;
    base.tls_ca_file = ca_file.string();
    base.connect_timeout = connect_timeout;
    base.mail_exchange_timeout = exchange_timeout;
    base.mail_timeout = mail_timeout;
    return base;
}

// Time-outs are written as whole seconds: the default 3 s connect time-out gives
// "connect_timeout_s = 3".
std::string LocalMail::ini_lines() const {
    const std::string user(mail_user);
    return "smtp_host = 127.0.0.1\nsmtp_port = " + std::to_string(port) + "\nsmtp_user = " + user +
           "\nmail_from = " + user + "\nmail_to = " + std::string(mail_recipient) +
           "\ntls_ca_file = " + ca_file.string() +
           "\nconnect_timeout_s = " + std::to_string(connect_timeout.count()) +
           "\nmail_exchange_timeout_s = " + std::to_string(exchange_timeout.count()) +
           "\nmail_timeout_s = " + std::to_string(mail_timeout.count()) + "\n";
}

}  // namespace slik::test
