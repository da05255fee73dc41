#include "db/Connection.h"
#include "db/RowStore.h"
#include "shell/FailureAdvice.h"
#include "sitecheck/SiteCheck.h"
#include "tests/support/FaultProxy.h"
#include "tests/support/KxtraRows.h"
#include "tests/support/TestDb.h"

#include <QRegularExpression>
#include <QSqlQuery>
#include <QTest>
#include <QThread>

#include <atomic>
#include <optional>
#include <thread>

using sitecheck::Result;
using testsupport::Backend;

namespace {

// The shared rows, the third with blanks around its serial's digits.
const QStringList sampleRows = [] {
    QList<testsupport::KxtraRow> rows = testsupport::sampleRows();
    rows[2].serial = QStringLiteral(" 0009 ");
    return testsupport::insertRows(rows);
}();

QString dictionary(Backend backend)
{
    return backend == Backend::Sqlite ? QStringLiteral("ADMMD") : QStringLiteral("dbo.ADMMD");
}

// Everything both databases hold, read outside the program's code.
QStringList contents(const db::ConnectionParams& company, const db::ConnectionParams& system,
                     Backend backend)
{
    return testsupport::querySql(company, QStringLiteral("SELECT * FROM KXTRA ORDER BY RA001")) +
           testsupport::querySql(
               system, QStringLiteral("SELECT * FROM %1 ORDER BY MD003").arg(dictionary(backend)));
}

// The report as the failure message; Qt Test cuts long messages, so it goes to the log too.
QString describe(const sitecheck::Report& report)
{
    qInfo().noquote() << report.table();
    return report.table();
}

// A PostgreSQL login that may read, add and change rows of KXTRA but not delete them.
bool userWithoutDelete(const testsupport::FreshDatabases& dbs, db::ConnectionParams* company,
                       db::ConnectionParams* system, QString* error)
{
    const QString role = QStringLiteral("kxtrm_nodelete");
    const QString password = dbs.company().password;
    const QStringList create{
        QStringLiteral("DO $$ BEGIN IF NOT EXISTS (SELECT FROM pg_roles WHERE rolname = '%1') "
                       "THEN CREATE ROLE %1 LOGIN; END IF; END $$")
            .arg(role),
        QStringLiteral("ALTER ROLE %1 PASSWORD '%2'").arg(role, password),
        QStringLiteral("GRANT SELECT, INSERT, UPDATE ON KXTRA TO %1").arg(role),
    };
    const QStringList grantDictionary{
        QStringLiteral("GRANT USAGE ON SCHEMA dbo TO %1").arg(role),
        QStringLiteral("GRANT SELECT ON dbo.ADMMD TO %1").arg(role),
    };
    if (!testsupport::execSql(dbs.company(), create, error) ||
        !testsupport::execSql(dbs.system(), grantDictionary, error))
        return false;
    company->user = role;
    system->user = role;
    return true;
}

} // namespace

/// The administrator's site check on healthy and broken databases of every backend.
class TestSiteCheck : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void healthyDatabaseLeavesNothingBehind_data();
    void healthyDatabaseLeavesNothingBehind();
    void brokenDatabaseNamesItsProblem_data();
    void brokenDatabaseNamesItsProblem();
    void connectionLostDuringProbeStoresNothing_data();
    void connectionLostDuringProbeStoresNothing();
    void failedConnectionSaysWhatToDo_data();
    void failedConnectionSaysWhatToDo();
    void lockWaitNamesTheSession();
    void connectionsNameThemselves_data() { testsupport::addBackendRows(); }
    void connectionsNameThemselves();
    void textColumnsNameTheirCodePages();
    void boundTextArrivesAsUtf16();
};

void TestSiteCheck::healthyDatabaseLeavesNothingBehind_data()
{
    QTest::addColumn<Backend>("backend");
    QTest::addColumn<QStringList>("rows");
    for (const auto& [name, backend] : testsupport::availableBackends()) {
        QTest::newRow(name + " empty") << backend << QStringList();
        QTest::newRow(name + " with rows") << backend << sampleRows;
    }
}

