#include "shell/SettingsTool.h"

#include "db/Connection.h"
#include "sitecheck/SiteCheck.h"
#include "shell/ConnectionString.h"
#include "shell/CredentialStore.h"
#include "shell/SettingsFile.h"

#include <QCommandLineParser>
#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdio>
#include <iostream>
#include <string>

#ifdef Q_OS_WIN
#include <io.h>
#include <windows.h>
#else
#include <termios.h>
#include <unistd.h>
#endif

namespace shell {

namespace {

QString programVersion()
{
    return QStringLiteral(KXTRM_VERSION);
}

constexpr int exitFailure = 1;
constexpr int exitUsage = 2;

bool stdinIsTerminal()
{
#ifdef Q_OS_WIN
    return _isatty(_fileno(stdin)) != 0;
#else
    return isatty(STDIN_FILENO) != 0;
#endif
}

/// Turns the terminal's echo off while it lives, so a typed password is not shown.
class EchoOff {
public:
    EchoOff()
    {
#ifdef Q_OS_WIN
        m_handle = GetStdHandle(STD_INPUT_HANDLE);
        m_active = GetConsoleMode(m_handle, &m_mode) &&
                   SetConsoleMode(m_handle, m_mode & ~DWORD(ENABLE_ECHO_INPUT));
#else
        m_active = tcgetattr(STDIN_FILENO, &m_saved) == 0;
        if (m_active) {
            termios silent = m_saved;
            silent.c_lflag &= ~tcflag_t(ECHO);
            m_active = tcsetattr(STDIN_FILENO, TCSAFLUSH, &silent) == 0;
        }
#endif
    }
    ~EchoOff()
    {
        if (!m_active)
            return;
#ifdef Q_OS_WIN
        SetConsoleMode(m_handle, m_mode);
#else
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &m_saved);
#endif
    }
    EchoOff(const EchoOff&) = delete;
    EchoOff& operator=(const EchoOff&) = delete;

private:
    bool m_active = false;
#ifdef Q_OS_WIN
    HANDLE m_handle = nullptr;
    DWORD m_mode = 0;
#else
    termios m_saved{};
#endif
};

/// One line of standard input without its line end; nothing at the end of input.
std::optional<QString> readLine()
{
#ifdef Q_OS_WIN
    // Typed at a console: read as the console's own wide characters, whatever its code page.
    const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    DWORD mode = 0;
    if (GetConsoleMode(input, &mode)) {
        std::wstring line;
        wchar_t c = 0;
        DWORD read = 0;
        bool ended = false;
        while (ReadConsoleW(input, &c, 1, &read, nullptr) && read == 1) {
            if (c == L'\n') {
                ended = true;
                break;
            }
            line.push_back(c);
        }
        if (!ended && line.empty())
            return std::nullopt;
        if (!line.empty() && line.back() == L'\r')
            line.pop_back();
        return QString::fromStdWString(line);
    }
#endif
    std::string line;
    if (!std::getline(std::cin, line))
        return std::nullopt;
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
#ifdef Q_OS_WIN
    // Piped text comes as UTF-8, as PowerShell 7 and the programs of today write it.
    return QString::fromUtf8(line.data(), qsizetype(line.size()));
#else
    return QString::fromLocal8Bit(line.data(), qsizetype(line.size()));
#endif
}

QString usage()
{
    return QStringLiteral(
               "Usage: kxtrm-settings <command> [options]\n"
               "\n"
               "Shows and changes the connection settings of kxtrm (the company and the system\n"
               "database) in this user's settings file\n"
               "  %1\n"
               "or, with --system-wide, in the file for every user of this computer\n"
               "  %3\n"
               "which kxtrm reads only for a user who has no file of their own.\n"
               "Passwords are kept in the platform's credential store, never in those files.\n"
               "\n"
               "Commands:\n"
               "  show       Show which settings file is in force, both settings, the command\n"
               "             time limit and whether a password is stored.\n"
               "  set        Change the settings; the options below say what changes:\n"
               "               --system-wide       write the file for every user of this\n"
               "                                   computer (needs an administrator's rights);\n"
               "                                   without it, this user's own file\n"
               "               --provider <name>   SQLOLEDB.1 (SQL Server), PostgreSQL or SQLite\n"
               "               --server <name>     Data Source: the server (SQL Server: host,\n"
               "                                   host,port or host\\instance; PostgreSQL: host "
               "or\n"
               "                                   host:port; SQLite: the databases' folder)\n"
               "               --user <name>       User ID: the login name (PostgreSQL: empty\n"
               "                                   for the operating-system user)\n"
               "               --integrated-security\n"
               "                                   SQL Server: Windows sign-in (Integrated\n"
               "                                   Security=SSPI) in place of User ID; no\n"
               "                                   password is stored or asked (--user ends it)\n"
               "               --company <name>    Initial Catalog of the company database (A01)\n"
               "               --system <name>     Initial Catalog of the system database "
               "(REDOZO)\n"
               "               --driver <name>     SQL Server ODBC driver (empty: the first "
               "found)\n"
               "               --trust-server-certificate <yes|no>\n"
               "                                   SQL Server: accept a self-signed certificate\n"
               "               --command-timeout <seconds>\n"
               "                                   how long a statement may run before it is\n"
               "                                   cancelled, 1 to 3600 (CommandTimeout; %2 when\n"
               "                                   not set)\n"
               "             Server, user and catalog names must not hold ; = { } or control\n"
               "             characters, and no value may hold a password.\n"
               "  password   Store the password of the configured server and user; it is read\n"
               "             without echo from the terminal, or as one line from standard input:\n"
               "               --stdin             read standard input even from a terminal\n"
               "               --delete            remove the stored password instead\n"
               "               --all               with --delete: every password kxtrm-settings\n"
               "                                   stored for this user, whatever the settings\n"
               "               --system-wide       Windows: for every user of this computer\n"
               "                                   (DPAPI, machine scope; needs an\n"
               "                                   administrator's rights); kxtrm takes the\n"
               "                                   user's own password first\n"
               "  import FILE\n"
               "             Check the settings file FILE as kxtrm reads its own and, when it\n"
               "             is valid, write its settings to this user's file or, with\n"
               "             --system-wide, to the file for every user of this computer (as\n"
               "             \"set --system-wide\" does; the installers use this). Nothing\n"
               "             changes when FILE is refused.\n"
               "  test       Connect to both databases and report the result.\n"
               "  check      Try every operation of the program on both databases and report\n"
               "             what was checked, the result (ok, problem, could not check) and\n"
               "             the evidence; exit code 0 only when nothing is a problem. Its\n"
               "             writes happen inside a transaction that is rolled back.\n"
               "               --json              print the report as one JSON object\n"
               "\n"
               "Options:\n"
               "  -h, --help   Show this help.\n"
               "  --version    Show the version of kxtrm-settings.\n")
        .arg(QDir::toNativeSeparators(SettingsFile::path()))
        .arg(db::ConnectionParams::defaultCommandTimeout)
        .arg(QDir::toNativeSeparators(SettingsFile::path(SettingsScope::SystemWide)));
}

/// Why a server, user or catalog name cannot go into a connection setting, or nothing. The
/// program's connection strings give these names to the drivers, where ";", "=" and braces
/// would start another part.
std::optional<QString> badNameCharacter(const QString& name)
{
    for (const QChar c : name) {
        if (c == u';' || c == u'=' || c == u'{' || c == u'}')
            return QStringLiteral("\"%1\"").arg(c);
        if (c.category() == QChar::Other_Control)
            return QStringLiteral("a control character (U+%1)")
                .arg(QString::number(c.unicode(), 16).toUpper().rightJustified(4, u'0'));
    }
    return std::nullopt;
}

} // namespace

