/*
 * Reads a file whole under a size limit, and saves one by way of a temporary in the folder of its
 * target. A save follows links to the real target, clears away what earlier saves of that name
 * left behind, and then tries random temporary names until one is written through. Making a
 * temporary's name and recognising it later are separate functions that must agree on its form and
 * on how it is shortened. Reading reports a failure through why_not; saving throws
 * MissingEntryError.
 */
#include "common/whole_file.hpp"

#include "common/diagnostic_log.hpp"
#include "common/errors.hpp"
#include "common/platform.hpp"

#include <fstream>
#include <random>

namespace slik {

namespace fs = std::filesystem;

namespace {

std::string utf8_of(const fs::path& p) {
    const std::u8string text = p.u8string();
    return std::string(text.begin(), text.end());
}

// Goes through std::u8string because on Windows a path made from a plain std::string is read in
// the system's code page, not as UTF-8.
fs::path path_of_utf8(const std::string& text) {
    return fs::path(std::u8string(text.begin(), text.end()));
}

// What a file that is not a regular one is, as the messages say it; empty for a regular file.
std::string not_regular(fs::file_type type) {
    switch (type) {
    case fs::file_type::regular: return {};
    case fs::file_type::directory: return "het is een map, geen bestand";
    case fs::file_type::block:
    case fs::file_type::character: return "het is een apparaat, geen gewoon bestand";
    case fs::file_type::fifo: return "het is een FIFO (named pipe), geen gewoon bestand";
    case fs::file_type::socket: return "het is een socket, geen gewoon bestand";
    case fs::file_type::not_found: return "het bestaat niet";
    default: return "het is geen gewoon bestand";
    }
}

}  // namespace

std::string size_text(std::uint64_t bytes) {
    constexpr std::uint64_t kilo = 1024, mega = kilo * kilo;
    // Only whole units are shortened: 1048576 gives "1 MB" but 1536 stays "1536 bytes". Megabytes
    // go first, as each multiple of them is one of kilobytes too, and the lower bound keeps 0 from
    // becoming "0 MB".
    if (bytes >= mega && bytes % mega == 0) return std::to_string(bytes / mega) + " MB";
    if (bytes >= kilo && bytes % kilo == 0) return std::to_string(bytes / kilo) + " kB";
    return std::to_string(bytes) + " bytes";
}

std::optional<std::string> read_whole_file(const fs::path& file, std::uint64_t limit,
                                           std::string& why_not) {
    std::error_code ec;
    const fs::file_status status = fs::status(file, ec);
    // A missing file may also set ec; it is let through so that not_regular() gives its own
    // message.
    if (ec && status.type() != fs::file_type::not_found) {
        why_not = ec.message();
        return std::nullopt;
    }
    // Tested before opening, since opening a FIFO can block until something writes to it.
    if (const std::string kind = not_regular(status.type()); !kind.empty()) {
        why_not = kind;
        return std::nullopt;
    }
    const std::uint64_t size = fs::file_size(file, ec);
    if (ec) {
        why_not = ec.message();
        return std::nullopt;
    }
    // Refuses early on the reported size; the count after reading decides, as the file can change
    // in between.
    if (size > limit) {
        why_not = "het is groter dan " + size_text(limit);
        return std::nullopt;
    }
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        why_not = "het kan niet geopend worden";
        return std::nullopt;
    }
    // Read to its end, but never past one byte more than the limit: a file may grow.
    std::string bytes;
    bytes.reserve(static_cast<std::size_t>(size));
    char piece[1 << 16];
    while (in && bytes.size() <= limit) {
        // With a limit of 10 at most 11 bytes are read, and the eleventh is enough to show that
        // the file is too large. The loop's condition keeps room at 1 or more.
        const std::uint64_t room = limit + 1 - bytes.size();
        in.read(piece, static_cast<std::streamsize>(std::min<std::uint64_t>(sizeof piece, room)));
        // The last, partly filled read sets the stream's fail state, yet its bytes count; hence
        // gcount() is asked and not the stream.
        if (in.gcount() <= 0) break;
        bytes.append(piece, static_cast<std::size_t>(in.gcount()));
    }
    // bad() and not fail(), which is also set by simply reaching the end of the file.
    if (in.bad()) {
        why_not = "het kan niet gelezen worden";
        return std::nullopt;
    }
    if (bytes.size() > limit) {
        why_not = "het is groter dan " + size_text(limit);
        return std::nullopt;
    }
    return bytes;
}

fs::path writable_target(const fs::path& file) {
    // Always throws; the return type only lets callers write "return refuse(...)".
    auto refuse = [&](const std::string& why) -> fs::path {
        throw MissingEntryError("kan " + utf8_of(file) + " niet schrijven: " + why);
    };
    fs::path target = file;
    // As the system follows links: at most 40 in a row.
    for (int hops = 0;; ++hops) {
        std::error_code ec;
        // Looks at the link itself, where fs::status would follow it, so that each hop can be
        // counted and named.
        const fs::file_status status = fs::symlink_status(target, ec);
        if (status.type() == fs::file_type::symlink) {
            // Forty links are followed; a forty-first is refused.
            if (hops == 40) return refuse("de symbolische koppelingen lopen in een kring");
            const fs::path next = fs::read_symlink(target, ec);
            if (ec) return refuse("de koppeling kan niet gelezen worden: " + ec.message());
            // A relative link counts from the folder that holds it: /a/x pointing to ../b/y gives
            // /a/../b/y.
            target = next.is_absolute() ? next : target.parent_path() / next;
            continue;
        }
        const std::string via =
            target == file ? std::string() : "de koppeling leidt naar " + utf8_of(target) + ": ";
        // A missing target is fine as long as its folder exists: the file is new, or a link points
        // to one yet to be made. Comes before the test of ec, which a missing file may set.
        if (status.type() == fs::file_type::not_found) {
            const fs::path folder = target.has_parent_path() ? target.parent_path() : ".";
            if (!fs::is_directory(folder, ec))
                return refuse(via + "de map " + utf8_of(folder) + " bestaat niet");
            return target;
        }
        if (ec) return refuse(via + ec.message());
        if (const std::string kind = not_regular(status.type()); !kind.empty())
            return refuse(via + kind);
        return target;
    }
}

