#pragma once

#include "db/ConnectionParams.h"

#include <QString>

#include <optional>

namespace shell {

struct StartupSettings {
    db::ConnectionParams company; // connection 1, catalog default "A01"
    db::ConnectionParams system;  // connection 2, catalog default "REDOZO"
};

/// Reads both connection settings and their password; with no settings file, sets up the
/// embedded default (creating its two databases on first start). On failure returns nothing
/// and a message that names the setting and what is wrong, never a password.
std::optional<StartupSettings> loadStartupSettings(QString* error);

/// Folder of the embedded default's databases.
QString embeddedDefaultFolder();

} // namespace shell
