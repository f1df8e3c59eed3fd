#include "screens/shell/decoration_disc.hpp"

#include <QPainter>

#include <cmath>
#include <future>
#include <vector>

namespace slik::screens {

DecorationDisc::Picture DecorationDisc::draw(QSize window, QPointF centre, double radius,
                                             int circles, double pixel_ratio) {
    const double ratio = std::max(1.0, pixel_ratio);
    const QPointF at(centre.x(), window.height() - centre.y());
    double largest = 0;
    for (int i = 0; i < circles; ++i) largest = std::max(largest, std::abs(radius - 0.5 * i));
    // Only the square around the largest circle is drawn: the rest of the window stays clear.
    const int reach = static_cast<int>(std::ceil(largest)) + 2;
    const QRect around(static_cast<int>(std::floor(at.x())) - reach,
                       static_cast<int>(std::floor(at.y())) - reach, 2 * reach + 1, 2 * reach + 1);
    const QRect drawn = circles > 0 ? around.intersected(QRect(QPoint(), window)) : QRect();
    if (drawn.isEmpty()) return {};
    // Without anti-aliasing the 1 px rings, half a pixel apart, close into one even disc.
    const auto rings = [&](int first, int step) {
        QImage part(drawn.size() * ratio, QImage::Format_ARGB32_Premultiplied);
        part.setDevicePixelRatio(ratio);
        part.fill(Qt::transparent);
        QPainter painter(&part);
        painter.translate(-drawn.topLeft());
        painter.setRenderHint(QPainter::Antialiasing, false);
        painter.setPen(QPen(Qt::white, 1.0));
        painter.setBrush(Qt::NoBrush);
        for (int i = first; i < circles; i += step) {
            const double r = std::abs(radius - 0.5 * i);
            painter.drawEllipse(at, r, r);
        }
        // On a scaled screen the rings, a device pixel apart, leave no gap to fill; the outer
        // edge is drawn once more, smooth, where the plain rings would show their steps.
        if (ratio > 1.0 && circles > 0) {
            painter.setRenderHint(QPainter::Antialiasing, true);
            painter.drawEllipse(at, std::abs(radius), std::abs(radius));
        }
        return part;
    };
    // Hundreds of rings take longer than the rest of the start page: they are drawn in parts
    // beside each other. Every pixel a ring sets is opaque white, so laying the parts over
    // each other gives exactly the pixels of all rings drawn in one picture.
    constexpr int parts = 4;
    std::vector<std::future<QImage>> others;
    for (int p = 1; p < parts; ++p)
        others.push_back(std::async(std::launch::async, rings, p, parts));
    QImage picture = rings(0, parts);
    QPainter painter(&picture);
    for (auto& other : others) painter.drawImage(QPointF(0, 0), other.get());
    painter.end();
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
