/*
 * Mails one file over SMTPS with libcurl. The settings are checked first, then the complete
 * message is built in memory, and curl pulls it in pieces through supply_message while Upload
 * keeps the position between calls. curl holds only pointers to the upload state and the recipient
 * list, so these and the message must live until perform returns.
 */
#include "notify/notification_mail.hpp"

#include "common/errors.hpp"
#include "common/settings.hpp"
#include "common/whole_file.hpp"
#include "notify/curl_easy.hpp"
#include "notify/mail_message.hpp"

#include <algorithm>
#include <cstring>
#include <memory>

namespace slik::notify {

namespace {

std::string read_attachment(const std::string& file_name) {
    // Mail servers take some tens of megabytes in all; Base64 adds a third.
    constexpr std::uint64_t largest_attachment = 16u << 20;
    std::string why_not;
    auto bytes = read_whole_file(file_name, largest_attachment, why_not);
    if (!bytes)
        throw MissingEntryError("the file to mail, " + file_name + ", cannot be read: " + why_not);
    // Moved out of the optional, so an attachment of up to 16 MiB is not copied.
    return std::move(*bytes);
}

// text is a view of a message owned by the caller; sent never passes its size, so the subtraction
// in supply_message cannot wrap.
struct Upload {
    std::string_view text;
    std::size_t sent = 0;
};

// Hands curl the next piece; returning 0 marks the end of the message. With a buffer of 65536
// bytes, a message of 100000 goes out as 65536, then 34464, then 0.
std::size_t supply_message(char* buffer, std::size_t size, std::size_t count, void* user) {
    auto& upload = *static_cast<Upload*>(user);
    const std::size_t n = std::min(size * count, upload.text.size() - upload.sent);
    std::memcpy(buffer, upload.text.data() + upload.sent, n);
    upload.sent += n;
    return n;
}

struct SlistDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// Rounds up, because the curl options it feeds take whole seconds and a zero there would not mean
// a short limit: 1001 ms gives 2, 1000 ms gives 1, and 0 ms gives 1.
long whole_seconds_at_least_one(std::chrono::milliseconds ms) {
    return std::max(1L, static_cast<long>((ms.count() + 999) / 1000));
}

}  // namespace

bool send_email_notification2(const Settings& settings, std::string_view subject,
                              const std::string& file_name) {
    if (settings.smtp_host.empty() || settings.mail_from.empty() || settings.mail_to.empty())
        throw ValueError("the mail settings need smtp_host, mail_from and mail_to");
    if (settings.smtp_port < 1 || settings.smtp_port > 65535)
        throw ValueError("smtp_port is not a port");
    // The host is pasted into the URL below, where any of these characters could end the host part
    // or turn it into user information.
    if (settings.smtp_host.find_first_of("/?#@ \r\n") != std::string::npos)
        throw ValueError("smtp_host is not a host name");

    // Built before curl is set up, so an unreadable file or a line break in a header fails before
    // any connection is made.
    const std::string message =
        build_notification_message({settings.mail_from, settings.mail_to, std::string(subject)},
                                   file_name, read_attachment(file_name), make_boundary());

    detail::CurlEasy curl;
    CURL* h = curl.get();
    const std::string url =
        "smtps://" + settings.smtp_host + ":" + std::to_string(settings.smtp_port);
    // The envelope addresses get angle brackets; the From and To headers are given the bare ones.
    const std::string sender = "<" + settings.mail_from + ">";
    const std::string recipient = "<" + settings.mail_to + ">";
    std::unique_ptr<curl_slist, SlistDeleter> recipients(
        curl_slist_append(nullptr, recipient.c_str()));
    Upload upload{message};

    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "smtps");
    detail::set_verified_tls(h, settings.tls_ca_file);
    curl_easy_setopt(h, CURLOPT_USERNAME, settings.smtp_user.c_str());
    curl_easy_setopt(h, CURLOPT_PASSWORD, settings.smtp_password.c_str());
    curl_easy_setopt(h, CURLOPT_MAIL_FROM, sender.c_str());
    curl_easy_setopt(h, CURLOPT_MAIL_RCPT, recipients.get());
    curl_easy_setopt(h, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(h, CURLOPT_READFUNCTION, supply_message);
    curl_easy_setopt(h, CURLOPT_READDATA, &upload);
    curl_easy_setopt(h, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(message.size()));
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS,
                     static_cast<long>(settings.connect_timeout.count()));
    curl.bound_whole_transfer(settings.mail_timeout);
    // One answer may not wait longer than the whole mail: with 30 s per exchange and 20 s in all,
    // this is 20 s.
    const auto exchange = std::min(settings.mail_exchange_timeout, settings.mail_timeout);
    curl_easy_setopt(h, CURLOPT_SERVER_RESPONSE_TIMEOUT, whole_seconds_at_least_one(exchange));
    // A connection that carries nothing for this long is as dead as a silent server.
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, whole_seconds_at_least_one(exchange));
    // Not kept for reuse: the handle's cleanup then ends the session with QUIT.
    curl_easy_setopt(h, CURLOPT_FORBID_REUSE, 1L);

    const CURLcode code = curl.perform();
    if (code != CURLE_OK)
        throw MissingEntryError("the mail to " + settings.mail_to + " via " + settings.smtp_host +
                                " failed: " + curl.error_text(code));
    return true;
}

}  // namespace slik::notify
