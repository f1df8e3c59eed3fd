/*
 * Walks the running window through a fixed series of steps driven by single-shot timers, saving a
 * picture at each. Every step first saves the screen that the step before it prepared, then
 * prepares the next one, so the pause between two steps is the time the screen has to settle. The
 * last step ends the event loop itself, and a failed save is only remembered for the exit status.
 */
#include "screens/shell/screenshot_tour.hpp"

#include "assessment/answer_check.hpp"

#include "screens/questionnaire/bagger_pagina.hpp"
#include "screens/shell/slikwijzer.hpp"
#include "screens/ui/image_button.hpp"
#include "screens/ui/text_input.hpp"

#include <QCoreApplication>
#include <QDir>
#include <QPixmap>
#include <QTimer>

#include <cstdio>

namespace slik::screens {

namespace {
// Long enough for the start-up popups and the questionnaire's delayed cursor changes.
constexpr int settle_ms = 2500;
constexpr int page_ms = 700;
// The waiting popup, the refresh 2 s later and its workbook read.
constexpr int result_ms = 8000;
}  // namespace

ScreenshotTour::ScreenshotTour(Slikwijzer& app)
    : QObject(&app),
      app_(app),
      folder_(qEnvironmentVariable(folder_variable)),
      tag_(qEnvironmentVariable(tag_variable)) {}

void ScreenshotTour::start() {
    if (!enabled()) return;
    // Measured when the tour starts, not when it is made: a window of 1920 by 1080 gives
    // "start_1920x1080.png".
    if (tag_.isEmpty()) tag_ = QStringLiteral("%1x%2").arg(app_.width()).arg(app_.height());
    QDir().mkpath(folder_);
    QTimer::singleShot(settle_ms, this, [this] { step(); });
}

void ScreenshotTour::save(const QString& name) {
    const QString path =
        QDir(folder_).filePath(name + QLatin1Char('_') + tag_ + QStringLiteral(".png"));
    if (!app_.grab().save(path)) {
        std::fprintf(stderr, "screenshot not saved: %s\n", qPrintable(path));
        // The tour goes on after a failed save, so one bad picture does not cost the others.
        failed_ = true;
    }
}

// Position i counts visible inputs only: a hidden one uses up no value, and an empty value leaves
// its input as it is but still takes its place.
void ScreenshotTour::type_answers(const QStringList& values) {
    const auto inputs = app_.country_page()->findChildren<ui::TextInput*>();
    int i = 0;
    for (ui::TextInput* input : inputs) {
        if (!input->isVisible() || i >= values.size()) continue;
        if (!values[i].isEmpty()) input->setText(values[i]);
        ++i;
    }
}

void ScreenshotTour::step() {
    BaggerPagina* pages = app_.country_page();
    // The counter moves on before the step runs, so the timer set at the end finds the next case.
    // A case that returns early sets its own timer or ends the tour.
    switch (step_++) {
    case 0:
        save(QStringLiteral("start"));
        app_.show_screen(QStringLiteral("Bagger"));
        type_answers({QStringLiteral("25000"), QStringLiteral("12"), QStringLiteral("20")});
        break;
    case 1:
        save(QStringLiteral("vragenlijst_1"));
        pages->choice();
        break;
    case 2:
        save(QStringLiteral("vragenlijst_2"));
        // A class chosen on each list, so that "Berekenen" scores instead of asking for them.
        for (std::size_t i = 0; i < 3; ++i)
            if (auto* list = pages->findChild<ui::ImageButton*>(QStringLiteral("klasse") +
                                                                QString::number(i + 1)))
                list->setText(QString::fromStdString(assessment::class_choices()[i][1]));
        pages->choice();
        type_answers({QStringLiteral("45"), QStringLiteral("30")});
        break;
    case 3:
        save(QStringLiteral("vragenlijst_3"));
        if (!qEnvironmentVariableIsSet(result_variable)) {
            QCoreApplication::exit(0);
            return;
        }
        for (auto* button : pages->findChildren<ui::ImageButton*>())
            if (button->isVisible() && button->text() == QStringLiteral("Berekenen")) {
                button->click();
                break;
            }
        QTimer::singleShot(result_ms, this, [this] { step(); });
        return;
    case 4:
        save(QStringLiteral("resultaat"));
        // Ends the loop without closing the window, which would ask about the unsaved results.
        QCoreApplication::exit(0);
        return;
    }
    QTimer::singleShot(page_ms, this, [this] { step(); });
}

}  // namespace slik::screens
