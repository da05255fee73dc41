// The credential store on Windows: the user's Credential Manager, as generic credentials.
#include "shell/CredentialStore.h"

#include <windows.h>

#include <wincred.h>

#include <memory>
#include <string>

namespace shell {

namespace {

static_assert(sizeof(wchar_t) == sizeof(char16_t), "Windows' wide text must be UTF-16");

struct CredentialFree {
    void operator()(PCREDENTIALW credential) const { CredFree(credential); }
};

// One entry per service and key, so another program's entries are never touched.
std::wstring targetName(const QString& service, const QString& key)
{
    return (service + u':' + key).toStdWString();
}

QString lastError(const QString& what, const QString& key)
{
    const DWORD code = GetLastError();
    wchar_t* text = nullptr;
    const DWORD length =
        FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                           FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    QString reason = length ? QString::fromWCharArray(text, int(length)).trimmed() : QString();
    LocalFree(text);
    if (reason.isEmpty())
        reason = QStringLiteral("錯誤碼 %1").arg(code);
    return CredentialStore::failure(what, key, reason);
}

} // namespace

auto CredentialStore::read(const db::ConnectionParams& params, QString* password,
                           QString* error) const -> Lookup
{
    password->clear();
    const QString key = keyFor(params);
    PCREDENTIALW found = nullptr;
    if (!CredReadW(targetName(m_service, key).c_str(), CRED_TYPE_GENERIC, 0, &found)) {
        if (GetLastError() == ERROR_NOT_FOUND)
            return readSystemWide(params, password, error);
        *error = lastError(QStringLiteral("read"), key);
        return Lookup::Failed;
    }
    const std::unique_ptr<CREDENTIALW, CredentialFree> credential(found);
    *password = QString::fromUtf16(reinterpret_cast<const char16_t*>(credential->CredentialBlob),
                                   qsizetype(credential->CredentialBlobSize / sizeof(char16_t)));
    SecureZeroMemory(credential->CredentialBlob, credential->CredentialBlobSize);
    return Lookup::Found;
}

bool CredentialStore::writeToStore(const db::ConnectionParams& params, const QString& password,
                                   QString* error) const
{
    const QString key = keyFor(params);
    const qsizetype bytes = password.size() * qsizetype(sizeof(char16_t));
    if (bytes > CRED_MAX_CREDENTIAL_BLOB_SIZE) {
        *error = failure(QStringLiteral("store"), key,
                         QStringLiteral("密碼最多只能有 %1 個字元")
                             .arg(CRED_MAX_CREDENTIAL_BLOB_SIZE / sizeof(char16_t)));
        return false;
    }
    std::wstring target = targetName(m_service, key);
    std::wstring user = params.user.toStdWString();
    CREDENTIALW credential{};
    credential.Type = CRED_TYPE_GENERIC;
    credential.TargetName = target.data();
    credential.UserName = user.data();
    // UTF-16, as the Credential Manager keeps generic passwords; CredWriteW only reads it.
    credential.CredentialBlob = reinterpret_cast<LPBYTE>(const_cast<QChar*>(password.constData()));
    credential.CredentialBlobSize = DWORD(bytes);
    credential.Persist = CRED_PERSIST_LOCAL_MACHINE; // survives logging off, stays on this PC
    if (CredWriteW(&credential, 0))
        return true;
    *error = lastError(QStringLiteral("store"), key);
    return false;
}

bool CredentialStore::removeFromStore(const QString& key, QString* error, bool* removed) const
{
    *removed = CredDeleteW(targetName(m_service, key).c_str(), CRED_TYPE_GENERIC, 0);
    if (*removed || GetLastError() == ERROR_NOT_FOUND)
        return true;
    *error = lastError(QStringLiteral("remove"), key);
    return false;
}

} // namespace shell
