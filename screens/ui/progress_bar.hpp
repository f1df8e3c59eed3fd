#pragma once

#include <QWidget>

namespace slik::ui {

/// A horizontal bar filled in proportion to value / maximum; the value never leaves
/// 0 to maximum.
class ProgressBar final : public QWidget {
    Q_OBJECT
public:
    explicit ProgressBar(double maximum = 100.0, QWidget* parent = nullptr);

    void set_value(double value);
    double value() const { return value_; }
    void set_maximum(double maximum);
    double maximum() const { return maximum_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double maximum_;
    double value_ = 0.0;
};

}  // namespace slik::ui
