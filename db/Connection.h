#pragma once

#include "db/ConnectionParams.h"
#include "db/Dialect.h"
#include "db/FailureKind.h"
#include "db/NativeOutcome.h"
#include "db/NextStep.h"
#include "db/RowSource.h"
#include "db/RowStore.h"
#include "db/WaitWatch.h"

#include <QObject>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class QSqlQuery;

namespace db {

class Backend;

/// One connection to a database, opened from the parts of a connection setting. It hides
/// which product and which client library is behind it (its Backend, chosen at open); errors
/// carry the server's own text.
class Connection : public QObject {
    Q_OBJECT

public:
    /// `role` names the connection in Qt's registry (it gets a unique suffix).
    explicit Connection(const QString& role, QObject* parent = nullptr);
    ~Connection() override;

    /// Connects; on failure returns false and lastError() has the server's message.
    [[nodiscard]] bool open(const ConnectionParams& params);
    void close();
    bool isOpen() const;

    const ConnectionParams& params() const { return m_params; }
    Dialect dialect() const { return Dialect(m_params.provider); }
    /// The Qt connection; only valid while this object lives.
    QSqlDatabase database() const;
    QString lastError() const { return m_lastError; }

    /// What kind of failure the last error was.
    enum class Failure {
        None,
        Refused,      ///< the database refused the statement; the connection is fine
        DuplicateKey, ///< an insert met a row with the same key
        Lost,         ///< the connection broke; the next operation opens it again
        TimedOut,     ///< no answer within the time limit; the statement was cancelled and
                      ///< (on a server) the connection dropped, to be opened again
    };
    Failure lastFailure() const { return m_failure; }
    /// The server's (or the client library's) own words of the last error, without what the
    /// program put before them.
    QString serverText() const { return m_serverText; }
    /// The SQLSTATE of the last error where the client library told one.
    QString sqlState() const { return m_lastNative.sqlState; }

    /// Runs a statement and reads every row of its result into `rows` and the result's
    /// column names into `columns`, then finishes the statement.
    [[nodiscard]] bool select(const QString& statement, const QVariantList& parameters,
                              RowStore& rows, QStringList& columns);
    /// Whether select() (SQLite, PostgreSQL, ODBC) and the writes (PostgreSQL, ODBC) go through
    /// the databases' own client libraries (the default, much faster) instead of Qt SQL; both
    /// give the same texts and outcomes (but for times, which Qt cuts to milliseconds in a
    /// form of its own).
    void setNativeAccess(bool on) { m_nativeAccess = on; }
    bool nativeAccess() const { return m_nativeAccess; }

    /// Stopped: the progress report asked to stop before the commit; nothing was stored.
    enum class WriteResult { Done, NoSuchRow, Failed, Unknown, Stopped };
    /// Told how many rows a write of several has run so far; returning false stops it.
    using RowProgress = std::function<bool(qsizetype rowsDone)>;
    /// Runs one INSERT, UPDATE or DELETE in a transaction of its own and commits it only when
    /// it touched exactly one row; otherwise rolls back. NoSuchRow means zero or several rows
    /// matched, so nothing was changed. Unknown means the connection was lost after the commit
    /// was sent: the server may or may not have stored the change, and it is not repeated.
    [[nodiscard]] WriteResult writeOneRow(const QString& statement,
                                          const QVariantList& parameters);

