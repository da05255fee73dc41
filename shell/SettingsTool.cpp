#include "shell/SettingsTool.h"

#include "db/Connection.h"
#include "db/FailureKind.h"
#include "db/Schema.h"
#include "db/backends/ConnectionSecurity.h"
#include "db/backends/SettingRules.h"
#include "sitecheck/FilePrivacy.h"
#include "sitecheck/SiteCheck.h"
#include "shell/ConnectionString.h"
#include "shell/CredentialStore.h"
#include "shell/FailureAdvice.h"
#include "shell/SettingsFile.h"

#include <QCommandLineParser>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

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
               "用法：kxtrm-settings <命令> [選項]\n"
               "\n"
               "顯示並修改 kxtrm "
               "的連線設定（公司資料庫與系統資料庫）。設定寫在這個使用者的設定檔\n"
               "  %1\n"
               "或者（加 --system-wide）寫在這部電腦每個使用者共用的設定檔\n"
               "  %3\n"
               "只有自己沒有設定檔的使用者，kxtrm 才會讀取共用的那一個。\n"
               "密碼存在平台的憑證儲存區，從不寫進這些檔案。\n"
               "Company 與 System 兩個設定必須指向同一個伺服器與使用者，只有資料庫\n"
               "（Initial Catalog）可以不同；set 一次寫入兩者。\n"
               "\n"
               "命令：\n"
               "  show       顯示使用中的設定檔、兩個設定、命令時間限制，以及是否已存入密碼。\n"
               "  set        修改設定；以下選項指定要改的項目：\n"
               "               --system-wide       寫入這部電腦每個使用者共用的設定檔（需要系統\n"
               "                                   管理員的權限）；不加時寫入這個使用者自己的\n"
               "               --provider <name>   SQLOLEDB.1（SQL Server）、PostgreSQL 或 "
               "SQLite；\n"
               "                                   換提供者時必須一併給 --server\n"
               "               --server <name>     Data Source：伺服器（SQL "
               "Server：host、host,port\n"
               "                                   或 host\\instance；PostgreSQL：host 或\n"
               "                                   host:port，IPv6 寫成 [::1]:5432；SQLite：\n"
               "                                   資料庫檔案所在資料夾的完整路徑）\n"
               "               --user <name>       User ID：登入名稱（PostgreSQL：空白表示作業\n"
               "                                   系統的使用者）\n"
               "               --integrated-security\n"
               "                                   SQL Server：以 Windows 帳戶登入（Integrated\n"
               "                                   Security=SSPI），不用 User ID，也不存密碼\n"
               "                                   （--user 會結束它）\n"
               "               --company <name>    公司資料庫的 Initial Catalog（A01）\n"
               "               --system <name>     系統資料庫的 Initial Catalog（REDOZO）\n"
               "               --driver <name>     SQL Server 的 ODBC "
               "驅動程式（空白：第一個找到的）\n"
               "               --trust-server-certificate <yes|no>\n"
               "                                   SQL "
               "Server：加密但不驗證伺服器的憑證（自簽的憑證）\n"
               "               --encrypt <mandatory|optional|strict>\n"
               "                                   連線的加密（Encrypt）：mandatory "
               "加密並驗證伺服器\n"
               "                                   的憑證與主機名稱（set 沒有指定時寫入這個）；\n"
               "                                   optional 伺服器提供時才加密，不驗證；strict "
               "為\n"
               "                                   TDS 8.0（Microsoft 的 ODBC Driver 18）\n"
               "               --ca-file <file>    CAFile：驗證伺服器憑證用的憑證機構 PEM "
               "檔（空白：\n"
               "                                   系統信任的憑證機構）"
               "               --command-timeout <seconds>\n"
               "                                   一個命令最多可執行幾秒，超過就取消，1 到 3600\n"
               "                                   （CommandTimeout；沒設定時為 %2）\n"
               "             伺服器、使用者與資料庫名稱不可含有 ; = { } 或控制字元，任何值都不可\n"
               "             含有密碼。\n"
               "  password   存入設定中伺服器與使用者的密碼；在終端機上不回顯地讀取，或從標準\n"
               "             輸入讀取一行：\n"
               "               --stdin             即使在終端機上也從標準輸入讀取\n"
               "               --delete            改為刪除已存的密碼\n"
               "               --all               與 --delete 一起：刪除 kxtrm-settings 為這個\n"
               "                                   使用者存過的每一個密碼，不論設定為何\n"
               "               --system-wide       Windows：為這部電腦的每個使用者存入（DPAPI，\n"
               "                                   電腦範圍；需要系統管理員的權限）；kxtrm 先用\n"
               "                                   使用者自己的密碼\n"
               "  import FILE\n"
               "             以 kxtrm 讀取自己設定檔的方式檢查設定檔 FILE；有效時把它的設定寫入\n"
               "             這個使用者的設定檔，或（加 "
               "--system-wide）寫入每個使用者共用的設定檔\n"
               "             （與 \"set --system-wide\" 相同；安裝程式使用它）。FILE 被拒絕時\n"
               "             什麼都不改。\n"
               "  test       連線到兩個資料庫並報告結果。\n"
               "  create     依 kxtrm 的資料庫腳本建立設定中的兩個資料庫：SQLite "
               "在設定的資料夾中\n"
               "             建立兩個資料庫檔案（資料夾必須已存在）；PostgreSQL 與 SQL Server 在\n"
               "             已存在的空資料庫中建立資料表。已有的檔案或資料表一律不動，什麼都\n"
               "             不建立；失敗時不留下建了一半的資料庫。\n"
               "               --system-wide       使用每個使用者共用的設定檔\n"
               "  check      在兩個資料庫上試做程式的每一項操作，報告檢查了什麼、結果（正常、\n"
               "             有問題、無法檢查、警告）與依據；只有沒有問題時結束代碼才是 0。它的\n"
               "             寫入都在一個最後會復原的交易中進行。\n"
               "               --json              以一個 JSON 物件輸出報告\n"
               "\n"
               "選項：\n"
               "  -h, --help   顯示這份說明。\n"
               "  --version    顯示 kxtrm-settings 的版本。\n"
               "\n"
               "結束代碼：0 成功，1 失敗，2 命令列有誤。\n")
        .arg(QDir::toNativeSeparators(SettingsFile::path()))
        .arg(db::ConnectionParams::defaultCommandTimeout)
        .arg(QDir::toNativeSeparators(SettingsFile::path(SettingsScope::SystemWide)));
}