void TestSiteCheck::healthyDatabaseLeavesNothingBehind()
{
    QFETCH(Backend, backend);
    QFETCH(QStringList, rows);
    testsupport::FreshDatabases dbs(backend);
    QVERIFY2(dbs.isReady(), qPrintable(dbs.error()));
    QVERIFY(testsupport::execSql(dbs.company(), rows));
    const QStringList before = contents(dbs.company(), dbs.system(), backend);

    const sitecheck::Report report =
        sitecheck::runSiteCheck(dbs.company(), dbs.system(), shell::failureAdviser());
    // The test servers have no certificate: a setting without Encrypt is warned of on each
    // connection over the network, naming the two keys.
    const bool overNetwork = backend != Backend::Sqlite;
    int encryptionWarnings = 0;
    for (const sitecheck::Finding& f : report.findings()) {
        if (overNetwork && f.check.endsWith(QStringLiteral("連線：加密"))) {
            QVERIFY2(f.result == Result::Warning && f.evidence.contains(u"Encrypt=Mandatory") &&
                         f.evidence.contains(u"CAFile") &&
                         f.evidence.contains(u"網路上的人可以讀到登入與資料列"),
                     qPrintable(describe(report)));
            ++encryptionWarnings;
            continue;
        }
        QVERIFY2(f.result == Result::Ok, qPrintable(describe(report)));
    }
    QCOMPARE(encryptionWarnings, overNetwork ? 2 : 0);
    QVERIFY(!report.hasProblem());
    QCOMPARE(contents(dbs.company(), dbs.system(), backend), before);

    // The probe went through every step of a row's life, and the texts told what they were.
    QStringList checks;
    for (const sitecheck::Finding& f : report.findings())
        checks << f.check;
    for (const char* step : {"試寫資料列：新增", "試寫資料列：讀回", "試寫資料列：修改",
                             "試寫資料列：修改後讀回", "試寫資料列：刪除", "試寫資料列：復原",
                             "篩選清單，7 種運算子", "使用者的權限", "RA001 不重複", "序號"})
        QVERIFY2(checks.contains(QString::fromUtf8(step)), step);
    const QString table = report.table();
    QVERIFY2(table.contains(rows.isEmpty() ? QStringLiteral("第一次存檔會給 0001")
                                           : QStringLiteral("從 '0009' 往下編，給 '0010'")),
             qPrintable(table));
    QVERIFY2(table.contains(QStringLiteral("備註 40,000 個字元")), qPrintable(table));
    QVERIFY2(table.contains(QStringLiteral("五個值讀回時都與送出的相同")), qPrintable(table));
    QVERIFY2(table.contains(QStringLiteral("以它存著的五個值找到")), qPrintable(table));
}

