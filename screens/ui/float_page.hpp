#pragma once

#include "screens/ui/drawing_layer.hpp"
#include "screens/ui/placement.hpp"

#include <QPointer>
#include <QWidget>

#include <vector>

namespace slik::ui {

/// A page whose widgets float at fractions of the window, each drawn above those added
/// before it, with a drawing layer behind the widgets and one above them.
class FloatPage : public QWidget {
    Q_OBJECT
public:
    struct Entry {
        QPointer<QWidget> widget;
        Placement placement;
        /// The geometry the page last gave the widget when it followed a size change, and
        /// the rectangle and page size it is stretched from.
        QRect followed;
        QRect reference;
        QSize reference_page;
        /// Placed by its fractions (add), not by the caller's pixels (add_placed).
        bool by_fractions = false;
    };

    explicit FloatPage(QWidget* parent = nullptr);

    /// The size layout fractions refer to: the top-level window's.
    QSize window_size() const;

    /// Takes the widget, places it for the window size of this moment and draws it on top.
    void add(QWidget* widget, const Placement& placement);
    /// Takes a widget already placed by the caller (pixel geometry, top-left origin).
    void add_placed(QWidget* widget);
    /// Removes and deletes every widget added. Safe from a handler of one of them.
    void clear_widgets();
    /// The widgets in the order added, oldest first.
    const std::vector<Entry>& entries() const { return entries_; }
    /// Centre of a widget in layout fractions: its placement's, else from its geometry.
    Centre centre_of(const QWidget* widget) const;

    DrawingLayer& layer_behind() { return behind_; }
    DrawingLayer& layer_above() { return above_; }

    void set_background(Rgba colour);

protected:
    void paintEvent(QPaintEvent* event) override;
    /// Every widget and drawing follows the page's new size at once, stretched from where
    /// it stood; a page that draws itself again for the new size does so later.
    void resizeEvent(QResizeEvent* event) override;

private:
    class AboveLayer;

    void prune();
    void follow_size(QSize from, QSize to);

    std::vector<Entry> entries_;
    DrawingLayer behind_;
    DrawingLayer above_;
    AboveLayer* above_widget_ = nullptr;
    std::optional<Rgba> background_;
};

}  // namespace slik::ui
