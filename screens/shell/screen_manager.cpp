/*
 * Keeps a list of names beside the pages of a QStackedWidget, so that position i in names_ belongs
 * to the page at index i. Adding a screen appends to both, and a look-up searches the names and
 * uses the position it finds as the page index.
 */
#include "screens/shell/screen_manager.hpp"

#include "common/errors.hpp"

#include <algorithm>

namespace slik::screens {

ScreenManager::ScreenManager(QWidget* parent) : QStackedWidget(parent) {
    setObjectName(QStringLiteral("screen_manager"));
}

void ScreenManager::add_screen(const QString& name, QWidget* screen) {
    screen->setObjectName(name);
    names_.push_back(name);
    addWidget(screen);
}

void ScreenManager::set_current(const QString& name) {
    const auto it = std::find(names_.begin(), names_.end(), name);
    if (it == names_.end())
        throw MissingEntryError("Geen scherm met de naam " + name.toStdString());
    const int index = static_cast<int>(it - names_.begin());
    // Asking for the screen that is already shown emits no screen_changed.
    if (index == currentIndex()) return;
    setCurrentIndex(index);
    emit screen_changed(name);
}

QString ScreenManager::current() const {
    const int index = currentIndex();
    if (index < 0 || index >= static_cast<int>(names_.size())) return {};
    return names_[static_cast<std::size_t>(index)];
}

QWidget* ScreenManager::screen(const QString& name) const {
    const auto it = std::find(names_.begin(), names_.end(), name);
    return it == names_.end() ? nullptr : widget(static_cast<int>(it - names_.begin()));
}

}  // namespace slik::screens