    /// Inserts one row of `values` into `columns` of `table`, as writeOneRow().
    [[nodiscard]] WriteResult insertRow(const QString& table, const QStringList& columns,
                                        const RowValues& values);
    /// Inserts every row of `rows` in one transaction, committed once: all of them or none, each
    /// insert as insertRow(). A refusal names its row (failedRow()), a lost link or the time
    /// limit none; Unknown as writeOneRow().
    [[nodiscard]] WriteResult insertRows(const QString& table, const QStringList& columns,
                                         const std::vector<RowValues>& rows,
                                         const RowProgress& progress = {});
    /// As above, the rows asked for one at a time.
    [[nodiscard]] WriteResult insertRows(const QString& table, const QStringList& columns,
                                         const RowSource& rows, const RowProgress& progress = {});
    /// The index of the row that was refused or touched no single row in the last write of
    /// several; -1 when none.
    qsizetype failedRow() const { return m_failedRow; }
    /// Updates the one row of `table` that holds `original` in `columns` (NULL-safe), setting
    /// only the columns whose value changed, as writeOneRow(). Done when nothing changed.
    [[nodiscard]] WriteResult updateRow(const QString& table, const QStringList& columns,
                                        const RowValues& original, const RowValues& values);
    /// Deletes the one row of `table` that holds `original` in `columns`, as writeOneRow().
    [[nodiscard]] WriteResult deleteRow(const QString& table, const QStringList& columns,
                                        const RowValues& original);
    /// How many rows of `table` hold `values` in `columns` (NULL-safe): how a write whose
    /// commit answer was lost is looked up. False when the table cannot be read.
    [[nodiscard]] bool countRows(const QString& table, const QStringList& columns,
                                 const RowValues& values, qint64& count);
    /// The statement of the last row write, with its parameters and the column each belongs to.
    const BoundStatement& lastRowWrite() const { return m_lastRowWrite; }
    /// The row the last insertRow() or updateRow() left, as the table holds it (read back
    /// before the commit); empty when it was not read.
    const RowValues& writtenRow() const { return m_writtenRow; }
    /// The rows the last insertRows() left, as the table holds them (read back before the
    /// commit), in the order given; no rows when not every one of them was read back.
    const RowStore& writtenRows() const { return m_writtenRows; }
    /// writtenRows(), handed over: the connection keeps none of them.
    RowStore takeWrittenRows() { return std::exchange(m_writtenRows, {}); }
    /// The database's refusal of a value it cannot keep in a row about to be written into
    /// `columns` of `table`, naming the field by `fieldNames` (`numeric`: which columns hold
    /// decimal numbers); empty when every value can be stored.
    QString refusedValue(const QString& table, const QStringList& columns, const RowValues& values,
                         const QStringList& fieldNames, const std::vector<bool>& numeric);
    /// Whether refusedValue() accepts every row whose numeric cells are NULL or short plain
    /// decimals (isShortPlainDecimal()), whatever its other cells hold.
    bool acceptsPlainRows() const;
    /// The words the connection's messages, and those of the lists over it, give the user's
    /// next step in.
    void setNextStepWords(NextStepWords words) { m_nextStepWords = std::move(words); }
    const NextStepWords& nextStepWords() const { return m_nextStepWords; }
    /// The administrator's advice that leads the messages of failures the connection words at
    /// once (a file it cannot open or write, say); without one they give the plain facts.
    void setFailureAdviser(FailureAdviser adviser) { m_failureAdviser = std::move(adviser); }
    const FailureAdviser& failureAdviser() const { return m_failureAdviser; }

    /// Told while a read or a write waits on a locked file or the server's answer (on SQLite
    /// and natively on PostgreSQL), and when the read or write has ended.
    WaitWatch* waitWatch() { return &m_waitWatch; }

    /// The client library or ODBC driver this connection goes through, with its version.
    QString clientDescription() const;

    /// Begins a rehearsal: until endRehearsal() every write runs inside one transaction that
    /// is never committed, and a connection lost meanwhile is not opened again (what was
    /// written is gone with it). For trying the program's writes on a live table.
    [[nodiscard]] bool beginRehearsal();
    /// Rolls back everything written since beginRehearsal().
    void endRehearsal();

