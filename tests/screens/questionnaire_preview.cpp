// Shows the questionnaire alone, on a chosen page and filled with example answers, so that
// its pages can be photographed under a virtual display.
//   questionnaire_preview IMAGE_DIR PAGE(1-3) [--filled] [--open-list] [--no-pointer] [--refused]
// --refused types entries the answer rules refuse (page 1: a landfill distance of -5 and a
// depot distance of 1.5; page 3: an organic fraction of 0,5), to show their reasons.
#include "screens/questionnaire/bagger_pagina.hpp"
#include "screens/ui/image_button.hpp"
#include "screens/ui/text_input.hpp"

#include <QApplication>
#include <QLineEdit>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include <cstring>

// Input goes in before each step that leaves a page, because the object names "0", "1" and "3"
// stand for other inputs once another page is drawn.
int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc < 3) return 2;
    // Text that is no number gives 0, so the loop below takes no step and page 1 stays on display.
    const int page_number = std::atoi(argv[2]);
    bool filled = false;
    bool open_list = false;
    bool pointer = true;
    bool refused = false;
    for (int i = 3; i < argc; ++i) {
        refused = refused || std::strcmp(argv[i], "--refused") == 0;
        filled = filled || std::strcmp(argv[i], "--filled") == 0;
        open_list = open_list || std::strcmp(argv[i], "--open-list") == 0;
        pointer = pointer && std::strcmp(argv[i], "--no-pointer") != 0;
    }
    QWidget window;
    window.setWindowFlag(Qt::FramelessWindowHint);
    window.setGeometry(QGuiApplication::primaryScreen()->geometry());
    slik::screens::BaggerPaginaHost host;
    host.image_dir = QString::fromLocal8Bit(argv[1]);
    auto* page = new slik::screens::BaggerPagina(host, &window);
    page->setGeometry(window.rect());
    window.show();
    auto find = [&](const QString& name) { return window.findChild<QWidget*>(name); };
    if (filled) {
        QTest::keyClicks(find(QStringLiteral("0")), QStringLiteral("25000"));
        QTest::keyClicks(find(QStringLiteral("1")), QStringLiteral("12"));
        QTest::keyClicks(find(QStringLiteral("2")), QStringLiteral("8"));
    }
    // Page 3 takes two steps. The event loop does not run before exec(), so deferred deletions are
    // carried out here; otherwise a widget waiting for its deletion could still be found by name.
    for (int p = 1; p < page_number; ++p) {
        page->choice();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        if (filled && p == 1) {
            auto* b = qobject_cast<slik::ui::ImageButton*>(find(QStringLiteral("klasse1")));
            if (b) b->setText(QStringLiteral("Klasse wonen"));
            b = qobject_cast<slik::ui::ImageButton*>(find(QStringLiteral("klasse2")));
            if (b) b->setText(QStringLiteral("Klasse A"));
        }
    }
    if (filled && page_number == 3) {
        QTest::keyClicks(find(QStringLiteral("0")), QStringLiteral("45"));
        // Typing the sand share completes the other inputs, organic with 4. Without the clear, the
        // 6 would be added to that and read 46.
        qobject_cast<QLineEdit*>(find(QStringLiteral("3")))->clear();
        QTest::keyClicks(find(QStringLiteral("3")), QStringLiteral("6"));
    }
    if (refused) {
        // The text goes in key by key, so "-5" passes through "-" first, as it would under a
        // user's hands.
        const auto retype = [&](const char* name, const char* text) {
            auto* input = qobject_cast<QLineEdit*>(find(QString::fromUtf8(name)));
            if (!input) return;
            input->clear();
            QTest::keyClicks(input, QString::fromUtf8(text));
        };
        if (page_number == 1) {
            retype("1", "-5");
            retype("2", "1.5");
        } else if (page_number == 3) {
            retype("3", "0,5");
        }
    }
    if (open_list) {
        const char* name = page_number == 3 ? "verontreiniging" : "klasse3";
        // The press waits until exec() runs and the window has had time to draw. With the button
        // as context, the timer's call is dropped if the button is deleted first.
        if (auto* b = qobject_cast<slik::ui::ImageButton*>(find(QString::fromUtf8(name))))
            QTimer::singleShot(200, b, [b] { b->click(); });
    }
    // Gives the page a pointer position at the left edge, halfway down, without moving the real
    // pointer.
    if (pointer) page->on_mouse_pos(QPoint(5, window.height() / 2));
    return QApplication::exec();
}