SettingsTool::SettingsTool()
    : m_out(stdout)
    , m_err(stderr)
{
}

int SettingsTool::fail(const QString& message)
{
    m_err << "kxtrm-settings: " << message << Qt::endl;
    return exitFailure;
}

int SettingsTool::usageError(const QString& message)
{
    fail(message + QStringLiteral(" (see kxtrm-settings --help)"));
    return exitUsage;
}

int SettingsTool::run(const QStringList& arguments)
{
    QCommandLineParser parser;
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")}, QString());
    const QCommandLineOption version(QStringLiteral("version"), QString());
    const QCommandLineOption provider(QStringLiteral("provider"), QString(), QStringLiteral("n"));
    const QCommandLineOption server(QStringLiteral("server"), QString(), QStringLiteral("n"));
    const QCommandLineOption user(QStringLiteral("user"), QString(), QStringLiteral("n"));
    const QCommandLineOption company(QStringLiteral("company"), QString(), QStringLiteral("n"));
    const QCommandLineOption system(QStringLiteral("system"), QString(), QStringLiteral("n"));
    const QCommandLineOption driver(QStringLiteral("driver"), QString(), QStringLiteral("n"));
    const QCommandLineOption trust(QStringLiteral("trust-server-certificate"), QString(),
                                   QStringLiteral("yes|no"));
    const QCommandLineOption commandTimeout(QStringLiteral("command-timeout"), QString(),
                                            QStringLiteral("seconds"));
    const QCommandLineOption fromStdin(QStringLiteral("stdin"), QString());
    const QCommandLineOption remove(QStringLiteral("delete"), QString());
    const QCommandLineOption all(QStringLiteral("all"), QString());
    const QCommandLineOption json(QStringLiteral("json"), QString());
    const QCommandLineOption systemWide(QStringLiteral("system-wide"), QString());
    const QCommandLineOption integrated(QStringLiteral("integrated-security"), QString());
    parser.addOptions({help, version, provider, server, user, company, system, driver, trust,
                       commandTimeout, fromStdin, remove, all, json, systemWide, integrated});
    if (!parser.parse(arguments)) {
        fail(parser.errorText() + QStringLiteral(" (see kxtrm-settings --help)"));
        return exitUsage;
    }
    if (parser.isSet(help)) {
        m_out << usage();
        return 0;
    }
    if (parser.isSet(version)) {
        m_out << "kxtrm-settings " << programVersion() << Qt::endl;
        return 0;
    }
    const QStringList positional = parser.positionalArguments();
    // A password typed in the wrong place is not echoed back.
    const QString given = containsPasswordKey(positional.join(u' '))
                              ? QStringLiteral("(a text that holds a password)")
                              : positional.join(u' ');
    const QString command = positional.value(0);
    // import names the file to import after the command; every other command stands alone.
    const qsizetype wanted = command == u"import" ? 2 : 1;
    if (positional.size() != wanted) {
        fail(positional.isEmpty() ? QStringLiteral("no command given")
             : wanted == 2 && positional.size() == 1
                 ? QStringLiteral("\"import\" needs the settings file to import")
                 : QStringLiteral("one command expected, got: ") + given);
        m_err << usage();
        return exitUsage;
    }

    const QList<QCommandLineOption> setOptions{provider, server, user,       company,       system,
                                               driver,   trust,  integrated, commandTimeout};
    QList<QCommandLineOption> allowed;
    if (command == u"set")
        allowed = setOptions + QList<QCommandLineOption>{systemWide};
    else if (command == u"password")
        allowed = {fromStdin, remove, all, systemWide};
    else if (command == u"check")
        allowed = {json};
    else if (command == u"import")
        allowed = {systemWide};
    else if (command != u"show" && command != u"test") {
        fail(QStringLiteral("unknown command \"%1\" (see kxtrm-settings --help)").arg(given));
        return exitUsage;
    }
    for (const QString& name : parser.optionNames()) {
        const bool ok = std::any_of(allowed.begin(), allowed.end(), [&](const auto& option) {
            return option.names().contains(name);
        });
        if (!ok) {
            fail(QStringLiteral("the option --%1 does not apply to \"%2\" (see kxtrm-settings "
                                "--help)")
                     .arg(name, command));
            return exitUsage;
        }
    }

    if (command == u"show")
        return show();
    if (command == u"set") {
        if (!std::any_of(setOptions.begin(), setOptions.end(),
                         [&](const auto& option) { return parser.isSet(option); })) {
            fail(QStringLiteral("\"set\" needs at least one option (see kxtrm-settings --help)"));
            return exitUsage;
        }
        if (parser.isSet(integrated) && parser.isSet(user)) {
            fail(QStringLiteral("--integrated-security signs in with the Windows account and "
                                "takes no --user; give one of them"));
            return exitUsage;
        }
        return set(parser,
                   parser.isSet(systemWide) ? SettingsScope::SystemWide : SettingsScope::User);
    }
    if (command == u"password") {
#ifndef Q_OS_WIN
        if (parser.isSet(systemWide)) {
            fail(QStringLiteral("--system-wide stores no password here: the system-wide settings "
                                "file holds none, and only Windows can keep one for all users "
                                "of a computer. Each user stores their own with \"kxtrm-settings "
                                "password\", or the site uses a login that needs none "
                                "(PostgreSQL without User ID: peer, trust or GSSAPI)."));
            return exitUsage;
        }
#endif
        if (parser.isSet(fromStdin) && parser.isSet(remove))
            return usageError(QStringLiteral("--stdin reads a password to store and --delete "
                                             "removes it; give one of them"));
        if (parser.isSet(all) && !parser.isSet(remove))
            return usageError(QStringLiteral("--all goes with --delete"));
        if (parser.isSet(all))
            return removeAllPasswords();
        return password(parser.isSet(fromStdin), parser.isSet(remove), parser.isSet(systemWide));
    }
    if (command == u"check")
        return check(parser.isSet(json));
    if (command == u"import")
        return importFile(positional.at(1), parser.isSet(systemWide) ? SettingsScope::SystemWide
                                                                     : SettingsScope::User);
    return test();
}

