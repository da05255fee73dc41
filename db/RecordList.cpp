#include "db/RecordList.h"

#include "db/Connection.h"
#include "db/NumberText.h"
#include "db/SerialOrder.h"
#include "db/SerialSort.h"
#include "db/TableDescription.h"

#include <QCoreApplication>
#include <QRegularExpression>

#include <algorithm>

namespace db {

namespace {

QString tr(const char* text)
{
    return QCoreApplication::translate("db", text);
}

} // namespace

RecordList::RecordList(QObject* parent)
    : QObject(parent)
{
}

bool RecordList::fail(const QString& message, Connection::Failure kind)
{
    m_lastError = message;
    m_failure = kind;
    m_refusedColumn = -1;
    return false;
}

QString RecordList::words(NextStep step) const
{
    return m_connection ? m_connection->nextStepWords()(step) : NextStepWords()(step);
}

void RecordList::setTable(const TableDescription& table)
{
    setUpdateTable(table.table);
    for (const ColumnDescription& column : table.columns) {
        setDisplayLabel(column.name, column.caption);
        if (column.kind == ColumnKind::Decimal)
            setNumericField(column.name);
    }
}

void RecordList::setDisplayLabel(const QString& column, const QString& label)
{
    const qsizetype at = m_labelColumns.indexOf(column, 0);
    if (at >= 0) {
        m_labels[at] = label;
    } else {
        m_labelColumns << column;
        m_labels << label;
    }
}

QString RecordList::displayLabel(int column) const
{
    if (column < 0 || column >= columnCount())
        return {};
    for (qsizetype i = 0; i < m_labelColumns.size(); ++i) {
        if (m_labelColumns[i].compare(m_columns[column], Qt::CaseInsensitive) == 0)
            return m_labels[i];
    }
    return m_columns[column];
}

void RecordList::setNumericField(const QString& column)
{
    if (!m_numericColumns.contains(column, Qt::CaseInsensitive))
        m_numericColumns << column;
}

bool RecordList::isNumericField(int column) const
{
    return column >= 0 && column < columnCount() &&
           m_numericColumns.contains(m_columns[column], Qt::CaseInsensitive);
}

bool RecordList::requireOpen()
{
    return isOpen() || fail(tr("資料集尚未開啟"));
}

bool RecordList::requireConnection()
{
    return m_connection || fail(tr("資料集沒有資料庫連線"));
}

void RecordList::setStatement(const QString& statement)
{
    m_statement = statement;
    m_parameters.clear();
}

void RecordList::setState(State state)
{
    if (m_state == state)
        return;
    m_state = state;
    Q_EMIT stateChanged(state);
}

void RecordList::setPosition(qsizetype row, bool bof, bool eof, bool renew)
{
    if (!renew && m_current == row && m_bof == bof && m_eof == eof)
        return;
    m_current = row;
    m_bof = bof;
    m_eof = eof;
    Q_EMIT currentChanged(row);
}

bool RecordList::open()
{
    if (isOpen())
        return true;
    return readRows(m_statement, m_parameters);
}

bool RecordList::reopen(const QString& statement, const QVariantList& parameters)
{
    // Reading the rows again would drop the row being typed.
    if (isEditing())
        return fail(tr("資料正在新增或修改，%1").arg(words(NextStep::SaveOrCancel)));
    if (!readRows(statement, parameters)) {
        if (isOpen())
            setOutOfDate(true);
        return false;
    }
    m_statement = statement;
    m_parameters = parameters;
    return true;
}

bool RecordList::readRows(const QString& statement, const QVariantList& parameters)
{
    m_lastError.clear();
    if (!requireConnection())
        return false;
    RowStore rows;
    QStringList columns;
    if (!m_connection->select(statement, parameters, rows, columns))
        return fail(m_connection->lastError(), m_connection->lastFailure());
    // The main list comes in the order of the serials' texts, which the key's index gives the
    // database cheaply, and is put in the serials' own order here, before anyone sees a row.
    if (statement == m_connection->dialect().mainList())
        sortBySerial(rows, 0);
    Q_EMIT aboutToReset();
    m_rows = std::move(rows);
    m_columns = columns;
    m_current = m_rows.rowCount() > 0 ? 0 : -1;
    m_bof = true;
    m_eof = m_rows.rowCount() == 0;
    m_modified = false;
    m_state = State::Browse;
    m_readAt = QDateTime::currentDateTime();
    Q_EMIT reset();
    Q_EMIT stateChanged(m_state);
    Q_EMIT currentChanged(m_current);
    setOutOfDate(false);
    return true;
}

void RecordList::setOutOfDate(bool outOfDate)
{
    if (m_outOfDate == outOfDate)
        return;
    m_outOfDate = outOfDate;
    Q_EMIT outOfDateChanged(outOfDate);
}

void RecordList::close()
{
    if (!isOpen())
        return;
    Q_EMIT aboutToReset();
    m_rows.reset(0);
    m_columns.clear();
    // A write in doubt stays so: it is settled against the table, not against what is shown.
    m_journal.rowNoLongerEdited();
    m_original.clear();
    m_buffer.clear();
    m_modified = false;
    m_current = -1;
    m_bof = true;
    m_eof = true;
    m_state = State::Inactive;
    m_readAt = QDateTime();
    Q_EMIT reset();
    Q_EMIT stateChanged(m_state);
    Q_EMIT currentChanged(m_current);
    setOutOfDate(false);
}

bool RecordList::leaveEditing()
{
    if (!isEditing())
        return true;
    if (m_modified)
        return post();
    return cancel();
}

bool RecordList::go(qsizetype row, bool bof, bool eof)
{
    if (!requireOpen() || !leaveEditing())
        return false;
    // Leaving an inserted row may have removed it, so clamp to what is there now.
    const qsizetype count = rowCount();
    if (count == 0)
        setPosition(-1, true, true);
    else
        setPosition(std::clamp<qsizetype>(row, 0, count - 1), bof, eof);
    return true;
}

bool RecordList::first()
{
    return go(0, true, isEmpty());
}

bool RecordList::last()
{
    return go(rowCount() - 1, isEmpty(), true);
}

bool RecordList::next()
{
    if (!requireOpen())
        return false;
    if (m_eof && !isEditing())
        return true;
    if (m_current + 1 >= rowCount())
        return go(m_current, false, true);
    return go(m_current + 1, false, false);
}

bool RecordList::prior()
{
    if (!requireOpen())
        return false;
    if (m_bof && !isEditing())
        return true;
    if (m_current <= 0)
        return go(m_current, true, false);
    return go(m_current - 1, false, false);
}

bool RecordList::moveTo(qsizetype row)
{
    if (!requireOpen())
        return false;
    if (row < 0 || row >= rowCount())
        return fail(tr("沒有第 %1 筆資料").arg(row + 1));
    if (row == m_current)
        return true;
    return go(row, false, false);
}

bool RecordList::insert()
{
    if (!requireOpen() || !leaveEditing() || !settleForCommand())
        return false;
    const qsizetype at = m_current < 0 ? 0 : m_current;
    m_flagsBeforeEdit = {m_bof, m_eof};
    m_original.assign(columnCount(), std::nullopt);
    m_buffer = m_original;
    m_modified = false;
    Q_EMIT rowAboutToBeInserted(at);
    m_rows.insertRow(at, m_buffer);
    m_state = State::Insert;
    Q_EMIT rowInserted(at);
    Q_EMIT stateChanged(m_state);
    setPosition(at, false, false, true);
    return true;
}

bool RecordList::edit()
{
    if (!requireOpen())
        return false;
    if (isEditing())
        return true;
    if (!settleForCommand())
        return false;
    if (isEmpty())
        return insert();
    m_flagsBeforeEdit = {m_bof, m_eof};
    m_original = m_rows.row(m_current);
    m_buffer = m_original;
    m_modified = false;
    setState(State::Edit);
    return true;
}

bool RecordList::writableColumns(QString& error) const
{
    if (m_updateTable.isEmpty()) {
        error = tr("這個資料集是唯讀的");
        return false;
    }
    if (!Dialect::isPlainIdentifier(m_updateTable)) {
        error = tr("資料表名稱無效：%1").arg(m_updateTable);
        return false;
    }
    for (const QString& column : m_columns) {
        if (!Dialect::isPlainIdentifier(column)) {
            error = tr("欄位名稱無效：%1").arg(column);
            return false;
        }
    }
    return true;
}

namespace {

QString conflictMessage()
{
    return tr("這筆資料已被其他使用者修改或刪除，未做任何變更");
}

} // namespace

bool RecordList::checkNumbers()
{
    bool rewritten = false;
    for (int c = 0; c < columnCount(); ++c) {
        if (!m_numericColumns.contains(m_columns[c], Qt::CaseInsensitive) || !m_buffer[c])
            continue;
        const TypedNumber number = readTypedNumber(*m_buffer[c]);
        const auto refuse = [&](const QString& message) {
            fail(message.arg(displayLabel(c), m_buffer[c]->trimmed()));
            m_refusedColumn = c;
            return false;
        };
        switch (number.kind) {
        case TypedNumber::Kind::NotFinite:
            return refuse(
                tr("%1「%2」不是可以儲存的數值（無限大、非數字或超出範圍），未做任何變更"));
        case TypedNumber::Kind::NotANumber:
            return refuse(tr("%1「%2」不是數字；請輸入像 12.5、-3 或 1,000 這樣的數值，"
                             "未做任何變更"));
        case TypedNumber::Kind::Blank:
        case TypedNumber::Kind::Number: {
            // What is written is what the editors show: the number as the database takes it.
            const CellValue value =
                number.kind == TypedNumber::Kind::Blank ? CellValue() : CellValue(number.text);
            if (value != m_buffer[c]) {
                m_buffer[c] = value;
                rewritten = true;
            }
            break;
        }
        }
    }
    if (rewritten)
        Q_EMIT rowChanged(m_current);
    return true;
}

std::vector<bool> RecordList::numericColumns() const
{
    std::vector<bool> numeric;
    for (int c = 0; c < columnCount(); ++c)
        numeric.push_back(isNumericField(c));
    return numeric;
}

QStringList RecordList::displayLabels() const
{
    QStringList labels;
    for (int c = 0; c < columnCount(); ++c)
        labels << displayLabel(c);
    return labels;
}

bool RecordList::checkValues(const RowValues& values, const QStringList& labels)
{
    // Rows written as they are (not typed) must hold numbers already in the form a database
    // takes.
    for (int c = 0; c < columnCount(); ++c) {
        if (!m_numericColumns.contains(m_columns[c], Qt::CaseInsensitive) || !values[c])
            continue;
        const TypedNumber number = readTypedNumber(*values[c]);
        if (number.kind != TypedNumber::Kind::Number || number.text != *values[c])
            return fail(tr("%1「%2」不是可以儲存的數值，未做任何變更")
                            .arg(displayLabel(c), values[c]->trimmed()));
    }
    // A value the product cannot keep is refused before the write, naming the field.
    if (const QString refusal =
            m_connection->refusedValue(updateTable(), m_columns, values, labels, numericColumns());
        !refusal.isEmpty())
        return fail(refusal);
    return true;
}

QString RecordList::fieldNamedIn(const QString& message, const BoundStatement& statement) const
{
    const QVariantList& parameters = statement.parameters;
    const std::vector<int>& parameterColumns = statement.parameterColumns;
    // PostgreSQL names a parameter by its number ("parameter $4").
    static const QRegularExpression parameterNumber(QStringLiteral("\\$(\\d+)"));
    const QRegularExpressionMatch number = parameterNumber.match(message);
    if (number.hasMatch()) {
        const qsizetype index = number.captured(1).toLongLong() - 1;
        if (index >= 0 && index < qsizetype(parameterColumns.size()))
            return displayLabel(parameterColumns[std::size_t(index)]);
    }
    // A message that names one of the list's columns by its name in the table ("CHECK
    // constraint failed: <column> ...").
    for (int c = 0; c < columnCount(); ++c) {
        const QRegularExpression word(
            QStringLiteral("\\b%1\\b").arg(QRegularExpression::escape(m_columns[c])),
            QRegularExpression::CaseInsensitiveOption);
        if (word.match(message).hasMatch())
            return displayLabel(c);
    }
    // A message that quotes the one value it refused ('invalid input syntax ...: "abc"').
    int found = -1;
    for (qsizetype i = 0; i < parameters.size() && i < qsizetype(parameterColumns.size()); ++i) {
        const QString value = parameters[i].toString();
        if (value.isEmpty() || !message.contains(u'"' + value + u'"'))
            continue;
        const int column = parameterColumns[std::size_t(i)];
        if (found >= 0 && found != column)
            return {};
        found = column;
    }
    return found >= 0 ? displayLabel(found) : QString();
}

QString RecordList::numberOutOfRange(const WriteFailure& failure) const
{
    // 22003: numeric value out of range (PostgreSQL's numeric field overflow, SQL Server's
    // arithmetic overflow). The number written is the first one the statement carries: an
    // update's new values come before the old ones that find its row.
    if (failure.sqlState != QLatin1String("22003"))
        return {};
    const BoundStatement& statement = failure.statement;
    int column = -1;
    QString value;
    for (std::size_t i = 0; i < statement.parameterColumns.size() && column < 0; ++i) {
        const int c = statement.parameterColumns[i];
        if (isNumericField(c) && qsizetype(i) < statement.parameters.size() &&
            !statement.parameters[qsizetype(i)].isNull()) {
            column = c;
            value = statement.parameters[qsizetype(i)].toString();
        }
    }
    if (column < 0)
        return {};
    return tr("%1「%2」超出資料庫欄位能存的範圍（整數或小數的位數太多），未做任何變更；"
              "請輸入位數較少的數值：\n")
               .arg(displayLabel(column), value) +
           failure.error;
}

QString RecordList::textTooLong(const WriteFailure& failure) const
{
    // 22001: string data, right truncation (PostgreSQL's value too long, SQL Server's would be
    // truncated). The server seldom names the column: the catalog tells each one's length.
    if (failure.sqlState != QLatin1String("22001") || !m_connection || m_updateTable.isEmpty())
        return {};
    const BoundStatement& statement = failure.statement;
    QList<int> asked;
    for (std::size_t i = 0; i < statement.parameterColumns.size(); ++i) {
        const int c = statement.parameterColumns[i];
        if (isNumericField(c) || asked.contains(c) ||
            qsizetype(i) >= statement.parameters.size() ||
            statement.parameters[qsizetype(i)].isNull())
            continue;
        asked << c;
        const QString query =
            m_connection->dialect().characterLengthQuery(m_updateTable, m_columns[c]);
        RowStore rows;
        QStringList names;
        if (query.isEmpty() || !m_connection->select(query, {}, rows, names) ||
            rows.rowCount() == 0 || rows.isNull(0, 0))
            continue;
        const int most = rows.text(0, 0).toInt();
        const QString value = statement.parameters[qsizetype(i)].toString();
        // Characters as the user counts them: a pair of surrogates is one.
        const qsizetype length =
            value.size() - std::count_if(value.begin(), value.end(),
                                         [](QChar ch) { return ch.isLowSurrogate(); });
        if (most > 0 && length > most)
            return tr("%1太長：%2 個字，最多 %3 個字，未做任何變更；%4：\n")
                       .arg(displayLabel(c), QString::number(length), QString::number(most),
                            words(NextStep::ShortenAndSave)) +
                   failure.error;
    }
    return {};
}

bool RecordList::failWrite(Operation operation)
{
    const WriteFailure& f = m_writeFailure;
    const bool deleting = operation == Operation::Delete;
    switch (f.failure) {
    case Connection::Failure::Lost:
        return fail((deleting ? tr("與資料庫伺服器的連線中斷，這筆資料沒有刪除：\n")
                              : tr("與資料庫伺服器的連線中斷，輸入的資料仍保留，%1：\n")
                                    .arg(words(NextStep::SaveOrCancelAgain))) +
                        f.serverText,
                    f.failure);
    case Connection::Failure::TimedOut: {
        QString message = f.error;
        if (!deleting)
            message =
                tr("輸入的資料仍保留，%1。").arg(words(NextStep::SaveOrCancelAgain)) + message;
        return fail(message, f.failure);
    }
    case Connection::Failure::DuplicateKey:
        return fail(tr("另一位使用者已經存入相同鍵值的資料，這筆資料沒有存入：\n") + f.serverText,
                    f.failure);
    case Connection::Failure::None:
    case Connection::Failure::Refused:
        break;
    }
    if (const QString range = deleting ? QString() : numberOutOfRange(f); !range.isEmpty())
        return fail(range, f.failure);
    if (const QString tooLong = deleting ? QString() : textTooLong(f); !tooLong.isEmpty())
        return fail(tooLong, f.failure);
    // A delete's parameters are the stored values: no field of it is named.
    const QString field = deleting ? QString() : fieldNamedIn(f.error, f.statement);
    if (field.isEmpty())
        return fail(f.error, f.failure);
    return fail(tr("%1的值不被資料庫接受：").arg(field) + f.error, f.failure);
}

Connection::WriteResult RecordList::runWrite(const WriteAttempt& attempt)
{
    const Connection::WriteResult result = attempt.run();
    m_writeFailure = {m_connection->lastFailure(),  m_connection->lastError(),
                      m_connection->serverText(),   m_connection->sqlState(),
                      m_connection->lastRowWrite(), m_connection->failedRow()};
    // What the table holds after the write: the rows it gave back, else what was sent. Only a
    // write done or in doubt has rows worth keeping.
    const bool kept =
        result == Connection::WriteResult::Done || result == Connection::WriteResult::Unknown;
    if (attempt.operation == Operation::InsertRows) {
        m_storedRows = m_connection->takeWrittenRows();
        if (m_storedRows.rowCount() != attempt.sent.count)
            m_storedRows = kept ? attempt.sent.store(columnCount()) : RowStore{};
    } else {
        const RowValues& written = m_connection->writtenRow();
        const bool readBack = attempt.operation != Operation::Delete && !written.empty();
        m_storedRows.reset(columnCount());
        m_storedRows.appendRow(readBack ? written : attempt.sent.row(0));
    }
    m_stored = m_storedRows.rowCount() > 0 ? m_storedRows.row(0) : RowValues{};
    if (result == Connection::WriteResult::Unknown)
        m_journal.doubt({attempt.operation, attempt.original, attempt.sent.store(columnCount()),
                         m_storedRows, attempt.ofEditedRow});
    return result;
}

WriteJournal::LookUp RecordList::lookUpDoubt(std::optional<WriteJournal::DoubtedWrite>& found)
{
    const WriteJournal::LookUp seen = m_journal.lookUp(*m_connection, m_updateTable, m_columns);
    if (seen == WriteJournal::LookUp::Happened) {
        found = m_journal.pending();
        m_journal.clear();
    }
    return seen;
}

bool RecordList::failUnreachable()
{
    return fail(tr("仍無法連線到資料庫伺服器，查不出上一次的寫入是否已經完成；"
                   "資料仍保留，請稍後再試：\n") +
                    m_connection->serverText(),
                m_connection->lastFailure());
}

Connection::WriteResult RecordList::stillInDoubt(Operation operation, const QString& server)
{
    const QString message =
        operation == Operation::InsertRows
            ? tr("儲存時與資料庫伺服器的連線在確認前中斷，無法確定這些資料是否已經存入；"
                 "下一次寫入前程式會先查明，不會重複儲存：\n")
        : operation == Operation::Delete
            ? tr("刪除時與資料庫伺服器的連線在確認前中斷，無法確定這筆資料是否已經刪除；%1：\n")
                  .arg(words(NextStep::DeleteAgain))
            : tr("存檔時與資料庫伺服器的連線在確認前中斷，無法確定這筆資料是否已經存入。"
                 "輸入的資料仍保留；%1：\n")
                  .arg(words(NextStep::SaveAgain));
    fail(message + server, Connection::Failure::Lost);
    return Connection::WriteResult::Unknown;
}

Connection::WriteResult RecordList::write(const WriteAttempt& attempt,
                                          std::optional<WriteJournal::DoubtedWrite>& found)
{
    found.reset();
    // A doubted write of these rows is looked up first; this write is then its retry.
    const bool doubtedBefore = !m_journal.isEmpty();
    bool retrying = doubtedBefore;
    // A look-up that ends the write: found done, or the table out of reach.
    const auto lookUp = [&]() -> std::optional<Connection::WriteResult> {
        switch (lookUpDoubt(found)) {
        case WriteJournal::LookUp::Unreachable:
            if (!doubtedBefore)
                return stillInDoubt(attempt.operation, m_writeFailure.serverText);
            failUnreachable();
            return Connection::WriteResult::Unknown;
        case WriteJournal::LookUp::Happened:
            return Connection::WriteResult::Done;
        case WriteJournal::LookUp::NotSeen:
            break;
        }
        return std::nullopt;
    };
    if (retrying) {
        if (const auto ended = lookUp())
            return *ended;
    }
    Connection::WriteResult result = runWrite(attempt);
    for (;;) {
        const WriteJournal::Verdict verdict = WriteJournal::judge(result, m_writeFailure.failure);
        if (verdict == WriteJournal::Verdict::Written) {
            m_journal.clear();
            return result;
        }
        // Nothing in doubt: the write's own result stands. A refusal of its own leaves a doubt
        // as it was: still provisional.
        if (m_journal.isEmpty() || verdict == WriteJournal::Verdict::Refused)
            return result;
        if (verdict == WriteJournal::Verdict::StillInDoubt && retrying)
            return stillInDoubt(attempt.operation, m_writeFailure.serverText);
        // A commit the old session was still finishing is invisible to a snapshot taken
        // meanwhile: a write made again then meets its key, or no longer finds the row it
        // changed. Only a look after such a write has finished is final.
        const WriteFailure failure = m_writeFailure;
        if (const auto ended = lookUp())
            return *ended;
        if (verdict == WriteJournal::Verdict::LookAgain) {
            m_journal.clear();
            m_writeFailure = failure;
            return result;
        }
        // Not seen after a lost answer: written again once, under the same key.
        retrying = true;
        result = runWrite(attempt);
    }
}

RecordList::WriteAttempt RecordList::attemptOf(const WriteJournal::DoubtedWrite& doubted)
{
    WriteAttempt attempt{doubted.operation, {}, doubted.original, RowSource::of(doubted.sent)};
    const RowStore& sent = doubted.sent;
    const RowValues& original = doubted.original;
    switch (doubted.operation) {
    case Operation::Insert:
        attempt.run = [this, &sent] {
            return m_connection->insertRow(m_updateTable, m_columns, sent.row(0));
        };
        break;
    case Operation::Update:
        attempt.run = [this, &sent, &original] {
            return m_connection->updateRow(m_updateTable, m_columns, original, sent.row(0));
        };
        break;
    case Operation::Delete:
        attempt.run = [this, &sent] {
            return m_connection->deleteRow(m_updateTable, m_columns, sent.row(0));
        };
        break;
    case Operation::InsertRows:
        attempt.run = [this, &sent] {
            return m_connection->insertRows(m_updateTable, m_columns, RowSource::of(sent));
        };
        break;
    }
    return attempt;
}

bool RecordList::settleUnsettledWrite(Settled* outcome)
{
    if (outcome)
        *outcome = Settled::NothingPending;
    if (m_journal.isEmpty())
        return true;
    if (!requireConnection())
        return false;
    std::optional<WriteJournal::DoubtedWrite> found;
    if (m_journal.isOfEditedRow() && isEditing()) {
        // The row being edited is written again by its next post; here it is only looked up.
        switch (lookUpDoubt(found)) {
        case WriteJournal::LookUp::Unreachable:
            return failUnreachable();
        case WriteJournal::LookUp::NotSeen:
            if (outcome)
                *outcome = Settled::NotStored;
            return true;
        case WriteJournal::LookUp::Happened:
            break;
        }
    } else {
        // Rows the list only shows: what was asked for is written again, once, as it was sent.
        const WriteJournal::DoubtedWrite doubted = *m_journal.pending();
        switch (write(attemptOf(doubted), found)) {
        case Connection::WriteResult::Done:
            if (!found)
                found = WriteJournal::DoubtedWrite{doubted.operation, doubted.original,
                                                   doubted.sent, std::move(m_storedRows)};
            break;
        case Connection::WriteResult::Unknown:
            return false;
        case Connection::WriteResult::NoSuchRow:
        case Connection::WriteResult::Failed:
        case Connection::WriteResult::Stopped:
            if (!m_journal.isEmpty()) {
                failWrite(doubted.operation);
                return fail(tr("上一次的寫入是否完成仍未查明：") + m_lastError, m_failure);
            }
            // Surely not stored: written again, it met another row's key or found none.
            if (outcome)
                *outcome = Settled::NotStored;
            failWrite(doubted.operation);
            return fail((doubted.operation == Operation::Delete ? tr("上一次刪除的資料沒有刪除：")
                         : doubted.sent.rowCount() > 1
                             ? tr("上一次存入的 %1 筆資料沒有存入，請再試一次：")
                                   .arg(doubted.sent.rowCount())
                             : tr("上一次存入的資料沒有存入，請再試一次：")) +
                            m_lastError,
                        m_failure);
        }
    }
    if (outcome)
        *outcome = Settled::Stored;
    applyStored(*found);
    return true;
}

void RecordList::applyStored(WriteJournal::DoubtedWrite& done)
{
    const RowValues stored = done.stored.rowCount() > 0 ? done.stored.row(0) : RowValues{};
    const RowValues sent = done.sent.rowCount() > 0 ? done.sent.row(0) : RowValues{};
    if (done.ofEditedRow && isEditing()) {
        // The row is stored as the table gave it back: it is now the row's stored state, and
        // whatever was typed since is an edit of it.
        m_rows.replaceRow(m_current, stored);
        m_original = stored;
        if (m_buffer == sent)
            m_buffer = stored;
        m_modified = m_buffer != m_original;
        setState(State::Edit);
        Q_EMIT rowChanged(m_current);
        return;
    }
    // Rows the list shows: the current row stays the one the user chose.
    const RowValues chosen = m_current >= 0 ? m_rows.row(m_current) : RowValues{};
    const qsizetype before = m_current;
    switch (done.operation) {
    case Operation::Delete: {
        const qsizetype at = findRow(sent, m_current);
        if (at >= 0) {
            Q_EMIT rowAboutToBeRemoved(at);
            m_rows.removeRow(at);
            Q_EMIT rowRemoved(at);
        }
        m_stored = sent;
        Q_EMIT rowDeleted(m_stored);
        break;
    }
    case Operation::Update: {
        const qsizetype at = findRow(done.original, m_current);
        if (at >= 0) {
            m_rows.replaceRow(at, stored);
            Q_EMIT rowChanged(at);
        }
        break;
    }
    case Operation::Insert:
    case Operation::InsertRows:
        placeRows(std::move(done.stored), false);
        break;
    }
    const qsizetype count = rowCount();
    if (count == 0) {
        setPosition(-1, true, true);
        return;
    }
    const qsizetype at = chosen.empty() ? -1 : findRow(chosen, before);
    if (at >= 0)
        setPosition(at, m_bof, m_eof, at != before);
    else
        setPosition(std::clamp<qsizetype>(before, 0, count - 1), false, false, true);
}

qsizetype RecordList::findRow(const RowValues& values, qsizetype near) const
{
    const qsizetype count = rowCount();
    if (values.size() != std::size_t(columnCount()) || count == 0)
        return -1;
    near = std::clamp<qsizetype>(near, 0, count - 1);
    // Outwards from where it was: a row moves by a few places at most.
    for (qsizetype distance = 0; distance < count; ++distance) {
        const qsizetype after = near + distance;
        const qsizetype before = near - distance;
        if (after >= count && before < 0)
            break;
        if (after < count && m_rows.row(after) == values)
            return after;
        if (distance > 0 && before >= 0 && m_rows.row(before) == values)
            return before;
    }
    return -1;
}

bool RecordList::settleForCommand()
{
    if (m_journal.isEmpty())
        return true;
    const RowValues chosen = m_current >= 0 ? m_rows.row(m_current) : RowValues{};
    if (!settleUnsettledWrite())
        return false;
    // Settling may have placed or removed rows; the command is for the row chosen before.
    if (!chosen.empty() && (m_current < 0 || m_rows.row(m_current) != chosen))
        return fail(tr("選取的資料已不在清單中，未做任何變更"));
    return true;
}

bool RecordList::postInsert(std::optional<WriteJournal::DoubtedWrite>& found)
{
    const auto run = [this] {
        return m_connection->insertRow(m_updateTable, m_columns, m_buffer);
    };
    switch (write({Operation::Insert, run, {}, RowSource::one(m_buffer), true}, found)) {
    case Connection::WriteResult::Done:
        return true;
    case Connection::WriteResult::NoSuchRow:
        return fail(tr("新增資料未被資料庫接受"));
    case Connection::WriteResult::Unknown:
        return false;
    case Connection::WriteResult::Failed:
    case Connection::WriteResult::Stopped:
        break;
    }
    return failWrite(Operation::Insert);
}

bool RecordList::postEdit(std::optional<WriteJournal::DoubtedWrite>& found)
{
    if (m_buffer == m_original)
        return true;
    const auto run = [this] {
        return m_connection->updateRow(m_updateTable, m_columns, m_original, m_buffer);
    };
    switch (write({Operation::Update, run, m_original, RowSource::one(m_buffer), true}, found)) {
    case Connection::WriteResult::Done:
        return true;
    case Connection::WriteResult::NoSuchRow:
        return fail(conflictMessage());
    case Connection::WriteResult::Unknown:
        return false;
    case Connection::WriteResult::Failed:
    case Connection::WriteResult::Stopped:
        break;
    }
    return failWrite(Operation::Update);
}

bool RecordList::post()
{
    if (!requireOpen())
        return false;
    if (!isEditing())
        return fail(tr("資料集不在新增或修改狀態"));
    QString error;
    if (!writableColumns(error))
        return fail(error);
    if (!requireConnection())
        return false;
    if (!m_journal.isEmpty() && !m_journal.isOfEditedRow() && !settleForCommand())
        return false;
    if (!checkNumbers() || !checkValues(m_buffer, displayLabels()))
        return false;
    // A connection lost meanwhile is opened again by the write itself. A write found done by
    // a look-up leaves the row as the table holds it, edited by what was typed since: that
    // edit is written next.
    for (int pass = 0; pass < 2; ++pass) {
        std::optional<WriteJournal::DoubtedWrite> found;
        m_stored = m_buffer;
        const bool ok = m_state == State::Insert ? postInsert(found) : postEdit(found);
        if (!ok)
            return false;
        if (!found)
            break;
        applyStored(*found);
        m_stored = m_original;
        if (!m_modified)
            break;
    }
    // The list keeps what the table holds (a number in the column's form and scale).
    m_rows.replaceRow(m_current, m_stored);
    m_original.clear();
    m_buffer.clear();
    m_modified = false;
    setState(State::Browse);
    Q_EMIT rowChanged(m_current);
    return true;
}

bool RecordList::cancel()
{
    if (!isEditing())
        return true;
    // The row may be in the table already: it is dropped only once that is known.
    if (!m_journal.isEmpty())
        return fail(tr("上一次存檔是否完成尚未查明，這筆資料不能取消；%1")
                        .arg(words(NextStep::SaveBeforeCancel)));
    const qsizetype row = m_current;
    const bool wasInsert = m_state == State::Insert;
    m_original.clear();
    m_buffer.clear();
    m_modified = false;
    m_state = State::Browse;
    if (wasInsert) {
        Q_EMIT rowAboutToBeRemoved(row);
        m_rows.removeRow(row);
        Q_EMIT rowRemoved(row);
    }
    Q_EMIT stateChanged(m_state);
    if (wasInsert) {
        // The row that was current before the insert is current again.
        const qsizetype count = rowCount();
        if (count == 0)
            setPosition(-1, true, true, true);
        else
            setPosition(std::min(row, count - 1), m_flagsBeforeEdit.bof, m_flagsBeforeEdit.eof,
                        true);
    } else {
        Q_EMIT rowChanged(row);
    }
    return true;
}

bool RecordList::remove()
{
    if (!requireOpen())
        return false;
    if (isEmpty())
        return fail(tr("沒有可刪除的資料"));
    if (isEditing() && !m_journal.isEmpty()) {
        // The row being written may be in the table: it is deleted only once that is known.
        Settled settled = Settled::NothingPending;
        if (!settleUnsettledWrite(&settled))
            return false;
        if (settled != Settled::Stored)
            return cancel();
    }
    if (m_state == State::Insert)
        return cancel(); // a row not stored yet is simply dropped
    QString error;
    if (!writableColumns(error))
        return fail(error);
    if (!requireConnection())
        return false;
    // The row chosen, remembered before a doubted write is settled: that may place or remove
    // rows, and a delete settled for another row never answers for this one.
    const RowValues original = m_state == State::Edit ? m_original : m_rows.row(m_current);
    if (m_journal.isDeleteOf(original)) {
        // Pressed again on the row whose delete was in doubt: settling it is the delete.
        return settleUnsettledWrite();
    }
    if (!settleForCommand())
        return false;
    const auto run = [this, &original] {
        return m_connection->deleteRow(m_updateTable, m_columns, original);
    };
    std::optional<WriteJournal::DoubtedWrite> found;
    switch (write({Operation::Delete, run, {}, RowSource::one(original)}, found)) {
    case Connection::WriteResult::Done:
        break;
    case Connection::WriteResult::NoSuchRow:
        return fail(conflictMessage());
    case Connection::WriteResult::Unknown:
        return false;
    case Connection::WriteResult::Failed:
    case Connection::WriteResult::Stopped:
        return failWrite(Operation::Delete);
    }
    m_stored = original;
    finishRemoval(m_current);
    return true;
}

void RecordList::finishRemoval(qsizetype row)
{
    m_original.clear();
    m_buffer.clear();
    m_modified = false;
    setState(State::Browse);
    Q_EMIT rowAboutToBeRemoved(row);
    m_rows.removeRow(row);
    Q_EMIT rowRemoved(row);
    const qsizetype count = rowCount();
    if (count == 0)
        setPosition(-1, true, true, true);
    else
        setPosition(std::min(row, count - 1), false, false, true);
    Q_EMIT rowDeleted(m_stored);
}

bool RecordList::insertRows(const std::vector<RowValues>& rows,
                            const Connection::RowProgress& progress)
{
    return insertRows(RowSource::of(rows), progress);
}

bool RecordList::insertRows(const RowSource& rows, const Connection::RowProgress& progress)
{
    m_stopped = false;
    m_failedRow = -1;
    if (!requireOpen())
        return false;
    if (isEditing())
        return fail(tr("資料集正在新增或修改，%1").arg(words(NextStep::SaveOrCancel)));
    if (rows.count == 0)
        return true;
    QString error;
    if (!writableColumns(error))
        return fail(error);
    if (!requireConnection())
        return false;
    // A write whose answer was lost is settled before anything is written again; when it
    // was these very rows, settling it is this write.
    if (m_journal.isInsertOf(rows)) {
        const RowStore& doubted = m_journal.pending()->stored;
        const RowValues first = doubted.rowCount() > 0 ? doubted.row(0) : RowValues{};
        Settled settled = Settled::NothingPending;
        if (!settleUnsettledWrite(&settled))
            return false;
        if (settled == Settled::Stored) {
            // Made current as a write of them that succeeds makes them.
            const qsizetype at = findRow(first, m_current);
            if (at >= 0)
                setPosition(at, false, false, true);
            return true;
        }
    }
    if (!settleForCommand())
        return false;
    const QStringList labels = displayLabels();
    // Rows of UTF-8 cells whose numbers are short plain decimals pass the checks below when
    // the database refuses no other value: their cells are made text only for a row that
    // may not.
    const bool plainRows = rows.bytes && m_connection->acceptsPlainRows();
    const std::vector<bool> numeric = numericColumns();
    RowBytes bytes;
    const auto passesPlainly = [&](qsizetype i) {
        rows.bytes(i, bytes);
        if (bytes.cells.size() != numeric.size())
            return false;
        for (std::size_t c = 0; c < numeric.size(); ++c) {
            if (numeric[c] && bytes.cells[c] && !isShortPlainDecimal(*bytes.cells[c]))
                return false;
        }
        return true;
    };
    for (qsizetype i = 0; i < rows.count; ++i) {
        if (plainRows && passesPlainly(i))
            continue;
        const RowValues values = rows.row(i);
        if (values.size() != std::size_t(columnCount()))
            return fail(tr("資料的欄位數不符"));
        if (!checkValues(values, labels)) {
            m_failedRow = i;
            return false;
        }
    }
    const auto run = [&] {
        return m_connection->insertRows(m_updateTable, m_columns, rows, progress);
    };
    std::optional<WriteJournal::DoubtedWrite> found;
    const Connection::WriteResult result = write({Operation::InsertRows, run, {}, rows}, found);
    switch (result) {
    case Connection::WriteResult::Done:
        break;
    case Connection::WriteResult::Stopped:
        m_stopped = true;
        return fail(QString(), Connection::Failure::None);
    case Connection::WriteResult::NoSuchRow:
        m_failedRow = m_writeFailure.failedRow;
        return fail(tr("新增資料未被資料庫接受"));
    case Connection::WriteResult::Unknown:
        return false;
    case Connection::WriteResult::Failed:
        m_failedRow = m_writeFailure.failedRow;
        return failWrite(Operation::InsertRows);
    }
    placeRows(found ? std::move(found->stored) : std::exchange(m_storedRows, {}), true);
    return true;
}

void RecordList::placeRows(RowStore rows, bool makeCurrent)
{
    if (rows.rowCount() == 0)
        return;
    // The main list's order, the serials' order of the first column.
    const auto sortsBefore = [](std::string_view a, std::string_view b) {
        return compareSerialBytes(a, b) < 0;
    };
    // Where a row goes among the rows the list holds: after every row whose first cell sorts
    // before or with it.
    const auto placeOf = [&](std::string_view wanted) {
        qsizetype low = 0;
        qsizetype high = rowCount();
        // New serials mostly sort after every row: no search for them.
        if (high > 0 && !sortsBefore(wanted, m_rows.utf8(high - 1, 0)))
            return high;
        while (low < high) {
            const qsizetype middle = low + (high - low) / 2;
            if (!sortsBefore(wanted, m_rows.utf8(middle, 0)))
                low = middle + 1;
            else
                high = middle;
        }
        return low;
    };
    std::vector<RowStore::MovedRow> placed;
    placed.reserve(std::size_t(rows.rowCount()));
    qsizetype firstHeld = -1;
    for (qsizetype i = 0; i < rows.rowCount(); ++i) {
        const std::string_view wanted = rows.utf8(i, 0);
        const qsizetype at = placeOf(wanted);
        // The list read again since may hold it already (its key first: that tells most).
        if (at > 0 && m_rows.utf8(at - 1, 0) == wanted && m_rows.sameRow(at - 1, rows, i)) {
            if (i == 0)
                firstHeld = at - 1;
            continue;
        }
        placed.push_back({at, i});
    }
    // Rows that go between the same two rows of the list keep the table's order among
    // themselves, and their own order where that is the same. New serials mostly come in
    // order after every row: then there is nothing to sort.
    const auto before = [&](const RowStore::MovedRow& a, const RowStore::MovedRow& b) {
        return a.at != b.at ? a.at < b.at : sortsBefore(rows.utf8(a.row, 0), rows.utf8(b.row, 0));
    };
    if (!std::is_sorted(placed.begin(), placed.end(), before))
        std::stable_sort(placed.begin(), placed.end(), before);
    // How many of the placed rows go before the row the list held at `held`.
    const auto shifted = [&](qsizetype held) {
        return held + qsizetype(std::upper_bound(placed.begin(), placed.end(), held,
                                                 [](qsizetype h, const RowStore::MovedRow& p) {
                                                     return h < p.at;
                                                 }) -
                                placed.begin());
    };
    qsizetype first = firstHeld >= 0 ? shifted(firstHeld) : -1;
    for (std::size_t k = 0; k < placed.size(); ++k) {
        if (placed[k].row == 0)
            first = placed[k].at + qsizetype(k);
    }
    const qsizetype current = m_current >= 0 ? shifted(m_current) : m_current;
    const bool one = placed.size() == 1 && rows.rowCount() == 1;
    if (one) {
        Q_EMIT rowAboutToBeInserted(first);
        m_rows.insertRows(std::move(rows), placed);
        Q_EMIT rowInserted(first);
    } else if (!placed.empty()) {
        Q_EMIT aboutToReset();
        m_rows.insertRows(std::move(rows), placed);
        Q_EMIT reset();
    }
    if (makeCurrent)
        setPosition(first, false, false, true);
    else if (current >= 0)
        setPosition(current, m_bof, m_eof, true);
}

int RecordList::fieldIndex(const QString& name) const
{
    for (int c = 0; c < columnCount(); ++c) {
        if (m_columns[c].compare(name, Qt::CaseInsensitive) == 0)
            return c;
    }
    return -1;
}

CellValue RecordList::value(qsizetype row, int column) const
{
    if (row < 0 || row >= rowCount() || column < 0 || column >= columnCount())
        return std::nullopt;
    if (isEditing() && row == m_current)
        return m_buffer[column];
    return m_rows.value(row, column);
}

QString RecordList::text(qsizetype row, int column) const
{
    if (isEditing() && row == m_current && column >= 0 && column < columnCount())
        return m_buffer[column].value_or(QString());
    if (row < 0 || row >= rowCount() || column < 0 || column >= columnCount())
        return {};
    return m_rows.text(row, column);
}

CellValue RecordList::fieldValue(int column) const
{
    return value(m_current, column);
}

QString RecordList::fieldText(int column) const
{
    return text(m_current, column);
}

QString RecordList::fieldText(const QString& name) const
{
    return fieldText(fieldIndex(name));
}

bool RecordList::setFieldText(int column, const QString& text)
{
    if (!isEditing())
        return fail(tr("資料集不在新增或修改狀態"));
    if (column < 0 || column >= columnCount())
        return fail(tr("沒有這個欄位"));
    CellValue value = text.isEmpty() ? CellValue{} : CellValue{text};
    if (m_buffer[column] == value)
        return true;
    m_buffer[column] = std::move(value);
    m_modified = true;
    Q_EMIT rowChanged(m_current);
    return true;
}

bool RecordList::setFieldText(const QString& name, const QString& text)
{
    const int column = fieldIndex(name);
    if (column < 0)
        return fail(tr("沒有這個欄位：%1").arg(name));
    return setFieldText(column, text);
}

} // namespace db
