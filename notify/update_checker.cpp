/*
 * Downloads the files a feed lists, one after another into the same file, and parses the last one
 * as the update notice. A single deadline covers the listing and the downloads. The status is kept
 * in last_status under status_mutex for update_status; a check that throws before that point
 * leaves the earlier status in place.
 */
#include "notify/update_checker.hpp"

#include "common/errors.hpp"
#include "common/file_names.hpp"
#include "common/settings.hpp"
#include "common/whole_file.hpp"
#include "notify/curl_easy.hpp"

#include <algorithm>
#include <iostream>
#include <mutex>

namespace slik::notify {

namespace {

std::mutex status_mutex;
std::string last_status;

std::string read_update_file(const std::filesystem::path& path) {
    std::string why_not;
    const auto bytes = read_whole_file(path, max_notice_bytes, why_not);
    if (!bytes) throw MissingEntryError("cannot read " + utf8_of(path) + ": " + why_not);
    // parse_update_notice looks for markers that begin with LF, so other line ends must be gone
    // before it runs.
    return normalise_line_ends(*bytes);
}

}  // namespace

UpdateCheck update_checker(const Settings& settings, const std::filesystem::path& program_dir,
                           std::ostream& progress) {
    UpdateCheck result;
    // Returns before last_status is touched, so checked stays false and an earlier status
    // survives.
    if (settings.update_feed_url.empty()) return result;

    using clock = std::chrono::steady_clock;
    const auto deadline = clock::now() + settings.update_timeout;
    // Called anew for each request, so time already spent counts: if 4 s of a 10 s limit are gone,
    // the next request gets 6 s.
    const auto limits = [&](std::size_t max_bytes) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock::now());
        return detail::HttpsLimits{settings.connect_timeout, left, max_bytes};
    };

    const auto files = parse_update_listing(detail::https_get(
        settings.update_feed_url, settings.tls_ca_file, limits(max_listing_bytes)));

    const auto update_file = program_dir / update_file_name;
    std::string notice;
    for (const auto& file : files) {
        progress << file.filename << ':' << file.raw_url << '\n' << std::flush;
        write_file_atomically(update_file, detail::https_get(file.raw_url, settings.tls_ca_file,
                                                             limits(max_notice_bytes)));
        notice = read_update_file(update_file);
        progress << file.filename << " downloaded successfully\n" << std::flush;
    }

    // Parsed only after the loop, so the form of the earlier files does not matter.
    result.notice = parse_update_notice(notice);
    result.checked = true;
    {
        std::lock_guard lock(status_mutex);
        last_status = result.notice.update_status;
    }
    if (result.notice.announces_update())
        progress << notice << '\n'
                 << result.notice.link << '\n'
                 << result.notice.message << '\n'
                 << std::flush;
    return result;
}

UpdateCheck update_checker(const Settings& settings, const std::filesystem::path& program_dir) {
    return update_checker(settings, program_dir, std::cout);
}

std::string update_status() {
    std::lock_guard lock(status_mutex);
    return last_status;
}

}  // namespace slik::notify
