#pragma once

#include <QString>

namespace db {

/// The database products the program can work on.
enum class Provider { SqlServer, PostgreSql, Sqlite };

/// The parts of one connection setting, already parsed and checked.
struct ConnectionParams {
    Provider provider = Provider::SqlServer;
    /// SQL Server: host, host,port or host\instance. PostgreSQL: host or host:port.
    /// SQLite: the folder that holds the database files.
    QString server;
    /// Database name; for SQLite the file name without ".db".
    QString catalog;
    QString user;
    QString password;
    /// ODBC driver name for SQL Server; empty picks the first installed one.
    QString driver;
    /// Microsoft's ODBC driver 18 only: accept a self-signed server certificate.
    bool trustServerCertificate = false;
    /// SQL Server only: Windows sign-in (Trusted_Connection=Yes); neither `user` nor
    /// `password` is sent.
    bool integratedSecurity = false;
    /// PostgreSQL only: go through ODBC (the PostgreSQL ODBC driver) instead of the native
    /// client, so the ODBC path that SQL Server users take runs against a real server.
    bool viaOdbc = false;
    /// Seconds a statement may take before it is cancelled and the connection counts as
    /// lost; SQLite waits as long for a file another program has locked.
    int commandTimeout = defaultCommandTimeout;
    /// Seconds that connecting may take.
    int connectTimeout = defaultConnectTimeout;

    static constexpr int defaultCommandTimeout = 30;
    static constexpr int defaultConnectTimeout = 15;
};

} // namespace db