/// The first control character of `text`, as a message names it, or nothing. The settings
/// file keeps no such character: a person cannot see it there.
std::optional<QString> controlCharacter(const QString& text)
{
    for (const QChar c : text) {
        if (c.category() == QChar::Other_Control)
            return QStringLiteral("控制字元（U+%1）")
                .arg(QString::number(c.unicode(), 16).toUpper().rightJustified(4, u'0'));
    }
    return std::nullopt;
}

/// Why a server, user or catalog name cannot go into a connection setting, or nothing. The
/// program's connection strings give these names to the drivers, where ";", "=" and braces
/// would start another part.
std::optional<QString> badNameCharacter(const QString& name)
{
    for (const QChar c : name) {
        if (c == u';' || c == u'=' || c == u'{' || c == u'}')
            return QStringLiteral("\"%1\"").arg(c);
    }
    return controlCharacter(name);
}

const QString seeHelp = QStringLiteral("（請見 kxtrm-settings --help）");

/// QCommandLineParser's own error in the tool's language: the option it names, and what is
/// wrong with it.
QString parserError(const QCommandLineParser& parser)
{
    if (!parser.unknownOptionNames().isEmpty())
        return QStringLiteral("不明的選項 '%1'").arg(parser.unknownOptionNames().first());
    static const QRegularExpression quotedOption(QStringLiteral("'([^']*)'"));
    const QRegularExpressionMatch match = quotedOption.match(parser.errorText());
    const QString option = match.hasMatch() ? match.captured(1) : QString();
    if (parser.errorText().startsWith(QLatin1String("Missing value")))
        return QStringLiteral("選項 '%1' 後面缺少值").arg(option);
    if (parser.errorText().startsWith(QLatin1String("Unexpected value")))
        return QStringLiteral("選項 '%1' 不接受值").arg(option);
    return QStringLiteral("命令列有誤：") + parser.errorText();
}

} // namespace

SettingsTool::SettingsTool() = default;

int SettingsTool::fail(const QString& message)
{
    m_err << "kxtrm-settings: " << message << Qt::endl;
    return exitFailure;
}

