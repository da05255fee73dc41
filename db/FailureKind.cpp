/*
 * Sorts a database failure into a Trouble and gathers the facts around it, such as why a file
 * cannot be written, which catalogs differ only in case and who holds a lock. The sentence for the
 * administrator comes from the callable in m_advice; the code here decides when to ask for it and
 * how to join it to the library's words. Without that callable, failures are still classified and
 * texts keep the advice they arrived with.
 */
#include "db/FailureKind.h"

#include "db/Connection.h"

#include "db/Dialect.h"
#include "db/NativeSqlite.h"
#include "db/RowStore.h"
#include "db/backends/ProductRules.h"

#include <QDir>
#include <QFileInfo>

namespace db {

// The kinds are tried in a fixed order and the first match wins, so moving one can change the
// result for words that fit two.
Trouble classifyFailure(Provider provider, const QString& serverText, const QString& sqlState)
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
    return Trouble::Other;
}

namespace {

// led() and explain() join texts with these words and explain() splits at them.
// db/FailureAdvice.cpp spells the same words, and each can split the other's texts only while the
// two agree.
QString libraryWordsLead()
{
    return QStringLiteral("程式庫的訊息：");
}

} // namespace

QString FailureAdviser::operator()(Trouble trouble, const ConnectionParams& params,
                                   const FailureContext& context) const
{
    // m_advice may be empty, so it is tested before the call; Trouble::Other is not passed to it.
    return m_advice && trouble != Trouble::Other ? m_advice(trouble, params, context) : QString();
}

QString FailureAdviser::led(Trouble trouble, const ConnectionParams& params,
                            const FailureContext& context, const QString& libraryText) const
{
    const QString advice = (*this)(trouble, params, context);
    return advice.isEmpty() ? libraryText : advice + libraryWordsLead() + libraryText;
}

QString readOnlyReason(const ConnectionParams& params, bool openedReadOnly)
{
    if (params.provider != Provider::Sqlite)
        return {};
    // access() answers for the file system too: a share or medium mounted read-only, an
    // immutable file, even for an administrator. Windows' attributes tell none of that: SQLite,
    // which opened the file for reading only when writing was refused, does.
    const QFileInfo file(sqliteFile(params));
    // A missing file also counts as not writable, so without exists() it would be reported as
    // read-only.
    if (file.exists() && !file.isWritable())
        return QStringLiteral("資料庫檔案 %1 只允許讀取（檔案唯讀，或所在的共用、磁碟只允許讀取）")
            .arg(QDir::toNativeSeparators(file.filePath()));
    if (openedReadOnly)
        return QStringLiteral("資料庫檔案 %1 只允許讀取（所在的共用、磁碟只允許讀取，或其他程式"
                              "開啟它時只讓別人讀取）")
            .arg(QDir::toNativeSeparators(file.filePath()));
    // Matters even when the file itself can be written, because SQLite creates its journal in this
    // folder.
    const QFileInfo folder(params.server);
    if (folder.isDir() && !folder.isWritable())
        return QStringLiteral("資料庫檔案所在的資料夾 %1 只允許讀取")
            .arg(QDir::toNativeSeparators(params.server));
    return {};
}

QString readOnlyReason(const Connection& connection)
{
    const ConnectionParams& params = connection.params();
    // A handle that gives no answer counts as not read-only, which leaves the file and folder
    // checks to decide.
    return readOnlyReason(params, params.provider == Provider::Sqlite &&
                                      sqliteOpenedReadOnly(connection.database()).value_or(false));
}

QString FailureAdviser::explain(const QString& serverText, const ConnectionParams& params,
                                const FailureContext& context, const QString& sqlState) const
{
    // A backend's own advice gives way to this one, which knows where the failure was.
    const qsizetype lead = serverText.indexOf(libraryWordsLead());
    const QString advised = lead < 0 ? QString() : serverText.left(lead);
    const QString words = lead < 0 ? serverText : serverText.mid(lead + libraryWordsLead().size());
    const Trouble trouble = classifyFailure(params.provider, words, sqlState);
    // Empty advice gives back the bare words without the marker, so the calls below can pass
    // `advised` even when nothing was split off.
    const auto ledBy = [&](const QString& advice) {
        return advice.isEmpty() ? words : advice + libraryWordsLead() + words;
    };
    // SQLite's advice on a write it refused knows how the file was opened; none here does.
    if (trouble == Trouble::ReadOnly && !advised.isEmpty())
        return ledBy(advised);
    const QString advice = (*this)(trouble, params, context);
    if (advice.isEmpty())
        return ledBy(advised);
    // Advice found for this kind replaces what the backend said; only the library's own words are
    // kept after it.
    return advice + QStringLiteral("伺服器的訊息：") + words;
}

QStringList catalogsDifferingInCase(const ConnectionParams& params)
{
    QStringList found;
    // For catalog "Main", a database "main" is kept, while "Main" itself and "main2" are passed
    // over.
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
    // Only the catalog is swapped; the login stays, so the list shows what this login can reach
    // the server for.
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
    // The query gives one name a row, in column 0.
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
    // The tests run left to right: nothing is selected without a connection, and columns are
    // counted only after a successful query. Five are needed for shown(0) to shown(4).
    if (!connection.open(params) || !connection.select(query, {}, rows, columns) ||
        rows.columnCount() < 5)
        return {};
    QStringList sessions;
    for (qsizetype row = 0; row < rows.rowCount(); ++row) {
        // Blank fields are shown as unknown, so that the sentence keeps all its parts.
        const auto shown = [&](int column) {
            const QString text = rows.text(row, column).trimmed();
            return text.isEmpty() ? QStringLiteral("未知") : text;
        };
        sessions << QStringLiteral("工作階段 %1（登入 %2，程式 %3，來自 %4，交易開始於 %5）")
                        .arg(shown(0), shown(1), shown(2), shown(3), shown(4));
    }
    return sessions.join(QStringLiteral("；"));
}

// Server "/data" and catalog "main" give "/data/main.db"; catalogsDifferingInCase() goes the other
// way by chopping the three characters of ".db".
QString sqliteFile(const ConnectionParams& params)
{
    return QDir(params.server).filePath(params.catalog + QStringLiteral(".db"));
}

} // namespace db
