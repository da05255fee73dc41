/*
 * Builds the Traditional Chinese sentence that tells an administrator what to do about a failed
 * database operation. explainFailure() cuts off any advice a backend already put in front,
 * classifies the remaining words by the product's rules and puts the sentence from adviceFor()
 * ahead of them. Advice on a missing catalog or a refused write may look at the disk or open a
 * further connection, so explaining a failure can itself take time. Trouble while gathering these
 * facts shows up as an empty result, which leads to a more general sentence.
 */
#include "db/FailureAdvice.h"

#include "db/Dialect.h"
#include "db/FileInUse.h"
#include "db/NativeSqlite.h"
#include "db/RowStore.h"
#include "db/TableSpec.h"
#include "db/backends/ProductRules.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>

namespace db {

namespace {

// For SQLite the server setting is a folder and the catalog a file name without its ending: server
// "/data" and catalog "acme" give "/data/acme.db".
QString databaseFile(const ConnectionParams& params)
{
    return QDir(params.server).filePath(params.catalog + QStringLiteral(".db"));
}

QString catalogOption(const FailureContext& context)
{
    return context.systemDatabase ? QStringLiteral("--system") : QStringLiteral("--company");
}

// Each test relies on the ones before it having found nothing, so the order runs from the folder
// to the file, then to similar names, and ends with creating the database.
QString unknownCatalogAdvice(const ConnectionParams& params, const FailureContext& context)
{
    // The list is also empty when the server could not be asked, so the closing sentence does not
    // prove that no similar name exists.
    const QStringList others = catalogsDifferingInCase(params);
    const QString option = catalogOption(context);
    if (params.provider == Provider::Sqlite) {
        // SQLite says "unable to open database file" for all of these: the folder and the
        // file tell them apart.
        const QString file = QDir::toNativeSeparators(databaseFile(params));
        const QFileInfo folder(params.server);
        // Comes first because a folder that cannot be reached would otherwise look like one
        // without any database file.
        if (!folder.isDir())
            return QStringLiteral("資料夾 %1 不存在或無法連上；請確認設定的資料夾（kxtrm-settings "
                                  "set --server）正確、網路磁碟機或共用資料夾已連上，且這個使用者"
                                  "可以進入它。")
                .arg(QDir::toNativeSeparators(params.server));
        const QFileInfo info(databaseFile(params));
        if (info.exists()) {
            const QString noRights =
                QStringLiteral("無法開啟資料庫檔案 %1：這個使用者不能讀寫它或它的資料夾；"
                               "請讓這個使用者可以讀寫這個檔案與它的資料夾。")
                    .arg(file);
#ifdef Q_OS_WIN
            // Windows' attributes tell neither of these: opening the file does.
            if (info.isFile()) {
                // Results other than these two fall through to the attribute checks below.
                const FileOpening opening = tryOpening(info.filePath());
                if (opening == FileOpening::HeldByAnother)
                    return QStringLiteral(
                               "無法開啟資料庫檔案 %1：另一個程式（例如備份、防毒或試算表"
                               "程式）正開啟它而不讓其他程式使用；請關閉那個程式，或等它"
                               "用完後再試。")
                        .arg(file);
                if (opening == FileOpening::Refused)
                    return noRights;
            }
#endif
            // The folder's rights count too, since SQLite makes its journal beside the file. A
            // folder named like the database file also ends here, through isFile().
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
        // With catalog "Acme" and a file acme.db, the command shown for the company's database is
        // "kxtrm-settings set --company acme". Only the first match is named, because the setting
        // takes one name.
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
        // For catalog "Acme" this says that CREATE DATABASE Acme makes acme, which shows how the
        // two names can come to differ.
        if (params.provider == Provider::PostgreSql)
            sentence += QStringLiteral("（PostgreSQL 會把未加雙引號的名稱轉成小寫，CREATE "
                                       "DATABASE %1 建立的是 %2）")
                            .arg(params.catalog, params.catalog.toLower());
        // arg() applies to this literal alone, so a percent sign in a database name already in the
        // sentence is not read as a placeholder.
        return sentence + QStringLiteral("：請以「kxtrm-settings set %1 %2」改用它。")
                              .arg(option, others.first());
    }
    // The PostgreSQL and the general form each have a %1 of their own, filled in before the text
    // becomes %2 of the sentence below.
    const QString create =
        params.provider == Provider::PostgreSql
            ? QStringLiteral("CREATE DATABASE \"%1\"（名稱加雙引號才保留大小寫）")
            : QStringLiteral("CREATE DATABASE %1");
    return QStringLiteral("資料庫 \"%1\" 不存在；請在伺服器上以 %2 建立它並執行結構描述檔 %3，"
                          "或以「kxtrm-settings set %4 名稱」改設已有的資料庫。")
        .arg(params.catalog, create.arg(params.catalog),
             QDir::toNativeSeparators(schemaScript(params.provider, context.systemDatabase)),
             option);
}

} // namespace

// The first kind that matches wins, so the order decides for words that fit several. Words that
// fit none give Trouble::Other, for which adviceFor() has no sentence.
Trouble classifyFailure(Provider provider, const QString& serverText, Connection::Failure failure,
                        const QString& sqlState)
{
    // The product's SQLSTATE where the library tells it, its words otherwise.
    const ProductRules::FailureKinds& kinds = productRules(provider).failures;
    if (kinds.loginRefused.shownBy(serverText, sqlState))
        return Trouble::PasswordRefused;
    if (kinds.unknownCatalog.shownBy(serverText, sqlState))
        return Trouble::UnknownCatalog;
    if (kinds.missingTable.shownBy(serverText, sqlState))
        return Trouble::MissingTable;
    if (kinds.lockWait.shownBy(serverText, sqlState))
        return Trouble::LockWait;
    if (kinds.readOnly.shownBy(serverText, sqlState))
        return Trouble::ReadOnly;
    Q_UNUSED(failure);
    return Trouble::Other;
}

// The switch has no default label, which lets a compiler warn when a new Trouble lacks a case.
// Callers take an empty result as "no advice" and show the server's words alone or with a
// backend's advice.
QString adviceFor(Trouble trouble, const ConnectionParams& params, const FailureContext& context)
{
    switch (trouble) {
    case Trouble::Other:
        return {};
    case Trouble::PasswordRefused:
        // Asked before the login name: while no password is stored, calling the password wrong
        // would mislead.
        if (context.passwordNotStored)
            return QStringLiteral("憑證儲存區中沒有這個連線的密碼；請用「kxtrm-settings "
                                  "password」存入密碼。");
        if (params.user.isEmpty())
            return QStringLiteral("伺服器不讓作業系統的使用者登入；請設定登入名稱（kxtrm-settings "
                                  "set --user）並存入它的密碼，或請資料庫管理員允許這個使用者。");
        return QStringLiteral("伺服器拒絕了登入 %1：密碼不對，或這個登入不存在；請以"
                              "「kxtrm-settings password」重新存入正確的密碼。")
            .arg(params.user);
    case Trouble::UnknownCatalog:
        return unknownCatalogAdvice(params, context);
    case Trouble::MissingTable: {
        const QString table =
            context.systemDatabase ? QStringLiteral("ADMMD") : TableSpec::kxtra().table;
        return QStringLiteral("%1資料庫 \"%2\" 中沒有 %3 資料表；請以結構描述檔 %4 建立它。")
            .arg(context.systemDatabase ? QStringLiteral("系統") : QStringLiteral("公司"),
                 params.catalog, table,
                 QDir::toNativeSeparators(schemaScript(params.provider, context.systemDatabase)));
    }
    case Trouble::LockWait:
        // Nothing is looked up here; a caller who wants the holders named has to put the result of
        // lockHolders() into the context beforehand.
        return context.lockHolders.isEmpty()
                   ? QStringLiteral("這個動作在等候另一個工作階段的鎖定；請讓那個工作階段結束它的"
                                    "交易（存檔或取消）後再試。")
                   : QStringLiteral("這個動作在等候另一個工作階段的鎖定；請讓持有鎖定的工作階段"
                                    "結束它的交易（存檔或取消）後再試：%1。")
                         .arg(context.lockHolders);
    case Trouble::ReadOnly: {
        const QString reason = readOnlyReason(params, context.openedReadOnly);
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

namespace {

// withAdvice() writes these words and explainFailure() searches for them, so both have to take
// them from here, or advice could no longer be split off.
QString libraryWordsLead()
{
    return QStringLiteral("程式庫的訊息：");
}

} // namespace

QString withAdvice(const QString& advice, const QString& libraryText)
{
    return advice.isEmpty() ? libraryText : advice + libraryWordsLead() + libraryText;
}

// Looks at the file's attributes, then at how SQLite opened it, then at the folder, and reports
// the first obstacle. For the server products an empty result means that nothing was examined, not
// that writing is possible.
QString readOnlyReason(const ConnectionParams& params, bool openedReadOnly)
{
    if (params.provider != Provider::Sqlite)
        return {};
    // access() answers for the file system too: a share or medium mounted read-only, an
    // immutable file, even for an administrator. Windows' attributes tell none of that: SQLite,
    // which opened the file for reading only when writing was refused, does.
    const QFileInfo file(databaseFile(params));
    // exists() is needed because isWritable() is false for a missing file as well, which would
    // then be reported as read-only.
    if (file.exists() && !file.isWritable())
        return QStringLiteral("資料庫檔案 %1 只允許讀取（檔案唯讀，或所在的共用、磁碟只允許讀取）")
            .arg(QDir::toNativeSeparators(file.filePath()));
    if (openedReadOnly)
        return QStringLiteral("資料庫檔案 %1 只允許讀取（所在的共用、磁碟只允許讀取，或其他程式"
                              "開啟它時只讓別人讀取）")
            .arg(QDir::toNativeSeparators(file.filePath()));
    const QFileInfo folder(params.server);
    if (folder.isDir() && !folder.isWritable())
        return QStringLiteral("資料庫檔案所在的資料夾 %1 只允許讀取")
            .arg(QDir::toNativeSeparators(params.server));
    return {};
}

// The handle is asked only for SQLite. When it gives no answer, value_or(false) leaves the
// decision to the file and folder checks.
QString readOnlyReason(const Connection& connection)
{
    const ConnectionParams& params = connection.params();
    return readOnlyReason(params, params.provider == Provider::Sqlite &&
                                      sqliteOpenedReadOnly(connection.database()).value_or(false));
}

QString explainFailure(const QString& serverText, const ConnectionParams& params,
                       const FailureContext& context, Connection::Failure failure,
                       const QString& sqlState)
{
    // A backend's own advice gives way to this one, which knows where the failure was.
    const qsizetype lead = serverText.indexOf(libraryWordsLead());
    // "A程式庫的訊息：B" is split into advised "A" and words "B"; without the marker, advised is empty
    // and words is the whole text.
    const QString advised = lead < 0 ? QString() : serverText.left(lead);
    const QString words = lead < 0 ? serverText : serverText.mid(lead + libraryWordsLead().size());
    // Only the library's words are classified, since phrases in the advice might match another
    // kind.
    const Trouble trouble = classifyFailure(params.provider, words, failure, sqlState);
    // SQLite's advice on a write it refused knows how the file was opened; none here does.
    if (trouble == Trouble::ReadOnly && !advised.isEmpty())
        return withAdvice(advised, words);
    const QString advice = adviceFor(trouble, params, context);
    if (advice.isEmpty())
        return advised.isEmpty() ? words : withAdvice(advised, words);
    // Any advice cut off above is dropped here. This lead differs from libraryWordsLead(), so the
    // search above does not take it for the marker when an explained text comes in again.
    return advice + QStringLiteral("伺服器的訊息：") + words;
}

QStringList catalogsDifferingInCase(const ConnectionParams& params)
{
    QStringList found;
    // For catalog "Acme", the names "acme" and "ACME" are kept; "Acme" itself and "acme2" are not.
    const auto consider = [&](const QString& name) {
        if (name != params.catalog && name.compare(params.catalog, Qt::CaseInsensitive) == 0)
            found << name;
    };
    if (params.provider == Provider::Sqlite) {
        const QStringList files =
            QDir(params.server).entryList({QStringLiteral("*.db")}, QDir::Files);
        for (const QString& file : files)
            consider(file.chopped(3));
        return found;
    }
    const Dialect dialect(params.provider);
    if (dialect.catalogNamesQuery().isEmpty())
        return found;
    // Same server and login but another catalog: the configured one may not exist, and connecting
    // to it would then fail.
    ConnectionParams other = params;
    other.catalog = dialect.maintenanceCatalog();
    Connection connection(QStringLiteral("catalog-names"));
    // PostgreSQL may refuse its maintenance database to a login; template1 takes every login
    // that may connect at all.
    if (!connection.open(other)) {
        if (params.provider != Provider::PostgreSql)
            return found;
        other.catalog = QStringLiteral("template1");
        if (!connection.open(other))
            return found;
    }
    RowStore rows;
    QStringList columns;
    if (!connection.select(dialect.catalogNamesQuery(), {}, rows, columns))
        return found;
    for (qsizetype row = 0; row < rows.rowCount(); ++row)
        consider(rows.text(row, 0));
    return found;
}

QString lockHolders(const ConnectionParams& params, const QString& table)
{
    const QString query = Dialect(params.provider).lockHoldersQuery(table);
    if (query.isEmpty())
        return {};
    Connection connection(QStringLiteral("lock-holders"));
    RowStore rows;
    QStringList columns;
    // The order matters: columns are counted only after the query has run, and with fewer than
    // five the indexes 0 to 4 used below would not all exist.
    if (!connection.open(params) || !connection.select(query, {}, rows, columns) ||
        rows.columnCount() < 5)
        return {};
    QStringList sessions;
    for (qsizetype row = 0; row < rows.rowCount(); ++row) {
        const auto shown = [&](int column) {
            const QString text = rows.text(row, column).trimmed();
            return text.isEmpty() ? QStringLiteral("未知") : text;
        };
        // One arg() call with five values fills all places in a single pass, so a percent sign in
        // a program's name stays as it is.
        sessions << QStringLiteral("工作階段 %1（登入 %2，程式 %3，來自 %4，交易開始於 %5）")
                        .arg(shown(0), shown(1), shown(2), shown(3), shown(4));
    }
    // No rows give an empty string, which adviceFor() takes as holders unknown.
    return sessions.join(QStringLiteral("；"));
}

// On Windows the folder is found from the running program and so moves with it, which needs the
// QCoreApplication to exist. Elsewhere it is fixed at build time by a macro that has to expand to
// a string literal.
QString schemaFolder()
{
#ifdef Q_OS_WIN
    return QCoreApplication::applicationDirPath() + QStringLiteral("/schema");
#else
    return QStringLiteral(KXTRM_SCHEMA_DIR);
#endif
}

// With a scriptName of "abc", the system database gives "abc-system.sql" and the company's
// "abc-company.sql". The path is only put together; whether the file exists is not checked.
QString schemaScript(Provider provider, bool systemDatabase)
{
    // As the system writes paths: the administrator copies it into a command.
    return QDir::toNativeSeparators(
        schemaFolder() + u'/' + productRules(provider).scriptName +
        (systemDatabase ? QStringLiteral("-system.sql") : QStringLiteral("-company.sql")));
}

} // namespace db
