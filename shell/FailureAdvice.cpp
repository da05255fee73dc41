#include "shell/FailureAdvice.h"

#include "db/FileInUse.h"
#include "db/TableDescription.h"
#include "db/backends/ProductRules.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace shell {

namespace {

QString catalogOption(const db::FailureContext& context)
{
    return context.systemDatabase ? QStringLiteral("--system") : QStringLiteral("--company");
}

QString unknownCatalogAdvice(const db::ConnectionParams& params, const db::FailureContext& context)
{
    const QStringList others = db::catalogsDifferingInCase(params);
    const QString option = catalogOption(context);
    if (params.provider == db::Provider::Sqlite) {
        // SQLite says "unable to open database file" for all of these: the folder and the
        // file tell them apart.
        const QString file = QDir::toNativeSeparators(db::sqliteFile(params));
        const QFileInfo folder(params.server);
        if (!folder.isDir())
            return QStringLiteral("資料夾 %1 不存在或無法連上；請確認設定的資料夾（kxtrm-settings "
                                  "set --server）正確、網路磁碟機或共用資料夾已連上，且這個使用者"
                                  "可以進入它。")
                .arg(QDir::toNativeSeparators(params.server));
        const QFileInfo info(db::sqliteFile(params));
        if (info.exists()) {
            const QString noRights =
                QStringLiteral("無法開啟資料庫檔案 %1：這個使用者不能讀寫它或它的資料夾；"
                               "請讓這個使用者可以讀寫這個檔案與它的資料夾。")
                    .arg(file);
#ifdef Q_OS_WIN
            // Windows' attributes tell neither of these: opening the file does.
            if (info.isFile()) {
                const db::FileOpening opening = db::tryOpening(info.filePath());
                if (opening == db::FileOpening::HeldByAnother)
                    return QStringLiteral(
                               "無法開啟資料庫檔案 %1：另一個程式（例如備份、防毒或試算表"
                               "程式）正開啟它而不讓其他程式使用；請關閉那個程式，或等它"
                               "用完後再試。")
                        .arg(file);
                if (opening == db::FileOpening::Refused)
                    return noRights;
            }
#endif
            if (!info.isFile() || !info.isReadable() || !info.isWritable() ||
                !folder.isReadable() || !folder.isWritable())
                return noRights;
            return QStringLiteral("無法開啟資料庫檔案 %1：檔案在，這個使用者也可以讀寫它，可能正被"
                                  "其他程式（例如備份、防毒或試算表程式）獨占開啟；請關閉那個程式"
                                  "後再試。")
                .arg(file);
        }
        if (QDir(params.server).entryList({QStringLiteral("*.db")}, QDir::Files).isEmpty())
            return QStringLiteral(
                       "資料庫檔案 %1 不存在；資料夾 %2 中沒有任何資料庫檔案（.db）："
                       "請確認設定的資料夾（--server）是共用資料庫所在的資料夾，或以結構"
                       "描述檔 %3 建立資料庫。")
                .arg(file, QDir::toNativeSeparators(params.server),
                     QDir::toNativeSeparators(
                         schemaScript(params.provider, context.systemDatabase)));
        if (!others.isEmpty())
            return QStringLiteral("資料庫檔案 %1 不存在；資料夾中有 \"%2\"，名稱只差大小寫：請以"
                                  "「kxtrm-settings set %3 %2」改用它，或把檔案改名。")
                .arg(file, others.first(), option);
        return QStringLiteral("資料庫檔案 %1 不存在；請確認資料夾（--server）與資料庫名稱（%2）"
                              "，或以結構描述檔 %3 建立它。")
            .arg(file, option,
                 QDir::toNativeSeparators(schemaScript(params.provider, context.systemDatabase)));
    }
    if (!others.isEmpty()) {
        QString sentence =
            QStringLiteral("資料庫 \"%1\" 不存在；伺服器上有 \"%2\"，名稱只差大小寫")
                .arg(params.catalog, others.join(QStringLiteral("\"、\"")));
        if (params.provider == db::Provider::PostgreSql)
            sentence += QStringLiteral("（PostgreSQL 會把未加雙引號的名稱轉成小寫，CREATE "
                                       "DATABASE %1 建立的是 %2）")
                            .arg(params.catalog, params.catalog.toLower());
        return sentence + QStringLiteral("：請以「kxtrm-settings set %1 %2」改用它。")
                              .arg(option, others.first());
    }
    const QString create =
        params.provider == db::Provider::PostgreSql
            ? QStringLiteral("CREATE DATABASE \"%1\"（名稱加雙引號才保留大小寫）")
            : QStringLiteral("CREATE DATABASE %1");
    return QStringLiteral("資料庫 \"%1\" 不存在；請在伺服器上以 %2 建立它並執行結構描述檔 %3，"
                          "或以「kxtrm-settings set %4 名稱」改設已有的資料庫。")
        .arg(params.catalog, create.arg(params.catalog),
             QDir::toNativeSeparators(schemaScript(params.provider, context.systemDatabase)),
             option);
}

} // namespace

