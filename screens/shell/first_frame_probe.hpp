#pragma once

#include <QObject>

class QWidget;

namespace slik::screens {

/// For measuring start-up: when SLIKWIJZER_FIRST_FRAME_PROBE is set, writes "first frame"
/// to standard output once the window has painted its first frame and closes the program.
class FirstFrameProbe final : public QObject {
    Q_OBJECT
public:
    static constexpr const char* variable = "SLIKWIJZER_FIRST_FRAME_PROBE";
    static constexpr const char* line = "first frame";

    explicit FirstFrameProbe(QWidget& window);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool seen_ = false;
};

}  // namespace slik::screens
