#include "db/Connection.h"

#include "db/RowInserter.h"
#include "db/RowStore.h"
#include "db/backends/Backend.h"

#include <QCoreApplication>
#include <QSqlError>
#include <QScopeGuard>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QSqlResult>

namespace db {

namespace {

/// The calls through Qt SQL in its scope are kept to the command time limit.
class QtCalls {
public:
    QtCalls(const Backend& backend, const QSqlDatabase& database)
        : m_backend(backend)
    {
        m_backend.beginQtCalls(database);
    }
    ~QtCalls() { m_backend.endQtCalls(); }
    QtCalls(const QtCalls&) = delete;
    QtCalls& operator=(const QtCalls&) = delete;

private:
    const Backend& m_backend;
};

} // namespace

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
    return Dialect::nullText();
}

QString Connection::errorText(const QSqlError& error)
{
    return sqlErrorText(error);
}

bool Connection::fail(const QString& message, Failure kind)
{
    m_lastNative = NativeError{};
    m_lastNative.text = message;
    m_lastError = message;
    m_failure = kind;
    if (kind == Failure::Refused || kind == Failure::DuplicateKey)
        m_serverText = message;
    // Defensive: no driver should echo a password, but a message must never show one.
    if (m_params.password.size() >= 3) {
        m_lastError.replace(m_params.password, QStringLiteral("****"));
        m_serverText.replace(m_params.password, QStringLiteral("****"));
    }
    return false;
}

bool Connection::fail(const NativeError& error)
{
    failAs(error);
    m_lastNative = error;
    return false;
}

void Connection::failAs(const NativeError& error)
{
    m_serverText = error.text;
    if (error.timedOut) {
        if (!m_backend || m_backend->dropsConnectionOnTimeout())
            markLost();
        fail(m_backend ? m_backend->timeoutMessage(error.text) : error.text, Failure::TimedOut);
    } else if (error.connectionLost) {
        markLost();
        fail(tr("與資料庫伺服器的連線中斷：%1").arg(error.text), Failure::Lost);
    } else {
        fail(error.text, m_backend && m_backend->isDuplicateKey(error) ? Failure::DuplicateKey
                                                                       : Failure::Refused);
    }
}

bool Connection::fail(const QSqlError& error, const QVariant& statementHandle)
{
    if (!m_backend)
        return fail(errorText(error));
    return fail(qtError(error, statementHandle));
}

NativeError Connection::qtError(const QSqlError& error, const QVariant& statementHandle) const
{
    if (m_backend->qtCallsRanOut()) {
        // Whatever Qt's driver says of a connection cut at the time limit, that is why.
        NativeError timedOut;
        timedOut.timedOut = true;
        timedOut.connectionLost = true;
        return timedOut;
    }
    return m_backend->classify(error, database(), statementHandle);
}

void Connection::markLost()
{
    m_lost = true;
    // Closed at once, so the server drops what this connection had begun; it stays registered
    // until the next operation opens it again.
    if (QSqlDatabase::contains(m_name))
        closeDatabase();
}

void Connection::closeDatabase()
{
    QSqlDatabase db = database();
    // The time limit of Qt's calls lets go of the connection before it closes.
    if (m_backend)
        m_backend->endQtCalls();
    // A transaction left open is rolled back first: some servers keep a session (and its
    // locks) whose client closed inside one.
    if (m_backend && db.isOpen())
        m_backend->endSession(db);
    // A statement kept prepared would keep the file open.
    if (m_backend)
        m_backend->endRepeats();
    db.close();
}

bool Connection::transact(TransactionControl control)
{
    QSqlDatabase db = database();
    if (m_nativeAccess) {
        NativeError error;
        switch (m_backend->control(db, control, error)) {
        case NativeOutcome::Done:
            return true;
        case NativeOutcome::Failed:
            return fail(error);
        case NativeOutcome::NotHandled:
            break;
        }
    }
    const QtCalls limit(*m_backend, db);
    const bool ok = control == TransactionControl::Begin    ? db.transaction()
                    : control == TransactionControl::Commit ? db.commit()
                                                            : db.rollback();
    return ok || fail(db.lastError());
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
    closeDatabase();
    QSqlDatabase::removeDatabase(m_name);
}

