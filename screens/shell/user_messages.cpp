/*
 * Turns failures into Dutch sentences for the user, and keeps a short list of recent files. An
 * exception is first judged by its error code, then by its text; both routes end in the same table
 * of system phrases. Text that is not recognised is replaced by a general message, while the
 * original goes to the diagnostic log.
 */
#include "screens/shell/user_messages.hpp"

#include "common/diagnostic_log.hpp"
#include "common/errors.hpp"

#include <QRegularExpression>

#include <array>
#include <system_error>
#include <utility>

namespace slik::screens {

namespace {

// The system's words for the failures of a file, as strerror writes them, and their Dutch.
const std::array<std::pair<const char*, const char*>, 9> system_words{{
    {"Permission denied", "u hebt geen rechten om in die map of dat bestand te schrijven"},
    {"Operation not permitted", "u hebt geen rechten om in die map of dat bestand te schrijven"},
    {"Read-only file system", "de schijf of map is alleen-lezen"},
    {"No space left on device", "de schijf is vol"},
    {"Disk quota exceeded", "uw schijfruimte is op"},
    {"No such file or directory", "het bestand of de map bestaat niet (meer)"},
    {"Is a directory", "de gekozen naam is een map, geen bestand"},
    {"File name too long", "de bestandsnaam is te lang"},
    {"Input/output error", "de schijf gaf een leesfout of schrijffout"},
}};

// A guess by wording, case-sensitive: these openings and words are taken as signs of English
// library text, which a Dutch message is not expected to contain.
bool looks_like_library_text(const QString& message) {
    return message.startsWith(QLatin1String("[json.exception")) ||
           message.startsWith(QLatin1String("cannot ")) ||
           message.contains(QLatin1String("exception")) ||
           message.contains(QLatin1String("error:"));
}

}  // namespace

QString failure_in_dutch(const QString& message) {
    // Searched anywhere in the text, because a library puts its own words and paths around the
    // phrase. This comes first, so a system phrase wins over the JSON tests below.
    for (const auto& [english, dutch] : system_words)
        if (message.contains(QLatin1String(english))) return QString::fromUtf8(dutch);
    // Must precede the general test, whose shorter prefix matches parse errors as well.
    if (message.startsWith(QLatin1String("[json.exception.parse_error")))
        return QStringLiteral("het bestand is beschadigd: de inhoud is geen leesbare JSON");
    if (message.startsWith(QLatin1String("[json.exception")))
        return QStringLiteral("het bestand is beschadigd: de inhoud heeft niet de verwachte vorm");
    // A Dutch message of ours that quotes the library keeps its own words only.
    static const QRegularExpression quoted(QStringLiteral("\\s*\\(?\\[json\\.exception[^)]*\\)?"));
    // For example, "Lezen mislukt ([json.exception.type_error] wrong type)" becomes "Lezen
    // mislukt". If nothing is left, or the rest still looks like library text, the user gets the
    // general message.
    QString own = message;
    own.remove(quoted);
    own = own.trimmed();
    if (own.isEmpty() || looks_like_library_text(own)) {
        diagnostic_log().warn("failure shown to the user as unknown: {}", message.toStdString());
        return QStringLiteral("een onbekende fout (de technische melding staat in het logboek)");
    }
    if (own != message)
        diagnostic_log().info("library text left out of a message: {}", message.toStdString());
    return own;
}

// Codes are tested before the text because the wording of what() differs between platforms. The
// English phrase passed on is merely a key into system_words. A code not listed here falls through
// to the text.
QString failure_in_dutch(const std::exception& failure) {
    if (const auto* system = dynamic_cast<const std::system_error*>(&failure)) {
        const std::error_code code = system->code();
        if (code == std::errc::permission_denied || code == std::errc::operation_not_permitted)
            return failure_in_dutch(QStringLiteral("Permission denied"));
        if (code == std::errc::read_only_file_system)
            return failure_in_dutch(QStringLiteral("Read-only file system"));
        if (code == std::errc::no_space_on_device)
            return failure_in_dutch(QStringLiteral("No space left on device"));
        if (code == std::errc::no_such_file_or_directory)
            return failure_in_dutch(QStringLiteral("No such file or directory"));
    }
    const QString message = QString::fromUtf8(failure.what());
    const bool ours = dynamic_cast<const ValueError*>(&failure) ||
                      dynamic_cast<const TypeError*>(&failure) ||
                      dynamic_cast<const MissingEntryError*>(&failure);
    if (!ours) {
        // Not our own: its text is the library's, whatever it says.
        const QString dutch = failure_in_dutch(message);
        // An unchanged result means that nothing was recognised, so foreign text would reach the
        // user as it is; the general message takes its place.
        if (dutch != message) return dutch;
        diagnostic_log().warn("failure shown to the user as unknown: {}", message.toStdString());
        return QStringLiteral("een onbekende fout (de technische melding staat in het logboek)");
    }
    return failure_in_dutch(message);
}

// A reason starting with a capital becomes a sentence of its own; otherwise it is joined on:
// "Opslaan mislukt" and "de schijf is vol" give "Opslaan mislukt, want de schijf is vol." Pass
// what_failed without a full stop, as one is added here.
QString with_reason(const QString& what_failed, const QString& reason) {
    QString r = reason.trimmed();
    if (r.isEmpty()) return what_failed + QLatin1Char('.');
    const bool sentence = r.front().isUpper();
    if (!r.endsWith(QLatin1Char('.'))) r += QLatin1Char('.');
    return sentence ? what_failed + QStringLiteral(". ") + r
                    : what_failed + QStringLiteral(", want ") + r;
}

// Removing before prepending moves a known file to the front without a duplicate: a, b, c with
// file b and keep 2 gives b, a. The list is a copy, so the caller must store the result; keep must
// not be negative.
QStringList with_recent(QStringList files, const QString& file, int keep) {
    files.removeAll(file);
    files.prepend(file);
    while (files.size() > keep) files.removeLast();
    return files;
}

}  // namespace slik::screens
