#pragma once

#include <QString>

namespace db {

/// Outcome of a read, a write or a transaction call through a database's own client library.
enum class NativeOutcome {
    Done,      ///< the statement ran (a read: every row was read)
    Failed,    ///< the database refused the statement; the error holds its message
    NotHandled ///< nothing was sent to the server: the caller goes through Qt SQL instead
};

/// The transaction calls.
enum class TransactionControl { Begin, Commit, Rollback };

/// Why a call through a database's own client library failed.
struct NativeError {
    /// The server's message as Qt SQL gives it.
    QString text;
    /// The five-character SQLSTATE where the library tells it.
    QString sqlState;
    /// The server's own error number where there is one (SQL Server), else 0.
    int nativeCode = 0;
    /// The connection is gone or can no longer be used.
    bool connectionLost = false;
    /// The time limit ran out; the statement was cancelled where possible.
    bool timedOut = false;
};

} // namespace db
