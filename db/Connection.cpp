#include "db/Connection.h"

#include "db/NativeOdbc.h"
#include "db/NativePostgres.h"
#include "db/NativeSqlite.h"
#include "db/OdbcConnectionString.h"
#include "db/RowStore.h"
#include "db/ServerAddress.h"

#include <QCoreApplication>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QDir>
#include <QUrl>

namespace db {

Connection::Connection(const QString& role, QObject* parent)
    : QObject(parent)
    , m_name(QStringLiteral("%1@%2").arg(role).arg(reinterpret_cast<quintptr>(this), 0, 16))
{
}

Connection::~Connection()
{
    close();
}

QVariant Connection::nullText()
{
    return QVariant(QMetaType::fromType<QString>());
}

QString Connection::errorText(const QSqlError& error)
{
    QString text = error.databaseText().trimmed();
    if (text.isEmpty())
        text = error.driverText().trimmed();
    // Qt appends the SQLSTATE in brackets, empty when the connection broke.
    if (text.endsWith(QStringLiteral("()")))
        text = text.chopped(2).trimmed();
    return text;
}

bool Connection::fail(const QString& message, Failure kind)
{
    m_lastError = message;
    m_failure = kind;
    if (kind == Failure::Refused || kind == Failure::DuplicateKey)
        m_serverText = message;
    // Defensive: no driver should echo a password, but a message must never show one.
    if (m_params.password.size() >= 3) {
        m_lastError.replace(m_params.password, QStringLiteral("****"));
        m_serverText.replace(m_params.password, QStringLiteral("****"));
    }
    return false;
}

namespace {

bool isDuplicateKey(const QString& sqlState, int nativeCode, const QString& text)
{
    // PostgreSQL, SQL Server (2627 primary key or unique constraint, 2601 unique index) and
    // SQLite, which reports no SQLSTATE.
    return sqlState == QLatin1String("23505") ||
           (sqlState == QLatin1String("23000") && (nativeCode == 2627 || nativeCode == 2601)) ||
           text.startsWith(QLatin1String("UNIQUE constraint failed")) ||
           text.contains(QLatin1String("PRIMARY KEY must be unique"));
}

} // namespace

bool Connection::fail(const NativeError& error)
{
    m_serverText = error.text;
    if (error.timedOut) {
        if (m_params.provider == Provider::Sqlite)
            return fail(tr("資料庫檔案被其他程式鎖定，等候 %1 秒後仍無法使用：%2")
                            .arg(m_params.commandTimeout)
                            .arg(error.text),
                        Failure::TimedOut);
        markLost();
        QString message = tr("資料庫伺服器在 %1 秒內沒有回應，已取消這個動作並中斷連線，"
                             "下一個動作會重新連線")
                              .arg(m_params.commandTimeout);
        if (!error.text.isEmpty())
            message += QStringLiteral("：") + error.text;
        return fail(message, Failure::TimedOut);
    }
    if (error.connectionLost) {
        markLost();
        return fail(tr("與資料庫伺服器的連線中斷：%1").arg(error.text), Failure::Lost);
    }
    return fail(error.text, isDuplicateKey(error.sqlState, error.nativeCode, error.text)
                                ? Failure::DuplicateKey
                                : Failure::Refused);
}

bool Connection::fail(const QSqlError& error)
{
    NativeError native;
    native.text = errorText(error);
    const QString code = error.nativeErrorCode();
    if (m_params.provider == Provider::Sqlite) {
        // SQLITE_BUSY and SQLITE_LOCKED: the busy time limit ran out.
        native.timedOut = code == QLatin1String("5") || code == QLatin1String("6");
    } else {
        native.sqlState = code.left(5);
        native.timedOut = native.sqlState == QLatin1String("HYT00");
        native.connectionLost = native.sqlState.startsWith(QLatin1String("08"));
    }
    return fail(native);
}

void Connection::markLost()
{
    m_lost = true;
    // Closed at once, so the server drops what this connection had begun; it stays registered
    // until the next operation opens it again.
    if (QSqlDatabase::contains(m_name))
        database().close();
}

bool Connection::pgNative() const
{
    return m_nativeAccess && m_params.provider == Provider::PostgreSql && !m_params.viaOdbc;
}

bool Connection::transact(Control control)
{
    QSqlDatabase db = database();
    if (pgNative()) {
        static const char* const commands[] = {"BEGIN", "COMMIT", "ROLLBACK"};
        NativeError error;
        switch (controlPostgres(db, commands[int(control)], error, m_params.commandTimeout)) {
        case NativeOutcome::Done:
            return true;
        case NativeOutcome::Failed:
            return fail(error);
        case NativeOutcome::NotHandled:
            break;
        }
    }
    const bool ok = control == Control::Begin    ? db.transaction()
                    : control == Control::Commit ? db.commit()
                                                 : db.rollback();
    return ok || fail(db.lastError());
}

QSqlDatabase Connection::database() const
{
    return QSqlDatabase::database(m_name, false);
}

bool Connection::isOpen() const
{
    return QSqlDatabase::contains(m_name) && database().isOpen();
}

void Connection::close()
{
    if (!QSqlDatabase::contains(m_name))
        return;
    {
        QSqlDatabase db = database();
        db.close();
    }
    QSqlDatabase::removeDatabase(m_name);
}

bool Connection::open(const ConnectionParams& params)
{
    close();
    m_lost = false;
    m_params = params;
    m_lastError.clear();
    m_failure = Failure::None;
    bool ok = false;
    switch (params.provider) {
    case Provider::SqlServer:
        ok = openSqlServer();
        break;
    case Provider::PostgreSql:
        ok = params.viaOdbc ? openOdbc(QStringLiteral("PostgreSQL Unicode")) : openPostgres();
        break;
    case Provider::Sqlite:
        ok = openSqlite();
        break;
    }
    if (!ok)
        close();
    return ok;
}

bool Connection::openSqlServer()
{
    QString driver = m_params.driver;
    if (driver.isEmpty()) {
        const QStringList installed = installedOdbcDrivers();
        for (const QString& candidate : preferredSqlServerDrivers()) {
            if (installed.contains(candidate, Qt::CaseInsensitive)) {
                driver = candidate;
                break;
            }
        }
        if (driver.isEmpty())
            return fail(tr("找不到 SQL Server 的 ODBC 驅動程式（FreeTDS 或 ODBC Driver 17/18 "
                           "for SQL Server）"));
    }
    return openOdbc(driver) && checkUnicodeParameters();
}

bool Connection::openOdbc(const QString& driver)
{
    QString error;
    const QString connectionString = odbcConnectionString(m_params, driver, &error);
    if (connectionString.isEmpty())
        return fail(error);
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QODBC"), m_name);
    if (!db.isValid())
        return fail(errorText(db.lastError()));
    // The whole string is ours: Qt would append UID and PWD without quoting them.
    db.setDatabaseName(connectionString);
    // Statements get the command time limit each; the connection's own calls (commit,
    // rollback) get it where the driver keeps a connection timeout.
    db.setConnectOptions(QStringLiteral("SQL_ATTR_ODBC_VERSION=SQL_OV_ODBC3;"
                                        "SQL_ATTR_LOGIN_TIMEOUT=%1;SQL_ATTR_CONNECTION_TIMEOUT=%2")
                             .arg(m_params.connectTimeout)
                             .arg(m_params.commandTimeout));
    if (!db.open())
        return fail(errorText(db.lastError()));
    return true;
}

bool Connection::checkUnicodeParameters()
{
    // Some Qt builds pass every bound string with a trailing NUL in Unicode mode; storing
    // through such a connection would corrupt every text, so it is refused.
    QSqlQuery query(database());
    query.setForwardOnly(true);
    if (!prepareAndRun(query, QStringLiteral("SELECT DATALENGTH(?)"), {QStringLiteral("ab")}))
        return false;
    const int length = query.next() ? query.value(0).toInt() : -1;
    query.finish();
    if (length == 2 || length == 4)
        return true;
    return fail(tr("ODBC 驅動程式 %1 傳送的文字參數結尾多了一個 NUL 字元，寫入的資料會損毀；"
                   "請改用 FreeTDS 驅動程式（Driver=FreeTDS）")
                    .arg(m_params.driver.isEmpty() ? QStringLiteral("?") : m_params.driver));
}

bool Connection::openPostgres()
{
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), m_name);
    if (!db.isValid())
        return fail(errorText(db.lastError()));
    const ServerAddress address = splitHostPort(m_params.server);
    if (address.portGiven) {
        bool ok = false;
        const int port = address.port.toInt(&ok);
        if (!ok || port <= 0 || port > 65535)
            return fail(tr("PostgreSQL 伺服器的埠號無效：%1").arg(address.port));
        db.setPort(port);
    }
    db.setHostName(address.host);
    db.setDatabaseName(m_params.catalog);
    db.setUserName(m_params.user);
    db.setPassword(m_params.password);
    db.setConnectOptions(QStringLiteral("connect_timeout=%1").arg(m_params.connectTimeout));
    if (!db.open())
        return fail(errorText(db.lastError()));
    return true;
}

