/*
 * Remembers a folder for file dialogs, separately from the one rememberFileDialogFolder keeps.
 */
#include "forms/LastFolder.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace forms {

namespace {

QString& chosen()
{
    static QString folder;
    return folder;
}

} // namespace

QString lastFolder()
{
    // A remembered folder that no longer exists is passed over for the documents folder.
    if (!chosen().isEmpty() && QFileInfo(chosen()).isDir())
        return chosen();
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    return documents.isEmpty() ? QDir::homePath() : documents;
}

void rememberFolder(const QString& filePath)
{
    chosen() = QFileInfo(filePath).absolutePath();
}

} // namespace forms
