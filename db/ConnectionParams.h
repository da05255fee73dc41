#pragma once

#include <QString>

namespace db {

/// The database products the program can work on.
enum class Provider { SqlServer, PostgreSql, Sqlite };

/// How a connection is protected on the network.
enum class Encryption {
    /// The setting names none (settings of older versions): as the driver pleases.
    Unset,
    /// Encrypted where the server offers it; the server is never verified.
    Optional,
    /// Encrypted, the server's certificate chaining to the authorities and naming the host.
    Mandatory,
    /// Mandatory with TLS before the first byte of TDS (TDS 8.0, Microsoft's driver 18).
    Strict,
};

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
    /// SQL Server: encrypt without verifying the server's certificate (a self-signed one).
    bool trustServerCertificate = false;
    /// Whether the connection is encrypted and the server verified.
    Encryption encryption = Encryption::Unset;
    /// A PEM file of the authorities whose certificates a server's must chain to; empty: the
    /// system's trust store.
    QString caFile;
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
