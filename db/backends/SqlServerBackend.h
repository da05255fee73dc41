#pragma once

#include "db/backends/OdbcBackend.h"

namespace db {

/// Microsoft SQL Server through an ODBC driver: the one the setting names, or the first of
/// FreeTDS and Microsoft's drivers that is installed.
class SqlServerBackend : public OdbcBackend {
public:
    using OdbcBackend::OdbcBackend;

    static const ProductRules& productRules();
    static const SettingRules& settingRules();
    const ProductRules& rules() const override { return productRules(); }
    bool open(const QString& name, NativeError& error) override;

private:
    bool checkUnicodeParameters(const QString& name, const QString& driver, NativeError& error);
};

} // namespace db
