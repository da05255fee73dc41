#pragma once

#include "db/ConnectionParams.h"

#include <QString>

#include <optional>

namespace shell {

struct StartupSettings {
    db::ConnectionParams company; // connection 1, catalog default "A01"
    db::ConnectionParams system;  // connection 2, catalog default "REDOZO"
    /// Whether the settings file gives CommandTimeout; both connections carry its value (or
    /// the default) in commandTimeout either way.
    bool commandTimeoutGiven = false;
    /// The settings need a password (a server login) but none is stored in the credential
    /// store, so the connections try an empty one.
    bool passwordNotStored = false;
};

/// Reads both connection settings and their password; with no settings file, sets up the
/// embedded default (creating its two databases on first start). On failure returns nothing
/// and a message in Traditional Chinese that names the setting and what is wrong, never a
/// password.
std::optional<StartupSettings> loadStartupSettings(QString* error);

/// Folder of the embedded default's databases.
QString embeddedDefaultFolder();

} // namespace shell
