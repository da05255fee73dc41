#pragma once

#include "db/ConnectionParams.h"

namespace shell {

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
};

} // namespace shell