std::optional<StartupSettings> SettingsTool::current(QString* error) const
{
    const std::optional<SettingsScope> file = SettingsFile::inForce();
    if (!file)
        return SettingsFile::embeddedDefault();
    return SettingsFile::read(error, *file);
}

QString SettingsTool::source(const std::optional<SettingsScope>& file)
{
    if (!file)
        return QStringLiteral("the embedded default (no settings file)");
    return QDir::toNativeSeparators(SettingsFile::path(*file)) +
           (*file == SettingsScope::User ? QStringLiteral(" (this user's own)")
                                         : QStringLiteral(" (system-wide, for every user of this "
                                                          "computer)"));
}

QString SettingsTool::signIn(const db::ConnectionParams& params)
{
    if (params.provider == db::Provider::Sqlite)
        return QStringLiteral("none (SQLite)");
    if (params.integratedSecurity)
        return QStringLiteral("Windows sign-in (Integrated Security=SSPI): no password");
    if (params.user.isEmpty())
        return QStringLiteral("the operating-system user (no User ID): no password stored; the "
                              "server must let this user in (peer, trust or GSSAPI)");
    return QStringLiteral("User ID %1 with a password from the credential store").arg(params.user);
}

void SettingsTool::print(const StartupSettings& settings)
{
    m_out << SettingsFile::companyKey() << ": " << formatConnectionString(settings.company) << '\n'
          << SettingsFile::systemKey() << ": " << formatConnectionString(settings.system) << '\n'
          << "Command time limit: " << settings.company.commandTimeout << " s"
          << (settings.commandTimeoutGiven ? QStringLiteral(" (CommandTimeout)")
                                           : QStringLiteral(" (the default; CommandTimeout is "
                                                            "not set)"))
          << '\n'
          << "Sign-in: " << signIn(settings.company) << '\n';
}

