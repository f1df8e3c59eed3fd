#pragma once

#include <QString>

namespace slik::ui {

/// Turns label markup into Qt rich text. Understood: "[b]…[/b]", "[i]…[/i]", "[u]…[/u]" and
/// "[color=RRGGBB]…[/color]" (six hex digits, optionally after "#"); a line break becomes a
/// line break. Everything else, unknown tags included, is escaped and shown as written, so a
/// user's text can never become markup. Tags left open are closed at the end; a closing tag
/// with nothing open is dropped.
QString markup_to_html(const QString& markup);

/// Escapes plain text for rich-text display, keeping runs of spaces and line breaks.
QString plain_to_html(const QString& text);

/// The text a user reads: markup tags removed, everything else kept.
QString strip_markup(const QString& markup);

}  // namespace slik::ui
