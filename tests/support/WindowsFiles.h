#pragma once

#ifdef Q_OS_WIN

#include <QDir>
#include <QString>

#include <windows.h>

namespace testsupport {

/// `path` (a folder or file on a drive) as the administrative share of its drive on this
/// computer names it: C:\kx is \\localhost\C$\kx. Windows serves these shares to an
/// administrator; under Wine the test run maps \\localhost\C$ to drive C: in its prefix.
inline QString uncForm(const QString& path)
{
    const QString native = QDir::toNativeSeparators(QDir(path).absolutePath());
    if (native.size() < 3 || native[1] != u':')
        return {};
    return QStringLiteral("\\\\localhost\\") + native[0].toUpper() + u'$' + native.mid(2);
}

/// The file `path` open, as another program would hold it, while this lives: `share` is what
/// it lets others do (0: nothing, FILE_SHARE_READ: only read).
class HeldFile {
public:
    HeldFile(const QString& path, DWORD share)
        : m_handle(CreateFileW(
              reinterpret_cast<const wchar_t*>(QDir::toNativeSeparators(path).utf16()),
              GENERIC_READ, share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr))
    {
    }
    ~HeldFile()
    {
        if (isReady())
            CloseHandle(m_handle);
    }
    HeldFile(const HeldFile&) = delete;
    HeldFile& operator=(const HeldFile&) = delete;

    bool isReady() const { return m_handle != INVALID_HANDLE_VALUE; }

private:
    HANDLE m_handle;
};

} // namespace testsupport

#endif