void TestSiteCheck::brokenDatabaseNamesItsProblem_data()
{
    QTest::addColumn<Backend>("backend");
    QTest::addColumn<QStringList>("companySql");
    QTest::addColumn<QStringList>("systemSql");
    QTest::addColumn<bool>("withoutDelete");
    QTest::addColumn<QString>("check");    // the check that shows the problem
    QTest::addColumn<QString>("evidence"); // a pattern its evidence matches, in any case

    for (const auto& [name, backend] : testsupport::availableBackends()) {
        const auto row = [&, name = name](const char* what) {
            return &(QTest::newRow(name + ' ' + what) << backend);
        };
        // A missing table points to the schema script that creates it.
        *row("no KXTRA")
            << QStringList{QStringLiteral("DROP TABLE KXTRA")} << QStringList() << false
            << QStringLiteral("KXTRA 主清單")
            << QStringLiteral("^無法讀取主清單：公司資料庫 \"[^\"]+\" 中沒有 KXTRA "
                              "資料表；請以結構描述檔 .*[/\\\\]schema[/\\\\][a-z]+-company\\.sql "
                              "建立它。伺服器的訊息：.*kxtra");
        *row("no ADMMD") << QStringList()
                         << QStringList{QStringLiteral("DROP TABLE %1").arg(dictionary(backend))}
                         << false << QStringLiteral("ADMMD 欄位清單")
                         << QStringLiteral(
                                "^無法讀取欄位清單：系統資料庫 \"[^\"]+\" 中沒有 ADMMD "
                                "資料表；請以結構描述檔 .*[/\\\\]schema[/\\\\][a-z]+-system\\.sql "
                                "建立它。伺服器的訊息：");
        *row("missing column") << QStringList{QStringLiteral(
                                      "ALTER TABLE KXTRA DROP COLUMN RA005")}
                               << QStringList() << false << QStringLiteral("KXTRA 主清單")
                               << QStringLiteral("無法讀取主清單：.*ra005");
        // Without a key the serials already stored twice are named, with how many there are.
        const QStringList unkeyed{
            QStringLiteral("DROP TABLE KXTRA"),
            QStringLiteral("CREATE TABLE KXTRA (RA001 VARCHAR(20), RA002 TEXT, RA003 TEXT, "
                           "RA004 NUMERIC, RA005 TEXT)")};
        *row("RA001 not unique") << unkeyed << QStringList() << false
                                 << QStringLiteral("RA001 不重複")
                                 << QStringLiteral("可能存入相同的序號；目前沒有重複的序號");
        *row("RA001 not unique, serials twice")
            << (unkeyed + sampleRows + sampleRows.mid(0, 2) +
                testsupport::insertRows({{.serial = "0001", .code = "T9", .price = "1"}}))
            << QStringList() << false << QStringLiteral("RA001 不重複")
            << QStringLiteral("已有 2 個序號重複：'0001'（3 列）、'0002'（2 列）。");
        *row("serial no number")
            << (sampleRows +
                testsupport::insertRows({{.serial = "AB12", .code = "X", .price = "1"}}))
            << QStringList() << false << QStringLiteral("序號")
            << QStringLiteral("4 個序號中有 1 個去掉空白後不是整數（前幾個：'AB12'）");
        *row("dictionary names RA009")
            << QStringList()
            << QStringList{QStringLiteral("INSERT INTO %1 VALUES ('KXTRA', 'RA009', '運費')")
                               .arg(dictionary(backend))}
            << false << QStringLiteral("ADMMD 欄位清單") << QStringLiteral("'RA009 運費'");
        // The login without the right is made with PostgreSQL's SQL.
        if (testsupport::isPostgres(backend))
            *row("user without DELETE right")
                << QStringList() << QStringList() << true << QStringLiteral("使用者的權限")
                << QStringLiteral("kxtrm_nodelete 缺少 KXTRA 的 DELETE（刪除需要）");
    }
}

void TestSiteCheck::brokenDatabaseNamesItsProblem()
{
    QFETCH(Backend, backend);
    QFETCH(QStringList, companySql);
    QFETCH(QStringList, systemSql);
    QFETCH(bool, withoutDelete);
    QFETCH(QString, check);
    QFETCH(QString, evidence);
    testsupport::FreshDatabases dbs(backend);
    QVERIFY2(dbs.isReady(), qPrintable(dbs.error()));
    QString error;
    QVERIFY2(testsupport::execSql(dbs.company(), companySql, &error), qPrintable(error));
    QVERIFY2(testsupport::execSql(dbs.system(), systemSql, &error), qPrintable(error));
    db::ConnectionParams company = dbs.company();
    db::ConnectionParams system = dbs.system();
    if (withoutDelete)
        QVERIFY2(userWithoutDelete(dbs, &company, &system, &error), qPrintable(error));
    const QStringList before = contents(dbs.company(), dbs.system(), backend);

    const sitecheck::Report report =
        sitecheck::runSiteCheck(company, system, shell::failureAdviser());
    QVERIFY(report.hasProblem());
    bool found = false;
    for (const sitecheck::Finding& f : report.findings()) {
        if (f.check != check)
            continue;
        found = true;
        QCOMPARE(f.result, Result::Problem);
        const QRegularExpression pattern(evidence,
                                         QRegularExpression::CaseInsensitiveOption |
                                             QRegularExpression::DotMatchesEverythingOption);
        QVERIFY2(pattern.match(f.evidence).hasMatch(), qPrintable(describe(report)));
    }
    QVERIFY2(found, qPrintable(describe(report)));
    QCOMPARE(contents(dbs.company(), dbs.system(), backend), before);
}

