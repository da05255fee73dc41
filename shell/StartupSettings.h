#pragma once

#include "db/ConnectionParams.h"

#include <optional>

namespace shell {

/// Which settings file: the user's own, or the one for every user of the computer.
enum class SettingsScope { User, SystemWide };

/// The two connection settings the program starts on, as the settings file gives them.
struct StartupSettings {
    db::ConnectionParams company; // connection 1, catalog default "A01"
    db::ConnectionParams system;  // connection 2, catalog default "REDOZO"
    /// Whether the settings file gives CommandTimeout; both connections carry its value (or
    /// the default) in commandTimeout either way.
    bool commandTimeoutGiven = false;
    /// The settings need a password (a server login) but none is stored in the credential
    /// store, so the connections try an empty one.
    bool passwordNotStored = false;
    /// The file the settings were read from; nothing for the embedded default.
    std::optional<SettingsScope> file{};
};

} // namespace shell