int SettingsTool::show()
{
    const std::optional<SettingsScope> file = SettingsFile::inForce();
    const auto where = [](SettingsScope scope) {
        return QDir::toNativeSeparators(SettingsFile::path(scope));
    };
    m_out << "Settings in force: " << source(file) << '\n';
    if (file != SettingsScope::User)
        m_out << "This user's own settings file: " << where(SettingsScope::User)
              << " (not there)\n";
    if (file != SettingsScope::SystemWide)
        m_out << "System-wide settings file: " << where(SettingsScope::SystemWide)
              << (SettingsFile::exists(SettingsScope::SystemWide)
                      ? " (there, but not used while this user has a file of their own)\n"
                      : " (not there)\n");
    QString error;
    const std::optional<StartupSettings> settings = current(&error);
    if (!settings)
        return fail(error);
    print(*settings);
    if (!CredentialStore::needed(settings->company)) {
        m_out << "Password: none needed" << Qt::endl;
        printOtherPasswords(QString());
        m_out.flush();
        return 0;
    }
    const QString key = CredentialStore::keyFor(settings->company);
    printOtherPasswords(key);
    QString password;
    switch (CredentialStore().read(settings->company, &password, &error)) {
    case CredentialStore::Lookup::Found:
        m_out << "Password: stored in the credential store (key \"" << key << "\")" << Qt::endl;
        return 0;
    case CredentialStore::Lookup::FoundSystemWide:
        m_out << "Password: stored for every user of this computer (key \"" << key << "\")"
              << Qt::endl;
        return 0;
    case CredentialStore::Lookup::NotFound:
        m_out << "Password: not stored (key \"" << key
              << "\"); store it with \"kxtrm-settings password\"" << Qt::endl;
        return 0;
    case CredentialStore::Lookup::Failed:
        break;
    }
    m_out << "Password: unknown" << Qt::endl;
    return fail(error);
}

