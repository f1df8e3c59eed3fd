/*
 * Draws the keyboard focus mark, lets Enter act as Space, and works out the order in which Tab
 * visits widgets. The order comes from where the widgets are at the time of the call, so it has to
 * be worked out again after they move, appear or become enabled. The same sequence serves both to
 * chain the Tab order and to pick the widget that gets the focus first.
 */
#include "screens/ui/keyboard.hpp"

#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPen>

#include <algorithm>
#include <vector>

namespace slik::ui {

QColor focus_colour() { return {51, 164, 223}; }

void draw_focus_mark(QPainter& painter, const QRect& area) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setBrush(Qt::NoBrush);
    // A twelfth of the shorter side, kept to 2 or 3 pixels: 30 gives 2, 60 would give 5 and
    // becomes 3.
    const int band = std::clamp(std::min(area.width(), area.height()) / 12, 2, 3);
    QPen outer(focus_colour(), band);
    outer.setJoinStyle(Qt::MiterJoin);
    painter.setPen(outer);
    const int half = band / 2;
    // The pen is centred on the rectangle's line, so the line is moved inwards to keep the band
    // within the area. At band 3 and width 100 it runs from 1 to 98 and covers pixels 0 to 99.
    painter.drawRect(area.adjusted(half, half, -half - (band % 2 == 0 ? 0 : 1),
                                   -half - (band % 2 == 0 ? 0 : 1)));
    painter.setPen(QPen(Qt::white, 1));
    painter.drawRect(area.adjusted(band, band, -band - 1, -band - 1));
    painter.restore();
}

std::unique_ptr<QKeyEvent> enter_as_space(const QKeyEvent& event) {
    if (event.key() != Qt::Key_Return && event.key() != Qt::Key_Enter) return nullptr;
    // Enter on the numeric keypad carries KeypadModifier, so that one is let through; Ctrl+Enter
    // and the like are not turned into Space.
    if (event.modifiers() & ~Qt::KeypadModifier) return nullptr;
    return std::make_unique<QKeyEvent>(event.type(), Qt::Key_Space, Qt::NoModifier,
                                       QStringLiteral(" "), event.isAutoRepeat());
}

namespace {

// Visibility is asked relative to the window, so widgets count even before the window itself is
// shown.
bool takes_tab(const QWidget* w) {
    return (w->focusPolicy() & Qt::TabFocus) && w->isEnabled() && w->isVisibleTo(w->window()) &&
           !w->isWindow();
}

}  // namespace

std::vector<QWidget*> tab_sequence(QWidget& root) {
    std::vector<QWidget*> focusable;
    for (QWidget* w : root.findChildren<QWidget*>())
        if (takes_tab(w) && !w->focusProxy()) focusable.push_back(w);
    if (focusable.size() < 2) return focusable;
    QWidget* window = root.window();
    // Window coordinates make widgets with different parents comparable.
    auto rect_of = [window](const QWidget* w) {
        return QRect(w->mapTo(window, QPoint(0, 0)), w->size());
    };
    std::sort(focusable.begin(), focusable.end(), [&](const QWidget* a, const QWidget* b) {
        return rect_of(a).center().y() < rect_of(b).center().y();
    });
    // Lines: a widget whose centre lies within the vertical span of the line's first one.
    std::vector<std::vector<QWidget*>> lines;
    QRect line_span;
    for (QWidget* w : focusable) {
        const QRect r = rect_of(w);
        // A first widget at top 100 with height 40 has its bottom at 139: a centre at 139 joins
        // its line, one at 140 starts the next. Later widgets do not widen the span.
        if (lines.empty() || r.center().y() > line_span.bottom()) {
            lines.push_back({});
            line_span = r;
        }
        lines.back().push_back(w);
    }
    std::vector<QWidget*> order;
    for (auto& line : lines) {
        std::stable_sort(line.begin(), line.end(), [&](const QWidget* a, const QWidget* b) {
            return rect_of(a).left() < rect_of(b).left();
        });
        order.insert(order.end(), line.begin(), line.end());
    }
    return order;
}

void chain_tab_order(const std::vector<QWidget*>& order) {
    // Each call puts the second widget right after the first, so the pairs must be linked from
    // front to back.
    for (std::size_t i = 1; i < order.size(); ++i) QWidget::setTabOrder(order[i - 1], order[i]);
}

void order_tab_by_position(QWidget& root) { chain_tab_order(tab_sequence(root)); }

void name_for_screen_reader(QWidget& widget, const QString& name, const QString& description) {
    widget.setAccessibleName(name);
    if (!description.isEmpty()) widget.setAccessibleDescription(description);
}

void focus_first_input(QWidget& root) {
    const std::vector<QWidget*> sequence = tab_sequence(root);
    QWidget* first = nullptr;
    for (QWidget* w : sequence)
        if (qobject_cast<QLineEdit*>(w)) {
            first = w;
            break;
        }
    // Without a text input, the first control after the menu, which every page has first.
    if (!first)
        for (QWidget* w : sequence)
            if (w->objectName() != QLatin1String("mainbutton")) {
                first = w;
                break;
            }
    if (first) first->setFocus(Qt::TabFocusReason);
}

}  // namespace slik::ui
