#include "db/FileInUse.h"

#include <QDir>

#include <windows.h>

#include <string>

namespace db {

namespace {

/// The error of opening `name` with `access`, sharing as SQLite does; ERROR_SUCCESS when it
/// opens.
DWORD openingError(const std::wstring& name, DWORD access)
{
    const HANDLE handle = CreateFileW(name.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return GetLastError();
    CloseHandle(handle);
    return ERROR_SUCCESS;
}

} // namespace

FileOpening tryOpening(const QString& file)
{
    const std::wstring name = QDir::toNativeSeparators(file).toStdWString();
    DWORD error = openingError(name, GENERIC_READ | GENERIC_WRITE);
    // A file this user may only read: whether anyone holds it shows on reading.
    if (error == ERROR_ACCESS_DENIED)
        error = openingError(name, GENERIC_READ);
    switch (error) {
    case ERROR_SUCCESS:
        return FileOpening::Opens;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
        return FileOpening::HeldByAnother;
    case ERROR_ACCESS_DENIED:
        return FileOpening::Refused;
    default:
        return FileOpening::Fails;
    }
}

} // namespace db