bool Connection::open(const ConnectionParams& params)
{
    close();
    m_lost = false;
    m_rehearsal = false;
    m_params = params;
    m_lastError.clear();
    m_failure = Failure::None;
    m_backend = makeBackend(params);
    m_backend->adviseBy(&m_failureAdviser);
    NativeError error;
    if (m_backend->open(m_name, error)) {
        m_waitWatch.watch(database());
        return true;
    }
    fail(error);
    close();
    return false;
}

bool Connection::prepareAndRun(QSqlQuery& query, const QString& statement,
                               const QVariantList& parameters)
{
    query.setForwardOnly(true);
    query.setNumericalPrecisionPolicy(QSql::HighPrecision);
    if (!query.prepare(statement))
        return fail(query.lastError(), query.result()->handle());
    m_backend->limitQtStatement(query.result()->handle());
    for (const QVariant& value : parameters)
        query.addBindValue(value);
    if (!query.exec())
        return fail(query.lastError(), query.result()->handle());
    return true;
}

bool Connection::reviveIfLost()
{
    if (!m_lost)
        return isOpen() || fail(tr("資料庫連線尚未開啟"));
    // A new connection would write outside the rehearsal's transaction, and commit.
    if (m_rehearsal)
        return fail(tr("與資料庫伺服器的連線中斷，試寫的資料已隨連線捨棄"), Failure::Lost);
    const ConnectionParams params = m_params;
    if (!open(params)) {
        m_lost = true;
        m_serverText = m_lastError;
        return fail(tr("與資料庫伺服器的連線中斷，重新連線失敗：%1").arg(m_lastError),
                    Failure::Lost);
    }
    return true;
}

bool Connection::checkAlive()
{
    if (!isOpen()) {
        // The driver closed it itself after a failure, or a time limit closed it.
        m_lost = true;
        return false;
    }
    // A dropped connection can still look open; only a round trip tells, within the limit.
    const ErrorState before = errorState();
    RowStore rows;
    QStringList columns;
    bool alive = false;
    switch (selectNatively(QStringLiteral("SELECT 1"), {}, rows, columns)) {
    case NativeOutcome::Done:
        alive = true;
        break;
    case NativeOutcome::Failed:
        break;
    case NativeOutcome::NotHandled: {
        const QtCalls limit(*m_backend, database());
        QSqlQuery probe(database());
        probe.setForwardOnly(true);
        alive = probe.prepare(QStringLiteral("SELECT 1"));
        if (alive)
            m_backend->limitQtStatement(probe.result()->handle());
        alive = alive && probe.exec() && probe.next() && !m_backend->qtCallsRanOut();
        probe.finish();
        break;
    }
    }
    restore(before);
    if (!alive && before.failure != Failure::Lost && before.failure != Failure::TimedOut) {
        // The statement failed because the connection broke, whatever the driver called it.
        m_lastError = tr("與資料庫伺服器的連線中斷：%1").arg(before.serverText);
        m_failure = Failure::Lost;
    }
    if (!alive && !m_lost)
        markLost();
    return alive;
}

bool Connection::select(const QString& statement, const QVariantList& parameters, RowStore& rows,
                        QStringList& columns)
{
    const auto settle = qScopeGuard([this] { m_waitWatch.settle(); });
    const bool wasLost = m_lost;
    if (!reviveIfLost())
        return false;
    if (selectOnce(statement, parameters, rows, columns))
        return true;
    // A connection the server dropped (a restart, a network fault) is opened again once and
    // the read repeated: reading changes nothing. Never more than once per operation, and
    // not after a time limit ran out: that server is left alone until the next command.
    // A rehearsal never reconnects, and its probe would only meet the failed transaction.
    if (wasLost || m_rehearsal || m_failure == Failure::TimedOut ||
        (m_failure != Failure::Lost && checkAlive()))
        return false;
    const QString failure = m_lastError;
    if (!reviveIfLost()) {
        m_lastError = failure;
        return false;
    }
    return selectOnce(statement, parameters, rows, columns);
}

