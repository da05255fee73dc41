#pragma once

#include "db/NativeOutcome.h"

#include <QString>
#include <QStringList>
#include <QVariantList>

#include <memory>
#include <optional>

class QSqlDatabase;
struct sqlite3;
struct sqlite3_stmt;

namespace db {

class RowStore;

/// Reads a whole result through SQLite's own interface on the handle of a Qt SQLite
/// connection, giving every cell the text that Qt SQL would give. Handles what Qt binds the
/// same way (text, NULL, numbers, bytes in "?" placeholders); anything else is NotHandled.
NativeOutcome selectSqlite(const QSqlDatabase& database, const QString& statement,
                           const QVariantList& parameters, RowStore& rows, QStringList& columns,
                           NativeError& error);

/// Whether SQLite opened the main database of the Qt SQLite connection `database` for reading
/// only: it does when writing the file is refused, whatever the file's attributes say. Nothing
/// when the connection has no SQLite handle.
std::optional<bool> sqliteOpenedReadOnly(const QSqlDatabase& database);

/// Keeps the last statement it ran prepared, so a run of the same statement (a write of many
/// rows) is compiled once and only bound again for each row. Finalizes it on clear() and when
/// it goes; it must be cleared before its connection closes.
class SqliteStatementCache {
public:
    SqliteStatementCache();
    ~SqliteStatementCache();
    SqliteStatementCache(const SqliteStatementCache&) = delete;
    SqliteStatementCache& operator=(const SqliteStatementCache&) = delete;

    /// As selectSqlite(), reusing the statement of the last call when its text is the same.
    NativeOutcome select(const QSqlDatabase& database, const QString& statement,
                         const QVariantList& parameters, RowStore& rows, QStringList& columns,
                         NativeError& error);
    void clear();

private:
    struct Finalizer {
        void operator()(sqlite3_stmt* statement) const;
    };
    sqlite3* m_handle = nullptr;
    QString m_text;
    std::unique_ptr<sqlite3_stmt, Finalizer> m_statement;
};

} // namespace db
