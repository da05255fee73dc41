#include "db/Connection.h"

#include "db/NativeOdbc.h"
#include "db/NativePostgres.h"
#include "db/NativeSqlite.h"
#include "db/OdbcConnectionString.h"
#include "db/RowStore.h"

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
    return text;
}

bool Connection::fail(const QString& message)
{
    m_lastError = message;
    // Defensive: no driver should echo a password, but a message must never show one.
    if (m_params.password.size() >= 3)
        m_lastError.replace(m_params.password, QStringLiteral("****"));
    return false;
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
    db.setConnectOptions(
        QStringLiteral("SQL_ATTR_ODBC_VERSION=SQL_OV_ODBC3;SQL_ATTR_LOGIN_TIMEOUT=10"));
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
    QString host = m_params.server.trimmed();
    const qsizetype colon = host.lastIndexOf(u':');
    if (colon > 0 && host.count(u':') == 1) {
        bool ok = false;
        const int port = host.mid(colon + 1).toInt(&ok);
        if (!ok || port <= 0 || port > 65535)
            return fail(tr("PostgreSQL 伺服器的埠號無效：%1").arg(host.mid(colon + 1)));
        db.setPort(port);
        host = host.left(colon);
    }
    db.setHostName(host);
    db.setDatabaseName(m_params.catalog);
    db.setUserName(m_params.user);
    db.setPassword(m_params.password);
    db.setConnectOptions(QStringLiteral("connect_timeout=10"));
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
    db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_URI;QSQLITE_BUSY_TIMEOUT=5000"));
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
        return fail(errorText(query.lastError()));
    for (const QVariant& value : parameters)
        query.addBindValue(value);
    if (!query.exec())
        return fail(errorText(query.lastError()));
    return true;
}

bool Connection::reviveIfLost()
{
    if (!m_lost)
        return isOpen() || fail(tr("資料庫連線尚未開啟"));
    const ConnectionParams params = m_params;
    if (!open(params)) {
        m_lost = true;
        return fail(tr("資料庫連線中斷，重新連線失敗：%1").arg(m_lastError));
    }
    return true;
}

bool Connection::checkAlive()
{
    if (!isOpen()) {
        // The driver closed it itself after a failure.
        m_lost = true;
        return false;
    }
    // A dropped connection can still look open; only a round trip tells.
    bool alive = false;
    {
        QSqlQuery probe(database());
        probe.setForwardOnly(true);
        alive = probe.exec(QStringLiteral("SELECT 1")) && probe.next();
        probe.finish();
    }
    m_lost = !alive;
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
    // the read repeated: reading changes nothing. Never more than once per operation.
    if (wasLost || checkAlive())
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
    if (result != WriteResult::Failed || wasLost || checkAlive())
        return result;
    // Until the commit is sent the server keeps nothing of a dropped transaction, so it can
    // run again on a new connection. A commit whose answer was lost may have happened: that
    // write is reported, never repeated.
    const QString failure = m_lastError;
    if (committing || !reviveIfLost()) {
        m_lastError = failure;
        return result;
    }
    return writeOnce(statement, parameters, committing);
}

bool Connection::selectOnce(const QString& statement, const QVariantList& parameters,
                            RowStore& rows, QStringList& columns)
{
    switch (selectNatively(statement, parameters, rows, columns)) {
    case NativeRead::Done:
        return true;
    case NativeRead::Failed:
        return false;
    case NativeRead::NotHandled:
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
        return fail(errorText(fetchError));
    }
    rows.squeeze();
    return true;
}

NativeRead Connection::selectNatively(const QString& statement, const QVariantList& parameters,
                                      RowStore& rows, QStringList& columns)
{
    // Qt's per-cell QVariant costs several times the read itself on large lists.
    if (!m_nativeAccess)
        return NativeRead::NotHandled;
    QString error;
    NativeRead outcome = NativeRead::NotHandled;
    if (m_params.provider == Provider::Sqlite)
        outcome = selectSqlite(database(), statement, parameters, rows, columns, error);
    else if (m_params.provider == Provider::PostgreSql && !m_params.viaOdbc)
        outcome = selectPostgres(database(), statement, parameters, rows, columns, error);
    else
        outcome = selectOdbc(database(), statement, parameters, rows, columns, error);
    if (outcome == NativeRead::Failed)
        fail(error);
    return outcome;
}

Connection::WriteResult Connection::writeOnce(const QString& statement,
                                              const QVariantList& parameters, bool& committing)
{
    committing = false;
    QSqlDatabase db = database();
    if (!db.transaction()) {
        fail(errorText(db.lastError()));
        return WriteResult::Failed;
    }
    long long touched = -1;
    bool ran = false;
    bool rolledBack = false;
    // Qt's PostgreSQL driver spends two more round trips on PREPARE and DEALLOCATE; its ODBC
    // driver prepares before it executes.
    NativeRead native = NativeRead::NotHandled;
    if (m_nativeAccess && m_params.provider != Provider::Sqlite) {
        QString error;
        native = m_params.provider == Provider::PostgreSql && !m_params.viaOdbc
                     ? executePostgres(db, statement, parameters, touched, error)
                     : executeOdbc(db, statement, parameters, touched, error);
        ran = native == NativeRead::Done;
        if (native == NativeRead::Failed)
            fail(error);
    }
    if (native == NativeRead::NotHandled) {
        QSqlQuery query(db);
        ran = prepareAndRun(query, statement, parameters);
        if (ran)
            touched = query.numRowsAffected();
        // PostgreSQL refuses to drop the prepared statement inside a failed transaction, so
        // there the rollback comes first; ODBC wants every statement finished before it.
        if (!ran && m_params.provider == Provider::PostgreSql && !m_params.viaOdbc) {
            db.rollback();
            rolledBack = true;
        }
        query.finish();
    }
    if (!ran) {
        if (!rolledBack)
            db.rollback();
        return WriteResult::Failed;
    }
    if (touched != 1) {
        db.rollback();
        return WriteResult::NoSuchRow;
    }
    committing = true;
    if (!db.commit()) {
        fail(errorText(db.lastError()));
        db.rollback();
        return WriteResult::Failed;
    }
    return WriteResult::Done;
}

} // namespace db
