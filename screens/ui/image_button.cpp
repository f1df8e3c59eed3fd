/*
 * Draws a button as a picture, a standard grey or a plain colour, with wrapped text on top. The
 * setters store a property and ask for a repaint; painting goes from background to outline, focus
 * mark and text. The scaled and tinted pictures are cached for one size, and a setter that changes
 * a picture or the tint has to empty that cache. Pressing and its signals come from
 * QAbstractButton.
 */
#include "screens/ui/image_button.hpp"

#include "screens/ui/image_cache.hpp"
#include "screens/ui/keyboard.hpp"
#include "screens/ui/markup.hpp"

#include <QAbstractTextDocumentLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QPen>
#include <QTextDocument>

namespace slik::ui {

namespace {
// The standard look: a flat grey that turns blue while held.
const QColor standard_up(88, 88, 88);
const QColor standard_down(51, 164, 223);

// Scales each colour part of the base: 88 with a tint of 0.5 gives 44. The alpha is the tint's
// alone, clamped because Qt makes an invalid colour of one outside 0 to 1.
QColor multiply(const QColor& base, const Rgba& tint) {
    return QColor::fromRgbF(base.redF() * static_cast<float>(tint.r),
                            base.greenF() * static_cast<float>(tint.g),
                            base.blueF() * static_cast<float>(tint.b),
                            static_cast<float>(std::clamp(tint.a, 0.0, 1.0)));
}
}  // namespace

ImageButton::ImageButton(const QString& text, QWidget* parent) : QAbstractButton(parent) {
    setText(text);
    // Tab only: a click leaves the focus where the user was typing.
    setFocusPolicy(Qt::TabFocus);
}

void ImageButton::keyPressEvent(QKeyEvent* event) {
    const auto space = enter_as_space(*event);
    QAbstractButton::keyPressEvent(space ? space.get() : event);
    // Qt reads the accepted flag of the original event, so the substitute's is copied to it.
    if (space) event->setAccepted(space->isAccepted());
}

void ImageButton::keyReleaseEvent(QKeyEvent* event) {
    const auto space = enter_as_space(*event);
    QAbstractButton::keyReleaseEvent(space ? space.get() : event);
    if (space) event->setAccepted(space->isAccepted());
}

void ImageButton::set_background_image(const QString& path, bool use_cache) {
    look_ = Look::image;
    image_path_ = path;
    image_ = load_image(path, use_cache);
    // An invalid size equals no widget's size, so the next painting in the image look builds the
    // pictures anew.
    cached_size_ = QSize();
    update();
}

// Leaves the look as it is: the pressed picture shows only in the image look with a background
// picture loaded.
void ImageButton::set_pressed_image(const QString& path, bool use_cache) {
    pressed_image_ = load_image(path, use_cache);
    cached_size_ = QSize();
    update();
}

void ImageButton::set_standard_look() {
    look_ = Look::standard;
    update();
}

void ImageButton::set_plain_look() {
    look_ = Look::plain;
    update();
}

void ImageButton::set_tint(Rgba tint) {
    // An unchanged tint keeps the cached pictures, which are costly to scale.
    if (tint == tint_) return;
    tint_ = tint;
    cached_size_ = QSize();
    update();
}

void ImageButton::set_text_colour(Rgba colour) {
    text_colour_ = colour;
    update();
}

void ImageButton::set_font_px(int px) {
    QFont f = font();
    // Qt refuses a pixel size of zero or less.
    f.setPixelSize(std::max(1, px));
    setFont(f);
    update();
}

// Gives -1 while the font's size is set in points.
int ImageButton::font_px() const { return font().pixelSize(); }

void ImageButton::set_markup(bool on) {
    markup_ = on;
    update();
}

void ImageButton::set_text_alignment(HAlign h, VAlign v) {
    halign_ = h;
    valign_ = v;
    update();
}

void ImageButton::set_outline(std::optional<Rgba> colour) {
    outline_ = colour;
    update();
}

QSize ImageButton::sizeHint() const { return {100, 30}; }

const QImage& ImageButton::tinted_background(bool down) {
    if (cached_size_ != size()) {
        const QColor colour = tint_.to_qcolor();
        auto make = [&](const QImage& source) {
            return tinted(source.scaled(size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation),
                          colour);
        };
        cached_tinted_ = make(image_);
        // Without a pressed picture both states share one image, and holding the button changes
        // nothing in the background.
        cached_tinted_down_ = pressed_image_.isNull() ? cached_tinted_ : make(pressed_image_);
        cached_size_ = size();
    }
    return down ? cached_tinted_down_ : cached_tinted_;
}

void ImageButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const bool down = isDown();
    // An image look whose picture is null falls through to the plain fill in the tint, without an
    // outline.
    if (look_ == Look::image && !image_.isNull()) {
        p.drawImage(0, 0, tinted_background(down));
    } else if (look_ == Look::standard) {
        p.fillRect(rect(), multiply(down ? standard_down : standard_up, tint_));
    } else {
        p.fillRect(rect(), tint_.to_qcolor());
    }
    if (outline_ && look_ != Look::image) {
        p.setPen(QPen(outline_->to_qcolor(), 1));
        p.setBrush(Qt::NoBrush);
        // A one-pixel pen draws the right and bottom lines just past the rectangle, so it is made
        // one smaller to stay inside the widget.
        p.drawRect(rect().adjusted(0, 0, -1, -1));
    }
    // Comes before the return for empty text, so that a button without text shows its focus too.
    if (hasFocus()) draw_focus_mark(p, rect());
    if (text().isEmpty()) return;

    QTextDocument doc;
    doc.setDocumentMargin(2);
    doc.setDefaultFont(font());
    QTextOption option;
    option.setWrapMode(QTextOption::WordWrap);
    option.setAlignment(halign_ == HAlign::left    ? Qt::AlignLeft
                        : halign_ == HAlign::right ? Qt::AlignRight
                                                   : Qt::AlignHCenter);
    doc.setDefaultTextOption(option);
    doc.setHtml(markup_ ? markup_to_html(text()) : plain_to_html(text()));
    // The width decides where lines wrap, so it has to be set before the height is read.
    doc.setTextWidth(width());
    const double h = doc.size().height();
    // Text 30 high in a button of 50 starts at 10, or at 0 for top and 20 for bottom. Text taller
    // than the button gets a negative start and loses as much above as below.
    double top = (height() - h) / 2.0;
    if (valign_ == VAlign::top) top = 0;
    if (valign_ == VAlign::bottom) top = height() - h;
    QAbstractTextDocumentLayout::PaintContext ctx;
    ctx.palette.setColor(QPalette::Text, text_colour_.to_qcolor());
    p.translate(0, top);
    doc.documentLayout()->draw(&p, ctx);
}

}  // namespace slik::ui
