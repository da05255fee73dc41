#pragma once

#include "db/ConnectionParams.h"

#include <QString>

#include <optional>

namespace shell {

/// The name a provider is written with in a connection setting and in the credential store's
/// key: "SQLOLEDB.1", "PostgreSQL" or "SQLite".
QString providerName(db::Provider provider);

/// The names a setting's Provider takes, each with its product where they differ:
/// "SQLOLEDB.1（SQL Server）、PostgreSQL 或 SQLite".
QString knownProviderNames();

/// The provider a setting names ("SQLOLEDB.1", "SQLOLEDB", "MSOLEDBSQL", "SQLNCLI11",
/// "PostgreSQL", "SQLite"; case-insensitive), or nothing for an unknown name.
std::optional<db::Provider> providerFromName(const QString& name);

/// How a Data Source of `provider` is written, with examples, in Traditional Chinese.
QString serverForm(db::Provider provider);

/// Why `server` cannot be the Data Source of `provider`, as a message that shows the right
/// form, or nothing when it can (an empty one is left to the caller). Refused are values that
/// would connect elsewhere than they seem to: PostgreSQL's libpq reads "a,b" as two hosts and
/// takes blanks into the host name; SQL Server takes host, host,port or host\instance; SQLite
/// needs a folder that does not depend on where the program starts.
std::optional<QString> serverProblem(db::Provider provider, const QString& server);

/// The longest text a setting may hold; anything longer is refused before it is parsed.
constexpr qsizetype maxSettingLength = 4096;

/// Whether the text holds a password key ("Password" or "PWD", any case, blanks around "=")
/// anywhere, even inside a quoted value or another key's value.
bool containsPasswordKey(QStringView text);

/// The refusal of a setting that holds a password, which names the tool that stores one.
QString passwordRefusal();

/// Parses the text of one connection setting ("Provider=SQLOLEDB.1;Data Source=srv;
/// Initial Catalog=A01;User ID=sa", optionally Driver, TrustServerCertificate, Encrypt and
/// CAFile; for SQL
/// Server's Windows sign-in "Integrated Security=SSPI" in place of User ID; ADO's "Persist
/// Security Info" is taken and ignored). Keys are
/// case-insensitive, a value may be quoted with ' or " (a doubled quote stands for one). A
/// missing Initial Catalog takes `defaultCatalog`. On failure returns nothing and sets `error`
/// to a message (in Traditional Chinese) that starts with `settingName` and never contains a
/// password: a text that holds a password key anywhere is refused as a whole.
std::optional<db::ConnectionParams> parseConnectionString(const QString& text,
                                                          const QString& settingName,
                                                          const QString& defaultCatalog,
                                                          QString* error);

/// How an Encrypt value is written: "Mandatory", "Optional" or "Strict"; empty for none.
QString encryptionName(db::Encryption encryption);

/// The encryption an Encrypt value names (Mandatory, Optional or Strict; yes/true and no/false
/// as Microsoft's drivers take them; any case), or nothing.
std::optional<db::Encryption> encryptionFromName(const QString& name);

/// Why `path` cannot be a setting's CAFile (not a full path, characters the drivers cannot
/// take), or nothing when it can. Whether the file can be read is seen when connecting.
std::optional<QString> caFileProblem(const QString& path);

/// Whether two settings say the same, as a settings file holds them: all but the password and
/// the time limits.
bool sameSetting(const db::ConnectionParams& a, const db::ConnectionParams& b);

/// The text of a connection setting for `params`, which parseConnectionString() reads back to
/// the same params. The password is never written.
QString formatConnectionString(const db::ConnectionParams& params);

} // namespace shell
