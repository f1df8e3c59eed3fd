/*
 * Keeps an editable copy of a shipped workbook usable. keep_or_repair_copy makes the copy when
 * there is none, keeps it when no damage is found, and otherwise puts it aside and copies the
 * shipped workbook anew. Damage travels between the functions as a Dutch text, empty when there is
 * none, while a shipped workbook that cannot be used or a copy that cannot be made raises
 * MissingEntryError.
 */
#include "session/user_copies.hpp"

#include "catalogue/variables_reader.hpp"
#include "catalogue/xlsx/workbook.hpp"
#include "common/diagnostic_log.hpp"
#include "common/errors.hpp"
#include "common/file_names.hpp"
#include "common/whole_file.hpp"

#include <optional>
#include <string_view>
#include <vector>

namespace slik::session {

namespace fs = std::filesystem;

namespace {

// At most one of the two is filled. Both empty means that encryption stopped the reader, which
// does not count as damage.
struct Opened {
    std::optional<xlsx::Workbook> workbook;  // nothing: protected, its content not looked at
    std::string damage;
};

Opened open_workbook(std::string_view bytes) {
    Opened opened;
    xlsx::OpenOptions options;
    options.password = catalogue::workbook_password_from_environment();
    // The encrypted case leaves `damage` empty on purpose: a copy the user has protected is then
    // kept instead of being replaced.
    try {
        opened.workbook = xlsx::Workbook::from_bytes(bytes, options);
    } catch (const xlsx::EncryptedError&) {
    } catch (const std::exception& e) {
        // The reader's own words are for the log; the user is told what it means.
        diagnostic_log().info("workbook check: {}", e.what());
        opened.damage = "het is geen leesbaar werkboek";
    }
    return opened;
}

std::vector<std::string> sheet_names(const xlsx::Workbook& workbook) {
    std::vector<std::string> names;
    for (std::size_t i = 0; i < workbook.sheet_count(); ++i)
        names.push_back(workbook.sheet(i).name());
    return names;
}

// The damage of `bytes` as a copy of the shipped workbook `expected`.
std::string damage_against(std::string_view bytes, const Opened& expected) {
    const Opened copy = open_workbook(bytes);
    // Returns the damage text if there is one. When either workbook is protected its sheets cannot
    // be compared, and the empty text lets the copy pass.
    if (!copy.damage.empty() || !copy.workbook || !expected.workbook) return copy.damage;
    // The comparison goes one way and by name: sheets the user added are fine, and cell contents
    // are not looked at.
    for (const std::string& sheet : sheet_names(*expected.workbook))
        if (!copy.workbook->find_sheet(sheet)) return "het blad \"" + sheet + "\" ontbreekt";
    return {};
}

std::string read_workbook(const fs::path& file) {
    std::string why_not;
    auto bytes = read_whole_file(file, xlsx::PackageLimits{}.max_file_bytes, why_not);
    if (!bytes) throw MissingEntryError(utf8_of(file) + " kan niet gelezen worden: " + why_not);
    return std::move(*bytes);
}

// The shipped workbook, read and checked: a damaged one cannot be copied.
std::pair<std::string, Opened> read_shipped(const fs::path& shipped) {
    // The bytes returned are the very ones that were checked, so copy_workbook writes what passed
    // the check and not a second read.
    std::string bytes = read_workbook(shipped);
    Opened opened = open_workbook(bytes);
    if (!opened.damage.empty())
        throw MissingEntryError("het meegeleverde werkboek " + utf8_of(shipped) +
                                " is beschadigd: " + opened.damage);
    return {std::move(bytes), std::move(opened)};
}

// "NAME.beschadigd", or "NAME.2.beschadigd" and on when an earlier one is still there.
fs::path put_aside_name(const fs::path& copy) {
    std::error_code ec;
    // With NAME.beschadigd and NAME.2.beschadigd present, n reaches 3 and gives NAME.3.beschadigd.
    for (int n = 1;; ++n) {
        const std::string suffix = n == 1 ? ".beschadigd" : "." + std::to_string(n) + ".beschadigd";
        fs::path aside = copy;
        aside += suffix;
        // symlink_status looks at the link itself, so a link whose target is gone also counts as a
        // name in use.
        if (!fs::exists(fs::symlink_status(aside, ec))) return aside;
    }
}

}  // namespace

std::string workbook_damage(const fs::path& file, const fs::path& shipped) {
    std::string why_not;
    const auto bytes = read_whole_file(file, xlsx::PackageLimits{}.max_file_bytes, why_not);
    // A copy that cannot be read counts as damaged, with the read error as the reason. The shipped
    // workbook is then not opened, so its own errors cannot arise here.
    if (!bytes) return why_not;
    return damage_against(*bytes, read_shipped(shipped).second);
}

void copy_workbook(const fs::path& shipped, const fs::path& copy) {
    const auto [bytes, opened] = read_shipped(shipped);
    write_file_atomically(copy, bytes);
    std::error_code ec;
    // Follows the write because the file has to exist. A failure to set the permissions stays in
    // `ec` and does not stop the copy.
    fs::permissions(copy, fs::status(shipped).permissions(), fs::perm_options::replace, ec);
    // Read back: what the disk holds now is what every later start will work on.
    if (const std::string damage = damage_against(read_workbook(copy), opened); !damage.empty())
        throw MissingEntryError("de kopie " + utf8_of(copy) + " van " + utf8_of(shipped) +
                                " is beschadigd geschreven: " + damage);
}

// The result is a text for the user only after a replacement; a first copy and a kept copy both
// give an empty one.
std::string keep_or_repair_copy(const fs::path& shipped, const fs::path& copy) {
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(copy, ec))) {
        copy_workbook(shipped, copy);
        diagnostic_log().info("catalogue: the shipped {} copied to {}", utf8_of(shipped),
                              utf8_of(copy));
        return {};
    }
    const std::string damage = workbook_damage(copy, shipped);
    if (damage.empty()) {
        diagnostic_log().info("catalogue: the edited catalogue {} is kept", utf8_of(copy));
        return {};
    }
    const fs::path aside = put_aside_name(copy);
    // The damaged file must leave its name before the new copy takes it. If the rename fails, the
    // exception below comes before copy_workbook can overwrite the user's work.
    fs::rename(copy, aside, ec);
    if (ec)
        throw MissingEntryError("de beschadigde kopie " + utf8_of(copy) +
                                " kan niet opzij gezet worden: " + ec.message());
    copy_workbook(shipped, copy);
    diagnostic_log().warn("catalogue: {} was damaged ({}); put aside as {} and copied anew",
                          utf8_of(copy), damage, utf8_of(aside));
    return "Uw bewerkte catalogus " + utf8_of(copy.filename()) + " was beschadigd (" + damage +
           ") en is vervangen door de meegeleverde catalogus. Uw eigen wijzigingen in de "
           "catalogus zijn daarmee verloren; het beschadigde bestand staat nog als " +
           utf8_of(aside) + ".";
}

}  // namespace slik::session
