#include "db/backends/SqliteBackend.h"

#include "db/NativeSqlite.h"
#include "db/NumberText.h"
#include "db/WaitWatch.h"

#include <sqlite3.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QUrl>

#include <algorithm>
#include <chrono>
#include <iterator>
#include <thread>
#include <memory>

namespace db {

namespace {

// SQLITE_BUSY and SQLITE_LOCKED, extended codes included: the busy time limit ran out.
// SQLite tells no SQLSTATE, and Qt passes no code on for a failed commit: SQLite's own words
// for the two tell it then.
bool isBusy(const QSqlError& error)
{
    bool number = false;
    const int code = error.nativeErrorCode().toInt(&number) & 0xFF;
    if (number)
        return code == SQLITE_BUSY || code == SQLITE_LOCKED;
    const QString text = error.databaseText().trimmed();
    return text == QLatin1String(sqlite3_errstr(SQLITE_BUSY)) ||
           text == QLatin1String(sqlite3_errstr(SQLITE_LOCKED));
}

// SQLite's words for a file it cannot open or write lead with the adviser's sentence, which
// the folder and the file tell, and for a write whether SQLite opened the file for reading
// only; other words are shown as they are.
QString advised(const FailureAdviser& adviser, const ConnectionParams& params, const QString& text,
                bool openedReadOnly = false)
{
    const Trouble trouble = classifyFailure(Provider::Sqlite, text);
    if (trouble != Trouble::UnknownCatalog && trouble != Trouble::ReadOnly)
        return text;
    FailureContext context;
    context.openedReadOnly = openedReadOnly;
    return adviser.led(trouble, params, context, text);
}

// The URI SQLite opens the file at `path` by. SQLite takes no host in a file: URI, so a UNC
// path (//server/share/...) keeps both its slashes inside the URI's path (file:////server/
// share/...), which SQLite's Windows build hands to the system as the UNC path it is; a path
// with a drive follows a slash (file:///C:/...). What SQLite would read as the query or
// fragment, and anything else but letters, digits and separators, is percent-encoded.
QString fileUri(const QString& path)
{
    const QString absolute = QDir::cleanPath(QDir(path).absolutePath());
    return QStringLiteral("file://") +
           (absolute.startsWith(u'/') ? QString() : QStringLiteral("/")) +
           QString::fromLatin1(QUrl::toPercentEncoding(absolute, "/:"));
}

// Waits for a file another connection keeps locked, as SQLite's busy time limit would: naps
// short at first, so a lock held a moment costs little, then a few each second, until
// `limitMs` has passed since the first refusal of each lock. The connection's watch is told
// how long it has waited before each nap. A child of the driver, which owns the handle.
class FileWait : public QObject {
public:
    FileWait(QSqlDriver* driver, qint64 limitMs)
        : QObject(driver)
        , m_driver(driver)
        , m_limitMs(limitMs)
    {
    }

    // SQLite's busy handler: nonzero tries the lock again, 0 gives up (SQLITE_BUSY).
    static int busy(void* self, int refusals)
    {
        return static_cast<FileWait*>(self)->waitAgain(refusals) ? 1 : 0;
    }

private:
    bool waitAgain(int refusals)
    {
        if (refusals == 0)
            m_since.start();
        const qint64 waited = m_since.elapsed();
        if (waited >= m_limitMs)
            return false;
        if (WaitWatch* watch = WaitWatch::of(m_driver))
            watch->report(WaitWatch::Cause::LockedFile, waited, m_limitMs);
        static constexpr int naps[] = {1, 2, 5, 10, 15, 20, 25, 25, 25, 50};
        const qint64 nap = refusals < int(std::size(naps)) ? naps[refusals] : 50;
        std::this_thread::sleep_for(std::chrono::milliseconds(std::min(nap, m_limitMs - waited)));
        return true;
    }

