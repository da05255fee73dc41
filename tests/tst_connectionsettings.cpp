/*
 * Checks how the Company and System connections are written to and read from a settings file,
 * which file is in force at start-up, and what happens when a file is absent or refused. Each test
 * works in a private home folder, so its settings and embedded databases stay apart from those of
 * other tests. Expected settings are built with pair() and compared with compareSettings(); a
 * refusal is checked by its message, and the file must then hold the same bytes as before. Tests
 * that alter environment variables or the umask act on the whole process, and those that change a
 * file's owner need root.
 */
#include "db/Connection.h"
#include "db/Schema.h"
#include "db/SystemUser.h"
#include "shell/ConnectionSettings.h"
#include "shell/ConnectionString.h"
#include "shell/SettingsFile.h"
#include "tests/HandWrittenSettings.h"
#include "tests/PrivateHome.h"
#include "tests/support/KxtraRows.h"
#include "tests/support/TestDb.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

using db::Provider;
using shell::SettingsFile;
using shell::StartupSettings;

// Settings are a column of several data tables here, and QTest identifies a column by its meta
// type.
Q_DECLARE_METATYPE(StartupSettings)

namespace {

// Builds settings as a valid file gives them: two connections that differ in the catalog alone.
// Without a time limit the default is used and commandTimeoutGiven stays false. A limit passed in
// counts as given even when it equals the default, which decides whether the file gets a line for
// it.
StartupSettings pair(Provider provider, const QString& server, const QString& user,
                     const QString& company, const QString& system,
                     std::optional<int> commandTimeout = std::nullopt)
{
    StartupSettings s;
    s.company.provider = provider;
    s.company.server = server;
    s.company.user = user;
    s.company.catalog = company;
    s.company.commandTimeout =
        commandTimeout.value_or(db::ConnectionParams::defaultCommandTimeout);
    s.commandTimeoutGiven = commandTimeout.has_value();
    // Copied once company is complete, so that server, user and time limit are the same on both
    // sides. Tests that need a difference change a field afterwards.
    s.system = s.company;
    s.system.catalog = system;
    return s;
}

// Compares the formatted connection strings, so any field that goes into them counts. The time
// limits are compared separately, both with the one expected for company, because one limit holds
// for both connections. A failing QCOMPARE ends this helper, not its caller, but the test still
// counts as failed.
void compareSettings(const StartupSettings& actual, const StartupSettings& expected)
{
    QCOMPARE(shell::formatConnectionString(actual.company),
             shell::formatConnectionString(expected.company));
    QCOMPARE(shell::formatConnectionString(actual.system),
             shell::formatConnectionString(expected.system));
    QCOMPARE(actual.company.commandTimeout, expected.company.commandTimeout);
    QCOMPARE(actual.system.commandTimeout, expected.company.commandTimeout);
    QCOMPARE(actual.commandTimeoutGiven, expected.commandTimeoutGiven);
}

// Has no section line, so a test puts [Connections] in front. It names no catalogs and no
// provider: read back, it gives A01 and REDOZO on SQL Server.
const QByteArray srvSettings("Company=\"Data Source=srv;User ID=sa\"\n"
                             "System=\"Data Source=srv;User ID=sa\"\n");

} // namespace

class TestConnectionSettings : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls init() before and cleanup() after each test, and for each data row as well, so
    // no row finds the files another one left.
    void init() { m_home = std::make_unique<PrivateHome>(); }
    void cleanup() { m_home.reset(); }

    void fileRoundTrip_data();
    void fileRoundTrip();
    void handEditedFile_data();
    void handEditedFile();
    // The rows come from a table in a header of its own, so they are not tied to this test.
    void handWrittenFile_data() { handwritten::addRows(); }
    void handWrittenFile();
    void writeKeepsHandWrittenLines();
    void writeRefusesAndKeepsFile_data();
    void writeRefusesAndKeepsFile();
    void commandTimeoutInFile_data();
    void commandTimeoutInFile();
    void commandTimeoutWriteKeepsTheRest();
    void noFileGivesEmbeddedDefault();
    void profileFolderMovesBothPlaces();
    void embeddedDefaultFolderUnusable();
    void startupReportsFileErrors();
    void userAndSystemWideFiles_data();
    void userAndSystemWideFiles();
    void systemWideFileWrittenForEveryone();
    void systemWideSqliteFolderCreatesNothingOfItsOwn();
#ifdef Q_OS_UNIX
    void systemWideFileOthersCanChangeIsRefused_data();
    void systemWideFileOthersCanChangeIsRefused();
    void systemWideWriteChecksTheFolder_data();
    void systemWideWriteChecksTheFolder();
#endif
    void loginsWithoutPasswordLeaveTheStoreAlone_data();
    void loginsWithoutPasswordLeaveTheStoreAlone();
    void postgresWithoutUserIsTheSystemUser();

private:
    // Owned for the length of one test, and null between cleanup() and the next init().
    std::unique_ptr<PrivateHome> m_home;
};

void TestConnectionSettings::fileRoundTrip_data()
{
    QTest::addColumn<StartupSettings>("settings");
    QTest::newRow("plain") << pair(Provider::SqlServer, "srv", "sa", "A01", "REDOZO");
    // These characters separate entries or quote values in a connection string or an INI line.
    // They have to come back as parts of the values.
    QTest::newRow("; , = and quotes")
        << pair(Provider::SqlServer, "srv,1433", "o'brien \"q;x=y\"", "a,b;c", "d=e");
    // A # or ; at the start of a catalog could pass for a comment, and the blanks around #1 could
    // be trimmed; both must survive.
    QTest::newRow("backslashes, @, comment signs and blanks")
        << pair(Provider::PostgreSql, "\\\\host\\x", "@user", " #1 ", "; not a comment");
    QTest::newRow("named instance")
        << pair(Provider::SqlServer, "dbhost\\SQLEXPRESS", "DOM\\clerk", "A01", "REDOZO");
    // The server holds a backslash followed by n and one followed by t. A reader that knows
    // escapes would turn them into a line break and a tab.
    QTest::newRow("folder with \\n and \\t, a quote in the user")
        << pair(Provider::SqlServer, "srv\\new\\test", "o\"brien\\x", "A01", "REDOZO");
    QTest::newRow("Unicode and a SQLite folder")
        << pair(Provider::Sqlite, "/srv/資料 庫", QString(), "公司", "系統");
    QTest::newRow("command time limit")
        << pair(Provider::PostgreSql, "db", "kx", "A01", "REDOZO", 3600);
    // The limit is passed in although it is the default, so the file must have the line and
    // reading must report it as given.
    QTest::newRow("command time limit of the default, given")
        << pair(Provider::PostgreSql, "db", "kx", "A01", "REDOZO", 30);
}

