#pragma once

#include "notify/update_notice.hpp"

#include <cstddef>
#include <filesystem>
#include <iosfwd>
#include <string>

namespace slik {
struct Settings;
}

namespace slik::notify {

/// The largest feed listing and the largest notice the check accepts.
inline constexpr std::size_t max_listing_bytes = 1 << 20;
inline constexpr std::size_t max_notice_bytes = 64 << 10;

/// The name of the notice file in the program directory.
inline constexpr std::string_view update_file_name = "update.txt";

/// What the update check found.
struct UpdateCheck {
    /// False when no feed is configured (an empty update_feed_url): nothing was asked.
    bool checked = false;
    /// The notice of the last file listed; empty values when not checked.
    UpdateNotice notice;

    /// True when the notice announces an update: show notice.message, a line break and
    /// notice.link (announcement_text) as plain text.
    bool announces_update() const { return checked && notice.announces_update(); }
};

/// The update check of the start-up. GETs settings.update_feed_url, fetches every listed file in
/// order into program_dir/update.txt (each replacing the one before), reads the last one back
/// and takes status, link and message from it. Writes the progress lines to progress: "name:url"
/// before and "name downloaded successfully" after each download and, when an update is
/// announced, the notice, the link and the message. The whole check, every request together,
/// is bounded by settings.update_timeout (each connect by settings.connect_timeout); the listing
/// may hold max_listing_bytes, each notice max_notice_bytes; only https:// is fetched.
/// An empty update_feed_url returns {checked = false} without a request and without failing.
/// Every failure is raised: slik::MissingEntryError for a failed request or an unwritable or
/// unreadable update.txt, slik::ValueError for a listing or notice of the wrong form.
/// The status is also kept for the rest of the run (update_status()).
UpdateCheck update_checker(const Settings& settings, const std::filesystem::path& program_dir,
                           std::ostream& progress);

/// update_checker writing its progress to standard output.
UpdateCheck update_checker(const Settings& settings, const std::filesystem::path& program_dir);

/// The status of the last update check of this run; empty before one succeeded.
std::string update_status();

}  // namespace slik::notify
