#pragma once

#include "db/ConnectionParams.h"
#include "db/FailureKind.h"
#include "db/NativeOutcome.h"
#include "db/backends/ProductRules.h"
#include "db/backends/SettingRules.h"

#include <QString>
#include <QStringList>
#include <QVariantList>

#include <memory>

class QSqlDatabase;
class QSqlError;

namespace db {

class RowInserter;
class RowStore;

/// The calls of a product's own client library, each on the handle of Qt's connection and
/// within a time limit in seconds; a call left out goes through Qt SQL.
struct ClientCalls {
    NativeOutcome (*select)(const QSqlDatabase& database, const QString& statement,
                            const QVariantList& parameters, RowStore& rows, QStringList& columns,
                            NativeError& error, int timeoutSeconds) = nullptr;
    NativeOutcome (*execute)(const QSqlDatabase& database, const QString& statement,
                             const QVariantList& parameters, long long& touched,
                             NativeError& error, int timeoutSeconds) = nullptr;
    NativeOutcome (*control)(const QSqlDatabase& database, const char* command, NativeError& error,
                             int timeoutSeconds) = nullptr;
};

/// What is particular to one database product and client library: how a connection opens,
/// the calls that go around Qt SQL, how errors and time limits read. A Connection holds one,
/// chosen when it opens, and keeps everything else (reconnecting, retries, lost commits).
class Backend {
public:
    Backend(const ConnectionParams& params, const ClientCalls& calls)
        : m_params(params)
        , m_calls(calls)
    {
    }
    virtual ~Backend() = default;
    Backend(const Backend&) = delete;
    Backend& operator=(const Backend&) = delete;

    virtual const ProductRules& rules() const = 0;
    /// The adviser that leads the messages the backend words on its own failures; the
    /// connection keeps it, for as long as the backend lives. Without one, the plain facts.
    void adviseBy(const FailureAdviser* adviser) { m_adviser = adviser; }
    /// The refusal of a value, in a row about to be written into `columns` of `table`, that the
    /// database cannot keep, naming its field by `fieldNames` (`numeric`: which columns hold
    /// decimal numbers); empty when every value can be stored. `words` say what to do next.
    /// By default the product's rule.
    virtual QString refuseValues(const QString& table, const QStringList& columns,
                                 const RowValues& values, const QStringList& fieldNames,
                                 const std::vector<bool>& numeric,
                                 const NextStepWords& words) const
    {
        Q_UNUSED(table)
        Q_UNUSED(columns)
        return rules().refuseValues ? rules().refuseValues(values, fieldNames, numeric, words)
                                    : QString();
    }

    /// Whether refuseValues() accepts, with no catalog read, every row whose numeric cells are
    /// NULL or short plain decimals (isShortPlainDecimal()), whatever its other cells hold.
    virtual bool acceptsPlainRows() const { return false; }

    /// A catalog read refuseValues() needs before it can judge `values`, or empty when it knows
    /// enough. The connection runs it (opening a dropped link again) and hands the rows to
    /// takeColumnFacts().
    virtual QString columnFactsStatement(const RowValues& values) const
    {
        Q_UNUSED(values)
        return {};
    }
    virtual void takeColumnFacts(const RowStore& rows) const { Q_UNUSED(rows) }

    /// Adds the Qt connection `name` and opens it; on failure `error` says why.
    virtual bool open(const QString& name, NativeError& error) = 0;

    /// A Qt SQL error in this product's terms (SQLSTATE by default).
    virtual NativeError classify(const QSqlError& error) const;
    /// The same for a call on `database` that just failed, `statementHandle` being the failed
    /// query's own handle where there is one: the client library may tell more than Qt did.
    virtual NativeError classify(const QSqlError& error, const QSqlDatabase& database,
                                 const QVariant& statementHandle) const;
    /// Refines a failure the client library classified by the product's own error numbers
    /// (a lock wait that ran out of time, say). The calls below do it on their own failures.
    virtual void refine(NativeError& error) const { Q_UNUSED(error) }
    /// Whether `error` refused a row because its key is already there.
    virtual bool isDuplicateKey(const NativeError& error) const;
    /// Whether `error` refused a write only for giving back the row it wrote (a table whose
    /// triggers forbid it): the same write without the read-back is then to be run instead.
    virtual bool refusesReadBack(const NativeError& error) const
    {
        Q_UNUSED(error)
        return false;
    }
    /// The text that runs a write without a result so that the rows it touched are told by
    /// the statement itself (`statement` by default, where the driver's row count is it).
    virtual QString countedWrite(const QString& statement) const { return statement; }
    /// Ends what the session still holds (an open transaction) before the connection closes.
    virtual void endSession(const QSqlDatabase& database) const { Q_UNUSED(database) }
    /// Whether a statement that ran out of time drops the connection (a server's does).
    virtual bool dropsConnectionOnTimeout() const { return true; }
    /// What the user reads when a statement ran out of time; `text` is the library's own.
    virtual QString timeoutMessage(const QString& text) const;

