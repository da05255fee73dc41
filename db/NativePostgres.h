#pragma once

#include "db/NativeOutcome.h"

#include <QString>
#include <QStringList>
#include <QVariantList>

class QSqlDatabase;

namespace db {

class RowStore;

/// Reads a whole result through libpq on the handle of a Qt PostgreSQL connection, giving
/// every cell the text that Qt SQL gives with high precision (numeric as its exact decimal
/// text). Handles text and NULL parameters in "?" placeholders and results of text, numeric
/// and integer columns; anything else is NotHandled, and nothing of it is kept.
NativeOutcome selectPostgres(const QSqlDatabase& database, const QString& statement,
                             const QVariantList& parameters, RowStore& rows, QStringList& columns,
                             NativeError& error, int timeoutSeconds = 0);

/// Runs one statement without a result (INSERT, UPDATE, DELETE) through libpq on the handle
/// of a Qt PostgreSQL connection, in whatever transaction is open there; `touched` gets the
/// number of rows it changed. The same parameters as selectPostgres() are handled.
NativeOutcome executePostgres(const QSqlDatabase& database, const QString& statement,
                              const QVariantList& parameters, long long& touched,
                              NativeError& error, int timeoutSeconds = 0);

/// Runs BEGIN, COMMIT or ROLLBACK through libpq on the handle of a Qt PostgreSQL connection.
/// Every call here waits at most `timeoutSeconds` (0: no limit) for the server; when the
/// limit runs out the statement is cancelled and the error marks the connection lost.
NativeOutcome controlPostgres(const QSqlDatabase& database, const char* command,
                              NativeError& error, int timeoutSeconds = 0);

} // namespace db
