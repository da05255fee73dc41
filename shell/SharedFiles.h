#pragma once

#include <QByteArray>
#include <QString>

namespace shell {

// Files for every user of the computer (the system-wide settings and, on Windows, the
// password stored for all users): every user reads them, only an administrator changes them.

/// Makes `folder` (its parents as usual): on Unix mode 0755 whatever the umask, on Windows
/// with its own access list (SYSTEM and Administrators full control, Users read). A folder
/// already there must be one only administrators can change or add to: on Unix owned by root
/// (a mode that lets others write is made 0755), on Windows it is given the owner
/// Administrators and that list. On failure, or when it cannot be made right, sets `error`
/// (in Traditional Chinese) to the reason.
bool makeSharedFolder(const QString& folder, QString* error);

/// Checks, before a file every user reads is taken, that only administrators can change it
/// or replace it: on Unix the file and its folder are owned by root and writable by nobody
/// else; on Windows both are owned by SYSTEM, Administrators or TrustedInstaller, and no one
/// else is allowed to change them. On failure sets `error` to the reason (in Traditional
/// Chinese). A file that is not there passes: reading it says so.
bool checkSharedFile(const QString& file, QString* error);

/// Lets every user read `file` and only administrators change it: on Unix mode 0644, on
/// Windows the owner Administrators and the access list of a file writeSharedFile() makes.
bool makeReadableByAll(const QString& file, QString* error);

#ifdef Q_OS_WIN
/// Puts `bytes` at `file` in place of what is there, owned by Administrators with its own
/// access list (SYSTEM and Administrators full control, Users read, nobody else); the old
/// file stays on failure.
bool writeSharedFile(const QString& file, const QByteArray& bytes, QString* error);
#endif

} // namespace shell
