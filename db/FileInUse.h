#pragma once

#include <QString>

namespace db {

/// How a file opens for reading and writing at this moment, tried as SQLite opens a database
/// (letting others read and write it too).
enum class FileOpening {
    Opens,
    HeldByAnother, ///< another program holds it open and lets no one else in
    Refused,       ///< this user may not open it
    Fails,         ///< for another reason (gone, say)
};

#ifdef Q_OS_WIN
/// On Windows a program may open a file without sharing it, which nothing but opening it
/// shows; SQLite then says no more than that it cannot open the file.
FileOpening tryOpening(const QString& file);
#endif

} // namespace db
