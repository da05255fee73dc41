#pragma once

#include <QString>

namespace forms {

/// The folder a file dialog of the program opens in: the one the user last chose a file in
/// during this run, else the user's documents folder (never the program's own folder, where
/// a user may not write).
QString fileDialogFolder();

/// Remembers the folder of `chosenFile` for the next file dialog of this run.
void rememberFileDialogFolder(const QString& chosenFile);

} // namespace forms
