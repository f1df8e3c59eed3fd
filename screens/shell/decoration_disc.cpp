#include "screens/shell/decoration_disc.hpp"

#include "screens/ui/drawing_layer.hpp"

#include <QPainter>

namespace slik::screens {

DecorationDisc::DecorationDisc(QSize window, QPointF centre, double radius, int circles,
                               QWidget* parent)
    : QWidget(parent), picture_(window, QImage::Format_ARGB32_Premultiplied) {
    setObjectName(QStringLiteral("decoration_disc"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    picture_.fill(Qt::transparent);
    ui::DrawingLayer layer;
    for (int i = 0; i < circles; ++i)
        layer.add_circle(centre, radius - 0.5 * i, 1.0, {1, 1, 1, 1});
    QPainter painter(&picture_);
    painter.setRenderHint(QPainter::Antialiasing);
    layer.paint(painter, window.height());
}

void DecorationDisc::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.drawImage(QPoint(0, height() - picture_.height()), picture_);
}

}  // namespace slik::screens
