#include "db/backends/OdbcBackend.h"

#include "db/NativeOdbc.h"
#include "db/OdbcConnectionString.h"

#include <QElapsedTimer>
#include <QSqlDatabase>
#include <QSqlError>

namespace db {

namespace {

// How much sooner than its time limit a failed log-in still counts as having run out of time:
// a driver counts the limit from a moment of its own.
constexpr qint64 loginLimitSlack = 250;

} // namespace

// Reads and writes run directly on statements of their own: Qt's ODBC driver prepares before it
// executes, one more round trip for some drivers. Transactions end on the connection's handle,
// so their failures are classified by SQLSTATE too.
OdbcBackend::OdbcBackend(const ConnectionParams& params)
    : Backend(params, {selectOdbc, executeOdbc, controlOdbc})
{
}

bool OdbcBackend::openOdbc(const QString& name, const QString& driver, NativeError& error)
{
    QString refusal;
    const QString connectionString = odbcConnectionString(params(), driver, &refusal);
    if (connectionString.isEmpty())
        return refuse(error, refusal);
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QODBC"), name);
    if (!db.isValid())
        return refuse(error, sqlErrorText(db.lastError()));
    // The whole string is ours: Qt would append UID and PWD without quoting them.
    db.setDatabaseName(connectionString);
    // Statements get the command time limit each; the connection's own calls (commit,
    // rollback) get it where the driver keeps a connection timeout.
    db.setConnectOptions(QStringLiteral("SQL_ATTR_ODBC_VERSION=SQL_OV_ODBC3;"
                                        "SQL_ATTR_LOGIN_TIMEOUT=%1;SQL_ATTR_CONNECTION_TIMEOUT=%2")
                             .arg(params().connectTimeout)
                             .arg(params().commandTimeout));
    QElapsedTimer clock;
    clock.start();
    m_callLimit.beforeOpen();
    const bool opened = db.open();
    m_callLimit.afterOpen();
    if (opened)
        return true;
    error = classify(db.lastError());
    // Qt frees its handles when a log-in fails, and with them the SQLSTATE that tells a server
    // not answering from one refusing. A log-in that used up its time limit ran out of time;
    // trying again would only wait as long once more.
    const qint64 limit = qint64(params().connectTimeout) * 1000;
    if (limit > 0 && clock.elapsed() >= limit - loginLimitSlack) {
        error.sqlState = QStringLiteral("HYT00"); // ODBC's "login timeout expired"
        classifyOdbcError(error);
        return false;
    }
    // A login the server refused says so in Qt's error: logging in again to read the SQLSTATE
    // would count one more failed attempt against the login's lockout.
    if (rules().failures.loginRefused.shownBy(error.text, error.sqlState)) {
        error.sqlState = QStringLiteral("28000"); // the SQLSTATE of a refused login
        return false;
    }
    // Any other failure is read again on handles of our own, which keep the diagnostics. Where
    // that log-in succeeds after all, Qt's own failure stands.
    NativeError own;
    if (!tryOdbcLogin(connectionString, params().connectTimeout, own))
        error = own;
    return false;
}

NativeError OdbcBackend::classify(const QSqlError& error) const
{
    NativeError native;
    native.text = sqlErrorText(error);
    bool number = false;
    native.nativeCode = error.nativeErrorCode().toInt(&number);
    if (!number)
        native.nativeCode = 0;
    classifyOdbcError(native);
    refine(native);
    return native;
}

NativeError OdbcBackend::classify(const QSqlError& error, const QSqlDatabase& database,
                                  const QVariant& statementHandle) const
{
    NativeError native = classify(error);
    odbcDiagnostics(database, statementHandle, native);
    // Qt's driver binds text narrow where it turned Unicode off (FreeTDS), and a conversion
    // it then refuses on the client can leave the connection out of step.
    keepOdbcInStep(database, statementHandle, native, params().commandTimeout);
    refine(native);
    return native;
}

void OdbcBackend::endSession(const QSqlDatabase& database) const
{
    // A rollback the server does not answer is given up as a commit is.
    beginClientCall();
    endOdbcSession(database);
    endClientCall();
}

int OdbcBackend::callLimitMilliseconds() const
{
    const int limit = params().commandTimeout;
    return limit > 0 ? limit * 1000 + 1000 : 0;
}

void OdbcBackend::beginClientCall() const
{
    m_callLimit.begin(callLimitMilliseconds());
}

void OdbcBackend::beginQtCalls(const QSqlDatabase& database) const
{
    Q_UNUSED(database) // the socket is the one the connection opened with
    m_callLimit.begin(callLimitMilliseconds());
}

void OdbcBackend::limitQtStatement(const QVariant& statementHandle) const
{
    setOdbcQueryTimeout(statementHandle, params().commandTimeout);
}

QString OdbcBackend::clientDescription(const QSqlDatabase& database) const
{
    return odbcDriverDescription(database);
}

} // namespace db
