#pragma once

#include <QObject>
#include <QString>

namespace slik::screens {

class Slikwijzer;

/// For the documentation: when SLIKWIJZER_SCREENSHOTS names a folder, the running program
/// saves the start page and the three questionnaire pages there as PNG files
/// ("start_<tag>.png", "vragenlijst_<n>_<tag>.png", tag SLIKWIJZER_SCREENSHOT_TAG or the
/// window size as WxH), filling in example answers on the way, and then closes. With
/// SLIKWIJZER_SCREENSHOT_RESULT set it also presses "Berekenen" and saves the results screen.
class ScreenshotTour final : public QObject {
    Q_OBJECT
public:
    static constexpr const char* folder_variable = "SLIKWIJZER_SCREENSHOTS";
    static constexpr const char* tag_variable = "SLIKWIJZER_SCREENSHOT_TAG";
    static constexpr const char* result_variable = "SLIKWIJZER_SCREENSHOT_RESULT";

    explicit ScreenshotTour(Slikwijzer& app);

    bool enabled() const { return !folder_.isEmpty(); }
    /// Starts the tour after the window has shown its start-up; nothing when not enabled.
    void start();
    /// 0, or 1 when a picture could not be saved.
    int exit_status() const { return failed_ ? 1 : 0; }

private:
    void step();
    void save(const QString& name);
    void type_answers(const QStringList& values);

    Slikwijzer& app_;
    QString folder_;
    QString tag_;
    int step_ = 0;
    bool failed_ = false;
};

}  // namespace slik::screens