QString Connection::refusedValue(const QString& table, const QStringList& columns,
                                 const RowValues& values, const QStringList& fieldNames,
                                 const std::vector<bool>& numeric)
{
    if (m_backend) {
        // What the backend must learn of the columns first is read as any read is: a link
        // dropped unnoticed is opened again rather than refusing every Save until a read.
        if (const QString facts = m_backend->columnFactsStatement(values); !facts.isEmpty()) {
            RowStore rows;
            QStringList names;
            if (!select(facts, {}, rows, names))
                return tr("無法讀取資料表的文字欄位存得下哪些字（字碼頁），未做任何變更；%1：%2")
                    .arg(m_nextStepWords(NextStep::SaveLater), m_lastError);
            m_backend->takeColumnFacts(rows);
        }
        return m_backend->refuseValues(table, columns, values, fieldNames, numeric,
                                       m_nextStepWords);
    }
    const auto refuse = productRules(m_params.provider).refuseValues;
    return refuse ? refuse(values, fieldNames, numeric, m_nextStepWords) : QString();
}

bool Connection::acceptsPlainRows() const
{
    return m_backend && m_backend->acceptsPlainRows();
}

Connection::WriteResult Connection::insertRow(const QString& table, const QStringList& columns,
                                              const RowValues& values)
{
    return writeRow(dialect().insertStatement(table, columns, values));
}

Connection::WriteResult Connection::insertRows(const QString& table, const QStringList& columns,
                                               const std::vector<RowValues>& rows,
                                               const RowProgress& progress)
{
    return insertRows(table, columns, RowSource::of(rows), progress);
}

Connection::WriteResult Connection::insertRows(const QString& table, const QStringList& columns,
                                               const RowSource& rows, const RowProgress& progress)
{
    // Built as they run: a hundred thousand statements held at once would cost far more.
    // Every row's statement has the first one's texts.
    const BoundStatement shape = rows.count == 0
                                     ? BoundStatement{}
                                     : dialect().insertStatement(table, columns, rows.row(0));
    const auto statementAt = [&](qsizetype i) {
        return Dialect::insertStatementLike(shape, rows.row(i));
    };
    m_writtenRow.clear();
    const RowsToInsert job{table, columns, rows};
    m_rowsToInsert = &job;
    const auto done = qScopeGuard([this] { m_rowsToInsert = nullptr; });
    return writeStatements(rows.count, statementAt, progress);
}

Connection::WriteResult Connection::updateRow(const QString& table, const QStringList& columns,
                                              const RowValues& original, const RowValues& values)
{
    return writeRow(dialect().updateStatement(table, columns, original, values));
}

Connection::WriteResult Connection::deleteRow(const QString& table, const QStringList& columns,
                                              const RowValues& original)
{
    return writeRow(dialect().deleteStatement(table, columns, original));
}

Connection::WriteResult Connection::writeRow(BoundStatement statement)
{
    m_lastRowWrite = std::move(statement);
    m_writtenRow.clear();
    if (m_lastRowWrite.text.isEmpty())
        return WriteResult::Done; // nothing changed
    return writeStatement(m_lastRowWrite);
}

bool Connection::countRows(const QString& table, const QStringList& columns,
                           const RowValues& values, qint64& count)
{
    const BoundStatement statement = dialect().countStatement(table, columns, values);
    RowStore found;
    QStringList names;
    if (!select(statement.text, statement.parameters, found, names) || found.rowCount() != 1)
        return false;
    count = found.text(0, 0).toLongLong();
    return true;
}

Connection::WriteResult Connection::writeOneRow(const QString& statement,
                                                const QVariantList& parameters)
{
    m_writtenRow.clear();
    BoundStatement bound;
    bound.text = statement;
    bound.parameters = parameters;
    return writeStatement(bound);
}

Connection::WriteResult Connection::writeStatement(const BoundStatement& statement)
{
    return writeStatements(1, [&statement](qsizetype) { return statement; });
}

