#pragma once

#include "db/ConnectionParams.h"
#include "forms/UKXTRM.h"
#include "shell/ConnectionSettings.h"

#include <memory>

namespace shell {

/// Settings that every run needs before its first window: the widget style, the font
/// substitutions for the Windows fonts the windows ask for, and Qt's own texts in Traditional
/// Chinese.
void initialiseApplication();
/// Loads Qt's Traditional Chinese translation (once); false when it is not installed.
bool installQtTranslation();

/// The windows of a started program, or why it could not start.
struct StartedProgram {
    /// The maintenance window (FKXTRM, unless another window is already the program's), with
    /// its query dialog; null when a connection failed.
    std::unique_ptr<TFKXTRM> window;
    QString failure;
    /// Whether the company connection was open when the start failed.
    bool companyConnected = false;
};

/// Starts the program's windows on two connection settings, in the program's order: the
/// maintenance window connects the company database, opens its main list and connects the
/// system database; then the hidden query dialog reads its field list; then the maintenance
/// window is shown. A failed connection leaves no window behind.
StartedProgram startProgram(const db::ConnectionParams& company,
                            const db::ConnectionParams& system);

/// Runs the program on two connection settings: starts it, then runs the message loop until
/// the maintenance window closes. Returns the exit code: 0 after a normal end,
/// 1 when a connection fails (after the "Application Error" box).
int runProgram(const db::ConnectionParams& company, const db::ConnectionParams& system);
/// The same on the settings as read at start-up: when the company connection fails because
/// the server wants a password and the settings have none stored, the error box says so and
/// how to store one, after the connection's own error.
int runProgram(const StartupSettings& settings);

/// The sentence that follows a failed connection's message when no password is stored.
QString noStoredPasswordHint();
/// Whether a failed connection's message says that the server refused the login for want of
/// a password (or for a wrong one), as `provider`'s server or client library puts it.
bool refusedForPassword(const QString& message, db::Provider provider);

/// The whole program: reads the connection settings, then runs it.
int runApplication();

} // namespace shell
