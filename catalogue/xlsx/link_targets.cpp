/*
 * Turns the target of an external link into a file on disk and opens that file as a workbook. The
 * resolver made here decodes and locates the target from the position of the workbook that holds
 * the link, then consults its own cache, and opens and recalculates the found file on a miss.
 * Several places are tried in order, and the first match wins.
 */
#include "catalogue/xlsx/workbook_data.hpp"

#include "catalogue/xlsx/formula.hpp"
#include "common/file_names.hpp"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <set>

namespace slik::xlsx {

using namespace detail;

// ---- Link targets on disk ---------------------------------------------------------------

std::string link_target_file_name(const std::string& target) {
    const auto slash = target.find_last_of("/\\");
    return slash == std::string::npos ? target : target.substr(slash + 1);
}

namespace {
std::string percent_decode(const std::string& s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        // A percent sign without two hex digits after it stays as it is, so "50%" passes
        // unchanged. Decoding is a single pass: "%2520" yields "%20".
        if (s[i] == '%' && i + 2 < s.size() &&
            std::isxdigit(static_cast<unsigned char>(s[i + 1])) &&
            std::isxdigit(static_cast<unsigned char>(s[i + 2]))) {
            out += static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}
}  // namespace

std::optional<std::filesystem::path> locate_link_target(const std::filesystem::path& workbook_file,
                                                        const std::string& raw_target) {
    namespace fs = std::filesystem;
    const std::string target = percent_decode(raw_target);
    const fs::path folder =
        workbook_file.has_parent_path() ? workbook_file.parent_path() : fs::path(".");
    std::vector<fs::path> candidates;
    if (target.rfind("file://", 0) == 0) {
        std::string path = target.substr(7);
        if (path.size() >= 3 && path[0] == '/' && path[2] == ':') path.erase(0, 1);
        candidates.emplace_back(path);
    } else if (target.find(":\\") == std::string::npos && target.find(":/") == std::string::npos) {
        std::string relative = target;
        std::replace(relative.begin(), relative.end(), '\\', '/');
        // LibreOffice measures from the workbook file itself, as if it were a folder.
        candidates.push_back((workbook_file / relative).lexically_normal());
        candidates.push_back((folder / relative).lexically_normal());
    }
    // As the spreadsheet application does when a folder has moved: the same name beside us.
    candidates.push_back(folder / link_target_file_name(target));
    for (const auto& c : candidates) {
        const fs::path dir = c.has_parent_path() ? c.parent_path() : fs::path(".");
        if (auto found = find_file_ignoring_case(dir, utf8_of(c.filename()))) return found;
    }
    return std::nullopt;
}

LinkResolver disk_link_resolver(const std::filesystem::path& workbook_file, OpenOptions options) {
    // Copies of the resolver share this cache, which owns the workbooks. The pointers handed out
    // stay valid as long as one copy lives.
    auto cache = std::make_shared<std::map<std::string, std::unique_ptr<Workbook>>>();
    return [workbook_file, options = std::move(options),
            cache](const ExternalLink& link) -> const Workbook* {
        const auto where = locate_link_target(workbook_file, link.target);
        if (!where) return nullptr;
        const std::string key = where->string();
        if (auto it = cache->find(key); it != cache->end()) return it->second.get();
        std::unique_ptr<Workbook> book;
        try {
            book = std::make_unique<Workbook>(Workbook::open(*where, options));
            // A file on disk may come from a peer that caches no formula results.
            book->recalculate();
        } catch (const FormatError& e) {
            log_once(std::string("linked workbook cannot be read: ") + e.what());
        }
        // A failed read is stored as null, so the same file is not opened and logged again.
        return cache->emplace(key, std::move(book)).first->second.get();
    };
}

}  // namespace slik::xlsx
