/*
 * Lays out widgets by fractions of the window and keeps them in proportion when the page is
 * resized. Each added widget has an entry with its placement and the bookkeeping follow_size()
 * needs to stretch it. Two drawing layers hold shapes: the page paints one itself, beneath its
 * children, and a child widget that is raised after each addition paints the other.
 */
#include "screens/ui/float_page.hpp"

#include "screens/ui/label.hpp"

#include <QPainter>
#include <QResizeEvent>

#include <cmath>

namespace slik::ui {

// Child widgets are painted over their parent, so shapes above them need a widget of their own. It
// covers the whole page and must let the mouse through, or nothing beneath it could be clicked.
class FloatPage::AboveLayer final : public QWidget {
public:
    AboveLayer(FloatPage* page) : QWidget(page), page_(page) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        page_->above_.paint(p, height());
    }

private:
    FloatPage* page_;
};

FloatPage::FloatPage(QWidget* parent) : QWidget(parent) {
    above_widget_ = new AboveLayer(this);
    above_widget_->setGeometry(rect());
    behind_.set_on_change([this] { update(); });
    above_.set_on_change([this] { above_widget_->update(); });
}

QSize FloatPage::window_size() const { return window()->size(); }

void FloatPage::add(QWidget* widget, const Placement& placement) {
    widget->setParent(this);
    place(*widget, placement, window_size());
    if (auto* label = qobject_cast<Label*>(widget)) label->fit_inside_window();
    entries_.push_back({widget, placement, {}, {}, {}, true});
    widget->show();
    widget->raise();
    above_widget_->raise();
}

// Works the fractions out from the present geometry, with y counted from the bottom: in an 800 by
// 600 window, a widget at (100, 150) of 200 by 60 gets the centre (0.25, 0.7) and the box 0.25 by
// 0.1.
void FloatPage::add_placed(QWidget* widget) {
    widget->setParent(this);
    const QSize w = window_size();
    const QRect g = widget->geometry();
    Placement p;
    p.centre = {(g.left() + g.width() / 2.0) / std::max(1, w.width()),
                1.0 - (g.top() + g.height() / 2.0) / std::max(1, w.height())};
    p.box = Box{static_cast<double>(g.width()) / std::max(1, w.width()),
                static_cast<double>(g.height()) / std::max(1, w.height())};
    entries_.push_back({widget, p, {}, {}, {}, false});
    widget->show();
    widget->raise();
    above_widget_->raise();
}

void FloatPage::clear_widgets() {
    for (Entry& e : entries_) {
        if (!e.widget) continue;
        // The widget may be the one whose signal is being handled: it goes later.
        e.widget->hide();
        // Until the deferred deletion happens, a search by object name could still find the old
        // widget in place of a new one with that name.
        e.widget->setObjectName(QString());
        e.widget->setParent(nullptr);
        e.widget->deleteLater();
    }
    entries_.clear();
}

Centre FloatPage::centre_of(const QWidget* widget) const {
    for (const Entry& e : entries_)
        if (e.widget == widget) return e.placement.centre;
    const QSize w = window_size();
    const QRect g = widget->geometry();
    return {(g.left() + g.width() / 2.0) / std::max(1, w.width()),
            1.0 - (g.top() + g.height() / 2.0) / std::max(1, w.height())};
}

void FloatPage::set_background(Rgba colour) {
    background_ = colour;
    update();
}

// An entry does not own its widget; its pointer turns null when the widget is destroyed elsewhere.
void FloatPage::prune() {
    std::erase_if(entries_, [](const Entry& e) { return e.widget.isNull(); });
}

void FloatPage::paintEvent(QPaintEvent*) {
    QPainter p(this);
    if (background_) p.fillRect(rect(), background_->to_qcolor());
    behind_.paint(p, height());
}

// Needs a non-empty old size, since it divides by it; resizeEvent() checks that first.
void FloatPage::follow_size(QSize from, QSize to) {
    const auto stretch = [](int v, double k) { return static_cast<int>(std::lround(v * k)); };
    for (Entry& e : entries_) {
        QWidget* w = e.widget;
        if (!w) continue;
        // Where its fractions put it: placed by them again, exactly.
        if (e.by_fractions && w->geometry() == placement_rect(e.placement, from)) {
            e.followed = placement_rect(e.placement, to);
            // An empty reference page makes the next stretch, if one is needed, start from the
            // geometry of that moment.
            e.reference_page = QSize();
            w->setGeometry(e.followed);
            continue;
        }
        // Moved by its page since it last followed: it is stretched from where it is now.
        if (w->geometry() != e.followed || e.reference_page.isEmpty()) {
            e.reference = w->geometry();
            e.reference_page = from;
        }
        // Scales from the kept reference rather than the last result, so rounding does not pile
        // up. With the page going from 100 to 33 wide and back, a left edge at 10 becomes 3 and
        // then 10 again; chained scaling would give 9.
        const double kx = static_cast<double>(to.width()) / e.reference_page.width();
        const double ky = static_cast<double>(to.height()) / e.reference_page.height();
        const QRect r = e.reference;
        const int left = stretch(r.left(), kx);
        const int top = stretch(r.top(), ky);
        // Rounds the edges, not the width, so neighbours still meet: at a factor of 1.5, spans 0
        // to 5 and 5 to 10 become 0 to 8 and 8 to 15, where two rounded widths of 8 would overlap.
        e.followed = QRect(left, top, stretch(r.left() + r.width(), kx) - left,
                           stretch(r.top() + r.height(), ky) - top);
        w->setGeometry(e.followed);
    }
    // The layers keep no reference geometry, so their shapes take the factor of this one step.
    const double sx = static_cast<double>(to.width()) / from.width();
    const double sy = static_cast<double>(to.height()) / from.height();
    behind_.scale(sx, sy);
    above_.scale(sx, sy);
}

void FloatPage::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    above_widget_->setGeometry(rect());
    prune();
    const QSize from = event->oldSize();
    // The first resize event carries an invalid old size, from which no factor can be formed.
    if (from.width() > 0 && from.height() > 0 && from != size()) follow_size(from, size());
    // Comes after follow_size(), so that labels are fitted at their new geometry.
    for (const Entry& e : entries_)
        if (auto* label = qobject_cast<Label*>(e.widget.data())) label->fit_inside_window();
}

}  // namespace slik::ui
