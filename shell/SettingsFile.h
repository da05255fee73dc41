#pragma once

#include "db/ConnectionParams.h"
#include "shell/ConnectionSettings.h"

#include <QString>

#include <optional>

namespace shell {

/// The per-user settings file kxtrm.ini with its [Connections] section, which holds the two
/// connection settings "Company" and "System". Passwords are never read from or written to it.
class SettingsFile {
public:
    /// The keys of the two settings in the [Connections] section.
    static QString companyKey() { return QStringLiteral("Company"); }
    static QString systemKey() { return QStringLiteral("System"); }
    /// The catalogs a setting without Initial Catalog names.
    static QString defaultCompanyCatalog() { return QStringLiteral("A01"); }
    static QString defaultSystemCatalog() { return QStringLiteral("REDOZO"); }

    /// The settings used when there is no settings file: SQLite in embeddedDefaultFolder()
    /// with the default catalogs (the databases are not created here).
    static StartupSettings embeddedDefault();

    /// The file's full path (QSettings' INI format in the user's configuration folder).
    static QString path();
    static bool exists();

    /// Reads and checks both settings: they must both be there and differ only in the catalog.
    /// The passwords stay empty. On failure returns nothing and sets `error`.
    static std::optional<StartupSettings> read(QString* error);

    /// Writes both settings (other sections of the file are kept). Nothing is written unless
    /// both settings are valid and differ only in the catalog; the file is read back to check.
    static bool write(const StartupSettings& settings, QString* error);

    /// Checks that the two settings differ only in the catalog.
    static bool checkSameServer(const StartupSettings& settings, QString* error);
};

} // namespace shell