    /// Reads a whole result through the product's own client library.
    NativeOutcome select(const QSqlDatabase& database, const QString& statement,
                         const QVariantList& parameters, RowStore& rows, QStringList& columns,
                         NativeError& error) const;
    /// select() for one of a run of the same statement (a write of many rows): a product may
    /// keep it prepared until endRepeats().
    virtual NativeOutcome selectRepeated(const QSqlDatabase& database, const QString& statement,
                                         const QVariantList& parameters, RowStore& rows,
                                         QStringList& columns, NativeError& error) const
    {
        return select(database, statement, parameters, rows, columns, error);
    }
    /// Lets go of what a run of selectRepeated() kept.
    virtual void endRepeats() const {}
    /// Starts a write of many rows into `columns` of `table` through the client library, in
    /// the open transaction; NotHandled where the product has none or cannot take this table.
    virtual NativeOutcome startRows(const QSqlDatabase& database, const QString& table,
                                    const QStringList& columns,
                                    std::unique_ptr<RowInserter>& inserter,
                                    NativeError& error) const
    {
        Q_UNUSED(database)
        Q_UNUSED(table)
        Q_UNUSED(columns)
        Q_UNUSED(inserter)
        Q_UNUSED(error)
        return NativeOutcome::NotHandled;
    }
    /// Runs one INSERT, UPDATE or DELETE through the client library; `touched` gets the rows
    /// it changed.
    NativeOutcome execute(const QSqlDatabase& database, const QString& statement,
                          const QVariantList& parameters, long long& touched,
                          NativeError& error) const;
    /// Begins, commits or rolls back through the client library.
    NativeOutcome control(const QSqlDatabase& database, TransactionControl control,
                          NativeError& error) const;
    /// The client library this connection goes through, with its version (for the site check).
    virtual QString clientDescription(const QSqlDatabase& database) const;
    /// Whether a statement that failed through Qt SQL must be rolled back before the query is
    /// finished (PostgreSQL will not drop a prepared statement inside a failed transaction).
    virtual bool rollsBackBeforeFinish() const { return false; }

    /// Keeps the command time limit on the calls through Qt SQL that follow on `database`,
    /// where neither Qt nor the statement keeps one, until endQtCalls(). SQLite waits by its
    /// busy time limit and an ODBC statement by its own (limitQtStatement()).
    virtual void beginQtCalls(const QSqlDatabase& database) const { Q_UNUSED(database) }
    virtual void endQtCalls() const {}
    /// Whether the limit ran out since the last beginQtCalls(): whatever failed meanwhile
    /// failed for that, and the connection is of no more use.
    virtual bool qtCallsRanOut() const { return false; }
    /// Gives a statement Qt SQL prepared, by its handle, the command time limit.
    virtual void limitQtStatement(const QVariant& statementHandle) const
    {
        Q_UNUSED(statementHandle)
    }

protected:
    const ConnectionParams& params() const { return m_params; }
    /// The adviser the connection gave, or one without advice.
    const FailureAdviser& adviser() const;
    /// Guards one call of the client library below by a time limit of the program's own,
    /// where the library may keep none; endClientCall() tells whether it ran out, the
    /// connection then cut.
    virtual void beginClientCall() const {}
    virtual bool endClientCall() const { return false; }
    /// Sets `error` to a refusal with `text` and returns false.
    static bool refuse(NativeError& error, const QString& text);

private:
    /// Ends the guard of a call that ended with `outcome`, refining its failure.
    NativeOutcome ended(NativeOutcome outcome, NativeError& error) const;

    ConnectionParams m_params;
    ClientCalls m_calls;
    const FailureAdviser* m_adviser = nullptr;
};

/// The backend for a connection setting: its product, natively or through ODBC.
std::unique_ptr<Backend> makeBackend(const ConnectionParams& params);

/// The text of a Qt SQL error as the user should read it: the server's message first.
QString sqlErrorText(const QSqlError& error);

/// A message of the connection's, translated in its context.
QString connectionText(const char* text);

} // namespace db
