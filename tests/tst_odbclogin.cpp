// Opening a connection through ODBC: one log-in when it succeeds, a refusal told by its
// SQLSTATE (which Qt's driver drops), and a log-in that ran out of time not tried again.

#include "db/Connection.h"
#include "db/RowStore.h"
#include "tests/support/FaultProxy.h"
#include "tests/support/TestDb.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

using testsupport::Backend;
using testsupport::FaultProxy;

namespace {

// Accepts what is waiting on `server` (the kernel completes connections without it) and counts it.
int acceptedConnections(QTcpServer& server)
{
    int count = 0;
    while (server.waitForNewConnection(200)) {
        while (QTcpSocket* socket = server.nextPendingConnection()) {
            delete socket;
            ++count;
        }
    }
    return count;
}

} // namespace

class TestOdbcLogin : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void logsInOnce();
    void refusalToldBySqlState();
    void loginOutOfTimeNotRepeated_data();
    void loginOutOfTimeNotRepeated();
};

// Each log-in costs the server a session (tens of milliseconds on some): a connection opened
// through ODBC makes one, counted at a proxy in front of the PostgreSQL test server.
void TestOdbcLogin::logsInOnce()
{
    if (!testsupport::postgresWanted())
        QSKIP("needs the PostgreSQL test server");
    testsupport::FreshDatabases dbs(Backend::PostgresOdbc);
    QVERIFY2(dbs.isReady(), qPrintable(dbs.error()));
    FaultProxy proxy(qEnvironmentVariable("KXTRM_TEST_PG_HOST"),
                     quint16(qEnvironmentVariableIntValue("KXTRM_TEST_PG_PORT")));
    QVERIFY(proxy.isListening());
    db::ConnectionParams params = dbs.company();
    params.server = QStringLiteral("127.0.0.1:%1").arg(proxy.port());
    db::Connection connection(QStringLiteral("once"));
    QVERIFY2(connection.open(params), qPrintable(connection.lastError()));
    db::RowStore rows;
    QStringList columns;
    QVERIFY2(connection.select(QStringLiteral("SELECT 1"), {}, rows, columns),
             qPrintable(connection.lastError()));
    QCOMPARE(proxy.connectionCount(), 1);
}

// A wrong password: Qt's driver frees its handles with the diagnostics, so the SQLSTATE comes
// from a log-in on handles of the program's own; SQL Server's 28000 tells a refused login from
// a lost server. (PostgreSQL's ODBC driver says 08001 for both: its words tell them apart.)
void TestOdbcLogin::refusalToldBySqlState()
{
    if (!testsupport::sqlServerConfigured())
        QSKIP("needs a SQL Server (KXTRM_TEST_TDS_*)");
    testsupport::FreshDatabases dbs(Backend::SqlServer);
    QVERIFY2(dbs.isReady(), qPrintable(dbs.error()));
    db::ConnectionParams params = dbs.company();
    params.password = QStringLiteral("Wr0ng-Pa55word");
    db::Connection connection(QStringLiteral("refused"));
    QVERIFY(!connection.open(params));
    QCOMPARE(connection.lastFailure(), db::Connection::Failure::Refused);
    QVERIFY(!connection.lastError().contains(params.password));
    // Babelfish answers a failed login with 42000 (and SQL Server's number 18456).
    if (connection.sqlState() == QLatin1String("42000") &&
        testsupport::querySql(dbs.company(), QStringLiteral("SELECT @@VERSION"))
            .join(u' ')
            .contains(QLatin1String("Babelfish")))
        QEXPECT_FAIL("", "Babelfish gives a failed login SQLSTATE 42000", Continue);
    QCOMPARE(connection.sqlState(), QStringLiteral("28000"));
}

void TestOdbcLogin::loginOutOfTimeNotRepeated_data()
{
    QTest::addColumn<int>("provider");
    QTest::addColumn<QString>("driver");
    QTest::newRow("FreeTDS") << int(db::Provider::SqlServer) << "FreeTDS";
    QTest::newRow("PostgreSQL's ODBC driver") << int(db::Provider::PostgreSql) << "";
}

// A server that accepts and never answers: the log-in runs out of its time limit once, is told
// as that, and is not tried again to read why (which would wait as long once more).
void TestOdbcLogin::loginOutOfTimeNotRepeated()
{
    QFETCH(int, provider);
    QFETCH(QString, driver);
    QTcpServer silent;
    QVERIFY(silent.listen(QHostAddress::LocalHost));
    db::ConnectionParams params;
    params.provider = db::Provider(provider);
    params.viaOdbc = params.provider == db::Provider::PostgreSql;
    params.driver = driver;
    params.server = params.provider == db::Provider::SqlServer
                        ? QStringLiteral("127.0.0.1,%1").arg(silent.serverPort())
                        : QStringLiteral("127.0.0.1:%1").arg(silent.serverPort());
    params.catalog = QStringLiteral("A01");
    params.user = QStringLiteral("clerk");
    params.password = QStringLiteral("secret-word");
    // libpq keeps no limit below 2 seconds.
    params.connectTimeout = 2;
    params.commandTimeout = 2;
    db::Connection connection(QStringLiteral("silent"));
    QVERIFY(!connection.open(params));
    QCOMPARE(connection.lastFailure(), db::Connection::Failure::TimedOut);
    QCOMPARE(acceptedConnections(silent), 1);
}

QTEST_GUILESS_MAIN(TestOdbcLogin)
#include "tst_odbclogin.moc"
