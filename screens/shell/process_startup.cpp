#include "screens/shell/process_startup.hpp"

#include "common/diagnostic_log.hpp"
#include "common/file_names.hpp"
#include "common/platform.hpp"
#include "common/program_paths.hpp"
#include "common/settings.hpp"
#include "common/version.hpp"
#include "notify/failure_trace.hpp"
#include "screens/shell/crash_handler.hpp"
#include "screens/shell/dutch_toolkit.hpp"
#include "screens/shell/first_frame_probe.hpp"
#include "screens/shell/screenshot_tour.hpp"
#include "screens/shell/slikwijzer.hpp"
#include "screens/shell/window_fit.hpp"
#include "screens/ui/image_cache.hpp"

#include <QFileInfo>
#include <QFontDatabase>
#include <QImageReader>
#include <QGuiApplication>
#include <QIcon>
#include <QPixmap>
#include <QStandardPaths>
#include <QScreen>
#include <QSurfaceFormat>

#include <cstdlib>
#include <filesystem>
#include <future>
#include <iostream>
#include <string_view>

namespace slik::screens {

namespace {

void declare_dpi_awareness() {
    platform::declare_per_monitor_dpi_awareness();
    // The layout works in physical pixels everywhere: the toolkit must not rescale them.
    if (qEnvironmentVariableIsEmpty("QT_ENABLE_HIGHDPI_SCALING"))
        qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
}

std::filesystem::path path_of(const QString& text) {
    return std::filesystem::path(text.toStdU16String());
}

// The icon files the desktop entry names, at every size the theme holds.
QStringList application_icon_files(const std::filesystem::path& icon_theme_dir) {
    QStringList files;
    for (const int size : application_icon_sizes) {
        const auto file = icon_theme_dir / application_icon_file(size);
        std::error_code ec;
        if (std::filesystem::exists(file, ec)) files << QString::fromStdU16String(file.u16string());
    }
    return files;
}

QIcon application_icon(const std::filesystem::path& icon_theme_dir) {
    QIcon icon;
    for (const QString& file : application_icon_files(icon_theme_dir)) {
        const QImage image = ui::load_image_at(file, QSize());
        if (image.isNull())
            diagnostic_log().warn("application icon {} cannot be read", file.toStdString());
        else
            icon.addPixmap(QPixmap::fromImage(image));
    }
    if (icon.isNull())
        diagnostic_log().warn("no application icon in {}; the window shows the toolkit's own",
                              utf8_of(icon_theme_dir));
    return icon;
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
    // One argument that is no option is a saved assessment to open (the desktop's %f); the
    // toolkit sees the program name alone.
    const QString file_to_open = argc == 2 && argv[1][0] != '-' && argv[1][0] != '\0'
                                     ? QFileInfo(QString::fromLocal8Bit(argv[1])).absoluteFilePath()
                                     : QString();
    int toolkit_argc = argc > 0 ? 1 : 0;
    // The name of the user's folders (~/.config/slikwijzer, ~/.local/share/slikwijzer, as the
    // command line program computes them) and of the desktop entry the window belongs to.
    QCoreApplication::setApplicationName(QStringLiteral("slikwijzer"));
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Slikwijzer"));
    QGuiApplication::setDesktopFileName(QString::fromUtf8(application_id));
    SlikApplication application(toolkit_argc, argv);
    (void)load_toolkit_dutch(application, path_of(QCoreApplication::applicationDirPath()));
    // The first text drawn reads the system's font list (fontconfig), which takes longer than
    // drawing the whole start page; the font database locks itself, so it is read here beside
    // the rest. Windows' font database is read on the UI thread only, and quickly.
    std::future<void> font_list;
    if (QGuiApplication::platformName() != QLatin1String("windows"))
        font_list = std::async(std::launch::async, [] { (void)QFontDatabase::families(); });

    const ProgramPaths paths = resolve_program_paths(
        path_of(QCoreApplication::applicationDirPath()),
        {path_of(QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation)),
         path_of(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation))});
    diagnostic_log().info("{}", describe(paths));
    prepare_writable_dir(paths);
    // The image plugins are loaded here, once, before the workers decode with them: loading a
    // plugin on several workers at once ends the program on Windows.
    (void)QImageReader::supportedImageFormats();
    prefetch_first_frame_images(paths.data_dir);
    ui::prefetch_images(application_icon_files(paths.icon_theme_dir));
    Settings settings = default_settings();
    try {
        settings = load_settings_files(paths.settings_files);
    } catch (...) {
        // Before the event log exists: the notice alone tells the user which line to mend.
        crash_handler(std::current_exception(), nullptr, default_settings(), paths.writable_dir);
        throw;
    }