int SettingsTool::usageError(const QString& message)
{
    fail(message + seeHelp);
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
    const QCommandLineOption encrypt(QStringLiteral("encrypt"), QString(),
                                     QStringLiteral("mandatory|optional|strict"));
    const QCommandLineOption caFile(QStringLiteral("ca-file"), QString(), QStringLiteral("file"));
    const QCommandLineOption commandTimeout(QStringLiteral("command-timeout"), QString(),
                                            QStringLiteral("seconds"));
    const QCommandLineOption fromStdin(QStringLiteral("stdin"), QString());
    const QCommandLineOption remove(QStringLiteral("delete"), QString());
    const QCommandLineOption all(QStringLiteral("all"), QString());
    const QCommandLineOption json(QStringLiteral("json"), QString());
    const QCommandLineOption systemWide(QStringLiteral("system-wide"), QString());
    const QCommandLineOption integrated(QStringLiteral("integrated-security"), QString());
    parser.addOptions({help, version, provider, server, user, company, system, driver, trust,
                       encrypt, caFile, commandTimeout, fromStdin, remove, all, json, systemWide,
                       integrated});
    if (!parser.parse(arguments))
        return usageError(parserError(parser));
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
                              ? QStringLiteral("（一段含有密碼的文字）")
                              : positional.join(u' ');
    const QString command = positional.value(0);
    // import names the file to import after the command; every other command stands alone.
    const qsizetype wanted = command == u"import" ? 2 : 1;
    if (positional.size() != wanted) {
        fail(positional.isEmpty() ? QStringLiteral("沒有給命令")
             : wanted == 2 && positional.size() == 1
                 ? QStringLiteral("\"import\" 需要要匯入的設定檔")
                 : QStringLiteral("只能給一個命令，卻給了：") + given);
        m_err << usage();
        return exitUsage;
    }

    const QList<QCommandLineOption> setOptions{provider, server,     user,          company,
                                               system,   driver,     trust,         encrypt,
                                               caFile,   integrated, commandTimeout};
    QList<QCommandLineOption> allowed;
    if (command == u"set")
        allowed = setOptions + QList<QCommandLineOption>{systemWide};
    else if (command == u"password")
        allowed = {fromStdin, remove, all, systemWide};
    else if (command == u"check")
        allowed = {json};
    else if (command == u"import" || command == u"create")
        allowed = {systemWide};
    else if (command != u"show" && command != u"test" && command != u"create")
        return usageError(QStringLiteral("不明的命令 \"%1\"").arg(given));
    for (const QString& name : parser.optionNames()) {
        const bool ok = std::any_of(allowed.begin(), allowed.end(), [&](const auto& option) {
            return option.names().contains(name);
        });
        if (!ok)
            return usageError(QStringLiteral("選項 --%1 不適用於 \"%2\"").arg(name, command));
    }

    if (command == u"show")
        return show();
    if (command == u"set") {
        if (!std::any_of(setOptions.begin(), setOptions.end(),
                         [&](const auto& option) { return parser.isSet(option); }))
            return usageError(QStringLiteral("\"set\" 至少需要一個選項"));
        if (parser.isSet(integrated) && parser.isSet(user))
            return usageError(QStringLiteral("--integrated-security 以 Windows 帳戶登入，不用 "
                                             "--user；請只給其中之一"));
        return set(parser,
                   parser.isSet(systemWide) ? SettingsScope::SystemWide : SettingsScope::User);
    }
    if (command == u"password") {
#ifndef Q_OS_WIN
        if (parser.isSet(systemWide))
            return usageError(
                QStringLiteral("--system-wide 在這裡不存密碼：共用的設定檔不含密碼，而只有 "
                               "Windows 能為一部電腦的所有使用者保存密碼。每個使用者以 "
                               "\"kxtrm-settings password\" 存入自己的密碼，或者網站改用不需要"
                               "密碼的登入（PostgreSQL 不設 User ID：peer、trust 或 GSSAPI）。"));
#endif
        if (parser.isSet(fromStdin) && parser.isSet(remove))
            return usageError(QStringLiteral("--stdin 讀入要存的密碼，--delete 刪除密碼；請只給"
                                             "其中之一"));
        if (parser.isSet(all) && !parser.isSet(remove))
            return usageError(QStringLiteral("--all 要與 --delete 一起使用"));
        if (parser.isSet(all))
            return removeAllPasswords();
        return password(parser.isSet(fromStdin), parser.isSet(remove), parser.isSet(systemWide));
    }
    if (command == u"check")
        return check(parser.isSet(json));
    if (command == u"create")
        return create(parser.isSet(systemWide));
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
        return QStringLiteral("內建預設（沒有設定檔）");
    return QDir::toNativeSeparators(SettingsFile::path(*file)) +
           (*file == SettingsScope::User ? QStringLiteral("（這個使用者自己的）")
                                         : QStringLiteral("（全電腦共用，這部電腦的每個使用者）"));
}

QString SettingsTool::signIn(const db::ConnectionParams& params)
{
    const db::SettingRules& rules = db::settingRules(params.provider);
    if (!rules.hasLogin)
        return QStringLiteral("無（%1）").arg(rules.productName);
    if (params.integratedSecurity)
        return QStringLiteral("Windows 登入（Integrated Security=SSPI）：不需要密碼");
    if (params.user.isEmpty())
        return QStringLiteral("作業系統的使用者（沒有 User ID）：不存密碼；伺服器必須讓這個使用者"
                              "登入（peer、trust 或 GSSAPI）");
    return QStringLiteral("User ID %1，密碼取自憑證儲存區").arg(params.user);
}

namespace {

// A folder with the system's separators, as `test` shows it.
QString shownConnectionString(db::ConnectionParams params)
{
    if (params.provider == db::Provider::Sqlite)
        params.server = QDir::toNativeSeparators(params.server);
    return formatConnectionString(params);
}

} // namespace

void SettingsTool::print(const StartupSettings& settings)
{
    m_out << SettingsFile::companyKey() << "：" << shownConnectionString(settings.company) << '\n'
          << SettingsFile::systemKey() << "：" << shownConnectionString(settings.system) << '\n'
          << "命令時間限制：" << settings.company.commandTimeout << " 秒"
          << (settings.commandTimeoutGiven ? QStringLiteral("（CommandTimeout）")
                                           : QStringLiteral("（預設值；沒有設定 CommandTimeout）"))
          << '\n';
    if (db::settingRules(settings.company.provider).encrypts)
        m_out << "加密：" << encryption(settings.company) << '\n'
              << "憑證機構：" << authorities(settings.company) << '\n';
    m_out << "登入方式：" << signIn(settings.company) << '\n';
}

QString SettingsTool::encryption(const db::ConnectionParams& params)
{
    switch (params.encryption) {
    case db::Encryption::Unset:
        break;
    case db::Encryption::Optional:
        return QStringLiteral("Optional：伺服器提供時才加密，不驗證伺服器");
    case db::Encryption::Mandatory:
        return params.trustServerCertificate
                   ? QStringLiteral("Mandatory：加密，但不驗證伺服器的憑證"
                                    "（TrustServerCertificate=yes）")
                   : QStringLiteral("Mandatory：加密，並驗證伺服器的憑證與主機名稱");
    case db::Encryption::Strict:
        return QStringLiteral("Strict：TDS 8.0 加密，並驗證伺服器的憑證與主機名稱");
    }
    return QStringLiteral("沒有設定 Encrypt：與舊版相同，由驅動程式決定，伺服器不驗證");
}

