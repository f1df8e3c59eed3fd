#pragma once

#include "screens/ui/placement.hpp"

#include <QLineEdit>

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
class TextInput final : public QLineEdit {
    Q_OBJECT
public:
    explicit TextInput(QWidget* parent = nullptr);

    void set_filter(InputFilter filter);
    InputFilter filter() const { return filter_; }
    void set_hint(const QString& hint) { setPlaceholderText(hint); }
    QString hint() const { return placeholderText(); }
    void set_font_px(int px);
    void set_background(Rgba colour);

private:
    void restyle();

    InputFilter filter_ = InputFilter::none;
    Rgba background_{1, 1, 1, 1};
};

}  // namespace slik::ui
