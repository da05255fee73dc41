/*
 * Starts kxtrm-settings as a separate process for each command and judges it by its exit code, its
 * output and what it leaves in files, in the credential store and in databases. Each test row gets
 * its own PrivateHome, whose environment the process inherits, and run() gathers the result into a
 * Run. Several tests then read the same settings within this process through
 * shell::loadStartupSettings or shell::SettingsFile, so the tool and the program's own reader have
 * to agree. The exit codes expected are 0 for success, 1 for work that failed or found a problem,
 * and 2 for a command line refused as such.
 */
#include "shell/ConnectionSettings.h"
#include "shell/CredentialStore.h"
#include "shell/SettingsFile.h"
#include "tests/HandWrittenSettings.h"
#include "db/Schema.h"
#include "tests/PrivateHome.h"
#include "tests/support/ReadOnlyFiles.h"
#include "tests/support/KxtraRows.h"
#include "tests/support/TestDb.h"
#include "tests/support/WindowsFiles.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QRegularExpression>
#include <QTest>

#include <memory>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace {

// exitCode stays -1 when the tool did not start or ended by a crash. The tests expect 0, 1 or 2,
// so such a run fails VERIFY_RUN whatever the test was looking for.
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
    // Qt Test calls init() and cleanup() around each data row and not just around each function,
    // so no row finds settings that an earlier row wrote.
    void init() { m_home = std::make_unique<PrivateHome>(); }
    void cleanup() { m_home.reset(); }

    void setPasswordShowAndLoad();
    void setKeepsWhatIsNotGiven();
    void encryptionIsWrittenAndShown();
    void commandTimeout();
    void testEmbeddedDefault();
    void testReportsFailure();
    void testTellsTheFolderApart_data();
    void testTellsTheFolderApart();
    void checkReportsAndExitCode();
    void badInvocations_data();
    void badInvocations();
    void brokenFileIsKept();
    void handWrittenFileShownAndImported_data() { handwritten::addRows(); }
    void handWrittenFileShownAndImported();
    void settingsPathNotAFile_data() { addNotAFileRows(); }
    void settingsPathNotAFile();
    void unavailableStoreKeepsPasswordOutOfFiles_data();
    void unavailableStoreKeepsPasswordOutOfFiles();
    void help();
    void systemWideFileAndTheOneInForce();
    void systemWideRefusedWithoutRights_data();
    void systemWideRefusedWithoutRights();
    void windowsSignIn();
    void importSystemWide_data();
    void stalePasswordsAndPrivateFiles();
    void providerChangeNeedsItsServer();
    void deleteSaysWhatItRemoved_data();
    void deleteSaysWhatItRemoved();
    void checkWarnsOfFilesOthersCanRead();
    void checkJsonWhenSettingsAreRefused();
    void importSystemWide();
    void createSqliteFiles();
    void createOnServer_data();
    void createOnServer();

private:
    Run run(const QStringList& arguments, const QByteArray& input = QByteArray(),
            const QProcessEnvironment& extra = QProcessEnvironment());

    // Null before init() and after cleanup(), so initTestCase() cannot use it. The shell:: calls
    // made in this process find the same home as the tool does, through the environment.
    std::unique_ptr<PrivateHome> m_home;
};

// A skip in initTestCase() skips the whole class. That is wanted here, since many of the tests
// store, look up or delete passwords.
void TestSettingsTool::initTestCase()
{
    if (!credentialStoreForTests())
        QSKIP("needs the private Secret Service of tests/with-keyring.sh");
}

// Runs the tool once and waits for it. The values in extra replace inherited ones of the same
// name, for this one process. A tool that cannot be started is not an assertion here: the reason
// goes into err, and the caller's VERIFY_RUN then fails and shows it.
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
    // Closing the channel gives the tool an end of file after the input. A command that reads
    // standard input to its end would otherwise go on waiting, also when the input is empty.
    process.closeWriteChannel();
    if (!process.waitForFinished(120000))
        process.kill();
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.out = QString::fromUtf8(process.readAllStandardOutput());
    result.err = QString::fromUtf8(process.readAllStandardError());
#ifdef Q_OS_WIN
    // Text written by a Windows program ends its lines with CR LF.
    result.out.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    result.err.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
#endif
    return result;
}

// Both streams go in through one arg() call, which fills the two markers in a single pass. With
// chained calls a "%3" inside the tool's output would itself be taken for a marker.
QString describe(const Run& r)
{
    return QStringLiteral("exit %1\n%2%3").arg(r.exitCode).arg(r.out, r.err);
}

/// Fails with the tool's output when it did not end with `code`.
#define VERIFY_RUN(r, code) QVERIFY2((r).exitCode == (code), qPrintable(describe(r)))

// Follows one password through its life: absent after set, stored from standard input, read by the
// program, used by test and deleted. It belongs to a login and not to the settings file, so once
// set has changed the server it has to be stored again for the new one.
void TestSettingsTool::setPasswordShowAndLoad()
{
    // The semicolon, equals sign, quotes and non-ASCII letter are what connection strings, ini
    // files and encodings treat specially, so a password that passed through one of them without
    // care would come back changed.
    const QByteArray secret("S3cret;pw=\"ü\"");
    Run r = run({"set", "--provider", "PostgreSQL", "--server", "db.example:5433", "--user", "kx",
                 "--company", "公司 1", "--system", "S1"});
    VERIFY_RUN(r, 0);
    QVERIFY(r.out.contains("kxtrm-settings password"));
    // Windows' Credential Manager outlives the test: a run stopped half-way may have left one.
    VERIFY_RUN(run({"password", "--delete"}), 0);

    // set was given no --encrypt, yet both lines are expected to end in Encrypt=Mandatory: newly
    // written settings state their encryption.
    r = run({"show"});
    VERIFY_RUN(r, 0);
    QVERIFY2(r.out.contains("Company：Provider=PostgreSQL;Data Source=db.example:5433;"
                            "Initial Catalog=公司 1;User ID=kx;Encrypt=Mandatory\n"
                            "System：Provider=PostgreSQL;Data Source=db.example:5433;"
                            "Initial Catalog=S1;User ID=kx;Encrypt=Mandatory\n"
                            "命令時間限制：30 秒（預設值；沒有設定 CommandTimeout）\n"),
             qPrintable(r.out));
    QVERIFY2(r.out.contains("密碼：沒有存入"), qPrintable(r.out));

    r = run({"password", "--stdin"}, secret + "\n");
    VERIFY_RUN(r, 0);
    // The key is made of provider, server with port, and user. The catalog has no part in it, so
    // the Company and System settings share one stored password; that is why system.password is
    // compared with the same secret further down.
    QVERIFY2(r.out.contains("鍵 \"PostgreSQL/db.example:5433/kx\""), qPrintable(r.out));

    r = run({"show"});
    VERIFY_RUN(r, 0);
    QVERIFY2(r.out.contains("密碼：已存在憑證儲存區"), qPrintable(r.out));
    QVERIFY(!(r.out + r.err).contains(QString::fromUtf8(secret)));
    // Looked for on its own as well, because a copy that was escaped or cut off at the semicolon
    // would not contain the whole secret.
    QVERIFY(!(r.out + r.err).contains("S3cret"));

    // Searches the whole private home and not just the settings file, so a copy in any other file
    // the tool writes there would show too.
    QCOMPARE(PrivateHome::filesContaining(m_home->path(), secret), QStringList());
    QCOMPARE(PrivateHome::filesContaining(m_home->path(), "S3cret"), QStringList());

    // The program itself finds both settings and the password.
    QString error;
    const std::optional<shell::StartupSettings> settings = shell::loadStartupSettings(&error);
    QVERIFY2(settings, qPrintable(error));
    QCOMPARE(settings->company.catalog, QStringLiteral("公司 1"));
    QCOMPARE(settings->system.password, QString::fromUtf8(secret));

    // A server that cannot be reached is reported with its message, the password not shown.
    r = run({"set", "--server", "127.0.0.1:1"});
    VERIFY_RUN(r, 0);
    r = run({"password"}, secret + "\n"); // not a terminal: read from standard input
    VERIFY_RUN(r, 0);
    // Nothing normally listens on port 1 of the local machine, so the failure needs no network and
    // comes without a long wait.
    r = run({"test"});
    VERIFY_RUN(r, 1);
    QVERIFY2(r.out.contains("Company（資料庫 公司 1，位於 127.0.0.1:1）：失敗："),
             qPrintable(r.out));
    QVERIFY(!(r.out + r.err).contains("S3cret"));

    r = run({"password", "--delete"});
    VERIFY_RUN(r, 0);
    r = run({"show"});
    VERIFY_RUN(r, 0);
    QVERIFY2(r.out.contains("密碼：沒有存入"), qPrintable(r.out));
    // Goes back to the first server in order to clear its key as well, as the store may outlive
    // the private home. Deleting a password that is not there still exits with 0, so this works
    // whether or not the change of server has removed it already.
    VERIFY_RUN(run({"set", "--server", "db.example:5433"}), 0);
    VERIFY_RUN(run({"password", "--delete"}), 0);
}

