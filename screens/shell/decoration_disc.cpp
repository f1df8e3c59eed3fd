#include "screens/shell/decoration_disc.hpp"

#include <QPainter>

#include <cmath>

namespace slik::screens {

DecorationDisc::DecorationDisc(QSize window, QPointF centre, double radius, int circles,
                               QWidget* parent)
    : QWidget(parent), picture_(window, QImage::Format_ARGB32_Premultiplied) {
    setObjectName(QStringLiteral("decoration_disc"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    picture_.fill(Qt::transparent);
    // Without anti-aliasing the 1 px rings, half a pixel apart, close into one even disc.
    QPainter painter(&picture_);
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setPen(QPen(Qt::white, 1.0));
    painter.setBrush(Qt::NoBrush);
    const QPointF at(centre.x(), window.height() - centre.y());
    for (int i = 0; i < circles; ++i) {
        const double r = std::abs(radius - 0.5 * i);
        painter.drawEllipse(at, r, r);
    }
}

void DecorationDisc::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.drawImage(QPoint(0, height() - picture_.height()), picture_);
}

}  // namespace slik::screens
