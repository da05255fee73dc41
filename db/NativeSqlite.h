#pragma once

#include "db/NativeOutcome.h"

#include <QString>
#include <QStringList>
#include <QVariantList>

class QSqlDatabase;

namespace db {

class RowStore;

/// Reads a whole result through SQLite's own interface on the handle of a Qt SQLite
/// connection, giving every cell the text that Qt SQL would give. Handles what Qt binds the
/// same way (text, NULL, numbers, bytes in "?" placeholders); anything else is NotHandled.
NativeOutcome selectSqlite(const QSqlDatabase& database, const QString& statement,
                           const QVariantList& parameters, RowStore& rows, QStringList& columns,
                           NativeError& error);

} // namespace db
