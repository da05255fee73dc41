#pragma once

#include "db/ConnectionParams.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace db {

/// How a connection setting names, writes and checks one database product.
struct SettingRules {
    /// The product's name as an administrator knows it.
    QString productName;
    /// The names a setting's Provider takes for it (read without regard to case); the first
    /// is the one written, in settings and in the credential store's keys.
    QStringList providerNames;
    /// How a Data Source of the product is written, with examples, in Traditional Chinese.
    QString serverForm;
    /// Why `server` cannot be one of the product's Data Sources (the reason alone, without the
    /// form), or nothing when it can.
    std::optional<QString> (*serverFault)(const QString& server) = nullptr;
    /// The Data Source is a folder of database files and a catalog a file's name in it.
    bool filesInFolder = false;
    /// A setting names a login at all (a user, a stored password).
    bool hasLogin = true;
    /// A login name is needed unless Windows signs in.
    bool userRequired = false;
    /// Windows can sign in (Integrated Security); noWindowsSignIn says why not where it cannot.
    bool windowsSignIn = false;
    QString noWindowsSignIn;
    /// The setting may name the ODBC driver and whether its certificate is trusted.
    bool namesOdbcDriver = false;
    /// The product is reached over the network, so a setting names its encryption.
    bool encrypts = false;
    /// Encrypt=Strict (TLS before the protocol's first byte) can be asked for.
    bool strictEncryption = false;
};

/// The setting rules of a product.
const SettingRules& settingRules(Provider provider);

/// Every product, in the order they are offered.
const std::vector<Provider>& allProviders();

} // namespace db
