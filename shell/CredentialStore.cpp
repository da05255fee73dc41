#include "shell/CredentialStore.h"

#include "shell/ConnectionString.h"

namespace shell {

CredentialStore::CredentialStore(const QString& service)
    : m_service(service)
{
}

bool CredentialStore::needed(const db::ConnectionParams& params)
{
    return params.provider != db::Provider::Sqlite && !params.integratedSecurity &&
           !params.user.isEmpty();
}

QString CredentialStore::keyFor(const db::ConnectionParams& params)
{
    return providerName(params.provider) + u'/' + params.server + u'/' + params.user;
}

QString CredentialStore::failure(const QString& what, const QString& key, const QString& reason)
{
    return QStringLiteral("cannot %1 the password for \"%2\": the credential store is "
                          "unavailable or refused (%3)")
        .arg(what, key, reason);
}

} // namespace shell
