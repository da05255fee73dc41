/*
 * Drives real PostgreSQL clients through FaultProxy and checks that its faults look as intended
 * from both ends. Each client sits behind one small interface, so the data-driven tests repeat the
 * same begin, insert and commit through Qt's drivers and through libpq. What the client was told
 * is then compared with what the server holds, read over a direct connection that bypasses the
 * proxy. The test databases last for the whole run and rows get fresh keys, while the proxy is
 * replaced for each data row so that its counters start again. Faults are armed only after a
 * client has connected.
 */
#include "db/OdbcConnectionString.h"
#include "tests/support/FaultProxy.h"
#include "tests/support/TestDb.h"

#include <QDeadlineTimer>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTest>
#include <QThread>
#include <QUuid>

#include <libpq-fe.h>

#include <array>
#include <atomic>
#include <memory>
#include <thread>

using testsupport::FaultProxy;

namespace {

// The PostgreSQL clients the program uses, and the ways libpq can send a COMMIT.
enum class ClientKind { Qpsql, Qodbc, LibpqExec, LibpqSendQuery, LibpqExtended };

// One connection through one client: statements, a transaction, and the first cell of a query.
class Client {
public:
    // Tests hold clients as std::unique_ptr<Client>, so closing the connection depends on this
    // destructor being virtual.
    virtual ~Client() = default;
    virtual bool open(const db::ConnectionParams& params) = 0;
    virtual bool begin() = 0;
    /// Inserts a row with bound parameters, as the program writes.
    virtual bool insert(const QString& key, const QString& remark) = 0;
    // True only when the client was told that the transaction committed. False leaves the outcome
    // open: with a lost answer the row is on the server all the same.
    virtual bool commit() = 0;
    /// The first cell of the statement's first row, or an empty text.
    virtual QString firstCell(const QString& statement) = 0;
    // The text of the latest failure; a later success does not clear it, so read it only after a
    // call has failed.
    virtual QString error() const = 0;
};

// Qt's QPSQL driver, or Qt's QODBC driver over the PostgreSQL ODBC driver.
class QtClient final : public Client {
public:
    // Qt keeps SQL connections in a process-wide registry by name. A random name lets two clients
    // be open at once, as the writer and reader are, without one replacing the other.
    explicit QtClient(ClientKind kind)
        : m_kind(kind)
        , m_name(QUuid::createUuid().toString())
    {
    }
    ~QtClient() override
    {
        // The order matters: removeDatabase() expects no QSqlDatabase object to refer to the
        // connection still, so the member is closed and then overwritten with an empty one first.
        m_database.close();
        m_database = QSqlDatabase();
        QSqlDatabase::removeDatabase(m_name);
    }

    bool open(const db::ConnectionParams& params) override
    {
        if (m_kind == ClientKind::Qodbc) {
            m_database = QSqlDatabase::addDatabase(QStringLiteral("QODBC"), m_name);
            m_database.setDatabaseName(
                db::odbcConnectionString(params, QStringLiteral("PostgreSQL Unicode"), &m_error));
        } else {
            m_database = testsupport::rawDatabase(params, m_name);
        }
        return check(m_database.open(), m_database.lastError());
    }
    bool begin() override { return check(m_database.transaction(), m_database.lastError()); }
    bool insert(const QString& key, const QString& remark) override
    {
        QSqlQuery query(m_database);
        if (!query.prepare(QStringLiteral("INSERT INTO KXTRA (RA001, RA005) VALUES (?, ?)")))
            return check(false, query.lastError());
        query.addBindValue(key);
        query.addBindValue(remark);
        return check(query.exec(), query.lastError());
    }
    bool commit() override { return check(m_database.commit(), m_database.lastError()); }
    QString firstCell(const QString& statement) override
    {
        // An empty text can stand for a failed statement, no row, or a cell that is NULL or empty.
        // Tests that take it as failure must use a query whose cell cannot be empty, such as
        // SELECT 1.
        QSqlQuery query(m_database);
        if (!check(query.exec(statement), query.lastError()) || !query.next())
            return QString();
        return query.value(0).toString();
    }
    QString error() const override { return m_error; }

private:
    bool check(bool ok, const QSqlError& error)
    {
        if (!ok)
            m_error = error.text();
        return ok;
    }

