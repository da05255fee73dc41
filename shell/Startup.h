#pragma once

#include "db/ConnectionParams.h"
#include "shell/ConnectionSettings.h"

namespace shell {

/// Settings that every run needs before its first window: the widget style, the font
/// substitutions for the Windows fonts the windows ask for, and Qt's own texts in Traditional
/// Chinese.
void initialiseApplication();
/// Loads Qt's Traditional Chinese translation (once); false when it is not installed.
bool installQtTranslation();

/// Runs the program on two connection settings: creates the maintenance window, which
/// connects and opens its lists, then the hidden query dialog, shows the maintenance window
/// and runs the message loop until it closes. Returns the exit code: 0 after a normal end,
/// 1 when a connection fails (after the "Application Error" box).
int runProgram(const db::ConnectionParams& company, const db::ConnectionParams& system);
/// The same on the settings as read at start-up: when the company connection fails and the
/// settings have no stored password, the error box first says so and how to store one.
int runProgram(const StartupSettings& settings);

/// The sentence that goes before a failed connection's message when no password is stored.
QString noStoredPasswordHint();

/// The whole program: reads the connection settings, then runs it.
int runApplication();

} // namespace shell
