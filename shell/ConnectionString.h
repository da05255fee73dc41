#pragma once

#include "db/ConnectionParams.h"

#include <QString>

#include <optional>

namespace shell {

/// The name a provider is written with in a connection setting and in the credential store's
/// key: "SQLOLEDB.1", "PostgreSQL" or "SQLite".
QString providerName(db::Provider provider);

/// The provider a setting names ("SQLOLEDB.1", "SQLOLEDB", "MSOLEDBSQL", "SQLNCLI11",
/// "PostgreSQL", "SQLite"; case-insensitive), or nothing for an unknown name.
std::optional<db::Provider> providerFromName(const QString& name);

/// Parses the text of one connection setting ("Provider=SQLOLEDB.1;Data Source=srv;
/// Initial Catalog=A01;User ID=sa", optionally Driver and TrustServerCertificate). Keys are
/// case-insensitive, a value may be quoted with ' or " (a doubled quote stands for one). A
/// missing Initial Catalog takes `defaultCatalog`. On failure returns nothing and sets `error`
/// to a message that starts with `settingName` and never contains a password.
std::optional<db::ConnectionParams> parseConnectionString(const QString& text,
                                                          const QString& settingName,
                                                          const QString& defaultCatalog,
                                                          QString* error);

/// The text of a connection setting for `params`, which parseConnectionString() reads back to
/// the same params. The password is never written.
QString formatConnectionString(const db::ConnectionParams& params);

} // namespace shell