bool Connection::openSqlite()
{
    const QString path = QDir(m_params.server).filePath(m_params.catalog + QStringLiteral(".db"));
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_name);
    if (!db.isValid())
        return fail(errorText(db.lastError()));
    // mode=rw: a missing file is a failed connection, never a new empty database.
    db.setDatabaseName(QUrl::fromLocalFile(QDir::cleanPath(QDir(path).absolutePath()))
                           .toString(QUrl::FullyEncoded) +
                       QStringLiteral("?mode=rw"));
    // A file another program keeps locked is waited for as long as a statement may take.
    db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_URI;QSQLITE_BUSY_TIMEOUT=%1")
                             .arg(qint64(m_params.commandTimeout) * 1000));
    if (!db.open())
        return fail(errorText(db.lastError()) + QStringLiteral(": ") +
                    QDir::toNativeSeparators(path));
    // The file may exist but not be a database; the first statement tells.
    QSqlQuery probe(db);
    if (!probe.exec(QStringLiteral("SELECT count(*) FROM sqlite_master")))
        return fail(errorText(probe.lastError()) + QStringLiteral(": ") +
                    QDir::toNativeSeparators(path));
    return true;
}

bool Connection::prepareAndRun(QSqlQuery& query, const QString& statement,
                               const QVariantList& parameters)
{
    query.setForwardOnly(true);
    query.setNumericalPrecisionPolicy(QSql::HighPrecision);
    if (!query.prepare(statement))
        return fail(query.lastError());
    for (const QVariant& value : parameters)
        query.addBindValue(value);
    if (!query.exec())
        return fail(query.lastError());
    return true;
}

