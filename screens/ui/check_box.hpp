#pragma once

#include "screens/ui/placement.hpp"

#include <QAbstractButton>

namespace slik::ui {

/// A tick box in a colour, drawn at the centre of its (possibly much larger) clickable box.
/// `toggled` reports every change. Tab reaches it; Space and Enter tick and untick it.
class CheckBox final : public QAbstractButton {
    Q_OBJECT
public:
    explicit CheckBox(QWidget* parent = nullptr);
    void set_colour(Rgba colour);
    Rgba colour() const { return colour_; }
    QSize sizeHint() const override { return {24, 24}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    bool hitButton(const QPoint& pos) const override { return rect().contains(pos); }

private:
    Rgba colour_{1, 1, 1, 1};
};

}  // namespace slik::ui
