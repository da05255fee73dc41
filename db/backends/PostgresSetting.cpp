#include "db/ServerAddress.h"
#include "db/backends/PostgresBackend.h"

namespace db {

namespace {

std::optional<QString> postgresFault(const QString& server)
{
    if (server.contains(u','))
        return QStringLiteral("含有逗號，libpq 會把它當成兩部主機，連到別的伺服器與埠");
    if (hasBlankInside(server))
        return QStringLiteral("含有空白，主機名稱不能有空白");
    return addressFault(splitHostPort(server));
}

} // namespace

const SettingRules& PostgresBackend::settingRules()
{
    static const SettingRules rules{
        QStringLiteral("PostgreSQL"),
        {QStringLiteral("PostgreSQL")},
        QStringLiteral("PostgreSQL 的伺服器請寫成 host 或 host:port（例如 db1 或 "
                       "127.0.0.1:5432；IPv6 位址加方括號，例如 [::1]:5432）"),
        postgresFault,
        /*filesInFolder=*/false,
        /*hasLogin=*/true,
        // Without a user the operating-system user signs in.
        /*userRequired=*/false,
        /*windowsSignIn=*/false,
        QStringLiteral("PostgreSQL 不寫 User ID 時以作業系統的使用者登入"),
        /*namesOdbcDriver=*/false,
        /*encrypts=*/true,
        /*strictEncryption=*/false,
    };
    return rules;
}

} // namespace db
