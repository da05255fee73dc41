#include "db/RecordList.h"

#include "db/Connection.h"

#include <QCoreApplication>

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

bool RecordList::fail(const QString& message)
{
    m_lastError = message;
    return false;
}

bool RecordList::requireOpen()
{
    return isOpen() || fail(tr("資料集尚未開啟"));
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
    if (!m_connection)
        return fail(tr("資料集沒有資料庫連線"));
    RowStore rows;
    QStringList columns;
    if (!m_connection->select(m_statement, m_parameters, rows, columns))
        return fail(m_connection->lastError());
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
    cancel();
    return true;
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
    if (!requireOpen() || !leaveEditing())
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

QVariantList RecordList::bind(const RowValues& values) const
{
    QVariantList list;
    list.reserve(static_cast<qsizetype>(values.size()));
    for (const CellValue& value : values)
        list << (value ? QVariant(*value) : Connection::nullText());
    return list;
}

QVariantList RecordList::keyParameters(const RowValues& original) const
{
    const int perColumn = m_connection->dialect().parametersPerKeyColumn();
    QVariantList list;
    for (const QVariant& value : bind(original)) {
        for (int i = 0; i < perColumn; ++i)
            list << value;
    }
    return list;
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

bool RecordList::postInsert()
{
    const QString statement = m_connection->dialect().insertRow(m_updateTable, m_columns);
    switch (m_connection->writeOneRow(statement, bind(m_buffer))) {
    case Connection::WriteResult::Done:
        return true;
    case Connection::WriteResult::NoSuchRow:
        return fail(tr("新增資料未被資料庫接受"));
    case Connection::WriteResult::Failed:
        break;
    }
    return fail(m_connection->lastError());
}

bool RecordList::postEdit()
{
    QStringList changed;
    RowValues newValues;
    for (int c = 0; c < columnCount(); ++c) {
        if (m_buffer[c] != m_original[c]) {
            changed << m_columns[c];
            newValues.push_back(m_buffer[c]);
        }
    }
    if (changed.isEmpty())
        return true;
    const QString statement = m_connection->dialect().updateRow(m_updateTable, changed, m_columns);
    switch (m_connection->writeOneRow(statement, bind(newValues) + keyParameters(m_original))) {
    case Connection::WriteResult::Done:
        return true;
    case Connection::WriteResult::NoSuchRow:
        return fail(conflictMessage());
    case Connection::WriteResult::Failed:
        break;
    }
    return fail(m_connection->lastError());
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
    if (!m_connection)
        return fail(tr("資料集沒有資料庫連線"));
    // A connection lost meanwhile is opened again by the write itself.
    // PostgreSQL's text cannot hold NUL, and its clients cut the value there unseen.
    if (m_connection->dialect().provider() == Provider::PostgreSql) {
        for (int c = 0; c < columnCount(); ++c) {
            if (m_buffer[c] && m_buffer[c]->contains(QChar(0)))
                return fail(tr("欄位 %1 含有 NUL 字元（U+0000），PostgreSQL 無法儲存；"
                               "請刪除後再存檔")
                                .arg(m_columns[c]));
        }
    }
    const bool ok = m_state == State::Insert ? postInsert() : postEdit();
    if (!ok)
        return false;
    m_rows.replaceRow(m_current, m_buffer);
    m_original.clear();
    m_buffer.clear();
    m_modified = false;
    setState(State::Browse);
    Q_EMIT rowChanged(m_current);
    return true;
}

void RecordList::cancel()
{
    if (!isEditing())
        return;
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
}

bool RecordList::remove()
{
    if (!requireOpen())
        return false;
    if (isEmpty())
        return fail(tr("沒有可刪除的資料"));
    if (m_state == State::Insert) {
        // A row not stored yet is simply dropped.
        cancel();
        return true;
    }
    QString error;
    if (!writableColumns(error))
        return fail(error);
    const RowValues original = m_state == State::Edit ? m_original : m_rows.row(m_current);
    const QString statement = m_connection->dialect().deleteRow(m_updateTable, m_columns);
    switch (m_connection->writeOneRow(statement, keyParameters(original))) {
    case Connection::WriteResult::Done:
        break;
    case Connection::WriteResult::NoSuchRow:
        return fail(conflictMessage());
    case Connection::WriteResult::Failed:
        return fail(m_connection->lastError());
    }
    const qsizetype row = m_current;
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
    return true;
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
