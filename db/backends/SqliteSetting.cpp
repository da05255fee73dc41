#include "db/backends/SqliteBackend.h"

#include <QDir>

namespace db {

namespace {

/// Whether `server` names one folder wherever the program starts. Qt takes a drive without a
/// separator after it ("C:kx", "C:") for a full path, but it names a folder below drive C:'s
/// current folder.
bool isFullPath(const QString& server)
{
    const bool driveRelative = server.size() >= 2 && server[0].isLetter() &&
                               server[0].unicode() < 128 && server[1] == u':' &&
                               (server.size() == 2 || (server[2] != u'/' && server[2] != u'\\'));
    return !driveRelative && QDir::isAbsolutePath(server);
}

std::optional<QString> sqliteFault(const QString& server)
{
    if (!isFullPath(server))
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
