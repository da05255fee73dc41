#pragma once

#include <QtGlobal>

#ifdef Q_OS_WIN

#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>
#include <QTest>

#include <string>

#include <windows.h>

#include <aclapi.h>
#include <sddl.h>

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

/// Gives `path` the owner and access list the program gives a file (or a folder) every user
/// reads: owned by Administrators, SYSTEM and Administrators full control, Users read.
inline bool giveToAdministrators(const QString& path)
{
    PSECURITY_DESCRIPTOR wanted = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(
            L"O:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;FRFX;;;BU)", SDDL_REVISION_1, &wanted,
            nullptr))
        return false;
    PSID owner = nullptr;
    PACL list = nullptr;
    BOOL defaulted = FALSE;
    BOOL present = FALSE;
    std::wstring name = QDir::toNativeSeparators(path).toStdWString();
    const bool given =
        GetSecurityDescriptorOwner(wanted, &owner, &defaulted) &&
        GetSecurityDescriptorDacl(wanted, &present, &list, &defaulted) &&
        SetNamedSecurityInfoW(name.data(), SE_FILE_OBJECT,
                              OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION |
                                  PROTECTED_DACL_SECURITY_INFORMATION,
                              owner, nullptr, list, nullptr) == ERROR_SUCCESS;
    LocalFree(wanted);
    return given;
}

/// Whether files here keep an owner given to them. Wine keeps none: every file is owned by
/// the user who runs it, with an access list made from its Unix mode, so a file every user
/// reads is never one only administrators can change, and is refused.
inline bool filesKeepOwners()
{
    static const bool kept = [] {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("owned"));
        QFile made(file);
        if (!made.open(QIODevice::WriteOnly))
            return false;
        made.close();
        if (!giveToAdministrators(file))
            return false;
        PSID owner = nullptr;
        PSECURITY_DESCRIPTOR descriptor = nullptr;
        const std::wstring name = QDir::toNativeSeparators(file).toStdWString();
        if (GetNamedSecurityInfoW(name.c_str(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner,
                                  nullptr, nullptr, nullptr, &descriptor) != ERROR_SUCCESS)
            return false;
        wchar_t* text = nullptr;
        const bool administrators = ConvertSidToStringSidW(owner, &text) &&
                                    QString::fromWCharArray(text) == u"S-1-5-32-544";
        LocalFree(text);
        LocalFree(descriptor);
        return administrators;
    }();
    return kept;
}

} // namespace testsupport

/// Skips the rest of a test that needs a file every user reads to be taken, where files keep
/// no owner (Wine).
#define SKIP_WITHOUT_FILE_OWNERS()                                                                \
    do {                                                                                          \
        if (!testsupport::filesKeepOwners())                                                      \
            QSKIP("files here keep no owner given them (Wine): a file every user reads is "       \
                  "refused as one its user can change");                                          \
    } while (false)

#else

#define SKIP_WITHOUT_FILE_OWNERS()                                                                \
    do {                                                                                          \
    } while (false)

#endif
