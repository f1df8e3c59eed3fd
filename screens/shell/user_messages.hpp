#pragma once

#include <QString>
#include <QStringList>

#include <exception>

namespace slik::screens {

/// What went wrong, as a Dutch clause a popup can end its sentence with. Our own errors carry
/// Dutch messages and pass as they are; what a library or the system says (a parse error of
/// the JSON library, "Permission denied", "No space left on device") becomes the Dutch for
/// it, and anything not known is "een onbekende fout" with the original on the diagnostic log,
/// never the library's own words.
QString failure_in_dutch(const std::exception& failure);
/// The same for a message text.
QString failure_in_dutch(const QString& message);

/// Ends a sentence that says what failed ("Het bestand X is niet geschreven") with the
/// reason: ", want " and a clause, or a sentence of its own when the reason is one.
QString with_reason(const QString& what_failed, const QString& reason);

/// The newest first, without doubles, at most `keep`: the list after `file` was used.
QStringList with_recent(QStringList files, const QString& file, int keep = 8);

}  // namespace slik::screens