    ClientKind m_kind;
    QString m_name;
    QSqlDatabase m_database;
    QString m_error;
};

// Plain libpq; the kind says how COMMIT is sent: PQexec, PQsendQuery with PQgetResult, or
// PQexecParams (the extended protocol: Parse, Bind, Describe, Execute, Sync).
class LibpqClient final : public Client {
public:
    explicit LibpqClient(ClientKind kind = ClientKind::LibpqExec)
        : m_kind(kind)
    {
    }
    // PQfinish() accepts null, so a client that was never opened can be destroyed too. It also has
    // to free a connection whose opening failed, because libpq returns an object for those as
    // well.
    ~LibpqClient() override { PQfinish(m_connection); }

    bool open(const db::ConnectionParams& params) override
    {
        // Call open() or start() once per object: each sets m_connection without finishing an
        // earlier one. The named local keeps the texts alive during the libpq call, and the final
        // 0 makes libpq take dbname literally, not as a connection string.
        const ConnectionValues values(params);
        m_connection = PQconnectdbParams(values.keywords, values.texts, 0);
        if (PQstatus(m_connection) == CONNECTION_OK)
            return true;
        m_error = QString::fromUtf8(PQerrorMessage(m_connection));
        return false;
    }
    /// Begins connecting without waiting; PQconnectPoll() goes on.
    bool start(const db::ConnectionParams& params)
    {
        // The connect_timeout in these values does not limit a connection driven by
        // PQconnectPoll(), so the caller has to keep its own deadline.
        const ConnectionValues values(params);
        m_connection = PQconnectStartParams(values.keywords, values.texts, 0);
        return m_connection && PQstatus(m_connection) != CONNECTION_BAD;
    }
    bool begin() override { return exec(QStringLiteral("BEGIN")); }
    bool exec(const QString& statement)
    {
        // The temporary UTF-8 text lives until the end of the full expression, which covers the
        // blocking PQexec(). No tag is expected, so any successful command or query passes.
        return succeeded(PQexec(m_connection, statement.toUtf8().constData()), nullptr);
    }
    bool insert(const QString& key, const QString& remark) override
    {
        // The byte arrays own the text that `texts` points into, so they must outlive the call. An
        // empty or null QString becomes a pointer to an empty string, which inserts an empty text
        // and not NULL.
        const QByteArray values[] = {key.toUtf8(), remark.toUtf8()};
        const char* const texts[] = {values[0].constData(), values[1].constData()};
        return succeeded(PQexecParams(m_connection,
                                      "INSERT INTO KXTRA (RA001, RA005) VALUES ($1, $2)", 2,
                                      nullptr, texts, nullptr, nullptr, 0),
                         nullptr);
    }
    bool commit() override
    {
        // Serves both as the statement and as the command tag the server must answer with, which
        // is why it is passed to succeeded() each time.
        const char* const commitText = "COMMIT";
        if (m_kind == ClientKind::LibpqExtended)
            return succeeded(
                PQexecParams(m_connection, commitText, 0, nullptr, nullptr, nullptr, nullptr, 0),
                commitText);
        if (m_kind == ClientKind::LibpqExec)
            return succeeded(PQexec(m_connection, commitText), commitText);
        if (!PQsendQuery(m_connection, commitText)) {
            m_error = QString::fromUtf8(PQerrorMessage(m_connection));
            return false;
        }
        // `ok` starts true, so the count is needed as well: if no result came at all, the loop
        // would leave `ok` true, and `results == 1` turns that into a failure.
        bool ok = true;
        int results = 0;
        // Read until libpq has no more results; each call waits for the server or the end of
        // the connection.
        while (PGresult* result = PQgetResult(m_connection)) {
            ++results;
            // succeeded() stands before `&& ok` so that it runs, and clears the result, even after
            // an earlier result has failed.
            ok = succeeded(result, commitText) && ok;
        }
        return ok && results == 1;
    }
    QString firstCell(const QString& statement) override
    {
        PGresult* result = PQexec(m_connection, statement.toUtf8().constData());
        QString cell;
        // PQgetvalue() points into the result, so the cell is copied before PQclear(). A query
        // that succeeds without rows takes the else branch too, where libpq's message may be
        // empty.
        if (PQresultStatus(result) == PGRES_TUPLES_OK && PQntuples(result) > 0)
            cell = QString::fromUtf8(PQgetvalue(result, 0, 0));
        else
            m_error = QString::fromUtf8(PQerrorMessage(m_connection));
        PQclear(result);
        return cell;
    }
    QString error() const override { return m_error; }

