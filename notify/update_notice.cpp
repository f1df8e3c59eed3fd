/*
 * Turns the two texts of the update feed into values and throws ValueError when a text lacks the
 * expected form. parse_update_listing flattens the JSON listing into one list of files, while
 * parse_update_notice cuts status, link and message out of a plain text by searching for fixed
 * markers. Those markers begin with a bare LF, so a notice with other line ends has to pass
 * through normalise_line_ends first. announcement_text then joins the message and the link for
 * display.
 */
#include "notify/update_notice.hpp"

#include "common/errors.hpp"

#include <nlohmann/json.hpp>

namespace slik::notify {

std::vector<FeedFile> parse_update_listing(std::string_view body) {
    // The files of an entry count in the order the feed lists them; a sorted map would lose it.
    const auto listing = nlohmann::ordered_json::parse(body.begin(), body.end(), nullptr, false);
    // The parse runs with exceptions off, so malformed input comes back as a discarded value and
    // the caller sees ValueError, not a library exception.
    if (listing.is_discarded()) throw ValueError("the update feed did not answer with JSON");
    if (!listing.is_array()) throw ValueError("the update feed is not a list of entries");

    std::vector<FeedFile> files;
    for (const auto& entry : listing) {
        // The order of the tests matters: operator[] on a const JSON object requires that the key
        // exists, so contains has to come first.
        if (!entry.is_object() || !entry.contains("files") || !entry["files"].is_object())
            throw ValueError("an entry of the update feed has no \"files\" object");
        for (const auto& [key, file] : entry["files"].items()) {
            if (!file.is_object() || !file.contains("filename") || !file["filename"].is_string() ||
                !file.contains("raw_url") || !file["raw_url"].is_string())
                throw ValueError("file \"" + key +
                                 "\" of the update feed has no filename and raw_url");
            files.push_back(
                {file["filename"].get<std::string>(), file["raw_url"].get<std::string>()});
        }
    }
    // An empty array, or entries whose "files" objects are all empty, pass the loop without an
    // error and end here.
    if (files.empty()) throw ValueError("the update feed lists no file");
    return files;
}

std::string normalise_line_ends(std::string_view bytes) {
    std::string text;
    text.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] != '\r') {
            text.push_back(bytes[i]);
            continue;
        }
        text.push_back('\n');
        // Skips the LF of a CR LF pair, so the pair gives one line break: "a\r\n\rb" becomes
        // "a\n\nb".
        if (i + 1 < bytes.size() && bytes[i + 1] == '\n') ++i;
    }
    return text;
}

namespace {

constexpr std::string_view status_marker = "update = ";
// Shorter than link_marker on purpose of the search: the status ends at the first line that starts
// with "link", even one without " = ".
constexpr std::string_view link_end = "\nlink";
constexpr std::string_view link_marker = "\nlink = ";
constexpr std::string_view message_marker = "\nmessage =";

}  // namespace

UpdateNotice parse_update_notice(std::string_view notice) {
    UpdateNotice result;
    // Without a link line find returns npos, and substr then keeps the whole notice as the head.
    const std::string_view head = notice.substr(0, notice.find(link_end));
    const auto status_at = head.find(status_marker);
    if (status_at == std::string_view::npos)
        throw ValueError("the update notice has no \"update = \" line");
    // "update = yes\nlink = u\nmessage = hi" gives the status "yes", the link "u" and the message
    // " hi". The status is not trimmed, so "yes" followed by a space does not announce an update.
    result.update_status = std::string(head.substr(status_at + status_marker.size()));
    if (!result.announces_update()) return result;

    const auto link_at = notice.find(link_marker);
    if (link_at == std::string_view::npos)
        throw ValueError("the update notice has no \"link = \" line");
    const std::string_view after_link = notice.substr(link_at + link_marker.size());
    result.link = std::string(after_link.substr(0, after_link.find(message_marker)));

    const auto message_at = notice.find(message_marker);
    if (message_at == std::string_view::npos)
        throw ValueError("the update notice has no \"message =\" line");
    const std::string_view after_message = notice.substr(message_at + message_marker.size());
    result.message = std::string(after_message.substr(0, after_message.find(message_marker)));
    return result;
}

std::string announcement_text(const UpdateNotice& notice) {
    return notice.message + "\n" + notice.link;
}

}  // namespace slik::notify
