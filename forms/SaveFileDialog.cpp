/*
 * Runs a modal save dialog over the caller's file types and returns the path with the picked
 * type's index, or nothing on cancel; only acceptance updates the remembered folder.
 */
#include "forms/SaveFileDialog.h"

#include "forms/FileDialogFolder.h"

#include <QFileDialog>
#include <QStringList>

#include <algorithm>

namespace forms {

std::optional<SaveChoice> askSaveFile(QWidget* parent, const QString& title,
                                      const QString& objectName, const QList<FileType>& types,
                                      int chosen, const QString& baseName)
{
    QFileDialog dialog(parent, title);
    dialog.setObjectName(objectName);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    QStringList filters;
    for (const FileType& type : types)
        filters << type.filter;
    dialog.setNameFilters(filters);
    // An index of -1, from a filter text not in the list, leaves the suffix as it was.
    const auto select = [&](qsizetype index) {
        if (index >= 0 && index < types.size())
            dialog.setDefaultSuffix(types[index].suffix);
    };
    // `chosen` must index `types`, which therefore cannot be empty.
    dialog.selectNameFilter(types[chosen].filter);
    // Set directly, as the signal is connected only further down.
    select(chosen);
    dialog.setDirectory(fileDialogFolder());
    dialog.selectFile(baseName + u'.' + types[chosen].suffix);
    QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog,
                     [&](const QString& filter) { select(filters.indexOf(filter)); });
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    rememberFileDialogFolder(dialog.selectedFiles().constFirst());
    // A filter not found gives -1, raised here to type 0.
    return SaveChoice{dialog.selectedFiles().constFirst(),
                      int(std::max<qsizetype>(filters.indexOf(dialog.selectedNameFilter()), 0))};
}

} // namespace forms
