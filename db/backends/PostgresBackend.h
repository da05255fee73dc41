#pragma once

#include "db/NativePostgres.h"
#include "db/backends/OdbcBackend.h"

namespace db {

/// PostgreSQL through Qt's driver, with reads, writes and transactions through libpq on its
/// handle.
class PostgresBackend : public Backend {
public:
    explicit PostgresBackend(const ConnectionParams& params);

    /// PostgreSQL's rules, natively or through ODBC.
    static const ProductRules& productRules();
    static const SettingRules& settingRules();
    const ProductRules& rules() const override { return productRules(); }
    bool open(const QString& name, NativeError& error) override;
    bool rollsBackBeforeFinish() const override { return true; }
    QString clientDescription(const QSqlDatabase& database) const override;
    void beginQtCalls(const QSqlDatabase& database) const override;
    void endQtCalls() const override { m_qtLimit.end(); }
    bool qtCallsRanOut() const override { return m_qtLimit.ranOut(); }

private:
    /// Qt's driver waits on the server without a limit.
    mutable PostgresCallLimit m_qtLimit;
};

/// PostgreSQL through its ODBC driver, the path SQL Server takes, run against a real server.
class PostgresOdbcBackend : public OdbcBackend {
public:
    using OdbcBackend::OdbcBackend;

    const ProductRules& rules() const override { return PostgresBackend::productRules(); }
    bool open(const QString& name, NativeError& error) override;
};

} // namespace db
