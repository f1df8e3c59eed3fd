/*
 * Paints a tick box and lets Enter work it as Space does. The checked state, the toggling and the
 * signals come from QAbstractButton; this code adds the key translation and a painting that reads
 * state and colour afresh each time.
 */
#include "screens/ui/check_box.hpp"

#include "screens/ui/keyboard.hpp"

#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>

namespace slik::ui {

CheckBox::CheckBox(QWidget* parent) : QAbstractButton(parent) {
    setCheckable(true);
    setFocusPolicy(Qt::TabFocus);
}

void CheckBox::keyPressEvent(QKeyEvent* event) {
    const auto space = enter_as_space(*event);
    QAbstractButton::keyPressEvent(space ? space.get() : event);
    // The base class judged the substitute event, so its verdict is copied back: Qt looks at the
    // original to decide whether the key goes on to the parent.
    if (space) event->setAccepted(space->isAccepted());
}

void CheckBox::keyReleaseEvent(QKeyEvent* event) {
    const auto space = enter_as_space(*event);
    QAbstractButton::keyReleaseEvent(space ? space.get() : event);
    if (space) event->setAccepted(space->isAccepted());
}

void CheckBox::set_colour(Rgba colour) {
    colour_ = colour;
    update();
}

void CheckBox::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // A 24 by 24 widget gets a side of 16.8, a 10 by 10 one gets 8 rather than 7.
    const double side = std::max(8.0, std::min(width(), height()) * 0.7);
    const QRectF box(width() / 2.0 - side / 2.0, height() / 2.0 - side / 2.0, side, side);
    const QColor c = colour_.to_qcolor();
    p.setPen(QPen(c, std::max(1.5, side / 12.0)));
    p.setBrush(Qt::white);
    p.drawRoundedRect(box, side / 8.0, side / 8.0);
    if (isChecked()) {
        QPainterPath tick;
        tick.moveTo(box.left() + side * 0.2, box.top() + side * 0.52);
        tick.lineTo(box.left() + side * 0.42, box.top() + side * 0.75);
        tick.lineTo(box.left() + side * 0.8, box.top() + side * 0.28);
        p.setPen(QPen(c, std::max(2.0, side / 7.0), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(Qt::NoBrush);
        p.drawPath(tick);
    }
    if (hasFocus()) draw_focus_mark(p, box.toAlignedRect().adjusted(-4, -4, 4, 4));
}

}  // namespace slik::ui
