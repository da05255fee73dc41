#pragma once

#include "db/Connection.h"
#include "db/ConnectionParams.h"

#include <QString>
#include <QStringList>

namespace db {

/// The failures an administrator meets most often, each with a next step of its own.
enum class Trouble {
    Other,
    PasswordRefused, ///< the server turned the login away: no password, or a wrong one
    UnknownCatalog,  ///< no database of the setting's catalog
    MissingTable,    ///< a table the program reads is not there
    LockWait,        ///< a statement waited for a lock that another session holds
    ReadOnly,        ///< a write into a database this connection may only read
};

/// What kind of failure a server's (or client library's) words are on `provider`'s product;
/// `failure` and `sqlState` are the connection's own classification where there is one.
Trouble classifyFailure(Provider provider, const QString& serverText,
                        Connection::Failure failure = Connection::Failure::None,
                        const QString& sqlState = QString());

/// Where the failure happened and what is known around it, for adviceFor().
struct FailureContext {
    /// The settings name a login whose password is not in the credential store.
    bool passwordNotStored = false;
    /// The failure is on the system database (ADMMD) rather than the company's (KXTRA).
    bool systemDatabase = false;
    /// Who holds the lock waited for, as lockHolders() describes them; empty when unknown.
    QString lockHolders;
    /// SQLite opened the database file for reading only (as its open handle tells), which the
    /// file's attributes need not show.
    bool openedReadOnly = false;
};

/// One sentence, in Traditional Chinese, of what the administrator does about `trouble` on the
/// connection of `params`; empty for Trouble::Other. For an unknown catalog it looks on the
/// server (or in the folder) for one whose name differs only in case.
QString adviceFor(Trouble trouble, const ConnectionParams& params, const FailureContext& context);

/// The server's words led by adviceFor()'s sentence where there is one.
QString explainFailure(const QString& serverText, const ConnectionParams& params,
                       const FailureContext& context,
                       Connection::Failure failure = Connection::Failure::None,
                       const QString& sqlState = QString());

/// `libraryText` led by `advice` the way explainFailure() finds it again: a backend that
/// advises on its own failures (SQLite's files, looked at where they are) words them so.
QString withAdvice(const QString& advice, const QString& libraryText);

/// Why the connection of `params` can read but not write, in Traditional Chinese; empty when
/// nothing is known to stop a write. SQLite: the file or its folder is not writable, or
/// SQLite opened the file for reading only (`openedReadOnly`).
QString readOnlyReason(const ConnectionParams& params, bool openedReadOnly = false);

/// readOnlyReason() of an open connection, asking SQLite's handle how it opened the file.
QString readOnlyReason(const Connection& connection);

/// The names of the databases on the server (SQLite: the catalogs in the folder) that differ
/// from `params.catalog` only in case; empty when there are none or the login may not list
/// them.
QStringList catalogsDifferingInCase(const ConnectionParams& params);

/// The other sessions that hold a lock on `table` of the database of `params`, one line each
/// (session, login, program, client, since when), read on a connection of its own; empty when
/// there are none or the server does not tell.
QString lockHolders(const ConnectionParams& params, const QString& table);

/// The folder of the schema scripts that create a site's databases: the installed data folder
/// (/usr/share/kxtrm/schema), on Windows the "schema" folder beside the program.
QString schemaFolder();

/// The schema script of `provider` for the company or the system database, in schemaFolder().
QString schemaScript(Provider provider, bool systemDatabase);

} // namespace db
