#include "shell/ConnectionSettings.h"
#include "shell/CredentialStore.h"
#include "tests/PrivateHome.h"

#include <QProcess>
#include <QTest>

#include <memory>

namespace {

struct Run {
    int exitCode = -1;
    QString out;
    QString err;
};

} // namespace

/// Drives kxtrm-settings as the administrator does, each run in the test's private home.
class TestSettingsTool : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init() { m_home = std::make_unique<PrivateHome>(); }
    void cleanup() { m_home.reset(); }

    void setPasswordShowAndLoad();
    void setKeepsWhatIsNotGiven();
    void testEmbeddedDefault();
    void testReportsFailure();
    void badInvocations_data();
    void badInvocations();
    void brokenFileIsKept();
    void unavailableStoreKeepsPasswordOutOfFiles_data();
    void unavailableStoreKeepsPasswordOutOfFiles();
    void help();

private:
    Run run(const QStringList& arguments, const QByteArray& input = QByteArray(),
            const QProcessEnvironment& extra = QProcessEnvironment());

    std::unique_ptr<PrivateHome> m_home;
};

void TestSettingsTool::initTestCase()
{
    if (qEnvironmentVariableIsEmpty("KXTRM_KEYRING_SESSION"))
        QSKIP("needs the private Secret Service of tests/with-keyring.sh");
}

Run TestSettingsTool::run(const QStringList& arguments, const QByteArray& input,
                          const QProcessEnvironment& extra)
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(extra); // PrivateHome has set HOME and the XDG folders already
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(KXTRM_SETTINGS_TOOL), arguments);
    Run result;
    if (!process.waitForStarted()) {
        result.err = process.errorString();
        return result;
    }
    process.write(input);
    process.closeWriteChannel();
    if (!process.waitForFinished(120000))
        process.kill();
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.out = QString::fromUtf8(process.readAllStandardOutput());
    result.err = QString::fromUtf8(process.readAllStandardError());
    return result;
}

QString describe(const Run& r)
{
    return QStringLiteral("exit %1\n%2%3").arg(r.exitCode).arg(r.out, r.err);
}

/// Fails with the tool's output when it did not end with `code`.
#define VERIFY_RUN(r, code) QVERIFY2((r).exitCode == (code), qPrintable(describe(r)))

void TestSettingsTool::setPasswordShowAndLoad()
{
    const QByteArray secret("S3cret;pw=\"ü\"");
    Run r = run({"set", "--provider", "PostgreSQL", "--server", "db.example:5433", "--user", "kx",
                 "--company", "C;1", "--system", "S1"});
    VERIFY_RUN(r, 0);
    QVERIFY(r.out.contains("kxtrm-settings password"));

    r = run({"show"});
    VERIFY_RUN(r, 0);
    QVERIFY2(r.out.contains("Company: Provider=PostgreSQL;Data Source=db.example:5433;"
                            "Initial Catalog=\"C;1\";User ID=kx\n"
                            "System: Provider=PostgreSQL;Data Source=db.example:5433;"
                            "Initial Catalog=S1;User ID=kx\n"),
             qPrintable(r.out));
    QVERIFY2(r.out.contains("Password: not stored"), qPrintable(r.out));

    r = run({"password", "--stdin"}, secret + "\n");
    VERIFY_RUN(r, 0);
    QVERIFY2(r.out.contains("key \"PostgreSQL/db.example:5433/kx\""), qPrintable(r.out));

    r = run({"show"});
    VERIFY_RUN(r, 0);
    QVERIFY2(r.out.contains("Password: stored in the credential store"), qPrintable(r.out));
    QVERIFY(!(r.out + r.err).contains(QString::fromUtf8(secret)));
    QVERIFY(!(r.out + r.err).contains("S3cret"));

    QCOMPARE(PrivateHome::filesContaining(m_home->path(), secret), QStringList());
    QCOMPARE(PrivateHome::filesContaining(m_home->path(), "S3cret"), QStringList());

    // The program itself finds both settings and the password.
    QString error;
    const std::optional<shell::StartupSettings> settings = shell::loadStartupSettings(&error);
    QVERIFY2(settings, qPrintable(error));
    QCOMPARE(settings->company.catalog, QStringLiteral("C;1"));
    QCOMPARE(settings->system.password, QString::fromUtf8(secret));

    // A server that cannot be reached is reported with its message, the password not shown.
    r = run({"set", "--server", "127.0.0.1:1"});
    VERIFY_RUN(r, 0);
    r = run({"password"}, secret + "\n"); // not a terminal: read from standard input
    VERIFY_RUN(r, 0);
    r = run({"test"});
    VERIFY_RUN(r, 1);
    QVERIFY2(r.err.contains("Company (C;1 on 127.0.0.1:1): "), qPrintable(r.err));
    QVERIFY(!(r.out + r.err).contains("S3cret"));

    r = run({"password", "--delete"});
    VERIFY_RUN(r, 0);
    r = run({"show"});
    VERIFY_RUN(r, 0);
    QVERIFY2(r.out.contains("Password: not stored"), qPrintable(r.out));
}

