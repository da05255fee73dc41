#pragma once

#include "db/backends/OdbcBackend.h"

namespace db {

/// Microsoft SQL Server through an ODBC driver: the one the setting names, or the first of
/// FreeTDS and Microsoft's drivers that is installed.
class SqlServerBackend : public OdbcBackend {
public:
    using OdbcBackend::OdbcBackend;

    static const ProductRules& productRules();
    const ProductRules& rules() const override { return productRules(); }
    bool open(const QString& name, NativeError& error) override;
    void refine(NativeError& error) const override;
    bool isDuplicateKey(const NativeError& error) const override;
    bool refusesReadBack(const NativeError& error) const override;
    QString countedWrite(const QString& statement) const override;

private:
    /// How much sooner than the command time limit the server ends a wait for a lock (ms).
    static constexpr int lockWaitMargin = 500;

    bool checkUnicodeParameters(const QString& name, const QString& driver, NativeError& error);
    /// Has the server end every wait for a lock within the command time limit.
    bool limitLockWaits(const QString& name, NativeError& error);
};

} // namespace db