    // Lends the connection for libpq's non-blocking calls; the client still owns it, so callers
    // must not finish it.
    PGconn* handle() const { return m_connection; }

private:
    // libpq's connection keywords and their values for `params`.
    struct ConnectionValues {
        explicit ConnectionValues(const db::ConnectionParams& params)
        {
            const QStringList hostPort = params.server.split(u':');
            values = {hostPort.value(0).toUtf8(), hostPort.value(1).toUtf8(),
                      params.catalog.toUtf8(),    params.user.toUtf8(),
                      params.password.toUtf8(),   QByteArrayLiteral("10")};
            for (size_t i = 0; i < values.size(); ++i)
                texts[i] = values[i].constData();
        }
        std::array<QByteArray, 6> values;
        // Points into the buffers of `values`, index by index in the order of `keywords`. There
        // are six values and seven slots: the last stays null, since libpq reads the arrays up to
        // a null keyword.
        const char* texts[7] = {};
        const char* const keywords[7] = {
            "host", "port", "dbname", "user", "password", "connect_timeout", nullptr};
    };

    // Takes the result; a COMMIT that the server turned into a ROLLBACK is a failure too.
    bool succeeded(PGresult* result, const char* expectedTag)
    {
        const ExecStatusType status = PQresultStatus(result);
        bool ok = status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK;
        // In a transaction that has already failed, the server answers COMMIT with a successful
        // status and the tag "ROLLBACK". The status alone would pass; comparing the tag with
        // "COMMIT" does not.
        if (ok && expectedTag)
            ok = qstrcmp(PQcmdStatus(result), expectedTag) == 0;
        // For a COMMIT turned into a ROLLBACK libpq has no error message, so the tag is what
        // explains the failure. It belongs to the result and must be read before PQclear().
        if (!ok)
            m_error = QString::fromUtf8(PQerrorMessage(m_connection)) +
                      QString::fromUtf8(PQcmdStatus(result));
        PQclear(result);
        return ok;
    }

    ClientKind m_kind;
    PGconn* m_connection = nullptr;
    QString m_error;
};

std::unique_ptr<Client> makeClient(ClientKind kind)
{
    if (kind == ClientKind::Qpsql || kind == ClientKind::Qodbc)
        return std::make_unique<QtClient>(kind);
    return std::make_unique<LibpqClient>(kind);
}

// Both the plain client rows and the commit fault rows are built from this table, so an entry
// added here runs in all tests that go through every client.
constexpr std::pair<const char*, ClientKind> clientKinds[] = {
    {"qpsql", ClientKind::Qpsql},
    {"qodbc", ClientKind::Qodbc},
    {"libpq PQexec", ClientKind::LibpqExec},
    {"libpq PQsendQuery", ClientKind::LibpqSendQuery},
    {"libpq PQexecParams", ClientKind::LibpqExtended},
};

void addClientRows()
{
    QTest::addColumn<ClientKind>("kind");
    for (const auto& [name, kind] : clientKinds)
        QTest::newRow(name) << kind;
}

// Reads libpq's input until the query's answer is complete or `timeout` has passed.
bool answerArrives(PGconn* connection, std::chrono::milliseconds timeout)
{
    // PQisBusy() only looks at input already read, so PQconsumeInput() has to come first in each
    // round. Polling keeps the wait bounded, where PQgetResult() would block for as long as the
    // answer is missing.
    const QDeadlineTimer deadline(timeout);
    while (PQconsumeInput(connection) && PQisBusy(connection)) {
        if (deadline.hasExpired())
            return false;
        QThread::msleep(10);
    }
    return !PQisBusy(connection);
}

} // namespace