Connection::WriteResult Connection::writeStatements(qsizetype count,
                                                    const StatementAt& statementAt,
                                                    const RowProgress& progress)
{
    const auto settle = qScopeGuard([this] { m_waitWatch.settle(); });
    const bool wasLost = m_lost;
    if (!reviveIfLost())
        return WriteResult::Failed;
    bool committing = false;
    // A lost link or the time limit is no fault of the row being written: no row is named.
    const auto named = [this](WriteResult result) {
        if (m_failure == Failure::Lost || m_failure == Failure::TimedOut)
            m_failedRow = -1;
        return result;
    };
    const WriteResult result = writeOnce(count, statementAt, committing, progress);
    if (result != WriteResult::Failed || wasLost || committing || m_rehearsal ||
        m_failure == Failure::TimedOut || (m_failure != Failure::Lost && checkAlive()))
        return named(result);
    // Until the commit is sent the server keeps nothing of a dropped transaction, so it can
    // run again on a new connection. A commit whose answer was lost comes back as Unknown.
    const QString failure = m_lastError;
    if (!reviveIfLost()) {
        m_lastError = failure;
        m_failure = Failure::Lost;
        return named(result);
    }
    return named(writeOnce(count, statementAt, committing, progress));
}

namespace {

// Every row of a query's result, `count` columns each, as the row store keeps them.
void readResult(QSqlQuery& query, int count, RowStore& rows)
{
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
}

} // namespace

bool Connection::selectOnce(const QString& statement, const QVariantList& parameters,
                            RowStore& rows, QStringList& columns)
{
    switch (selectNatively(statement, parameters, rows, columns)) {
    case NativeOutcome::Done:
        return true;
    case NativeOutcome::Failed:
        return false;
    case NativeOutcome::NotHandled:
        break;
    }
    const QtCalls limit(*m_backend, database());
    QSqlQuery query(database());
    if (!prepareAndRun(query, statement, parameters))
        return false;
    const QSqlRecord record = query.record();
    const int count = record.count();
    columns.clear();
    for (int i = 0; i < count; ++i)
        columns << record.fieldName(i);
    readResult(query, count, rows);
    const QSqlError fetchError = query.lastError();
    if (fetchError.isValid()) {
        // Classified before finish() clears the statement's diagnostics.
        const NativeError error = qtError(fetchError, query.result()->handle());
        query.finish();
        rows.reset(count);
        return fail(error);
    }
    query.finish();
    // The limit ran out as the last rows came: they are whole, the connection is cut.
    if (m_backend->qtCallsRanOut())
        markLost();
    rows.squeeze();
    return true;
}

NativeOutcome Connection::selectNatively(const QString& statement, const QVariantList& parameters,
                                         RowStore& rows, QStringList& columns)
{
    // Qt's per-cell QVariant costs several times the read itself on large lists.
    if (!m_nativeAccess)
        return NativeOutcome::NotHandled;
    NativeError error;
    const NativeOutcome outcome =
        m_backend->select(database(), statement, parameters, rows, columns, error);
    if (outcome == NativeOutcome::Failed)
        fail(error);
    return outcome;
}

bool Connection::runWrite(const QString& statement, const QVariantList& parameters, bool readsBack,
                          long long& touched)
{
    QSqlDatabase db = database();
    touched = -1;
    RowStore rows;
    QStringList columns;
    if (m_nativeAccess) {
        NativeError error;
        const NativeOutcome native =
            !readsBack ? m_backend->execute(db, statement, parameters, touched, error)
            : m_repeating
                ? m_backend->selectRepeated(db, statement, parameters, rows, columns, error)
                : m_backend->select(db, statement, parameters, rows, columns, error);
        if (native == NativeOutcome::Failed)
            return fail(error);
        if (native == NativeOutcome::Done) {
            if (readsBack)
                keepWrittenRow(rows, touched);
            return true;
        }
        // Not handled means nothing was sent: Qt runs it instead, in the same transaction.
    }
    const QtCalls limit(*m_backend, db);
    QSqlQuery query(db);
    bool ran = prepareAndRun(query, statement, parameters);
    if (ran && readsBack) {
        readResult(query, query.record().count(), rows);
        if (query.lastError().isValid())
            ran = fail(query.lastError(), query.result()->handle());
        else
            keepWrittenRow(rows, touched);
    } else if (ran) {
        touched = query.numRowsAffected();
    }
    // Some products want the rollback first; ODBC wants every statement finished before it.
    if (!ran && m_backend->rollsBackBeforeFinish() && !m_lost && !m_rehearsal)
        db.rollback();
    query.finish();
    if (ran && m_backend->qtCallsRanOut())
        return fail(qtError(QSqlError()));
    return ran;
}

