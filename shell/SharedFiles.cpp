#include "shell/SharedFiles.h"

#include "shell/SharedAccess.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#ifdef Q_OS_WIN
#include <windows.h>

#include <aclapi.h>
#include <sddl.h>
#else
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <string>

namespace shell {

namespace {

QString cannotMake(const QString& folder, const QString& why)
{
    return QStringLiteral("無法建立資料夾 %1：%2").arg(QDir::toNativeSeparators(folder), why);
}

#ifdef Q_OS_WIN
QString windowsError(DWORD code)
{
    return qt_error_string(int(code));
}

/// A security descriptor made from SDDL text, freed with the object.
class Descriptor {
public:
    explicit Descriptor(const wchar_t* sddl)
    {
        m_ok = ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl, SDDL_REVISION_1,
                                                                    &m_descriptor, nullptr);
        m_attributes.nLength = sizeof(m_attributes);
        m_attributes.lpSecurityDescriptor = m_descriptor;
        m_attributes.bInheritHandle = FALSE;
    }
    ~Descriptor() { LocalFree(m_descriptor); }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;

    bool ok() const { return m_ok; }
    PSECURITY_DESCRIPTOR descriptor() const { return m_descriptor; }
    SECURITY_ATTRIBUTES* attributes() { return &m_attributes; }

private:
    PSECURITY_DESCRIPTOR m_descriptor = nullptr;
    SECURITY_ATTRIBUTES m_attributes{};
    bool m_ok = false;
};

// Protected (P): nothing is inherited from %ProgramData%, whose list lets every user add
// files. SY = SYSTEM, BA = Administrators, BU = Users; FA full, FR read, FX traverse.
// O:BA: owned by Administrators, not by the administrator who wrote it, whose own account
// may later lose its rights.
constexpr const wchar_t* folderSddl = L"O:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;FRFX;;;BU)";
constexpr const wchar_t* fileSddl = L"O:BAD:P(A;;FA;;;SY)(A;;FA;;;BA)(A;;FR;;;BU)";

/// Who else than administrators may do to `path` what `use` forbids; an empty list when the
/// path is not there (`missing`), else one reason when its access list cannot be read.
QStringList accessProblems(const QString& path, SharedUse use, bool* missing = nullptr)
{
    if (missing)
        *missing = false;
    const std::wstring name = QDir::toNativeSeparators(path).toStdWString();
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    const DWORD code = GetNamedSecurityInfoW(
        name.c_str(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
        nullptr, nullptr, nullptr, nullptr, &descriptor);
    if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) {
        if (missing)
            *missing = true;
        return {};
    }
    if (code != ERROR_SUCCESS)
        return {QStringLiteral("擁有者與存取權限無法讀取（%1）").arg(windowsError(code))};
    wchar_t* text = nullptr;
    const bool converted = ConvertSecurityDescriptorToStringSecurityDescriptorW(
        descriptor, SDDL_REVISION_1, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &text,
        nullptr);
    const DWORD failure = GetLastError();
    LocalFree(descriptor);
    if (!converted)
        return {QStringLiteral("擁有者與存取權限無法讀取（%1）").arg(windowsError(failure))};
    const QString sddl = QString::fromWCharArray(text);
    LocalFree(text);
    return windowsAccessProblems(sddl, use);
}

/// Gives `path` the owner and the access list of `sddl`; what is in a folder inherits the new
/// list.
bool giveToAdministrators(const QString& path, const wchar_t* sddl, QString* why)
{
    Descriptor wanted(sddl);
    PSID owner = nullptr;
    PACL list = nullptr;
    BOOL defaulted = FALSE;
    BOOL present = FALSE;
    if (!wanted.ok() || !GetSecurityDescriptorOwner(wanted.descriptor(), &owner, &defaulted) ||
        !GetSecurityDescriptorDacl(wanted.descriptor(), &present, &list, &defaulted)) {
        *why = windowsError(GetLastError());
        return false;
    }
    std::wstring name = QDir::toNativeSeparators(path).toStdWString();
    const DWORD code =
        SetNamedSecurityInfoW(name.data(), SE_FILE_OBJECT,
                              OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION |
                                  PROTECTED_DACL_SECURITY_INFORMATION,
                              owner, nullptr, list, nullptr);
    if (code == ERROR_SUCCESS)
        return true;
    *why = windowsError(code);
    return false;
}
#else
QString userName(uid_t uid)
{
    const passwd* entry = ::getpwuid(uid);
    return entry ? QStringLiteral("%1（uid %2）")
                       .arg(QString::fromLocal8Bit(entry->pw_name))
                       .arg(uid)
                 : QStringLiteral("uid %1").arg(uid);
}

/// What lets others than root change `path`: its owner, and a mode that lets the group or
/// others write. When the path cannot be looked at (not there, a link that leads nowhere),
/// `missing` is set where it is given (opening it fails the same way and says why), else
/// that is the one reason.
QStringList accessProblems(const QString& path, SharedUse, bool* missing = nullptr)
{
    if (missing)
        *missing = false;
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0) {
        if (missing) {
            *missing = true;
            return {};
        }
        return {QStringLiteral("擁有者與權限無法查看（%1）").arg(qt_error_string(errno))};
    }
    QStringList problems;
    if (info.st_uid != 0)
        problems << QStringLiteral("擁有者是 %1，不是 root").arg(userName(info.st_uid));
    if (info.st_mode & (S_IWGRP | S_IWOTH))
        problems << QStringLiteral("群組或其他使用者可以寫入（權限 %1）")
                        .arg(info.st_mode & 07777, 3, 8, QChar(u'0'));
    return problems;
}
#endif

