#pragma once

#include <QList>
#include <QString>

#include <optional>

class QWidget;

namespace forms {

/// One kind of file a save dialog offers: its filter text and the suffix a bare name gets.
struct FileType {
    QString filter;
    QString suffix;
};

/// Where the user chose to save, and the kind of file picked in the dialog.
struct SaveChoice {
    QString path;
    int type = 0;
};

/// Asks for a file to save to, offering `types` with `types[chosen]` selected and `baseName`
/// with its suffix proposed, in fileDialogFolder(); the dialog asks before an existing file is
/// replaced. The dialog
/// is gone when this returns: on Windows its folder watcher may hold a new file in that folder,
/// so that it could not be put in place.
std::optional<SaveChoice> askSaveFile(QWidget* parent, const QString& title,
                                      const QString& objectName, const QList<FileType>& types,
                                      int chosen, const QString& baseName);

} // namespace forms