void TestConnectionSettings::fileRoundTrip()
{
    QFETCH(StartupSettings, settings);
    settings.company.driver.clear();
    QString error;
    QVERIFY2(SettingsFile::write(settings, &error), qPrintable(error));
    QCOMPARE(SettingsFile::path(), m_home->settingsFile());

    // A person reading the file sees each setting's text as it is meant, with no escapes.
    const QByteArray written = m_home->readSettings();
    for (const db::ConnectionParams* params : {&settings.company, &settings.system})
        QVERIFY2(written.contains(shell::formatConnectionString(*params).toUtf8()),
                 written.constData());
    // The line is there exactly when a limit was given, whatever its number.
    QCOMPARE(written.contains("CommandTimeout="), settings.commandTimeoutGiven);

    // Reading has to undo the quoting of write() for the characters in the data rows.
    const std::optional<StartupSettings> back = SettingsFile::read(&error);
    QVERIFY2(back, qPrintable(error));
    compareSettings(*back, settings);
}

void TestConnectionSettings::handEditedFile_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<StartupSettings>("expected");
    // Part of the message, "<file>" standing for the file's path; empty when the file is good.
    QTest::addColumn<QString>("error");

    // Fills the settings column in rows that expect a refusal, where it is not looked at.
    const StartupSettings none;
    QTest::newRow("quoted values")
        << QByteArray("[Connections]\n"
                      "Company=\"Provider=SQLOLEDB.1;Data Source=srv;Initial Catalog=A01;"
                      "User ID=sa\"\n"
                      "System=\"Provider=SQLOLEDB.1;Data Source=srv;Initial Catalog=REDOZO;"
                      "User ID=sa\"\n")
        << pair(Provider::SqlServer, "srv", "sa", "A01", "REDOZO") << QString();
    QTest::newRow("no catalogs: the defaults")
        << QByteArray("[Other]\nx=1\n[Connections]\nCompany=\"Data Source=srv;User ID=sa\"\n"
                      "System=\"Data Source=srv;User ID=sa\"\n")
        << pair(Provider::SqlServer, "srv", "sa", "A01", "REDOZO") << QString();
    // Company stands without quotes and System with them, and both must read alike: the semicolon
    // starts no comment and the comma makes no list.
    QTest::newRow("unquoted ; and , read as they stand")
        << QByteArray("[Connections]\nCompany=Data Source=srv,1433;User ID=sa\n"
                      "System=\"Data Source=srv,1433;User ID=sa\"\n")
        << pair(Provider::SqlServer, "srv,1433", "sa", "A01", "REDOZO") << QString();
    // A value that begins with a quote has to end with one. The port behind the closing quote is
    // refused, as dropping it would lead to another server without a word.
    QTest::newRow("a port after the closing quote")
        << QByteArray("[Connections]\nCompany=\"Data Source=srv;User ID=sa\"\n"
                      "System=\"Data Source=srv\",1433\n")
        << none << QString("<file> 第 3 行：System 的值開頭的雙引號沒有在行尾結束");
    // The message names the setting that is absent, here System. With an empty file it is Company,
    // the first one looked for.
    QTest::newRow("only one setting")
        << QByteArray("[Connections]\nCompany=\"Data Source=srv;User ID=sa\"\n") << none
        << QString("System: <file> 的 [Connections] 區段中沒有這個設定");
    QTest::newRow("empty file") << QByteArray() << none
                                << QString("Company: <file> 的 [Connections] 區段中沒有這個設定");
    QTest::newRow("different servers")
        << QByteArray("[Connections]\nCompany=\"Data Source=srv;User ID=sa\"\n"
                      "System=\"Data Source=other;User ID=sa\"\n")
        << none
        << QString("Company 與 System 的 Data Source 不同；兩個設定必須指向同一個伺服器與使用者，"
                   "只有 Initial Catalog 可以不同");
    // From here on several rows give the part of the message behind the names of the two settings,
    // since the test looks for the text anywhere in it.
    QTest::newRow("different users")
        << QByteArray("[Connections]\nCompany=\"Data Source=srv;User ID=sa\"\n"
                      "System=\"Data Source=srv;User ID=bob\"\n")
        << none << QString("的 User ID 不同");
    // System names no provider and so means SQL Server. The users differ as well, but the provider
    // is what the message has to name.
    QTest::newRow("different providers")
        << QByteArray("[Connections]\nCompany=\"Provider=PostgreSQL;Data Source=srv\"\n"
                      "System=\"Data Source=srv;User ID=sa\"\n")
        << none << QString("的 Provider 不同");
    // One connection verified and the other not would send the same login both ways.
    QTest::newRow("different encryption")
        << QByteArray("[Connections]\nCompany=\"Data Source=srv;User ID=sa;Encrypt=Mandatory\"\n"
                      "System=\"Data Source=srv;User ID=sa\"\n")
        << none << QString("的 Encrypt 不同");
    // Both sides ask for the same encryption, so the authority's file is the one difference left.
    QTest::newRow("different authorities")
        << QByteArray(
               "[Connections]\nCompany=\"Data Source=srv;User ID=sa;Encrypt=Mandatory;"
               "CAFile=/etc/a.pem\"\n"
               "System=\"Data Source=srv;User ID=sa;Encrypt=Mandatory;CAFile=/etc/b.pem\"\n")
        << none << QString("的 CAFile 不同");
    // Keys are matched with their case: system in small letters is an unknown key and not the
    // System setting. The message names it with its line and lists the keys that exist.
    QTest::newRow("misspelt key") << QByteArray(
                                         "[Connections]\nCompany=\"Data Source=srv;User ID=sa\"\n"
                                         "system=\"Data Source=srv;User ID=sa\"\n")
                                  << none
                                  << QString("<file> 第 3 行：[Connections] 區段中有不明的鍵 "
                                             "\"system\"；可用的鍵是 Company、System 與 "
                                             "CommandTimeout");
    // Neither of the two lines wins: the second is refused, and the message also gives the line of
    // the first.
    QTest::newRow("a key twice")
        << QByteArray("[Connections]\nCompany=\"Data Source=srv;User ID=sa\"\n"
                      "Company=\"Data Source=b;User ID=sa\"\n")
        << none << QString("<file> 第 3 行：Company 出現了兩次（第 2 行已有一個）");
    // A password is refused wherever it hides in the section, and never shown.
    const QString refused = QStringLiteral("設定中不可含有密碼（Password 或 PWD）；請刪除它，改用"
                                           "「kxtrm-settings password」把密碼存入憑證儲存區");
    QTest::newRow("password line in the section")
        << QByteArray("[Connections]\nPassword=Geheim-42\n") << none
        << "<file> 第 2 行：" + refused;
    QTest::newRow("PWD line with blanks")
        << QByteArray("[Connections]\n") + srvSettings + "pwd = Geheim-42\n"
        << none << "<file> 第 4 行：" + refused;
    QTest::newRow("password inside a setting")
        << QByteArray("[Connections]\nCompany=\"Data Source=srv;User ID=sa\"\n"
                      "System=\"Data Source=srv;User ID=sa;Password=Geheim-42\"\n")
        << none << "<file> 第 3 行：" + refused;
    QTest::newRow("password inside a quoted server")
        << QByteArray("[Connections]\nCompany=\"Data Source='srv;PWD=Geheim-42';User ID=sa\"\n"
                      "System=\"Data Source=srv;User ID=sa\"\n")
        << none << "<file> 第 2 行：" + refused;
    // A setting with a number for its value is searched too, before the number itself is looked
    // at: the message is the one about passwords, not the one about the range.
    QTest::newRow("password in the time limit") << QByteArray("[Connections]\n") + srvSettings +
                                                       "CommandTimeout=\"30;Password=Geheim-42\"\n"
                                                << none << "<file> 第 4 行：" + refused;
    // Other INI readers take "\x50" for "P"; here it stays a key of its own, and the value
    // behind it is not shown.
    QTest::newRow("password behind an INI escape")
        << QByteArray("[Connections]\nCompany=\"Data Source=srv;User ID=sa\"\n"
                      "System=\"Data Source=srv;User ID=sa;\\x50WD=Geheim-42\"\n")
        << none << "System: 不明的鍵 \"\\x50WD\"";

    // Over-long input is refused before it is parsed.
    QTest::newRow("setting over the length limit")
        << QByteArray("[Connections]\nCompany=\"Data Source=srv;User ID=sa;Initial Catalog=") +
               QByteArray(5000, 'x') + "\"\nSystem=\"Data Source=srv;User ID=sa\"\n"
        << none << QString("Company: 設定太長（5043 個字元，最多 4096 個）");
    // The sizes can be counted: the section line has 14 bytes, the text up to the x's 52 and the
    // rest behind them 38, which with 70,000 makes 70104. The 5043 of the case before is 5000 and
    // the 43 characters ahead of them. This setting is over its own limit too, but the size of the
    // file is reported first.
    QTest::newRow("file over the size limit")
        << QByteArray("[Connections]\nCompany=\"Data Source=srv;User ID=sa;Initial Catalog=") +
               QByteArray(70'000, 'x') + "\"\nSystem=\"Data Source=srv;User ID=sa\"\n"
        << none << QString("<file> 太大（70104 位元組，最多 65536 位元組）；設定檔只需要幾行");
}

