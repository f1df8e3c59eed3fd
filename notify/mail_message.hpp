#pragma once

#include <string>
#include <string_view>

namespace slik::notify {

/// The addresses and subject of a notification mail.
struct MailHeaders {
    std::string from;
    std::string to;
    std::string subject;
};

/// Base64 of bytes in lines of at most 76 characters, each ending in CR LF; empty for no bytes.
std::string base64_lines(std::string_view bytes);

/// A fresh multipart boundary, "===============" with 19 random digits and "==", a form that
/// Base64 text cannot contain.
std::string make_boundary();

/// The notification mail as sent, with CR LF line ends: the headers Content-Type
/// (multipart/mixed with boundary), MIME-Version, From, To, Subject in this order, no text
/// body, and exactly one part, the attachment, with Content-Type application/octet-stream,
/// MIME-Version, Content-Transfer-Encoding base64 and Content-Disposition
/// "attachment; filename= " followed by file_name as given. Throws slik::ValueError when a
/// header value or the file name holds a line break, which would forge headers.
std::string build_notification_message(const MailHeaders& headers, std::string_view file_name,
                                       std::string_view file_bytes, std::string_view boundary);

}  // namespace slik::notify
