#include "screens/ui/text_input.hpp"

#include <QFocusEvent>
#include <QLabel>
#include <QRegularExpression>
#include <QTimer>
#include <QValidator>

#include <algorithm>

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

// The label lives beside the input in the same parent, not inside it: it must not be
// clipped to the input's small box.
TextInput::~TextInput() { delete refusal_label_; }

QLabel* TextInput::refusal_label() const { return refusal_label_; }

void TextInput::show_refusal(const QString& reason) {
    if (reason == refusal_) return;
    refusal_ = reason;
    setAccessibleDescription(reason);
    setToolTip(reason);
    restyle();
    if (reason.isEmpty()) {
        delete refusal_label_;
        return;
    }
    if (!refusal_label_ && parentWidget()) {
        refusal_label_ = new QLabel(parentWidget());
        refusal_label_->setObjectName(objectName() + QStringLiteral(":melding"));
        refusal_label_->setWordWrap(true);
        refusal_label_->setTextFormat(Qt::PlainText);
        refusal_label_->setStyleSheet(QStringLiteral(
            "QLabel { background: #fff1f0; color: #a8071a; border: 1px solid #a8071a;"
            " padding: 3px; }"));
    }
    if (!refusal_label_) return;
    refusal_label_->setText(reason);
    refusal_label_->setAccessibleName(QStringLiteral("Melding bij ") + (accessibleName().isEmpty()
                                                                            ? placeholderText()
                                                                            : accessibleName()));
    place_refusal();
    refusal_label_->setVisible(isVisible());
    refusal_label_->raise();
}

// To the right of the input, past the unit beside it; below it where the parent has no
// room to the right.
void TextInput::place_refusal() {
    if (!refusal_label_ || !parentWidget()) return;
    QFont f = refusal_label_->font();
    f.setPixelSize(std::max(12, font().pixelSize()));
    refusal_label_->setFont(f);
    const QRect box = geometry();
    const int parent_width = parentWidget()->width();
    const int gap = 10;
    const int width_wanted = std::max(220, std::min(480, window()->width() * 3 / 10));
    int left = box.right() + gap;
    // Past what stands right beside the input on its line (a unit, an info button).
    for (bool moved = true; moved;) {
        moved = false;
        for (const QWidget* sibling :
             parentWidget()->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
            if (sibling == this || sibling == refusal_label_ || !sibling->isVisible()) continue;
            const QRect g = sibling->geometry();
            if (g.bottom() < box.top() || g.top() > box.bottom() || g.width() > box.width())
                continue;
            if (g.left() <= left + 4 && g.right() >= left && g.right() < left + 80) {
                left = g.right() + gap;
                moved = true;
            }
        }
    }
    int width = std::min(width_wanted, parent_width - left - 8);
    int top = box.top();
    if (width < 180) {
        left = box.left();
        width = std::min(width_wanted, parent_width - left - 8);
        top = box.bottom() + 4;
    }
    refusal_label_->setFixedWidth(std::max(120, width));
    refusal_label_->adjustSize();
    refusal_label_->move(left, top);
}

void TextInput::focusInEvent(QFocusEvent* event) {
    QLineEdit::focusInEvent(event);
    // The toolkit gives the focus before it hands the press to the input.
    if (event->reason() == Qt::MouseFocusReason) focus_by_click_ = true;
    if (event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason ||
        event->reason() == Qt::ShortcutFocusReason)
        selectAll();
}

// The click that comes into the input selects its text; a click into the input that has the
// focus already places the cursor, as usual.
void TextInput::mousePressEvent(QMouseEvent* event) {
    // In a window that is not active the focus arrives only later: no focus yet also means
    // the click comes in.
    const bool coming_in = focus_by_click_ || !hasFocus();
    focus_by_click_ = false;
    QLineEdit::mousePressEvent(event);
    // After the press has placed the cursor, and before any typing.
    if (coming_in) QTimer::singleShot(0, this, [this] { selectAll(); });
}

void TextInput::moveEvent(QMoveEvent* event) {
    QLineEdit::moveEvent(event);
    place_refusal();
}

void TextInput::resizeEvent(QResizeEvent* event) {
    QLineEdit::resizeEvent(event);
    place_refusal();
}

void TextInput::showEvent(QShowEvent* event) {
    QLineEdit::showEvent(event);
    if (refusal_label_) {
        place_refusal();
        refusal_label_->show();
        refusal_label_->raise();
    }
}

void TextInput::hideEvent(QHideEvent* event) {
    QLineEdit::hideEvent(event);
    if (refusal_label_) refusal_label_->hide();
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
    // A refused text keeps a red border, focused or not.
    const QString border = refusal_.isEmpty() ? QStringLiteral("1px solid #b8b8b8")
                                              : QStringLiteral("2px solid #a8071a");
    const QString focus_border = refusal_.isEmpty() ? QStringLiteral("1px solid #33a4df") : border;
    setStyleSheet(QStringLiteral("QLineEdit { background: rgba(%1,%2,%3,%4); color: black;"
                                 " border: %5; padding: 0px; }"
                                 " QLineEdit:focus { border: %6; }")
                      .arg(c.red())
                      .arg(c.green())
                      .arg(c.blue())
                      .arg(c.alpha())
                      .arg(border, focus_border));
}

}  // namespace slik::ui
