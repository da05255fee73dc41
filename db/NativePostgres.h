#pragma once

#include "db/DeadlineWatch.h"
#include "db/NativeOutcome.h"

#include <QString>
#include <QStringList>
#include <QVariantList>

#include <memory>

class QSqlDatabase;

namespace db {

class RowStore;

/// Takes every variable whose name begins with "PG" out of this process's environment, before
/// a connection through libpq (natively or through psqlODBC) is opened. libpq reads them for
/// whatever its caller leaves out (PGOPTIONS, PGHOSTADDR, PGSSLMODE, PGSERVICE, ...), and sends
/// PGTZ, PGDATESTYLE and PGGEQO to the server whatever is given; psqlODBC hands libpq only the
/// keys it knows. kxtrm takes every connection parameter from its settings and starts no
/// program that would want them, so none is needed, and with none left nothing of the
/// environment can redirect a connection.
void dropLibpqVariables();

/// Reads a whole result through libpq on the handle of a Qt PostgreSQL connection, giving
/// every cell the text that Qt SQL gives with high precision (numeric as its exact decimal
/// text; floating point, boolean and bytea as Qt shows the values it makes of them). A column
/// of any other type reads as the server's text. Handles text and NULL parameters in "?"
/// placeholders; a statement it does not handle is NotHandled before anything is sent.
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

/// Keeps a time limit on the calls Qt's PostgreSQL driver makes on its connection, which
/// wait on the server without one. When the limit runs out while a call is guarded, the
/// running statement is cancelled and the connection's socket shut, so the call waiting on a
/// stalled server fails at once; the connection is then of no more use. One thread of its own,
/// started at the first call, waits beside the guarded calls.
class PostgresCallLimit {
public:
    PostgresCallLimit();
    ~PostgresCallLimit();
    PostgresCallLimit(const PostgresCallLimit&) = delete;
    PostgresCallLimit& operator=(const PostgresCallLimit&) = delete;

    /// Guards the calls that follow on `database` for `timeoutSeconds` (0: no limit).
    void begin(const QSqlDatabase& database, int timeoutSeconds);
    /// Ends the guard.
    void end();
    /// Whether the limit ran out since the last begin().
    bool ranOut() const;

private:
    DeadlineWatch m_watch;
};

} // namespace db