int SettingsTool::set(const QCommandLineParser& parser, SettingsScope scope)
{
    // Every value is checked before anything else, so that no message repeats a password.
    for (const QString& name : parser.optionNames()) {
        if (containsPasswordKey(parser.value(name)))
            return usageError(QStringLiteral("--%1: ").arg(name) + passwordRefusal());
    }
    for (const char16_t* name : {u"server", u"user", u"company", u"system"}) {
        const QString option = QString::fromUtf16(name);
        const std::optional<QString> bad = badNameCharacter(parser.value(option));
        if (parser.isSet(option) && bad)
            return usageError(QStringLiteral("--%1 must not hold %2: names of servers, users and "
                                             "catalogs cannot hold ; = { } or control characters")
                                  .arg(option, *bad));
    }
    std::optional<int> commandTimeout;
    if (parser.isSet(QStringLiteral("command-timeout"))) {
        QString message;
        commandTimeout = SettingsFile::parseCommandTimeout(
            parser.value(QStringLiteral("command-timeout")), &message);
        if (!commandTimeout)
            return usageError(QStringLiteral("--command-timeout: ") + message);
    }
    const auto value = [&](const QString& name) {
        return parser.value(name).trimmed();
    };
    std::optional<db::Provider> provider;
    if (parser.isSet(QStringLiteral("provider"))) {
        provider = providerFromName(value(QStringLiteral("provider")));
        if (!provider)
            return usageError(QStringLiteral("unknown provider \"%1\"; use SQLOLEDB.1 (SQL "
                                             "Server), PostgreSQL or SQLite")
                                  .arg(value(QStringLiteral("provider"))));
    }
    std::optional<bool> trust;
    if (parser.isSet(QStringLiteral("trust-server-certificate"))) {
        const QString text = value(QStringLiteral("trust-server-certificate")).toLower();
        if (text != u"yes" && text != u"no")
            return usageError(QStringLiteral("--trust-server-certificate takes yes or no"));
        trust = text == u"yes";
    }

    QString error;
    StartupSettings settings;
    std::optional<db::ConnectionParams> before;
    // The user's new file starts as a copy of the system-wide one, so that it changes only
    // what is given; the system-wide file never starts from a user's.
    const std::optional<SettingsScope> from =
        SettingsFile::exists(scope) ? std::optional(scope)
        : scope == SettingsScope::User && SettingsFile::exists(SettingsScope::SystemWide)
            ? std::optional(SettingsScope::SystemWide)
            : std::nullopt;
    if (from) {
        std::optional<StartupSettings> existing = SettingsFile::read(&error, *from);
        if (!existing)
            return fail(error + QStringLiteral("\nNothing was changed; fix or delete %1 first.")
                                    .arg(QDir::toNativeSeparators(SettingsFile::path(*from))));
        settings = *existing;
        // Only this user's own file has passwords of this user's behind it.
        if (*from == SettingsScope::User)
            before = existing->company;
    } else {
        // A new file starts from the defaults: SQL Server and the two default catalogs.
        settings.company.catalog = SettingsFile::defaultCompanyCatalog();
        settings.system.catalog = SettingsFile::defaultSystemCatalog();
    }

    db::ConnectionParams& params = settings.company;
    if (provider)
        params.provider = *provider;
    if (parser.isSet(QStringLiteral("server")))
        params.server = value(QStringLiteral("server"));
    if (parser.isSet(QStringLiteral("user"))) {
        params.user = value(QStringLiteral("user"));
        params.integratedSecurity = false;
    }
    if (parser.isSet(QStringLiteral("integrated-security"))) {
        params.integratedSecurity = true;
        params.user.clear();
    }
    if (parser.isSet(QStringLiteral("driver")))
        params.driver = value(QStringLiteral("driver"));
    if (trust)
        params.trustServerCertificate = *trust;
    // A relative folder would depend on where kxtrm is started from.
    if (params.provider == db::Provider::Sqlite && !params.server.isEmpty())
        params.server = QDir::cleanPath(QDir(params.server).absolutePath());
    if (parser.isSet(QStringLiteral("company")))
        params.catalog = value(QStringLiteral("company"));
    if (commandTimeout) {
        params.commandTimeout = *commandTimeout;
        settings.commandTimeoutGiven = true;
    }
    const QString systemCatalog = parser.isSet(QStringLiteral("system"))
                                      ? value(QStringLiteral("system"))
                                      : settings.system.catalog;
    settings.system = params;
    settings.system.catalog = systemCatalog;

    if (!SettingsFile::write(settings, &error, scope))
        return fail(error + QStringLiteral("\nNothing was changed."));
    m_out << "Saved to " << source(scope) << ":\n";
    print(settings);
    // A password left under the old login's key would stay readable by whoever uses this
    // account, long after the login was changed.
    // Windows sign-in on the same server keeps the login's password for a later --user.
    const bool sameLoginKept = params.integratedSecurity && before &&
                               before->provider == params.provider &&
                               before->server == params.server;
    if (before && !sameLoginKept && CredentialStore::needed(*before) &&
        CredentialStore::keyFor(*before) != CredentialStore::keyFor(params)) {
        const QString oldKey = CredentialStore::keyFor(*before);
        if (CredentialStore().remove(*before, &error))
            m_out << "The password stored for the former login (key \"" << oldKey
                  << "\") was removed from the credential store.\n";
        else
            m_err << "kxtrm-settings: " << error << '\n';
    }
    if (from && *from != scope)
        m_out << "It began as a copy of " << source(from)
              << "; from now on this user's own file is used instead.\n";
    if (scope == SettingsScope::SystemWide && SettingsFile::exists(SettingsScope::User))
        m_out << "This user has a settings file of their own ("
              << QDir::toNativeSeparators(SettingsFile::path()) << "), which kxtrm uses for "
              << "them instead.\n";
    if (CredentialStore::needed(params))
        m_out << "Store or change the password with \"kxtrm-settings password\".\n";
    m_out.flush();
    return 0;
}