void TestSettingsTool::setKeepsWhatIsNotGiven()
{
    VERIFY_RUN(run({"set", "--server", "srv", "--user", "sa"}), 0);
    VERIFY_RUN(run({"set", "--user", "bob", "--system", "SYS", "--driver", "FreeTDS"}), 0);
    const Run r = run({"show"});
    VERIFY_RUN(r, 0);
    QVERIFY2(r.out.contains("Company: Provider=SQLOLEDB.1;Data Source=srv;Initial Catalog=A01;"
                            "User ID=bob;Driver=FreeTDS\n"
                            "System: Provider=SQLOLEDB.1;Data Source=srv;Initial Catalog=SYS;"
                            "User ID=bob;Driver=FreeTDS\n"),
             qPrintable(r.out));
}

void TestSettingsTool::testEmbeddedDefault()
{
    const Run r = run({"test"});
    VERIFY_RUN(r, 0);
    QCOMPARE(r.out.count(": ok\n"), 2);
    const QString folder = m_home->dataFolder() + QStringLiteral("/kxtrm/");
    QVERIFY(QFile::exists(folder + QStringLiteral("A01.db")));
    QVERIFY(QFile::exists(folder + QStringLiteral("REDOZO.db")));
}

void TestSettingsTool::testReportsFailure()
{
    const QString empty = m_home->path() + QStringLiteral("/empty");
    QVERIFY(QDir().mkpath(empty));
    VERIFY_RUN(run({"set", "--provider", "SQLite", "--server", empty}), 0);
    const Run r = run({"test"});
    VERIFY_RUN(r, 1);
    QVERIFY2(r.out.contains("Company (A01 on " + empty + "): failed"), qPrintable(r.out));
    QVERIFY2(r.err.contains(empty + "/REDOZO.db"), qPrintable(r.err));
    QVERIFY(!QFile::exists(empty + "/A01.db")); // testing never creates a database
}