// Takes Encrypt through four runs of set: a missing one becomes Mandatory, a given one replaces
// it, a run that does not name it keeps it, and the last one sets it back. CAFile follows the same
// rule, and an empty --ca-file removes it.
void TestSettingsTool::encryptionIsWrittenAndShown()
{
    // A file of an older version has no Encrypt: it keeps its behaviour until set writes it.
    m_home->writeSettings("[Connections]\n"
                          "Company=\"Provider=PostgreSQL;Data Source=db;User ID=kx\"\n"
                          "System=\"Provider=PostgreSQL;Data Source=db;User ID=kx\"\n");
    Run r = run({"show"});
    VERIFY_RUN(r, 0);
    QVERIFY2(r.out.contains("加密：沒有設定 Encrypt：與舊版相同"), qPrintable(r.out));
    r = run({"set", "--user", "bob"});
    VERIFY_RUN(r, 0);
    // The user asked only for another user name, but the same run also made encryption mandatory.
    // The output therefore has to show the new value and the command that undoes it.
    QVERIFY2(r.out.contains("User ID=bob;Encrypt=Mandatory\n") &&
                 r.out.contains("kxtrm-settings set --encrypt optional"),
             qPrintable(r.out));
    // A relative CA file is taken from the folder set runs in (a full path is written);
    // Optional stays as told.
    r = run({"set", "--encrypt", "Optional", "--ca-file", "office-ca.pem"});
    VERIFY_RUN(r, 0);
    QVERIFY2(r.out.contains("Encrypt=Optional;CAFile="), qPrintable(r.out));
    // The setting holds the path as Qt writes it ("Z:/…" on Windows); it is shown to a
    // person in the system's own form.
    const QString caFile = QDir::cleanPath(QDir::current().absoluteFilePath("office-ca.pem"));
    r = run({"set", "--user", "carol"});
    VERIFY_RUN(r, 0);
    // The notice 從現在起加密 has to be absent this time: the file already had an Encrypt value, so
    // changing the user starts nothing new.
    QVERIFY2(r.out.contains("User ID=carol;Encrypt=Optional;CAFile=" + caFile + '\n') &&
                 r.out.contains("加密：Optional：伺服器提供時才加密，不驗證伺服器") &&
                 r.out.contains("憑證機構：CAFile " + QDir::toNativeSeparators(caFile) + '\n') &&
                 !r.out.contains("從現在起加密"),
             qPrintable(r.out));
    // The option takes "Optional" as well as "mandatory", while the file gets one spelling,
    // Mandatory.
    r = run({"set", "--encrypt", "mandatory", "--ca-file", ""});
    VERIFY_RUN(r, 0);
    QVERIFY2(r.out.contains("User ID=carol;Encrypt=Mandatory\n") &&
                 r.out.contains("憑證機構：系統信任的憑證機構（沒有設定 CAFile）"),
             qPrintable(r.out));
}

// The second set names neither the server nor the company, so both have to come from the file the
// first one wrote: Data Source stays srv\SQLEXPRESS while User ID goes from sa to bob in both
// settings. The provider SQLOLEDB.1 and the company catalog A01 were given in neither run and are
// the defaults.
void TestSettingsTool::setKeepsWhatIsNotGiven()
{
    // A named instance's backslash is written as it is, for the program and for a person.
    VERIFY_RUN(run({"set", "--server", "srv\\SQLEXPRESS", "--user", "sa"}), 0);
    VERIFY_RUN(run({"set", "--user", "bob", "--system", "SYS", "--driver", "FreeTDS"}), 0);
    const Run r = run({"show"});
    VERIFY_RUN(r, 0);
    const QString company("Provider=SQLOLEDB.1;Data Source=srv\\SQLEXPRESS;Initial Catalog=A01;"
                          "User ID=bob;Driver=FreeTDS;Encrypt=Mandatory");
    const QString system("Provider=SQLOLEDB.1;Data Source=srv\\SQLEXPRESS;Initial Catalog=SYS;"
                         "User ID=bob;Driver=FreeTDS;Encrypt=Mandatory");
    QVERIFY2(r.out.contains("Company：" + company + "\nSystem：" + system + '\n'),
             qPrintable(r.out));
    // The bytes on disk are compared too, since show could hide a doubled backslash by undoing it
    // while reading.
    const QByteArray written = m_home->readSettings();
    QVERIFY2(written.contains("Company=\"" + company.toUtf8() + '"'), written.constData());
    QVERIFY2(written.contains("System=\"" + system.toUtf8() + '"'), written.constData());
}

// The limit is a line of its own that serves both settings, not a part of each connection string.
// Given once as 90, it comes back as 90 for company and for system, and a set that only changes
// the user leaves it alone.
void TestSettingsTool::commandTimeout()
{
    m_home->writeSettings("[Other]\nkept=1\n[Connections]\n"
                          "Company=\"Provider=PostgreSQL;Data Source=db;User ID=kx\"\n"
                          "System=\"Provider=PostgreSQL;Data Source=db;User ID=kx\"\n");
    Run r = run({"set", "--command-timeout", "90"});
    VERIFY_RUN(r, 0);
    QVERIFY2(r.out.contains("命令時間限制：90 秒（CommandTimeout）\n"), qPrintable(r.out));
    VERIFY_RUN(run({"set", "--user", "bob"}), 0);
    r = run({"show"});
    VERIFY_RUN(r, 0);
    QVERIFY2(
        r.out.contains("User ID=bob;Encrypt=Mandatory\n命令時間限制：90 秒（CommandTimeout）\n"),
        qPrintable(r.out));

    // The lines end as they did in the file; only the settings' own lines changed.
    const QByteArray written = m_home->readSettings();
    // Line ends are made equal in this copy only. The variable written keeps the raw bytes, so
    // that the refusals at the end can be compared byte for byte.
    const QByteArray lines = QByteArray(written).replace("\r\n", "\n");
    QVERIFY2(lines.contains("[Other]\nkept=1\n"), written.constData());
    QVERIFY2(lines.contains("CommandTimeout=90\n"), written.constData());
    QString error;
    const std::optional<shell::StartupSettings> settings = shell::loadStartupSettings(&error);
    QVERIFY2(settings, qPrintable(error));
    QCOMPARE(settings->company.commandTimeout, 90);
    QCOMPARE(settings->system.commandTimeout, 90);

    // Refused values change nothing.
    for (const QStringList& arguments :
         {QStringList{"set", "--command-timeout", "3601"},
          QStringList{"set", "--command-timeout", "9", "--server", "db;PWD=Geheim-42"},
          QStringList{"set", "--command-timeout", "9", "--user", "kx}"}}) {
        // 3601 is one more than the highest limit. The other two pair a valid limit of 9 with a
        // bad server or user: the file may not change even in part, so every option has to be
        // checked before the first one is written.
        VERIFY_RUN(run(arguments), 2);
        QCOMPARE(m_home->readSettings(), written);
    }
}

// Without a settings file the tool falls back on the embedded SQLite databases and creates them.
// This is why test succeeds in an empty home, while a folder named in the settings is not filled
// in this way.
void TestSettingsTool::testEmbeddedDefault()
{
    const Run r = run({"test"});
    VERIFY_RUN(r, 0);
    QCOMPARE(r.out.count("：成功\n"), 2);
    const QString folder = m_home->dataFolder() + QStringLiteral("/kxtrm/");
    QVERIFY(QFile::exists(folder + QStringLiteral("A01.db")));
    QVERIFY(QFile::exists(folder + QStringLiteral("REDOZO.db")));
#ifdef Q_OS_UNIX
    // The company's data is the user's alone, also in a shared KXTRM_HOME.
    for (const QString& path :
         {folder, folder + QStringLiteral("A01.db"), folder + QStringLiteral("REDOZO.db")})
        QVERIFY2(
            !(QFileInfo(path).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther)),
            qPrintable(path));
#endif
}

// The site check as the administrator runs it: the table or JSON, and an exit code that says
// whether anything is a problem.
void TestSettingsTool::checkReportsAndExitCode()
{
    // The embedded default, created by the check's own start.
    Run r = run({"check"});
    VERIFY_RUN(r, 0);
    QVERIFY2(r.out.startsWith("設定：內建預設（沒有設定檔）\n"
                              "登入方式：無（SQLite）\n\n"
                              "這項檢查的每一筆寫入都在一個最後會復原的交易中進行"),
             qPrintable(r.out));
    QVERIFY2(r.out.contains("試寫資料列：刪除") && r.out.contains("沒有發現問題。"),
             qPrintable(r.out));
    QVERIFY2(!r.out.contains("警告"), qPrintable(r.out)); // its files are private

    // The embedded part needs no server and has been checked by the time the rest is skipped.
    if (!testsupport::postgresConfigured())
        QSKIP("the PostgreSQL test server is not given");
    testsupport::FreshDatabases dbs(testsupport::Backend::Postgres);
    QVERIFY2(dbs.isReady(), qPrintable(dbs.error()));
    const db::ConnectionParams company = dbs.company();
    // The test server has no certificate.
    VERIFY_RUN(run({"set", "--provider", "PostgreSQL", "--server", company.server, "--user",
                    company.user, "--company", company.catalog, "--system", dbs.system().catalog,
                    "--encrypt", "optional"}),
               0);
    // Each common failure of test says what to do first, on the line that says it failed.
    VERIFY_RUN(run({"password", "--delete"}), 0);
    // From here one thing at a time is wrong and the rest is right: first no stored password, then
    // a wrong one, then a catalog in the wrong case. Each message can so be tied to a single
    // cause.
    r = run({"test"});
    VERIFY_RUN(r, 1);
    QVERIFY2(r.out.contains("：失敗：憑證儲存區中沒有這個連線的密碼；請用「kxtrm-settings "
                            "password」存入密碼。伺服器的訊息："),
             qPrintable(r.out));
    VERIFY_RUN(run({"password", "--stdin"}, "not-the-password\n"), 0);
    r = run({"test"});
    VERIFY_RUN(r, 1);
    QVERIFY2(r.out.contains("：失敗：伺服器拒絕了登入 " + company.user), qPrintable(r.out));
    VERIFY_RUN(run({"password", "--stdin"}, company.password.toUtf8() + "\n"), 0);
    // PostgreSQL compares database names exactly, so the upper-case name is a database that does
    // not exist, although one that differs only in case does. The tool has to find that one and
    // name it.
    VERIFY_RUN(run({"set", "--company", company.catalog.toUpper()}), 0);
    r = run({"test"});
    VERIFY_RUN(r, 1);
    QVERIFY2(r.out.contains(QStringLiteral("：失敗：資料庫 \"%1\" 不存在；伺服器上有 \"%2\"，"
                                           "名稱只差大小寫（PostgreSQL 會把未加雙引號的名稱轉成"
                                           "小寫")
                                .arg(company.catalog.toUpper(), company.catalog)),
             qPrintable(r.out));
    // The company catalog alone is wrong. System still succeeds with the same login, because test
    // tries the two databases independently.
    QVERIFY2(r.out.contains("System（資料庫 " + dbs.system().catalog + "，位於 " + company.server +
                            "）：成功"),
             qPrintable(r.out));
    VERIFY_RUN(run({"set", "--company", company.catalog}), 0);

    // A failed check in here returns from the lambda only. Qt Test records the failure, and the
    // test goes on with its next step.
    const auto checkJson = [&](int exitCode, int problems) {
        const Run json = run({"check", "--json"});
        VERIFY_RUN(json, exitCode);
        QVERIFY(!json.out.contains(company.password));
        QJsonParseError error;
        const QJsonObject report = QJsonDocument::fromJson(json.out.toUtf8(), &error).object();
        // Checked before the values: text that does not parse gives an empty object, whose
        // "problems" reads as 0 and would look like a report without any.
        QVERIFY2(error.error == QJsonParseError::NoError, qPrintable(json.out));
        QCOMPARE(report.value("problems").toInt(), problems);
        QCOMPARE(report.value("version").toString(), QStringLiteral(KXTRM_VERSION));
        QCOMPARE(report.value("company").toObject().value("catalog").toString(), company.catalog);
        QVERIFY(report.value("findings").toArray().size() > 10);
    };
    checkJson(0, 0);

    // One extra row in the column list is enough to turn one finding into a problem: the exit code
    // goes from 0 to 1 and the JSON count from 0 to 1.
    QVERIFY(testsupport::execSql(
        dbs.system(),
        {QStringLiteral("INSERT INTO dbo.ADMMD VALUES ('KXTRA', 'RA009', '運費')")}));
    r = run({"check"});
    VERIFY_RUN(r, 1);
    // The number of blanks before the bar depends on the width of the table's column, so the
    // pattern takes any number from one up.
    QVERIFY2(r.out.contains(QRegularExpression(QStringLiteral("ADMMD 欄位清單 +\\| 有問題"))),
             qPrintable(r.out));
    QVERIFY(!(r.out + r.err).contains(company.password));
    checkJson(1, 1);
}

