#pragma once

#include "db/ConnectionParams.h"

#include <QString>
#include <QStringList>

#include <functional>

namespace db {

class Connection;

/// The failures an administrator meets most often, each with a next step of its own.
enum class Trouble {
    Other,
    PasswordRefused, ///< the server turned the login away: no password, or a wrong one
    UnknownCatalog,  ///< no database of the setting's catalog
    MissingTable,    ///< a table the program reads is not there
    LockWait,        ///< a statement waited for a lock that another session holds
    ReadOnly,        ///< a write into a database this connection may only read
    // Told by the backends when a connection that must be encrypted and verified cannot be,
    // never read from a server's words:
    CaFileUnreadable,     ///< the setting's CA file cannot be read
    NoAuthorities,        ///< no file of the system's trusted authorities is known here
    NoEncryption,         ///< the server offers no encryption
    UntrustedCertificate, ///< the server's certificate does not chain to the authorities
    WrongHost,            ///< the server's certificate does not name the host of the setting
    UnverifiedConnection, ///< the client library does not tell which of these failed
};

/// What kind of failure a server's (or client library's) words are on `provider`'s product;
/// `sqlState` is the client library's where it tells one.
Trouble classifyFailure(Provider provider, const QString& serverText,
                        const QString& sqlState = QString());

/// Where the failure happened and what is known around it, for a FailureAdviser.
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

/// The administrator's next step for a failure, in one sentence: the programs' own words,
/// which name their settings. Without advice a message gives the plain facts only.
class FailureAdviser {
public:
    using Advice = std::function<QString(Trouble, const ConnectionParams&, const FailureContext&)>;

    FailureAdviser() = default;
    explicit FailureAdviser(Advice advice)
        : m_advice(std::move(advice))
    {
    }

    /// The sentence for `trouble` on the connection of `params`; empty for Trouble::Other and
    /// without advice.
    QString operator()(Trouble trouble, const ConnectionParams& params,
                       const FailureContext& context) const;

    /// `libraryText` led by the sentence for `trouble` where there is one, the way explain()
    /// finds it again: a backend that advises on its own failures (SQLite's files, looked at
    /// where they are) words them so.
    QString led(Trouble trouble, const ConnectionParams& params, const FailureContext& context,
                const QString& libraryText) const;

    /// The server's words led by the sentence for what they show where there is one.
    QString explain(const QString& serverText, const ConnectionParams& params,
                    const FailureContext& context, const QString& sqlState = QString()) const;

private:
    Advice m_advice;
};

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

/// The file SQLite keeps the catalog of `params` in.
QString sqliteFile(const ConnectionParams& params);

} // namespace db
