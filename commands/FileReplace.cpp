#include "commands/FileReplace.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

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
    // A virus scanner, the search indexer or a folder watcher (a file dialog's) may hold the new
    // file for a moment after it was written: try again for a short while before giving up.
    for (int attempt = 0;; ++attempt) {
        if (MoveFileExW(reinterpret_cast<const wchar_t*>(nativeFrom.utf16()),
                        reinterpret_cast<const wchar_t*>(nativeTo.utf16()),
                        MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
            return true;
        const DWORD code = GetLastError();
        if ((code != ERROR_SHARING_VIOLATION && code != ERROR_ACCESS_DENIED) || attempt == 30) {
            if (error)
                *error = QStringLiteral("系統錯誤碼 %1").arg(code);
            return false;
        }
        Sleep(100);
    }
#else
    if (std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0)
        return true;
    if (error)
        *error = QString::fromLocal8Bit(std::strerror(errno));
    return false;
#endif
}

PartFile::PartFile(const QString& path)
    : m_path(path)
{
    const QFileInfo file(path);
    QTemporaryFile reserve(
        file.absoluteDir().filePath(file.fileName() + QStringLiteral(".XXXXXX.part")));
    reserve.setAutoRemove(false);
    if (reserve.open())
        m_name = reserve.fileName();
    else
        m_error = reserve.errorString();
}

PartFile::~PartFile()
{
    if (!m_name.isEmpty())
        QFile::remove(m_name);
}

bool PartFile::putInPlace(QString* error)
{
    if (!replaceFile(m_name, m_path, error))
        return false;
    m_name.clear();
    return true;
}

} // namespace commands