/// "path 的 reason" for each reason.
QStringList about(const QString& path, const QStringList& problems)
{
    QStringList said;
    for (const QString& problem : problems)
        said << QStringLiteral("%1 的%2").arg(QDir::toNativeSeparators(path), problem);
    return said;
}

} // namespace

bool makeSharedFolder(const QString& folder, QString* error)
{
    const QFileInfo info(folder);
    if (info.isDir()) {
        // Made by someone else first (a user before the installer), it would let them
        // replace later what every user reads.
        QStringList problems = accessProblems(folder, SharedUse::FolderToWrite);
        if (problems.isEmpty())
            return true;
        QString why;
#ifdef Q_OS_WIN
        if (giveToAdministrators(folder, folderSddl, &why)) {
            problems = accessProblems(folder, SharedUse::FolderToWrite);
            if (problems.isEmpty())
                return true;
        }
#else
        // root's own folder is made right; one of another user's may hold their files.
        struct stat own {};
        const QByteArray name = QFile::encodeName(folder);
        if (::stat(name.constData(), &own) == 0 && own.st_uid == 0) {
            if (::chmod(name.constData(), 0755) == 0)
                return true;
            why = qt_error_string(errno);
        }
#endif
        *error = QStringLiteral("無法使用資料夾 %1：%2%3。其他使用者可能換掉裡面每個使用者都讀的"
                                "檔案；請確認其中的檔案後交給系統管理員（Linux 上為 root）並只讓"
                                "系統管理員能寫入，或刪除這個資料夾後再試")
                     .arg(QDir::toNativeSeparators(folder),
                          about(folder, problems).join(QStringLiteral("；")),
                          why.isEmpty() ? QString() : QStringLiteral("（無法修正：%1）").arg(why));
        return false;
    }
    if (!QDir().mkpath(info.path())) {
        *error = cannotMake(info.path(), QStringLiteral("上層資料夾無法建立"));
        return false;
    }
#ifdef Q_OS_WIN
    Descriptor descriptor(folderSddl);
    if (!descriptor.ok() || !CreateDirectoryW(reinterpret_cast<const wchar_t*>(
                                                  QDir::toNativeSeparators(folder).utf16()),
                                              descriptor.attributes())) {
        *error = cannotMake(folder, windowsError(GetLastError()));
        return false;
    }
#else
    const QByteArray name = QFile::encodeName(folder);
    // chmod as well: mkdir's mode passes through the umask.
    if (::mkdir(name.constData(), 0755) != 0 || ::chmod(name.constData(), 0755) != 0) {
        *error = cannotMake(folder, qt_error_string(errno));
        return false;
    }
#endif
    return true;
}

