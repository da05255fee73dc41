#pragma once

#include "shell/StartupSettings.h"

#include <QString>

#include <optional>

namespace shell {

/// Folder of the embedded default's databases.
QString embeddedDefaultFolder();

/// The settings file kxtrm.ini with its [Connections] section, which holds the two
/// connection settings "Company" and "System" and, optionally, "CommandTimeout". There are two
/// of them: the user's own and one for every user of the computer; the user's, when there, is
/// the one in force, whole. Passwords are never read from or written to either. Messages are
/// in Traditional Chinese (the program shows them at start-up); key names stay as written.
class SettingsFile {
public:
    /// The keys of the two settings in the [Connections] section.
    static QString companyKey() { return QStringLiteral("Company"); }
    static QString systemKey() { return QStringLiteral("System"); }
    /// The optional key of the command time limit, in whole seconds, for both connections.
    static QString commandTimeoutKey() { return QStringLiteral("CommandTimeout"); }
    static constexpr int minCommandTimeout = 1;
    static constexpr int maxCommandTimeout = 3600;
    /// A larger file is refused before it is parsed; the settings take a few lines.
    static constexpr qint64 maxFileSize = 64 * 1024;

    /// Reads a command time limit: whole seconds from minCommandTimeout to maxCommandTimeout.
    /// On failure returns nothing and sets `error` to what is wrong (without the key's name).
    static std::optional<int> parseCommandTimeout(const QString& text, QString* error);
    /// The catalogs a setting without Initial Catalog names.
    static QString defaultCompanyCatalog() { return QStringLiteral("A01"); }
    static QString defaultSystemCatalog() { return QStringLiteral("REDOZO"); }

    /// The settings used when there is no settings file: SQLite in embeddedDefaultFolder()
    /// with the default catalogs (the databases are not created here).
    static StartupSettings embeddedDefault();

    /// The file's full path. The user's: QSettings' INI format in the user's configuration
    /// folder. The system-wide one: kxtrm/kxtrm.ini in the first folder of $XDG_CONFIG_DIRS
    /// (/etc/xdg), on Windows in %ProgramData%. KXTRM_HOME moves both (config/, system/).
    static QString path(SettingsScope scope = SettingsScope::User);
    /// Whether anything is at the path, even what cannot be read.
    static bool exists(SettingsScope scope = SettingsScope::User);
    /// The file in force: the user's own when there is one, else the system-wide one when there
    /// is one; nothing means the embedded default.
    static std::optional<SettingsScope> inForce();

    /// Reads and checks both settings: they must both be there and differ only in the catalog.
    /// CommandTimeout, when given, sets both commandTimeout; the passwords stay empty. On
    /// failure returns nothing and sets `error`.
    static std::optional<StartupSettings> read(QString* error,
                                               SettingsScope scope = SettingsScope::User);
    /// Reads and checks the settings file at `file` as read() does (for a file brought from
    /// elsewhere, as an installer's); the result names no settings file of ours.
    static std::optional<StartupSettings> readAt(const QString& file, QString* error);

    /// Writes both settings and CommandTimeout (when given or not the default); the rest of
    /// the file is kept. Nothing is written unless both settings are valid and differ only in
    /// the catalog; the file is read back to check. The system-wide file and a folder made for
    /// it are readable by every user of the computer.
    static bool write(const StartupSettings& settings, QString* error,
                      SettingsScope scope = SettingsScope::User);

    /// Checks that the two settings differ only in the catalog (and so share one time limit).
    static bool checkSameServer(const StartupSettings& settings, QString* error);
};

} // namespace shell
