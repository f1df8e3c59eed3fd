#pragma once

#include <QStackedWidget>
#include <QString>

#include <vector>

namespace slik::screens {

/// Switches between screens addressed by name; exactly one is shown. Switching keeps every
/// screen's state.
class ScreenManager final : public QStackedWidget {
    Q_OBJECT
public:
    explicit ScreenManager(QWidget* parent = nullptr);

    /// Adds a screen under a name; the first one added is the one shown.
    void add_screen(const QString& name, QWidget* screen);
    /// Shows the named screen. An unknown name is a programming error (MissingEntryError).
    void set_current(const QString& name);
    /// The name of the screen shown now; empty before any screen was added.
    QString current() const;
    QWidget* screen(const QString& name) const;
    const std::vector<QString>& names() const { return names_; }

signals:
    void screen_changed(const QString& name);

private:
    std::vector<QString> names_;
};

}  // namespace slik::screens
