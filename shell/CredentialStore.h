#pragma once

#include "db/ConnectionParams.h"

#include <QString>

namespace shell {

/// The passwords of the connection settings, kept in the platform's credential store (the
/// Secret Service on Linux, the Credential Manager on Windows) and nowhere else. Each password
/// is stored under the service "kxtrm" and the key "Provider/Data Source/User ID".
class CredentialStore {
public:
    explicit CredentialStore(const QString& service = QStringLiteral("kxtrm"));

    /// The key a setting's password is stored under; the provider is written by its canonical
    /// name, so "SQLOLEDB" and "SQLOLEDB.1" share one password.
    static QString keyFor(const db::ConnectionParams& params);

    enum class Lookup { Found, NotFound, Failed };
    /// Reads the password for `params`. NotFound leaves `password` empty; Failed (the store
    /// cannot be reached or refuses) sets `error`.
    Lookup read(const db::ConnectionParams& params, QString* password, QString* error) const;
    /// Stores (or replaces) the password for `params`.
    bool write(const db::ConnectionParams& params, const QString& password, QString* error) const;
    /// Removes the password for `params`; one that is not there counts as removed.
    bool remove(const db::ConnectionParams& params, QString* error) const;

    /// The message of a failed call: what was tried, for which key, and the store's reason.
    static QString failure(const QString& what, const QString& key, const QString& reason);

private:
    QString m_service;
};

} // namespace shell