// set accepts a folder without databases, since it looks at the form of the value and does not
// open anything. It is test that goes to the files and finds them missing.
void TestSettingsTool::testReportsFailure()
{
    const QString empty = m_home->path() + QStringLiteral("/empty");
    QVERIFY(QDir().mkpath(empty));
    VERIFY_RUN(run({"set", "--provider", "SQLite", "--server", empty}), 0);
    const Run r = run({"test"});
    VERIFY_RUN(r, 1);
    // Paths are shown with the system's separators.
    // The reason is on the line that says it failed: what to do first, then SQLite's words.
    QVERIFY2(r.out.contains("Company（資料庫 A01，位於 " + QDir::toNativeSeparators(empty) +
                            "）：失敗：資料庫檔案 " + QDir::toNativeSeparators(empty + "/A01.db") +
                            " 不存在；"),
             qPrintable(r.out));
    // System is reported on its own line although Company has failed already: the first failure
    // does not end the run.
    QVERIFY2(r.out.contains(QRegularExpression(
                 "System（[^\n]*：失敗：[^\n]*" +
                 QRegularExpression::escape(QDir::toNativeSeparators(empty + "/REDOZO.db")))),
             qPrintable(r.out));
    QVERIFY(!QFile::exists(empty + "/A01.db")); // testing never creates a database
}

// The exit code is 1 as soon as one of the two databases cannot be opened. A database that opens
// read-only still gives 0, with the remark on its line, so a script that looks at the exit code
// alone does not learn of it.
void TestSettingsTool::testTellsTheFolderApart_data()
{
    QTest::addColumn<QString>("state");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("company"); // what follows "Company（…）：" on its line
    QTest::addColumn<QString>("system");
    // <folder> is the folder of the settings, <file> the company's file in it.
    QTest::newRow("missing folder") << "missing" << 1 << "失敗：資料夾 <folder> 不存在或無法連上；"
                                    << "失敗：資料夾 <folder> 不存在或無法連上；";
    QTest::newRow("folder without databases")
        << "empty" << 1 << "失敗：資料庫檔案 <file> 不存在；資料夾 <folder> 中沒有任何資料庫檔案"
        << "失敗：資料庫檔案 ";
    // The folder does hold a database here, so the advice is another one than for the empty
    // folder: compare the folder and the catalog name, rather than being told that the folder has
    // no databases at all.
    QTest::newRow("only the other database")
        << "system only" << 1
        << "失敗：資料庫檔案 <file> 不存在；請確認資料夾（--server）與資料庫名稱（--company）"
        << "成功\n";
    // A folder named as written, also by a UNC path; on Linux a path that starts with // is
    // the same folder.
    QTest::newRow("UNC path") << "unc" << 0 << "成功\n"
                              << "成功\n";
#ifdef Q_OS_WIN
    // Windows: another program holds the file open, without sharing it or for reading only;
    // the file's attribute says it is not to be written.
    QTest::newRow("file held open by another program")
        << "held" << 1
        << "失敗：無法開啟資料庫檔案 <file>：另一個程式（例如備份、防毒或試算表程式）正開啟它"
        << "成功\n";
    QTest::newRow("file another program lets others only read")
        << "held for reading" << 0
        << "成功，但連線是唯讀的：資料庫檔案 <file> 只允許讀取（所在的共用、磁碟只允許讀取，"
           "或其他程式開啟它時只讓別人讀取），無法存檔"
        << "成功\n";
    QTest::newRow("read-only file")
        << "read-only attribute" << 0
        << "成功，但連線是唯讀的：資料庫檔案 <file> 只允許讀取（檔案唯讀"
        << "成功\n";
#else
    QTest::newRow("immutable company file")
        << "immutable" << 0 << "成功，但連線是唯讀的：資料庫檔案 <file> 只允許讀取"
        << "成功\n";
    // A read-only mount touches both files, so both lines carry the remark. The immutable flag of
    // the row before is set on the company's file alone, and System stays a plain success.
    QTest::newRow("read-only mount")
        << "read-only mount" << 0 << "成功，但連線是唯讀的：資料庫檔案 <file> 只允許讀取"
        << "成功，但連線是唯讀的：";
#endif
}

// SQLite says "unable to open database file" for a missing folder and a missing file alike,
// and opens a file it may not write without a word: the tool says which it is.
void TestSettingsTool::testTellsTheFolderApart()
{
    QFETCH(QString, state);
    QFETCH(int, exitCode);
    QFETCH(QString, company);
    QFETCH(QString, system);
    const QString folder = m_home->path() + QStringLiteral("/share");
    const QString file = folder + QStringLiteral("/A01.db");
    std::unique_ptr<testsupport::SmallMount> mount;
    std::unique_ptr<testsupport::ImmutableFile> immutable;
    // The mount comes before the folder is filled, so that the databases are created inside it. It
    // is made read-only further down, after they exist, since nothing could be created in it then.
    if (state == u"read-only mount") {
        mount = std::make_unique<testsupport::SmallMount>(folder);
        QVERIFY(mount->isReady());
    }
    // The states build on one another: "missing" skips this block, "empty" stops after the folder,
    // and the others create both databases. "system only" then removes the company's file again.
    if (state != u"missing") {
        QVERIFY(QDir().mkpath(folder));
        QString error;
        if (state != u"empty")
            QVERIFY2(db::createEmbeddedDatabases(folder, QStringLiteral("A01"),
                                                 QStringLiteral("REDOZO"), &error),
                     qPrintable(error));
        if (state == u"system only")
            QVERIFY(QFile::remove(file));
    }
    if (mount)
        QVERIFY(mount->readOnly());
    // The flag also has to wait until the file has been created, because an immutable file cannot
    // be written, not even by root.
    if (state == u"immutable") {
        immutable = std::make_unique<testsupport::ImmutableFile>(file);
        QVERIFY(immutable->isReady());
    }
    QString server = QDir::toNativeSeparators(folder);
    if (state == u"unc") {
#ifdef Q_OS_WIN
        server = testsupport::uncForm(folder);
#else
        // One more slash turns /home/share into //home/share, the same folder on Linux. The
        // settings file and the output have to give it back with both slashes.
        server = u'/' + folder;
#endif
    }
#ifdef Q_OS_WIN
    std::unique_ptr<testsupport::HeldFile> held;
    // A share mode of 0 makes every other attempt to open the file fail, the "held" row.
    // FILE_SHARE_READ lets others open it for reading alone, the "held for reading" row.
    if (state.startsWith(u"held")) {
        held =
            std::make_unique<testsupport::HeldFile>(file, state == u"held" ? 0 : FILE_SHARE_READ);
        QVERIFY(held->isReady());
    }
    // Windows does not delete a file with the read-only attribute, so write permission is given
    // back however the test ends, before cleanup() removes the home.
    const auto writable = qScopeGuard(
        [&] { QFile::setPermissions(file, QFile::permissions(file) | QFileDevice::WriteOwner); });
    if (state == u"read-only attribute")
        QVERIFY(QFile::setPermissions(file, QFileDevice::ReadOwner | QFileDevice::ReadUser |
                                                QFileDevice::ReadGroup | QFileDevice::ReadOther));
#endif
    VERIFY_RUN(run({"set", "--provider", "SQLite", "--server", server}), 0);
    // Stored as it was given.
    QVERIFY2(m_home->readSettings().contains("Data Source=" + server.toUtf8()),
             m_home->readSettings().constData());
    // Listed after set and just before test, so a difference afterwards can only come from test,
    // be it a new database or a journal left behind.
    const QStringList before = QDir(folder).entryList(QDir::Files);
    const Run r = run({"test"});
    VERIFY_RUN(r, exitCode);
    // Takes the text by value, as replace() changes the string in place. The rows use placeholders
    // because the private home's path is not known until the test runs.
    const auto expected = [&](QString text) {
        return text.replace(QStringLiteral("<folder>"), QDir::toNativeSeparators(folder))
            .replace(QStringLiteral("<file>"), QDir::toNativeSeparators(file));
    };
    QVERIFY2(r.out.contains("Company（資料庫 A01，位於 " + server + "）：" + expected(company)),
             qPrintable(r.out));
    QVERIFY2(r.out.contains("System（資料庫 REDOZO，位於 " + server + "）：" + expected(system)),
             qPrintable(r.out));
    QCOMPARE(QDir(folder).entryList(QDir::Files), before); // testing creates nothing
}

