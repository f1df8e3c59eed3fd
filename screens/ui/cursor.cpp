/*
 * Keeps one application-wide override cursor in step with the shape last requested. That shape is
 * remembered separately, so reading it back does not involve Qt.
 */
#include "screens/ui/cursor.hpp"

#include <QCursor>
#include <QGuiApplication>

namespace slik::ui {

namespace {
CursorShape current = CursorShape::arrow;

Qt::CursorShape qt_shape(CursorShape shape) {
    switch (shape) {
    case CursorShape::wait: return Qt::WaitCursor;
    case CursorShape::hand: return Qt::PointingHandCursor;
    case CursorShape::ibeam: return Qt::IBeamCursor;
    case CursorShape::crosshair: return Qt::CrossCursor;
    case CursorShape::arrow: break;
    }
    return Qt::ArrowCursor;
}
}  // namespace

void set_system_cursor(CursorShape shape) {
    current = shape;
    // Qt stacks override cursors. Replacing the top entry when there is one keeps repeated calls
    // from growing the stack.
    if (QGuiApplication::overrideCursor())
        QGuiApplication::changeOverrideCursor(QCursor(qt_shape(shape)));
    else
        QGuiApplication::setOverrideCursor(QCursor(qt_shape(shape)));
}

CursorShape system_cursor() { return current; }

}  // namespace slik::ui