void TestSiteCheck::connectionLostDuringProbeStoresNothing_data()
{
    QTest::addColumn<Backend>("backend");
    for (const auto& [name, backend] : testsupport::availableBackends()) {
        if (testsupport::isPostgres(backend))
            QTest::newRow(name) << backend;
    }
}

// The network drops while the probe row is being written. A client that opened the connection
// again and wrote the row once more would store it for good, outside the rolled-back
// transaction: the check must stop writing instead, and leave the table as it was.
void TestSiteCheck::connectionLostDuringProbeStoresNothing()
{
    if (!testsupport::postgresConfigured())
        QSKIP("needs the PostgreSQL test server behind the fault proxy");
    QFETCH(Backend, backend);
    testsupport::FreshDatabases dbs(backend);
    QVERIFY2(dbs.isReady(), qPrintable(dbs.error()));
    QVERIFY(testsupport::execSql(dbs.company(), sampleRows));
    const QStringList before = contents(dbs.company(), dbs.system(), backend);

    testsupport::FaultProxy proxy(qEnvironmentVariable("KXTRM_TEST_PG_HOST"),
                                  quint16(qEnvironmentVariableIntValue("KXTRM_TEST_PG_PORT")));
    QVERIFY(proxy.isListening());
    db::ConnectionParams company = dbs.company();
    db::ConnectionParams system = dbs.system();
    for (db::ConnectionParams* params : {&company, &system}) {
        params->server = QStringLiteral("127.0.0.1:%1").arg(proxy.port());
        params->commandTimeout = 10;
    }

    // Another session holds the next serial, uncommitted, so the probe's insert waits on it;
    // meanwhile the network drops, and then that session lets the serial go.
    std::atomic<bool> holding{false};
    std::atomic<bool> dropped{false};
    std::atomic<bool> done{false};
    std::thread other([&] {
        const QString name = QStringLiteral("other session");
        {
            QSqlDatabase session = testsupport::rawDatabase(dbs.company(), name);
            QSqlQuery query(session);
            holding =
                session.open() && session.transaction() &&
                query.exec(testsupport::insertStatement({.serial = "0010",
                                                         .code = "X",
                                                         .price = "1",
                                                         .remark = "held by another session"}));
            for (int i = 0; holding && i < 600 && !dropped; ++i) {
                // Inside a transaction the server's activity view keeps its first snapshot. Only
                // this database's waits count: other tests share the server.
                query.exec(QStringLiteral("SELECT pg_stat_clear_snapshot()"));
                if (query.exec(QStringLiteral(
                        "SELECT count(*) FROM pg_stat_activity WHERE wait_event_type = 'Lock' "
                        "AND datname = current_database() AND query LIKE 'INSERT INTO KXTRA%'")) &&
                    query.next() && query.value(0).toInt() > 0) {
                    proxy.dropAll();
                    dropped = true;
                }
                QThread::msleep(50);
            }
            // A client that wrote the row again on a new connection now gets to store it.
            QThread::msleep(300);
            session.rollback();
            session.close();
        }
        QSqlDatabase::removeDatabase(name);
        done = true;
    });
    while (!holding && !done)
        QThread::msleep(10);
    const sitecheck::Report report =
        sitecheck::runSiteCheck(company, system, shell::failureAdviser());
    other.join();
    QVERIFY(dropped);

    QVERIFY(report.hasProblem());
    for (const sitecheck::Finding& f : report.findings()) {
        if (f.check == QStringLiteral("試寫資料列：新增"))
            QVERIFY2(f.result == Result::Problem, qPrintable(describe(report)));
        if (f.check == QStringLiteral("試寫資料列：復原"))
            QVERIFY2(f.result == Result::Ok, qPrintable(describe(report)));
    }
    QCOMPARE(contents(dbs.company(), dbs.system(), backend), before);
}

namespace {

/// The evidence of `check` in `report`, or nothing when the report has no such line.
std::optional<sitecheck::Finding> finding(const sitecheck::Report& report, const QString& check)
{
    for (const sitecheck::Finding& f : report.findings()) {
        if (f.check == check)
            return f;
    }
    return std::nullopt;
}

} // namespace

