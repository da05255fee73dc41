#include "db/backends/OdbcBackend.h"

#include "db/NativeOdbc.h"
#include "db/OdbcConnectionString.h"

#include <QSqlDatabase>
#include <QSqlError>

namespace db {

// Reads and writes run directly on statements of their own: Qt's ODBC driver prepares before it
// executes, one more round trip for some drivers. Transactions go through Qt.
OdbcBackend::OdbcBackend(const ConnectionParams& params)
    : Backend(params, {selectOdbc, executeOdbc, nullptr})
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
    if (!db.open())
        return refuse(error, sqlErrorText(db.lastError()));
    return true;
}

QString OdbcBackend::clientDescription(const QSqlDatabase& database) const
{
    return odbcDriverDescription(database);
}

} // namespace db