bool checkSharedFile(const QString& file, QString* error)
{
    bool missing = false;
    QStringList problems = about(file, accessProblems(file, SharedUse::File, &missing));
    if (missing)
        return true;
    // Whoever can change the folder can put another file in its place; a link is judged where
    // it leads as well.
    QStringList folders{QFileInfo(file).absolutePath()};
    if (const QString real = QFileInfo(file).canonicalFilePath(); !real.isEmpty()) {
        if (const QString realFolder = QFileInfo(real).path(); !folders.contains(realFolder))
            folders << realFolder;
        if (real != QFileInfo(file).absoluteFilePath())
            problems << about(real, accessProblems(real, SharedUse::File));
    }
    for (const QString& folder : folders)
        problems << about(folder, accessProblems(folder, SharedUse::Folder));
    if (problems.isEmpty())
        return true;
    *error = QStringLiteral("不使用 %1：這部電腦的每個使用者都讀這個檔案，只有系統管理員（Linux "
                            "上為 root）才能變更時才可信任，但%2。請由系統管理員修正，或以系統"
                            "管理員身分重新寫入（kxtrm-settings set --system-wide）")
                 .arg(QDir::toNativeSeparators(file), problems.join(QStringLiteral("；")));
    return false;
}

bool makeReadableByAll(const QString& file, QString* error)
{
#ifdef Q_OS_WIN
    // A file written through QSettings has the list its folder passes on and its writer as
    // owner: it gets the list and the owner of the files made here.
    QString why;
    if (giveToAdministrators(file, fileSddl, &why))
        return true;
    *error =
        QStringLiteral("無法讓每個使用者都能讀取 %1：%2").arg(QDir::toNativeSeparators(file), why);
    return false;
#else
    if (::chmod(QFile::encodeName(file).constData(), 0644) == 0)
        return true;
    *error = QStringLiteral("無法讓每個使用者都能讀取 %1：%2")
                 .arg(QDir::toNativeSeparators(file), qt_error_string(errno));
    return false;
#endif
}

#ifdef Q_OS_WIN
bool writeSharedFile(const QString& file, const QByteArray& bytes, QString* error)
{
    const auto fail = [&](DWORD code) {
        *error = QStringLiteral("無法寫入 %1：%2")
                     .arg(QDir::toNativeSeparators(file), windowsError(code));
        return false;
    };
    const std::wstring target = QDir::toNativeSeparators(file).toStdWString();
    const std::wstring part = target + L".part";
    Descriptor descriptor(fileSddl);
    if (!descriptor.ok())
        return fail(GetLastError());
    DeleteFileW(part.c_str()); // one left by a run that stopped half-way
    // CREATE_NEW: an existing file would keep its own list.
    const HANDLE handle = CreateFileW(part.c_str(), GENERIC_WRITE, 0, descriptor.attributes(),
                                      CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return fail(GetLastError());
    DWORD written = 0;
    const bool ok = WriteFile(handle, bytes.constData(), DWORD(bytes.size()), &written, nullptr) &&
                    written == DWORD(bytes.size()) && FlushFileBuffers(handle);
    const DWORD code = GetLastError();
    CloseHandle(handle);
    // A file moved within its folder keeps its own list.
    if (!ok || !MoveFileExW(part.c_str(), target.c_str(),
                            MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        const DWORD failure = ok ? GetLastError() : code;
        DeleteFileW(part.c_str());
        return fail(failure);
    }
    return true;
}
#endif

} // namespace shell