// QFETCH and addColumn need these types known to Qt's meta-type system, and the macro must stand
// at global scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(ClientKind)
Q_DECLARE_METATYPE(FaultProxy::Fault)

#define VERIFY_CLIENT(call, client) QVERIFY2((call), qPrintable((client).error()))

class TestFaultProxy : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test finds these slots by name: initTestCase() runs once, while init() and cleanup() run
    // around each data row, not just around each test function.
    void initTestCase();
    void init();
    void cleanup();

    void passesTrafficThrough_data();
    void passesTrafficThrough();
    void commitFaults_data();
    void commitFaults();
    void recognisesCommitTexts_data();
    void recognisesCommitTexts();
    void dropAllClosesEveryConnection_data();
    void dropAllClosesEveryConnection();
    void heldAnswersArriveOnRelease_data();
    void heldAnswersArriveOnRelease();
    void holdStallsEveryClientUntilRelease();

private:
    db::ConnectionParams throughProxy() const;
    std::unique_ptr<Client> openClient(ClientKind kind);
    bool rowOnServer(const QString& key) const;
    bool serverSessionsEnd() const;
    // Gives P0001, P0002 and so on. The count runs on across tests because the databases are
    // shared: a repeated key could make rowOnServer() find an earlier test's row.
    QString nextKey() { return QStringLiteral("P%1").arg(++m_keys, 4, 10, QLatin1Char('0')); }

    std::unique_ptr<testsupport::FreshDatabases> m_databases;
    std::unique_ptr<FaultProxy> m_proxy;
    int m_keys = 0;
};

void TestFaultProxy::initTestCase()
{
    // Without a server the whole test is skipped, unless KXTRM_REQUIRE_PG is set to a non-empty
    // value; then the missing server is a failure, so a run that must cover PostgreSQL cannot pass
    // by skipping.
    if (!testsupport::postgresConfigured()) {
        if (!qEnvironmentVariableIsEmpty("KXTRM_REQUIRE_PG"))
            QFAIL("the PostgreSQL test server is not given (KXTRM_TEST_PG_*)");
        QSKIP("needs the PostgreSQL test server (KXTRM_TEST_PG_*)");
    }
    m_databases = std::make_unique<testsupport::FreshDatabases>(testsupport::Backend::Postgres);
    QVERIFY2(m_databases->isReady(), qPrintable(m_databases->error()));
}

void TestFaultProxy::init()
{
    // A fresh proxy for each row also discards any fault still armed; the tests compare
    // connectionCount() and faultsInjected() with exact numbers and rely on this.
    m_proxy =
        std::make_unique<FaultProxy>(qEnvironmentVariable("KXTRM_TEST_PG_HOST"),
                                     quint16(qEnvironmentVariableIntValue("KXTRM_TEST_PG_PORT")));
    QVERIFY(m_proxy->isListening());
}

void TestFaultProxy::cleanup()
{
    // The clients are locals of the test functions, so they are gone by now, even when a failed
    // check returned early.
    m_proxy.reset();
}

db::ConnectionParams TestFaultProxy::throughProxy() const
{
    // Only the address changes; database, user and password stay those of the direct connection,
    // so both routes see the same rows.
    db::ConnectionParams params = m_databases->company();
    params.server = QStringLiteral("127.0.0.1:%1").arg(m_proxy->port());
    return params;
}

std::unique_ptr<Client> TestFaultProxy::openClient(ClientKind kind)
{
    // A failed opening is only warned about, since QVERIFY returns without a value and cannot be
    // used in a function that returns a client. The caller's next check on the client then fails.
    std::unique_ptr<Client> client = makeClient(kind);
    if (!client->open(throughProxy()))
        qWarning("opening through the proxy: %s", qPrintable(client->error()));
    return client;
}