// Code 2 is for command lines that are wrong in themselves. Code 1 is for those that read well but
// lead to incomplete settings, to settings that do not fit the provider, or to a command with no
// settings to work on. The message is a fragment of the expected error text, so a row can name
// just the part that matters.
void TestSettingsTool::badInvocations_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("message");
    QTest::newRow("no command") << QStringList() << 2 << "沒有給命令";
    QTest::newRow("unknown command")
        << QStringList{"frobnicate"} << 2 << "不明的命令 \"frobnicate\"";
    QTest::newRow("two commands") << QStringList{"show", "test"} << 2 << "只能給一個命令";
    QTest::newRow("unknown option") << QStringList{"set", "--bogus"} << 2 << "不明的選項 'bogus'";
    QTest::newRow("encrypt of another word")
        << QStringList{"set", "--server", "s", "--user", "sa", "--encrypt", "always"} << 2
        << "--encrypt 只接受 mandatory、optional 或 strict";
    QTest::newRow("strict on PostgreSQL")
        << QStringList{"set", "--provider", "PostgreSQL", "--server", "db", "--encrypt", "strict"}
        << 2 << "--encrypt strict 只適用於 SQL Server";
    QTest::newRow("strict trusting any certificate")
        << QStringList{"set", "--server",  "s",      "--user",
                       "sa",  "--encrypt", "strict", "--trust-server-certificate",
                       "yes"}
        << 2 << "不能與 --trust-server-certificate yes 同時使用";
    QTest::newRow("encrypt on SQLite")
        << QStringList{"set", "--provider", "SQLite", "--server", "/tmp", "--encrypt", "mandatory"}
        << 2 << "沒有 --encrypt 與 --ca-file";
    QTest::newRow("CA file with a brace")
        << QStringList{"set", "--server", "s", "--user", "sa", "--ca-file", "/x}/ca.pem"} << 2
        << "--ca-file: ";
    QTest::newRow("option of another command")
        << QStringList{"show", "--server", "x"} << 2 << "選項 --server 不適用於 \"show\"";
    QTest::newRow("set without options") << QStringList{"set"} << 2 << "\"set\" 至少需要一個選項";
    QTest::newRow("option without its value")
        << QStringList{"set", "--server"} << 2 << "選項 '--server' 後面缺少值";
    QTest::newRow("unknown provider")
        << QStringList{"set", "--provider", "Oracle"} << 2 << "不明的提供者 \"Oracle\"";
    QTest::newRow("trust neither yes nor no")
        << QStringList{"set", "--server", "s", "--trust-server-certificate", "maybe"} << 2
        << "--trust-server-certificate 只接受 yes 或 no";
    // No provider is given, so this is SQL Server, which needs a user or Windows sign-in. Both
    // settings lack the user, and Company is the one reported first.
    QTest::newRow("SQL Server without user")
        << QStringList{"set", "--server", "srv"} << 1 << "Company: 缺少 User ID";
    QTest::newRow("empty catalog")
        << QStringList{"set", "--server", "srv", "--user", "sa", "--system", ""} << 1
        << "System: Initial Catalog 是空的";

    // The values refused with this text contain the word Geheim, which the test then looks for in
    // both output streams: the message may name the option, but it may not repeat what was given.
    const QString refused =
        QStringLiteral(": 設定中不可含有密碼（Password 或 PWD）；請刪除它，改用"
                       "「kxtrm-settings password」把密碼存入憑證儲存區");
    QTest::newRow("password inside the server")
        << QStringList{"set", "--server", "srv;Password=Geheim-42", "--user", "sa"} << 2
        << "--server" + refused;
    // Lower case, blanks around the equals sign and enclosing quotes do not hide the password: the
    // value is searched as a connection string would be read, not for one fixed spelling.
    QTest::newRow("PWD inside a quoted catalog")
        << QStringList{"set",       "--server",           "srv", "--user", "sa",
                       "--company", "'A;pwd = Geheim-42'"}
        << 2 << "--company" + refused;
    QTest::newRow("password as a provider")
        << QStringList{"set", "--provider", "PASSWORD=Geheim-42"} << 2 << "--provider" + refused;
    QTest::newRow("password in the time limit")
        << QStringList{"set", "--command-timeout", "PWD=Geheim-42"} << 2
        << "--command-timeout" + refused;
    // An unknown command is quoted in its message, as with "frobnicate" above. A stray argument
    // that holds a password is described in words instead.
    QTest::newRow("password in place of the command")
        << QStringList{"set", "Password=Geheim-42"} << 2
        << "只能給一個命令，卻給了：（一段含有密碼的文字）";

    // These characters have a meaning in a connection string. Left alone, the server "srv;x" would
    // end at srv, and x would be read as the start of another key.
    const QString noSeparators = QStringLiteral("：伺服器、使用者與資料庫的名稱不可含有 ; = { } "
                                                "或控制字元");
    QTest::newRow("; in the server") << QStringList{"set", "--server", "srv;x", "--user", "sa"}
                                     << 2 << "--server 不可含有 \";\"" + noSeparators;
    QTest::newRow("= in the user")
        << QStringList{"set", "--server", "srv", "--user", "sa=1"} << 2 << "--user 不可含有 \"=\"";
    QTest::newRow("{ in the company catalog")
        << QStringList{"set", "--server", "srv", "--user", "sa", "--company", "{A01"} << 2
        << "--company 不可含有 \"{\"";
    QTest::newRow("} in the system catalog")
        << QStringList{"set", "--server", "srv", "--user", "sa", "--system", "RE}"} << 2
        << "--system 不可含有 \"}\"";
    // A control character is named by its code point, U+000A for the line end and U+0009 for the
    // tab, as printed raw it would be invisible or would break the message in two.
    QTest::newRow("line end in a catalog")
        << QStringList{"set", "--server", "srv", "--user", "sa", "--system", "RE\nDOZO"} << 2
        << "--system 不可含有 控制字元（U+000A）";
    QTest::newRow("tab in the server") << QStringList{"set", "--server", "srv\tx", "--user", "sa"}
                                       << 2 << "--server 不可含有 控制字元（U+0009）";

    // Server values that would connect elsewhere, refused with the provider's own form.
    QTest::newRow("PostgreSQL port after a comma")
        << QStringList{"set", "--provider", "PostgreSQL", "--server", "127.0.0.1,38793"} << 2
        << "--server: 伺服器 \"127.0.0.1,38793\" 含有逗號，libpq 會把它當成兩部主機，連到別的"
           "伺服器與埠；PostgreSQL 的伺服器請寫成 host 或 host:port";
    QTest::newRow("PostgreSQL host with a blank")
        << QStringList{"set", "--provider", "PostgreSQL", "--server", "db host"} << 2
        << "--server: 伺服器 \"db host\" 含有空白，主機名稱不能有空白；PostgreSQL 的伺服器請寫成";
    // SQL Server's form has its port after a comma, so the comma is accepted here and the word
    // after it is what is wrong. For PostgreSQL, which takes a colon, the comma itself is refused.
    QTest::newRow("SQL Server port not a number")
        << QStringList{"set", "--server", "srv,port", "--user", "sa"} << 2
        << "--server: 伺服器 \"srv,port\" 的埠號不是 1 到 65535 的整數；SQL Server 的伺服器請寫成 "
           "host、host,port 或 host\\instance";
    // A folder that is not a full path would be another folder wherever kxtrm starts.
    for (const char* folder : {".", "data", "C:xshare"})
        QTest::newRow(qPrintable(QStringLiteral("SQLite folder \"%1\"").arg(folder)))
            << QStringList{"set", "--provider", "SQLite", "--server", folder} << 2
            << QStringLiteral("--server: 伺服器 \"%1\" 不是完整路徑").arg(folder);
    QTest::newRow("tab in the driver")
        << QStringList{"set", "--server", "srv", "--user", "sa", "--driver", "Free\tTDS"} << 2
        << "--driver 不可含有 控制字元（U+0009）";
    QTest::newRow("a new provider without a server")
        << QStringList{"set", "--provider", "SQLite"} << 2
        << "改用 SQLite 時請一併以 --server 指定伺服器：SQLite 的伺服器是資料庫檔案所在資料夾的"
           "完整路徑";

    const QString outOfRange =
        QStringLiteral("--command-timeout: 必須是 1 到 3600 之間的整數秒數");
    // 0 and 3601 lie just outside the range of 1 to 3600, and 99999999999 does not fit into 32
    // bits, so a conversion that ignored overflow could let it through. The value is joined to the
    // option with "=", because a separate "-5" could be taken for an option of its own.
    for (const char* seconds : {"0", "-5", "3601", "99999999999", "ten", "30.5", ""})
        QTest::newRow(qPrintable(QStringLiteral("time limit \"%1\"").arg(seconds)))
            << QStringList{"set",    "--server", "srv",
                           "--user", "sa",       QStringLiteral("--command-timeout=") + seconds}
            << 2 << outOfRange;
    QTest::newRow("a provider's short name")
        << QStringList{"set", "--provider", "Postgres"} << 2 << "不明的提供者 \"Postgres\"";
    QTest::newRow("store and delete at once")
        << QStringList{"password", "--stdin", "--delete"} << 2
        << "--stdin 讀入要存的密碼，--delete 刪除密碼；請只給其中之一";
    QTest::newRow("password without settings")
        << QStringList{"password", "--stdin"} << 1 << "沒有設定檔；內建預設不需要密碼";
    QTest::newRow("Windows sign-in and a user")
        << QStringList{"set", "--server", "srv", "--integrated-security", "--user", "sa"} << 2
        << "--integrated-security 以 Windows 帳戶登入，不用 --user";
    QTest::newRow("Windows sign-in on PostgreSQL")
        << QStringList{"set",      "--provider", "PostgreSQL",
                       "--server", "db",         "--integrated-security"}
        << 1 << "Company: Integrated Security 只適用於 SQL Server";
#ifndef Q_OS_WIN
    QTest::newRow("a password for every user")
        << QStringList{"password", "--system-wide", "--stdin"} << 2
        << "--system-wide 在這裡不存密碼：共用的設定檔不含密碼";
#endif
}

void TestSettingsTool::badInvocations()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, message);
    // Each row gets a line of input, so a password command that got past its checks would read it
    // and end instead of waiting.
    const Run r = run(arguments, "pw\n");
    VERIFY_RUN(r, exitCode);
    QVERIFY2(r.err.startsWith(QStringLiteral("kxtrm-settings: ")), qPrintable(r.err));
    QVERIFY2(r.err.contains(message), qPrintable(r.err));
    QVERIFY2(!(r.out + r.err).contains(QStringLiteral("Geheim")), qPrintable(r.err));
    // The home had no settings file before, so a refused command line may not leave one behind,
    // not even one with defaults.
    QVERIFY(!QFile::exists(m_home->settingsFile()));
}