    /// A NULL text parameter.
    static QVariant nullText();
    /// The text of a Qt SQL error as the user should read it: the server's message first.
    static QString errorText(const QSqlError& error);

private:
    bool reviveIfLost();
    /// Probes the server after a failure; marks the connection lost when it does not answer.
    bool checkAlive();
    bool selectOnce(const QString& statement, const QVariantList& parameters, RowStore& rows,
                    QStringList& columns);
    /// The `index`th statement of a write of several, built when it runs.
    using StatementAt = std::function<BoundStatement(qsizetype index)>;
    /// Runs `count` statements in one transaction, each touching exactly one row.
    WriteResult writeStatements(qsizetype count, const StatementAt& statementAt,
                                const RowProgress& progress = {});
    WriteResult writeOnce(qsizetype count, const StatementAt& statementAt, bool& committing,
                          const RowProgress& progress);
    /// Runs the statements of a write in the open transaction, rolling it back on failure.
    WriteResult runStatements(qsizetype count, const StatementAt& statementAt,
                              const RowProgress& progress);
    /// Writes the rows of insertRows() through the backend's own inserter in the open
    /// transaction, rolling it back on failure; nothing when the backend has none for them.
    std::optional<WriteResult> insertNatively(const StatementAt& statementAt,
                                              const RowProgress& progress);
    /// Commits the transaction a write ran in, telling how it ended.
    WriteResult commitWrite(bool& committing);
    /// Runs one statement as a write of its own.
    WriteResult writeStatement(const BoundStatement& statement);
    /// Runs one write in the open transaction; `touched` gets the rows it changed (or gave
    /// back, when it reads back the row it wrote).
    bool runWrite(const QString& statement, const QVariantList& parameters, bool readsBack,
                  long long& touched);
    void keepWrittenRow(const RowStore& rows, long long& touched);
    /// Whether a failed commit surely left nothing stored.
    bool isDefiniteRefusal(const NativeError& error) const;
    bool prepareAndRun(QSqlQuery& query, const QString& statement, const QVariantList& parameters);
    bool fail(const QString& message, Failure kind = Failure::Refused);
    bool fail(const NativeError& error);
    /// Sets the error and failure kind for `error`, dropping the connection where it broke.
    void failAs(const NativeError& error);
    /// A failure of Qt SQL on this connection; `statementHandle` is the failed query's own.
    bool fail(const QSqlError& error, const QVariant& statementHandle = {});
    /// A failure of Qt SQL classified: one whose call ran out of time is a time-out.
    NativeError qtError(const QSqlError& error, const QVariant& statementHandle = {}) const;
    /// Runs a row write built by the dialect, keeping it for lastRowWrite().
    WriteResult writeRow(BoundStatement statement);
    /// Drops a connection that broke or stopped answering; the next operation opens it anew.
    void markLost();
    /// Ends what the session holds on the server, then closes the Qt connection.
    void closeDatabase();
    bool transact(TransactionControl control);
    /// Rolls back, keeping the error that made it necessary.
    void rollbackQuietly();
    /// The last error, kept across a call that must not replace it (a probe, a rollback).
    struct ErrorState {
        QString message;
        QString serverText;
        Failure failure = Failure::None;
    };
    ErrorState errorState() const { return {m_lastError, m_serverText, m_failure}; }
    void restore(const ErrorState& state);
    NativeOutcome selectNatively(const QString& statement, const QVariantList& parameters,
                                 RowStore& rows, QStringList& columns);

    QString m_name;
    ConnectionParams m_params;
    std::unique_ptr<Backend> m_backend;
    BoundStatement m_lastRowWrite;
    RowValues m_writtenRow;
    RowStore m_writtenRows;
    qsizetype m_failedRow = -1;
    /// The last failure as the client library classified it.
    NativeError m_lastNative;
    QString m_lastError;
    Failure m_failure = Failure::None;
    QString m_serverText;
    bool m_nativeAccess = true;
    /// The last failure left the connection dead: the next operation connects anew first.
    bool m_lost = false;
    /// Writes stay in one open transaction that endRehearsal() rolls back.
    bool m_rehearsal = false;
    /// Set during a write of several rows: its statements may stay prepared between rows.
    bool m_repeating = false;
    WaitWatch m_waitWatch;
    NextStepWords m_nextStepWords;
    FailureAdviser m_failureAdviser;
    /// The rows insertRows() is writing, while it runs.
    struct RowsToInsert {
        const QString& table;
        const QStringList& columns;
        const RowSource& rows;
    };
    const RowsToInsert* m_rowsToInsert = nullptr;
};

} // namespace db
