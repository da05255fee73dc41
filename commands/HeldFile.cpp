/*
 * Tells whether a path is held open elsewhere and words the answer for the user, in one of two
 * ways picked at compile time: Windows tries an open of its own, other systems look for a lock
 * file. Neither keeps anything open or remembered, so the answer holds only for the moment of the
 * call.
 */
#include "commands/HeldFile.h"

#include "commands/PartFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace commands {

#ifdef Q_OS_WIN

std::optional<QString> heldByAnotherProgram(const QString& path)
{
    // Asks for what the replacement needs (leave to delete), sharing everything: only another
    // program's open that shares no deletion refuses it.
    HANDLE handle =
        CreateFileW(reinterpret_cast<const wchar_t*>(QDir::toNativeSeparators(path).utf16()),
                    DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle != INVALID_HANDLE_VALUE) {
        CloseHandle(handle);
        return std::nullopt;
    }
    const DWORD code = GetLastError();
    // Any other failure, such as a missing file, counts as not held.
    if (code == ERROR_SHARING_VIOLATION || code == ERROR_LOCK_VIOLATION)
        return fileErrorText(code);
    return std::nullopt;
}

#else

std::optional<QString> heldByAnotherProgram(const QString& path)
{
    const QFileInfo file(path);
    const QString lockName = QStringLiteral(".~lock.%1#").arg(file.fileName());
    QFile lock(file.absoluteDir().filePath(lockName));
    // The file's presence decides: an empty one still counts as held, one that cannot be opened
    // does not.
    if (!lock.open(QIODevice::ReadOnly))
        return std::nullopt;
    // "name,host,home,date,": who has the file open, as LibreOffice writes it.
    const QStringList fields = QString::fromUtf8(lock.read(4096)).trimmed().split(u',');
    // A missing field reads as empty and drops out of the message.
    const QString who = fields.value(0).trimmed().left(100);
    const QString host = fields.value(1).trimmed().left(100);
    QString owner = QStringLiteral("LibreOffice");
    if (!host.isEmpty())
        owner = QStringLiteral("%1 上的 %2").arg(host, owner);
    if (!who.isEmpty())
        owner = QStringLiteral("%1 在 %2").arg(who, owner);
    // One arg() call fills both places, so a "%2" inside the owner's text stays as it is.
    return QStringLiteral("檔案正在另一個程式中開啟（%1），請先在那個程式中關閉它，再試一次；"
                          "若那個程式已經結束，刪除同一個資料夾中的鎖定檔 %2 即可")
        .arg(owner, lockName);
}

#endif

} // namespace commands
