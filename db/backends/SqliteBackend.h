#pragma once

#include "db/backends/Backend.h"

namespace db {

/// The embedded SQLite database: a file opened through Qt's SQLite driver, read through
/// SQLite's own interface.
class SqliteBackend : public Backend {
public:
    explicit SqliteBackend(const ConnectionParams& params);

    static const ProductRules& productRules();
    const ProductRules& rules() const override { return productRules(); }
    bool open(const QString& name, NativeError& error) override;
    NativeError classify(const QSqlError& error) const override;
    bool dropsConnectionOnTimeout() const override { return false; }
    QString timeoutMessage(const QString& text) const override;
    QString clientDescription(const QSqlDatabase& database) const override;
};

} // namespace db
