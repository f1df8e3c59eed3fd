#include "screens/shell/decoration_disc.hpp"

#include <QPainter>

#include <cmath>

namespace slik::screens {

DecorationDisc::Picture DecorationDisc::draw(QSize window, QPointF centre, double radius,
                                             int circles) {
    QImage picture(window, QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::transparent);
    // Without anti-aliasing the 1 px rings, half a pixel apart, close into one even disc.
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setPen(QPen(Qt::white, 1.0));
    painter.setBrush(Qt::NoBrush);
    const QPointF at(centre.x(), window.height() - centre.y());
    double largest = 0;
    for (int i = 0; i < circles; ++i) {
        const double r = std::abs(radius - 0.5 * i);
        largest = std::max(largest, r);
        painter.drawEllipse(at, r, r);
    }
    painter.end();
    const int reach = static_cast<int>(std::ceil(largest)) + 2;
    const QRect around(static_cast<int>(std::floor(at.x())) - reach,
                       static_cast<int>(std::floor(at.y())) - reach, 2 * reach + 1, 2 * reach + 1);
    const QRect drawn = circles > 0 ? around.intersected(picture.rect()) : QRect();
    return {std::move(picture), drawn};
}

DecorationDisc::DecorationDisc(QSize window, QPointF centre, double radius, int circles,
                               QWidget* parent)
    : DecorationDisc(draw(window, centre, radius, circles), parent) {}

DecorationDisc::DecorationDisc(Picture picture, QWidget* parent)
    : QWidget(parent), picture_(std::move(picture.image)), drawn_(picture.drawn) {
    setObjectName(QStringLiteral("decoration_disc"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void DecorationDisc::paintEvent(QPaintEvent*) {
    if (drawn_.isEmpty()) return;
    QPainter painter(this);
    const QPoint origin(0, height() - picture_.height());
    painter.drawImage(drawn_.topLeft() + origin, picture_, drawn_);
}

}  // namespace slik::screens
