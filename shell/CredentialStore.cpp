#include "shell/CredentialStore.h"

#include "shell/ConnectionString.h"
#include "shell/PasswordIndex.h"

#include "db/backends/SettingRules.h"

namespace shell {

CredentialStore::CredentialStore(const QString& service)
    : m_service(service)
{
}

bool CredentialStore::needed(const db::ConnectionParams& params)
{
    return db::settingRules(params.provider).hasLogin && !params.integratedSecurity &&
           !params.user.isEmpty();
}

QString CredentialStore::keyFor(const db::ConnectionParams& params)
{
    return providerName(params.provider) + u'/' + params.server + u'/' + params.user;
}

// The list of keys follows the store: a key is listed before its password is stored, so no
// password is ever stored that the list does not name, and dropped only once it is removed.
bool CredentialStore::write(const db::ConnectionParams& params, const QString& password,
                            QString* error) const
{
    const QString key = keyFor(params);
    return PasswordIndex(m_service).add(key, error) && writeToStore(params, password, error);
}

bool CredentialStore::remove(const db::ConnectionParams& params, QString* error,
                             bool* removed) const
{
    return removeKey(keyFor(params), error, removed);
}

bool CredentialStore::removeKey(const QString& key, QString* error, bool* removed) const
{
    bool held = false;
    if (!removeFromStore(key, error, &held) || !PasswordIndex(m_service).remove(key, error))
        return false;
    if (removed)
        *removed = held;
    return true;
}

QStringList CredentialStore::storedKeys() const
{
    return PasswordIndex(m_service).keys();
}

QString CredentialStore::failure(const QString& what, const QString& key, const QString& reason)
{
    const QString verb = what == u"read"    ? QStringLiteral("讀取")
                         : what == u"store" ? QStringLiteral("存入")
                                            : QStringLiteral("刪除");
    return QStringLiteral("無法%1憑證儲存區中 \"%2\" 的密碼：%3").arg(verb, key, reason);
}

} // namespace shell
