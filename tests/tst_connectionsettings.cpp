#include "shell/ConnectionSettings.h"
#include "shell/ConnectionString.h"
#include "shell/SettingsFile.h"
#include "tests/PrivateHome.h"
#include "tests/support/TestDb.h"

#include <QSettings>
#include <QTest>

#include <memory>

using db::Provider;
using shell::SettingsFile;
using shell::StartupSettings;

Q_DECLARE_METATYPE(StartupSettings)

namespace {

StartupSettings pair(Provider provider, const QString& server, const QString& user,
                     const QString& company, const QString& system)
{
    StartupSettings s;
    s.company.provider = provider;
    s.company.server = server;
    s.company.user = user;
    s.company.catalog = company;
    s.system = s.company;
    s.system.catalog = system;
    return s;
}

void compareSettings(const StartupSettings& actual, const StartupSettings& expected)
{
    QCOMPARE(shell::formatConnectionString(actual.company),
             shell::formatConnectionString(expected.company));
    QCOMPARE(shell::formatConnectionString(actual.system),
             shell::formatConnectionString(expected.system));
}

} // namespace

class TestConnectionSettings : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init() { m_home = std::make_unique<PrivateHome>(); }
    void cleanup() { m_home.reset(); }

    void fileRoundTrip_data();
    void fileRoundTrip();
    void handEditedFile_data();
    void handEditedFile();
    void writeRefusesAndKeepsFile_data();
    void writeRefusesAndKeepsFile();
    void noFileGivesEmbeddedDefault();
    void embeddedDefaultFolderUnusable();
    void startupReportsFileErrors();

private:
    std::unique_ptr<PrivateHome> m_home;
};

void TestConnectionSettings::fileRoundTrip_data()
{
    QTest::addColumn<StartupSettings>("settings");
    QTest::newRow("plain") << pair(Provider::SqlServer, "srv", "sa", "A01", "REDOZO");
    QTest::newRow("; , = and quotes")
        << pair(Provider::SqlServer, "srv,1433;x=y", "o'brien \"q\"", "a,b;c", "d=e");
    QTest::newRow("backslashes, @, comment signs and blanks")
        << pair(Provider::PostgreSql, "\\\\host\\x", "@user", " #1 ", "; not a comment");
    QTest::newRow("Unicode and a SQLite folder")
        << pair(Provider::Sqlite, "/srv/資料 庫", QString(), "公司", "系統");
}

void TestConnectionSettings::fileRoundTrip()
{
    QFETCH(StartupSettings, settings);
    settings.company.driver.clear();
    QString error;
    QVERIFY2(SettingsFile::write(settings, &error), qPrintable(error));
    QCOMPARE(SettingsFile::path(), m_home->settingsFile());

    // QSettings itself reads back exactly the text that was meant.
    QSettings ini(m_home->settingsFile(), QSettings::IniFormat);
    QCOMPARE(ini.value(QStringLiteral("Connections/Company")).toString(),
             shell::formatConnectionString(settings.company));
    QCOMPARE(ini.value(QStringLiteral("Connections/System")).toString(),
             shell::formatConnectionString(settings.system));

    const std::optional<StartupSettings> back = SettingsFile::read(&error);
    QVERIFY2(back, qPrintable(error));
    compareSettings(*back, settings);
}

