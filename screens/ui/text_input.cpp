/*
 * Extends a line edit with a filter, a font size and a background colour. The filter patterns
 * serve both the stand-alone check and the validator that limits typing, so the two go by the same
 * rule; the colour goes through a style sheet that is rebuilt on each change.
 */
#include "screens/ui/text_input.hpp"

#include <QRegularExpression>
#include <QValidator>

namespace slik::ui {

namespace {
// The patterns also fit unfinished input: a lone minus sign passes whole_number and a lone point
// passes decimal, so a text that passes need not be a number yet.
QString pattern(InputFilter filter) {
    switch (filter) {
    case InputFilter::whole_number: return QStringLiteral("-?[0-9]*");
    case InputFilter::digits: return QStringLiteral("[0-9]*");
    case InputFilter::decimal: return QStringLiteral("[0-9]*\\.?[0-9]*");
    case InputFilter::none: break;
    }
    return QStringLiteral(".*");
}
}  // namespace

bool filter_accepts(InputFilter filter, const QString& text) {
    // Anchoring demands a match of the whole text; without it, 12a would pass as digits.
    const QRegularExpression re(QRegularExpression::anchoredPattern(pattern(filter)));
    return re.match(text).hasMatch();
}

TextInput::TextInput(QWidget* parent) : QLineEdit(parent) {
    setFrame(false);
    setTextMargins(4, 0, 4, 0);
    restyle();
}

void TextInput::set_filter(InputFilter filter) {
    filter_ = filter;
    if (filter == InputFilter::none) {
        setValidator(nullptr);
        return;
    }
    setValidator(new QRegularExpressionValidator(
        QRegularExpression(QRegularExpression::anchoredPattern(pattern(filter))), this));
}

void TextInput::set_font_px(int px) {
    QFont f = font();
    // Qt takes only pixel sizes above zero.
    f.setPixelSize(std::max(1, px));
    setFont(f);
}

void TextInput::set_background(Rgba colour) {
    background_ = colour;
    restyle();
}

void TextInput::restyle() {
    const QColor c = background_.to_qcolor();
    setStyleSheet(QStringLiteral("QLineEdit { background: rgba(%1,%2,%3,%4); color: black;"
                                 " border: 1px solid #b8b8b8; padding: 0px; }"
                                 " QLineEdit:focus { border: 1px solid #33a4df; }")
                      .arg(c.red())
                      .arg(c.green())
                      .arg(c.blue())
                      .arg(c.alpha()));
}

}  // namespace slik::ui