namespace {

// The target name of a temporary ".NAME.N.tmp" (NAME perhaps shortened), or nothing for any
// other name.
std::optional<std::string> temporary_of(const std::string& name) {
    constexpr std::string_view suffix = ".tmp";
    // The shortest name that can pass has the dot, one character of NAME, a dot with one digit,
    // and the suffix.
    if (name.size() < 1 + 1 + 2 + suffix.size() || name.front() != '.' ||
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
        return std::nullopt;
    const std::string inner = name.substr(1, name.size() - 1 - suffix.size());
    // The last dot is taken because NAME may hold dots itself: ".a.txt.17.tmp" gives "a.txt".
    const auto dot = inner.rfind('.');
    if (dot == std::string::npos || dot == 0 || dot + 1 == inner.size()) return std::nullopt;
    for (std::size_t i = dot + 1; i < inner.size(); ++i)
        if (inner[i] < '0' || inner[i] > '9') return std::nullopt;
    return inner.substr(0, dot);
}

// Whether a temporary named `name` for `stored` (its NAME part) is one of `target`: the same
// name, or the name shortened to fit the longest name.
bool temporary_belongs(const std::string& name, const std::string& stored,
                       const std::string& target, std::size_t longest) {
    if (stored == target) return true;
    // Cutting at a character's boundary drops up to 3 bytes more than needed, so with a longest
    // name of 255 a shortened temporary has 252 to 255 bytes. A shorter one was never cut, and its
    // NAME must match exactly.
    return name.size() + 4 > longest && target.size() > stored.size() && target.starts_with(stored);
}

// Without a name in `of`, the temporaries of all targets in the folder are taken. A folder that
// cannot be listed ends the loop without an error, so cleaning up does not stop a save.
void remove_stale(const fs::path& folder, const std::optional<std::string>& of) {
    const std::size_t longest = platform::longest_file_name(folder);
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = utf8_of(it->path().filename());
        const auto stored = temporary_of(name);
        if (!stored || (of && !temporary_belongs(name, *stored, *of, longest))) continue;
        // Separate from ec, so that one file that cannot be examined is skipped and does not end
        // the loop.
        std::error_code type_ec;
        // A link or folder that happens to bear such a name is left alone.
        if (it->symlink_status(type_ec).type() != fs::file_type::regular) continue;
        if (platform::remove_unless_held(it->path()))
            diagnostic_log().info("removed {}, left behind by an interrupted save",
                                  utf8_of(it->path()));
    }
}

// ".NAME.N.tmp", NAME shortened (at a character's boundary) where the whole would be longer
// than the file system allows.
std::string temporary_name(const std::string& name, unsigned number, std::size_t longest) {
    const std::string suffix = "." + std::to_string(number) + ".tmp";
    std::string kept = name;
    if (1 + kept.size() + suffix.size() > longest) {
        // Leaves room for the suffix and the leading dot: with 255 and a ten-digit number that is
        // 255 - 15 - 1 = 239 bytes. The loop then steps back while the first byte cut off is a
        // UTF-8 continuation byte. temporary_belongs() counts on this arithmetic.
        std::size_t keep = longest > suffix.size() + 2 ? longest - suffix.size() - 1 : 1;
        while (keep > 1 && (static_cast<unsigned char>(kept[keep]) & 0xC0) == 0x80) --keep;
        kept.resize(keep);
    }
    return "." + kept + suffix;
}

}  // namespace

void remove_stale_temporaries(const fs::path& folder) { remove_stale(folder, std::nullopt); }

void remove_stale_temporaries_of(const fs::path& file) {
    const fs::path folder = file.has_parent_path() ? file.parent_path() : fs::path(".");
    remove_stale(folder, utf8_of(file.filename()));
}

void write_file_atomically(const fs::path& file, std::string_view bytes) {
    // The save goes to the end of any links, so that a link stays a link. Messages still name the
    // file as the caller gave it.
    const fs::path target = writable_target(file);
    const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
    const std::string name = utf8_of(target.filename());
    remove_stale(folder, name);
    const std::size_t longest = platform::longest_file_name(folder);
    std::random_device rd;
    for (int attempt = 0; attempt < 20; ++attempt) {
        // Each attempt draws a new number, so a name that turns out to exist leads to another one
        // and not to a failure.
        const fs::path temporary = folder / path_of_utf8(temporary_name(name, rd(), longest));
        std::string why_not;
        switch (platform::write_through_temporary(target, temporary, bytes, why_not)) {
        case platform::WriteOutcome::written: return;
        case platform::WriteOutcome::exists: continue;
        case platform::WriteOutcome::failed:
            throw MissingEntryError("kan " + utf8_of(file) + " niet opslaan: " + why_not);
        }
    }
    throw MissingEntryError("kan " + utf8_of(file) +
                            " niet opslaan: het tijdelijke bestand verdween steeds");
}

}  // namespace slik
