#pragma once

#include "db/NativeSqlite.h"
#include "db/backends/Backend.h"

namespace db {

/// The embedded SQLite database: a file opened through Qt's SQLite driver, read through
/// SQLite's own interface.
class SqliteBackend : public Backend {
public:
    explicit SqliteBackend(const ConnectionParams& params);

    static const ProductRules& productRules();
    static const SettingRules& settingRules();
    const ProductRules& rules() const override { return productRules(); }
    bool open(const QString& name, NativeError& error) override;
    NativeError classify(const QSqlError& error) const override;
    /// Leads SQLite's words for a file it cannot open or write with what to do.
    void refine(NativeError& error) const override;
    bool dropsConnectionOnTimeout() const override { return false; }
    QString timeoutMessage(const QString& text) const override;
    QString clientDescription(const QSqlDatabase& database) const override;
    NativeOutcome selectRepeated(const QSqlDatabase& database, const QString& statement,
                                 const QVariantList& parameters, RowStore& rows,
                                 QStringList& columns, NativeError& error) const override;
    void endRepeats() const override { m_repeated.clear(); }
    /// SQLite refuses only numbers of more significant digits than a REAL holds.
    bool acceptsPlainRows() const override { return true; }
    NativeOutcome startRows(const QSqlDatabase& database, const QString& table,
                            const QStringList& columns, std::unique_ptr<RowInserter>& inserter,
                            NativeError& error) const override;

private:
    /// The statement of a write of many rows, compiled once for all of them.
    mutable SqliteStatementCache m_repeated;
    /// The table of the last write of many rows, as its next one finds it again.
    mutable SqliteTableDescription m_described;
    /// SQLite opened the file for reading only: a write fails for that.
    bool m_openedReadOnly = false;
};

} // namespace db
