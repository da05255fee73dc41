#pragma once

#include "db/NativeOdbc.h"
#include "db/backends/Backend.h"

namespace db {

/// What every product reached through Qt's ODBC driver shares: the connection string of the
/// program's own, and reads and writes on the ODBC handle of Qt's connection.
class OdbcBackend : public Backend {
public:
    explicit OdbcBackend(const ConnectionParams& params);

    QString clientDescription(const QSqlDatabase& database) const override;
    /// Qt's ODBC driver gives the driver's native error number, not the SQLSTATE: a failure is
    /// classified by the diagnostic records where they are still there, else by that number.
    NativeError classify(const QSqlError& error) const override;
    NativeError classify(const QSqlError& error, const QSqlDatabase& database,
                         const QVariant& statementHandle) const override;
    void endSession(const QSqlDatabase& database) const override;
    void limitQtStatement(const QVariant& statementHandle) const override;
    /// Qt's calls get the limit of the program's own as the program's calls do (a commit).
    void beginQtCalls(const QSqlDatabase& database) const override;
    void endQtCalls() const override { m_callLimit.end(); }
    bool qtCallsRanOut() const override { return m_callLimit.ranOut(); }

protected:
    /// Adds the Qt ODBC connection `name` over `driver` and opens it.
    bool openOdbc(const QString& name, const QString& driver, NativeError& error);
    void beginClientCall() const override;
    bool endClientCall() const override { return m_callLimit.end(); }

private:
    /// The driver's own limit and a margin for a cancel the server confirms at once.
    int callLimitMilliseconds() const;

    mutable OdbcCallLimit m_callLimit;
};

} // namespace db
