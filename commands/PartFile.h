#pragma once

#include <QByteArray>
#include <QIODevice>
#include <QString>

namespace commands {

/// A new file written under a part name next to `path` and put in its place only when whole.
/// Every write is checked and the first failure kept (later writes then fail at once);
/// putInPlace() makes the file durable before it renames it over `path` in one step, so at
/// every moment `path` names either the old file or the whole new one, even after a power
/// cut. Until then `path` stays as it was, and the part file goes with this object.
class PartFile : public QIODevice {
public:
    explicit PartFile(const QString& path);
    ~PartFile() override;
    PartFile(const PartFile&) = delete;
    PartFile& operator=(const PartFile&) = delete;

    /// The part file's name, for a writer that opens it itself; empty when it could not be
    /// made (errorString() says why).
    QString fileName() const { return m_name; }
    bool failed() const { return m_failed; }
    /// Lets go of the part file, so a writer that wants it to itself (libxlsxwriter on Windows
    /// opens it without sharing) can write it by fileName(); putInPlace() opens it again to
    /// make it durable.
    void handOver();
    bool isSequential() const override { return true; }

    /// Writes out what is buffered, makes the file durable (fsync, FlushFileBuffers on
    /// Windows) under its part name, renames it over `path` and makes that rename durable (on
    /// POSIX by syncing the folder). The new file takes the old one's permissions, or those a
    /// new file gets (on POSIX 0666 less the umask). On failure
    /// errorString() says why and, unless the folder alone could not be synced, `path` is as
    /// it was.
    bool putInPlace();

protected:
    qint64 readData(char* data, qint64 size) override;
    qint64 writeData(const char* data, qint64 size) override;

private:
    bool writeOut(const char* data, qint64 size);
    bool writeBuffer();
    bool sync();
    bool closeFile();
    /// Fails, saying why, when another program holds the file at `m_path`.
    bool refuseHeld();
    /// Keeps the first failure, with the system's error code.
    bool fail(unsigned long code);

    QString m_path;
    QString m_name;
    QByteArray m_buffer;
    bool m_failed = false;
#ifdef Q_OS_WIN
    void* m_handle = nullptr; // a HANDLE
#else
    int m_fd = -1;
    unsigned m_newMode = 0600; // a new file's mode under the umask
#endif
};

/// The message for the user when the file at `path` could not be written for `reason`.
QString cannotWrite(const QString& path, const QString& reason);

/// The system's error code of the last call that failed (errno; GetLastError() on Windows),
/// for a library that reports a failed write without it; clearFileError() sets it to none.
unsigned long lastFileError();
void clearFileError();

/// Why a file could not be written, for the user: the reason the system's error `code`
/// (errno, or GetLastError() on Windows) stands for in Traditional Chinese, then the system's
/// own text.
QString fileErrorText(unsigned long code);

} // namespace commands
