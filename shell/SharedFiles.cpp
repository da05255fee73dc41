#include "shell/SharedFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#ifdef Q_OS_WIN
#include <windows.h>

#include <sddl.h>
#else
#include <sys/stat.h>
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
    SECURITY_ATTRIBUTES* attributes() { return &m_attributes; }

private:
    PSECURITY_DESCRIPTOR m_descriptor = nullptr;
    SECURITY_ATTRIBUTES m_attributes{};
    bool m_ok = false;
};

// Protected (P): nothing is inherited from %ProgramData%, whose list lets every user add
// files. SY = SYSTEM, BA = Administrators, BU = Users; FA full, FR read, FX traverse.
constexpr const wchar_t* folderSddl = L"D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;FRFX;;;BU)";
constexpr const wchar_t* fileSddl = L"D:P(A;;FA;;;SY)(A;;FA;;;BA)(A;;FR;;;BU)";
#endif

} // namespace

bool makeSharedFolder(const QString& folder, QString* error)
{
    const QFileInfo info(folder);
    if (info.isDir())
        return true;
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

bool makeReadableByAll(const QString& file, QString* error)
{
#ifdef Q_OS_WIN
    Q_UNUSED(file);
    Q_UNUSED(error);
    return true;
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
