/*
 * Gives the workbook code its lookups in pugixml trees, parsing and writing of package parts, path
 * arithmetic for relationships, and conversion of numbers and escaped text. Element lookups
 * compare the name after its prefix, so x:row and row are the same to a caller. Malformed parts
 * raise FormatError, an unusable number gives nullopt, and a failed lookup gives a null handle,
 * which pugixml lets callers query further. Apart from the messages log_once remembers, nothing is
 * kept between calls.
 */
#include "catalogue/xlsx/workbook_data.hpp"

#include "common/diagnostic_log.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <mutex>
#include <set>
#include <sstream>

namespace slik::xlsx::detail {

// "x:row" gives "row"; a name without a colon comes back whole. The view points into the caller's
// string, so it must not outlive the node the name came from.
std::string_view local_name(const char* name) {
    std::string_view n(name);
    const auto colon = n.find(':');
    return colon == std::string_view::npos ? n : n.substr(colon + 1);
}
pugi::xml_node child(pugi::xml_node parent, std::string_view name) {
    for (pugi::xml_node c = parent.first_child(); c; c = c.next_sibling())
        if (c.type() == pugi::node_element && local_name(c.name()) == name) return c;
    return {};
}
void remove_children(pugi::xml_node parent, std::string_view name) {
    for (pugi::xml_node c = parent.first_child(); c;) {
        // The next sibling is fetched first, because remove_child destroys the node that c refers
        // to.
        const pugi::xml_node next = c.next_sibling();
        if (c.type() == pugi::node_element && local_name(c.name()) == name) parent.remove_child(c);
        c = next;
    }
}
pugi::xml_attribute attribute(pugi::xml_node node, std::string_view name) {
    for (pugi::xml_attribute a = node.first_attribute(); a; a = a.next_attribute())
        if (std::string_view(a.name()) == name) return a;
    return {};
}
// The prefix bound to the relationships namespace is the document's own choice, so any prefix is
// accepted. The size test demands at least one character before ":id", which keeps a plain "id"
// attribute from matching.
std::string relationship_id(pugi::xml_node node) {
    for (pugi::xml_attribute a = node.first_attribute(); a; a = a.next_attribute()) {
        std::string_view n(a.name());
        if (n.size() > 3 && n.substr(n.size() - 3) == ":id") return a.value();
    }
    return {};
}

std::unique_ptr<pugi::xml_document> parse_xml(const std::string& text, const std::string& part) {
    auto doc = std::make_unique<pugi::xml_document>();
    // load_buffer works on its own copy, so text may go once this returns. parse_doctype turns a
    // document type into a node that the loop below can see; by default pugixml skips it.
    // parse_ws_pcdata_single keeps blanks that are an element's sole content, such as a cell text
    // of one space.
    const auto result = doc->load_buffer(text.data(), text.size(),
                                         pugi::parse_default | pugi::parse_declaration |
                                             pugi::parse_doctype | pugi::parse_ws_pcdata_single);
    if (!result)
        throw FormatError("the part " + part + " is not well-formed XML: " + result.description());
    for (pugi::xml_node n = doc->first_child(); n; n = n.next_sibling())
        if (n.type() == pugi::node_doctype)
            throw FormatError("the part " + part +
                              " declares a document type, which workbooks never do");
    if (!doc->document_element()) throw FormatError("the part " + part + " is empty");
    return doc;
}

std::string serialize_xml(const pugi::xml_document& doc) {
    std::ostringstream out;
    // format_raw adds no indentation or line breaks, so no blanks appear that the tree does not
    // hold.
    doc.save(out, "", pugi::format_raw, pugi::encoding_utf8);
    return out.str();
}

// The slash is kept so that a target can be appended directly: "xl/workbook.xml" gives "xl/", and
// "workbook.xml" gives an empty string.
std::string folder_of(const std::string& part) {
    const auto slash = part.rfind('/');
    return slash == std::string::npos ? std::string() : part.substr(0, slash + 1);
}
// "xl/workbook.xml" gives "xl/_rels/workbook.xml.rels".
std::string rels_of(const std::string& part) {
    const auto slash = part.rfind('/');
    const std::string folder = slash == std::string::npos ? "" : part.substr(0, slash + 1);
    const std::string file = slash == std::string::npos ? part : part.substr(slash + 1);
    return folder + "_rels/" + file + ".rels";
}
// A target with a leading slash counts from the package root, another one from source_folder.
// "xl/worksheets/" with "../drawings/d.xml" gives "xl/drawings/d.xml".
std::string resolve_part(const std::string& source_folder, const std::string& target) {
    std::string path =
        !target.empty() && target[0] == '/' ? target.substr(1) : source_folder + target;
    std::vector<std::string> segments;
    std::size_t start = 0;
    while (start <= path.size()) {
        const auto slash = path.find('/', start);
        const std::string seg =
            path.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        if (seg == "..") {
            // At the root ".." is dropped, so the result cannot climb out of the package.
            if (!segments.empty()) segments.pop_back();
        } else if (!seg.empty() && seg != ".") {
            segments.push_back(seg);
        }
        if (slash == std::string::npos) break;
        start = slash + 1;
    }
    std::string out;
    for (const auto& s : segments) out += (out.empty() ? "" : "/") + s;
    return out;
}

bool type_is(const Relationship& r, std::string_view suffix) {
    return r.type.size() >= suffix.size() &&
           r.type.compare(r.type.size() - suffix.size(), suffix.size(), suffix) == 0;
}

std::string format_number(double d) {
    char buf[64];
    // Without a format, to_chars writes the shortest text that reads back as the same double, with
    // a point whatever the locale is.
    const auto [ptr, ec] = std::to_chars(buf, buf + sizeof buf, d);
    return ec == std::errc() ? std::string(buf, ptr) : std::string("0");
}

std::optional<double> parse_number(std::string_view s) {
    while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    // from_chars accepts a minus sign but no plus.
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    double d = 0;
    const auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), d);
    // The whole text must be used up: "12a" stops at the a and gives nullopt, as do an empty text
    // and a number out of range.
    if (ec != std::errc() || ptr != s.data() + s.size() || s.empty()) return std::nullopt;
    return d;
}

