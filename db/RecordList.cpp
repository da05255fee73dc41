#include "db/RecordList.h"

#include "db/Connection.h"
#include "db/NumberText.h"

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

void RecordList::setPosition(qsizetype row, bool bof, bool eof)
{
    if (m_current == row && m_bof == bof && m_eof == eof)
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
    m_lastError.clear();
    if (!requireConnection())
        return false;
    RowStore rows;
    QStringList columns;
    if (!m_connection->select(m_statement, m_parameters, rows, columns))
        return fail(m_connection->lastError(), m_connection->lastFailure());
    Q_EMIT aboutToReset();
    m_rows = std::move(rows);
    m_columns = columns;
    m_current = m_rows.rowCount() > 0 ? 0 : -1;
    m_bof = true;
    m_eof = m_rows.rowCount() == 0;
    m_modified = false;
    m_state = State::Browse;
    Q_EMIT reset();
    Q_EMIT stateChanged(m_state);
    Q_EMIT currentChanged(m_current);
    return true;
}

void RecordList::close()
{
    if (!isOpen())
        return;
    Q_EMIT aboutToReset();
    m_rows.reset(0);
    m_columns.clear();
    // What a broken connection left unconfirmed belongs to rows no longer shown.
    m_unsettled.reset();
    m_original.clear();
    m_buffer.clear();
    m_modified = false;
    m_current = -1;
    m_bof = true;
    m_eof = true;
    m_state = State::Inactive;
    Q_EMIT reset();
    Q_EMIT stateChanged(m_state);
    Q_EMIT currentChanged(m_current);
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
    if (!requireOpen() || !leaveEditing() || !settleUnsettledWrite())
        return false;
    const qsizetype at = m_current < 0 ? 0 : m_current;
    m_flagsBeforeEdit[0] = m_bof;
    m_flagsBeforeEdit[1] = m_eof;
    m_original.assign(columnCount(), std::nullopt);
    m_buffer = m_original;
    m_modified = false;
    Q_EMIT rowAboutToBeInserted(at);
    m_rows.insertRow(at, m_buffer);
    m_state = State::Insert;
    Q_EMIT rowInserted(at);
    Q_EMIT stateChanged(m_state);
    m_current = -2; // force the notification: the row at `at` is a new one
    setPosition(at, false, false);
    return true;
}