// An empty error in the row means the file must be read and give the expected settings. Otherwise
// the message must contain the text and must not repeat the password.
void TestConnectionSettings::handEditedFile()
{
    QFETCH(QByteArray, content);
    QFETCH(StartupSettings, expected);
    QFETCH(QString, error);
    // The file is named as the system writes paths.
    error.replace(QStringLiteral("<file>"), QDir::toNativeSeparators(m_home->settingsFile()));
    m_home->writeSettings(content);

    // Kept apart from error, which holds the expected text from the row.
    QString message;
    const std::optional<StartupSettings> read = SettingsFile::read(&message);
    if (error.isEmpty()) {
        QVERIFY2(read, qPrintable(message));
        compareSettings(*read, expected);
    } else {
        QVERIFY(!read);
        QVERIFY2(message.contains(error), qPrintable(message));
        QVERIFY2(!message.contains(QStringLiteral("Geheim")), qPrintable(message));
    }
    QCOMPARE(m_home->readSettings(), content); // reading never rewrites the file
}

// An empty server in the row marks a file that must be refused. The texts of the table are first
// completed with this run's folder and file path, which a shared table cannot know.
void TestConnectionSettings::handWrittenFile()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, server);
    QFETCH(QString, message);
    const QString dir = handwritten::folder(m_home->path());
    content = handwritten::filled(content, dir);
    m_home->writeSettings(content);

    QString error;
    const std::optional<StartupSettings> read = SettingsFile::read(&error);
    if (server.isEmpty()) {
        QVERIFY(!read);
        message = handwritten::filled(message, dir, m_home->settingsFile());
        QVERIFY2(error.contains(message), qPrintable(error));
    } else {
        QVERIFY2(read, qPrintable(error));
        server = handwritten::filled(server, dir, QString());
        QCOMPARE(read->company.server, server);
        // Both connections must name the same server, or reading would have failed.
        QCOMPARE(read->system.server, server);
    }
    QCOMPARE(m_home->readSettings(), content);
}

void TestConnectionSettings::writeKeepsHandWrittenLines()
{
    // What a person wrote stays as written: the mark, the line ends, the comments, the other
    // sections; only the settings' own lines change, in their places.
    const QByteArray head("\xEF\xBB\xBF; the office's settings\r\n[Other]\r\nnote=C:\\new\r\n"
                          "[Connections]\r\n; the company database\r\n");
    m_home->writeSettings(head + "Company=\"Data Source=old\\SQLEXPRESS;User ID=sa\"\r\n"
                                 "; the system database\r\n"
                                 "System=\"Data Source=old\\SQLEXPRESS;User ID=sa\"\r\n"
                                 "[Last]\r\nx=1\r\n");
    QString error;
    // The limit of 45 needs a line the file does not have yet. It is expected right behind System,
    // inside the section and before [Last], where it would belong to another section.
    QVERIFY2(SettingsFile::write(pair(Provider::SqlServer, "db\\OFFICE", "sa", "A01", "S2", 45),
                                 &error),
             qPrintable(error));
    // Compared byte for byte, so the new line must end in CR LF like the others and the byte order
    // mark must still be there once.
    QCOMPARE(m_home->readSettings(),
             head + "Company=\"Provider=SQLOLEDB.1;Data Source=db\\OFFICE;Initial Catalog=A01;"
                    "User ID=sa\"\r\n; the system database\r\n"
                    "System=\"Provider=SQLOLEDB.1;Data Source=db\\OFFICE;Initial Catalog=S2;"
                    "User ID=sa\"\r\nCommandTimeout=45\r\n[Last]\r\nx=1\r\n");

    // A file an earlier version wrote, its backslashes doubled, is refused where it is read;
    // writing the settings anew replaces its lines.
    m_home->writeSettings("[Connections]\nCompany=\"Data Source=db\\\\OFFICE;User ID=sa\"\n"
                          "System=\"Data Source=db\\\\OFFICE;User ID=sa\"\n");
    QVERIFY(!SettingsFile::read(&error));
    // write() has to work although read() refuses the present file; otherwise these settings could
    // not be replaced by the program.
    QVERIFY2(SettingsFile::write(pair(Provider::SqlServer, "db\\OFFICE", "sa", "A01", "REDOZO"),
                                 &error),
             qPrintable(error));
    // The literal in the comparison below stands for one backslash, which shows that the doubled
    // ones were replaced and not kept.
    const std::optional<StartupSettings> back = SettingsFile::read(&error);
    QVERIFY2(back, qPrintable(error));
    QCOMPARE(back->company.server, QStringLiteral("db\\OFFICE"));
}

