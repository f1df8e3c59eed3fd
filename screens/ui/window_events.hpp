#pragma once

#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QSize>

class QWidget;

namespace slik::ui {

/// Reports what happens to a top-level window as a whole: pointer movements over any of
/// its widgets (with or without a button held), size changes, and minimising or maximising.
class WindowEvents final : public QObject {
    Q_OBJECT
public:
    /// Watches `window`; the object belongs to `owner` (the window when none is given).
    explicit WindowEvents(QWidget* window, QObject* owner = nullptr);
    ~WindowEvents() override;

    QWidget* window() const { return window_; }
    /// The last pointer position seen, in window pixels from the top-left corner.
    QPoint pointer() const { return pointer_; }

signals:
    void pointer_moved(QPoint window_pos);
    void resized(QSize size);
    void window_state_changed(Qt::WindowStates states);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QWidget> window_;
    QPoint pointer_;
    const QEvent* last_move_ = nullptr;
    quint64 last_timestamp_ = 0;
};

/// The widget's rectangle in its window's pixels, from the window's top-left corner: what
/// a position reported by WindowEvents is tested against.
QRect window_rect(const QWidget& widget);

}  // namespace slik::ui
