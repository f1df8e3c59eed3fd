/*
 * Loads Qt's Dutch catalogue from the first folder in an ordered list that has it, and tells the
 * caller which file was used. The default locale is set before the search, so numbers and dates
 * follow Dutch rules even when no catalogue is found.
 */
#include "screens/shell/dutch_toolkit.hpp"

#include "common/diagnostic_log.hpp"

#include <QCoreApplication>
#include <QDir>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace slik::screens {

QStringList toolkit_translation_folders(const std::filesystem::path& program_dir) {
    return {QDir(QString::fromStdU16String(program_dir.u16string()))
                .filePath(QStringLiteral("translations")),
            QLibraryInfo::path(QLibraryInfo::TranslationsPath)};
}

QString load_toolkit_dutch(QCoreApplication& application,
                           const std::filesystem::path& program_dir) {
    const QLocale dutch(QLocale::Dutch, QLocale::Netherlands);
    QLocale::setDefault(dutch);
    // Qt keeps only a pointer to an installed translator, so it must outlive this function; the
    // application owns it.
    auto* translator = new QTranslator(&application);
    for (const QString& folder : toolkit_translation_folders(program_dir)) {
        if (translator->load(dutch, QStringLiteral("qtbase"), QStringLiteral("_"), folder)) {
            QCoreApplication::installTranslator(translator);
            return translator->filePath();
        }
    }
    delete translator;
    diagnostic_log().warn(
        "Qt's Dutch texts (qtbase_nl.qm) are not in {}: the file dialogs and "
        "context menus speak English",
        toolkit_translation_folders(program_dir).join(QStringLiteral(", ")).toStdString());
    return {};
}

}  // namespace slik::screens
