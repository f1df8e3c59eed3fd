#pragma once

#include "screens/ui/placement.hpp"

#include <QLabel>

namespace slik::ui {

enum class HAlign { left, center, right };
enum class VAlign { top, middle, bottom };

/// A text on a page. It never takes pointer input, so a label spanning the whole window
/// does not hide the buttons below it. With markup on, "[b]" and "[color=RRGGBB]" tags
/// format the text (see markup_to_html); with markup off the text shows as written.
class Label final : public QLabel {
    Q_OBJECT
public:
    explicit Label(const QString& text = {}, QWidget* parent = nullptr);

    void set_text(const QString& text);
    /// The text as given, markup included.
    const QString& raw_text() const { return raw_; }
    void set_markup(bool on);
    bool markup() const { return markup_; }
    void set_font_px(int px);
    int font_px() const;
    void set_colour(Rgba colour);
    Rgba colour() const { return colour_; }
    void set_bold(bool on);
    /// Without wrapping the text stays on its lines, centred in the box; with wrapping it
    /// breaks at the box's width and aligns as set.
    void set_wrap(bool on);
    void set_alignment(HAlign h, VAlign v);
    /// Keeps wrapped text inside the parent: a box reaching past its side wraps at the edge.
    void fit_inside_window();
    /// Height of the text as laid out in the current width.
    int text_height() const;
    /// Height of one line in the label's font.
    int line_height() const;
    /// Places a left-aligned wrapping label by the left edge of its text and the bottom of
    /// its last line (pixels, top-left origin), wrapping at `wrap_width`.
    void place_by_left_and_bottom(int left, int bottom, int wrap_width);

protected:
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void render();

    QString raw_;
    bool markup_ = true;
    bool wrap_ = false;
    HAlign halign_ = HAlign::center;
    VAlign valign_ = VAlign::middle;
    Rgba colour_{1, 1, 1, 1};
};

}  // namespace slik::ui