bool TestFaultProxy::rowOnServer(const QString& key) const
{
    // Goes straight to the server, so no armed fault can affect it and it does not add to the
    // proxy's connection count. The key is put into the SQL unescaped, which suits the plain
    // letters and digits of nextKey().
    const QStringList rows = testsupport::querySql(
        m_databases->company(),
        QStringLiteral("SELECT count(*) FROM KXTRA WHERE RA001 = '%1'").arg(key));
    return rows == QStringList{QStringLiteral("1")};
}

// Whether every server session on the database but the checking one ends within a few
// seconds: the proxy closed the server side, so an open transaction there was rolled back.
bool TestFaultProxy::serverSessionsEnd() const
{
    // pg_backend_pid() leaves out the session running this query. Any other session on the
    // database counts, so a client connected directly at the same time would keep the result from
    // reaching 0.
    const QString others =
        QStringLiteral("SELECT count(*) FROM pg_stat_activity "
                       "WHERE datname = current_database() AND pid <> pg_backend_pid()");
    const QDeadlineTimer deadline(std::chrono::seconds(10));
    while (testsupport::querySql(m_databases->company(), others) !=
           QStringList{QStringLiteral("0")}) {
        if (deadline.hasExpired())
            return false;
        QThread::msleep(20);
    }
    return true;
}

void TestFaultProxy::passesTrafficThrough_data()
{
    addClientRows();
}

void TestFaultProxy::passesTrafficThrough()
{
    QFETCH(ClientKind, kind);
    std::unique_ptr<Client> client = openClient(kind);
    // Long enough that messages both ways arrive in many pieces.
    const QString remark = QStringLiteral("運費價差備註").repeated(40000);
    // The remark is 6 characters repeated 40000 times, 240000 in all; at 3 bytes each in UTF-8
    // that makes 720000 bytes.
    const QString key = nextKey();
    VERIFY_CLIENT(client->begin(), *client);
    VERIFY_CLIENT(client->insert(key, remark), *client);
    VERIFY_CLIENT(client->commit(), *client);
    QVERIFY(rowOnServer(key));
    // Reading the remark back through the same client sends the long text the other way too, and
    // an exact comparison shows any piece lost or out of order.
    QCOMPARE(
        client->firstCell(QStringLiteral("SELECT RA005 FROM KXTRA WHERE RA001 = '%1'").arg(key)),
        remark);
    QCOMPARE(m_proxy->connectionCount(), 1);
    QCOMPARE(m_proxy->faultsInjected(), 0);
}

void TestFaultProxy::commitFaults_data()
{
    QTest::addColumn<ClientKind>("kind");
    QTest::addColumn<FaultProxy::Fault>("fault");
    QTest::addColumn<bool>("committed");
    // The flag is what the server should hold afterwards. If only the answer is lost, the COMMIT
    // has taken effect and the row exists; if the connection drops before the COMMIT arrives, the
    // server rolls back.
    const std::tuple<const char*, FaultProxy::Fault, bool> faults[] = {
        {"lose answer", FaultProxy::Fault::LoseCommitAnswer, true},
        {"drop before commit", FaultProxy::Fault::DropBeforeCommit, false},
    };
    for (const auto& [faultName, fault, committed] : faults) {
        for (const auto& [clientName, kind] : clientKinds)
            QTest::addRow("%s, %s", clientName, faultName) << kind << fault << committed;
    }
}

void TestFaultProxy::commitFaults()
{
    QFETCH(ClientKind, kind);
    QFETCH(FaultProxy::Fault, fault);
    QFETCH(bool, committed);
    std::unique_ptr<Client> client = openClient(kind);
    const QString key = nextKey();
    VERIFY_CLIENT(client->begin(), *client);
    VERIFY_CLIENT(client->insert(key, QString()), *client);
    m_proxy->arm(fault);
    // The client sees a failure with either fault; only the direct look at the server below tells
    // the two apart.
    QVERIFY(!client->commit());
    QCOMPARE(m_proxy->faultsInjected(), 1);
    // Looked up once, without polling, so with a lost answer the server must have committed by the
    // time the client sees its connection fail.
    QCOMPARE(rowOnServer(key), committed);
    QVERIFY(serverSessionsEnd());

    // One shot: the next transaction through the proxy commits.
    std::unique_ptr<Client> next = openClient(kind);
    const QString nextRow = nextKey();
    VERIFY_CLIENT(next->begin(), *next);
    VERIFY_CLIENT(next->insert(nextRow, QString()), *next);
    VERIFY_CLIENT(next->commit(), *next);
    QVERIFY(rowOnServer(nextRow));
    QCOMPARE(m_proxy->faultsInjected(), 1);
}