void TestSiteCheck::failedConnectionSaysWhatToDo_data()
{
    QTest::addColumn<Backend>("backend");
    QTest::addColumn<QString>("fault");
    // Patterns the company connection's evidence matches: what to do, then the server's words
    // after it. No advice: the connection opens.
    QTest::addColumn<QString>("advice");
    QTest::addColumn<QString>("serverSays");
    for (const auto& [name, backend] : testsupport::availableBackends()) {
#ifdef Q_OS_WIN
        // Windows finds a file whatever the case of its name: the SQLite catalog just opens.
        if (backend == Backend::Sqlite)
            continue;
#endif
        const bool sqlServer = backend == Backend::SqlServer;
        // SQL Server's database names compare as its case-insensitive server collations do:
        // the name in another case opens the same database.
        QTest::newRow(name + " catalog differs in case")
            << backend << QStringLiteral("case")
            << (sqlServer ? QString()
                          : QStringLiteral(
                                "不存在；(伺服器上|資料夾中)有 \"%CATALOG%\"，名稱只差大小寫"))
            << QString();
        if (backend == Backend::Sqlite)
            continue;
        QTest::newRow(name + " no password stored")
            << backend << QStringLiteral("not stored")
            << QStringLiteral("：憑證儲存區中沒有這個連線的密碼；請用「kxtrm-settings password」"
                              "存入密碼。")
            << (sqlServer ? QStringLiteral("Login failed for user") : QStringLiteral("password"));
        QTest::newRow(name + " wrong password")
            << backend << QStringLiteral("wrong")
            << QStringLiteral("：伺服器拒絕了登入 [a-z_]+：密碼不對，或這個登入不存在；請以"
                              "「kxtrm-settings password」重新存入正確的密碼。")
            << (sqlServer ? QStringLiteral("Login failed for user")
                          : QStringLiteral("password authentication failed"));
    }
}

// A connection that cannot open says first what the administrator does about it.
void TestSiteCheck::failedConnectionSaysWhatToDo()
{
    QFETCH(Backend, backend);
    QFETCH(QString, fault);
    QFETCH(QString, advice);
    QFETCH(QString, serverSays);
    testsupport::FreshDatabases dbs(backend);
    QVERIFY2(dbs.isReady(), qPrintable(dbs.error()));
    db::ConnectionParams company = dbs.company();
    db::ConnectionParams system = dbs.system();
    const QString existing = company.catalog;
    if (fault == u"case") {
        company.catalog = existing == existing.toLower() ? existing.toUpper() : existing.toLower();
    } else {
        const QString password =
            fault == u"wrong" ? QStringLiteral("not-the-password") : QString();
        company.password = system.password = password;
    }
    const sitecheck::Report report =
        sitecheck::runSiteCheck(company, system, shell::failureAdviser(), fault == u"not stored");
    const std::optional<sitecheck::Finding> connection =
        finding(report, QStringLiteral("公司資料庫連線"));
    QVERIFY2(connection && connection->result == (advice.isEmpty() ? Result::Ok : Result::Problem),
             qPrintable(describe(report)));
    if (advice.isEmpty())
        return;
    advice.replace(QStringLiteral("%CATALOG%"), QRegularExpression::escape(existing));
    QVERIFY2(connection->evidence.contains(QRegularExpression(advice)),
             qPrintable(connection->evidence));
    if (serverSays.isEmpty())
        return;
    if (backend == Backend::SqlServer && fault == u"not stored" &&
        testsupport::sqlServerIsBabelfish())
        QEXPECT_FAIL("",
                     "Babelfish refuses a login without a password as an invalid "
                     "authentication request, SQL Server as a failed login",
                     Continue);
    QVERIFY2(QRegularExpression(advice + QStringLiteral("伺服器的訊息：.*") + serverSays,
                                QRegularExpression::DotMatchesEverythingOption)
                 .match(connection->evidence)
                 .hasMatch(),
             qPrintable(connection->evidence));
}