bool Connection::reviveIfLost()
{
    if (!m_lost)
        return isOpen() || fail(tr("資料庫連線尚未開啟"));
    const ConnectionParams params = m_params;
    if (!open(params)) {
        m_lost = true;
        m_serverText = m_lastError;
        return fail(tr("與資料庫伺服器的連線中斷，重新連線失敗：%1").arg(m_lastError),
                    Failure::Lost);
    }
    return true;
}

bool Connection::checkAlive()
{
    if (!isOpen()) {
        // The driver closed it itself after a failure, or a time limit closed it.
        m_lost = true;
        return false;
    }
    // A dropped connection can still look open; only a round trip tells, within the limit.
    const ErrorState before = errorState();
    RowStore rows;
    QStringList columns;
    bool alive = false;
    switch (selectNatively(QStringLiteral("SELECT 1"), {}, rows, columns)) {
    case NativeOutcome::Done:
        alive = true;
        break;
    case NativeOutcome::Failed:
        break;
    case NativeOutcome::NotHandled: {
        QSqlQuery probe(database());
        probe.setForwardOnly(true);
        alive = probe.exec(QStringLiteral("SELECT 1")) && probe.next();
        probe.finish();
        break;
    }
    }
    restore(before);
    if (!alive && before.failure != Failure::Lost && before.failure != Failure::TimedOut) {
        // The statement failed because the connection broke, whatever the driver called it.
        m_lastError = tr("與資料庫伺服器的連線中斷：%1").arg(before.serverText);
        m_failure = Failure::Lost;
    }
    if (!alive && !m_lost)
        markLost();
    return alive;
}

bool Connection::select(const QString& statement, const QVariantList& parameters, RowStore& rows,
                        QStringList& columns)
{
    const bool wasLost = m_lost;
    if (!reviveIfLost())
        return false;
    if (selectOnce(statement, parameters, rows, columns))
        return true;
    // A connection the server dropped (a restart, a network fault) is opened again once and
    // the read repeated: reading changes nothing. Never more than once per operation, and
    // not after a time limit ran out: that server is left alone until the next command.
    if (wasLost || m_failure == Failure::TimedOut || (m_failure != Failure::Lost && checkAlive()))
        return false;
    const QString failure = m_lastError;
    if (!reviveIfLost()) {
        m_lastError = failure;
        return false;
    }
    return selectOnce(statement, parameters, rows, columns);
}

Connection::WriteResult Connection::writeOneRow(const QString& statement,
                                                const QVariantList& parameters)
{
    const bool wasLost = m_lost;
    if (!reviveIfLost())
        return WriteResult::Failed;
    bool committing = false;
    const WriteResult result = writeOnce(statement, parameters, committing);
    if (result != WriteResult::Failed || wasLost || committing || m_failure == Failure::TimedOut ||
        (m_failure != Failure::Lost && checkAlive()))
        return result;
    // Until the commit is sent the server keeps nothing of a dropped transaction, so it can
    // run again on a new connection. A commit whose answer was lost comes back as Unknown.
    const QString failure = m_lastError;
    if (!reviveIfLost()) {
        m_lastError = failure;
        m_failure = Failure::Lost;
        return result;
    }
    return writeOnce(statement, parameters, committing);
}

