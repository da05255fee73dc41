// Waits on a server end within the command time limit: a Save that waits for a row another
// session holds, leaving no session of the program's on the server still waiting for that
// lock, and a read, a write or a commit the server does not answer.
#include "db/Connection.h"
#include "db/RecordList.h"
#include "tests/support/KxtraRows.h"
#include "tests/support/OtherSession.h"
#include "tests/support/TestDb.h"

#include <QElapsedTimer>
#include <QScopeGuard>
#include <QTest>

#include <atomic>
#include <chrono>
#include <thread>

#ifdef Q_OS_UNIX
#include <csignal>
#endif

using db::Connection;
using testsupport::Backend;
using testsupport::FreshDatabases;
using testsupport::OtherSession;

namespace {

using testsupport::direct;

const QStringList twoRows = testsupport::insertRows(
    {{.serial = "0001", .name = "first"}, {.serial = "0002", .name = "second"}});

bool isBabelfish(const db::ConnectionParams& params)
{
    return testsupport::querySql(direct(params), QStringLiteral("SELECT @@VERSION"))
        .value(0)
        .contains(QLatin1String("Babelfish"));
}

// How many sessions on the database of `params` wait for a lock. Only the program's session
// can: the other session holds the lock and waits for nothing. A session whose client went
// away stays listed for as long as the server keeps it waiting.
int lockWaits(Backend backend, const db::ConnectionParams& params)
{
    QString query;
    if (testsupport::isPostgres(backend)) {
        query = QStringLiteral("SELECT COUNT(*) FROM pg_stat_activity WHERE datname = "
                               "current_database() AND wait_event_type = 'Lock'");
    } else if (isBabelfish(params)) {
        // Babelfish has no sys.dm_exec_requests; its sessions are PostgreSQL processes
        // (session_id is the process id), whose waits pg_stat_activity lists, and which its
        // T-SQL reads. sys.dm_exec_sessions tells each session's database.
        query = QStringLiteral(
            "SELECT COUNT(*) FROM sys.dm_exec_sessions s JOIN pg_catalog.pg_stat_activity a "
            "ON a.pid = s.session_id WHERE s.database_id = DB_ID() "
            "AND a.wait_event_type = 'Lock'");
    } else {
        query = QStringLiteral("SELECT COUNT(*) FROM sys.dm_exec_requests WHERE database_id = "
                               "DB_ID() AND blocking_session_id <> 0");
    }
    const QStringList rows = testsupport::querySql(direct(params), query);
    return rows.size() == 1 ? rows[0].toInt() : -1;
}

} // namespace

class TestServerWaits : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void saveWaitingForLockEndsInTime_data();
    void saveWaitingForLockEndsInTime();
    void unansweredCallEndsInTime_data();
    void unansweredCallEndsInTime();
};

void TestServerWaits::saveWaitingForLockEndsInTime_data()
{
    QTest::addColumn<Backend>("backend");
    for (const auto& [label, backend] : testsupport::availableBackends()) {
        // SQLite's lock is the file's, with a test of its own.
        if (backend != Backend::Sqlite)
            QTest::newRow(label) << backend;
    }
    if (!testsupport::postgresWanted() && !testsupport::sqlServerConfigured())
        QSKIP("needs the PostgreSQL test server or a SQL Server");
}

void TestServerWaits::saveWaitingForLockEndsInTime()
{
    QFETCH(Backend, backend);
    FreshDatabases dbs(backend);
    QVERIFY2(dbs.isReady(), qPrintable(dbs.error()));
    db::ConnectionParams company = dbs.company();
    QVERIFY(testsupport::execSql(direct(company), twoRows));
    company.commandTimeout = 3;
    testsupport::OpenedList o;
    QVERIFY(testsupport::openMainList(o, company));
    QVERIFY(o.list.last() && o.list.edit());
    QCOMPARE(o.list.fieldText(0), QStringLiteral("0002"));
    QVERIFY(o.list.setFieldText(2, QStringLiteral("changed")));

    OtherSession other(dbs.company());
    QVERIFY2(other.error().isEmpty(), qPrintable(other.error()));
    QElapsedTimer clock;
    clock.start();
    QVERIFY(!o.list.post());
    const qint64 waited = clock.elapsed();
    // The limit and a margin for the rollback and the round trips around it; FreeTDS alone
    // would wait the limit once more for the server to confirm the cancel.
    QVERIFY2(waited < company.commandTimeout * 1000 + 1500, qPrintable(QString::number(waited)));
    QVERIFY2(waited >= company.commandTimeout * 1000 - 1000, qPrintable(QString::number(waited)));
    const bool babelfish = backend == Backend::SqlServer && isBabelfish(company);
    if (babelfish)
        QEXPECT_FAIL("",
                     "Babelfish ends a lock wait with its generic error 33557097, where "
                     "SQL Server gives 1222",
                     Continue);
    QCOMPARE(o.list.lastFailure(), Connection::Failure::TimedOut);
    QVERIFY2(o.list.lastError().contains(babelfish ? QStringLiteral("lock timeout")
                                                   : QStringLiteral("秒內沒有回應")),
             qPrintable(o.list.lastError()));
    // While the other session still holds the row, nothing of the program's waits for it.
    QCOMPARE(lockWaits(backend, company), 0);
    QCOMPARE(testsupport::querySql(direct(company),
                                   QStringLiteral("SELECT RA003 FROM KXTRA WHERE RA001 = '0002'")),
             QStringList{QStringLiteral("second")});

    // Once the other session is gone the same Save stores the change.
    other.end();
    VERIFY_DB(o.list.post(), o.list);
    QCOMPARE(testsupport::querySql(direct(company),
                                   QStringLiteral("SELECT RA003 FROM KXTRA WHERE RA001 = '0002'")),
             QStringList{QStringLiteral("changed")});
}