void TestSettingsTool::badInvocations_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("message");
    QTest::newRow("no command") << QStringList() << 2 << "no command given";
    QTest::newRow("unknown command")
        << QStringList{"frobnicate"} << 2 << "unknown command \"frobnicate\"";
    QTest::newRow("two commands") << QStringList{"show", "test"} << 2 << "one command expected";
    QTest::newRow("unknown option")
        << QStringList{"set", "--bogus"} << 2 << "Unknown option 'bogus'";
    QTest::newRow("option of another command")
        << QStringList{"show", "--server", "x"} << 2 << "--server does not apply to \"show\"";
    QTest::newRow("set without options") << QStringList{"set"} << 2 << "at least one option";
    QTest::newRow("option without its value")
        << QStringList{"set", "--server"} << 2 << "Missing value after '--server'";
    QTest::newRow("unknown provider")
        << QStringList{"set", "--provider", "Oracle"} << 1 << "unknown provider \"Oracle\"";
    QTest::newRow("trust neither yes nor no")
        << QStringList{"set", "--server", "s", "--trust-server-certificate", "maybe"} << 1
        << "takes yes or no";
    QTest::newRow("SQL Server without user")
        << QStringList{"set", "--server", "srv"} << 1 << "Company: User ID is missing";
    QTest::newRow("empty catalog")
        << QStringList{"set", "--server", "srv", "--user", "sa", "--system", ""} << 1
        << "System: Initial Catalog is empty";
    QTest::newRow("password without settings")
        << QStringList{"password", "--stdin"} << 1 << "there is no settings file";
}

void TestSettingsTool::badInvocations()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, message);
    const Run r = run(arguments, "pw\n");
    VERIFY_RUN(r, exitCode);
    QVERIFY2(r.err.startsWith(QStringLiteral("kxtrm-settings: ")), qPrintable(r.err));
    QVERIFY2(r.err.contains(message), qPrintable(r.err));
    QVERIFY(!QFile::exists(m_home->settingsFile()));
}

void TestSettingsTool::brokenFileIsKept()
{
    const QByteArray broken("[Connections]\nCompany=Data Source=srv;User ID=sa\n");
    m_home->writeSettings(broken);
    for (const QStringList& arguments :
         {QStringList{"set", "--server", "other"}, QStringList{"show"}, QStringList{"test"},
          QStringList{"password", "--stdin"}}) {
        const Run r = run(arguments, "pw\n");
        VERIFY_RUN(r, 1);
        QVERIFY2(r.err.contains("must be enclosed in double quotes"), qPrintable(r.err));
    }
    QCOMPARE(m_home->readSettings(), broken);
}

void TestSettingsTool::unavailableStoreKeepsPasswordOutOfFiles_data()
{
    // QtKeychain picks its back end by desktop; its KWallet path is the one that could fall
    // back to a plain-text file.
    QTest::addColumn<QString>("desktop");
    QTest::newRow("Secret Service") << QString();
    QTest::newRow("KWallet") << QStringLiteral("KDE");
}

void TestSettingsTool::unavailableStoreKeepsPasswordOutOfFiles()
{
    QFETCH(QString, desktop);
    VERIFY_RUN(run({"set", "--server", "srv", "--user", "sa"}), 0);
    QProcessEnvironment noBus;
    if (!desktop.isEmpty()) {
        noBus.insert(QStringLiteral("XDG_CURRENT_DESKTOP"), desktop);
        noBus.insert(QStringLiteral("KDE_SESSION_VERSION"), QStringLiteral("4"));
    }
    noBus.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                 QStringLiteral("unix:path=") + m_home->path() + QStringLiteral("/no-bus"));
    Run r = run({"password", "--stdin"}, "Unstored-77\n", noBus);
    VERIFY_RUN(r, 1);
    QVERIFY2(r.err.contains("the credential store is unavailable"), qPrintable(r.err));
    QVERIFY(!r.err.contains("Unstored-77"));
    QCOMPARE(PrivateHome::filesContaining(m_home->path(), "Unstored-77"), QStringList());

    r = run({"show"}, QByteArray(), noBus);
    VERIFY_RUN(r, 1);
    QVERIFY2(r.out.contains("Password: unknown"), qPrintable(r.out));
}

void TestSettingsTool::help()
{
    const Run r = run({"--help"});
    VERIFY_RUN(r, 0);
    for (const char* word : {"show", "set", "password", "test", "--stdin", "--provider"})
        QVERIFY2(r.out.contains(QLatin1String(word)), word);
}

QTEST_GUILESS_MAIN(TestSettingsTool)
#include "tst_settingstool.moc"
