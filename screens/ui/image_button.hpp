#pragma once

#include "screens/ui/label.hpp"
#include "screens/ui/placement.hpp"

#include <QAbstractButton>
#include <QImage>

#include <optional>

namespace slik::ui {

/// A button drawn as a background image multiplied by a tint colour, with its text on top.
/// Without an image it has the toolkit's standard grey look (tinted as well) or, when made
/// plain, a flat fill of the tint colour. A missing image file shows the plain fill.
/// `clicked` is the release over the button; `pressed` the press. Tab reaches it, Space and
/// Enter work it as a press and release would, and it shows the focus mark while it has the
/// keyboard focus.
class ImageButton final : public QAbstractButton {
    Q_OBJECT
public:
    enum class Look { standard, image, plain };

    explicit ImageButton(const QString& text = {}, QWidget* parent = nullptr);

    void set_background_image(const QString& path, bool use_cache = true);
    /// The image while the button is held down; the normal image when never set.
    void set_pressed_image(const QString& path, bool use_cache = true);
    void set_standard_look();
    void set_plain_look();
    Look look() const { return look_; }
    const QString& background_image() const { return image_path_; }

    void set_tint(Rgba tint);
    Rgba tint() const { return tint_; }
    void set_text_colour(Rgba colour);
    Rgba text_colour() const { return text_colour_; }
    void set_font_px(int px);
    int font_px() const;
    void set_markup(bool on);
    void set_text_alignment(HAlign h, VAlign v);
    /// A one-pixel outline, for a plain button the same colour as the page behind it.
    void set_outline(std::optional<Rgba> colour);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;

private:
    const QImage& tinted_background(bool down);

    Look look_ = Look::standard;
    QString image_path_;
    QImage image_;
    QImage pressed_image_;
    QImage cached_tinted_;
    QImage cached_tinted_down_;
    QSize cached_size_;
    Rgba tint_{1, 1, 1, 1};
    Rgba text_colour_{1, 1, 1, 1};
    bool markup_ = false;
    std::optional<Rgba> outline_;
    HAlign halign_ = HAlign::center;
    VAlign valign_ = VAlign::middle;
};

}  // namespace slik::ui