void TestServerWaits::unansweredCallEndsInTime_data()
{
    QTest::addColumn<QString>("stoppedBefore");
    QTest::addColumn<int>("result");
    // PostgreSQL's ODBC driver keeps its statements' limit on the server, which a stopped
    // server never applies, and none on a commit: the limit the program keeps itself is all
    // there is. (Natively the program waits for every answer by its own limit.)
    if (!testsupport::postgresWanted())
        QSKIP("needs the PostgreSQL test server");
    QTest::addColumn<bool>("native");
    using W = Connection::WriteResult;
    for (const bool native : {true, false}) {
        const QByteArray path = native ? "" : " through Qt SQL";
        QTest::newRow("a read" + path) << "read" << -1 << native;
        // Nothing was stored before the commit: the write is told as failed.
        QTest::newRow("a write" + path) << "write" << int(W::Failed) << native;
        // The commit may have reached the server: its outcome is not known.
        QTest::newRow("the commit" + path) << "commit" << int(W::Unknown) << native;
    }
}

// A call to a server that stopped answering (its process stopped) is given up at the time
// limit, with a margin for a cancel the server would confirm, and the connection is dropped.
void TestServerWaits::unansweredCallEndsInTime()
{
#ifndef Q_OS_UNIX
    QSKIP("a server process is stopped with a POSIX signal");
#else
    QFETCH(QString, stoppedBefore);
    QFETCH(int, result);
    QFETCH(bool, native);
    FreshDatabases dbs(Backend::PostgresOdbc);
    QVERIFY2(dbs.isReady(), qPrintable(dbs.error()));
    db::ConnectionParams company = dbs.company();
    company.commandTimeout = 2;
    Connection connection(QStringLiteral("stalled"));
    VERIFY_DB(connection.open(company), connection);
    connection.setNativeAccess(native);
    const qint64 server = testsupport::backendPid(direct(company));
    QVERIFY(server > 0);
    std::atomic<bool> stopped = false;
    const auto stop = [&] {
        stopped = ::kill(pid_t(server), SIGSTOP) == 0;
    };
    // However the test ends, the server process goes on; a call that waited on for ever
    // would end once it does.
    std::atomic<bool> finished = false;
    std::thread rescue([&] {
        for (int i = 0; i < 200 && !finished; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        ::kill(pid_t(server), SIGCONT);
    });
    const auto resume = qScopeGuard([&] {
        finished = true;
        rescue.join();
    });

    const QStringList columns{QStringLiteral("RA001"), QStringLiteral("RA003")};
    QElapsedTimer clock;
    int outcome = -1;
    if (stoppedBefore == QLatin1String("commit")) {
        // 256 rows, so the progress report comes once, just before the commit.
        std::vector<db::RowValues> rows;
        for (int i = 0; i < 256; ++i)
            rows.push_back(
                {QStringLiteral("%1").arg(i, 4, 10, QLatin1Char('0')), QStringLiteral("row")});
        // The wait is counted from the moment the server stops, not from the rows' writing.
        outcome =
            int(connection.insertRows(QStringLiteral("KXTRA"), columns, rows, [&](qsizetype) {
                stop();
                clock.start();
                return true;
            }));
    } else if (stoppedBefore == QLatin1String("write")) {
        stop();
        clock.start();
        outcome = int(connection.insertRow(QStringLiteral("KXTRA"), columns,
                                           {QStringLiteral("0001"), QStringLiteral("row")}));
    } else {
        stop();
        clock.start();
        db::RowStore rows;
        QStringList names;
        QVERIFY(!connection.select(QStringLiteral("SELECT RA001 FROM KXTRA"), {}, rows, names));
    }
    const qint64 waited = clock.elapsed();
    ::kill(pid_t(server), SIGCONT);
    QVERIFY(stopped);
    QVERIFY2(waited < company.commandTimeout * 1000 + 1500, qPrintable(QString::number(waited)));
    QCOMPARE(outcome, result);
    QCOMPARE(connection.lastFailure(), Connection::Failure::TimedOut);
    QVERIFY2(connection.lastError().contains(QStringLiteral("秒內沒有回應")),
             qPrintable(connection.lastError()));
    // The next command opens a new connection; the rows are there or not, all or none.
    qint64 count = -1;
    VERIFY_DB(connection.countRows(QStringLiteral("KXTRA"), {QStringLiteral("RA003")},
                                   {QStringLiteral("row")}, count),
              connection);
    QVERIFY2(count == 0 || (stoppedBefore == QLatin1String("commit") && count == 256),
             qPrintable(QString::number(count)));
#endif
}

QTEST_MAIN(TestServerWaits)
#include "tst_serverwaits.moc"
