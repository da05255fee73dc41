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
    void refusedLoginTriedOnce_data();
    void refusedLoginTriedOnce();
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

void TestOdbcLogin::refusedLoginTriedOnce_data()
{
    QTest::addColumn<int>("backend");
    QTest::newRow("FreeTDS") << int(Backend::SqlServer);
    QTest::newRow("PostgreSQL's ODBC driver") << int(Backend::PostgresOdbc);
}

// A wrong password is told as a refused login from the server's words in Qt's own error, and
// reaches the server once: each failed attempt counts against a login's lockout.
void TestOdbcLogin::refusedLoginTriedOnce()
{
    QFETCH(int, backend);
    if (backend == int(Backend::SqlServer) && !testsupport::sqlServerConfigured())
        QSKIP("needs a SQL Server (KXTRM_TEST_TDS_*)");
    if (backend == int(Backend::PostgresOdbc) && !testsupport::postgresWanted())
        QSKIP("needs the PostgreSQL test server");
    testsupport::FreshDatabases dbs{Backend(backend)};
    QVERIFY2(dbs.isReady(), qPrintable(dbs.error()));
    db::ConnectionParams params = dbs.company();
    const bool sqlServer = params.provider == db::Provider::SqlServer;
    const qsizetype separator =
        sqlServer ? params.server.lastIndexOf(u',') : params.server.lastIndexOf(u':');
    FaultProxy proxy(params.server.left(separator),
                     quint16(params.server.mid(separator + 1).toUInt()));
    QVERIFY(proxy.isListening());
    params.server = QStringLiteral("127.0.0.1%1%2")
                        .arg(sqlServer ? QStringLiteral(",") : QStringLiteral(":"))
                        .arg(proxy.port());
    params.password = QStringLiteral("Wr0ng-Pa55word");
    db::Connection connection(QStringLiteral("refused"));
    QVERIFY(!connection.open(params));
    QCOMPARE(connection.lastFailure(), db::Connection::Failure::Refused);
    QVERIFY(!connection.lastError().contains(params.password));
    QCOMPARE(connection.sqlState(), QStringLiteral("28000"));
    QCOMPARE(proxy.connectionCount(), 1);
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