    const QSqlDriver* m_driver;
    qint64 m_limitMs;
    QElapsedTimer m_since;
};

sqlite3* handleOf(const QSqlDatabase& database)
{
    const QVariant handle = database.driver()->handle();
    if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3*") != 0)
        return nullptr;
    return *static_cast<sqlite3* const*>(handle.constData());
}

// SQLite waits for a locked file by the busy handler set at open.
NativeOutcome selectFile(const QSqlDatabase& database, const QString& statement,
                         const QVariantList& parameters, RowStore& rows, QStringList& columns,
                         NativeError& error, int)
{
    return selectSqlite(database, statement, parameters, rows, columns, error);
}

// A NUMERIC column keeps a number as an INTEGER when it is a whole one of 64 bits, else as a
// REAL, which holds 15 significant digits: more would be rounded without a word, unless they
// are the digits a REAL gives back (a row as it was read). Text columns keep any text.
QString refuseRoundedNumber(const RowValues& values, const QStringList& fieldNames,
                            const std::vector<bool>& numeric, const NextStepWords& /*words*/)
{
    constexpr int realDigits = 15;
    for (std::size_t c = 0; c < values.size() && qsizetype(c) < fieldNames.size(); ++c) {
        if (c >= numeric.size() || !numeric[c])
            continue;
        const CellValue& value = values[c];
        // Fewer characters hold fewer digits; other characters are no number (a quick look
        // first: most values are text).
        if (!value || value->size() <= realDigits ||
            !std::all_of(value->begin(), value->end(), [](QChar c) {
                return (c >= u'0' && c <= u'9') || QStringView(u"+-.eE").contains(c);
            }))
            continue;
        const TypedNumber number = readTypedNumber(*value);
        if (number.kind != TypedNumber::Kind::Number || number.text != *value)
            continue;
        bool whole = false;
        value->toLongLong(&whole);
        if (whole)
            continue;
        const int digits = significantDigits(*value);
        if (digits > realDigits && !isShortestDoubleText(*value))
            return QCoreApplication::translate("db", "%1「%2」有 %3 位有效數字，SQLite 資料庫最多"
                                                     "只能精確保存 %4 位有效數字")
                .arg(fieldNames[qsizetype(c)], *value)
                .arg(digits)
                .arg(realDigits);
    }
    return {};
}

} // namespace

// Writes and transactions go through Qt: it calls SQLite's interface with nothing in between.
SqliteBackend::SqliteBackend(const ConnectionParams& params)
    : Backend(params, {selectFile, nullptr, nullptr})
{
}

NativeOutcome SqliteBackend::selectRepeated(const QSqlDatabase& database, const QString& statement,
                                            const QVariantList& parameters, RowStore& rows,
                                            QStringList& columns, NativeError& error) const
{
    const NativeOutcome outcome =
        m_repeated.select(database, statement, parameters, rows, columns, error);
    if (outcome == NativeOutcome::Failed)
        refine(error);
    return outcome;
}

namespace {

// The SQLite inserter, its failures in the words the rest of this backend gives them.
class RefinedInserter : public RowInserter {
public:
    explicit RefinedInserter(const SqliteBackend& backend)
        : m_backend(backend)
    {
    }
    SqliteRowInserter& inserter() { return m_inserter; }
    NativeOutcome insert(const RowValues& values, long long& touched, NativeError& error) override
    {
        return refined(m_inserter.insert(values, touched, error), error);
    }
    NativeOutcome insertBytes(const RowBytes& row, long long& touched, NativeError& error) override
    {
        return refined(m_inserter.insertBytes(row, touched, error), error);
    }
    NativeOutcome storedRows(const RowSource& sent, RowStore& stored, NativeError& error) override
    {
        return refined(m_inserter.storedRows(sent, stored, error), error);
    }
    NativeOutcome refined(NativeOutcome outcome, NativeError& error) const
    {
        if (outcome == NativeOutcome::Failed)
            m_backend.refine(error);
        return outcome;
    }

private:
    const SqliteBackend& m_backend;
    SqliteRowInserter m_inserter;
};

} // namespace

NativeOutcome SqliteBackend::startRows(const QSqlDatabase& database, const QString& table,
                                       const QStringList& columns,
                                       std::unique_ptr<RowInserter>& inserter,
                                       NativeError& error) const
{
    auto refined = std::make_unique<RefinedInserter>(*this);
    const NativeOutcome outcome = refined->refined(
        refined->inserter().start(database, table, columns, error, &m_described), error);
    if (outcome == NativeOutcome::Done)
        inserter = std::move(refined);
    return outcome;
}

void SqliteBackend::refine(NativeError& error) const
{
    if (!error.timedOut)
        error.text = advised(adviser(), params(), error.text, m_openedReadOnly);
}

const ProductRules& SqliteBackend::productRules()
{
    static const ProductRules rules{
        QStringLiteral("SELECT LTRIM(RTRIM(MD003)) || ' ' || MD004 AS ITEM\r\n"
                       "FROM ADMMD WHERE MD001='%1'"),
        QStringLiteral("%1 IS ?"),
        1,
        QStringLiteral("sqlite"),
        refuseRoundedNumber,
        nullptr,
        {QStringLiteral("SELECT 'SQLite ' || sqlite_version()"),
         QStringLiteral("SELECT length(CAST(? AS BLOB))"),
         QStringLiteral("SELECT COUNT(*) FROM pragma_index_list('%1') l "
                        "WHERE l.\"unique\" = 1 AND l.partial = 0 "
                        "AND (SELECT COUNT(*) FROM pragma_index_info(l.name)) = 1 "
                        "AND (SELECT upper(name) FROM pragma_index_info(l.name)) = upper('%2')"),
         // A file holds no rights: what the file system allows shows when the probe writes.
         QStringLiteral("SELECT 1 FROM (SELECT '%1' AS table_name, '%2' AS right_name)"),
         QStringLiteral("SELECT CASE WHEN instr(type, ',') > 0 THEN "
                        "CAST(trim(substr(type, instr(type, ',') + 1), ' )') AS INTEGER) END "
                        "FROM pragma_table_info('%1') WHERE upper(name) = upper('%2')"),
         QStringLiteral("ADMMD"),
         // A file keeps text of any length.
         QString(),
         // Files, not a server: the folder lists the catalogs, and no session is named.
         QString(), QString(), QString()},
        ProductRules::ReadBack::Returning,
        // SQLite tells no SQLSTATE, and a file asks for no login.
        {{},
         {{}, {QStringLiteral("unable to open database file")}},
         {{}, {QStringLiteral("no such table")}},
         {{}, {QStringLiteral("database is locked"), QStringLiteral("database table is locked")}},
         {{},
          {QStringLiteral("^UNIQUE constraint failed"),
           QStringLiteral("PRIMARY KEY must be unique")}},
         {{}, {QStringLiteral("attempt to write a readonly database")}}}};
    return rules;
}

bool SqliteBackend::open(const QString& name, NativeError& error)
{
    const QString path = sqliteFile(params());
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
    if (!db.isValid())
        return refuse(error, sqlErrorText(db.lastError()));
    // mode=rw: a missing file is a failed connection, never a new empty database.
    db.setDatabaseName(fileUri(path) + QStringLiteral("?mode=rw"));
    // A file another program keeps locked is waited for as long as a statement may take.
    db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_URI;QSQLITE_BUSY_TIMEOUT=%1")
                             .arg(qint64(params().commandTimeout) * 1000));
    if (!db.open())
        return refuse(error, advised(adviser(), params(),
                                     sqlErrorText(db.lastError()) + QStringLiteral(": ") +
                                         QDir::toNativeSeparators(path)));
    // In place of the busy time limit: the same wait, told as it goes. Qt's calls and SQLite's
    // own share the handle.
    if (sqlite3* handle = handleOf(db))
        sqlite3_busy_handler(handle, &FileWait::busy,
                             new FileWait(db.driver(), qint64(params().commandTimeout) * 1000));
    // The file may exist but not be a database; the first statement tells.
    QSqlQuery probe(db);
    if (!probe.exec(QStringLiteral("SELECT count(*) FROM sqlite_master"))) {
        const QString text = sqlErrorText(probe.lastError());
        const QString named = text + QStringLiteral(": ") + QDir::toNativeSeparators(path);
        return refuse(error, isBusy(probe.lastError()) ? timeoutMessage(named)
                                                       : advised(adviser(), params(), named));
    }
    // A file SQLite could only open for reading (a share or medium that allows no more, a file
    // another program opened letting others only read) is open all the same, for reading.
    m_openedReadOnly = sqliteOpenedReadOnly(db).value_or(false);
    return true;
}

QString SqliteBackend::clientDescription(const QSqlDatabase&) const
{
    return QStringLiteral("SQLite 程式庫 %1，直接開啟檔案")
        .arg(QString::fromLatin1(sqlite3_libversion()));
}

NativeError SqliteBackend::classify(const QSqlError& error) const
{
    NativeError native;
    native.text = sqlErrorText(error);
    native.timedOut = isBusy(error);
    return native;
}

QString SqliteBackend::timeoutMessage(const QString& text) const
{
    return connectionText("資料庫檔案正被其他程式或使用者使用而鎖定，等候 %1 秒後仍無法使用；"
                          "請稍後再試：%2")
        .arg(params().commandTimeout)
        .arg(text);
}

} // namespace db
