/*
 * Picks the starting folder for file dialogs from one remembered in memory until the program ends.
 */
#include "forms/FileDialogFolder.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace forms {

namespace {

QString& lastFolder()
{
    static QString folder;
    return folder;
}

} // namespace

QString fileDialogFolder()
{
    // Checked at each call, as the folder may have been removed since it was remembered.
    if (!lastFolder().isEmpty() && QFileInfo(lastFolder()).isDir())
        return lastFolder();
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // A new account may have no documents folder yet.
    return !documents.isEmpty() && QFileInfo(documents).isDir() ? documents : QDir::homePath();
}

void rememberFileDialogFolder(const QString& chosenFile)
{
    lastFolder() = QFileInfo(chosenFile).absolutePath();
}

} // namespace forms
