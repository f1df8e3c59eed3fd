#pragma once

#include <QImage>
#include <QPointF>
#include <QRect>
#include <QSize>
#include <QWidget>

namespace slik::screens {

/// The white disc behind the start page's logos: `circles` concentric white circles of line
/// width 1 px around `centre` (pixels from the left and bottom edge), circle i with radius
/// `radius` − 0.5 i. Drawn once for the window size it is made with; it keeps its centre
/// and radius, measured from the bottom-left corner, when the window changes size.
class DecorationDisc final : public QWidget {
    Q_OBJECT
public:
    /// The part of the window the circles cover, in window pixels from the top-left corner,
    /// and its picture.
    struct Picture {
        QImage image;
        QRect drawn;
        int window_height = 0;
    };

    DecorationDisc(QSize window, QPointF centre, double radius, int circles,
                   QWidget* parent = nullptr);
    /// The same disc from a picture drawn already by `draw`.
    explicit DecorationDisc(Picture picture, QWidget* parent = nullptr);

    /// Touches no widget, so any thread may draw the picture. `pixel_ratio` is the screen's
    /// device pixels per window pixel: the picture holds that many more, so that the disc's
    /// edge is as smooth on a scaled screen as on a plain one.
    static Picture draw(QSize window, QPointF centre, double radius, int circles,
                        double pixel_ratio = 1.0);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage picture_;
    QRect drawn_;
    int window_height_ = 0;
};

}  // namespace slik::screens
