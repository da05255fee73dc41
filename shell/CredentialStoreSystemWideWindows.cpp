// Windows: the password stored once for every user of the computer, with DPAPI in machine
// scope. Any program run by any user of this computer can decrypt it; a copy of the file
// taken to another computer cannot be.
#include "shell/CredentialStore.h"

#include "shell/SettingsFile.h"
#include "shell/SharedFiles.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <windows.h>

#include <dpapi.h>

#include <memory>

namespace shell {

namespace {

struct BlobFree {
    void operator()(BYTE* data) const { LocalFree(data); }
};

/// Not a secret: a label that ties each file to its key, so a file copied over another
/// key's is not taken, and keeps our data apart from other programs' machine-scope data.
QByteArray entropy(const QString& key)
{
    return QByteArrayLiteral("kxtrm system-wide password\n") + key.toUtf8();
}

DATA_BLOB blobOf(const QByteArray& bytes)
{
    return {DWORD(bytes.size()), reinterpret_cast<BYTE*>(const_cast<char*>(bytes.constData()))};
}

QString windowsReason()
{
    return qt_error_string(int(GetLastError()));
}

} // namespace

QString CredentialStore::systemWideFile(const db::ConnectionParams& params) const
{
    // The key holds a server's and a user's name: hashed, it is always a plain file name.
    const QByteArray name =
        QCryptographicHash::hash(keyFor(params).toUtf8(), QCryptographicHash::Sha256).toHex();
    return QFileInfo(SettingsFile::path(SettingsScope::SystemWide))
        .dir()
        .filePath(m_service + u'-' + QString::fromLatin1(name.left(32)) +
                  QStringLiteral(".password"));
}

auto CredentialStore::readSystemWide(const db::ConnectionParams& params, QString* password,
                                     QString* error) const -> Lookup
{
    const QString key = keyFor(params);
    QFile file(systemWideFile(params));
    if (!file.exists())
        return Lookup::NotFound;
    // Any user can seal a password for this computer: only one an administrator put is taken.
    if (QString reason; !checkSharedFile(file.fileName(), &reason)) {
        *error = failure(QStringLiteral("read"), key, reason);
        return Lookup::Failed;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        *error = failure(QStringLiteral("read"), key, file.errorString());
        return Lookup::Failed;
    }
    QByteArray sealed = file.read(64 * 1024);
    const QByteArray label = entropy(key);
    DATA_BLOB in = blobOf(sealed);
    DATA_BLOB extra = blobOf(label);
    DATA_BLOB out{};
    if (!CryptUnprotectData(&in, nullptr, &extra, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN,
                            &out)) {
        *error = failure(QStringLiteral("read"), key,
                         QStringLiteral("%1 無法在這部電腦上解密：%2")
                             .arg(QDir::toNativeSeparators(file.fileName()), windowsReason()));
        return Lookup::Failed;
    }
    const std::unique_ptr<BYTE, BlobFree> plain(out.pbData);
    *password = QString::fromUtf16(reinterpret_cast<const char16_t*>(out.pbData),
                                   qsizetype(out.cbData / sizeof(char16_t)));
    SecureZeroMemory(out.pbData, out.cbData);
    return Lookup::FoundSystemWide;
}

bool CredentialStore::writeSystemWide(const db::ConnectionParams& params, const QString& password,
                                      QString* error) const
{
    const QString key = keyFor(params);
    const QString path = systemWideFile(params);
    QString reason;
    if (!makeSharedFolder(QFileInfo(path).path(), &reason)) {
        *error = failure(QStringLiteral("store"), key, reason);
        return false;
    }
    const QByteArray label = entropy(key);
    DATA_BLOB in{DWORD(password.size() * qsizetype(sizeof(char16_t))),
                 reinterpret_cast<BYTE*>(const_cast<QChar*>(password.constData()))};
    DATA_BLOB extra = blobOf(label);
    DATA_BLOB out{};
    if (!CryptProtectData(&in, L"kxtrm", &extra, nullptr, nullptr,
                          CRYPTPROTECT_LOCAL_MACHINE | CRYPTPROTECT_UI_FORBIDDEN, &out)) {
        *error = failure(QStringLiteral("store"), key, windowsReason());
        return false;
    }
    const std::unique_ptr<BYTE, BlobFree> sealed(out.pbData);
    if (!writeSharedFile(
            path, QByteArray(reinterpret_cast<const char*>(out.pbData), qsizetype(out.cbData)),
            &reason)) {
        *error = failure(QStringLiteral("store"), key,
                         reason + QStringLiteral("；為每個使用者存入密碼需要系統管理員的權限"));
        return false;
    }
    return true;
}

bool CredentialStore::removeSystemWide(const db::ConnectionParams& params, QString* error,
                                       bool* removed) const
{
    QFile file(systemWideFile(params));
    const bool there = file.exists();
    if (removed)
        *removed = there;
    if (!there || file.remove())
        return true;
    if (removed)
        *removed = false;
    *error = failure(QStringLiteral("remove"), keyFor(params), file.errorString());
    return false;
}

} // namespace shell
