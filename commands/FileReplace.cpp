#include "commands/FileReplace.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <cerrno>
#include <cstdio>
#include <cstring>
#endif

namespace commands {

bool replaceFile(const QString& from, const QString& to, QString* error)
{
    // A temporary file is made for its owner alone; the file put in place reads as the one it
    // replaces, or as a new file usually does.
    const QFile::Permissions usual = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser |
                                     QFile::WriteUser | QFile::ReadGroup | QFile::ReadOther;
    QFile::setPermissions(from, QFile::exists(to) ? QFile::permissions(to) : usual);
#ifdef Q_OS_WIN
    // rename() on Windows refuses an existing target; MoveFileEx replaces it.
    const QString nativeFrom = QDir::toNativeSeparators(from);
    const QString nativeTo = QDir::toNativeSeparators(to);
    if (MoveFileExW(reinterpret_cast<const wchar_t*>(nativeFrom.utf16()),
                    reinterpret_cast<const wchar_t*>(nativeTo.utf16()),
                    MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return true;
    if (error)
        *error = QStringLiteral("系統錯誤碼 %1").arg(GetLastError());
    return false;
#else
    if (std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0)
        return true;
    if (error)
        *error = QString::fromLocal8Bit(std::strerror(errno));
    return false;
#endif
}

QString partFileTemplate(const QString& path)
{
    const QFileInfo file(path);
    return file.absoluteDir().filePath(file.fileName() + QStringLiteral(".XXXXXX.part"));
}

} // namespace commands
