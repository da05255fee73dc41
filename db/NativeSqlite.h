#pragma once

#include "db/NativeOutcome.h"
#include "db/RowInserter.h"

#include <QString>
#include <QStringList>
#include <QVariantList>

#include <memory>
#include <optional>
#include <string>
#include <vector>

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

/// What SqliteRowInserter::start() learned of a table's columns, kept by the connection from
/// one write of many rows to the next and learned again once the schema of the main or the
/// temporary database has changed (their `schema_version`s), or on another file or table.
struct SqliteTableDescription {
    sqlite3* handle = nullptr;
    std::string file;
    QString table;
    QStringList columns;
    long long mainVersion = -1;
    long long tempVersion = -1;
    /// False when the rows are written the caller's way (start() gave NotHandled).
    bool handled = false;
    std::vector<bool> readBack;
    std::vector<bool> computed;
    std::vector<bool> notNull;
};

/// Inserts many rows into one table through SQLite's own interface on the handle of a Qt
/// SQLite connection, in the transaction the caller began: the INSERT compiled once, every cell
/// bound as UTF-8 text or NULL. The rows as stored are then known without reading each back:
/// a text kept by a column of TEXT or BLOB affinity is stored as it was bound, a plain decimal
/// given to a NUMERIC one as SQLite's rules store it (appendNumericStored()); every other
/// column (a number not that plain, one that may take its default for a NULL) is read back for
/// all the rows in one statement by their row ids, and every column when the table has
/// triggers.
class SqliteRowInserter : public RowInserter {
public:
    ~SqliteRowInserter() override;
    /// Learns the table's columns and compiles the insert. NotHandled when the table is not
    /// one whose rows this can find again (a view, a table without row ids, a column that
    /// hides the row id) or when SQLite cannot tell: the caller writes the rows its own way.
    /// With `known`, the table's description is taken from it while it holds for this file,
    /// table and schema, and kept there otherwise.
    NativeOutcome start(const QSqlDatabase& database, const QString& table,
                        const QStringList& columns, NativeError& error,
                        SqliteTableDescription* known = nullptr);
    NativeOutcome insert(const RowValues& values, long long& touched, NativeError& error) override;
    NativeOutcome insertBytes(const RowBytes& row, long long& touched,
                              NativeError& error) override;
    NativeOutcome storedRows(const RowSource& sent, RowStore& stored, NativeError& error) override;

private:
    struct Finalizer {
        void operator()(sqlite3_stmt* statement) const;
    };
    /// Asks SQLite for the table's description into `description`.
    NativeOutcome describeTable(const QString& table, const QStringList& columns,
                                SqliteTableDescription& description, NativeError& error);
    /// Binds one cell per column and runs the insert.
    NativeOutcome insertCells(const std::optional<std::string_view>* cells, long long& touched,
                              NativeError& error);
    sqlite3* m_handle = nullptr;
    QString m_table;
    QStringList m_columns;
    std::unique_ptr<sqlite3_stmt, Finalizer> m_insert;
    /// For each column whether its stored form must be read back.
    std::vector<bool> m_readBack;
    /// For each column whether its stored form is worked out from the text bound, while
    /// every text given it is one whose form is known.
    std::vector<bool> m_computed;
    std::vector<bool> m_notNull;
    /// Each column's UTF-8 bytes of the row being bound, kept until it has been written.
    std::vector<std::string> m_bytes;
    std::vector<std::optional<std::string_view>> m_cells;
    /// Some cell held a null text, which is bound as NULL.
    bool m_nullTexts = false;
    /// The row id of every row inserted, in order.
    std::vector<long long> m_rowIds;
};

} // namespace db
