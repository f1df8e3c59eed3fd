/*
 * Builds one Settings from the default table, any number of ini texts and the environment. Text
 * values are gathered first in a map that starts with every key of the table; each ini text is
 * laid over it in order, and only the finished map is turned into typed fields. Each value carries
 * its source and line along, so that a refusal late in this path can still point to the place to
 * correct. The secrets never enter the map: they are taken from the environment at the end.
 */
#include "common/settings.hpp"

#include "common/platform.hpp"
#include "common/diagnostic_log.hpp"
#include "common/errors.hpp"
#include "common/file_names.hpp"
#include "common/whole_file.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <map>
#include <system_error>

namespace slik {

// This table is also the list of known keys: default_values() puts each one in the map, and
// apply_ini() ignores a key that is not there. settings_from() looks its keys up without checking,
// so a key it reads must not be removed here.
const std::vector<SettingKey>& setting_keys() {
    static const std::vector<SettingKey> keys{
        {"smtp_host", "smtp.kalder.nl"},
        {"smtp_port", "465"},
        {"smtp_user", "slikwijzer@kalder.nl"},
        {"mail_from", "slikwijzer@kalder.nl"},
        {"mail_to", "slikwijzer-makers@kalder.nl"},
        {"update_feed_url", ""},
        {"intro_video_url", "https://www.kalder.nl/slikwijzer/introductie-video"},
        {"tls_ca_file", ""},
        {"connect_timeout_s", "5"},
        {"update_timeout_s", "10"},
        {"mail_timeout_s", "60"},
        {"mail_exchange_timeout_s", "15"},
    };
    return keys;
}

std::optional<std::string> process_environment(std::string_view name) {
    return platform::utf8_environment(name);
}

namespace {

// Strips '\r' as well, so that files with Windows line ends read the same. The result is a view
// into s and lasts no longer than the text behind it.
std::string_view trim(std::string_view s) {
    const auto first = s.find_first_not_of(" \t\r");
    if (first == std::string_view::npos) return {};
    const auto last = s.find_last_not_of(" \t\r");
    return s.substr(first, last - first + 1);
}

// A value with the file it came from, so that a refusal names the file to correct.
struct Entry {
    std::string value;
    std::string source;
    int line = 0;  // 0: a default
};
using Values = std::map<std::string, Entry, std::less<>>;

std::string line_context(const std::string& source, int line) {
    return source + ", regel " + std::to_string(line) + ": ";
}

// Names the file and line that set the value; a default needs no line.
std::string context_of(const Entry& entry) {
    // Line numbers count from 1, so 0 is free to mark a default.
    return entry.line > 0 ? line_context(entry.source, entry.line) : entry.source + ": ";
}

// Fractions are allowed and rounded to whole milliseconds: "2.5" gives 2500.
std::chrono::milliseconds seconds_value(const std::string& key, const Entry& entry) {
    const std::string& text = entry.value;
    double seconds = 0.0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seconds);
    // The number must take up the whole text: "5s" stops at the 's' and is refused, as is an empty
    // value. std::from_chars also accepts "inf" and "nan", hence the test for a finite number.
    if (error != std::errc{} || end != text.data() + text.size() || !std::isfinite(seconds) ||
        seconds <= 0.0 || seconds > 24 * 3600.0)
        throw ValueError(context_of(entry) + key +
                         " moet een positief aantal seconden zijn (hoogstens 86400), niet \"" +
                         text + "\"");
    return std::chrono::milliseconds(static_cast<long long>(std::llround(seconds * 1000.0)));
}

int port_value(const std::string& key, const Entry& entry) {
    const std::string& text = entry.value;
    int port = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), port);
    // A number too large for int comes back as an error from std::from_chars, so it is refused
    // here like "0" or "465x".
    if (error != std::errc{} || end != text.data() + text.size() || port < 1 || port > 65535)
        throw ValueError(context_of(entry) + key +
                         " moet een poortnummer (1 tot 65535) zijn, niet \"" + text + "\"");
    return port;
}

// Neither name is in setting_keys(); apply_ini() asks this before its lookup, so that a secret
// gets its own warning rather than the one for an unknown key.
bool is_secret(std::string_view key) {
    return key == "smtp_password" || key == "workbook_password";
}

Values default_values() {
    Values values;
    for (const auto& k : setting_keys())
        values.emplace(k.key, Entry{std::string(k.default_value), "default settings"});
    return values;
}