QString SettingsTool::authorities(const db::ConnectionParams& params)
{
    return params.caFile.isEmpty()
               ? QStringLiteral("系統信任的憑證機構（沒有設定 CAFile）")
               : QStringLiteral("CAFile %1").arg(QDir::toNativeSeparators(params.caFile));
}

int SettingsTool::show()
{
    const std::optional<SettingsScope> file = SettingsFile::inForce();
    const auto where = [](SettingsScope scope) {
        return QDir::toNativeSeparators(SettingsFile::path(scope));
    };
    m_out << "使用中的設定：" << source(file) << '\n';
    if (file != SettingsScope::User)
        m_out << "這個使用者自己的設定檔：" << where(SettingsScope::User) << "（不存在）\n";
    if (file != SettingsScope::SystemWide)
        m_out << "全電腦共用的設定檔：" << where(SettingsScope::SystemWide)
              << (SettingsFile::exists(SettingsScope::SystemWide)
                      ? QStringLiteral("（存在，但這個使用者有自己的設定檔時不使用）\n")
                      : QStringLiteral("（不存在）\n"));
    QString error;
    const std::optional<StartupSettings> settings = current(&error);
    if (!settings)
        return fail(error);
    print(*settings);
    if (!CredentialStore::needed(settings->company)) {
        m_out << "密碼：不需要" << Qt::endl;
        printOtherPasswords(QString());
        m_out.flush();
        return 0;
    }
    const QString key = CredentialStore::keyFor(settings->company);
    printOtherPasswords(key);
    QString password;
    switch (CredentialStore().read(settings->company, &password, &error)) {
    case CredentialStore::Lookup::Found:
        m_out << "密碼：已存在憑證儲存區（鍵 \"" << key << "\"）" << Qt::endl;
        return 0;
    case CredentialStore::Lookup::FoundSystemWide:
        m_out << "密碼：已為這部電腦的每個使用者存入（鍵 \"" << key << "\"）" << Qt::endl;
        return 0;
    case CredentialStore::Lookup::NotFound:
        m_out << "密碼：沒有存入（鍵 \"" << key << "\"）；請以「kxtrm-settings password」存入"
              << Qt::endl;
        return 0;
    case CredentialStore::Lookup::Failed:
        break;
    }
    m_out << "密碼：不明" << Qt::endl;
    return fail(error);
}

