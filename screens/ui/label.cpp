/*
 * The label keeps its source text in raw_ and derives what QLabel shows from it, so changing the
 * text, markup, wrapping or alignment goes through render. Moving, resizing or showing the label
 * recomputes its content margins, which hold wrapped text within the parent's sides. Those margins
 * also enter QLabel's height calculation, so the measuring code has to subtract or clear them.
 */
#include "screens/ui/label.hpp"

#include "screens/ui/markup.hpp"

#include <QFontMetrics>

#include <algorithm>

namespace slik::ui {

Label::Label(const QString& text, QWidget* parent) : QLabel(parent), raw_(text) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setTextFormat(Qt::RichText);
    setAutoFillBackground(false);
    set_colour(colour_);
    render();
}

void Label::set_text(const QString& text) {
    raw_ = text;
    render();
}

void Label::set_markup(bool on) {
    markup_ = on;
    render();
}

void Label::set_font_px(int px) {
    QFont f = font();
    f.setPixelSize(std::max(1, px));
    setFont(f);
}

int Label::font_px() const { return font().pixelSize(); }

void Label::set_colour(Rgba colour) {
    colour_ = colour;
    QPalette p = palette();
    p.setColor(QPalette::WindowText, colour.to_qcolor());
    p.setColor(QPalette::Text, colour.to_qcolor());
    setPalette(p);
}

void Label::set_bold(bool on) {
    QFont f = font();
    f.setBold(on);
    setFont(f);
}

void Label::set_wrap(bool on) {
    wrap_ = on;
    setWordWrap(on);
    render();
    // Turning wrapping off must also clear the margins left from wrapping, which this call does.
    fit_inside_window();
}

void Label::set_alignment(HAlign h, VAlign v) {
    halign_ = h;
    valign_ = v;
    render();
}

void Label::render() {
    setText(markup_ ? markup_to_html(raw_) : plain_to_html(raw_));
    Qt::Alignment a;
    if (!wrap_) {
        // The chosen alignment is kept but has no effect until wrapping is on.
        a = Qt::AlignCenter;
    } else {
        a |= halign_ == HAlign::left    ? Qt::AlignLeft
             : halign_ == HAlign::right ? Qt::AlignRight
                                        : Qt::AlignHCenter;
        a |= valign_ == VAlign::top      ? Qt::AlignTop
             : valign_ == VAlign::bottom ? Qt::AlignBottom
                                         : Qt::AlignVCenter;
    }
    setAlignment(a);
}

int Label::text_height() const {
    const QMargins m = contentsMargins();
    return heightForWidth(width()) - m.top() - m.bottom();
}

int Label::line_height() const { return QFontMetrics(font()).lineSpacing(); }

// Overrides the wrapping and alignment set earlier. The margins are cleared before measuring
// because heightForWidth would add them; with bottom 500 and text 60 high, the top lands at 440.
void Label::place_by_left_and_bottom(int left, int bottom, int wrap_width) {
    wrap_ = true;
    setWordWrap(true);
    halign_ = HAlign::left;
    valign_ = VAlign::bottom;
    render();
    setContentsMargins(0, 0, 0, 0);
    const int h = heightForWidth(std::max(1, wrap_width));
    setGeometry(left, bottom - h, std::max(1, wrap_width), h);
}

// The margins depend on position as well as size. A change of the parent's size alone does not
// arrive here; the label itself must be moved or resized.
void Label::moveEvent(QMoveEvent* event) {
    QLabel::moveEvent(event);
    fit_inside_window();
}

void Label::showEvent(QShowEvent* event) {
    QLabel::showEvent(event);
    fit_inside_window();
}

void Label::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    fit_inside_window();
}

// A box that reaches past the window's side (a label given no box is as wide as the whole
// window) would wrap its text where nobody can read it; the text wraps at the visible edge.
// Vertically the box stays as placed, so that the text keeps its centre.
void Label::fit_inside_window() {
    QWidget* host = parentWidget();
    if (!host || !wrap_) {
        setContentsMargins(0, 0, 0, 0);
        return;
    }
    const int edge = std::max(4, host->width() / 100);
    const QRect g = geometry();
    const int left = std::max(0, -g.left() + edge);
    // With a parent 1000 wide and a label from -100 to 1099, edge is 10 and both margins become
    // 110, so the text runs from 10 to 989.
    const int right = std::max(0, g.right() - (host->width() - 1) + edge);
    // When the margins would leave no room for text, those already in force stay.
    if (left + right >= g.width()) return;
    setContentsMargins(g.left() < 0 ? left : 0, 0, g.right() >= host->width() ? right : 0, 0);
}

}  // namespace slik::ui
