#pragma once

#include <QString>

namespace forms {

/// The folder a file dialog of the program opens in: the one last chosen in this run, at first
/// the user's documents folder (never the program's own, where a clerk may not write).
QString lastFolder();
/// Remembers the folder of `filePath`, just chosen in a file dialog.
void rememberFolder(const QString& filePath);

} // namespace forms
