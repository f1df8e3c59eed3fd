/*
 * Draws a rounded track and over it a fill as wide as the value's share of the maximum; each
 * setter clamps its input and requests a repaint, so painting can rely on a value within range.
 */
#include "screens/ui/progress_bar.hpp"

#include <QPainter>

#include <algorithm>

namespace slik::ui {

ProgressBar::ProgressBar(double maximum, QWidget* parent)
    : QWidget(parent), maximum_(std::max(0.0, maximum)) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void ProgressBar::set_value(double value) {
    value_ = std::clamp(value, 0.0, maximum_);
    update();
}

void ProgressBar::set_maximum(double maximum) {
    maximum_ = std::max(0.0, maximum);
    value_ = std::min(value_, maximum_);
    update();
}

void ProgressBar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double bar_h = std::min<double>(height(), 24.0);
    const QRectF track(0, (height() - bar_h) / 2.0, width(), bar_h);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(70, 70, 70));
    p.drawRoundedRect(track, bar_h / 2, bar_h / 2);
    const double share = maximum_ > 0 ? value_ / maximum_ : 0.0;
    if (share > 0) {
        QRectF fill = track;
        // The fill is at least as wide as it is high, so its round ends keep their shape: 5% of a
        // 200 px track is 10 px, drawn as 24 in a bar 24 px high.
        fill.setWidth(std::max(bar_h, track.width() * share));
        p.setBrush(QColor(51, 164, 223));
        p.drawRoundedRect(fill, bar_h / 2, bar_h / 2);
    }
}

}  // namespace slik::ui
