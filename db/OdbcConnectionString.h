#pragma once

#include "db/ConnectionParams.h"

#include <QString>
#include <QStringList>

namespace db {

/// The SQL Server ODBC drivers tried, in order, when a setting names none.
QStringList preferredSqlServerDrivers();

/// The ODBC drivers installed on this machine, as the driver manager lists them.
QStringList installedOdbcDrivers();

/// Whether `driver` is FreeTDS's driver, which takes `{...}` values without undoing `}}`.
bool isFreeTdsDriver(const QString& driver);

/// Builds the full ODBC connection string for `params` over `driver`. SQL Server gets the keys
/// of FreeTDS or of Microsoft's drivers; PostgreSQL (through ODBC) those of its own driver.
/// Every value the user gave is wrapped in braces. Returns an empty string and sets `error`
/// when a value cannot be quoted safely for that driver.
QString odbcConnectionString(const ConnectionParams& params, const QString& driver,
                             QString* error);

} // namespace db
