#pragma once

#include "commands/Outcome.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantList>

namespace db {
class RecordList;
}

namespace commands {

/// Opens `list` again with the statement and parameters it has, so that rows other users
/// wrote show; the row whose `keyColumn` held the current row's value is current again when
/// it still exists, else the first row. Refused while a row is being inserted or edited. When
/// the rows cannot be read, the list keeps those it showed (see RecordList::reopen()).
Outcome refresh(db::RecordList& list, int keyColumn = 0);
/// As refresh(), reading `statement` with `parameters` instead, which the list then keeps.
Outcome refreshWith(db::RecordList& list, const QString& statement, const QVariantList& parameters,
                    int keyColumn = 0);

/// The first row from `fromRow` on (wrapping once past the end) that holds `text` in any
/// column, ignoring case, a number's column as the grid shows it ("0.000001", not "1e-06");
/// -1 when no row does or `text` is empty.
qsizetype findRow(const db::RecordList& list, const QString& text, qsizetype fromRow);

/// `rows` of `list` as tab-separated text with a header line of `captions` (one per column),
/// lines ended by CR LF, as spreadsheets and mail programs paste a table; numbers as the grid
/// shows them. A tab or a line break inside a value would start another cell: such a value is
/// quoted, its quotes doubled.
QString tabSeparated(const db::RecordList& list, const QList<qsizetype>& rows,
                     const QStringList& captions);

} // namespace commands