void TestConnectionSettings::writeRefusesAndKeepsFile_data()
{
    QTest::addColumn<StartupSettings>("settings");
    QTest::addColumn<QString>("error");
    // pair() makes both sides alike, so the difference is put in afterwards.
    StartupSettings differentServers = pair(Provider::SqlServer, "srv", "sa", "A01", "REDOZO");
    differentServers.system.server = QStringLiteral("other");
    QTest::newRow("different servers") << differentServers << QString("的 Data Source 不同");
    QTest::newRow("no server") << pair(Provider::SqlServer, "", "sa", "A01", "REDOZO")
                               << QString("Company: Data Source 是空的");
    QTest::newRow("no system catalog") << pair(Provider::PostgreSql, "db", "kx", "A01", "")
                                       << QString("System: Initial Catalog 是空的");
    // Both limits are within the range and differ from each other, so it is the difference that is
    // refused.
    StartupSettings differentLimits = pair(Provider::SqlServer, "srv", "sa", "A01", "REDOZO", 45);
    differentLimits.system.commandTimeout = 60;
    QTest::newRow("different time limits") << differentLimits << QString("的 CommandTimeout 不同");
    // 0 is one below the smallest limit allowed, and the range is checked when writing just as
    // when reading.
    QTest::newRow("time limit out of range")
        << pair(Provider::SqlServer, "srv", "sa", "A01", "REDOZO", 0)
        << QString("CommandTimeout: 必須是 1 到 3600 之間的整數秒數");
    // The text is put into both servers, so that they agree and the refusal can only be about the
    // password.
    StartupSettings passwordInServer = pair(Provider::SqlServer, "srv", "sa", "A01", "REDOZO");
    passwordInServer.company.server = passwordInServer.system.server =
        QStringLiteral("srv;PWD=Geheim-42");
    QTest::newRow("password inside the server")
        << passwordInServer << QString("Company: 設定中不可含有密碼");
    // Text a person would read otherwise than the program is not written.
    QTest::newRow("doubled backslash") << pair(Provider::SqlServer, "srv\\\\x", "sa", "A01", "B")
                                       << QString("Company 的值有 2 個連在一起的反斜線");
    // Set on both sides for the same reason: a difference between the drivers could otherwise be
    // reported in place of the tab.
    StartupSettings tabInDriver = pair(Provider::SqlServer, "srv", "sa", "A01", "REDOZO");
    tabInDriver.company.driver = tabInDriver.system.driver = QStringLiteral("ODBC\tDriver");
    QTest::newRow("tab in the driver")
        << tabInDriver << QString("Company 的值含有控制字元（U+0009）");
}

// Writes refused settings over a good file. The file, its comment line included, must be the same
// to the byte, so nothing may be written before the settings have passed the checks.
void TestConnectionSettings::writeRefusesAndKeepsFile()
{
    QFETCH(StartupSettings, settings);
    QFETCH(QString, error);
    const QByteArray before("; kept as it is\n[Connections]\nCompany=\"Data Source=srv;"
                            "User ID=sa\"\nSystem=\"Data Source=srv;User ID=sa\"\n");
    m_home->writeSettings(before);
    QString message;
    QVERIFY(!SettingsFile::write(settings, &message));
    QVERIFY2(message.contains(error), qPrintable(message));
    QVERIFY2(!message.contains(QStringLiteral("Geheim")), qPrintable(message));
    QCOMPARE(m_home->readSettings(), before);
}

// The accepted rows are whole numbers in ASCII digits from 1 to 3600, with or without quotes and
// blanks. The refused ones give the text as the message should quote it.
void TestConnectionSettings::commandTimeoutInFile_data()
{
    QTest::addColumn<QByteArray>("line");    // the CommandTimeout line as written by hand
    QTest::addColumn<int>("seconds");        // 0 when it must be refused
    QTest::addColumn<QString>("shownValue"); // how the refusal quotes the value

    QTest::newRow("smallest") << QByteArray("CommandTimeout=1") << 1 << QString();
    QTest::newRow("largest, quoted") << QByteArray("CommandTimeout=\"3600\"") << 3600 << QString();
    QTest::newRow("blanks around") << QByteArray("CommandTimeout = \" 45 \"") << 45 << QString();
    // Leading zeros do not make the number octal: 0090 is 90 seconds.
    QTest::newRow("leading zero") << QByteArray("CommandTimeout=0090") << 90 << QString();

    QTest::newRow("zero") << QByteArray("CommandTimeout=0") << 0 << QString("0");
    QTest::newRow("negative") << QByteArray("CommandTimeout=-5") << 0 << QString("-5");
    QTest::newRow("one over") << QByteArray("CommandTimeout=3601") << 0 << QString("3601");
    // The number is too large for an integer type and must be refused, not wrapped round into the
    // range. The message cuts it short with an ellipsis.
    QTest::newRow("beyond any integer") << QByteArray("CommandTimeout=99999999999999999999999")
                                        << 0 << QString("99999999999999999999…");
    // A key without a value is refused and does not fall back to the default; the message shows an
    // empty pair of quotes.
    QTest::newRow("empty") << QByteArray("CommandTimeout=") << 0 << QString();
    QTest::newRow("word") << QByteArray("CommandTimeout=long") << 0 << QString("long");
    QTest::newRow("fraction") << QByteArray("CommandTimeout=30.5") << 0 << QString("30.5");
    QTest::newRow("with unit") << QByteArray("CommandTimeout=30s") << 0 << QString("30s");
    // 1e3 would be 1000 and within the range, but a limit has to be written in plain digits.
    QTest::newRow("exponent") << QByteArray("CommandTimeout=1e3") << 0 << QString("1e3");
    // These digits mean 30 to a reader, yet they are not ASCII and are refused.
    QTest::newRow("full-width digits")
        << QByteArray("CommandTimeout=３０") << 0 << QString("３０");
}

// Puts the line behind two good settings, so a failure can only come from the limit. A good one
// must reach both connections and count as given.
void TestConnectionSettings::commandTimeoutInFile()
{
    QFETCH(QByteArray, line);
    QFETCH(int, seconds);
    QFETCH(QString, shownValue);
    m_home->writeSettings("[Connections]\n" + srvSettings + line + '\n');
    QString message;
    const std::optional<StartupSettings> read = SettingsFile::read(&message);
    if (seconds > 0) {
        QVERIFY2(read, qPrintable(message));
        compareSettings(*read, pair(Provider::SqlServer, "srv", "sa", "A01", "REDOZO", seconds));
        return;
    }
    QVERIFY(!read);
    // The whole message is compared, so it has to name the key, the range and the value found.
    QCOMPARE(message,
             QStringLiteral("CommandTimeout: 必須是 1 到 3600 之間的整數秒數，不能是 \"%1\"")
                 .arg(shownValue));
}