void TestFaultProxy::recognisesCommitTexts_data()
{
    // The whole statement has to be a commit: case, spacing, a final semicolon and the words WORK
    // or TRANSACTION make no difference, but COMMIT inside a literal, a longer word or a second
    // statement does not count. COMMIT PREPARED is excluded because it ends a prepared
    // transaction, not the current one.
    QTest::addColumn<QString>("statement");
    QTest::addColumn<bool>("isCommit");
    QTest::newRow("lower case") << "commit" << true;
    QTest::newRow("spaces and semicolon") << "  Commit \n Work ; " << true;
    QTest::newRow("commit transaction") << "COMMIT TRANSACTION;" << true;
    QTest::newRow("end") << "end" << true;
    QTest::newRow("text in a query") << "SELECT 'COMMIT'" << false;
    QTest::newRow("longer word") << "COMMITTED" << false;
    QTest::newRow("rollback") << "ROLLBACK" << false;
    QTest::newRow("commit prepared") << "COMMIT PREPARED 'x'" << false;
    QTest::newRow("two statements") << "SELECT 1; COMMIT" << false;
}

void TestFaultProxy::recognisesCommitTexts()
{
    QFETCH(QString, statement);
    QFETCH(bool, isCommit);
    LibpqClient client;
    VERIFY_CLIENT(client.open(throughProxy()), client);
    VERIFY_CLIENT(client.begin(), client);
    // This fault makes recognition visible twice: in the counter, and in whether the connection
    // still works.
    m_proxy->arm(FaultProxy::Fault::DropBeforeCommit);
    client.exec(statement); // fails on the server when not a statement
    QCOMPARE(m_proxy->faultsInjected(), isCommit ? 1 : 0);
    // A dropped connection answers nothing more.
    const bool open = client.exec(QStringLiteral("ROLLBACK")) &&
                      client.firstCell(QStringLiteral("SELECT 7")) == QStringLiteral("7");
    // The ROLLBACK clears a transaction that a statement such as COMMITTED has broken with a
    // syntax error; otherwise SELECT 7 would be refused on a healthy connection. Where no
    // transaction is left, as after "SELECT 1; COMMIT", the server only warns and ROLLBACK still
    // succeeds.
    QCOMPARE(open, !isCommit);
}

void TestFaultProxy::dropAllClosesEveryConnection_data()
{
    addClientRows();
}

void TestFaultProxy::dropAllClosesEveryConnection()
{
    QFETCH(ClientKind, kind);
    std::unique_ptr<Client> writer = openClient(kind);
    std::unique_ptr<Client> reader = openClient(kind);
    const QString key = nextKey();
    VERIFY_CLIENT(writer->begin(), *writer);
    VERIFY_CLIENT(writer->insert(key, QString()), *writer);
    // Shows that the second connection works before the drop, so both a connection with an open
    // transaction and an idle one are cut.
    QCOMPARE(reader->firstCell(QStringLiteral("SELECT 1")), QStringLiteral("1"));
    QCOMPARE(m_proxy->connectionCount(), 2);

    m_proxy->dropAll();
    QVERIFY(!writer->commit());
    // A working connection would return "1", so an empty text here can only mean failure.
    QVERIFY(reader->firstCell(QStringLiteral("SELECT 1")).isEmpty());
    QVERIFY(serverSessionsEnd());
    QVERIFY(!rowOnServer(key));
    // Dropping connections by hand is not counted as an injected fault.
    QCOMPARE(m_proxy->faultsInjected(), 0);

    // The proxy itself goes on.
    std::unique_ptr<Client> again = openClient(kind);
    QCOMPARE(again->firstCell(QStringLiteral("SELECT 2")), QStringLiteral("2"));
}