    SlikwijzerContext context;
    context.paths = paths;
    // Reading them takes longer than anything else before the first frame; the start page
    // takes them at the step of its sequence that loads them, and a failure surfaces there.
    context.startup_data = std::async(std::launch::async, [paths, settings] {
        return session::load_startup_data(paths, settings);
    });
    // Run on a worker once the first frame is up, below.
    context.update_check_elsewhere = true;
    const auto update_checker = context.start_services.update_checker;
    context.settings = std::move(settings);
    Slikwijzer window(std::move(context));
    if (QScreen* screen = QGuiApplication::primaryScreen())
        window.setGeometry(screen->availableGeometry());
    window.showMaximized();

    std::filesystem::current_path(paths.data_dir);
    diagnostic_log();
    wait_for_maximised_size(window);
    follow_free_area(window);

    FirstFrameProbe probe(window);
    ScreenshotTour tour(window);
    try {
        window.build();
        // The check waits on the network, and opening libcurl holds the dynamic loader, which
        // every new thread needs: started once the first frame is up.
        QObject::connect(
            &window, &Slikwijzer::first_frame_shown, &window,
            [&window, update_checker, dir = paths.writable_dir] {
                window.start_page()->check_updates_on_worker(
                    [update_checker, settings = window.settings(), dir] {
                        return update_checker(settings, dir);
                    });
            },
            Qt::SingleShotConnection);
        // As "Openen" chosen at once: the menu's pages are built when the first frame is up.
        if (!file_to_open.isEmpty())
            QObject::connect(
                &window, &Slikwijzer::first_frame_shown, &window,
                [&window, file = file_to_open] { window.open_assessment(file); },
                Qt::SingleShotConnection);
        // After the pages, whose drawing the icons' decoding had time to run beside.
        QGuiApplication::setWindowIcon(application_icon(paths.icon_theme_dir));
        tour.start();
        application.run_event_loop();
    } catch (...) {
        const std::exception_ptr failure = std::current_exception();
        crash_handler(failure, window.values().logger.get(), window.settings(), paths.writable_dir);
        throw;
    }
    return tour.exit_status();
}

std::string slikwijzer_usage_text() {
    return R"(Gebruik: Slikwijzer [BESTAND.slikwijzer]
        Slikwijzer --help | --version

Slikwijzer beoordeelt hoe circulair een partij baggerspecie kan worden
hergebruikt: de vragenlijst, vijf verwerkingsketens gescoord op kosten en baten,
emissies, volumes en natuur en systeem, en labels van D tot A++.
Met een opgeslagen beoordeling (BESTAND.slikwijzer) opent het programma die bij
de start, zoals "Openen" in het menu.

Opties:
  -h, --help            toont deze hulp.
  -V, --version         toont de versie.

Instellingen: settings.ini in de gegevensmap van het programma, dan
/etc/slikwijzer/settings.ini (van de beheerder), dan ~/.config/slikwijzer/
settings.ini (van de gebruiker); een latere overschrijft een eerdere.
Zie ook slikwijzer-cli(1) voor het scoren vanaf de opdrachtregel.
)";
}

int slikwijzer_main(int argc, char** argv) {
    // Answered before any window or file is touched, so without a display.
    if (argc == 2) {
        const std::string_view argument(argv[1]);
        if (argument == "--version" || argument == "-V") {
            std::cout << "Slikwijzer " << program_version << std::endl;
            return EXIT_SUCCESS;
        }
        if (argument == "--help" || argument == "-h") {
            std::cout << slikwijzer_usage_text() << std::flush;
            return EXIT_SUCCESS;
        }
    }
    try {
        return run_slikwijzer(argc, argv);
    } catch (...) {
        const std::exception_ptr failure = std::current_exception();
        std::cerr << notify::failure_trace(failure) << std::endl;
        return EXIT_FAILURE;
    }
}

}  // namespace slik::screens
