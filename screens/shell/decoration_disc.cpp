#include "screens/shell/decoration_disc.hpp"

#include <QPainter>

#include <cmath>

namespace slik::screens {

DecorationDisc::Picture DecorationDisc::draw(QSize window, QPointF centre, double radius,
                                             int circles) {
    const QPointF at(centre.x(), window.height() - centre.y());
    double largest = 0;
    for (int i = 0; i < circles; ++i) largest = std::max(largest, std::abs(radius - 0.5 * i));
    // Only the square around the largest circle is drawn: the rest of the window stays clear.
    const int reach = static_cast<int>(std::ceil(largest)) + 2;
    const QRect around(static_cast<int>(std::floor(at.x())) - reach,
                       static_cast<int>(std::floor(at.y())) - reach, 2 * reach + 1, 2 * reach + 1);
    const QRect drawn = circles > 0 ? around.intersected(QRect(QPoint(), window)) : QRect();
    if (drawn.isEmpty()) return {};
    QImage picture(drawn.size(), QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::transparent);
    // Without anti-aliasing the 1 px rings, half a pixel apart, close into one even disc.
    QPainter painter(&picture);
    painter.translate(-drawn.topLeft());
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setPen(QPen(Qt::white, 1.0));
    painter.setBrush(Qt::NoBrush);
    for (int i = 0; i < circles; ++i) {
        const double r = std::abs(radius - 0.5 * i);
        painter.drawEllipse(at, r, r);
    }
    return {std::move(picture), drawn, window.height()};
}

DecorationDisc::DecorationDisc(QSize window, QPointF centre, double radius, int circles,
                               QWidget* parent)
    : DecorationDisc(draw(window, centre, radius, circles), parent) {}

DecorationDisc::DecorationDisc(Picture picture, QWidget* parent)
    : QWidget(parent),
      picture_(std::move(picture.image)),
      drawn_(picture.drawn),
      window_height_(picture.window_height) {
    setObjectName(QStringLiteral("decoration_disc"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void DecorationDisc::paintEvent(QPaintEvent*) {
    if (picture_.isNull()) return;
    QPainter painter(this);
    // Measured from the bottom edge, as the window was when the disc was drawn.
    painter.drawImage(drawn_.topLeft() + QPoint(0, height() - window_height_), picture_);
}

}  // namespace slik::screens