int SettingsTool::set(const QCommandLineParser& parser, SettingsScope scope)
{
    // Every value is checked before anything else, so that no message repeats a password.
    for (const QString& name : parser.optionNames()) {
        if (containsPasswordKey(parser.value(name)))
            return usageError(QStringLiteral("--%1: ").arg(name) + passwordRefusal());
    }
    if (const std::optional<QString> bad =
            controlCharacter(parser.value(QStringLiteral("driver"))))
        return usageError(QStringLiteral("--driver 不可含有 %1").arg(*bad));
    for (const char16_t* name : {u"server", u"user", u"company", u"system"}) {
        const QString option = QString::fromUtf16(name);
        const std::optional<QString> bad = badNameCharacter(parser.value(option));
        if (parser.isSet(option) && bad)
            return usageError(QStringLiteral("--%1 不可含有 %2：伺服器、使用者與資料庫的名稱不可"
                                             "含有 ; = { } 或控制字元")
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
            return usageError(QStringLiteral("不明的提供者 \"%1\"；請用 %2")
                                  .arg(value(QStringLiteral("provider")), knownProviderNames()));
    }
    std::optional<bool> trust;
    if (parser.isSet(QStringLiteral("trust-server-certificate"))) {
        const QString text = value(QStringLiteral("trust-server-certificate")).toLower();
        if (text != u"yes" && text != u"no")
            return usageError(QStringLiteral("--trust-server-certificate 只接受 yes 或 no"));
        trust = text == u"yes";
    }

    std::optional<db::Encryption> encryption;
    if (parser.isSet(QStringLiteral("encrypt"))) {
        encryption = encryptionFromName(value(QStringLiteral("encrypt")));
        if (!encryption)
            return usageError(QStringLiteral("--encrypt 只接受 mandatory、optional 或 strict"));
    }
    std::optional<QString> caFile;
    if (parser.isSet(QStringLiteral("ca-file"))) {
        // A relative path would depend on where kxtrm is started from: it is taken from here.
        const QString given = value(QStringLiteral("ca-file"));
        caFile = given.isEmpty() ? QString() : QDir::cleanPath(QDir(given).absolutePath());
        if (!caFile->isEmpty()) {
            if (const std::optional<QString> problem = caFileProblem(*caFile))
                return usageError(QStringLiteral("--ca-file: ") + *problem);
        }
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
            return fail(error + QStringLiteral("\n什麼都沒有改；請先修正或刪除 %1。")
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
    // A server is written in its provider's own form: the old one would mean something else
    // under the new provider (a host name taken as a folder, a port as another host).
    const bool serverGiven = parser.isSet(QStringLiteral("server"));
    if (provider && (*provider != params.provider || !from) && !serverGiven)
        return usageError(QStringLiteral("改用 %1 時請一併以 --server 指定伺服器：%2")
                              .arg(providerName(*provider), serverForm(*provider)));
    if (provider)
        params.provider = *provider;
    if (serverGiven)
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
    // Settings written from now on encrypt and verify unless told otherwise, also where the
    // file had no Encrypt before.
    const bool encryptionChosenHere = !encryption && params.encryption == db::Encryption::Unset;
    if (encryption)
        params.encryption = *encryption;
    else if (encryptionChosenHere)
        params.encryption = db::Encryption::Mandatory;
    if (caFile)
        params.caFile = *caFile;
    const db::SettingRules& rules = db::settingRules(params.provider);
    if (!rules.encrypts) {
        if (encryption || (caFile && !caFile->isEmpty()))
            return usageError(QStringLiteral("%1 的資料庫是檔案，不經網路，沒有 --encrypt 與 "
                                             "--ca-file")
                                  .arg(rules.productName));
        params.encryption = db::Encryption::Unset;
        params.caFile.clear();
    } else if (params.encryption == db::Encryption::Strict && !rules.strictEncryption) {
        return usageError(QStringLiteral("--encrypt strict 只適用於 SQL Server（Microsoft 的 ODBC "
                                         "Driver 18）；%1 請用 mandatory")
                              .arg(rules.productName));
    } else if (params.encryption == db::Encryption::Strict && params.trustServerCertificate) {
        return usageError(QStringLiteral("--encrypt strict 一定驗證伺服器的憑證，不能與 "
                                         "--trust-server-certificate yes 同時使用"));
    }
    // A folder is written as given: one that is not a full path (".", "C:kx") is refused
    // below, as kxtrm would refuse it, never turned into another folder.
    if (serverGiven) {
        if (const std::optional<QString> problem = serverProblem(params.provider, params.server))
            return usageError(QStringLiteral("--server: ") + *problem);
    }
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
        return fail(error + QStringLiteral("\n什麼都沒有改。"));
    m_out << "已存入 " << source(scope) << "：\n";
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
        bool wasStored = false;
        if (!CredentialStore().remove(*before, &error, &wasStored))
            m_err << "kxtrm-settings: " << error << '\n';
        else if (wasStored)
            m_out << "原本的登入存在憑證儲存區的密碼（鍵 \"" << oldKey << "\"）已刪除。\n";
    }
    if (encryptionChosenHere && rules.encrypts)
        m_out << "連線從現在起加密並驗證伺服器的憑證（Encrypt=Mandatory）；伺服器還沒有憑證時"
                 "，請見網站指南的「加密連線」，或以「kxtrm-settings set --encrypt optional」"
                 "暫時不加密。\n";
    if (from && *from != scope)
        m_out << "它以 " << source(from) << " 為底；從現在起這個使用者改用自己的設定檔。\n";
    if (scope == SettingsScope::SystemWide && SettingsFile::exists(SettingsScope::User))
        m_out << "這個使用者有自己的設定檔（" << QDir::toNativeSeparators(SettingsFile::path())
              << "），kxtrm 為他使用那一個。\n";
    if (CredentialStore::needed(params))
        m_out << (scope == SettingsScope::SystemWide
                      ? QStringLiteral("請以「kxtrm-settings password --system-wide」為每個使用者"
                                       "存入或更改密碼。\n")
                      : QStringLiteral("請以「kxtrm-settings password」存入或更改密碼。\n"));
    m_out.flush();
    return 0;
}

void SettingsTool::printOtherPasswords(const QString& current)
{
    QStringList others = CredentialStore().storedKeys();
    others.removeAll(current);
    if (others.isEmpty())
        return;
    m_out << "kxtrm-settings 為這個使用者存的其他密碼：" << others.join(QStringLiteral("、"))
          << "（以「kxtrm-settings password --delete --all」刪除）\n";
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
    bool anyRemoved = false;
    for (const QString& key : keys) {
        bool removed = false;
        if (!store.removeKey(key, &error, &removed)) {
            ok = false;
            m_err << "kxtrm-settings: " << error << '\n';
        } else if (removed) {
            anyRemoved = true;
            m_out << "已從憑證儲存區刪除密碼（鍵 \"" << key << "\"）。\n";
        }
    }
    if (ok && !anyRemoved)
        m_out << "kxtrm-settings 沒有為這個使用者存任何密碼。\n";
    m_out.flush();
    return ok ? 0 : exitFailure;
}

int SettingsTool::importFile(const QString& file, SettingsScope scope)
{
    QString error;
    std::optional<StartupSettings> settings = SettingsFile::readAt(file, &error);
    if (!settings)
        return fail(error + QStringLiteral("\n什麼都沒有改。"));
    settings->file = scope;
    if (!SettingsFile::write(*settings, &error, scope))
        return fail(error + QStringLiteral("\n什麼都沒有改。"));
    m_out << "已把 " << QDir::toNativeSeparators(file) << " 匯入 " << source(scope) << "：\n";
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
        return fail(QStringLiteral("沒有設定檔；內建預設不需要密碼（請先用「kxtrm-settings "
                                   "set」）"));
    QString error;
    const std::optional<StartupSettings> settings = SettingsFile::read(&error, *file);
    if (!settings)
        return fail(error);
    const db::ConnectionParams& params = settings->company;
    if (!db::settingRules(params.provider).hasLogin)
        return fail(
            QStringLiteral("%1 不需要密碼").arg(db::settingRules(params.provider).productName));
    if (params.integratedSecurity)
        return fail(QStringLiteral("Windows 登入（Integrated Security=SSPI）不需要密碼；若要改用 "
                                   "SQL Server 的登入，請先以「kxtrm-settings set --user "
                                   "<名稱>」設定它"));
    if (params.user.isEmpty())
        return fail(QStringLiteral("沒有設定 User ID：kxtrm 以作業系統的使用者登入，不存密碼；"
                                   "若要用有密碼的登入，請先以「kxtrm-settings set --user "
                                   "<名稱>」設定它"));
    const QString key = CredentialStore::keyFor(params);
    const CredentialStore store;
#ifdef Q_OS_WIN
    const QString place = systemWide ? QStringLiteral("這部電腦每個使用者共用的儲存區")
                                     : QStringLiteral("憑證儲存區");
#else
    Q_UNUSED(systemWide);
    const QString place = QStringLiteral("憑證儲存區");
#endif
    const auto removeStored = [&](bool* removed) {
#ifdef Q_OS_WIN
        if (systemWide)
            return store.removeSystemWide(params, &error, removed);
#endif
        return store.remove(params, &error, removed);
    };
    const auto writeStored = [&](const QString& password) {
#ifdef Q_OS_WIN
        if (systemWide)
            return store.writeSystemWide(params, password, &error);
#endif
        return store.write(params, password, &error);
    };
    if (remove) {
        // Said as it is: a key that held no password is not reported as removed, and one
        // stored before the index of keys was kept is.
        bool wasStored = false;
        if (!removeStored(&wasStored))
            return fail(error);
        if (wasStored)
            m_out << "已從" << place << "刪除密碼（鍵 \"" << key << "\"）。" << Qt::endl;
        else
            m_out << place << "沒有存著這個密碼（鍵 \"" << key << "\"），沒有要刪除的。"
                  << Qt::endl;
        return 0;
    }

    std::optional<QString> password;
    if (fromStdin || !stdinIsTerminal()) {
        password = readLine();
        if (!password)
            return fail(QStringLiteral("標準輸入中沒有密碼"));
    } else {
        const auto prompt = [&](const QString& text) {
            m_err << text << Qt::flush;
            const EchoOff echoOff;
            std::optional<QString> line = readLine();
            m_err << Qt::endl;
            return line;
        };
        password = prompt(QStringLiteral("%1 在 %2 的密碼：").arg(params.user, params.server));
        if (password && !password->isEmpty()) {
            const std::optional<QString> again = prompt(QStringLiteral("再輸入一次："));
            if (again != password)
                return fail(QStringLiteral("兩次輸入的密碼不同；沒有存入任何密碼"));
        }
    }
    if (!password || password->isEmpty())
        return fail(QStringLiteral("密碼是空的；沒有存入任何密碼（要刪除已存的密碼請用 "
                                   "--delete）"));
    if (!writeStored(*password))
        return fail(error);
    m_out << "已把密碼存入" << place << "（鍵 \"" << key << "\"）。" << Qt::endl;
    return 0;
}

int SettingsTool::test()
{
    QString error;
    const std::optional<StartupSettings> settings = loadStartupSettings(&error);
    if (!settings)
        return fail(error);
    m_out << "設定：" << source(settings->file) << '\n';
    bool allOk = true;
    const auto check = [&](const QString& name, const db::ConnectionParams& params,
                           bool systemDatabase) {
        db::Connection connection(name);
        connection.setFailureAdviser(failureAdviser());
        const QString what =
            QStringLiteral("%1（資料庫 %2，位於 %3）")
                .arg(name, params.catalog, QDir::toNativeSeparators(params.server));
        if (connection.open(params)) {
            m_out << what << "：成功";
            if (const QString readOnly = db::readOnlyReason(connection); !readOnly.isEmpty())
                m_out << "，但連線是唯讀的：" << readOnly << "，無法存檔";
            if (db::settingRules(params.provider).encrypts)
                m_out << "；" << db::protectionDescription(params);
            m_out << Qt::endl;
            return;
        }
        allOk = false;
        db::FailureContext context;
        context.passwordNotStored = settings->passwordNotStored;
        context.systemDatabase = systemDatabase;
        // The reason on the line that says it failed, so a log or a grep keeps them together.
        m_out << what << "：失敗："
              << connection.failureAdviser().explain(connection.lastError(), params, context,
                                                     connection.sqlState())
              << Qt::endl;
    };
    check(SettingsFile::companyKey(), settings->company, false);
    check(SettingsFile::systemKey(), settings->system, true);
    return allOk ? 0 : exitFailure;
}

namespace {

QJsonObject describe(const db::ConnectionParams& params)
{
    QJsonObject object{{QStringLiteral("provider"), db::settingRules(params.provider).productName},
                       {QStringLiteral("server"), QDir::toNativeSeparators(params.server)},
                       {QStringLiteral("catalog"), params.catalog},
                       {QStringLiteral("user"), params.user}};
    if (params.integratedSecurity)
        object.insert(QStringLiteral("signIn"), QStringLiteral("Windows 登入"));
    if (!params.driver.isEmpty())
        object.insert(QStringLiteral("driver"), params.driver);
    if (params.viaOdbc)
        object.insert(QStringLiteral("viaOdbc"), true);
    if (db::settingRules(params.provider).encrypts) {
        object.insert(QStringLiteral("encrypt"),
                      params.encryption == db::Encryption::Unset
                          ? QJsonValue()
                          : QJsonValue(encryptionName(params.encryption)));
        object.insert(QStringLiteral("caFile"),
                      params.caFile.isEmpty()
                          ? QJsonValue()
                          : QJsonValue(QDir::toNativeSeparators(params.caFile)));
    }
    return object;
}

/// The files a check looks at for who may read them: this user's settings file (the one for
/// every user is meant to be read by all) and the SQLite databases of the settings.
QList<std::pair<QString, QString>> privateFiles(const StartupSettings& settings)
{
    QList<std::pair<QString, QString>> files;
    if (SettingsFile::exists(SettingsScope::User))
        files.append({QStringLiteral("設定檔的權限"), SettingsFile::path(SettingsScope::User)});
    if (db::settingRules(settings.company.provider).filesInFolder) {
        for (const db::ConnectionParams* params : {&settings.company, &settings.system})
            files.append({QStringLiteral("資料庫檔案 %1 的權限").arg(params->catalog),
                          QDir(params->server).filePath(params->catalog + QStringLiteral(".db"))});
    }
    return files;
}

} // namespace

int SettingsTool::check(bool json)
{
    QString error;
    const std::optional<StartupSettings> settings = loadStartupSettings(&error);
    // Every run of --json writes one object, also when there is nothing to check, so a
    // program reading it always finds when, with which version, and why.
    QJsonObject context{
        {QStringLiteral("program"), QStringLiteral("kxtrm-settings")},
        {QStringLiteral("version"), programVersion()},
        {QStringLiteral("time"), QDateTime::currentDateTimeUtc().toString(Qt::ISODate)},
        {QStringLiteral("promise"), sitecheck::promise()},
    };
    if (!settings) {
        if (json) {
            const std::optional<SettingsScope> file = SettingsFile::inForce();
            context.insert(QStringLiteral("settings"), source(file));
            context.insert(QStringLiteral("settingsFile"),
                           file ? QJsonValue(QDir::toNativeSeparators(SettingsFile::path(*file)))
                                : QJsonValue());
            context.insert(QStringLiteral("error"), error);
            context.insert(QStringLiteral("findings"), QJsonArray());
            context.insert(QStringLiteral("problems"), 1);
            m_out << QJsonDocument(context).toJson(QJsonDocument::Indented);
            m_out.flush();
        }
        return fail(error);
    }
    if (!json)
        m_out << "設定：" << source(settings->file) << '\n'
              << "登入方式：" << signIn(settings->company) << "\n\n"
              << sitecheck::promise() << Qt::endl
              << Qt::endl;
    sitecheck::Report report = sitecheck::runSiteCheck(
        settings->company, settings->system, failureAdviser(), settings->passwordNotStored);
    sitecheck::checkPrivateFiles(report, privateFiles(*settings));
    if (json) {
        context.insert(QStringLiteral("company"), describe(settings->company));
        context.insert(QStringLiteral("system"), describe(settings->system));
        context.insert(QStringLiteral("commandTimeout"), settings->company.commandTimeout);
        context.insert(QStringLiteral("settings"), source(settings->file));
        context.insert(QStringLiteral("settingsFile"),
                       settings->file ? QJsonValue(QDir::toNativeSeparators(
                                            SettingsFile::path(*settings->file)))
                                      : QJsonValue());
        m_out << QJsonDocument(report.json(context)).toJson(QJsonDocument::Indented);
    } else {
        m_out << report.table();
        m_out << Qt::endl
              << (report.hasProblem() ? QStringLiteral("發現問題：請看標示「有問題」的行。")
                                      : QStringLiteral("沒有發現問題。"))
              << Qt::endl;
    }
    m_out.flush();
    return report.hasProblem() ? exitFailure : 0;
}

int SettingsTool::create(bool systemWide)
{
    // The settings as the other commands choose them; the embedded default is not made here.
    const std::optional<SettingsScope> file =
        systemWide ? std::optional(SettingsScope::SystemWide) : SettingsFile::inForce();
    if (systemWide && !SettingsFile::exists(SettingsScope::SystemWide))
        return fail(QStringLiteral("沒有每個使用者共用的設定檔（%1）；請先用「kxtrm-settings set "
                                   "--system-wide」")
                        .arg(QDir::toNativeSeparators(SettingsFile::path(*file))));
    QString error;
    std::optional<StartupSettings> settings =
        file ? SettingsFile::read(&error, *file) : SettingsFile::embeddedDefault();
    if (!settings)
        return fail(error + QStringLiteral("\n什麼都沒有建立。"));
    m_out << "設定：" << source(file) << '\n';
    if (db::settingRules(settings->company.provider).filesInFolder)
        return createSqlite(*settings);
    if (CredentialStore::needed(settings->company)) {
        QString password;
        const CredentialStore::Lookup lookup =
            CredentialStore().read(settings->company, &password, &error);
        if (lookup == CredentialStore::Lookup::Failed)
            return fail(error + QStringLiteral("\n什麼都沒有建立。"));
        settings->passwordNotStored = lookup == CredentialStore::Lookup::NotFound;
        settings->company.password = password;
        settings->system.password = password;
    }
    return createOnServer(*settings);
}

namespace {

/// One database to make: its setting, the statements of its scripts and what it is called.
struct Target {
    db::ConnectionParams params;
    QStringList statements;
    QString name;
};

/// The company and system databases to make; one when both settings name the same catalog.
QList<Target> targets(const StartupSettings& settings)
{
    const db::Provider provider = settings.company.provider;
    QList<Target> list{{settings.company,
                        db::schemaStatements(provider, db::DatabaseRole::Company),
                        SettingsFile::companyKey()}};
    const QStringList system = db::schemaStatements(provider, db::DatabaseRole::System);
    if (settings.system.catalog == settings.company.catalog) {
        list.first().statements += system;
        list.first().name += QStringLiteral("、") + SettingsFile::systemKey();
    } else {
        list.append({settings.system, system, SettingsFile::systemKey()});
    }
    return list;
}

} // namespace

int SettingsTool::createSqlite(const StartupSettings& settings)
{
    const QString folder = settings.company.server;
    if (!QFileInfo(folder).isDir())
        return fail(QStringLiteral("資料夾 %1 不存在；請先建立它（以及使用者存取它的權限）。"
                                   "\n什麼都沒有建立。")
                        .arg(QDir::toNativeSeparators(folder)));
    const QList<Target> list = targets(settings);
    const auto pathOf = [&](const Target& target) {
        return QDir(folder).filePath(target.params.catalog + QStringLiteral(".db"));
    };
    QStringList existing;
    for (const Target& target : list) {
        if (QFileInfo::exists(pathOf(target)))
            existing << QDir::toNativeSeparators(pathOf(target));
    }
    if (!existing.isEmpty())
        return fail(
            QStringLiteral("資料庫檔案已經存在：%1；已有的檔案一律不動。\n什麼都沒有建立。")
                .arg(existing.join(QStringLiteral("、"))));
    QStringList made;
    for (const Target& target : list) {
        QString error;
        if (!db::createSqliteDatabase(pathOf(target), target.statements, &error)) {
            // Those made before it are removed again: either both databases or neither.
            for (const QString& path : made)
                QFile::remove(path);
            return fail(QStringLiteral("無法建立 %1 的資料庫檔案 %2：%3\n什麼都沒有建立。")
                            .arg(target.name, QDir::toNativeSeparators(pathOf(target)), error));
        }
        made << pathOf(target);
    }
    for (const Target& target : list)
        m_out << "已建立 " << target.name << " 的資料庫檔案 "
              << QDir::toNativeSeparators(pathOf(target)) << "（資料表 "
              << db::createdTables(target.statements).join(QStringLiteral("、")) << "）。\n";
    m_out.flush();
    return 0;
}

int SettingsTool::createOnServer(const StartupSettings& settings)
{
    const QList<Target> list = targets(settings);
    std::vector<std::unique_ptr<db::Connection>> connections;
    const auto where = [](const Target& target) {
        return QStringLiteral("%1（資料庫 %2，位於 %3）")
            .arg(target.name, target.params.catalog,
                 QDir::toNativeSeparators(target.params.server));
    };
    // Every catalog is opened and looked at before anything is made in any of them.
    QStringList existing;
    for (const Target& target : list) {
        auto connection = std::make_unique<db::Connection>(QStringLiteral("create"));
        connection->setFailureAdviser(failureAdviser());
        if (!connection->open(target.params)) {
            db::FailureContext context;
            context.passwordNotStored = settings.passwordNotStored;
            context.systemDatabase = &target != &list.first();
            return fail(where(target) + QStringLiteral("：無法連線：") +
                        connection->failureAdviser().explain(connection->lastError(),
                                                             target.params, context,
                                                             connection->sqlState()) +
                        QStringLiteral("\n什麼都沒有建立。"));
        }
        QString error;
        const std::optional<QStringList> found =
            db::existingTables(*connection, db::createdTables(target.statements), &error);
        if (!found)
            return fail(where(target) + QStringLiteral("：無法讀取已有的資料表：") + error +
                        QStringLiteral("\n什麼都沒有建立。"));
        if (!found->isEmpty())
            existing << where(target) + QStringLiteral(" 已有資料表 ") +
                            found->join(QStringLiteral("、"));
        connections.push_back(std::move(connection));
    }
    if (!existing.isEmpty())
        return fail(existing.join(u'\n') +
                    QStringLiteral("\n已有的資料表一律不動，也不刪除。什麼都沒有建立。"));
    // Each database's script in a transaction of its own, all committed only when every
    // script ran: a failure midway leaves none of them made.
    const auto rollbackAll = [&] {
        for (const auto& connection : connections)
            db::rollbackTransaction(*connection);
    };
    for (qsizetype i = 0; i < list.size(); ++i) {
        QString error;
        if (!db::runInTransaction(*connections[size_t(i)], list[i].statements, &error)) {
            rollbackAll();
            return fail(where(list[i]) + QStringLiteral("：建立失敗：") + error +
                        QStringLiteral("\n什麼都沒有建立。"));
        }
    }
    for (qsizetype i = 0; i < list.size(); ++i) {
        QString error;
        if (!db::commitTransaction(*connections[size_t(i)], &error)) {
            rollbackAll();
            return fail(where(list[i]) + QStringLiteral("：建立失敗：") + error +
                        (i == 0 ? QStringLiteral("\n什麼都沒有建立。")
                                : QStringLiteral("\n%1 已經建立；請刪除它的資料表後再試。")
                                      .arg(where(list[0]))));
        }
    }
    for (const Target& target : list)
        m_out << "已在 " << where(target) << " 建立資料表 "
              << db::createdTables(target.statements).join(QStringLiteral("、")) << "。\n";
    m_out.flush();
    return 0;
}

} // namespace shell
