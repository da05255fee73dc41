#pragma once

#include "db/ConnectionParams.h"

#include <QString>
#include <QStringList>

namespace db {

/// The ODBC drivers installed on this machine, as the driver manager lists them.
QStringList installedOdbcDrivers();

/// Builds the full ODBC connection string for `params` over `driver`, with the keys of the
/// product's driver (its rules in db/backends). Every value the user gave is wrapped in braces.
/// Returns an empty string and sets `error` when a value cannot be quoted safely for that
/// driver.
QString odbcConnectionString(const ConnectionParams& params, const QString& driver,
                             QString* error);

/// An ODBC connection string, built key by key.
class OdbcKeys {
public:
    /// Microsoft's drivers undo a doubled '}' in a value; FreeTDS and the PostgreSQL driver do
    /// not, so for those a value that would end its braces early is refused.
    explicit OdbcKeys(bool doublesBraces)
        : m_doublesBraces(doublesBraces)
    {
    }

    /// A value the user gave, in braces.
    void add(const QString& key, const QString& value);
    /// A value of the program's own, as it is.
    void addPlain(const QString& key, const QString& value);
    /// Refuses the string: the value of `key` cannot be given to the driver.
    void refuse(const QString& key);
    /// The string; empty, with `error` set, when a value was refused.
    QString result(QString* error) const;

private:
    bool m_doublesBraces;
    QStringList m_parts;
    QString m_refused;
};

} // namespace db
