#include "db/backends/SqliteBackend.h"

#include <QDir>

namespace db {

namespace {

/// Whether `server` names one folder wherever the program starts. On Windows that is a drive
/// with a separator after it or a UNC path: "C:kx" depends on drive C:'s current folder, "\kx"
/// on the current drive.
bool isFullPath(const QString& server)
{
#ifdef Q_OS_WIN
    const QString path = QDir::fromNativeSeparators(server);
    const bool drive =
        path.size() >= 3 && path[0].isLetter() && path[1] == u':' && path[2] == u'/';
    const bool unc = path.size() > 2 && path.startsWith(QLatin1String("//")) && path[2] != u'/';
    return drive || unc;
#else
    return QDir::isAbsolutePath(server);
#endif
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
    };
    return rules;
}

} // namespace db
