#pragma once

#include <QImage>
#include <QWidget>

namespace slik::ui {

/// An image stretched to its box, either filling it or as large as fits with its aspect
/// ratio kept, centred. It takes no pointer input. A missing file shows nothing.
class StretchImage final : public QWidget {
    Q_OBJECT
public:
    enum class Fit { fill, keep_ratio };

    explicit StretchImage(QWidget* parent = nullptr);

    /// `use_cache` false reads the file afresh, for a picture that changes on disk.
    void set_source(const QString& path, bool use_cache = true);
    /// Shows a picture drawn in memory; the source becomes empty.
    void set_image(QImage image);
    /// An image of `path` decoded already at this widget's size; the picture is decoded again
    /// at the new size when the widget's size changes.
    void set_image_at_size(const QString& path, QImage image);
    const QString& source() const { return source_; }
    const QImage& image() const { return image_; }
    bool has_image() const { return !image_.isNull(); }
    QSize image_size() const { return image_.size(); }
    void set_fit(Fit fit);
    void set_opacity(double opacity);
    double opacity() const { return opacity_; }
    /// Where the picture is drawn, in this widget's coordinates.
    QRectF displayed_rect() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QString source_;
    QImage image_;
    Fit fit_ = Fit::fill;
    bool decoded_at_size_ = false;
    double opacity_ = 1.0;
};

}  // namespace slik::ui
