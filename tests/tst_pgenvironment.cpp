// The PG* variables of libpq's environment never reach a connection to PostgreSQL, natively
// or through psqlODBC: whatever they say, the session is the one the settings describe.

#include "db/Connection.h"
#include "tests/support/TestDb.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QTest>

using testsupport::Backend;

namespace {

/// What `statement` answers on a new connection to `params`; empty with a warning when the
/// connection or the statement fails.
QString answer(const db::ConnectionParams& params, const QString& statement)
{
    db::Connection connection(QStringLiteral("environment"));
    if (!connection.open(params)) {
        qWarning("open: %s", qPrintable(connection.lastError()));
        return {};
    }
    QString text;
    {
        QSqlQuery query(connection.database());
        if (query.exec(statement) && query.next())
            text = query.value(0).toString();
        else
            qWarning("%s: %s", qPrintable(statement), qPrintable(query.lastError().text()));
    }
    connection.close();
    return text;
}

} // namespace

class TestPgEnvironment : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void variablesDoNotReachTheSession_data();
    void variablesDoNotReachTheSession();
    void cleanup() { qunsetenv(m_variable.constData()); }

private:
    QByteArray m_variable;
};

void TestPgEnvironment::variablesDoNotReachTheSession_data()
{
    SKIP_WITHOUT_POSTGRES();
    QTest::addColumn<int>("backend");
    QTest::addColumn<QByteArray>("variable");
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<QString>("probe");
    // Each row sets one variable; the probe reads what it would change. A variable that sends
    // the log-in elsewhere, or asks for what the test server cannot give, fails the opening.
    const struct {
        const char* variable;
        const char* value;
        const char* probe;
    } rows[] = {
        {"PGOPTIONS", "-c search_path=elsewhere", "SELECT current_setting('search_path')"},
        {"PGHOSTADDR", "127.0.0.2", "SELECT host(inet_server_addr())"},
        {"PGTZ", "Pacific/Chatham", "SELECT current_setting('TimeZone')"},
        {"PGDATESTYLE", "SQL, DMY", "SELECT current_setting('DateStyle')"},
        {"PGGEQO", "off", "SELECT current_setting('geqo')"},
        {"PGCLIENTENCODING", "LATIN1", "SELECT current_setting('client_encoding')"},
        {"PGAPPNAME", "elsewhere", "SELECT current_setting('application_name')"},
        {"PGSSLMODE", "verify-full", "SELECT 1"},
        {"PGSERVICE", "elsewhere", "SELECT 1"},
        {"PGTARGETSESSIONATTRS", "read-only", "SELECT 1"},
    };
    for (const auto& [backend, name] :
         {std::pair{Backend::Postgres, "native"}, std::pair{Backend::PostgresOdbc, "odbc"}}) {
        for (const auto& row : rows)
            QTest::addRow("%s %s", name, row.variable)
                << int(backend) << QByteArray(row.variable) << QByteArray(row.value)
                << QString::fromLatin1(row.probe);
    }
}

void TestPgEnvironment::variablesDoNotReachTheSession()
{
    QFETCH(int, backend);
    QFETCH(QByteArray, variable);
    QFETCH(QByteArray, value);
    QFETCH(QString, probe);
    testsupport::FreshDatabases dbs{Backend(backend)};
    QVERIFY2(dbs.isReady(), qPrintable(dbs.error()));
    const QString unset = answer(dbs.company(), probe);
    QVERIFY(!unset.isEmpty());
    m_variable = variable;
    qputenv(variable.constData(), value);
    QCOMPARE(answer(dbs.company(), probe), unset);
}

QTEST_GUILESS_MAIN(TestPgEnvironment)
#include "tst_pgenvironment.moc"
