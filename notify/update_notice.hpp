#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace slik::notify {

/// One file of the update feed listing.
struct FeedFile {
    std::string filename;
    std::string raw_url;
};

/// The files of every entry of the feed listing, entries and files in their listed order.
/// Throws slik::ValueError when the body is not JSON, not an array of objects with a "files"
/// object of objects that each have a text "filename" and "raw_url", or lists no file at all.
std::vector<FeedFile> parse_update_listing(std::string_view body);

/// The notice text as read back from update.txt: CR LF and lone CR become LF.
std::string normalise_line_ends(std::string_view bytes);

/// The values of an update notice. link and message are filled only for the status "yes".
struct UpdateNotice {
    std::string update_status;
    std::string link;
    std::string message;

    bool announces_update() const { return update_status == "yes"; }
};

/// Takes status, link and message from a notice whose line ends are LF:
/// the status is the text before the first "\nlink", after the first "update = ";
/// the link the text after the first "\nlink = ", before the first "\nmessage =";
/// the message the text after the first "\nmessage =" up to the next one or the end, with a
/// leading space and a trailing line break kept. Throws slik::ValueError when "update = " is
/// missing before the first "\nlink", or, for the status "yes", "\nlink = " or "\nmessage =".
UpdateNotice parse_update_notice(std::string_view notice);

/// The content of the announcement: the message, a line break and the link. Plain text, to be
/// shown as such and never as markup.
std::string announcement_text(const UpdateNotice& notice);

}  // namespace slik::notify