void SettingsTool::printOtherPasswords(const QString& current)
{
    QStringList others = CredentialStore().storedKeys();
    others.removeAll(current);
    if (others.isEmpty())
        return;
    m_out << "Other passwords stored by kxtrm-settings for this user: "
          << others.join(QStringLiteral(", "))
          << " (remove them with \"kxtrm-settings password --delete --all\")\n";
}

int SettingsTool::removeAllPasswords()
{
    const CredentialStore store;
    QStringList keys = store.storedKeys();
    // The password of the settings in force, also when it was stored before the list was kept.
    QString error;
    if (const std::optional<StartupSettings> settings = current(&error);
        settings && CredentialStore::needed(settings->company) &&
        !keys.contains(CredentialStore::keyFor(settings->company)))
        keys << CredentialStore::keyFor(settings->company);
    bool ok = true;
    for (const QString& key : keys) {
        if (store.removeKey(key, &error)) {
            m_out << "Password removed from the credential store (key \"" << key << "\").\n";
        } else {
            ok = false;
            m_err << "kxtrm-settings: " << error << '\n';
        }
    }
    if (keys.isEmpty())
        m_out << "No password of kxtrm-settings is stored for this user.\n";
    m_out.flush();
    return ok ? 0 : exitFailure;
}

int SettingsTool::importFile(const QString& file, SettingsScope scope)
{
    QString error;
    std::optional<StartupSettings> settings = SettingsFile::readAt(file, &error);
    if (!settings)
        return fail(error + QStringLiteral("\nNothing was changed."));
    settings->file = scope;
    if (!SettingsFile::write(*settings, &error, scope))
        return fail(error + QStringLiteral("\nNothing was changed."));
    m_out << "Imported " << QDir::toNativeSeparators(file) << " to " << source(scope) << ":\n";
    print(*settings);
    m_out.flush();
    return 0;
}