QString adviceFor(db::Trouble trouble, const db::ConnectionParams& params,
                  const db::FailureContext& context)
{
    switch (trouble) {
    case db::Trouble::Other:
        return {};
    case db::Trouble::PasswordRefused:
        if (context.passwordNotStored)
            return QStringLiteral("憑證儲存區中沒有這個連線的密碼；請用「kxtrm-settings "
                                  "password」存入密碼。");
        if (params.user.isEmpty())
            return QStringLiteral("伺服器不讓作業系統的使用者登入；請設定登入名稱（kxtrm-settings "
                                  "set --user）並存入它的密碼，或請資料庫管理員允許這個使用者。");
        return QStringLiteral("伺服器拒絕了登入 %1：密碼不對，或這個登入不存在；請以"
                              "「kxtrm-settings password」重新存入正確的密碼。")
            .arg(params.user);
    case db::Trouble::UnknownCatalog:
        return unknownCatalogAdvice(params, context);
    case db::Trouble::MissingTable: {
        const QString table =
            context.systemDatabase ? QStringLiteral("ADMMD") : db::TableDescription::kxtra().table;
        return QStringLiteral("%1資料庫 \"%2\" 中沒有 %3 資料表；請以結構描述檔 %4 建立它。")
            .arg(context.systemDatabase ? QStringLiteral("系統") : QStringLiteral("公司"),
                 params.catalog, table,
                 QDir::toNativeSeparators(schemaScript(params.provider, context.systemDatabase)));
    }
    case db::Trouble::LockWait:
        return context.lockHolders.isEmpty()
                   ? QStringLiteral("這個動作在等候另一個工作階段的鎖定；請讓那個工作階段結束它的"
                                    "交易（存檔或取消）後再試。")
                   : QStringLiteral("這個動作在等候另一個工作階段的鎖定；請讓持有鎖定的工作階段"
                                    "結束它的交易（存檔或取消）後再試：%1。")
                         .arg(context.lockHolders);
    case db::Trouble::CaFileUnreadable:
        return QStringLiteral("請確認檔案存在且這個使用者可以讀取它，或以「kxtrm-settings set "
                              "--ca-file 檔案」指定憑證機構的 PEM 檔");
    case db::Trouble::NoAuthorities:
        return QStringLiteral(
            "請以「kxtrm-settings set --ca-file 檔案」指定公司憑證機構的 PEM 檔");
    case db::Trouble::NoEncryption:
        return QStringLiteral("請為伺服器設定憑證並開啟加密（見網站指南的「加密連線」），或在"
                              "伺服器設定好之前，以「kxtrm-settings set --encrypt optional」暫時"
                              "不加密。");
    case db::Trouble::UntrustedCertificate:
        return QStringLiteral("請確認 CAFile 是公司憑證機構的憑證（kxtrm-settings set --ca-file "
                              "檔案），或請管理員為伺服器換一張由它簽發的憑證。");
    case db::Trouble::WrongHost:
        return QStringLiteral("請在 Data Source 寫憑證上的名稱（kxtrm-settings set --server），或"
                              "為伺服器換一張含有這個名稱的憑證。");
    case db::Trouble::UnverifiedConnection:
        return QStringLiteral("請以「kxtrm-settings check」查看，並見網站指南的「加密連線」。");
    case db::Trouble::ReadOnly: {
        const QString reason = db::readOnlyReason(params, context.openedReadOnly);
        return reason.isEmpty()
                   ? QStringLiteral("資料庫只允許讀取，無法存檔；請資料庫管理員讓這個使用者可以"
                                    "寫入。")
                   : QStringLiteral("%1，無法存檔；請讓這個使用者可以寫入這個檔案與它的資料夾"
                                    "（存檔時要在資料夾中建立暫時的日誌檔），或改用可以寫入的"
                                    "共用資料夾。")
                         .arg(reason);
    }
    }
    return {};
}

QString schemaFolder()
{
#ifdef Q_OS_WIN
    return QCoreApplication::applicationDirPath() + QStringLiteral("/schema");
#else
    return QStringLiteral(KXTRM_SCHEMA_DIR);
#endif
}

QString schemaScript(db::Provider provider, bool systemDatabase)
{
    // As the system writes paths: the administrator copies it into a command.
    return QDir::toNativeSeparators(
        schemaFolder() + u'/' + db::productRules(provider).scriptName +
        (systemDatabase ? QStringLiteral("-system.sql") : QStringLiteral("-company.sql")));
}

db::FailureAdviser failureAdviser()
{
    return db::FailureAdviser(adviceFor);
}

} // namespace shell
