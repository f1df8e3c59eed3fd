/*
 * Assembles a complete mail with one Base64 attachment as a single string, ready to be sent. The
 * caller supplies the boundary, normally from make_boundary, and the same value must appear in the
 * header, before the part and in the closing delimiter. Header values pass through one_line first,
 * so a value with a line break raises an error and no message is returned.
 */
#include "notify/mail_message.hpp"

#include "common/errors.hpp"

#include <algorithm>
#include <cstdint>
#include <random>

namespace slik::notify {

std::string base64_lines(std::string_view bytes) {
    static constexpr char alphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    // Being a multiple of 3, this makes each full line end on a whole group, so padding can appear
    // on the last line alone.
    constexpr std::size_t line_bytes = 57;  // 57 bytes give 76 characters
    std::string out;
    // Four characters per started group of three, plus CR LF per line. For 58 bytes this gives 80
    // + 4 = 84, the exact length; for 57 it reserves two too many.
    out.reserve((bytes.size() + 2) / 3 * 4 + (bytes.size() / line_bytes + 1) * 2);
    for (std::size_t line = 0; line < bytes.size(); line += line_bytes) {
        const std::size_t end = std::min(bytes.size(), line + line_bytes);
        for (std::size_t i = line; i < end; i += 3) {
            // Where char is signed, a byte of 0x80 or more would sign-extend and spill ones into
            // the neighbouring bits of value.
            const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(bytes[k]); };
            const std::size_t n = std::min<std::size_t>(3, end - i);
            // Missing bytes count as zero. A lone "M" (0x4D) gives 0x4D0000, whose first two 6-bit
            // groups are 19 and 16, so the output is "TQ==".
            const unsigned value =
                byte(i) << 16 | (n > 1 ? byte(i + 1) << 8 : 0u) | (n > 2 ? byte(i + 2) : 0u);
            out.push_back(alphabet[value >> 18 & 63]);
            out.push_back(alphabet[value >> 12 & 63]);
            out.push_back(n > 1 ? alphabet[value >> 6 & 63] : '=');
            out.push_back(n > 2 ? alphabet[value & 63] : '=');
        }
        out += "\r\n";
    }
    return out;
}

std::string make_boundary() {
    std::random_device entropy;
    std::mt19937_64 generator(static_cast<std::uint64_t>(entropy()) << 32 | entropy());
    std::uniform_int_distribution<int> digit(0, 9);
    std::string boundary(15, '=');
    for (int i = 0; i < 19; ++i) boundary.push_back(static_cast<char>('0' + digit(generator)));
    return boundary + "==";
}

namespace {

// Hands back a reference to its own argument, so the result is valid just as long as that string
// lives.
const std::string& one_line(std::string_view what, const std::string& value) {
    if (value.find_first_of("\r\n") != std::string::npos)
        throw ValueError("the mail's " + std::string(what) + " holds a line break");
    return value;
}

}  // namespace

std::string build_notification_message(const MailHeaders& headers, std::string_view file_name,
                                       std::string_view file_bytes, std::string_view boundary) {
    const std::string name(file_name);
    std::string m;
    m += "Content-Type: multipart/mixed; boundary=\"" + std::string(boundary) + "\"\r\n";
    m += "MIME-Version: 1.0\r\n";
    m += "From: " + one_line("sender", headers.from) + "\r\n";
    m += "To: " + one_line("recipient", headers.to) + "\r\n";
    m += "Subject: " + one_line("subject", headers.subject) + "\r\n";
    m += "\r\n";
    m += "--" + std::string(boundary) + "\r\n";
    m += "Content-Type: application/octet-stream\r\n";
    m += "MIME-Version: 1.0\r\n";
    m += "Content-Transfer-Encoding: base64\r\n";
    m += "Content-Disposition: attachment; filename= " + one_line("file name", name) + "\r\n";
    m += "\r\n";
    m += base64_lines(file_bytes);
    // The two trailing dashes mark the end of the last part. In MIME the line break before a
    // delimiter belongs to the delimiter, not to the attachment.
    m += "\r\n--" + std::string(boundary) + "--\r\n";
    return m;
}

}  // namespace slik::notify
