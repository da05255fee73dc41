#pragma once

#include <QByteArray>
#include <QString>

namespace db {

// Files of one user (the user's settings, the list of stored password keys, the embedded
// databases): made readable by that user only. Files and folders already there keep their
// modes, which may have been chosen on purpose.

/// Makes `folder` and the parents it lacks with mode 0700, whatever the umask.
bool makePrivateFolder(const QString& folder, QString* error);

/// Gives `file` mode 0600 (the user reads and writes it, nobody else).
bool makePrivate(const QString& file, QString* error);

/// Writes `bytes` to `file` in place of what is there, in a private folder; a new file gets
/// mode 0600, one already there keeps its mode.
bool writePrivateFile(const QString& file, const QByteArray& bytes, QString* error);

/// Whether users other than the owner may read `path` (Unix modes; false on Windows, where the
/// user's profile folders are private already).
bool othersCanRead(const QString& path);

} // namespace db