int SettingsTool::password(bool fromStdin, bool remove, bool systemWide)
{
    // The password for every user belongs to the login the system-wide file names.
    const std::optional<SettingsScope> file =
        systemWide && SettingsFile::exists(SettingsScope::SystemWide)
            ? std::optional(SettingsScope::SystemWide)
            : SettingsFile::inForce();
    if (!file)
        return fail(QStringLiteral("there is no settings file; the embedded default needs no "
                                   "password (use \"kxtrm-settings set\" first)"));
    QString error;
    const std::optional<StartupSettings> settings = SettingsFile::read(&error, *file);
    if (!settings)
        return fail(error);
    const db::ConnectionParams& params = settings->company;
    if (params.provider == db::Provider::Sqlite)
        return fail(QStringLiteral("SQLite needs no password"));
    if (params.integratedSecurity)
        return fail(QStringLiteral("Windows sign-in (Integrated Security=SSPI) needs no "
                                   "password; to sign in with a SQL Server login instead, set it "
                                   "with \"kxtrm-settings set --user <name>\" first"));
    if (params.user.isEmpty())
        return fail(QStringLiteral("no User ID is set: kxtrm signs in as the operating-system "
                                   "user, with no stored password; for a login with a password, "
                                   "set it with \"kxtrm-settings set --user <name>\" first"));
    const QString key = CredentialStore::keyFor(params);
    const CredentialStore store;
#ifdef Q_OS_WIN
    const QString place = systemWide ? QStringLiteral("the store for every user of this computer")
                                     : QStringLiteral("the credential store");
#else
    Q_UNUSED(systemWide);
    const QString place = QStringLiteral("the credential store");
#endif
    const auto removeStored = [&] {
#ifdef Q_OS_WIN
        if (systemWide)
            return store.removeSystemWide(params, &error);
#endif
        return store.remove(params, &error);
    };
    const auto writeStored = [&](const QString& password) {
#ifdef Q_OS_WIN
        if (systemWide)
            return store.writeSystemWide(params, password, &error);
#endif
        return store.write(params, password, &error);
    };
    if (remove) {
        if (!removeStored())
            return fail(error);
        m_out << "Password removed from " << place << " (key \"" << key << "\")." << Qt::endl;
        return 0;
    }

    std::optional<QString> password;
    if (fromStdin || !stdinIsTerminal()) {
        password = readLine();
        if (!password)
            return fail(QStringLiteral("no password on standard input"));
    } else {
        const auto prompt = [&](const QString& text) {
            m_err << text << Qt::flush;
            const EchoOff echoOff;
            std::optional<QString> line = readLine();
            m_err << Qt::endl;
            return line;
        };
        password =
            prompt(QStringLiteral("Password for %1 on %2: ").arg(params.user, params.server));
        if (password && !password->isEmpty()) {
            const std::optional<QString> again = prompt(QStringLiteral("Again: "));
            if (again != password)
                return fail(QStringLiteral("the two passwords differ; nothing was stored"));
        }
    }
    if (!password || password->isEmpty())
        return fail(QStringLiteral("the password is empty; nothing was stored (use --delete to "
                                   "remove a stored password)"));
    if (!writeStored(*password))
        return fail(error);
    m_out << "Password stored in " << place << " (key \"" << key << "\")." << Qt::endl;
    return 0;
}

