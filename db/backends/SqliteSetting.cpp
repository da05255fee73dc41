#include "db/backends/SqliteBackend.h"

#include <QDir>

namespace db {

namespace {

std::optional<QString> sqliteFault(const QString& server)
{
    if (!QDir::isAbsolutePath(server))
        return QStringLiteral("不是完整路徑，會隨程式啟動時所在的資料夾而改變");
    return std::nullopt;
}

} // namespace

const SettingRules& SqliteBackend::settingRules()
{
    static const SettingRules rules{
        QStringLiteral("SQLite"),
        {QStringLiteral("SQLite")},
        QStringLiteral("SQLite 的伺服器是資料庫檔案所在資料夾的完整路徑（例如 "
                       "/srv/kxtrm 或 C:\\kxtrm）"),
        sqliteFault,
        /*filesInFolder=*/true,
        /*hasLogin=*/false,
        /*userRequired=*/false,
        /*windowsSignIn=*/false,
        QStringLiteral("SQLite 沒有登入"),
        /*namesOdbcDriver=*/false,
        /*encrypts=*/false,
        /*strictEncryption=*/false,
    };
    return rules;
}

} // namespace db
