#pragma once

#include "db/DeadlineWatch.h"
#include "db/NativeOutcome.h"

#include <QString>
#include <QStringList>
#include <QVariantList>

#include <cstdint>
#include <memory>
#include <set>
#include <utility>

class QSqlDatabase;

namespace db {

class RowStore;

/// Reads a whole result through ODBC on the connection handle of a Qt ODBC connection, with a
/// statement of its own that is freed before returning, giving every cell the text that Qt SQL
/// gives with high precision. Text is read wide or narrow (UTF-8) as Qt's driver decided for
/// this connection. Handles text and NULL parameters, text bound as UTF-16 (nvarchar) where Qt
/// binds wide and always with FreeTDS, so it fits a Unicode column whatever the database's
/// code page; a statement it does not handle is NotHandled before anything runs. Columns of text,
/// decimal, floating and integer types read as Qt reads them, bytes as Qt shows them, any other
/// type as the driver's text of it; a column the driver cannot give so fails the read with a
/// message that names it.
NativeOutcome selectOdbc(const QSqlDatabase& database, const QString& statement,
                         const QVariantList& parameters, RowStore& rows, QStringList& columns,
                         NativeError& error, int timeoutSeconds = 0);

/// Runs one statement without a result (INSERT, UPDATE, DELETE) on the handle of a Qt ODBC
/// connection, in whatever transaction is open there; `touched` gets ODBC's row count (-1
/// where the driver cannot tell). The same parameters as selectOdbc() are handled. Both set
/// the statement's query timeout to `timeoutSeconds` (0: none). Both, and controlOdbc(), tell
/// the connection's WaitWatch how long they wait for the server (WaitWatch::runBeside()).
NativeOutcome executeOdbc(const QSqlDatabase& database, const QString& statement,
                          const QVariantList& parameters, long long& touched, NativeError& error,
                          int timeoutSeconds = 0);

/// Begins ("BEGIN": autocommit off), commits or rolls back ("COMMIT", "ROLLBACK": SQLEndTran,
/// then autocommit on again) on the handle of a Qt ODBC connection; a failure is classified by
/// the connection's diagnostic records.
NativeOutcome controlOdbc(const QSqlDatabase& database, const char* command, NativeError& error,
                          int timeoutSeconds = 0);

/// Ends a transaction left open on a Qt ODBC connection before Qt closes it: rolls it back, or
/// where that gets no answer disconnects at once, so no session keeps its locks on the server
/// (Microsoft's drivers refuse to disconnect inside a transaction, and Qt would then only
/// forget the handle). Does nothing outside a transaction.
void endOdbcSession(const QSqlDatabase& database);

/// The SQLSTATE and native error number of the first diagnostic record the last failed call
/// left on a Qt ODBC connection: on `statementHandle` (a QSqlResult's handle) when given, else
/// on the connection; false when there is none. `error.text` is left as it is.
bool odbcDiagnostics(const QSqlDatabase& database, const QVariant& statementHandle,
                     NativeError& error);

/// After a call through Qt SQL failed on a Qt ODBC connection: consumes and closes what the
/// failed statement (`statementHandle`, a QSqlResult's handle, where there is one) still holds,
/// then checks with a statement of its own that the connection answers in step, within
/// `timeoutSeconds`. Where it does not (a driver that failed on the client may have left a
/// request half sent), `error` counts as a lost connection, so the connection is closed and
/// the next command opens a new one. The reads and writes above do the same on their own
/// failures.
void keepOdbcInStep(const QSqlDatabase& database, const QVariant& statementHandle,
                    NativeError& error, int timeoutSeconds);

/// Sets the query timeout of a statement that Qt's ODBC driver prepared (`statementHandle`, a
/// QSqlResult's handle) to `timeoutSeconds` (0: none), as the program's own statements get it.
void setOdbcQueryTimeout(const QVariant& statementHandle, int timeoutSeconds);

/// Classifies `error` by its SQLSTATE: a time limit, a lost link, or else a refusal. A
/// product's own error numbers, which refine SQLSTATEs that are too coarse, are read by its
/// backend (Backend::refine()).
void classifyOdbcError(NativeError& error);

/// Tries to log in with `connectionString` within `loginTimeoutSeconds`, with handles of its
/// own that are freed before returning: false with the classified diagnostics when the driver
/// refuses or the server does not answer.
bool tryOdbcLogin(const QString& connectionString, int loginTimeoutSeconds, NativeError& error);

/// The ODBC driver behind a Qt ODBC connection as the driver names itself (file and version),
/// the server it reports, and whether Qt binds text wide (UTF-16) or narrow (UTF-8).
QString odbcDriverDescription(const QSqlDatabase& database);

/// Keeps a time limit of the program's own on calls of an ODBC driver that may keep none (a
/// commit: Microsoft's drivers and PostgreSQL's are not known to apply the connection's
/// timeout to SQLEndTran; a cancel the server never confirms, which FreeTDS waits for as
/// long again): when the limit runs out, the connection's socket is shut down, so the call
/// fails at once as on a lost link. The socket is the one TCP socket that opening the
/// connection added to the process; where that cannot be told (another platform, another
/// socket opened meanwhile) the driver's own limits are all there is.
class OdbcCallLimit {
public:
    OdbcCallLimit();
    ~OdbcCallLimit();
    OdbcCallLimit(const OdbcCallLimit&) = delete;
    OdbcCallLimit& operator=(const OdbcCallLimit&) = delete;

    /// Just before the connection opens: notes the sockets the process holds.
    void beforeOpen();
    /// Just after it opened: takes the one socket it added for the connection's.
    void afterOpen();
    /// Guards the calls that follow for `milliseconds` (0: no limit).
    void begin(int milliseconds);
    /// Ends the guard; true when the limit ran out since begin() and the socket was shut down.
    bool end();
    /// Whether the limit ran out since begin().
    bool ranOut() const;

    /// An open socket of the process: its descriptor and the inode that tells it from a later
    /// socket given the same descriptor.
    using OpenSocket = std::pair<int, std::uint64_t>;

private:
    DeadlineWatch m_watch;
    std::set<OpenSocket> m_before;
    OpenSocket m_socket{-1, 0};
};

} // namespace db