bool RecordList::edit()
{
    if (!requireOpen())
        return false;
    if (isEditing())
        return true;
    if (!settleUnsettledWrite())
        return false;
    if (isEmpty())
        return insert();
    m_flagsBeforeEdit[0] = m_bof;
    m_flagsBeforeEdit[1] = m_eof;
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
    if (const QString refusal = m_connection->refusedValue(values, labels); !refusal.isEmpty())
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
    // A message that names a column ("CHECK constraint failed: RA004 ...").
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

bool RecordList::failWrite(WriteKind kind)
{
    const Connection::Failure failure = m_connection->lastFailure();
    const QString server = m_connection->serverText();
    const bool deleting = kind == WriteKind::Delete;
    switch (failure) {
    case Connection::Failure::Lost:
        return fail(
            (deleting ? tr("與資料庫伺服器的連線中斷，這筆資料沒有刪除：\n")
                      : tr("與資料庫伺服器的連線中斷，輸入的資料仍保留，可以再存檔或取消：\n")) +
                server,
            failure);
    case Connection::Failure::TimedOut: {
        QString message = m_connection->lastError();
        if (!deleting)
            message = tr("輸入的資料仍保留，可以再存檔或取消。") + message;
        return fail(message, failure);
    }
    case Connection::Failure::DuplicateKey:
        return fail(tr("另一位使用者已經存入相同鍵值的資料，這筆資料沒有存入：\n") + server,
                    failure);
    case Connection::Failure::None:
    case Connection::Failure::Refused:
        break;
    }
    const QString message = m_connection->lastError();
    // A delete's parameters are the stored values: no field of it is named.
    const QString field =
        deleting ? QString() : fieldNamedIn(message, m_connection->lastRowWrite());
    if (field.isEmpty())
        return fail(message, failure);
    return fail(tr("%1的值不被資料庫接受：").arg(field) + message, failure);
}

Connection::WriteResult RecordList::write(WriteKind kind,
                                          const std::function<Connection::WriteResult()>& run,
                                          const RowValues& intended)
{
    Connection::WriteResult result = runWrite(kind, run, intended);
    if (result != Connection::WriteResult::Unknown)
        return result;
    QString server = m_connection->serverText();
    // The connection may open again at once (a dropped line rather than a server gone):
    // then the table tells what happened, before anything is written again, and a write
    // that surely did not happen is made once more.
    Settled outcome = Settled::NothingPending;
    if (settleUnsettledWrite(&outcome)) {
        if (outcome == Settled::Stored)
            return Connection::WriteResult::Done;
        const UnsettledWrite first = m_lastUnsettled;
        result = runWrite(kind, run, intended);
        // A commit the old session was still finishing is invisible to a snapshot taken
        // meanwhile: the write made again then meets its key, or no longer finds the row it
        // changed. Only a second look that finds nothing is final.
        const bool collided = result == Connection::WriteResult::NoSuchRow ||
                              (result == Connection::WriteResult::Failed &&
                               m_connection->lastFailure() == Connection::Failure::DuplicateKey);
        if (collided) {
            const Connection::Failure failure = m_connection->lastFailure();
            const QString error = m_connection->lastError();
            m_unsettled = first;
            Settled again = Settled::NothingPending;
            if (!settleUnsettledWrite(&again))
                return Connection::WriteResult::Unknown;
            if (again == Settled::Stored)
                return Connection::WriteResult::Done;
            m_failure = failure;
            m_lastError = error;
            return result;
        }
        if (result != Connection::WriteResult::Unknown)
            return result;
        server = m_connection->serverText();
    }
    const QString message =
        kind == WriteKind::InsertRows
            ? tr("儲存時與資料庫伺服器的連線在確認前中斷，無法確定這些資料是否已經存入；"
                 "下一次寫入前程式會先查明，不會重複儲存：\n")
        : kind == WriteKind::Delete
            ? tr("刪除時與資料庫伺服器的連線在確認前中斷，無法確定這筆資料是否已經刪除；"
                 "再按「刪除」時程式會先查明：\n")
            : tr("存檔時與資料庫伺服器的連線在確認前中斷，無法確定這筆資料是否已經存入。"
                 "輸入的資料仍保留；再按「存檔」時程式會先查明，不會重複儲存：\n");
    fail(message + server, Connection::Failure::Lost);
    return Connection::WriteResult::Unknown;
}

Connection::WriteResult RecordList::runWrite(WriteKind kind,
                                             const std::function<Connection::WriteResult()>& run,
                                             const RowValues& intended)
{
    const Connection::WriteResult result = run();
    // What the table holds after the write: the row it gave back, else what was sent.
    const RowValues& written = m_connection->writtenRow();
    m_stored = kind != WriteKind::Delete && !written.empty() ? written : intended;
    if (kind == WriteKind::InsertRows) {
        const std::vector<RowValues>& rows = m_connection->writtenRows();
        const bool allRead =
            rows.size() == m_sentRows.size() &&
            std::none_of(rows.begin(), rows.end(), [](const RowValues& r) { return r.empty(); });
        m_storedRows = allRead ? rows : m_sentRows;
        m_stored = m_storedRows.front();
    }
    if (result == Connection::WriteResult::Unknown)
        m_unsettled = UnsettledWrite{kind, m_stored, intended, m_current,
                                     kind == WriteKind::InsertRows ? m_storedRows
                                                                   : std::vector<RowValues>{}};
    return result;
}

bool RecordList::settleUnsettledWrite(Settled* outcome)
{
    if (outcome)
        *outcome = Settled::NothingPending;
    if (!m_unsettled)
        return true;
    if (!requireConnection())
        return false;
    const UnsettledWrite unsettled = *m_unsettled;
    m_lastUnsettled = unsettled;
    qint64 count = 0;
    // A write of several rows is one transaction: its first row tells for all of them.
    if (!m_connection->countRows(m_updateTable, m_columns, unsettled.values, count))
        return fail(tr("仍無法連線到資料庫伺服器，查不出上一次的寫入是否已經完成；"
                       "資料仍保留，請稍後再試：\n") +
                        m_connection->serverText(),
                    m_connection->lastFailure());
    const bool present = count > 0;
    const bool stored = unsettled.kind == WriteKind::Delete ? !present : present;
    m_unsettled.reset();
    if (outcome)
        *outcome = stored ? Settled::Stored : Settled::NotStored;
    if (!stored)
        return true;
    m_stored = unsettled.values;
    if (unsettled.kind == WriteKind::Delete) {
        finishRemoval(unsettled.row);
        return true;
    }
    if (unsettled.kind == WriteKind::InsertRows) {
        placeRows(unsettled.rows);
        return true;
    }
    // The row is stored as the table gave it back: it is now the row's stored state, and
    // whatever was typed since is an edit of it.
    m_rows.replaceRow(unsettled.row, unsettled.values);
    m_original = unsettled.values;
    if (m_buffer == unsettled.sent)
        m_buffer = unsettled.values;
    m_modified = m_buffer != m_original;
    setState(State::Edit);
    Q_EMIT rowChanged(unsettled.row);
    return true;
}

bool RecordList::postInsert()
{
    const auto run = [this] {
        return m_connection->insertRow(m_updateTable, m_columns, m_buffer);
    };
    switch (write(WriteKind::Insert, run, m_buffer)) {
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
    return failWrite(WriteKind::Insert);
}

bool RecordList::postEdit()
{
    if (m_buffer == m_original)
        return true;
    const auto run = [this] {
        return m_connection->updateRow(m_updateTable, m_columns, m_original, m_buffer);
    };
    switch (write(WriteKind::Update, run, m_buffer)) {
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
    return failWrite(WriteKind::Update);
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
    // A write whose answer was lost is looked up before anything is written again.
    if (!settleUnsettledWrite() || !checkNumbers() || !checkValues(m_buffer, displayLabels()))
        return false;
    // A connection lost meanwhile is opened again by the write itself.
    m_stored = m_buffer;
    const bool ok = m_state == State::Insert ? postInsert() : postEdit();
    if (!ok)
        return false;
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
    if (m_unsettled)
        return fail(tr("上一次存檔是否完成尚未查明，這筆資料不能取消；請先再按「存檔」"));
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
        m_current = -2;
        if (count == 0)
            setPosition(-1, true, true);
        else
            setPosition(std::min(row, count - 1), m_flagsBeforeEdit[0], m_flagsBeforeEdit[1]);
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
    if (m_state == State::Insert && !m_unsettled)
        return cancel(); // a row not stored yet is simply dropped
    QString error;
    if (!writableColumns(error))
        return fail(error);
    if (!requireConnection())
        return false;
    const bool deletePending = m_unsettled && m_unsettled->kind == WriteKind::Delete;
    Settled settled = Settled::NothingPending;
    if (!settleUnsettledWrite(&settled))
        return false;
    // The delete whose answer was lost did happen: the row has left the list already.
    if (deletePending && settled == Settled::Stored)
        return true;
    const RowValues original = m_state == State::Edit ? m_original : m_rows.row(m_current);
    const auto run = [this, &original] {
        return m_connection->deleteRow(m_updateTable, m_columns, original);
    };
    const qsizetype before = rowCount();
    switch (write(WriteKind::Delete, run, original)) {
    case Connection::WriteResult::Done:
        break;
    case Connection::WriteResult::NoSuchRow:
        return fail(conflictMessage());
    case Connection::WriteResult::Unknown:
        return false;
    case Connection::WriteResult::Failed:
    case Connection::WriteResult::Stopped:
        return failWrite(WriteKind::Delete);
    }
    // A delete looked up after a lost answer has taken the row out already.
    if (rowCount() == before)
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
    m_current = -2;
    if (count == 0)
        setPosition(-1, true, true);
    else
        setPosition(std::min(row, count - 1), false, false);
    Q_EMIT rowDeleted(m_stored);
}

bool RecordList::insertRows(const std::vector<RowValues>& rows,
                            const Connection::RowProgress& progress)
{
    m_stopped = false;
    m_failedRow = -1;
    if (!requireOpen())
        return false;
    if (isEditing())
        return fail(tr("資料集正在新增或修改，請先存檔或取消"));
    if (rows.empty())
        return true;
    QString error;
    if (!writableColumns(error))
        return fail(error);
    if (!requireConnection())
        return false;
    // A write whose answer was lost is looked up before anything is written again; when it
    // was these very rows and they are stored, that is the end of it.
    const bool samePending = m_unsettled && m_unsettled->kind == WriteKind::InsertRows &&
                             m_unsettled->sent == rows.front() &&
                             m_unsettled->rows.size() == rows.size();
    Settled settled = Settled::NothingPending;
    if (!settleUnsettledWrite(&settled))
        return false;
    if (samePending && settled == Settled::Stored)
        return true;
    const QStringList labels = displayLabels();
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (rows[i].size() != std::size_t(columnCount()))
            return fail(tr("資料的欄位數不符"));
        if (!checkValues(rows[i], labels)) {
            m_failedRow = qsizetype(i);
            return false;
        }
    }
    m_sentRows = rows;
    const auto run = [&] {
        return m_connection->insertRows(m_updateTable, m_columns, m_sentRows, progress);
    };
    const qsizetype before = rowCount();
    const Connection::WriteResult result = write(WriteKind::InsertRows, run, rows.front());
    m_sentRows.clear();
    switch (result) {
    case Connection::WriteResult::Done:
        break;
    case Connection::WriteResult::Stopped:
        m_stopped = true;
        return fail(QString(), Connection::Failure::None);
    case Connection::WriteResult::NoSuchRow:
        return fail(tr("新增資料未被資料庫接受"));
    case Connection::WriteResult::Unknown:
        return false;
    case Connection::WriteResult::Failed:
        m_failedRow = m_connection->failedRow();
        return failWrite(WriteKind::InsertRows);
    }
    // A write looked up after a lost answer has placed its rows already.
    if (rowCount() == before)
        placeRows(m_storedRows);
    m_storedRows.clear();
    return true;
}

void RecordList::placeRows(const std::vector<RowValues>& rows)
{
    if (rows.empty())
        return;
    // Where the table's order by the first column puts it: after every row whose first cell
    // sorts before or with it (UTF-8 bytes sort as code points do).
    const auto placeOf = [this](const RowValues& values) {
        const QByteArray key = values.front().value_or(QString()).toUtf8();
        const std::string_view wanted(key.constData(), std::size_t(key.size()));
        qsizetype low = 0;
        qsizetype high = rowCount();
        while (low < high) {
            const qsizetype middle = low + (high - low) / 2;
            if (m_rows.utf8(middle, 0) <= wanted)
                low = middle + 1;
            else
                high = middle;
        }
        return low;
    };
    const bool one = rows.size() == 1;
    if (!one)
        Q_EMIT aboutToReset();
    qsizetype first = -1;
    for (const RowValues& values : rows) {
        const qsizetype at = placeOf(values);
        if (one)
            Q_EMIT rowAboutToBeInserted(at);
        m_rows.insertRow(at, values);
        if (one)
            Q_EMIT rowInserted(at);
        if (first < 0)
            first = at;
        else if (at <= first)
            ++first;
    }
    if (!one)
        Q_EMIT reset();
    m_current = -2; // force the notification: the current row is a new one
    setPosition(first, false, false);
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
