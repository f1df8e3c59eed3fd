#pragma once

#include <QImage>
#include <QPointF>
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
    DecorationDisc(QSize window, QPointF centre, double radius, int circles,
                   QWidget* parent = nullptr);

    const QImage& picture() const { return picture_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage picture_;
};

}  // namespace slik::screens
