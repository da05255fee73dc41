#pragma once

#include "db/ConnectionParams.h"

#include <QString>
#include <QStringList>
#include <QVariantList>

namespace db {
class RowStore;
}

namespace testsupport {

/// What one read gave: whether it worked, its error, and its columns and cells as text, row by
/// row ("<null>" for NULL).
struct Read {
    bool ok = false;
    QString error;
    QStringList columns;
    QStringList cells;
};

/// Appends the store's cells to `read`, row by row.
void collectCells(const db::RowStore& rows, Read& read);

/// Reads through a connection of its own, with the program's own readers (`native`) or Qt's.
Read readWith(const db::ConnectionParams& params, bool native, const QString& statement,
              const QVariantList& parameters = {});

} // namespace testsupport