// The four backslashes in this literal are two in the file. A backslash in the settings stands for
// itself, so two in a row are ambiguous and refused. Company is on the second line, after the
// section header, which gives the 第 2 行 in the message. All four commands read the file first, set
// included, so none of them may write over what it could not read.
void TestSettingsTool::brokenFileIsKept()
{
    const QByteArray broken("[Connections]\nCompany=\"Data Source=srv\\\\x;User ID=sa\"\n"
                            "System=\"Data Source=srv\\\\x;User ID=sa\"\n");
    m_home->writeSettings(broken);
    for (const QStringList& arguments :
         {QStringList{"set", "--server", "other"}, QStringList{"show"}, QStringList{"test"},
          QStringList{"password", "--stdin"}}) {
        const Run r = run(arguments, "pw\n");
        VERIFY_RUN(r, 1);
        QVERIFY2(r.err.contains("第 2 行：Company 的值有 2 個連在一起的反斜線"),
                 qPrintable(r.err));
    }
    QCOMPARE(m_home->readSettings(), broken);
}

// A file written by hand reads as it stands, through show and through import (which the
// installers run); one that some reader would take otherwise is refused and changes nothing.
void TestSettingsTool::handWrittenFileShownAndImported()
{
    QFETCH(QByteArray, content);
    // An empty server marks a file that has to be refused, with message as the reason. Otherwise
    // it is the value that both commands have to show.
    QFETCH(QString, server);
    QFETCH(QString, message);
    const QString dir = handwritten::folder(m_home->path());
    content = handwritten::filled(content, dir);
    server = handwritten::filled(server, dir, QString());
    const QString given = m_home->path() + QStringLiteral("/office.ini");
    m_home->writeSettings(content, given);
    m_home->writeSettings(content);

    // The same bytes lie in two places: show reads them as the user's settings file, and import
    // from the path on its command line.
    const Run shown = run({"show"});
    const Run imported = run({"import", "--system-wide", given});
    if (server.isEmpty()) {
        VERIFY_RUN(shown, 1);
        VERIFY_RUN(imported, 1);
        // The message is filled in twice, because each command has to name the file it read
        // itself: the user's file here, the given one for import.
        QVERIFY2(shown.err.contains(handwritten::filled(message, dir, m_home->settingsFile())),
                 qPrintable(shown.err));
        QVERIFY2(imported.err.contains(handwritten::filled(message, dir, given)),
                 qPrintable(imported.err));
        QVERIFY(imported.err.contains(QStringLiteral("什麼都沒有改")));
        QVERIFY(!QFileInfo::exists(m_home->systemSettingsFile()));
        QCOMPARE(m_home->readSettings(), content);
        return;
    }
    VERIFY_RUN(shown, 0);
    // Either form will do, the value bare or in double quotes.
    QVERIFY2(shown.out.contains("Data Source=" + server) ||
                 shown.out.contains("Data Source=\"" + server + '"'),
             qPrintable(shown.out));
    // The skip comes this late so that the refusals and show are still tested where it applies;
    // only a successful import is left out.
    SKIP_WITHOUT_FILE_OWNERS();
    VERIFY_RUN(imported, 0);
    QVERIFY2(imported.out.contains("Data Source=" + server) ||
                 imported.out.contains("Data Source=\"" + server + '"'),
             qPrintable(imported.out));
    // What import wrote reads the same to the program and, with no escapes, to a person.
    QFile written(m_home->systemSettingsFile());
    QVERIFY(written.open(QIODevice::ReadOnly));
    const QByteArray bytes = written.readAll();
    QVERIFY2(bytes.contains("Data Source=" + server.toUtf8()) ||
                 bytes.contains("Data Source=\"" + server.toUtf8() + '"'),
             bytes.constData());
    QString error;
    // The scope is named because the user's own file exists here as well and would otherwise be
    // the one in force.
    const std::optional<shell::StartupSettings> back =
        shell::SettingsFile::read(&error, shell::SettingsScope::SystemWide);
    QVERIFY2(back, qPrintable(error));
    QCOMPARE(back->company.server, server);
    QCOMPARE(back->system.server, server);
}

// Something at the settings path that is not a plain file has to be an error, not a missing file:
// with a missing one the tool would take the embedded default, and show and test would exit with
// 0. set has to refuse as well, rather than replace what is there.
void TestSettingsTool::settingsPathNotAFile()
{
    QFETCH(QByteArray, kind);
    QFETCH(QString, message);
    if (!m_home->placeAtSettingsPath(kind))
        QSKIP("this system cannot put that at the settings path");
    const QString shape = m_home->settingsPathShape();
    message.replace(QStringLiteral("<file>"), QDir::toNativeSeparators(m_home->settingsFile()));
    for (const QStringList& arguments :
         {QStringList{"show"}, QStringList{"set", "--user", "kx"}, QStringList{"test"}}) {
        const Run r = run(arguments);
        VERIFY_RUN(r, 1);
        QVERIFY2(r.err.startsWith(QStringLiteral("kxtrm-settings: ") + message),
                 qPrintable(describe(r)));
        QCOMPARE(m_home->settingsPathShape(), shape); // left as it was
    }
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
#ifdef Q_OS_WIN
    QSKIP("the Credential Manager cannot be made unavailable to one process");
#endif
    QFETCH(QString, desktop);
    // set runs with the normal environment, as it has to succeed here. The commands that must do
    // without the store are given noBus.
    VERIFY_RUN(run({"set", "--server", "srv", "--user", "sa"}), 0);
    QProcessEnvironment noBus;
    if (!desktop.isEmpty()) {
        noBus.insert(QStringLiteral("XDG_CURRENT_DESKTOP"), desktop);
        noBus.insert(QStringLiteral("KDE_SESSION_VERSION"), QStringLiteral("4"));
    }
    // The address names a socket that does not exist, so this one process cannot reach the Secret
    // Service. The test's own process keeps its bus.
    noBus.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                 QStringLiteral("unix:path=") + m_home->path() + QStringLiteral("/no-bus"));
    Run r = run({"password", "--stdin"}, "Unstored-77\n", noBus);
    VERIFY_RUN(r, 1);
    QVERIFY2(r.err.contains("無法存入憑證儲存區中 \"SQLOLEDB.1/srv/sa\" 的密碼："),
             qPrintable(r.err));
    QVERIFY(!r.err.contains("Unstored-77"));
    QCOMPARE(PrivateHome::filesContaining(m_home->path(), "Unstored-77"), QStringList());

    // show says 不明, not known, where an empty store would give 沒有存入, not stored, and it exits with
    // 1. A store that does not answer says nothing about whether the password is there.
    r = run({"show"}, QByteArray(), noBus);
    VERIFY_RUN(r, 1);
    QVERIFY2(r.out.contains("密碼：不明"), qPrintable(r.out));
}

void TestSettingsTool::help()
{
    const Run r = run({"--help"});
    VERIFY_RUN(r, 0);
    for (const char* word : {"show", "set", "password", "test", "import", "--stdin", "--provider",
                             "--command-timeout"})
        QVERIFY2(r.out.contains(QLatin1String(word)), word);
    const Run version = run({"--version"});
    VERIFY_RUN(version, 0);
    // Checks only that two numbers joined by a dot follow the name, so a new version needs no
    // change here.
    QVERIFY2(
        version.out.contains(QRegularExpression(QStringLiteral("^kxtrm-settings \\d+\\.\\d+"))),
        qPrintable(version.out));
}

// Takes the two files through their possible states: the system-wide one alone, then a user's file
// that starts as a copy of it, then a change to the system-wide file while the user's is in force.
// What show and test print first has to follow each step.
void TestSettingsTool::systemWideFileAndTheOneInForce()
{
    SKIP_WITHOUT_FILE_OWNERS();
    const QString user = QDir::toNativeSeparators(m_home->settingsFile());
    const QString systemWide = QDir::toNativeSeparators(m_home->systemSettingsFile());
    const QString office = m_home->path() + QStringLiteral("/office");
    QVERIFY(QDir().mkpath(office));
    Run r = run({"set", "--system-wide", "--provider", "SQLite", "--server", office});
    VERIFY_RUN(r, 0);
    QVERIFY2(r.out.startsWith("已存入 " + systemWide + "（全電腦共用，這部電腦的每個使用者）：\n"),
             qPrintable(r.out));
    // A user's file left behind by --system-wide would be the one in force from then on and would
    // hide what was just written.
    QVERIFY(!QFile::exists(m_home->settingsFile()));

    r = run({"show"});
    VERIFY_RUN(r, 0);
    QVERIFY2(r.out.startsWith("使用中的設定：" + systemWide +
                              "（全電腦共用，這部電腦的每個使用者）\n"
                              "這個使用者自己的設定檔：" +
                              user + "（不存在）\n"),
             qPrintable(r.out));
    // The office folder holds no databases, so test cannot succeed here. The exit code is left
    // unchecked; the point is which file the first line names.
    r = run({"test"});
    QVERIFY2(r.out.startsWith("設定：" + systemWide + "（全電腦共用"), qPrintable(r.out));

    // The user's own file starts from the one in force and then wins whole.
    r = run({"set", "--company", "B02"});
    // B02 is the only thing given. The provider and the folder have to be taken over from the
    // system-wide file, as a user's file without them would not be complete.
    VERIFY_RUN(r, 0);
    QVERIFY2(r.out.contains("它以 " + systemWide), qPrintable(r.out));
    r = run({"show"});
    VERIFY_RUN(r, 0);
    QVERIFY2(r.out.startsWith("使用中的設定：" + user +
                              "（這個使用者自己的）\n"
                              "全電腦共用的設定檔：" +
                              systemWide + "（存在，但這個使用者有自己的設定檔時不使用）\n"),
             qPrintable(r.out));
    QVERIFY2(r.out.contains("Initial Catalog=B02"), qPrintable(r.out));

    // An administrator with a file of their own is told that it hides the new system-wide one.
    r = run({"set", "--system-wide", "--system", "SYS2"});
    VERIFY_RUN(r, 0);
    QVERIFY2(r.out.contains("這個使用者有自己的設定檔（" + user + "）"), qPrintable(r.out));
    // The two writes have to stay apart: B02 in the user's file is untouched, and SYS2 has gone to
    // the system-wide one.
    QVERIFY(m_home->readSettings().contains("Initial Catalog=B02"));
    QVERIFY(!m_home->readSettings().contains("SYS2"));

    // A login's password goes where the settings went: for every user, or for this one.
    const QStringList login{"--provider",  "PostgreSQL", "--server",
                            "127.0.0.1:1", "--user",     "clerk"};
    // The same login goes to both scopes in turn, so the scope alone decides which password
    // command is recommended.
    r = run(QStringList{"set", "--system-wide"} + login);
    VERIFY_RUN(r, 0);
    QVERIFY2(r.out.contains("請以「kxtrm-settings password --system-wide」"), qPrintable(r.out));
    r = run(QStringList{"set"} + login);
    VERIFY_RUN(r, 0);
    QVERIFY2(r.out.contains("請以「kxtrm-settings password」") && !r.out.contains("--system-wide"),
             qPrintable(r.out));
}