// Takes a limit through three states of the same file: read as 45, changed to 120, then dropped.
// After both writes the lines before the settings must stand at the start of the file as they did.
void TestConnectionSettings::commandTimeoutWriteKeepsTheRest()
{
    const QByteArray head("; the administrator's note\n[Other]\nkept=1\n");
    m_home->writeSettings(head + "[Connections]\n" + srvSettings + "CommandTimeout=45\n");
    QString error;
    std::optional<StartupSettings> settings = SettingsFile::read(&error);
    QVERIFY2(settings, qPrintable(error));
    compareSettings(*settings, pair(Provider::SqlServer, "srv", "sa", "A01", "REDOZO", 45));

    // Set on both connections, as write() refuses limits that differ.
    settings->company.commandTimeout = settings->system.commandTimeout = 120;
    QVERIFY2(SettingsFile::write(*settings, &error), qPrintable(error));
    QByteArray written = m_home->readSettings();
    QVERIFY2(written.startsWith(head + "[Connections]\n"), written.constData());
    // The line breaks on both sides make sure that the number is the whole value and the line
    // stands by itself.
    QVERIFY2(written.contains("\nCommandTimeout=120\n"), written.constData());
    settings = SettingsFile::read(&error);
    QVERIFY2(settings, qPrintable(error));
    compareSettings(*settings, pair(Provider::SqlServer, "srv", "sa", "A01", "REDOZO", 120));

    // Back to the default, no longer given: the key goes, the rest stays.
    *settings = pair(Provider::SqlServer, "srv", "sa", "A01", "REDOZO");
    // pair() without a limit leaves commandTimeoutGiven false, and that removes the line. The
    // number alone could not tell a default that was written down from one that was not.
    QVERIFY2(SettingsFile::write(*settings, &error), qPrintable(error));
    written = m_home->readSettings();
    QVERIFY2(written.startsWith(head + "[Connections]\n"), written.constData());
    QVERIFY2(!written.contains("CommandTimeout"), written.constData());
    settings = SettingsFile::read(&error);
    QVERIFY2(settings, qPrintable(error));
    compareSettings(*settings, pair(Provider::SqlServer, "srv", "sa", "A01", "REDOZO"));
}

// With no settings file at all, loading creates SQLite databases in the data folder and returns
// settings that point there, without a password. The new KXTRA is empty, while ADMMD starts with
// five rows.
void TestConnectionSettings::noFileGivesEmbeddedDefault()
{
    const QString folder = m_home->dataFolder() + QStringLiteral("/kxtrm");
    QCOMPARE(shell::embeddedDefaultFolder(), folder);
    QString error;
    const std::optional<StartupSettings> settings = shell::loadStartupSettings(&error);
    QVERIFY2(settings, qPrintable(error));
    compareSettings(*settings, pair(Provider::Sqlite, folder, QString(), "A01", "REDOZO"));
    QVERIFY(settings->company.password.isEmpty());

    const QString countRows = QStringLiteral("SELECT count(*) FROM KXTRA");
    QCOMPARE(testsupport::querySql(settings->company, countRows), QStringList{"0"});
    QCOMPARE(testsupport::querySql(settings->system, QStringLiteral("SELECT count(*) FROM ADMMD")),
             QStringList{QStringLiteral("5")});
    // Loading writes no settings file: the default stays the default.
    QVERIFY(!QFile::exists(m_home->settingsFile()));

    // A second start keeps what the first one's databases hold.
    QVERIFY(
        testsupport::execSql(settings->company, testsupport::insertRows({{.serial = "0001"}})));
    // Loading again finds the databases in place. If it created them anew, the row inserted above
    // would be gone.
    QVERIFY2(shell::loadStartupSettings(&error), qPrintable(error));
    QCOMPARE(testsupport::querySql(settings->company, QStringLiteral("SELECT RA001 FROM KXTRA")),
             QStringList{QStringLiteral("0001")});
}

void TestConnectionSettings::profileFolderMovesBothPlaces()
{
    // KXTRM_HOME wins over the desktop's own folders; without it, they are used again.
    QTemporaryDir profile;
    QVERIFY(profile.isValid());
    // The variable holds a path in the system's own form and file name encoding, since it is read
    // back as a path.
    qputenv("KXTRM_HOME", QFile::encodeName(QDir::toNativeSeparators(profile.path())));
    QCOMPARE(SettingsFile::path(), profile.filePath(QStringLiteral("config/kxtrm/kxtrm.ini")));
    QCOMPARE(shell::embeddedDefaultFolder(), profile.filePath(QStringLiteral("data/kxtrm")));
    QString error;
    QVERIFY2(
        SettingsFile::write(pair(Provider::Sqlite, profile.path(), QString(), "A", "B"), &error),
        qPrintable(error));
    // The write must land in the profile's folder and leave the private home's settings file
    // absent, so that both do not end up with settings.
    QVERIFY(QFile::exists(profile.filePath(QStringLiteral("config/kxtrm/kxtrm.ini"))));
    QVERIFY(!QFile::exists(m_home->settingsFile()));

    // The system-wide file moves into the profile too, in a folder of its own beside config and
    // data.
    QCOMPARE(SettingsFile::path(shell::SettingsScope::SystemWide),
             profile.filePath(QStringLiteral("system/kxtrm/kxtrm.ini")));

#ifndef Q_OS_WIN
    qunsetenv("KXTRM_HOME");
    QCOMPARE(SettingsFile::path(), m_home->settingsFile());
    QCOMPARE(shell::embeddedDefaultFolder(), m_home->dataFolder() + QStringLiteral("/kxtrm"));
    // The system-wide file: the first absolute folder of $XDG_CONFIG_DIRS, else /etc/xdg.
    qputenv("XDG_CONFIG_DIRS", "relative/xdg::/first/xdg:/second/xdg");
    // The first entry is relative and the second, between the two colons, is empty; both are
    // passed over. /first/xdg is the first absolute one and is used even though it need not exist.
    QCOMPARE(SettingsFile::path(shell::SettingsScope::SystemWide),
             QStringLiteral("/first/xdg/kxtrm/kxtrm.ini"));
    qunsetenv("XDG_CONFIG_DIRS");
    QCOMPARE(SettingsFile::path(shell::SettingsScope::SystemWide),
             QStringLiteral("/etc/xdg/kxtrm/kxtrm.ini"));
#endif
}

void TestConnectionSettings::embeddedDefaultFolderUnusable()
{
    // The data folder is a file, so the databases cannot be made.
    QFile blocker(m_home->dataFolder());
    // A plain file in the place of the folder stops root as well, which taking away write
    // permission would not do.
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    QString error;
    QVERIFY(!shell::loadStartupSettings(&error));
    QVERIFY2(error.startsWith(QStringLiteral("無法建立內建資料庫（")), qPrintable(error));
}

// A settings file that exists but is wrong ends the start with its own message. The embedded
// databases are for the case without a file, not a way round a bad one.
void TestConnectionSettings::startupReportsFileErrors()
{
    m_home->writeSettings("[Connections]\nCompany=\"Provider=Oracle;Data Source=srv\"\n"
                          "System=\"Provider=Oracle;Data Source=srv\"\n");
    QString error;
    QVERIFY(!shell::loadStartupSettings(&error));
    QCOMPARE(error,
             QStringLiteral("Company: 不明的提供者 \"Oracle\"；請用 SQLOLEDB.1（SQL Server）、"
                            "PostgreSQL 或 SQLite"));
    // No embedded default behind the administrator's back.
    QVERIFY(!QFile::exists(m_home->dataFolder() + QStringLiteral("/kxtrm")));
}