// The probe's insert waits on a serial another session has written and not committed: the
// check says it was a lock, and which session holds it.
void TestSiteCheck::lockWaitNamesTheSession()
{
    if (!testsupport::postgresConfigured())
        QSKIP("needs the PostgreSQL test server");
    testsupport::FreshDatabases dbs(Backend::Postgres);
    QVERIFY2(dbs.isReady(), qPrintable(dbs.error()));
    QVERIFY(testsupport::execSql(dbs.company(), sampleRows));
    const QString name = QStringLiteral("lock holder");
    {
        QSqlDatabase holder = testsupport::rawDatabase(dbs.company(), name);
        QSqlQuery query(holder);
        QVERIFY(holder.open());
        QVERIFY(query.exec(QStringLiteral("SET application_name = 'lock-holder'")));
        QVERIFY(holder.transaction());
        QVERIFY(query.exec(testsupport::insertStatement(
            {.serial = "0010", .code = "X", .price = "1", .remark = "held by another session"})));
        db::ConnectionParams company = dbs.company();
        company.commandTimeout = 3;
        db::ConnectionParams system = dbs.system();
        system.commandTimeout = 3;
        const sitecheck::Report report =
            sitecheck::runSiteCheck(company, system, shell::failureAdviser());
        holder.rollback();
        holder.close();
        const std::optional<sitecheck::Finding> insert =
            finding(report, QStringLiteral("試寫資料列：新增"));
        QVERIFY2(insert && insert->result == Result::Problem, qPrintable(describe(report)));
        QVERIFY2(insert->evidence.startsWith(QStringLiteral("這個動作在等候另一個工作階段的鎖定")),
                 qPrintable(insert->evidence));
        QVERIFY2(insert->evidence.contains(QRegularExpression(
                     QStringLiteral("工作階段 \\d+（登入 [^，]+，程式 lock-holder，"))),
                 qPrintable(insert->evidence));
    }
    QSqlDatabase::removeDatabase(name);
    QCOMPARE(testsupport::querySql(dbs.company(),
                                   QStringLiteral("SELECT RA001 FROM KXTRA WHERE RA001 = '0010'")),
             QStringList());
}

// Every connection of the program, natively and over ODBC, shows as kxtrm in the server's
// session list, so an administrator sees who holds a lock.
void TestSiteCheck::connectionsNameThemselves()
{
    QFETCH(Backend, backend);
    if (backend == Backend::Sqlite)
        QSKIP("a SQLite file has no sessions");
    testsupport::FreshDatabases dbs(backend);
    QVERIFY2(dbs.isReady(), qPrintable(dbs.error()));
    db::Connection connection(QStringLiteral("named"));
    QVERIFY2(connection.open(dbs.company()), qPrintable(connection.lastError()));
    db::RowStore rows;
    QStringList columns;
    const QString ownName = backend == Backend::SqlServer
                                ? QStringLiteral("SELECT APP_NAME()")
                                : QStringLiteral("SELECT application_name FROM pg_stat_activity "
                                                 "WHERE pid = pg_backend_pid()");
    QVERIFY2(connection.select(ownName, {}, rows, columns), qPrintable(connection.lastError()));
    QCOMPARE(rows.text(0, 0), QStringLiteral("kxtrm"));
}