void TestFaultProxy::heldAnswersArriveOnRelease_data()
{
    addClientRows();
}

// The calling thread blocks in the client's query, as the program's window would; another
// thread releases the answers.
void TestFaultProxy::heldAnswersArriveOnRelease()
{
    QFETCH(ClientKind, kind);
    std::unique_ptr<Client> client = openClient(kind);
    QCOMPARE(client->firstCell(QStringLiteral("SELECT 1")), QStringLiteral("1"));
    m_proxy->arm(FaultProxy::Fault::HoldAnswers);

    std::atomic<bool> answered = false;
    // Starts as true so that the check below passes only if the releaser really saw the query
    // unanswered. The plain bool needs no atomic: it is read only after join().
    bool answeredWhileHeld = true;
    std::thread releaser([&] {
        QThread::msleep(300);
        // Sampled before release(); the other way round, an answer could arrive in between and
        // look as if it had come while held.
        answeredWhileHeld = answered;
        m_proxy->release();
    });
    const QString cell = client->firstCell(QStringLiteral("SELECT 42"));
    answered = true;
    // Must come before any check: a failing QVERIFY returns from the function, and destroying a
    // thread that has not been joined ends the program.
    releaser.join();
    QVERIFY(!answeredWhileHeld);
    QCOMPARE(cell, QStringLiteral("42"));
    QCOMPARE(client->firstCell(QStringLiteral("SELECT 43")), QStringLiteral("43"));
}

void TestFaultProxy::holdStallsEveryClientUntilRelease()
{
    // Uses libpq's non-blocking calls so that one thread can watch two held connections, one past
    // its start-up and one still in it.
    LibpqClient open;
    VERIFY_CLIENT(open.open(throughProxy()), open);
    m_proxy->arm(FaultProxy::Fault::HoldAnswers);
    QVERIFY(PQsendQuery(open.handle(), "SELECT 42"));

    // A connection begun while answers are held does not get through its start-up.
    LibpqClient starting;
    QVERIFY(starting.start(throughProxy()));

    const QDeadlineTimer held(std::chrono::milliseconds(300));
    while (!held.hasExpired()) {
        // Success here means the connection is still alive, and busy means no answer has come:
        // held traffic must look like a slow server, not a broken one.
        QVERIFY(PQconsumeInput(open.handle()));
        QVERIFY(PQisBusy(open.handle()));
        QThread::msleep(10);
        // A failed start-up would pass this check too, but it is caught at the end, where the same
        // connection must still reach PGRES_POLLING_OK.
        QVERIFY(PQconnectPoll(starting.handle()) != PGRES_POLLING_OK);
    }
    QCOMPARE(PQstatus(open.handle()), CONNECTION_OK);

    m_proxy->release();
    QVERIFY(answerArrives(open.handle(), std::chrono::seconds(10)));
    PGresult* result = PQgetResult(open.handle());
    // Copies the cell, because the pointer is no longer valid after PQclear().
    const QByteArray cell = PQgetvalue(result, 0, 0);
    PQclear(result);
    QCOMPARE(cell, QByteArrayLiteral("42"));

    const QDeadlineTimer connecting(std::chrono::seconds(10));
    // Any unfinished status would do to enter the loop. The loop sleeps between polls and does not
    // wait on the socket; the deadline ends it if the start-up never completes.
    PostgresPollingStatusType status = PGRES_POLLING_WRITING;
    while (status != PGRES_POLLING_OK && status != PGRES_POLLING_FAILED &&
           !connecting.hasExpired()) {
        QThread::msleep(5);
        status = PQconnectPoll(starting.handle());
    }
    QCOMPARE(status, PGRES_POLLING_OK);
    // Both connections count, including the one begun while answers were held.
    QCOMPARE(m_proxy->connectionCount(), 2);
}

QTEST_GUILESS_MAIN(TestFaultProxy)
#include "tst_faultproxy.moc"
