#pragma once

#include <QHash>
#include <QString>

namespace forms {

/// The file that keeps the widths a user gave the grid's columns: beside the user's settings
/// file, private to the user like it.
QString columnWidthsFile();

/// The widths kept in `file` by field; none when there is no file or it holds nothing of ours.
QHash<QString, int> readColumnWidths(const QString& file);

/// Keeps `widths` in `file` in place of what it held.
bool writeColumnWidths(const QString& file, const QHash<QString, int>& widths, QString* error);

} // namespace forms
