#pragma once

#include "screens/ui/placement.hpp"

#include <QLineEdit>
#include <QPointer>

class QLabel;

namespace slik::ui {

enum class InputFilter {
    none,
    whole_number,  ///< an optional leading minus sign followed by digits
    digits,        ///< digits only
    decimal,       ///< digits with at most one decimal point
};

/// Whether the filter lets a whole text through (the empty text always passes).
bool filter_accepts(InputFilter filter, const QString& text);

/// A one-line text input with a character filter and a hint shown while it is empty.
/// Texts the program sets are not filtered. `textChanged` reports every change, typed or set.
/// Focus by a click or the keyboard selects the whole text, so that typing replaces a
/// prefilled value instead of adding to it.
class TextInput final : public QLineEdit {
    Q_OBJECT
public:
    explicit TextInput(QWidget* parent = nullptr);
    ~TextInput() override;

    /// Shows beside the input why its text cannot be used (a Dutch sentence) and marks the
    /// input; an empty reason takes both away. The text itself stays as typed.
    void show_refusal(const QString& reason);
    QString refusal() const { return refusal_; }
    /// The label showing the refusal, or nullptr while there is none.
    QLabel* refusal_label() const;

    void set_filter(InputFilter filter);
    InputFilter filter() const { return filter_; }
    void set_hint(const QString& hint) { setPlaceholderText(hint); }
    QString hint() const { return placeholderText(); }
    void set_font_px(int px);
    void set_background(Rgba colour);

protected:
    void focusInEvent(QFocusEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void restyle();
    void place_refusal();

    InputFilter filter_ = InputFilter::none;
    Rgba background_{1, 1, 1, 1};
    QString refusal_;
    QPointer<QLabel> refusal_label_;
    // The focus came with a mouse press that the input has not handled yet.
    bool focus_by_click_ = false;
};

}  // namespace slik::ui