void Connection::keepWrittenRow(const RowStore& rows, long long& touched)
{
    touched = rows.rowCount();
    m_writtenRow = touched == 1 ? rows.row(0) : RowValues{};
}

Connection::WriteResult Connection::writeOnce(qsizetype count, const StatementAt& statementAt,
                                              bool& committing, const RowProgress& progress)
{
    committing = false;
    m_writtenRow.clear();
    m_writtenRows = {};
    m_failedRow = -1;
    if (!m_rehearsal && !transact(TransactionControl::Begin))
        return WriteResult::Failed;
    std::optional<WriteResult> written;
    if (count > 1)
        written = insertNatively(statementAt, progress);
    if (!written)
        written = runStatements(count, statementAt, progress);
    if (*written != WriteResult::Done)
        return *written;
    return commitWrite(committing);
}

namespace {

// Often enough for a progress bar, seldom enough to cost nothing.
constexpr qsizetype progressBlock = 256;

} // namespace

std::optional<Connection::WriteResult> Connection::insertNatively(const StatementAt& statementAt,
                                                                  const RowProgress& progress)
{
    if (!m_nativeAccess || !m_rowsToInsert)
        return std::nullopt;
    const RowsToInsert& job = *m_rowsToInsert;
    std::unique_ptr<RowInserter> inserter;
    NativeError error;
    switch (m_backend->startRows(database(), job.table, job.columns, inserter, error)) {
    case NativeOutcome::NotHandled:
        return std::nullopt;
    case NativeOutcome::Failed:
        fail(error);
        rollbackQuietly();
        return WriteResult::Failed;
    case NativeOutcome::Done:
        break;
    }
    const auto failAt = [&](qsizetype row, bool ran) {
        if (row >= 0) {
            m_failedRow = row;
            m_lastRowWrite = statementAt(row);
        }
        m_writtenRows = {};
        inserter.reset();
        rollbackQuietly();
        return ran ? WriteResult::NoSuchRow : WriteResult::Failed;
    };
    const qsizetype count = job.rows.count;
    RowBytes bytes;
    for (qsizetype i = 0; i < count; ++i) {
        long long touched = -1;
        NativeOutcome inserted = NativeOutcome::Done;
        if (job.rows.bytes) {
            job.rows.bytes(i, bytes);
            inserted = inserter->insertBytes(bytes, touched, error);
        } else {
            inserted = inserter->insert(job.rows.row(i), touched, error);
        }
        if (inserted != NativeOutcome::Done) {
            fail(error);
            return failAt(i, false);
        }
        if (touched != 1)
            return failAt(i, true);
        if (progress && (i + 1) % progressBlock == 0 && !progress(i + 1)) {
            inserter.reset();
            rollbackQuietly();
            return WriteResult::Stopped;
        }
    }
    // What the table keeps of the rows, learned before the commit.
    if (inserter->storedRows(job.rows, m_writtenRows, error) == NativeOutcome::Failed) {
        fail(error);
        return failAt(-1, false);
    }
    return WriteResult::Done;
}

