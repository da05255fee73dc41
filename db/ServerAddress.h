#pragma once

#include <QString>

#include <optional>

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

/// Why an address taken apart cannot be reached: no host, or a port that is not one. The
/// reason alone, in Traditional Chinese; nothing when it can.
std::optional<QString> addressFault(const ServerAddress& address);

/// Whether the name has a blank inside it; blanks around it are dropped when it is taken apart.
bool hasBlankInside(const QString& name);

/// Whether `text` is a TCP port, 1 to 65535, in digits alone.
bool isPort(const QString& text);

} // namespace db
