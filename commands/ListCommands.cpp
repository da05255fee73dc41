#include "commands/ListCommands.h"

#include "db/RecordList.h"

#include <algorithm>

namespace commands {

Outcome refresh(db::RecordList& list, int keyColumn)
{
    // Reopening would drop the row being typed.
    if (list.isEditing())
        return Outcome::failed(QStringLiteral("資料正在新增或修改，請先存檔或取消"));
    const bool hadRow = list.currentRow() >= 0;
    const db::CellValue key = hadRow ? list.fieldValue(keyColumn) : db::CellValue();
    // Closing keeps the statement and its parameters.
    list.close();
    if (!list.open())
        return Outcome::failedOn(list);
    if (!hadRow)
        return Outcome::done();
    for (qsizetype row = 0; row < list.rowCount(); ++row) {
        if (list.value(row, keyColumn) == key)
            return list.moveTo(row) ? Outcome::done() : Outcome::failedOn(list);
    }
    return Outcome::done();
}

qsizetype findRow(const db::RecordList& list, const QString& text, qsizetype fromRow)
{
    const qsizetype count = list.rowCount();
    if (text.isEmpty() || count == 0)
        return -1;
    const qsizetype start = std::clamp<qsizetype>(fromRow, 0, count) % count;
    const int columns = list.columnCount();
    for (qsizetype step = 0; step < count; ++step) {
        const qsizetype row = (start + step) % count;
        for (int column = 0; column < columns; ++column) {
            if (list.text(row, column).contains(text, Qt::CaseInsensitive))
                return row;
        }
    }
    return -1;
}

namespace {

QString cell(const QString& value)
{
    if (!value.contains(u'\t') && !value.contains(u'\n') && !value.contains(u'\r') &&
        !value.startsWith(u'"'))
        return value;
    QString quoted = value;
    quoted.replace(u'"', QStringLiteral("\"\""));
    return u'"' + quoted + u'"';
}

} // namespace

QString tabSeparated(const db::RecordList& list, const QList<qsizetype>& rows,
                     const QStringList& captions)
{
    const QString lineEnd = QStringLiteral("\r\n");
    QStringList header;
    for (const QString& caption : captions)
        header << cell(caption);
    QString text = header.join(u'\t') + lineEnd;
    for (qsizetype row : rows) {
        QStringList cells;
        for (int column = 0; column < list.columnCount(); ++column)
            cells << cell(list.text(row, column));
        text += cells.join(u'\t') + lineEnd;
    }
    return text;
}

} // namespace commands
