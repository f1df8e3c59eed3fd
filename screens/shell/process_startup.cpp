#include "screens/shell/process_startup.hpp"

#include "common/diagnostic_log.hpp"
#include "common/settings.hpp"
#include "notify/failure_trace.hpp"
#include "screens/shell/crash_handler.hpp"
#include "screens/shell/first_frame_probe.hpp"
#include "screens/shell/screenshot_tour.hpp"
#include "screens/shell/slikwijzer.hpp"
#include "screens/shell/window_fit.hpp"

#include <QGuiApplication>
#include <QScreen>
#include <QSurfaceFormat>

#include <cstdlib>
#include <filesystem>
#include <iostream>

#ifdef _WIN32
#include <windows.h>
#endif

namespace slik::screens {

namespace {

void declare_dpi_awareness() {
#ifdef _WIN32
    // DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2, so that every size read is in physical pixels.
    SetProcessDpiAwarenessContext(reinterpret_cast<DPI_AWARENESS_CONTEXT>(-4));
#endif
    // The layout works in physical pixels everywhere: the toolkit must not rescale them.
    if (qEnvironmentVariableIsEmpty("QT_ENABLE_HIGHDPI_SCALING"))
        qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
}

void set_toolkit_defaults() {
    QSurfaceFormat format = QSurfaceFormat::defaultFormat();
    format.setSamples(0);
    QSurfaceFormat::setDefaultFormat(format);
    QCoreApplication::setAttribute(Qt::AA_SynthesizeTouchForUnhandledMouseEvents, false);
}

}  // namespace

int run_slikwijzer(int argc, char** argv) {
    declare_dpi_awareness();
    set_toolkit_defaults();
    // The program takes no arguments: the toolkit sees the program name alone.
    int toolkit_argc = argc > 0 ? 1 : 0;
    SlikApplication application(toolkit_argc, argv);

    const std::filesystem::path program_dir =
        std::filesystem::path(QCoreApplication::applicationDirPath().toStdString());
    Settings settings = load_settings(program_dir);

    SlikwijzerContext context;
    context.program_dir = program_dir;
    context.settings = std::move(settings);
    Slikwijzer window(std::move(context));
    if (QScreen* screen = QGuiApplication::primaryScreen())
        window.setGeometry(screen->availableGeometry());
    window.showMaximized();

    std::filesystem::current_path(program_dir);
    diagnostic_log();
    hold_minimum_at_maximised_size(window);

    FirstFrameProbe probe(window);
    ScreenshotTour tour(window);
    try {
        window.build();
        tour.start();
        application.run_event_loop();
    } catch (...) {
        const std::exception_ptr failure = std::current_exception();
        crash_handler(failure, window.values().logger.get(), window.settings(), program_dir);
        throw;
    }
    return tour.exit_status();
}

int slikwijzer_main(int argc, char** argv) {
    try {
        return run_slikwijzer(argc, argv);
    } catch (...) {
        const std::exception_ptr failure = std::current_exception();
        std::cerr << notify::failure_trace(failure) << std::endl;
        return EXIT_FAILURE;
    }
}

}  // namespace slik::screens
