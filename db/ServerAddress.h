#pragma once

#include <QString>

namespace db {

/// A server setting taken apart; the parts the setting does not give stay empty.
struct ServerAddress {
    QString host;
    QString port;
    QString instance;
    /// The setting has a port separator, though what follows it may be empty.
    bool portGiven = false;
};

/// SQL Server names a server as host, host,port or host\instance (optionally after "tcp:").
ServerAddress splitSqlServerAddress(const QString& server);

/// PostgreSQL names a server as host or host:port (a bare IPv6 address has several colons;
/// one with a port is written in brackets, [::1]:5432).
ServerAddress splitHostPort(const QString& server);

} // namespace db
