/*
 * Asks GetUserNameW on Windows and getpwuid_r for the effective user elsewhere, each filling a
 * buffer local to the call.
 */
#include "db/SystemUser.h"

#ifdef Q_OS_WIN
#include <windows.h>

#include <iterator>
#else
#include <pwd.h>
#include <unistd.h>

#include <vector>
#endif

namespace db {

QString operatingSystemUser()
{
#ifdef Q_OS_WIN
    wchar_t name[257]; // UNLEN + 1
    DWORD size = DWORD(std::size(name));
    if (!GetUserNameW(name, &size) || size == 0)
        return QString();
    return QString::fromWCharArray(name, int(size - 1)); // size counts the closing NUL
#else
    long bufferSize = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(std::size_t(bufferSize > 0 ? bufferSize : 16384));
    passwd entry{};
    passwd* found = nullptr;
    // A user id without an account entry also returns 0 but leaves found null, so both are tested.
    if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found)
        return QString();
    return QString::fromLocal8Bit(found->pw_name);
#endif
}

} // namespace db
