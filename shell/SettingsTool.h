#pragma once

#include "shell/ConnectionSettings.h"
#include "shell/ConsoleOutput.h"

#include <QString>
#include <QStringList>
#include <QTextStream>

#include <optional>

class QCommandLineParser;

namespace shell {

/// kxtrm-settings, the administrator's command-line tool: shows, sets and tests the two
/// connection settings and stores their password in the credential store.
class SettingsTool {
public:
    SettingsTool();

    /// Runs the command in `arguments` (the program name first); returns the exit code.
    int run(const QStringList& arguments);

private:
    int show();
    int set(const QCommandLineParser& parser, SettingsScope scope);
    int removeAllPasswords();
    /// Names the passwords stored for this user under keys other than `current`.
    void printOtherPasswords(const QString& current);
    int importFile(const QString& file, SettingsScope scope);
    int password(bool fromStdin, bool remove, bool systemWide);
    int test();
    int check(bool json);
    /// Creates the two databases of the settings from the schema scripts.
    int create(bool systemWide);
    int createSqlite(const StartupSettings& settings);
    int createOnServer(const StartupSettings& settings);

    /// The settings in the file in force, or the embedded default when there is no file.
    std::optional<StartupSettings> current(QString* error) const;
    /// Where settings come from, as a line of the tool says it: the file's path and whose.
    static QString source(const std::optional<SettingsScope>& file);
    /// How a setting signs in, for show and check.
    static QString signIn(const db::ConnectionParams& params);
    /// The Encrypt of a setting and what it does, for show.
    static QString encryption(const db::ConnectionParams& params);
    /// The authorities a server's certificate is checked against, for show.
    static QString authorities(const db::ConnectionParams& params);
    void print(const StartupSettings& settings);
    int fail(const QString& message);
    /// fail() for a mistake on the command line: exit code 2.
    int usageError(const QString& message);

    // Every word of the tool goes through these: the devices before the streams that flush
    // into them when they go.
    ConsoleOutput m_outDevice{1};
    ConsoleOutput m_errDevice{2};
    QTextStream m_out{&m_outDevice};
    QTextStream m_err{&m_errDevice};
};

} // namespace shell