// The spreadsheet format writes characters XML cannot hold as "_xHHHH_", and a literal
// "_x" sequence as "_x005F_x...".
std::string decode_escapes(std::string_view s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '_' && i + 6 < s.size() && s[i + 1] == 'x' && s[i + 6] == '_' &&
            std::all_of(s.begin() + static_cast<long>(i) + 2, s.begin() + static_cast<long>(i) + 6,
                        [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); })) {
            // Four hex digits reach at most 0xFFFF, which fits the three UTF-8 lengths below: 0x41
            // becomes one byte, 0xE9 becomes C3 A9.
            const unsigned code =
                static_cast<unsigned>(std::stoul(std::string(s.substr(i + 2, 4)), nullptr, 16));
            if (code < 0x80) {
                out += static_cast<char>(code);
            } else if (code < 0x800) {
                out += static_cast<char>(0xC0 | (code >> 6));
                out += static_cast<char>(0x80 | (code & 0x3F));
            } else {
                out += static_cast<char>(0xE0 | (code >> 12));
                out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
                out += static_cast<char>(0x80 | (code & 0x3F));
            }
            // With the loop's own step this lands after the closing underscore. The rest is not
            // joined to the decoded character, so "_x005F_x000D_" gives the literal "_x000D_" and
            // not a carriage return.
            i += 6;
            continue;
        }
        out += s[i];
    }
    return out;
}

std::string encode_escapes(std::string_view s) {
    std::string out;
    char buf[8];
    for (std::size_t i = 0; i < s.size(); ++i) {
        const auto c = static_cast<unsigned char>(s[i]);
        // Tab and newline go through as they are. A carriage return becomes "_x000D_", since an
        // XML parser would turn a raw one into a newline.
        const bool control = c < 0x20 && c != '\t' && c != '\n';
        const bool literal = c == '_' && i + 1 < s.size() && s[i + 1] == 'x';
        if (control || literal) {
            std::snprintf(buf, sizeof buf, "_x%04X_", control ? c : 0x5Fu);
            out += buf;
            if (literal) continue;
        } else {
            out += s[i];
        }
    }
    return out;
}

// Takes text from direct t elements and from the t in each r run; other children, such as phonetic
// hints, add nothing. A run without a t adds an empty text.
std::string rich_text(pugi::xml_node node) {
    std::string out;
    for (pugi::xml_node c = node.first_child(); c; c = c.next_sibling()) {
        if (c.type() != pugi::node_element) continue;
        const auto n = local_name(c.name());
        if (n == "t")
            out += c.text().get();
        else if (n == "r")
            out += child(c, "t").text().get();
    }
    return decode_escapes(out);
}

void log_once(const std::string& message) {
    static std::mutex mutex;
    static std::set<std::string> seen;
    {
        std::lock_guard lock(mutex);
        // The set stops growing at 1001 messages, after which new and repeated messages alike are
        // dropped. This bounds the memory in a long run.
        if (seen.size() > 1000 || !seen.insert(message).second) return;
    }
    // Logged after the lock is released, so a slow log does not hold up other threads.
    diagnostic_log().warn("{}", message);
}

std::unique_ptr<pugi::xml_document> new_document(const char* root_name, const char* xmlns) {
    auto doc = std::make_unique<pugi::xml_document>();
    auto decl = doc->append_child(pugi::node_declaration);
    decl.append_attribute("version") = "1.0";
    decl.append_attribute("encoding") = "UTF-8";
    decl.append_attribute("standalone") = "yes";
    // The namespace is declared as the default one, so children appended without a prefix belong
    // to it.
    doc->append_child(root_name).append_attribute("xmlns") = xmlns;
    return doc;
}

}  // namespace slik::xlsx::detail