void TestSettingsTool::systemWideRefusedWithoutRights_data()
{
    QTest::addColumn<QString>("blocker");
    QTest::newRow("its folder is a file") << "file";
    QTest::newRow("its folder is read-only") << "read-only";
}

// Makes the system-wide file impossible to write in one of two ways and expects a refusal that
// changes nothing. A fallback to the user's own file would be wrong too: the administrator would
// believe that every user had the new settings.
void TestSettingsTool::systemWideRefusedWithoutRights()
{
    QFETCH(QString, blocker);
    const QString folder = QFileInfo(m_home->systemSettingsFile()).path();
    const QByteArray before("[Connections]\nCompany=\"Data Source=srv;User ID=sa\"\n"
                            "System=\"Data Source=srv;User ID=sa\"\n");
    QString undo;
    if (blocker == u"file") {
        // A plain file where the folder should be stops root as well, so this row needs no change
        // of rights.
        m_home->writeSettings("not a folder", folder);
    } else {
        m_home->writeSettings(before, m_home->systemSettingsFile());
#ifdef Q_OS_UNIX
        // Modes do not stop root; the immutable flag does, where the file system has it.
        const bool root = ::geteuid() == 0;
        // Both ways give 0 for success: the exit code of chattr, or a 0 made from the result of
        // setPermissions().
        const int made =
            root ? QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("+i"), folder})
                 : (QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner)
                        ? 0
                        : 1);
        if (made != 0)
            QSKIP("this system cannot make a folder read-only for this user");
        // Remembers which way was taken, because the flag and the mode each have to be undone by
        // their own means.
        undo = root ? QStringLiteral("chattr") : QStringLiteral("chmod");
#else
        QSKIP("a read-only folder is made on Unix only");
#endif
    }
    const Run r = run({"set", "--system-wide", "--server", "other", "--user", "sa"});
#ifdef Q_OS_UNIX
    // Undone straight after the run and before the first check, since a failed check returns at
    // once and the private home could then not be deleted.
    if (undo == u"chattr")
        QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("-i"), folder});
    else if (undo == u"chmod")
        QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                          QFileDevice::ExeOwner);
#endif
    VERIFY_RUN(r, 1);
    QVERIFY2(r.err.contains("寫入全電腦共用的設定檔需要系統管理員的權限"), qPrintable(r.err));
    QVERIFY2(r.err.contains("什麼都沒有改。"), qPrintable(r.err));
    if (blocker == u"file") {
        QCOMPARE(m_home->readSettings(), QByteArray()); // no user's file either
        QVERIFY(QFileInfo(folder).isFile());
    } else {
        QFile file(m_home->systemSettingsFile());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), before);
    }
}

// Moves one server from a login to Windows sign-in and back. A change to another user deletes the
// old login's stored password, but this change keeps it, so the return to sa finds it again
// without asking for it.
void TestSettingsTool::windowsSignIn()
{
    VERIFY_RUN(run({"set", "--server", "winsrv", "--user", "sa"}), 0);
    VERIFY_RUN(run({"password", "--stdin"}, "Earlier-pw-7\n"), 0);

    Run r = run({"set", "--integrated-security"});
    VERIFY_RUN(r, 0);
    QVERIFY2(!r.out.contains("kxtrm-settings password"), qPrintable(r.out));
    r = run({"show"});
    VERIFY_RUN(r, 0);
    QVERIFY2(r.out.contains("Company：Provider=SQLOLEDB.1;Data Source=winsrv;Initial Catalog=A01;"
                            "Integrated Security=SSPI;Encrypt=Mandatory\n"),
             qPrintable(r.out));
    QVERIFY2(r.out.contains("登入方式：Windows 登入（Integrated Security=SSPI）：不需要密碼\n"
                            "密碼：不需要\n"),
             qPrintable(r.out));
    // A setting has either User ID or Integrated Security, so switching to the second takes the
    // first out.
    QVERIFY(!r.out.contains("User ID"));

    // The password stored for the server's login is not used, nor asked for.
    QString error;
    const std::optional<shell::StartupSettings> settings = shell::loadStartupSettings(&error);
    QVERIFY2(settings, qPrintable(error));
    QVERIFY(settings->company.integratedSecurity && settings->system.integratedSecurity);
    QVERIFY(settings->company.password.isEmpty() && settings->system.password.isEmpty());
    // An empty password is correct with Windows sign-in, so it may not be reported as one that was
    // not stored, or the user would be asked for something that is not needed.
    QVERIFY(!settings->passwordNotStored);
    r = run({"password", "--stdin"}, "pw\n");
    VERIFY_RUN(r, 1);
    QVERIFY2(r.err.contains("Windows 登入（Integrated Security=SSPI）不需要密碼"),
             qPrintable(r.err));

    // A login again: --user ends Windows sign-in, and the stored password is found once more.
    VERIFY_RUN(run({"set", "--user", "sa"}), 0);
    r = run({"show"});
    VERIFY_RUN(r, 0);
    QVERIFY2(r.out.contains("Initial Catalog=A01;User ID=sa;Encrypt=Mandatory\n"),
             qPrintable(r.out));
    QVERIFY2(r.out.contains("密碼：已存在憑證儲存區"), qPrintable(r.out));
    VERIFY_RUN(run({"password", "--delete"}), 0);
}

void TestSettingsTool::importSystemWide_data()
{
    QTest::addColumn<QByteArray>("content"); // empty: no file at all
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("message");
    // Company leaves out its catalog, System names S2, and the limit is 45 seconds: S2 and 45 are
    // what show has to give back after the import.
    QTest::newRow("valid") << QByteArray(
                                  "[Connections]\n"
                                  "Company=\"Provider=PostgreSQL;Data Source=db;User ID=kx\"\n"
                                  "System=\"Provider=PostgreSQL;Data Source=db;"
                                  "Initial Catalog=S2;User ID=kx\"\n"
                                  "CommandTimeout=45\n")
                           << 0 << QString();
    QTest::newRow("a password in it")
        << QByteArray("[Connections]\n"
                      "Company=\"Provider=PostgreSQL;Data Source=db;User ID=kx;PWD=Geheim-42\"\n"
                      "System=\"Provider=PostgreSQL;Data Source=db;User ID=kx\"\n")
        << 1 << QStringLiteral("設定中不可含有密碼");
    QTest::newRow("one setting only")
        << QByteArray("[Connections]\nCompany=\"Provider=PostgreSQL;Data Source=db\"\n") << 1
        << QStringLiteral("System: ");
    // The two settings share one login and its one stored password, so a file that sends them to
    // the servers db and db2 cannot be served by it.
    QTest::newRow("the two settings on other servers")
        << QByteArray("[Connections]\n"
                      "Company=\"Provider=PostgreSQL;Data Source=db\"\n"
                      "System=\"Provider=PostgreSQL;Data Source=db2\"\n")
        << 1 << QStringLiteral("兩個設定必須指向同一個伺服器與使用者");
    QTest::newRow("no file") << QByteArray() << 1 << QStringLiteral("無法讀取 ");
}

// The installers hand the administrator's settings file to "import --system-wide".
void TestSettingsTool::importSystemWide()
{
    QFETCH(QByteArray, content);
    QFETCH(int, exitCode);
    QFETCH(QString, message);
    if (exitCode == 0)
        SKIP_WITHOUT_FILE_OWNERS();
    const QString given = m_home->path() + QStringLiteral("/given.ini");
    if (!content.isEmpty())
        m_home->writeSettings(content, given);
    const QByteArray before("[Connections]\nCompany=\"Data Source=old;User ID=sa\"\n"
                            "System=\"Data Source=old;User ID=sa\"\n");
    // An older file is in place first. A refused import has to leave it byte for byte, and a good
    // one has to replace it, so that the server old gives way to db.
    m_home->writeSettings(before, m_home->systemSettingsFile());

    const Run r = run({"import", "--system-wide", given});
    VERIFY_RUN(r, exitCode);
    QVERIFY(!(r.out + r.err).contains(QStringLiteral("Geheim")));
    QVERIFY(!QFile::exists(m_home->settingsFile()));
    QFile written(m_home->systemSettingsFile());
    QVERIFY(written.open(QIODevice::ReadOnly));
    if (exitCode != 0) {
        QVERIFY2(r.err.contains(message), qPrintable(r.err));
        QCOMPARE(written.readAll(), before);
        return;
    }
#ifdef Q_OS_UNIX
    // Every user reads it.
    QVERIFY(written.permissions().testFlags(QFileDevice::ReadGroup | QFileDevice::ReadOther));
#endif
    const Run shown = run({"show"});
    VERIFY_RUN(shown, 0);
    // The line ends straight after User ID=kx: the given file had no Encrypt, and import adds
    // none, unlike set, which writes Encrypt=Mandatory in that case.
    QVERIFY2(shown.out.contains("Data Source=db;Initial Catalog=S2;User ID=kx\n"
                                "命令時間限制：45 秒（CommandTimeout）\n"),
             qPrintable(shown.out));
    // Without a file to import it is a mistake on the command line.
    VERIFY_RUN(run({"import", "--system-wide"}), 2);
}

