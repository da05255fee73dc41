#pragma once

#include <QString>

namespace commands {

/// Renames `from` to `to` in one step, replacing a file already named `to`: at every moment
/// `to` names either the old file or the whole new one. Both must be in the same folder.
/// The new file takes the old one's permissions. On failure `error` says why and both files
/// stay as they were.
bool replaceFile(const QString& from, const QString& to, QString* error);

/// The template (for QTemporaryFile) of a temporary name next to `path`, for the file that
/// replaceFile() then puts in its place.
QString partFileTemplate(const QString& path);

} // namespace commands
