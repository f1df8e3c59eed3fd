/*
 * Converts between UTF-8 text and paths by way of char8_t strings, and compares names byte by byte
 * after lowering each one. The folder search joins the two: the wanted name becomes a path for a
 * direct check, and listed names become UTF-8 again for comparison.
 */
#include "common/file_names.hpp"

#include <algorithm>
#include <cctype>
#include <system_error>

namespace slik {

std::filesystem::path path_from_utf8(std::string_view text) {
    return std::filesystem::path(
        std::u8string(reinterpret_cast<const char8_t*>(text.data()), text.size()));
}

std::string utf8_of(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(reinterpret_cast<const char*>(text.data()), text.size());
}

namespace {
// Where char is signed, a byte from 0x80 up would reach std::tolower as a negative value, which is
// undefined without the cast.
char lower_char(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }
}  // namespace

std::string ascii_lower(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), lower_char);
    return out;
}

bool equals_ignoring_case(std::string_view a, std::string_view b) {
    // The sizes come first because std::equal gets no end for b and would read past a shorter one.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return lower_char(x) == lower_char(y);
           });
}

std::optional<std::filesystem::path> find_file_ignoring_case(const std::filesystem::path& folder,
                                                             std::string_view name) {
    // The exact name is looked for in the listing too: a file system that ignores case (as
    // Windows' does) finds any spelling, and the name on disk is the one to report.
    std::error_code ec;
    const std::filesystem::path exact = folder / path_from_utf8(name);
    if (std::filesystem::is_regular_file(exact, ec)) {
        std::error_code listed;
        for (std::filesystem::directory_iterator it(folder, listed), end; !listed && it != end;
             it.increment(listed))
            if (utf8_of(it->path().filename()) == name) return exact;
    }
    // Also reached when the direct check succeeded under another spelling: asked for "data.csv"
    // with "Data.CSV" on disk, this returns the latter.
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end;
         it.increment(ec))
        if (equals_ignoring_case(utf8_of(it->path().filename()), name) && it->is_regular_file(ec))
            return it->path();
    return std::nullopt;
}

}  // namespace slik
