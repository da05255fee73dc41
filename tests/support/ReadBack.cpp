#include "tests/support/ReadBack.h"

#include "db/Connection.h"
#include "db/RowStore.h"

namespace testsupport {

void collectCells(const db::RowStore& rows, Read& read)
{
    for (qsizetype r = 0; r < rows.rowCount(); ++r) {
        for (int c = 0; c < rows.columnCount(); ++c)
            read.cells << (rows.isNull(r, c) ? QStringLiteral("<null>") : rows.text(r, c));
    }
}

Read readWith(const db::ConnectionParams& params, bool native, const QString& statement,
              const QVariantList& parameters)
{
    Read read;
    db::Connection connection(QStringLiteral("readback"));
    if (!connection.open(params)) {
        read.error = connection.lastError();
        return read;
    }
    connection.setNativeAccess(native);
    db::RowStore rows;
    read.ok = connection.select(statement, parameters, rows, read.columns);
    read.error = connection.lastError();
    collectCells(rows, read);
    return read;
}

} // namespace testsupport