// A login changed by "set" takes its stored password with it; the user's files stay private.
void TestSettingsTool::stalePasswordsAndPrivateFiles()
{
    VERIFY_RUN(run({"set", "--provider", "PostgreSQL", "--server", "db", "--user", "kxtrm"}), 0);
    VERIFY_RUN(run({"password", "--stdin"}, "Super-pw-1\n"), 0);
    // The old login's key is PostgreSQL/db/kxtrm. Once the user is kxtrm_clerk nothing in the
    // settings points to it any more, so set deletes the password while it still knows both names.
    Run r = run({"set", "--user", "kxtrm_clerk"});
    VERIFY_RUN(r, 0);
    QVERIFY2(r.out.contains("原本的登入存在憑證儲存區的密碼（鍵 \"PostgreSQL/db/kxtrm\"）已刪除"),
             qPrintable(r.out));
    // The clerk's login had no password stored: nothing is said to be removed.
    r = run({"set", "--user", "kxtrm"});
    VERIFY_RUN(r, 0);
    QVERIFY2(!r.out.contains("已刪除"), qPrintable(r.out));
    r = run({"show"});
    QVERIFY2(r.out.contains("密碼：沒有存入"), qPrintable(r.out)); // gone, not hidden

    // Passwords of other logins are named by show and removed by --delete --all.
    VERIFY_RUN(run({"password", "--stdin"}, "Super-pw-1\n"), 0);
    // Written straight to the file and not through set, which would delete the password of the
    // login it replaces. In this way PostgreSQL/db/kxtrm stays in the store while the settings
    // already name db2.
    m_home->writeSettings("[Connections]\n"
                          "Company=\"Provider=PostgreSQL;Data Source=db2;User ID=kx\"\n"
                          "System=\"Provider=PostgreSQL;Data Source=db2;User ID=kx\"\n");
    VERIFY_RUN(run({"password", "--stdin"}, "Clerk-pw-2\n"), 0);
    r = run({"show"});
    QVERIFY2(r.out.contains("kxtrm-settings 為這個使用者存的其他密碼：PostgreSQL/db/kxtrm"),
             qPrintable(r.out));
    r = run({"password", "--delete", "--all"});
    VERIFY_RUN(r, 0);
    // One line for the login on db, which the settings no longer name, and one for the current
    // login on db2.
    QCOMPARE(r.out.count("已從憑證儲存區刪除密碼"), 2);
    r = run({"show"});
    QVERIFY2(!r.out.contains("其他密碼") && r.out.contains("密碼：沒有存入"), qPrintable(r.out));
    // With nothing left to delete the tool says so and still exits with 0, so a script can run it
    // without looking first.
    r = run({"password", "--delete"});
    VERIFY_RUN(r, 0);
    QVERIFY2(r.out.contains("憑證儲存區沒有存著這個密碼") && !r.out.contains("已從"),
             qPrintable(r.out));

#ifdef Q_OS_UNIX
    // New files and folders are the user's alone.
    const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::ReadOther;
    // The folder and the list of keys are checked along with the settings file, as the names of
    // servers and users can be read from all of them or from what they contain.
    for (const QString& path :
         {m_home->settingsFile(), QFileInfo(m_home->settingsFile()).path(),
          QFileInfo(m_home->settingsFile()).path() + QStringLiteral("/kxtrm.keys")})
        QVERIFY2(!(QFileInfo(path).permissions() & others), qPrintable(path));
#endif
}

void TestSettingsTool::deleteSaysWhatItRemoved_data()
{
    QTest::addColumn<bool>("stored");
    QTest::addColumn<bool>("listed"); // in the index of stored keys beside the settings file
    QTest::addColumn<bool>("all");    // --delete --all instead of --delete
    // Two ways to delete, each with the four combinations of stored and listed, give eight rows.
    for (const bool all : {false, true}) {
        const char* how = all ? "--all" : "one";
        QTest::addRow("%s stored and listed", how) << true << true << all;
        QTest::addRow("%s stored before the index", how) << true << false << all;
        QTest::addRow("%s listed but not stored", how) << false << true << all;
        QTest::addRow("%s neither", how) << false << false << all;
    }
}

// --delete tells whether it removed a password, as the store itself says: the index of keys
// may lack a password stored before it was kept, or name one already gone.
void TestSettingsTool::deleteSaysWhatItRemoved()
{
    QFETCH(bool, stored);
    QFETCH(bool, listed);
    QFETCH(bool, all);
    VERIFY_RUN(run({"set", "--provider", "PostgreSQL", "--server", "db", "--user", "kx"}), 0);
    const QString index = QFileInfo(m_home->settingsFile()).path() + QStringLiteral("/kxtrm.keys");
    VERIFY_RUN(run({"password", "--stdin"}, "Old-pw-1\n"), 0);
    QFile keys(index);
    QVERIFY(keys.open(QIODevice::ReadOnly));
    // Kept now, while the list names the key, because the delete below may take it out. Writing
    // these bytes back later gives a list that names a password already gone.
    const QByteArray listing = keys.readAll();
    keys.close();
    if (!stored)
        VERIFY_RUN(run({"password", "--delete"}), 0);
    if (listed) {
        QVERIFY(keys.open(QIODevice::WriteOnly));
        keys.write(listing);
        keys.close();
    } else {
        // The password stays in the store and only the list goes, which is the state of one that
        // was stored before the list was kept.
        QVERIFY(!keys.exists() || keys.remove());
    }

    Run r = run(all ? QStringList{"password", "--delete", "--all"}
                    : QStringList{"password", "--delete"});
    VERIFY_RUN(r, 0);
    const QString removed = QStringLiteral("已從憑證儲存區刪除密碼（鍵 \"PostgreSQL/db/kx\"）");
    // The answer follows stored alone. In the row "--all stored before the index" the list is
    // missing, so --all also has to try the login of the current settings and cannot go by the
    // list only.
    QCOMPARE(r.out.contains(removed), stored);
    const QString none = all ? QStringLiteral("kxtrm-settings 沒有為這個使用者存任何密碼")
                             : QStringLiteral("憑證儲存區沒有存著這個密碼");
    // The comparison works as an exclusive or: one of the two messages has to appear, and not
    // both.
    QVERIFY2(r.out.contains(none) != stored, qPrintable(r.out));
    r = run({"show"});
    QVERIFY2(r.out.contains("密碼：沒有存入") && !r.out.contains("其他密碼"), qPrintable(r.out));
}

// A server belongs to its provider: a change of provider without a server is refused and
// changes nothing, so a host name is never taken for a folder.
void TestSettingsTool::providerChangeNeedsItsServer()
{
    VERIFY_RUN(run({"set", "--provider", "PostgreSQL", "--server", "db:5433", "--user", "kx"}), 0);
    const QByteArray before = m_home->readSettings();
    for (const QStringList& arguments :
         {QStringList{"set", "--provider", "SQLite"},
          QStringList{"set", "--provider", "SQLOLEDB.1", "--user", "sa"}}) {
        // The second of these is complete but for its server. That it is refused too shows that
        // db:5433 is not carried over to another provider, where it could be read as something
        // else.
        const Run r = run(arguments);
        VERIFY_RUN(r, 2);
        QVERIFY2(r.err.contains(QStringLiteral("時請一併以 --server 指定伺服器：")),
                 qPrintable(r.err));
        QCOMPARE(m_home->readSettings(), before);
    }
    // The same provider keeps its server.
    VERIFY_RUN(run({"set", "--provider", "PostgreSQL", "--user", "kx2"}), 0);
    QVERIFY(m_home->readSettings().contains("Data Source=db:5433"));
    // A file written by hand with a relative folder is refused where kxtrm reads it.
    m_home->writeSettings("[Connections]\n"
                          "Company=\"Provider=SQLite;Data Source=data\"\n"
                          "System=\"Provider=SQLite;Data Source=data\"\n");
    QString error;
    // A file written by hand has not been through the checks of set, so the reader has to make
    // them itself. Otherwise the folder "data" would depend on where kxtrm was started.
    QVERIFY(!shell::loadStartupSettings(&error));
    QVERIFY2(error.startsWith("Company: Data Source: 伺服器 \"data\" 不是完整路徑"),
             qPrintable(error));
}

// check warns of a settings file or database that other local users can read, says how to
// make it private, and still exits 0: nothing fails because of it.
void TestSettingsTool::checkWarnsOfFilesOthersCanRead()
{
#ifndef Q_OS_UNIX
    QSKIP("who may read a file goes by POSIX mode bits here");
#else
    VERIFY_RUN(run({"test"}), 0); // creates the embedded default
    const QString folder = m_home->dataFolder() + QStringLiteral("/kxtrm");
    const QString database = folder + QStringLiteral("/A01.db");
    // Opens the mode of A01.db to 644 and leaves REDOZO.db as it was created, so the report has to
    // warn of the first and may not mention the second.
    QVERIFY(QFile::setPermissions(database, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                QFileDevice::ReadGroup | QFileDevice::ReadOther));
    Run r = run({"check"});
    VERIFY_RUN(r, 0);
    QVERIFY2(r.out.contains(QRegularExpression(
                 QStringLiteral("資料庫檔案 A01 的權限 +\\| 警告 +\\| %1 的權限是 644，這部電腦的"
                                "其他使用者也能讀取；請執行 chmod 600 '%1'")
                     .arg(QRegularExpression::escape(database)))),
             qPrintable(r.out));
    QVERIFY2(!r.out.contains("REDOZO 的權限"), qPrintable(r.out));
    QVERIFY2(r.out.contains("沒有發現問題。"), qPrintable(r.out));

    // The user's own settings file, but not the one for every user, which all are to read.
    VERIFY_RUN(run({"set", "--provider", "SQLite", "--server", folder}), 0);
    VERIFY_RUN(run({"set", "--system-wide", "--provider", "SQLite", "--server", folder}), 0);
    // The mode is now 640: being readable by the group is enough for a warning, without access for
    // everyone.
    QVERIFY(QFile::setPermissions(m_home->settingsFile(), QFileDevice::ReadOwner |
                                                              QFileDevice::WriteOwner |
                                                              QFileDevice::ReadGroup));
    r = run({"check", "--json"});
    VERIFY_RUN(r, 0);
    const QJsonObject report = QJsonDocument::fromJson(r.out.toUtf8()).object();
    QStringList warned;
    for (const QJsonValue& f : report.value("findings").toArray()) {
        if (f.toObject().value("result").toString() == u"warning")
            warned << f.toObject().value("evidence").toString();
    }
    // One warning is for A01.db, still at 644 from above because the settings name the same
    // folder, and one is for the user's settings file at 640. The system-wide file is not counted.
    QCOMPARE(warned.size(), 2);
    QVERIFY2(warned.join(u'\n').contains(m_home->settingsFile() + " 的權限是 640"),
             qPrintable(warned.join(u'\n')));
    QVERIFY(!warned.join(u'\n').contains(m_home->systemSettingsFile()));
    QCOMPARE(report.value("warnings").toInt(), 2);
#endif
}

