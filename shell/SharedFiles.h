#pragma once

#include <QByteArray>
#include <QString>

namespace shell {

// Files for every user of the computer (the system-wide settings and, on Windows, the
// password stored for all users): every user reads them, only an administrator changes them.

/// Makes `folder` (its parents as usual): on Unix mode 0755 whatever the umask, on Windows
/// with its own access list (SYSTEM and Administrators full control, Users read). A folder
/// already there is left as it is. On failure sets `error` (in Traditional Chinese).
bool makeSharedFolder(const QString& folder, QString* error);

/// Lets every user read `file` (Unix: mode 0644); on Windows the folder's list is inherited.
bool makeReadableByAll(const QString& file, QString* error);

#ifdef Q_OS_WIN
/// Puts `bytes` at `file` in place of what is there, with its own access list (SYSTEM and
/// Administrators full control, Users read, nobody else); the old file stays on failure.
bool writeSharedFile(const QString& file, const QByteArray& bytes, QString* error);
#endif

} // namespace shell
