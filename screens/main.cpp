#include "common/diagnostic_log.hpp"

#include <QApplication>
#include <QMainWindow>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    slik::diagnostic_log();
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Slikwijzer"));
    window.showMaximized();
    return QApplication::exec();
}
