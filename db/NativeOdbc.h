#pragma once

#include "db/NativeOutcome.h"

#include <QString>
#include <QStringList>
#include <QVariantList>

class QSqlDatabase;

namespace db {

class RowStore;

/// Reads a whole result through ODBC on the connection handle of a Qt ODBC connection, with a
/// statement of its own that is freed before returning, giving every cell the text that Qt SQL
/// gives with high precision. Text is read wide or narrow (UTF-8) as Qt's driver decided for
/// this connection. Handles text and NULL parameters and results of text, decimal, floating
/// and integer columns; anything else is NotHandled (after the statement ran, since only the
/// result tells its types), and nothing of it is kept.
NativeOutcome selectOdbc(const QSqlDatabase& database, const QString& statement,
                         const QVariantList& parameters, RowStore& rows, QStringList& columns,
                         NativeError& error, int timeoutSeconds = 0);

/// Runs one statement without a result (INSERT, UPDATE, DELETE) on the handle of a Qt ODBC
/// connection, in whatever transaction is open there; `touched` gets ODBC's row count (-1
/// where the driver cannot tell). The same parameters as selectOdbc() are handled. Both set
/// the statement's query timeout to `timeoutSeconds` (0: none).
NativeOutcome executeOdbc(const QSqlDatabase& database, const QString& statement,
                          const QVariantList& parameters, long long& touched, NativeError& error,
                          int timeoutSeconds = 0);

/// The ODBC driver behind a Qt ODBC connection as the driver names itself (file and version),
/// the server it reports, and whether Qt binds text wide (UTF-16) or narrow (UTF-8).
QString odbcDriverDescription(const QSqlDatabase& database);

} // namespace db
