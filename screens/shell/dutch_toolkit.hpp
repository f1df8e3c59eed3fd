#pragma once

#include <QString>

#include <filesystem>

class QCoreApplication;

namespace slik::screens {

/// Where Qt's own Dutch texts are looked for, first to last: beside the program (a Windows
/// installation ships them there), then the toolkit's translations folder.
QStringList toolkit_translation_folders(const std::filesystem::path& program_dir);

/// Loads Qt's own Dutch texts (qtbase_nl), so that file dialogs, context menus and standard
/// buttons speak Dutch, and makes Dutch the default locale. Returns the file loaded; empty,
/// with a warning on the diagnostic log, when none was found.
QString load_toolkit_dutch(QCoreApplication& application, const std::filesystem::path& program_dir);

}  // namespace slik::screens