// Lays the keys of one file over the values so far.
void apply_ini(Values& values, std::string_view ini_text, const std::string& source) {
    int line_number = 0;
    while (!ini_text.empty()) {
        ++line_number;
        // The last line may lack its '\n': end is then npos, substr takes all that is left, and
        // the empty view set below ends the loop.
        const auto end = ini_text.find('\n');
        std::string_view line = trim(ini_text.substr(0, end));
        ini_text = end == std::string_view::npos ? std::string_view{} : ini_text.substr(end + 1);
        // A byte order mark is no white space to trim(), so the line is trimmed again once the
        // mark is off. Left in place it would become part of the first key.
        if (line_number == 1 && line.substr(0, 3) == "\xEF\xBB\xBF") line = trim(line.substr(3));

        if (line.empty() || line.front() == ';' || line.front() == '#') continue;
        if (line.front() == '[' && line.back() == ']') continue;
        // The first '=' divides the line, so a value may hold more of them: "a = b=c" gives "b=c".
        // An empty value is allowed here, an empty key is not.
        const auto equals = line.find('=');
        if (equals == std::string_view::npos || trim(line.substr(0, equals)).empty())
            throw ValueError(line_context(source, line_number) + "verwacht \"sleutel = waarde\"");
        const std::string_view key = trim(line.substr(0, equals));
        // The warning names the key and the line but leaves out the value, which must not reach
        // the log.
        if (is_secret(key)) {
            diagnostic_log().warn("{}{} is ignored: secrets come from the environment only",
                                  line_context(source, line_number), key);
            continue;
        }
        // The map's std::less<> lets it be searched with a string_view, without making a string
        // for each line.
        auto slot = values.find(key);
        if (slot == values.end()) {
            diagnostic_log().warn("{}unknown setting \"{}\" is ignored",
                                  line_context(source, line_number), key);
            continue;
        }
        // The whole entry is replaced, source and line included, so the last setting of a key
        // wins, within one file too. An empty value also overrides an earlier one.
        slot->second = Entry{std::string(trim(line.substr(equals + 1))), source, line_number};
        // Checked here, so that a refusal names the line even if a later file sets the key.
        if (key == "smtp_port") port_value(slot->first, slot->second);
        // Called for its exception only; the result is dropped and worked out again in
        // settings_from().
        if (key.ends_with("_timeout_s")) seconds_value(slot->first, slot->second);
    }
}

Settings settings_from(const Values& values, const Environment& environment) {
    // Requires that the key is in the map, which holds for maps that began as default_values(), as
    // apply_ini() never removes one.
    const auto at = [&](std::string_view key) -> const Entry& { return values.find(key)->second; };
    Settings s;
    s.smtp_host = at("smtp_host").value;
    s.smtp_port = port_value("smtp_port", at("smtp_port"));
    s.smtp_user = at("smtp_user").value;
    s.mail_from = at("mail_from").value;
    s.mail_to = at("mail_to").value;
    s.update_feed_url = at("update_feed_url").value;
    s.intro_video_url = at("intro_video_url").value;
    s.tls_ca_file = at("tls_ca_file").value;
    s.connect_timeout = seconds_value("connect_timeout_s", at("connect_timeout_s"));
    s.update_timeout = seconds_value("update_timeout_s", at("update_timeout_s"));
    // Applied to the final value only, so a long time-out that a later file shortens gives no
    // warning. With "45" the value is 45000 ms, above the 30 s limit: it is logged and 30 s is
    // used.
    if (s.update_timeout > max_update_timeout) {
        diagnostic_log().warn(
            "{}update_timeout_s = {} is longer than the start-up waits for the update check; {} "
            "s is used",
            context_of(at("update_timeout_s")), at("update_timeout_s").value,
            max_update_timeout.count());
        s.update_timeout = max_update_timeout;
    }
    s.mail_timeout = seconds_value("mail_timeout_s", at("mail_timeout_s"));
    s.mail_exchange_timeout =
        seconds_value("mail_exchange_timeout_s", at("mail_exchange_timeout_s"));
    // An empty function, as default_settings() passes, must not be called: std::function would
    // throw. The secrets then stay empty, the same as when the variables are not set.
    if (environment) {
        s.smtp_password = environment(smtp_password_variable).value_or("");
        s.workbook_password = environment(workbook_password_variable).value_or("");
    }
    return s;
}

}  // namespace

Settings parse_settings(std::string_view ini_text, const Environment& environment) {
    Values values = default_values();
    // Errors and warnings name settings.ini as the source, wherever the caller got the text.
    apply_ini(values, ini_text, std::string(settings_file_name));
    return settings_from(values, environment);
}

// An empty text changes nothing, so the defaults go through the same conversion and checks as
// values from a file.
Settings default_settings() { return parse_settings({}, nullptr); }

Settings load_settings_files(const std::vector<std::filesystem::path>& files,
                             const Environment& environment) {
    Values values = default_values();
    int read = 0;
    for (const auto& path : files) {
        std::error_code ec;
        if (!std::filesystem::exists(path, ec)) {
            diagnostic_log().info("settings: {} not found", utf8_of(path));
            continue;
        }
        // An ini file of settings is a few kilobytes; this is far beyond any.
        std::string why_not;
        // The limit is 1 MiB. A larger file is refused as a whole, with the reason in why_not,
        // rather than read in part.
        const auto text = read_whole_file(path, std::uint64_t{1} << 20, why_not);
        if (!text)
            throw MissingEntryError("het instellingenbestand " + utf8_of(path) +
                                    " kan niet gelezen worden: " + why_not);
        apply_ini(values, *text, utf8_of(path));
        diagnostic_log().info("settings: read {}", utf8_of(path));
        ++read;
    }
    if (read == 0) diagnostic_log().info("settings: no settings file; using the defaults");
    // Converted once, after the last file, so that fields and secrets are filled from the combined
    // result.
    return settings_from(values, environment);
}

Settings load_settings(const std::filesystem::path& program_dir, const Environment& environment) {
    return load_settings_files({program_dir / settings_file_name}, environment);
}

}  // namespace slik