Connection::WriteResult Connection::runStatements(qsizetype count, const StatementAt& statementAt,
                                                  const RowProgress& progress)
{
    const bool several = count > 1;
    // The rows as read back, kept while every one of them is.
    bool allReadBack = several && m_rowsToInsert;
    if (allReadBack)
        m_writtenRows.reset(int(m_rowsToInsert->columns.size()));
    // The rows' statement stays prepared from one row to the next, until the write ends.
    m_repeating = several;
    const auto endRepeats = qScopeGuard([this] {
        m_repeating = false;
        m_backend->endRepeats();
    });
    bool plainOnly = false;
    for (qsizetype i = 0; i < count; ++i) {
        const BoundStatement statement = statementAt(i);
        long long touched = -1;
        const bool readsBack = statement.readsBack && !plainOnly;
        const QString& text =
            statement.readsBack && plainOnly ? statement.plainText : statement.text;
        bool ran = runWrite(text, statement.parameters, readsBack, touched);
        // A product may refuse to give the rows back from some tables (SQL Server's, with
        // triggers); such a statement fails as it is compiled, leaving the transaction as it
        // was. The rows after it go plain at once.
        if (!ran && readsBack && !m_lost && m_backend->refusesReadBack(m_lastNative)) {
            plainOnly = true;
            ran = runWrite(statement.plainText, statement.parameters, false, touched);
        }
        if (!ran || touched != 1) {
            if (several) {
                m_failedRow = i;
                m_lastRowWrite = statement;
            }
            m_writtenRow.clear();
            m_writtenRows = {};
            rollbackQuietly();
            return ran ? WriteResult::NoSuchRow : WriteResult::Failed;
        }
        if (several) {
            allReadBack =
                allReadBack && m_writtenRow.size() == std::size_t(m_writtenRows.columnCount());
            if (allReadBack)
                m_writtenRows.appendRow(m_writtenRow);
            else
                m_writtenRows = {};
            m_writtenRow.clear();
        }
        if (progress && (i + 1) % progressBlock == 0 && !progress(i + 1)) {
            m_writtenRows = {};
            rollbackQuietly();
            return WriteResult::Stopped;
        }
    }
    return WriteResult::Done;
}

Connection::WriteResult Connection::commitWrite(bool& committing)
{
    if (m_rehearsal)
        return WriteResult::Done;
    committing = true;
    if (transact(TransactionControl::Commit))
        return WriteResult::Done;
    // A commit that ran out of time on a connection that stays open (a file another program
    // keeps locked) did not happen and left its transaction open, holding the rows and the
    // lock: it is rolled back, or the look-up would see this session's own rows.
    if (m_failure == Failure::TimedOut && !m_lost && isOpen()) {
        const bool refused = isDefiniteRefusal(m_lastNative);
        rollbackQuietly();
        return refused ? WriteResult::Failed : WriteResult::Unknown;
    }
    // The answer to the commit did not come back: the server may have stored the change.
    if (m_failure == Failure::Lost || m_failure == Failure::TimedOut || !checkAlive())
        return WriteResult::Unknown;
    // The server answered. Only a refusal that says the transaction was undone is final;
    // anything else may have committed and is looked up. A transaction still open is ended
    // first, so the look-up does not see this session's own uncommitted row.
    const bool refused = isDefiniteRefusal(m_lastNative);
    rollbackQuietly();
    return refused ? WriteResult::Failed : WriteResult::Unknown;
}

bool Connection::isDefiniteRefusal(const NativeError& error) const
{
    // Integrity (23), invalid transaction state (25) and transaction rollback (40: deadlock,
    // serialization) say the transaction was not committed, except where the state says the
    // outcome is not known: 25S01 (transaction state unknown) and 40003 (statement completion
    // unknown). SQLite's file is local: a commit it refused did not happen.
    const QString& state = error.sqlState;
    if (state == QLatin1String("25S01") || state == QLatin1String("40003"))
        return false;
    return state.startsWith(QLatin1String("23")) || state.startsWith(QLatin1String("25")) ||
           state.startsWith(QLatin1String("40")) || m_params.provider == Provider::Sqlite;
}

void Connection::rollbackQuietly()
{
    // A broken connection has nothing to roll back: the server drops the transaction. A
    // rehearsal is rolled back as a whole at its end.
    if (m_lost || !isOpen() || m_rehearsal)
        return;
    const ErrorState before = errorState();
    transact(TransactionControl::Rollback);
    restore(before);
}

void Connection::restore(const ErrorState& state)
{
    m_lastError = state.message;
    m_serverText = state.serverText;
    m_failure = state.failure;
}

QString Connection::clientDescription() const
{
    return m_backend && isOpen() ? m_backend->clientDescription(database()) : QString();
}

bool Connection::beginRehearsal()
{
    if (m_rehearsal)
        return fail(tr("試寫已經開始"));
    if (!reviveIfLost() || !transact(TransactionControl::Begin))
        return false;
    m_rehearsal = true;
    return true;
}

void Connection::endRehearsal()
{
    if (!m_rehearsal)
        return;
    m_rehearsal = false;
    rollbackQuietly();
}

} // namespace db
