#pragma once

// What the results screen shows about why an application got its label: the line under the
// label and the detail popup behind it.

#include <QAbstractButton>
#include <QColor>
#include <QScrollArea>
#include <QString>
#include <QVBoxLayout>
#include <QWidget>

#include <string>

namespace slik::assessment {
struct LabelExplanation;
}
namespace slik::session {
class RefreshController;
}

namespace slik::ui {
class Label;
}

namespace slik::screens {

/// The explanation of a scored application from the last computation, or nullptr when it
/// has none; a failed explanation leaves its reason in `failure` and on the diagnostic log.
const assessment::LabelExplanation* explanation_of(session::RefreshController& refresh,
                                                   const std::string& display_name,
                                                   std::string* failure = nullptr);

/// The short line under the label of a scored application ("A+ · 3,0 punten tot A++") from
/// the last computation's explanation; empty when it has none.
std::string label_line_of(session::RefreshController& refresh, const std::string& display_name);

/// The line under a label, drawn as a link: pressing it opens the detail popup.
class LabelLineButton final : public QAbstractButton {
    Q_OBJECT
public:
    LabelLineButton(const QString& text, int font_px, QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

/// A step's share of its chain's sum as a bar with the percentage beside it. The scale runs
/// from `low` to `high` (shares, 1 = the whole sum) so that the bars of one column compare;
/// a negative share, a step that works against the chain's sum, runs left of the zero line.
class ShareBar final : public QWidget {
    Q_OBJECT
public:
    ShareBar(double share, double low, double high, QColor colour, int font_px,
             QWidget* parent = nullptr);
    double share() const { return share_; }
    const QString& text() const { return text_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double share_, low_, high_;
    QColor colour_;
    QString text_;
};

/// The content of the detail popup of one application: its score and where it stands among
/// the benchmark scenarios, its label's interval, the distance to the next label (or the
/// margin of the best) with the change of each aspect alone that closes it, and the share of
/// each step of its chain in the costs and emissions.
class LabelDetail final : public QWidget {
    Q_OBJECT
public:
    LabelDetail(const assessment::LabelExplanation& e, int font_px, QWidget* parent = nullptr);
    /// One more block below the others.
    void add_block(QWidget* block);

private:
    QVBoxLayout* column_ = nullptr;
    int font_px_ = 0;
};

/// The detail popup's content in a vertical scroll view: the popup grows to what the detail
/// needs, up to the window's height, and a detail taller than that scrolls (at 1366 × 768
/// the stability and weight blocks do not fit beside the rest).
class ScrollingDetail final : public QScrollArea {
    Q_OBJECT
public:
    explicit ScrollingDetail(QWidget* detail, QWidget* parent = nullptr);
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
};

/// One plain text of the detail popup's blocks, named for the tests.
ui::Label* detail_text(const QString& s, const QString& name, int px, bool bold = false);

/// The title of the detail popup: "Waarom label A+ voor Oeverblokken?".
QString label_detail_title(const assessment::LabelExplanation& e);

}  // namespace slik::screens