// Each text column of KXTRA shows its type, collation and code page; a VARCHAR column that
// cannot hold Chinese is a warning, and the probe row's Chinese remark is refused before the
// write instead of being stored as '?'.
void TestSiteCheck::textColumnsNameTheirCodePages()
{
    if (!testsupport::sqlServerConfigured())
        QSKIP("needs a SQL Server (KXTRM_TEST_TDS_*)");
    testsupport::FreshDatabases dbs(Backend::SqlServer);
    QVERIFY2(dbs.isReady(), qPrintable(dbs.error()));
    QString error;
    QVERIFY2(testsupport::execSql(
                 dbs.company(),
                 {QStringLiteral("DROP TABLE KXTRA"),
                  QStringLiteral("CREATE TABLE KXTRA (RA001 VARCHAR(20) NOT NULL PRIMARY KEY, "
                                 "RA002 NVARCHAR(40) NULL, "
                                 "RA003 VARCHAR(80) COLLATE chinese_prc_ci_as NULL, "
                                 "RA004 DECIMAL(18, 4) NULL, "
                                 "RA005 VARCHAR(MAX) COLLATE sql_latin1_general_cp1_ci_as NULL)")},
                 &error),
             qPrintable(error));
    const sitecheck::Report report =
        sitecheck::runSiteCheck(dbs.company(), dbs.system(), shell::failureAdviser());

    const std::optional<sitecheck::Finding> collation =
        finding(report, QStringLiteral("資料庫定序"));
    QVERIFY2(collation && collation->result == Result::Ok, qPrintable(describe(report)));
    QVERIFY2(QRegularExpression(QStringLiteral("^預設定序 \\S+（字碼頁 \\d+）$"))
                 .match(collation->evidence)
                 .hasMatch(),
             qPrintable(collation->evidence));

    const std::optional<sitecheck::Finding> columns =
        finding(report, QStringLiteral("KXTRA 文字欄位"));
    QVERIFY2(columns && columns->result == Result::Warning, qPrintable(describe(report)));
    const QStringList lines = columns->evidence.split(u'\n');
    QCOMPARE(lines.size(), 4); // the decimal RA004 has no collation
    const QStringList expected{
        QStringLiteral("^RA001 varchar\\(20\\)，定序 \\S+，字碼頁 \\d+：.*"),
        QStringLiteral("^RA002 nvarchar\\(40\\)，定序 \\S+：Unicode，存得下任何文字$"),
        QStringLiteral("^RA003 varchar\\(80\\)，定序 chinese_prc_ci_as，字碼頁 936：存得下中文；"
                       "字碼頁沒有的字存檔時會拒絕$"),
        QStringLiteral(
            "^RA005 varchar\\(max\\)，定序 \\S+，字碼頁 1252：存不下中文（運（U\\+904B）、"
            "輸（U\\+8F38）、單（U\\+55AE） 等 6 個字），存檔時會拒絕；請改為 NVARCHAR$"),
    };
    for (qsizetype i = 0; i < lines.size(); ++i)
        QVERIFY2(QRegularExpression(expected[i]).match(lines[i]).hasMatch(), qPrintable(lines[i]));

    const std::optional<sitecheck::Finding> insert =
        finding(report, QStringLiteral("試寫資料列：新增"));
    QVERIFY2(insert && insert->result == Result::Problem, qPrintable(describe(report)));
    QVERIFY2(insert->evidence.startsWith(QStringLiteral("欄位 RA005 存不下 ")),
             qPrintable(insert->evidence));
    QCOMPARE(testsupport::querySql(dbs.company(), QStringLiteral("SELECT COUNT(*) FROM KXTRA")),
             QStringList{QStringLiteral("0")});
}

// The program binds text as UTF-16, which SQL Server counts two bytes a character in
// DATALENGTH: 'ab' arrives as 4 bytes (6 with a trailing NUL).
void TestSiteCheck::boundTextArrivesAsUtf16()
{
    if (!testsupport::sqlServerConfigured())
        QSKIP("needs a SQL Server (KXTRM_TEST_TDS_*)");
    testsupport::FreshDatabases dbs(Backend::SqlServer);
    QVERIFY2(dbs.isReady(), qPrintable(dbs.error()));
    const sitecheck::Report report =
        sitecheck::runSiteCheck(dbs.company(), dbs.system(), shell::failureAdviser());
    const std::optional<sitecheck::Finding> bound =
        finding(report, QStringLiteral("繫結文字（結尾的 NUL）"));
    QVERIFY2(bound && bound->result == Result::Ok, qPrintable(describe(report)));
    const std::optional<sitecheck::Finding> server =
        finding(report, QStringLiteral("公司資料庫連線"));
    if (server && server->evidence.contains(QStringLiteral("Babelfish")))
        QEXPECT_FAIL("", "Babelfish keeps NVARCHAR as UTF-8 and counts 2 bytes for 'ab'",
                     Continue);
    QCOMPARE(bound->evidence,
             QStringLiteral("繫結的文字 'ab' 到達伺服器時是 4 個位元組（結尾沒有 NUL）"));
}

QTEST_GUILESS_MAIN(TestSiteCheck)
#include "tst_sitecheck.moc"