void TestConnectionSettings::userAndSystemWideFiles_data()
{
    // What each file holds: empty for no file, "unreadable" for one that cannot be read.
    QTest::addColumn<QByteArray>("user");
    QTest::addColumn<QByteArray>("systemWide");
    QTest::addColumn<QString>("server"); // the server in force; empty: the settings error
    QTest::addColumn<QString>("error");  // how the error begins ("<system>": that file)

    const auto file = [](const char* server, const char* extra = "") {
        return QStringLiteral("[Connections]\nCompany=\"Provider=PostgreSQL;Data Source=%1\"\n"
                              "System=\"Provider=PostgreSQL;Data Source=%1\"\n%2")
            .arg(QLatin1String(server), QLatin1String(extra))
            .toUtf8();
    };
    // An empty value makes the test write no file at all, which is not the same as an empty file.
    const QByteArray none;
    const QByteArray unreadable("unreadable");
    QTest::newRow("user only") << file("mine") << none << "mine" << QString();
    QTest::newRow("system-wide only") << none << file("shared") << "shared" << QString();
    QTest::newRow("both: the user's wins")
        << file("mine") << file("shared") << "mine" << QString();
    QTest::newRow("neither: the embedded default") << none << none << "<default>" << QString();
    // Once the user's file is there, the state of the system-wide one must not matter: here it
    // cannot be read, and in the next row it is invalid.
    QTest::newRow("system-wide unreadable, user's fine")
        << file("mine") << unreadable << "mine" << QString();
    QTest::newRow("system-wide invalid, user's fine")
        << file("mine") << file("shared", "Password=Geheim-42\n") << "mine" << QString();
    QTest::newRow("system-wide unreadable, no user's")
        << none << unreadable << QString() << "無法讀取 <system>";
    QTest::newRow("system-wide invalid, no user's")
        << none << file("shared", "Password=Geheim-42\n") << QString()
        << "<system> 第 4 行：設定中不可含有密碼";
    // The added line is one long comment of 70,000 semicolons, so the size, over the limit of
    // 65536 bytes, is the reason for the refusal.
    QTest::newRow("system-wide too large, no user's")
        << none << file("shared", QByteArray(70'000, ';').constData()) << QString()
        << "<system> 太大";
    // Whole files, never key by key: a user's file without System is not mended from the other.
    QTest::newRow("user's incomplete, system-wide complete")
        << QByteArray("[Connections]\nCompany=\"Provider=PostgreSQL;Data Source=mine\"\n")
        << file("shared") << QString() << "System: ";
}

// Sets up the two files as the row says, loads the settings as a start does, and checks the server
// and the scope they came from. An empty server means that loading must fail with the given
// message.
void TestConnectionSettings::userAndSystemWideFiles()
{
    QFETCH(QByteArray, user);
    QFETCH(QByteArray, systemWide);
    QFETCH(QString, server);
    QFETCH(QString, error);
    if (!user.isEmpty())
        m_home->writeSettings(user);
    if (!systemWide.isEmpty()) {
        // Asked for only when a system-wide file is involved, so the rows with the user's file
        // alone run in any case.
        SKIP_WITHOUT_FILE_OWNERS();
        // The unreadable file gets some content first and loses its read permission after that;
        // where this cannot be arranged, the row is skipped.
        m_home->writeSettings(systemWide == "unreadable" ? QByteArray("[Connections]\n")
                                                         : systemWide,
                              m_home->systemSettingsFile());
        if (systemWide == "unreadable" &&
            !PrivateHome::makeUnreadable(m_home->systemSettingsFile()))
            QSKIP("this system cannot make a file unreadable");
    }
    QString message;
    const std::optional<StartupSettings> settings = shell::loadStartupSettings(&message);
    if (server.isEmpty()) {
        QVERIFY(!settings);
        // The row cannot know the path of this run's private folder, so it is put in here, in the
        // form the system writes paths.
        error.replace(QStringLiteral("<system>"),
                      QDir::toNativeSeparators(m_home->systemSettingsFile()));
        QVERIFY2(message.startsWith(error), qPrintable(message));
        QVERIFY2(!message.contains(QStringLiteral("Geheim")), qPrintable(message));
        return;
    }
    QVERIFY2(settings, qPrintable(message));
    if (server == u"<default>") {
        QCOMPARE(settings->company.server, shell::embeddedDefaultFolder());
        // The embedded default comes from no file, which an empty file member tells.
        QVERIFY(!settings->file);
        return;
    }
    QCOMPARE(settings->company.server, server);
    QCOMPARE(settings->system.server, server);
    // Of two files the user's is in force, so the system-wide scope is expected only when there is
    // no user's file.
    QCOMPARE(settings->file,
             !user.isEmpty() ? shell::SettingsScope::User : shell::SettingsScope::SystemWide);
}

// Writes the system-wide file and checks that it went there and not into the user's place, that it
// reads back, and that on Unix its permissions let everyone read it.
void TestConnectionSettings::systemWideFileWrittenForEveryone()
{
    SKIP_WITHOUT_FILE_OWNERS();
    // As an administrator writes it, under a umask that would keep it private.
#ifdef Q_OS_UNIX
    const mode_t oldMask = ::umask(077);
#endif
    QString error;
    // The mask of 077 takes all rights of group and others from new files, so write() has to set
    // them itself. The mask holds for the whole process and is put back before the first check,
    // which could leave the function.
    const bool written =
        SettingsFile::write(pair(Provider::PostgreSql, "shared", QString(), "A01", "REDOZO"),
                            &error, shell::SettingsScope::SystemWide);
#ifdef Q_OS_UNIX
    ::umask(oldMask);
#endif
    QVERIFY2(written, qPrintable(error));
    QVERIFY(!QFile::exists(m_home->settingsFile()));
    const std::optional<StartupSettings> back =
        SettingsFile::read(&error, shell::SettingsScope::SystemWide);
    QVERIFY2(back, qPrintable(error));
    QCOMPARE(back->company.server, QStringLiteral("shared"));
#ifdef Q_OS_UNIX
    // Every user reads it; only its owner writes.
    const auto everyone = QFileDevice::ReadOther | QFileDevice::ReadGroup;
    // The mask of bits includes WriteOther, so equality means two things: group and others can
    // read, and others cannot write.
    QCOMPARE(QFileInfo(m_home->systemSettingsFile()).permissions() &
                 (everyone | QFileDevice::WriteOther),
             everyone);
    // Without the right to search the folder, others could not open the file in it, whatever the
    // file's own permissions are.
    QVERIFY(QFileInfo(QFileInfo(m_home->systemSettingsFile()).path()).permissions() &
            QFileDevice::ExeOther);
#endif
}

// A system-wide file can point everyone to one SQLite folder. Loading must use the databases there
// and make neither a private data folder nor a user's settings file.
void TestConnectionSettings::systemWideSqliteFolderCreatesNothingOfItsOwn()
{
    SKIP_WITHOUT_FILE_OWNERS();
    // An office's shared folder, its databases made by the administrator.
    const QString shared = m_home->path() + QStringLiteral("/office");
    // One side of the pair is enough here, as it serves to put a row into the company database.
    const db::ConnectionParams office =
        pair(Provider::Sqlite, shared, QString(), "A01", "REDOZO").company;
    QVERIFY(QDir().mkpath(shared));
    QString error;
    // Made beforehand, as the settings name a folder whose databases are expected to exist.
    QVERIFY2(db::createEmbeddedDatabases(shared, QStringLiteral("A01"), QStringLiteral("REDOZO"),
                                         &error),
             qPrintable(error));
    QVERIFY(testsupport::execSql(office, testsupport::insertRows({{.serial = "0001"}})));
    m_home->writeSettings(
        QStringLiteral("[Connections]\nCompany=\"Provider=SQLite;Data Source=%1\"\n"
                       "System=\"Provider=SQLite;Data Source=%1\"\n")
            .arg(shared)
            .toUtf8(),
        m_home->systemSettingsFile());

    const std::optional<StartupSettings> settings = shell::loadStartupSettings(&error);
    QVERIFY2(settings, qPrintable(error));
    // The serial inserted above proves that the shared database was opened and not a new, empty
    // one.
    QCOMPARE(testsupport::querySql(settings->company, QStringLiteral("SELECT RA001 FROM KXTRA")),
             QStringList{QStringLiteral("0001")});
    QVERIFY(!QFileInfo::exists(m_home->dataFolder()));
    QVERIFY(!QFileInfo::exists(m_home->settingsFile()));
}

#ifdef Q_OS_UNIX
void TestConnectionSettings::systemWideFileOthersCanChangeIsRefused_data()
{
    QTest::addColumn<QString>("target"); // "file", "folder" or "link" (the file is a link)
    QTest::addColumn<int>("owner");
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("reason"); // empty: the file is read
    // 54321 stands for any user but root. The message has the number itself, so the uid needs no
    // account.
    const QString notRoot = QStringLiteral(" 的擁有者是 uid 54321，不是 root");
    QTest::newRow("root's") << "file" << 0 << 0644 << QString();
    // Private to root is stricter than needed, but nobody else can change the file, so it is
    // accepted. The test itself runs as root and can read it.
    QTest::newRow("root's, private") << "file" << 0 << 0600 << QString();
    QTest::newRow("file of another user") << "file" << 54321 << 0644 << notRoot;
    // One write bit is enough for a refusal: the group's here, that of the others in the next row.
    QTest::newRow("file the group writes")
        << "file" << 0 << 0664 << QStringLiteral(" 的群組或其他使用者可以寫入（權限 664）");
    QTest::newRow("file everyone writes")
        << "file" << 0 << 0646 << QStringLiteral(" 的群組或其他使用者可以寫入（權限 646）");
    QTest::newRow("folder of another user") << "folder" << 54321 << 0755 << notRoot;
    // Mode 1777 has the sticky bit, as /tmp does. Others could still put files into the folder, so
    // it is refused, and the message shows all four digits.
    QTest::newRow("folder everyone writes")
        << "folder" << 0 << 01777 << QStringLiteral(" 的群組或其他使用者可以寫入（權限 1777）");
    // A link of root's, in root's folder, to a file in a folder another user owns.
    QTest::newRow("link into another user's folder") << "link" << 54321 << 0755 << notRoot;
}

// The file every user reads is taken only when nobody but root can change or replace it.
void TestConnectionSettings::systemWideFileOthersCanChangeIsRefused()
{
    QFETCH(QString, target);
    QFETCH(int, owner);
    QFETCH(int, mode);
    QFETCH(QString, reason);
    // Only root may give a file away, so without it the rows cannot be set up.
    if (::geteuid() != 0)
        QSKIP("gives files to another user: needs root");
    const QString file = m_home->systemSettingsFile();
    const QString folder = QFileInfo(file).path();
    const QByteArray settings = "[Connections]\nCompany=\"Provider=PostgreSQL;Data Source=db\"\n"
                                "System=\"Provider=PostgreSQL;Data Source=db\"\n";
    // Names the one thing whose owner and mode are changed, and so the path the message must
    // blame: the file, its folder, or the folder a link leads to.
    QString changed = target == u"folder" ? folder : file;
    if (target == u"link") {
        const QString elsewhere = m_home->path() + QStringLiteral("/elsewhere");
        changed = elsewhere;
        m_home->writeSettings(settings, elsewhere + QStringLiteral("/kxtrm.ini"));
        // The folder of the link is made here and stays root's. A check that looked no further
        // than the link would find nothing wrong.
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(QFile::link(elsewhere + QStringLiteral("/kxtrm.ini"), file));
    } else {
        m_home->writeSettings(settings, file);
    }
    const QByteArray name = QFile::encodeName(changed);
    QCOMPARE(::chown(name.constData(), uid_t(owner), gid_t(owner)), 0);
    QCOMPARE(::chmod(name.constData(), mode_t(mode)), 0);

    QString error;
    const std::optional<StartupSettings> read =
        SettingsFile::read(&error, shell::SettingsScope::SystemWide);
    if (reason.isEmpty()) {
        QVERIFY2(read, qPrintable(error));
        return;
    }
    QVERIFY(!read);
    // The message begins with the settings file that was asked for and then gives the path at
    // fault, which is another one in the folder and link rows.
    QVERIFY2(error.startsWith(QStringLiteral("不使用 %1：").arg(file)), qPrintable(error));
    QVERIFY2(error.contains(changed + reason), qPrintable(error));
    // The program refuses it too, with the same words, and takes nothing else in its place.
    QString atStart;
    QVERIFY(!shell::loadStartupSettings(&atStart));
    QVERIFY2(atStart.contains(changed + reason), qPrintable(atStart));
}

void TestConnectionSettings::systemWideWriteChecksTheFolder_data()
{
    QTest::addColumn<int>("owner");
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("written");
    QTest::newRow("root's") << 0 << 0755 << true;
    // The folder is root's already, so the mode alone is wrong and write() can set it to 0755
    // itself.
    QTest::newRow("root's, everyone writes: made right") << 0 << 0777 << true;
    // Setting the mode would not help here, because the owner could change it back.
    QTest::newRow("another user's") << 54321 << 0755 << false;
}

// A folder made for the file every user reads, before the administrator wrote it, is made
// right when it is root's, and refused when it is another user's: they could replace the file.
void TestConnectionSettings::systemWideWriteChecksTheFolder()
{
    QFETCH(int, owner);
    QFETCH(int, mode);
    QFETCH(bool, written);
    if (::geteuid() != 0)
        QSKIP("gives a folder to another user: needs root");
    const QString folder = QFileInfo(m_home->systemSettingsFile()).path();
    QVERIFY(QDir().mkpath(folder));
    const QByteArray name = QFile::encodeName(folder);
    QCOMPARE(::chown(name.constData(), uid_t(owner), gid_t(owner)), 0);
    QCOMPARE(::chmod(name.constData(), mode_t(mode)), 0);
    QString error;
    const bool done =
        SettingsFile::write(pair(Provider::PostgreSql, "shared", QString(), "A01", "REDOZO"),
                            &error, shell::SettingsScope::SystemWide);
    // Taken after write(), so it shows what became of the folder in both the accepted and the
    // refused case.
    struct stat info {};
    QCOMPARE(::stat(name.constData(), &info), 0);
    if (written) {
        QVERIFY2(done, qPrintable(error));
        // The mask keeps the permission bits with setuid, setgid and sticky and cuts off the file
        // type that st_mode also holds.
        QCOMPARE(info.st_mode & 07777, mode_t(0755));
        QVERIFY2(SettingsFile::read(&error, shell::SettingsScope::SystemWide), qPrintable(error));
        return;
    }
    QVERIFY(!done);
    QVERIFY2(
        error.startsWith(
            QStringLiteral("無法使用資料夾 %1：%1 的擁有者是 uid 54321，不是 root").arg(folder)),
        qPrintable(error));
    // The refusal has to come before the file is made: in a folder of another user it must not
    // exist even for a moment's use.
    QVERIFY(!QFileInfo::exists(m_home->systemSettingsFile()));
    QCOMPARE(info.st_uid, uid_t(owner)); // left as it was, for the administrator to look into
}
#endif

// The first two logins need no password: Windows signs the user in, or PostgreSQL takes the
// operating-system user. storeAsked tells whether loading must turn to the credential store.
void TestConnectionSettings::loginsWithoutPasswordLeaveTheStoreAlone_data()
{
    QTest::addColumn<QString>("login");
    QTest::addColumn<bool>("storeAsked");
    QTest::newRow("SQL Server, Windows sign-in")
        << "Data Source=srv;Integrated Security=SSPI;Persist Security Info=False" << false;
    QTest::newRow("PostgreSQL without User ID") << "Provider=PostgreSQL;Data Source=db" << false;
    // The store is out of reach here, so a login that does need it fails to load.
    QTest::newRow("SQL Server login") << "Data Source=srv;User ID=sa" << true;
}

// Makes the credential store unreachable and loads settings. A login without a need for a stored
// password must load as if nothing were wrong; the other must fail with a message about the store.
void TestConnectionSettings::loginsWithoutPasswordLeaveTheStoreAlone()
{
#ifdef Q_OS_WIN
    QSKIP("the Credential Manager cannot be made unavailable to one process");
#endif
    QFETCH(QString, login);
    QFETCH(bool, storeAsked);
    const QByteArray bus = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    // The address names a socket that does not exist, so a connection to the session bus, through
    // which the store is reached, fails.
    qputenv("DBUS_SESSION_BUS_ADDRESS",
            "unix:path=" + QFile::encodeName(m_home->path()) + "/none");
    m_home->writeSettings(
        QStringLiteral("[Connections]\nCompany=\"%1\"\nSystem=\"%1\"\n").arg(login).toUtf8());
    QString error;
    const std::optional<StartupSettings> settings = shell::loadStartupSettings(&error);
    // Put back before the checks, since a failing one leaves the function at once. A null value
    // means the variable was not set, which differs from set and empty, so it is removed again
    // instead of written.
    bus.isNull() ? qunsetenv("DBUS_SESSION_BUS_ADDRESS")
                 : qputenv("DBUS_SESSION_BUS_ADDRESS", bus);
    if (storeAsked) {
        QVERIFY(!settings);
        // Both connections sign in with the one password, so both are named.
        QVERIFY2(error.startsWith(QStringLiteral("Company 與 System：無法讀取憑證儲存區中")),
                 qPrintable(error));
        return;
    }
    QVERIFY2(settings, qPrintable(error));
    QVERIFY(settings->company.password.isEmpty());
    QVERIFY(!settings->passwordNotStored); // no hint to store one
}

// Signs in without a user name, by both drivers, and asks the server who is connected. The answer
// must be the operating-system user, even with another role in PGUSER.
void TestConnectionSettings::postgresWithoutUserIsTheSystemUser()
{
    if (!testsupport::postgresConfigured()) {
        // Where KXTRM_REQUIRE_PG is set, a test server that is not configured counts as a failure,
        // so a run meant to cover PostgreSQL cannot pass by skipping.
        if (!qEnvironmentVariableIsEmpty("KXTRM_REQUIRE_PG"))
            QFAIL("the PostgreSQL test server is not given (KXTRM_TEST_PG_*)");
        QSKIP("needs the PostgreSQL test server (KXTRM_TEST_PG_*)");
    }
    // The test server asks every login for a password (a trust line in its pg_hba.conf would
    // hold for every test), so the operating-system user gets a role with one here, given to
    // the connection directly as no setting can. PGUSER names another role: it must not count.
    const QString me = db::operatingSystemUser();
    QVERIFY(!me.isEmpty());
    testsupport::FreshDatabases dbs(testsupport::Backend::Postgres);
    QVERIFY2(dbs.isReady(), qPrintable(dbs.error()));
    // Within a quoted SQL identifier a double quote is written twice. Quoting also keeps capitals
    // and signs such as a hyphen in the user's name.
    const QString role = QString(me).replace(u'"', QStringLiteral("\"\""));
    const QString password = QStringLiteral("Os-user-1");
    // A role left from a run that ended early would make CREATE ROLE fail, so it is dropped first
    // if it exists.
    QVERIFY(testsupport::execSql(
        dbs.company(),
        {QStringLiteral("DROP ROLE IF EXISTS \"%1\"").arg(role),
         QStringLiteral("CREATE ROLE \"%1\" LOGIN PASSWORD '%2'").arg(role, password)}));
    const QByteArray pgUser = qgetenv("PGUSER");
    // libpq takes PGUSER when a connection names no user. It is set to a role that exists, so the
    // test would notice a connection that left the choice to libpq.
    qputenv("PGUSER", dbs.company().user.toUtf8());
    // The two drivers build their connections in different ways, so the missing user has to be
    // filled in for both.
    for (const bool viaOdbc : {false, true}) {
        db::ConnectionParams asMe = dbs.company();
        asMe.user.clear();
        asMe.password = password;
        asMe.viaOdbc = viaOdbc;
        db::Connection connection(QStringLiteral("Company"));
        QVERIFY2(connection.open(asMe), qPrintable(connection.lastError()));
        QSqlQuery query(connection.database());
        // current_user is the server's own answer, so it shows the role really in use and not the
        // one that was asked for.
        QVERIFY2(query.exec(QStringLiteral("SELECT current_user")) && query.next(),
                 qPrintable(query.lastError().text()));
        QCOMPARE(query.value(0).toString(), me);
        // Ends the query while its connection is still open; the query object outlives the close()
        // below.
        query.finish();
        connection.close();
    }
    pgUser.isNull() ? qunsetenv("PGUSER") : qputenv("PGUSER", pgUser);
    // A role belongs to the whole server and not to one database, so it has to be removed
    // separately. None of the connections above is still open under it.
    QVERIFY(testsupport::execSql(dbs.company(), {QStringLiteral("DROP ROLE \"%1\"").arg(role)}));
}

// The settings and database code needs an application object but no window system, which this
// main() provides.
QTEST_GUILESS_MAIN(TestConnectionSettings)
#include "tst_connectionsettings.moc"
