#include "sitecheck/SiteCheck.h"
#include "tests/support/FaultProxy.h"
#include "tests/support/TestDb.h"

#include <QRegularExpression>
#include <QSqlQuery>
#include <QTest>
#include <QThread>

#include <atomic>
#include <thread>

using sitecheck::Result;
using testsupport::Backend;

namespace {

const QStringList sampleRows{
    QStringLiteral("INSERT INTO KXTRA VALUES ('0001', 'T01', '台北快運', 12.5, '第一筆')"),
    QStringLiteral("INSERT INTO KXTRA VALUES ('0002', 'T02', '高雄貨運', -3, NULL)"),
    QStringLiteral("INSERT INTO KXTRA VALUES (' 0009 ', 'T03', '台中物流', 0.25, '')"),
};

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

    const sitecheck::Report report = sitecheck::runSiteCheck(dbs.company(), dbs.system());
    for (const sitecheck::Finding& f : report.findings())
        QVERIFY2(f.result == Result::Ok, qPrintable(describe(report)));
    QVERIFY(!report.hasProblem());
    QCOMPARE(contents(dbs.company(), dbs.system(), backend), before);

    // The probe went through every step of a row's life, and the texts told what they were.
    QStringList checks;
    for (const sitecheck::Finding& f : report.findings())
        checks << f.check;
    for (const char* step :
         {"probe row: insert", "probe row: read back", "probe row: update",
          "probe row: read back after update", "probe row: delete", "probe row: rolled back",
          "filtered list, 7 operators", "user's rights", "RA001 unique", "serial numbers"})
        QVERIFY2(checks.contains(QLatin1String(step)), step);
    const QString table = report.table();
    QVERIFY2(table.contains(rows.isEmpty() ? QStringLiteral("the first Save gives 0001")
                                           : QStringLiteral("counts from '0009' and gives "
                                                            "'0010'")),
             qPrintable(table));
    QVERIFY2(table.contains(QStringLiteral("remark of 40,000 characters")), qPrintable(table));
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
        *row("no KXTRA") << QStringList{QStringLiteral("DROP TABLE KXTRA")} << QStringList()
                         << false << QStringLiteral("KXTRA main list")
                         << QStringLiteral("cannot be read: .*kxtra");
        *row("missing column") << QStringList{QStringLiteral(
                                      "ALTER TABLE KXTRA DROP COLUMN RA005")}
                               << QStringList() << false << QStringLiteral("KXTRA main list")
                               << QStringLiteral("cannot be read: .*ra005");
        *row("RA001 not unique")
            << QStringList{QStringLiteral("DROP TABLE KXTRA"),
                           QStringLiteral("CREATE TABLE KXTRA (RA001 VARCHAR(20), RA002 TEXT, "
                                          "RA003 TEXT, RA004 NUMERIC, RA005 TEXT)")}
            << QStringList() << false << QStringLiteral("RA001 unique")
            << QStringLiteral("store one serial twice");
        *row("serial no number")
            << (sampleRows + QStringList{QStringLiteral(
                                 "INSERT INTO KXTRA VALUES ('AB12', 'X', NULL, 1, NULL)")})
            << QStringList() << false << QStringLiteral("serial numbers")
            << QStringLiteral("1 of 4 do not read as whole numbers once trimmed \\(first: "
                              "'AB12'\\)");
        *row("dictionary names RA009")
            << QStringList()
            << QStringList{QStringLiteral("INSERT INTO %1 VALUES ('KXTRA', 'RA009', '運費')")
                               .arg(dictionary(backend))}
            << false << QStringLiteral("ADMMD field list") << QStringLiteral("'RA009 運費'");
        if (backend != Backend::Sqlite)
            *row("user without DELETE right")
                << QStringList() << QStringList() << true << QStringLiteral("user's rights")
                << QStringLiteral("kxtrm_nodelete lacks DELETE on KXTRA \\(needed for Delete\\)");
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

    const sitecheck::Report report = sitecheck::runSiteCheck(company, system);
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
        if (backend != Backend::Sqlite)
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
            holding = session.open() && session.transaction() &&
                      query.exec(QStringLiteral("INSERT INTO KXTRA VALUES ('0010', 'X', NULL, 1, "
                                                "'held by another session')"));
            for (int i = 0; holding && i < 600 && !dropped; ++i) {
                // Inside a transaction the server's activity view keeps its first snapshot.
                query.exec(QStringLiteral("SELECT pg_stat_clear_snapshot()"));
                if (query.exec(QStringLiteral(
                        "SELECT count(*) FROM pg_stat_activity WHERE wait_event_type = 'Lock' "
                        "AND query LIKE 'INSERT INTO KXTRA%'")) &&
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
    const sitecheck::Report report = sitecheck::runSiteCheck(company, system);
    other.join();
    QVERIFY(dropped);

    QVERIFY(report.hasProblem());
    for (const sitecheck::Finding& f : report.findings()) {
        if (f.check == QLatin1String("probe row: insert"))
            QVERIFY2(f.result == Result::Problem, qPrintable(describe(report)));
        if (f.check == QLatin1String("probe row: rolled back"))
            QVERIFY2(f.result == Result::Ok, qPrintable(describe(report)));
    }
    QCOMPARE(contents(dbs.company(), dbs.system(), backend), before);
}

QTEST_GUILESS_MAIN(TestSiteCheck)
#include "tst_sitecheck.moc"
