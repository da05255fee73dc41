#pragma once

#include "db/backends/OdbcBackend.h"

namespace db {

/// PostgreSQL through Qt's driver, with reads, writes and transactions through libpq on its
/// handle.
class PostgresBackend : public Backend {
public:
    using Backend::Backend;

    /// PostgreSQL's rules, natively or through ODBC.
    static const ProductRules& productRules();
    const ProductRules& rules() const override { return productRules(); }
    bool open(const QString& name, NativeError& error) override;
    NativeOutcome select(const QSqlDatabase& database, const QString& statement,
                         const QVariantList& parameters, RowStore& rows, QStringList& columns,
                         NativeError& error) override;
    NativeOutcome execute(const QSqlDatabase& database, const QString& statement,
                          const QVariantList& parameters, long long& touched,
                          NativeError& error) override;
    NativeOutcome control(const QSqlDatabase& database, TransactionControl control,
                          NativeError& error) override;
    bool rollsBackBeforeFinish() const override { return true; }
};

/// PostgreSQL through its ODBC driver, the path SQL Server takes, run against a real server.
class PostgresOdbcBackend : public OdbcBackend {
public:
    using OdbcBackend::OdbcBackend;

    const ProductRules& rules() const override { return PostgresBackend::productRules(); }
    bool open(const QString& name, NativeError& error) override;
};

} // namespace db