int SettingsTool::test()
{
    QString error;
    const std::optional<StartupSettings> settings = loadStartupSettings(&error);
    if (!settings)
        return fail(error);
    m_out << "Settings: " << source(settings->file) << '\n';
    bool allOk = true;
    const auto check = [&](const QString& name, const db::ConnectionParams& params) {
        db::Connection connection(name);
        const QString what =
            QStringLiteral("%1 (%2 on %3)")
                .arg(name, params.catalog, QDir::toNativeSeparators(params.server));
        if (connection.open(params)) {
            m_out << what << ": ok" << Qt::endl;
            return;
        }
        allOk = false;
        m_out << what << ": failed" << Qt::endl;
        m_err << "kxtrm-settings: " << what << ": " << connection.lastError() << Qt::endl;
    };
    check(SettingsFile::companyKey(), settings->company);
    check(SettingsFile::systemKey(), settings->system);
    return allOk ? 0 : exitFailure;
}

namespace {

QJsonObject describe(const db::ConnectionParams& params)
{
    QJsonObject object{{QStringLiteral("provider"), db::productName(params.provider)},
                       {QStringLiteral("server"), QDir::toNativeSeparators(params.server)},
                       {QStringLiteral("catalog"), params.catalog},
                       {QStringLiteral("user"), params.user}};
    if (params.integratedSecurity)
        object.insert(QStringLiteral("signIn"), QStringLiteral("Windows sign-in"));
    if (!params.driver.isEmpty())
        object.insert(QStringLiteral("driver"), params.driver);
    if (params.viaOdbc)
        object.insert(QStringLiteral("viaOdbc"), true);
    return object;
}

} // namespace

int SettingsTool::check(bool json)
{
    QString error;
    const std::optional<StartupSettings> settings = loadStartupSettings(&error);
    if (!settings)
        return fail(error);
    if (!json)
        m_out << "Settings: " << source(settings->file) << '\n'
              << "Sign-in: " << signIn(settings->company) << "\n\n"
              << sitecheck::promise() << Qt::endl
              << Qt::endl;
    const sitecheck::Report report = sitecheck::runSiteCheck(settings->company, settings->system);
    if (json) {
        const QJsonObject context{
            {QStringLiteral("promise"), sitecheck::promise()},
            {QStringLiteral("company"), describe(settings->company)},
            {QStringLiteral("system"), describe(settings->system)},
            {QStringLiteral("commandTimeout"), settings->company.commandTimeout},
            {QStringLiteral("settings"), source(settings->file)},
            {QStringLiteral("settingsFile"),
             settings->file
                 ? QJsonValue(QDir::toNativeSeparators(SettingsFile::path(*settings->file)))
                 : QJsonValue()}};
        m_out << QJsonDocument(report.json(context)).toJson(QJsonDocument::Indented);
    } else {
        m_out << report.table();
        m_out << Qt::endl
              << (report.hasProblem() ? QStringLiteral("Problems found: see the lines marked "
                                                       "\"problem\".")
                                      : QStringLiteral("No problem found."))
              << Qt::endl;
    }
    m_out.flush();
    return report.hasProblem() ? exitFailure : 0;
}

} // namespace shell
