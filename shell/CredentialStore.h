#pragma once

#include "db/ConnectionParams.h"

#include <QString>
#include <QStringList>

namespace shell {

/// The passwords of the connection settings, kept in the platform's credential store (the
/// Secret Service on Linux, the Credential Manager on Windows) and nowhere else. Each password
/// is stored under the service "kxtrm" and the key "Provider/Data Source/User ID".
class CredentialStore {
public:
    explicit CredentialStore(const QString& service = QStringLiteral("kxtrm"));

    /// Whether a setting signs in with a password from the store: a server login with a User
    /// ID. SQLite has no logins; SQL Server's Windows sign-in and PostgreSQL without User ID
    /// (the operating-system user: peer, trust or GSSAPI) need none.
    static bool needed(const db::ConnectionParams& params);

    /// The key a setting's password is stored under; the provider is written by its canonical
    /// name, so "SQLOLEDB" and "SQLOLEDB.1" share one password.
    static QString keyFor(const db::ConnectionParams& params);

    /// FoundSystemWide: not in the user's own store, but stored for every user (Windows).
    enum class Lookup { Found, FoundSystemWide, NotFound, Failed };
    /// Reads the password for `params`: the user's own, on Windows else the one stored for
    /// every user of the computer. NotFound leaves `password` empty; Failed (the store cannot
    /// be reached or refuses) sets `error`.
    Lookup read(const db::ConnectionParams& params, QString* password, QString* error) const;
    /// Stores (or replaces) the password for `params`.
    bool write(const db::ConnectionParams& params, const QString& password, QString* error) const;
    /// Removes the password for `params`; one that is not there counts as removed.
    /// `removed`, when given, tells whether the store held one: also a password stored before
    /// storedKeys() listed it.
    bool remove(const db::ConnectionParams& params, QString* error, bool* removed = nullptr) const;
    /// Removes the password stored under `key` (as keyFor() gives it), as remove() does.
    bool removeKey(const QString& key, QString* error, bool* removed = nullptr) const;
    /// The keys of every password this user stored through kxtrm (PasswordIndex).
    QStringList storedKeys() const;

#ifdef Q_OS_WIN
    /// Stores the password for every user of this computer: encrypted with DPAPI in machine
    /// scope, in a file next to the system-wide settings that only the computer's users can
    /// read and only administrators change. A copy taken to another computer cannot be read.
    bool writeSystemWide(const db::ConnectionParams& params, const QString& password,
                         QString* error) const;
    /// Removes the password stored for every user; one that is not there counts as removed.
    /// `removed`, when given, tells whether one was there.
    bool removeSystemWide(const db::ConnectionParams& params, QString* error,
                          bool* removed = nullptr) const;
#endif

    /// The message of a failed call (in Traditional Chinese): what was tried ("read", "store"
    /// or "remove"), for which key, and the store's reason with what to do about it.
    static QString failure(const QString& what, const QString& key, const QString& reason);

private:
    bool writeToStore(const db::ConnectionParams& params, const QString& password,
                      QString* error) const;
    /// `removed` tells whether the store held a password under `key`.
    bool removeFromStore(const QString& key, QString* error, bool* removed) const;
#ifdef Q_OS_WIN
    Lookup readSystemWide(const db::ConnectionParams& params, QString* password,
                          QString* error) const;
    QString systemWideFile(const db::ConnectionParams& params) const;
#endif

    QString m_service;
};

} // namespace shell
