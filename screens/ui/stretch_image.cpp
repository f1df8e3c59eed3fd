/*
 * Paints an image into the widget's box, filled or with its ratio kept. The setters replace the
 * picture and record whether it was decoded for the widget's size; resizing decodes only such a
 * picture again, while others are scaled at painting.
 */
#include "screens/ui/stretch_image.hpp"

#include "screens/ui/keyboard.hpp"

#include "screens/ui/image_cache.hpp"

#include <QPainter>

namespace slik::ui {

StretchImage::StretchImage(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void StretchImage::set_source(const QString& path, bool use_cache) {
    source_ = path;
    image_ = load_image(path, use_cache);
    decoded_at_size_ = false;
    update();
}

void StretchImage::set_image(QImage image) {
    source_.clear();
    image_ = std::move(image);
    decoded_at_size_ = false;
    update();
}

void StretchImage::set_image_at_size(const QString& path, QImage image) {
    source_ = path;
    image_ = std::move(image);
    decoded_at_size_ = true;
    update();
}

void StretchImage::resizeEvent(QResizeEvent*) {
    // Only set_image_at_size sets this flag, so source_ names the file to decode here.
    if (decoded_at_size_ && !image_.isNull() && image_.size() != size())
        image_ = load_image_at(source_, size());
}

void StretchImage::set_fit(Fit fit) {
    fit_ = fit;
    update();
}

void StretchImage::set_opacity(double opacity) {
    opacity_ = std::clamp(opacity, 0.0, 1.0);
    update();
}

QRectF StretchImage::displayed_rect() const {
    if (fit_ == Fit::fill || image_.isNull()) return QRectF(rect());
    // A 200 by 100 image in a 100 by 100 box becomes 100 by 50, drawn 25 px from the top.
    QSizeF s = QSizeF(image_.size()).scaled(QSizeF(size()), Qt::KeepAspectRatio);
    return {(width() - s.width()) / 2.0, (height() - s.height()) / 2.0, s.width(), s.height()};
}

void StretchImage::paintEvent(QPaintEvent*) {
    if (image_.isNull() || opacity_ <= 0.0) return;
    QPainter p(this);
    p.setOpacity(opacity_);
    const QRectF target = displayed_rect();
    // At its own size the image is drawn unscaled, which keeps it sharp.
    if (target.size() == QSizeF(image_.size())) {
        p.drawImage(target.topLeft(), image_);
    } else {
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(target, image_);
    }
    // A picture that takes the keyboard (a row of cards) shows when it has it.
    if (hasFocus()) {
        // The focus mark stays fully visible on a faded picture.
        p.setOpacity(1.0);
        draw_focus_mark(p, target.toAlignedRect());
    }
}

}  // namespace slik::ui