void TestConnectionSettings::handEditedFile_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<StartupSettings>("expected");
    QTest::addColumn<QString>("error"); // part of the message; empty when the file is good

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
    QTest::newRow("unquoted ; would be cut")
        << QByteArray("[Connections]\nCompany=Data Source=srv;User ID=sa\n"
                      "System=\"Data Source=srv;User ID=sa\"\n")
        << none << QString("Company: the value in [Connections] of");
    QTest::newRow("unquoted , would make a list")
        << QByteArray("[Connections]\nCompany=\"Data Source=srv;User ID=sa\"\n"
                      "System=\"Data Source=srv\",1433\n")
        << none << QString("must be enclosed in double quotes");
    QTest::newRow("only one setting")
        << QByteArray("[Connections]\nCompany=\"Data Source=srv;User ID=sa\"\n") << none
        << QString("System: missing from [Connections]");
    QTest::newRow("empty file") << QByteArray() << none
                                << QString("Company: missing from [Connections]");
    QTest::newRow("different servers")
        << QByteArray("[Connections]\nCompany=\"Data Source=srv;User ID=sa\"\n"
                      "System=\"Data Source=other;User ID=sa\"\n")
        << none << QString("Company and System name a different Data Source");
    QTest::newRow("different users")
        << QByteArray("[Connections]\nCompany=\"Data Source=srv;User ID=sa\"\n"
                      "System=\"Data Source=srv;User ID=bob\"\n")
        << none << QString("different User ID");
    QTest::newRow("different providers")
        << QByteArray("[Connections]\nCompany=\"Provider=PostgreSQL;Data Source=srv\"\n"
                      "System=\"Data Source=srv;User ID=sa\"\n")
        << none << QString("different Provider");
    QTest::newRow("misspelt key") << QByteArray(
                                         "[Connections]\nCompany=\"Data Source=srv;User ID=sa\"\n"
                                         "system=\"Data Source=srv;User ID=sa\"\n")
                                  << none << QString("unknown key \"system\" in [Connections]");
    QTest::newRow("a key twice") << QByteArray(
                                        "[Connections]\nCompany=\"Data Source=srv;User ID=sa\"\n"
                                        "Company=\"Data Source=b;User ID=sa\"\n")
                                 << none << QString("Company: given twice");
    QTest::newRow("password line in the section")
        << QByteArray("[Connections]\nPassword=Geheim-42\n") << none
        << QString("kxtrm-settings password");
    QTest::newRow("password inside a setting")
        << QByteArray("[Connections]\nCompany=\"Data Source=srv;User ID=sa\"\n"
                      "System=\"Data Source=srv;User ID=sa;Password=Geheim-42\"\n")
        << none << QString("System: a password must never be written");
}

void TestConnectionSettings::handEditedFile()
{
    QFETCH(QByteArray, content);
    QFETCH(StartupSettings, expected);
    QFETCH(QString, error);
    m_home->writeSettings(content);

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

void TestConnectionSettings::writeRefusesAndKeepsFile_data()
{
    QTest::addColumn<StartupSettings>("settings");
    QTest::addColumn<QString>("error");
    StartupSettings differentServers = pair(Provider::SqlServer, "srv", "sa", "A01", "REDOZO");
    differentServers.system.server = QStringLiteral("other");
    QTest::newRow("different servers") << differentServers << QString("different Data Source");
    QTest::newRow("no server") << pair(Provider::SqlServer, "", "sa", "A01", "REDOZO")
                               << QString("Company: Data Source is empty");
    QTest::newRow("no system catalog") << pair(Provider::PostgreSql, "db", "kx", "A01", "")
                                       << QString("System: Initial Catalog is empty");
}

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
    QCOMPARE(m_home->readSettings(), before);
}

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
    QVERIFY(testsupport::execSql(settings->company,
                                 {QStringLiteral("INSERT INTO KXTRA (RA001) VALUES ('0001')")}));
    QVERIFY2(shell::loadStartupSettings(&error), qPrintable(error));
    QCOMPARE(testsupport::querySql(settings->company, QStringLiteral("SELECT RA001 FROM KXTRA")),
             QStringList{QStringLiteral("0001")});
}

void TestConnectionSettings::embeddedDefaultFolderUnusable()
{
    // The data folder is a file, so the databases cannot be made.
    QFile blocker(m_home->dataFolder());
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    QString error;
    QVERIFY(!shell::loadStartupSettings(&error));
    QVERIFY2(error.startsWith(QStringLiteral("embedded database in ")), qPrintable(error));
}

void TestConnectionSettings::startupReportsFileErrors()
{
    m_home->writeSettings("[Connections]\nCompany=\"Provider=Oracle;Data Source=srv\"\n"
                          "System=\"Provider=Oracle;Data Source=srv\"\n");
    QString error;
    QVERIFY(!shell::loadStartupSettings(&error));
    QCOMPARE(error, QStringLiteral("Company: unknown provider \"Oracle\"; use SQLOLEDB.1 (SQL "
                                   "Server), PostgreSQL or SQLite"));
    // No embedded default behind the administrator's back.
    QVERIFY(!QFile::exists(m_home->dataFolder() + QStringLiteral("/kxtrm")));
}

QTEST_GUILESS_MAIN(TestConnectionSettings)
#include "tst_connectionsettings.moc"
