#pragma once

#include <QString>
#include <QStringList>

#include <functional>

class QWidget;

namespace slik::ui {

/// A question that stops the user before something that cannot be undone: a title, the
/// sentence that says what would be lost, and the choices as their buttons say them.
struct Question {
    QString title;
    QString text;
    QStringList choices;
    /// The choice Enter takes and the one Escape and the window's close button take: the
    /// safe one.
    int safe_choice = 0;
};

/// Asks and returns the index of the choice taken. Tests put in their own.
using Asker = std::function<int(QWidget* parent, const Question& question)>;

/// A modal message box in Dutch, the safe choice as its default and escape button.
Asker default_asker();

}  // namespace slik::ui
