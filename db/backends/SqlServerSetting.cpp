#include "db/ServerAddress.h"
#include "db/backends/SqlServerBackend.h"

namespace db {

namespace {

std::optional<QString> sqlServerFault(const QString& server)
{
    if (hasBlankInside(server))
        return QStringLiteral("含有空白，主機與執行個體名稱不能有空白");
    return addressFault(splitSqlServerAddress(server));
}

} // namespace

const SettingRules& SqlServerBackend::settingRules()
{
    static const SettingRules rules{
        QStringLiteral("SQL Server"),
        // ADO's providers as older settings name them; the first is the one written.
        {QStringLiteral("SQLOLEDB.1"), QStringLiteral("SQLOLEDB"), QStringLiteral("MSOLEDBSQL"),
         QStringLiteral("SQLNCLI11")},
        QStringLiteral("SQL Server 的伺服器請寫成 host、host,port 或 host\\instance"
                       "（例如 db1、db1,1433 或 db1\\SQLEXPRESS）"),
        sqlServerFault,
        /*filesInFolder=*/false,
        /*hasLogin=*/true,
        /*userRequired=*/true,
        /*windowsSignIn=*/true,
        QString(),
        /*namesOdbcDriver=*/true,
        /*encrypts=*/true,
        /*strictEncryption=*/true,
    };
    return rules;
}

} // namespace db
