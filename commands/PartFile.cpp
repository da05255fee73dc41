#include "commands/PartFile.h"

#include "commands/HeldFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <algorithm>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace commands {

namespace {

// Small writes (a PDF is written a few bytes at a time) are gathered up to this size.
constexpr qsizetype bufferSize = 256 * 1024;
// One system call writes at most this much.
constexpr qint64 mostPerCall = qint64(1) << 30;

QString partName(const QString& path)
{
    const QFileInfo file(path);
    const QString suffix = QString::number(QRandomGenerator::global()->generate() & 0xFFFFFF, 36)
                               .rightJustified(5, u'0');
    return file.absoluteDir().filePath(file.fileName() + u'.' + suffix + QStringLiteral(".part"));
}

QString reasonFor(unsigned long code)
{
#ifdef Q_OS_WIN
    switch (code) {
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        return QStringLiteral("磁碟空間不足");
    case ERROR_ACCESS_DENIED:
        return QStringLiteral("沒有寫入的權限");
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
        return QStringLiteral("檔案正在另一個程式中開啟，請先在那個程式中關閉它，再試一次");
    case ERROR_PATH_NOT_FOUND:
    case ERROR_FILE_NOT_FOUND:
        return QStringLiteral("資料夾不存在");
    case ERROR_WRITE_PROTECT:
        return QStringLiteral("磁碟有防寫保護");
    default:
        return QStringLiteral("寫入失敗");
    }
#else
    switch (code) {
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
        return QStringLiteral("磁碟空間不足");
    case EACCES:
    case EPERM:
        return QStringLiteral("沒有寫入的權限");
    case ENOENT:
    case ENOTDIR:
        return QStringLiteral("資料夾不存在");
    case EROFS:
        return QStringLiteral("磁碟有防寫保護");
    case EIO:
        return QStringLiteral("磁碟讀寫錯誤");
    default:
        return QStringLiteral("寫入失敗");
    }
#endif
}

/// Renames `from` over `to` in one step; both are in the same folder.
bool replaceFile(const QString& from, const QString& to, unsigned long* code)
{
#ifdef Q_OS_WIN
    // rename() on Windows refuses an existing target; MoveFileEx replaces it, and with
    // MOVEFILE_WRITE_THROUGH returns only once the move is on the disk.
    const QString nativeFrom = QDir::toNativeSeparators(from);
    const QString nativeTo = QDir::toNativeSeparators(to);
    // A virus scanner, the search indexer or a folder watcher (a file dialog's) may hold the new
    // file for a moment after it was written: try again for a short while before giving up.
    for (int attempt = 0;; ++attempt) {
        if (MoveFileExW(reinterpret_cast<const wchar_t*>(nativeFrom.utf16()),
                        reinterpret_cast<const wchar_t*>(nativeTo.utf16()),
                        MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
            return true;
        *code = GetLastError();
        if ((*code != ERROR_SHARING_VIOLATION && *code != ERROR_ACCESS_DENIED) || attempt == 30)
            return false;
        // The old file open in another program (a workbook Excel shows) is no moment's hold.
        if (heldByAnotherProgram(to)) {
            *code = ERROR_SHARING_VIOLATION;
            return false;
        }
        Sleep(100);
    }
#else
    if (std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0)
        return true;
    *code = unsigned(errno);
    return false;
#endif
}

#ifndef Q_OS_WIN
/// Makes a rename in `folder` durable. A file system that cannot sync a folder (some network
/// and FUSE ones) says so, and keeps its names its own way: that is no failure.
bool syncFolder(const QString& folder, unsigned long* code)
{
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        *code = unsigned(errno);
        return false;
    }
    const bool synced = ::fsync(fd) == 0 || errno == EINVAL || errno == ENOTSUP;
    *code = unsigned(errno);
    ::close(fd);
    return synced;
}
#endif

} // namespace

QString cannotWrite(const QString& path, const QString& reason)
{
    return QStringLiteral("無法寫入檔案 %1：%2").arg(QDir::toNativeSeparators(path), reason);
}

unsigned long lastFileError()
{
#ifdef Q_OS_WIN
    return GetLastError();
#else
    return unsigned(errno);
#endif
}

void clearFileError()
{
#ifdef Q_OS_WIN
    SetLastError(0);
#else
    errno = 0;
#endif
}

QString fileErrorText(unsigned long code)
{
#ifdef Q_OS_WIN
    // The system's own words for a Windows error code (qt_error_string() reads some codes as
    // errno values).
    wchar_t* text = nullptr;
    FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                       FORMAT_MESSAGE_IGNORE_INSERTS,
                   nullptr, DWORD(code), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    QString system =
        text ? QString::fromWCharArray(text).trimmed() : QStringLiteral("系統錯誤碼 %1").arg(code);
    LocalFree(text);
#else
    const QString system = qt_error_string(int(code));
#endif
    return QStringLiteral("%1（%2）").arg(reasonFor(code), system);
}

PartFile::PartFile(const QString& path)
    : m_path(path)
{
    // Said before anything is written, and the old file is left as it is.
    if (refuseHeld())
        return;
    // A name of its own, made afresh if another file took it first.
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QString name = partName(path);
#ifdef Q_OS_WIN
        // Others may open it to write: libxlsxwriter writes a workbook by the file's name.
        HANDLE handle =
            CreateFileW(reinterpret_cast<const wchar_t*>(QDir::toNativeSeparators(name).utf16()),
                        GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, CREATE_NEW,
                        FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle == INVALID_HANDLE_VALUE) {
            const DWORD code = GetLastError();
            if (code == ERROR_FILE_EXISTS)
                continue;
            fail(code);
            return;
        }
        m_handle = handle;
#else
        // Made as any new file is (0666 less the umask), which is what the file put in place
        // gets; until then it is its owner's alone.
        const int fd = ::open(QFile::encodeName(name).constData(),
                              O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            fail(unsigned(errno));
            return;
        }
        m_fd = fd;
        // A file system without modes (FAT) refuses the change or ignores it: no failure.
        if (struct stat made{}; ::fstat(fd, &made) == 0)
            m_newMode = unsigned(made.st_mode & 0777);
        ::fchmod(fd, S_IRUSR | S_IWUSR);
#endif
        m_name = name;
        QIODevice::open(QIODevice::WriteOnly);
        return;
    }
    setErrorString(QStringLiteral("無法建立暫存檔"));
    m_failed = true;
}

