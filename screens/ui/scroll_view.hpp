#pragma once

#include "screens/ui/clock.hpp"

#include <QPointer>
#include <QScrollArea>

namespace slik::ui {

/// A vertical scroll view. Its content keeps its own height and follows the view's width.
/// It scrolls by its bars (20 density-independent pixels wide, white whether in use or
/// not), by dragging the content once the pointer has moved 10 px (a shorter movement
/// stays a press or click for the widget under it), and by the mouse wheel, whose scrolling
/// runs out smoothly.
class ScrollView final : public QScrollArea {
    Q_OBJECT
public:
    static constexpr int bar_width_dp = 20;
    static constexpr int drag_threshold_px = 10;
    static constexpr double smooth_scroll_end = 15.0;
    static constexpr double wheel_distance_px = 20.0;

    explicit ScrollView(Clock& clock = system_clock(), QWidget* parent = nullptr);
    ~ScrollView() override;

    void set_content(QWidget* content);
    /// Bands along the top and bottom edge that the content never scrolls under: what floats
    /// there (a menu, buttons) covers nothing.
    void set_bands(int top_px, int bottom_px);
    QWidget* content() const { return widget(); }

    /// The readable position: 1 at the top of the content, 0 at the bottom.
    double scroll_y() const;
    void set_scroll_y(double position);
    /// True while the wheel's scrolling is still running out.
    bool is_gliding() const { return glide_.is_pending(); }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    enum class Drag { idle, pending, dragging };

    void fit_content_width();
    void glide_step();
    bool inside_viewport(QObject* watched) const;

    Clock& clock_;
    Drag drag_ = Drag::idle;
    double press_y_ = 0.0;
    int press_value_ = 0;
    bool sending_cancel_ = false;
    QPointer<QWidget> pressed_;
    double velocity_ = 0.0;  // px per second, positive scrolls down the content
    double position_ = 0.0;  // fractional scroll value while gliding
    TimerEvent glide_;
};

}  // namespace slik::ui