// --json always writes one object, also when there is nothing to check: a program reading it
// finds the version, the time and why.
void TestSettingsTool::checkJsonWhenSettingsAreRefused()
{
    m_home->writeSettings("[Connections]\nCompany=\"Provider=PostgreSQL;Data Source=a,5432\"\n"
                          "System=\"Provider=PostgreSQL;Data Source=a,5432\"\n");
    // The comma in "a,5432" makes the settings refused while they are read, so no connection is
    // tried and the report has no findings to give.
    const Run r = run({"check", "--json"});
    VERIFY_RUN(r, 1);
    QJsonParseError parseError;
    const QJsonObject report = QJsonDocument::fromJson(r.out.toUtf8(), &parseError).object();
    QVERIFY2(parseError.error == QJsonParseError::NoError, qPrintable(r.out));
    QCOMPARE(report.value("version").toString(), QStringLiteral(KXTRM_VERSION));
    const QDateTime time = QDateTime::fromString(report.value("time").toString(), Qt::ISODate);
    QVERIFY2(time.isValid() && report.value("time").toString().endsWith(u'Z'), qPrintable(r.out));
    // The trailing Z marks the time as UTC, so it is compared with the current UTC time. Five
    // minutes leave room for a slow run, while a local time marked as UTC would miss by more in
    // most time zones.
    QVERIFY(qAbs(time.secsTo(QDateTime::currentDateTimeUtc())) < 300);
    QVERIFY2(report.value("error").toString().contains("含有逗號"), qPrintable(r.out));
    QCOMPARE(report.value("settingsFile").toString(),
             QDir::toNativeSeparators(m_home->settingsFile()));
    // The refusal counts as a problem itself, in line with the exit code of 1, so a reader that
    // looks only at this number does not take the report for a good one.
    QCOMPARE(report.value("problems").toInt(), 1);
    // The message for a person goes to standard error, which leaves standard output as JSON alone.
    QVERIFY2(r.err.startsWith("kxtrm-settings: Company: Data Source: "), qPrintable(r.err));
}

// Takes create through a missing folder, an empty one and one that holds half of the pair. In the
// first and the last it has to do nothing at all, so there is no half-made state to clear up.
void TestSettingsTool::createSqliteFiles()
{
    QTemporaryDir share;
    // The temporary folder exists, but kx inside it does not yet. set accepts the path all the
    // same, since it does not look for the folder.
    const QString folder = share.filePath(QStringLiteral("kx"));
    VERIFY_RUN(run({"set", "--provider", "SQLite", "--server", folder}), 0);

    // The folder is the administrator's to make, with its access for the clerks.
    Run r = run({"create"});
    VERIFY_RUN(r, 1);
    QVERIFY2(r.err.contains("不存在") && r.err.contains("什麼都沒有建立"), qPrintable(r.err));
    QVERIFY(!QFileInfo::exists(folder));

    QVERIFY(QDir().mkpath(folder));
    r = run({"create"});
    VERIFY_RUN(r, 0);
    // Paths are shown in the system's own form.
    const auto shownPath = [&folder](const char* file) {
        return QDir::toNativeSeparators(QDir(folder).filePath(QString::fromLatin1(file)));
    };
    QVERIFY2(r.out.contains(shownPath("A01.db") + "（資料表 KXTRA）") &&
                 r.out.contains(shownPath("REDOZO.db") + "（資料表 ADMMD）"),
             qPrintable(r.out));
    // QDir lists by name unless told otherwise, so the order is fixed and the whole list can be
    // compared: two databases and no journal or temporary file beside them.
    QCOMPARE(QDir(folder).entryList(QDir::Files), (QStringList{"A01.db", "REDOZO.db"}));
    r = run({"check"});
    VERIFY_RUN(r, 0);
    // The absence of 警告 also shows that create made the files private, as check would warn of a
    // database that others can read.
    QVERIFY2(r.out.contains("沒有發現問題。") && !r.out.contains("警告"), qPrintable(r.out));

    // One file already there: neither is touched, and the other is not made either.
    QVERIFY(QFile::remove(QDir(folder).filePath("REDOZO.db")));
    QFile company(QDir(folder).filePath("A01.db"));
    QVERIFY(company.open(QIODevice::ReadOnly));
    const QByteArray before = company.readAll();
    // Closed before the tool runs and opened again afterwards, so the second read starts at the
    // beginning and sees the file as it is then.
    company.close();
    r = run({"create"});
    VERIFY_RUN(r, 1);
    QVERIFY2(r.err.contains("資料庫檔案已經存在：" + shownPath("A01.db")) &&
                 r.err.contains("什麼都沒有建立"),
             qPrintable(r.err));
    QCOMPARE(QDir(folder).entryList(QDir::Files), QStringList{"A01.db"});
    QVERIFY(company.open(QIODevice::ReadOnly));
    QCOMPARE(company.readAll(), before);
}

void TestSettingsTool::createOnServer_data()
{
    QTest::addColumn<testsupport::Backend>("backend");
    // Remembers whether a row was added, so that without a server the skip can give its reason.
    bool any = false;
    for (const auto& [name, backend] : testsupport::availableBackends()) {
        if (backend == testsupport::Backend::Postgres ||
            backend == testsupport::Backend::SqlServer) {
            QTest::newRow(name.constData()) << backend;
            any = true;
        }
    }
    if (!any)
        QSKIP("needs the PostgreSQL test server or a SQL Server");
}

// create has to work on databases that exist but lack the tables, so the test drops those that
// came with them, and drops them again between its steps. It goes through a failure half-way, a
// success, and a refusal because a table is there.
void TestSettingsTool::createOnServer()
{
    QFETCH(testsupport::Backend, backend);
    const bool postgres = backend == testsupport::Backend::Postgres;
    testsupport::FreshDatabases dbs(backend);
    QVERIFY2(dbs.isReady(), qPrintable(dbs.error()));
    db::ConnectionParams company = dbs.company();
    db::ConnectionParams system = dbs.system();
    const QStringList dropCompany{QStringLiteral("DROP TABLE KXTRA")};
    // On PostgreSQL dbo is an ordinary schema and can go with all it contains. On SQL Server it is
    // built in, so only the table is dropped.
    const QStringList dropSystem{postgres ? QStringLiteral("DROP SCHEMA dbo CASCADE")
                                          : QStringLiteral("DROP TABLE dbo.ADMMD")};
    QString error;
    QVERIFY2(testsupport::execSql(company, dropCompany, &error), qPrintable(error));
    QVERIFY2(testsupport::execSql(system, dropSystem, &error), qPrintable(error));

    shell::StartupSettings settings;
    settings.company = company;
    settings.system = system;
    // Cleared in the settings alone, since a settings file may not hold a password. The variables
    // company and system keep theirs for the store and for the direct queries below.
    settings.company.password.clear();
    settings.system.password.clear();
    QVERIFY2(shell::SettingsFile::write(settings, &error), qPrintable(error));
    // One entry is enough for both databases, as the catalog is not part of its key.
    QVERIFY2(shell::CredentialStore().write(company, company.password, &error), qPrintable(error));
    // The store can outlive the private home, so the entry is removed however the test ends. The
    // variable error is declared before this guard and so still exists when the guard runs.
    const auto cleanup = qScopeGuard([&] { shell::CredentialStore().remove(company, &error); });

    // PostgreSQL turns a name without quotes into lower case and lists the table as kxtra, hence
    // the UPPER on the name.
    const QString countKxtra =
        QStringLiteral("SELECT count(*) FROM INFORMATION_SCHEMA.TABLES WHERE UPPER(TABLE_NAME) "
                       "= 'KXTRA'");
    if (postgres) {
        // The system script fails after its first statement (a type holds the table's name):
        // the company database, made first, is left without its table too.
        QVERIFY(
            testsupport::execSql(system, {QStringLiteral("CREATE SCHEMA dbo"),
                                          QStringLiteral("CREATE TYPE dbo.admmd AS (x int)")}));
        Run r = run({"create"});
        VERIFY_RUN(r, 1);
        QVERIFY2(r.err.contains("建立失敗") && r.err.contains("什麼都沒有建立"),
                 qPrintable(r.err));
        QCOMPARE(testsupport::querySql(company, countKxtra), QStringList{"0"});
        // Takes the type that was put in the way out together with its schema, so the create that
        // follows starts from the same state as on SQL Server.
        QVERIFY(testsupport::execSql(system, dropSystem));
    }

    Run r = run({"create"});
    VERIFY_RUN(r, 0);
    QVERIFY2(r.out.contains("建立資料表 KXTRA") && r.out.contains("建立資料表 dbo.ADMMD"),
             qPrintable(r.out));
    // The two tables start differently: KXTRA is empty, while dbo.ADMMD comes with five rows that
    // the script puts in.
    QCOMPARE(testsupport::querySql(company, QStringLiteral("SELECT count(*) FROM KXTRA")),
             QStringList{"0"});
    QCOMPARE(testsupport::querySql(system, QStringLiteral("SELECT count(*) FROM dbo.ADMMD")),
             QStringList{"5"});
    r = run({"check"});
    VERIFY_RUN(r, 0);

    // Tables there: refused with their names, nothing dropped or added.
    QVERIFY(testsupport::execSql(company,
                                 testsupport::insertRows({{.serial = "0001", .name = "kept"}})));
    // Now one of the two tables is there and the other is not. One is enough for a refusal, and
    // the count of 0 at the end shows that create did not add the missing one either.
    QVERIFY(testsupport::execSql(system, dropSystem));
    r = run({"create"});
    VERIFY_RUN(r, 1);
    // The schema is left open and case ignored, as the table is usually public.kxtra on PostgreSQL
    // and dbo.KXTRA on SQL Server.
    QVERIFY2(r.err.contains(QRegularExpression(QStringLiteral("已有資料表 \\w+\\.kxtra"),
                                               QRegularExpression::CaseInsensitiveOption)) &&
                 r.err.contains("什麼都沒有建立"),
             qPrintable(r.err));
    QCOMPARE(testsupport::querySql(company, QStringLiteral("SELECT RA001, RA003 FROM KXTRA")),
             QStringList{"0001|kept"});
    QCOMPARE(testsupport::querySql(
                 system, QStringLiteral("SELECT count(*) FROM INFORMATION_SCHEMA.TABLES WHERE "
                                        "UPPER(TABLE_NAME) = 'ADMMD'")),
             QStringList{"0"});
}

// A core application is enough and needs no display: the tool runs as a process of its own, and no
// widget is made here.
QTEST_GUILESS_MAIN(TestSettingsTool)
#include "tst_settingstool.moc"