PartFile::~PartFile()
{
    closeFile();
    if (!m_name.isEmpty())
        QFile::remove(m_name);
}

bool PartFile::refuseHeld()
{
    const std::optional<QString> held = heldByAnotherProgram(m_path);
    if (!held)
        return false;
    if (!m_failed) {
        m_failed = true;
        setErrorString(*held);
    }
    return true;
}

bool PartFile::fail(unsigned long code)
{
    if (!m_failed) {
        m_failed = true;
        setErrorString(fileErrorText(code));
    }
    return false;
}

qint64 PartFile::readData(char*, qint64)
{
    return -1;
}

qint64 PartFile::writeData(const char* data, qint64 size)
{
    if (m_failed || m_name.isEmpty())
        return -1;
    if (m_buffer.size() + size > bufferSize && !writeBuffer())
        return -1;
    if (size >= bufferSize)
        return writeOut(data, size) ? size : -1;
    m_buffer.append(data, size);
    return size;
}

bool PartFile::writeBuffer()
{
    const bool written = writeOut(m_buffer.constData(), m_buffer.size());
    m_buffer.resize(0); // keeps the room, unlike clear()
    return written;
}

bool PartFile::writeOut(const char* data, qint64 size)
{
    while (size > 0) {
        const qint64 part = std::min(size, mostPerCall);
#ifdef Q_OS_WIN
        DWORD written = 0;
        if (!WriteFile(m_handle, data, DWORD(part), &written, nullptr))
            return fail(GetLastError());
        if (written == 0)
            return fail(ERROR_DISK_FULL);
#else
        const ssize_t written = ::write(m_fd, data, std::size_t(part));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return fail(unsigned(errno));
        }
        if (written == 0)
            return fail(ENOSPC);
#endif
        data += written;
        size -= written;
    }
    return true;
}

void PartFile::handOver()
{
    if (!m_failed && !m_name.isEmpty() && writeBuffer())
        closeFile();
}

bool PartFile::sync()
{
    // A part file handed over is opened again: the other writer's bytes are made durable.
#ifdef Q_OS_WIN
    if (!m_handle) {
        HANDLE handle =
            CreateFileW(reinterpret_cast<const wchar_t*>(QDir::toNativeSeparators(m_name).utf16()),
                        GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                        FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle == INVALID_HANDLE_VALUE)
            return fail(GetLastError());
        m_handle = handle;
    }
    return FlushFileBuffers(m_handle) || fail(GetLastError());
#else
    if (m_fd < 0) {
        const int fd = ::open(QFile::encodeName(m_name).constData(), O_WRONLY | O_CLOEXEC);
        if (fd < 0)
            return fail(unsigned(errno));
        m_fd = fd;
    }
    while (::fsync(m_fd) != 0) {
        if (errno != EINTR)
            return fail(unsigned(errno));
    }
    return true;
#endif
}

bool PartFile::closeFile()
{
#ifdef Q_OS_WIN
    if (!m_handle)
        return true;
    const bool closed = CloseHandle(m_handle);
    m_handle = nullptr;
    return closed || fail(GetLastError());
#else
    if (m_fd < 0)
        return true;
    // A network file system may report a failed write only here; the descriptor is gone
    // whatever close() answers, so it is never tried again.
    const bool closed = ::close(m_fd) == 0;
    m_fd = -1;
    return closed || fail(unsigned(errno));
#endif
}

bool PartFile::putInPlace()
{
    if (m_failed || m_name.isEmpty() || !writeBuffer())
        return false;
    // The part file was made for its owner alone; the file put in place reads as the one it
    // replaces, or as a new file does under the user's umask.
    if (QFile::exists(m_path)) {
        QFile::setPermissions(m_name, QFile::permissions(m_path));
    } else {
#ifndef Q_OS_WIN
        ::chmod(QFile::encodeName(m_name).constData(), mode_t(m_newMode));
#endif
    }
    if (!sync() || !closeFile())
        return false;
    QIODevice::close();
    // The file may have been opened meanwhile.
    if (refuseHeld())
        return false;
    unsigned long code = 0;
    if (!replaceFile(m_name, m_path, &code))
        return fail(code);
    m_name.clear();
#ifndef Q_OS_WIN
    if (!syncFolder(QFileInfo(m_path).absolutePath(), &code)) {
        m_failed = true;
        setErrorString(
            QStringLiteral("檔案已寫入，但無法確定資料夾已存入磁碟：%1").arg(fileErrorText(code)));
        return false;
    }
#endif
    return true;
}

} // namespace commands
