#pragma once

// What the detail popup shows about how sure a label is and how far the weights may move:
// the label probabilities as one bar, the score interval, the place kept, and for the first
// application the weight interval of each aspect.

#include <QString>
#include <QWidget>

#include <array>

namespace slik::assessment {
struct ApplicationStability;
struct StabilityResult;
struct WeightSensitivity;
}  // namespace slik::assessment

namespace slik::screens {

/// The probabilities of the labels D … A++ as segments of one bar, in the colours of the
/// label arrows, with each label that came out and its percentage beneath.
class LabelProbabilityBar final : public QWidget {
    Q_OBJECT
public:
    LabelProbabilityBar(const std::array<double, 6>& probabilities, int font_px,
                        QWidget* parent = nullptr);
    const std::array<double, 6>& probabilities() const { return probabilities_; }
    /// The legend beneath the bar, as drawn: "A+ 82 % · A 18 %" (best first).
    const QString& legend() const { return legend_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::array<double, 6> probabilities_;
    QString legend_;
};

/// The stability block of one application: while the run goes "wordt berekend…", after a
/// failure its reason, else the bar and the figures.
QWidget* stability_block(const assessment::StabilityResult* stability,
                         const assessment::ApplicationStability* application,
                         const QString& failure, int font_px);

/// The weight intervals of the first application, one line per aspect.
QWidget* weight_block(const assessment::WeightSensitivity& sensitivity, int font_px);

}  // namespace slik::screens
