#include "screens/shell/first_frame_probe.hpp"

#include <QCoreApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>

#include <cstdio>

namespace slik::screens {

FirstFrameProbe::FirstFrameProbe(QWidget& window) : QObject(&window) {
    if (qEnvironmentVariableIsSet(variable)) window.installEventFilter(this);
}

bool FirstFrameProbe::eventFilter(QObject* watched, QEvent* event) {
    if (!seen_ && event->type() == QEvent::Paint) {
        seen_ = true;
        // Reported from the next pass of the loop, after the frame has been painted whole.
        QTimer::singleShot(0, this, [] {
            std::fputs(line, stdout);
            std::fputc('\n', stdout);
            std::fflush(stdout);
            QCoreApplication::quit();
        });
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace slik::screens