bool Connection::selectOnce(const QString& statement, const QVariantList& parameters,
                            RowStore& rows, QStringList& columns)
{
    switch (selectNatively(statement, parameters, rows, columns)) {
    case NativeOutcome::Done:
        return true;
    case NativeOutcome::Failed:
        return false;
    case NativeOutcome::NotHandled:
        break;
    }
    QSqlQuery query(database());
    if (!prepareAndRun(query, statement, parameters))
        return false;
    const QSqlRecord record = query.record();
    const int count = record.count();
    columns.clear();
    for (int i = 0; i < count; ++i)
        columns << record.fieldName(i);
    rows.reset(count);
    while (query.next()) {
        rows.beginRow();
        for (int i = 0; i < count; ++i) {
            const QVariant value = query.value(i);
            if (value.isNull()) {
                rows.appendNull();
            } else {
                const QByteArray bytes = value.toString().toUtf8();
                rows.appendCell(std::string_view(bytes.constData(), bytes.size()));
            }
        }
    }
    const QSqlError fetchError = query.lastError();
    query.finish();
    if (fetchError.isValid()) {
        rows.reset(count);
        return fail(fetchError);
    }
    rows.squeeze();
    return true;
}

NativeOutcome Connection::selectNatively(const QString& statement, const QVariantList& parameters,
                                         RowStore& rows, QStringList& columns)
{
    // Qt's per-cell QVariant costs several times the read itself on large lists.
    if (!m_nativeAccess)
        return NativeOutcome::NotHandled;
    NativeError error;
    const int limit = m_params.commandTimeout;
    NativeOutcome outcome = NativeOutcome::NotHandled;
    if (m_params.provider == Provider::Sqlite)
        outcome = selectSqlite(database(), statement, parameters, rows, columns, error);
    else if (m_params.provider == Provider::PostgreSql && !m_params.viaOdbc)
        outcome = selectPostgres(database(), statement, parameters, rows, columns, error, limit);
    else
        outcome = selectOdbc(database(), statement, parameters, rows, columns, error, limit);
    if (outcome == NativeOutcome::Failed)
        fail(error);
    return outcome;
}

Connection::WriteResult Connection::writeOnce(const QString& statement,
                                              const QVariantList& parameters, bool& committing)
{
    committing = false;
    if (!transact(Control::Begin))
        return WriteResult::Failed;
    QSqlDatabase db = database();
    long long touched = -1;
    bool ran = false;
    // Qt's PostgreSQL driver spends two more round trips on PREPARE and DEALLOCATE; its ODBC
    // driver prepares before it executes.
    NativeOutcome native = NativeOutcome::NotHandled;
    if (m_nativeAccess && m_params.provider != Provider::Sqlite) {
        NativeError error;
        const int limit = m_params.commandTimeout;
        native = pgNative() ? executePostgres(db, statement, parameters, touched, error, limit)
                            : executeOdbc(db, statement, parameters, touched, error, limit);
        ran = native == NativeOutcome::Done;
        if (native == NativeOutcome::Failed)
            fail(error);
    }
    if (native == NativeOutcome::NotHandled) {
        QSqlQuery query(db);
        ran = prepareAndRun(query, statement, parameters);
        if (ran)
            touched = query.numRowsAffected();
        // PostgreSQL refuses to drop the prepared statement inside a failed transaction, so
        // there the rollback comes first; ODBC wants every statement finished before it.
        if (!ran && m_params.provider == Provider::PostgreSql && !m_params.viaOdbc && !m_lost) {
            db.rollback();
            query.finish();
            return WriteResult::Failed;
        }
        query.finish();
    }
    if (!ran) {
        rollbackQuietly();
        return WriteResult::Failed;
    }
    if (touched != 1) {
        rollbackQuietly();
        return WriteResult::NoSuchRow;
    }
    committing = true;
    if (transact(Control::Commit))
        return WriteResult::Done;
    // The answer to the commit did not come back: the server may have stored the change.
    if (m_failure == Failure::Lost || m_failure == Failure::TimedOut || !checkAlive())
        return WriteResult::Unknown;
    rollbackQuietly();
    return WriteResult::Failed;
}

void Connection::rollbackQuietly()
{
    // A broken connection has nothing to roll back: the server drops the transaction.
    if (m_lost || !isOpen())
        return;
    const ErrorState before = errorState();
    transact(Control::Rollback);
    restore(before);
}

void Connection::restore(const ErrorState& state)
{
    m_lastError = state.message;
    m_serverText = state.serverText;
    m_failure = state.failure;
}

} // namespace db
