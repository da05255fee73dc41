// How the outcome of a write is told: failures classified by what the client library says
// (SQLSTATE), commits that may have happened looked up, sessions ended with their locks, and
// the list holding what the table holds after a write.
#include "db/Connection.h"
#include "db/RecordList.h"
#include "tests/support/FaultProxy.h"
#include "tests/support/KxtraRows.h"
#include "tests/support/OtherSession.h"
#include "tests/support/TestDb.h"

#include <QElapsedTimer>
#include <QScopeGuard>
#include <QSqlError>
#include <QSqlQuery>
#include <QTcpServer>
#include <QTest>

#include <csignal>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

using db::Connection;
using db::RecordList;
using testsupport::Backend;
using testsupport::backendPid;
using testsupport::FaultProxy;
using testsupport::FreshDatabases;
using testsupport::isPostgres;
using testsupport::OtherSession;

namespace {

using testsupport::direct;

const QStringList twoRows = testsupport::insertRows(testsupport::sampleRows().mid(0, 2));

using Opened = testsupport::OpenedList;
constexpr auto openMain = testsupport::openMainList;

QStringList stored(const db::ConnectionParams& params)
{
    return testsupport::querySql(direct(params),
                                 QStringLiteral("SELECT RA001, RA003, RA004 FROM KXTRA "
                                                "ORDER BY RA001"));
}

QStringList listed(const RecordList& list)
{
    QStringList rows;
    for (qsizetype r = 0; r < list.rowCount(); ++r) {
        QStringList cells;
        for (int c : {0, 2, 3}) {
            const db::CellValue value = list.value(r, c);
            cells << (value ? *value : QStringLiteral("<null>"));
        }
        rows << cells.join(u'|');
    }
    // In the order the table is read back: an added row sits where it was inserted.
    rows.sort();
    return rows;
}

// Adds a row or changes the name of the first one, as Save does.
bool startWrite(RecordList& list, const QString& command, const QString& name)
{
    if (command == QStringLiteral("add")) {
        return list.last() && list.insert() && list.setFieldText(0, QStringLiteral("0003")) &&
               list.setFieldText(2, name) && list.setFieldText(3, QStringLiteral("7"));
    }
    return list.first() && list.edit() && list.setFieldText(2, name);
}

QString sessionsOf(const db::ConnectionParams& params)
{
    const QStringList rows = testsupport::querySql(
        direct(params), QStringLiteral("SELECT COUNT(*) FROM pg_stat_activity WHERE datname = "
                                       "current_database() AND pid <> pg_backend_pid()"));
    return rows.value(0);
}

const QStringList kxtraColumns{"RA001", "RA002", "RA003", "RA004", "RA005"};

db::RowValues rowOf(const QStringList& cells)
{
    db::RowValues values;
    for (const QString& cell : cells)
        values.push_back(cell == QStringLiteral("<null>") ? db::CellValue() : db::CellValue(cell));
    return values;
}

QString joined(const db::RowValues& values)
{
    QStringList cells;
    for (const db::CellValue& value : values)
        cells << value.value_or(QStringLiteral("<null>"));
    return cells.join(u'|');
}

// `rows` as a source that also hands each row over as UTF-8 cells, as the preview does; `rows`
// must outlive it.
db::RowSource withBytes(const std::vector<db::RowValues>& rows)
{
    auto utf8 = std::make_shared<std::vector<std::vector<std::optional<std::string>>>>();
    for (const db::RowValues& values : rows) {
        std::vector<std::optional<std::string>>& cells = utf8->emplace_back();
        for (const db::CellValue& value : values)
            cells.push_back(value ? std::optional(value->toStdString()) : std::nullopt);
    }
    db::RowSource source = db::RowSource::of(rows);
    source.bytes = [utf8](qsizetype r, db::RowBytes& out) {
        out.cells.clear();
        for (const std::optional<std::string>& cell : (*utf8)[std::size_t(r)])
            out.cells.push_back(cell ? std::optional<std::string_view>(*cell) : std::nullopt);
    };
    return source;
}

} // namespace

#define FRESH(name)                                                                               \
    QFETCH(Backend, backend);                                                                     \
    FreshDatabases name(backend);                                                                 \
    QVERIFY2(name.isReady(), qPrintable(name.error()))

class TestWriteOutcomes : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void freeTdsLogin_data();
    void freeTdsLogin();
    void commitFailure_data();
    void commitFailure();
    void timeoutEndsTransaction_data();
    void timeoutEndsTransaction();
    void commitStillFinishing_data();
    void commitStillFinishing();
    void listHoldsStoredValues_data();
    void listHoldsStoredValues();
    void lookUpComparesStoredValues_data();
    void lookUpComparesStoredValues();
    void cancelRefusedWhileUnsettled();
    void unlistedTypesReadBack_data();
    void unlistedTypesReadBack();
    void sqliteRowsAsStored_data();
    void sqliteRowsAsStored();
    void sqliteRowsAfterSchemaChange_data();
    void rowsCheckedAsBytes_data();
    void rowsCheckedAsBytes();
    void sqliteRowsAfterSchemaChange();
    void sqliteRowsRefused_data();
    void sqliteRowsRefused();
    void qtCallsKeepTimeLimit_data();
    void qtCallsKeepTimeLimit();
    void busyCommitRolledBack();
    void failedRowOnlyForRefusals_data();
    void failedRowOnlyForRefusals();
};

void TestWriteOutcomes::initTestCase()
{
    if (!testsupport::postgresConfigured() && !qEnvironmentVariableIsEmpty("KXTRM_REQUIRE_PG"))
        QFAIL("the PostgreSQL test server is not given (KXTRM_TEST_PG_*)");
}

void TestWriteOutcomes::freeTdsLogin_data()
{
    QTest::addColumn<bool>("answersNothing");
    QTest::addColumn<Connection::Failure>("expected");
    QTest::newRow("accepts, never answers") << true << Connection::Failure::TimedOut;
    QTest::newRow("closes at once") << false << Connection::Failure::Lost;
}

// SQL Server's driver of our own, against a socket that is no server: its diagnostics are read
// by SQLSTATE, not by the driver's native number.
void TestWriteOutcomes::freeTdsLogin()
{
    QFETCH(bool, answersNothing);
    QFETCH(Connection::Failure, expected);
    // The kernel completes the connection into the listen queue: nothing is ever read or sent.
    QTcpServer silent;
    std::unique_ptr<FaultProxy> closing;
    quint16 port = 0;
    if (answersNothing) {
        QVERIFY(silent.listen(QHostAddress::LocalHost));
        port = silent.serverPort();
    } else {
        closing = std::make_unique<FaultProxy>(QStringLiteral("127.0.0.1"), quint16(1));
        QVERIFY(closing->isListening());
        closing->setRefusing(true);
        port = closing->port();
    }
    db::ConnectionParams params;
    params.provider = db::Provider::SqlServer;
    params.driver = QStringLiteral("FreeTDS");
    params.server = QStringLiteral("127.0.0.1,%1").arg(port);
    params.catalog = QStringLiteral("A01");
    params.user = QStringLiteral("clerk");
    params.password = QStringLiteral("secret-word");
    params.connectTimeout = 2;
    params.commandTimeout = 2;
    Connection connection(QStringLiteral("freetds"));
    QElapsedTimer clock;
    clock.start();
    QVERIFY(!connection.open(params));
    QCOMPARE(connection.lastFailure(), expected);
    QVERIFY2(clock.elapsed() < 20000, "the log-in time limit was not kept");
    QVERIFY(!connection.lastError().contains(params.password));
}

void TestWriteOutcomes::commitFailure_data()
{
    SKIP_WITHOUT_POSTGRES();
    QTest::addColumn<Backend>("backend");
    QTest::addColumn<QString>("sqlState");
    QTest::addColumn<bool>("definite");
    for (const auto& [label, backend] : testsupport::availableBackends()) {
        if (!isPostgres(backend))
            continue;
        // Said by the server while the link still answers.
        QTest::newRow(label + " time limit") << backend << "57014" << false;
        QTest::newRow(label + " link broke") << backend << "08006" << false;
        QTest::newRow(label + " unique key") << backend << "23505" << true;
        QTest::newRow(label + " serialization") << backend << "40001" << true;
        // Said when the server itself cannot tell whether the transaction ended.
        QTest::newRow(label + " transaction state unknown") << backend << "25S01" << false;
        QTest::newRow(label + " completion unknown") << backend << "40003" << false;
    }
}

// A COMMIT that fails with anything but a definite refusal may have committed: it is looked
// up, never reported as failed, and the row ends stored once.
void TestWriteOutcomes::commitFailure()
{
    QFETCH(QString, sqlState);
    QFETCH(bool, definite);
    FRESH(dbs);
    const db::ConnectionParams company = dbs.company();
    // A check at commit time that fails once, with the given SQLSTATE.
    QString error;
    QVERIFY2(
        testsupport::execSql(
            direct(company),
            twoRows +
                QStringList{QStringLiteral("DROP SEQUENCE IF EXISTS commit_once"),
                            QStringLiteral("CREATE SEQUENCE commit_once"),
                            QStringLiteral("CREATE OR REPLACE FUNCTION fail_commit() RETURNS "
                                           "trigger AS $$ BEGIN IF nextval('commit_once') = 1 "
                                           "THEN RAISE EXCEPTION 'refused at commit' USING "
                                           "ERRCODE = '%1'; END IF; RETURN NULL; END $$ "
                                           "LANGUAGE plpgsql")
                                .arg(sqlState),
                            QStringLiteral("CREATE CONSTRAINT TRIGGER at_commit AFTER INSERT "
                                           "ON KXTRA DEFERRABLE INITIALLY DEFERRED FOR EACH "
                                           "ROW EXECUTE FUNCTION fail_commit()")},
            &error),
        qPrintable(error));
    Opened o;
    QVERIFY(openMain(o, company));
    QVERIFY(startWrite(o.list, QStringLiteral("add"), QStringLiteral("新增")));
    const bool posted = o.list.post();
    if (definite) {
        QVERIFY(!posted);
        QCOMPARE(o.list.state(), RecordList::State::Insert);
        QVERIFY(!o.list.hasUnsettledWrite());
        QCOMPARE(stored(company).size(), 2);
        // The user saves again: it goes through now.
        VERIFY_DB(o.list.post(), o.list);
    } else {
        VERIFY_DB(posted, o.list);
    }
    QCOMPARE(stored(company),
             QStringList({"0001|台北快運|12.5", "0002|高雄貨運|-3", "0003|新增|7"}));
}

void TestWriteOutcomes::timeoutEndsTransaction_data()
{
    SKIP_WITHOUT_POSTGRES();
    QTest::addColumn<Backend>("backend");
    for (const auto& [label, backend] : testsupport::availableBackends()) {
        // Through ODBC, where a driver may keep the session open inside a transaction.
        if (backend == Backend::PostgresOdbc)
            QTest::newRow(label.constData()) << backend;
    }
}

// A write that ran out of time holding a row lock: its transaction is rolled back before the
// connection closes, so another session waiting on that row goes on, and no session is left.
void TestWriteOutcomes::timeoutEndsTransaction()
{
    FRESH(dbs);
    db::ConnectionParams company = dbs.company();
    company.commandTimeout = 1;
    QString error;
    QVERIFY2(testsupport::execSql(
                 direct(company),
                 twoRows +
                     QStringList{QStringLiteral("CREATE OR REPLACE FUNCTION slow_update() RETURNS "
                                                "trigger AS $$ BEGIN PERFORM pg_sleep(30); RETURN "
                                                "NEW; END $$ LANGUAGE plpgsql"),
                                 QStringLiteral("CREATE TRIGGER slow BEFORE UPDATE ON "
                                                "KXTRA FOR EACH ROW EXECUTE FUNCTION "
                                                "slow_update()")},
                 &error),
             qPrintable(error));
    Opened o;
    QVERIFY(openMain(o, company));
    QVERIFY(startWrite(o.list, QStringLiteral("modify"), QStringLiteral("修改")));
    QVERIFY(!o.list.post());
    QCOMPARE(o.list.lastFailure(), Connection::Failure::TimedOut);
    // At once, not after the server noticed a closed socket: the row is free, no session left.
    const QStringList locked = testsupport::querySql(
        direct(company), QStringLiteral("SELECT RA001 FROM KXTRA WHERE RA001 = '0001' "
                                        "FOR UPDATE NOWAIT"));
    QCOMPARE(locked, QStringList{QStringLiteral("0001")});
    QCOMPARE(sessionsOf(company), QStringLiteral("0"));
    // The next command opens a new connection.
    QVERIFY(testsupport::execSql(direct(company), {QStringLiteral("DROP TRIGGER slow ON KXTRA")}));
    VERIFY_DB(o.list.post(), o.list);
    QCOMPARE(stored(company).value(0), QStringLiteral("0001|修改|12.5"));
}

void TestWriteOutcomes::commitStillFinishing_data()
{
    SKIP_WITHOUT_POSTGRES();
    QTest::addColumn<Backend>("backend");
    QTest::addColumn<QString>("command");
    for (const auto& [label, backend] : testsupport::availableBackends()) {
        // The native client cancels a commit that ran out of time; the commit goes on here.
        if (backend != Backend::Postgres)
            continue;
        QTest::newRow(label + " add") << backend << "add";
        QTest::newRow(label + " modify") << backend << "modify";
    }
}

// A commit that the old session is still finishing when the look-up runs is not visible to it:
// the write made again meets the key (or no longer finds its row), and a second look finds the
// row stored. Nothing is stored twice and no conflict is reported.
void TestWriteOutcomes::commitStillFinishing()
{
    QFETCH(QString, command);
    FRESH(dbs);
    db::ConnectionParams company = dbs.company();
    company.commandTimeout = 2;
    // At commit, once: a wait that outlasts the time limit and sits out the cancel, then ends
    // while the program's second write waits on the row.
    QString error;
    QVERIFY2(testsupport::execSql(
                 direct(company),
                 twoRows +
                     QStringList{QStringLiteral("DROP SEQUENCE IF EXISTS commit_once"),
                                 QStringLiteral("CREATE SEQUENCE commit_once"),
                                 QStringLiteral(
                                     "CREATE OR REPLACE FUNCTION slow_commit() RETURNS trigger AS "
                                     "$$ BEGIN IF nextval('commit_once') = 1 THEN BEGIN "
                                     "PERFORM pg_sleep(20); EXCEPTION WHEN query_canceled THEN "
                                     "PERFORM pg_sleep(1); END; END IF; RETURN NULL; END $$ "
                                     "LANGUAGE plpgsql"),
                                 QStringLiteral("CREATE CONSTRAINT TRIGGER at_commit AFTER INSERT "
                                                "OR UPDATE ON KXTRA DEFERRABLE INITIALLY DEFERRED "
                                                "FOR EACH ROW EXECUTE FUNCTION slow_commit()")},
                 &error),
             qPrintable(error));
    Opened o;
    QVERIFY(openMain(o, company));
    QVERIFY(startWrite(o.list, command, QStringLiteral("提交中")));
    VERIFY_DB(o.list.post(), o.list);
    QVERIFY(!o.list.hasUnsettledWrite());
    const QStringList expected =
        command == QStringLiteral("add")
            ? QStringList{"0001|台北快運|12.5", "0002|高雄貨運|-3", "0003|提交中|7"}
            : QStringList{"0001|提交中|12.5", "0002|高雄貨運|-3"};
    QCOMPARE(stored(company), expected);
    QCOMPARE(listed(o.list), expected);
}

void TestWriteOutcomes::listHoldsStoredValues_data()
{
    QTest::addColumn<Backend>("backend");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("expected");
    for (const auto& [label, backend] : testsupport::availableBackends()) {
        if (isPostgres(backend)) {
            // RA004 numeric(10,2): rounded to the scale, as SQL Server's DECIMAL does.
            QTest::newRow(label + " more decimals") << backend << "1.23456"
                                                    << "1.23";
            QTest::newRow(label + " exponent") << backend << "2e3"
                                               << "2000.00";
            QTest::newRow(label + " short scale") << backend << "-1.5"
                                                  << "-1.50";
        } else if (backend == Backend::SqlServer) {
            // RA004 DECIMAL(18,4): rounded to its scale.
            QTest::newRow(label + " more decimals") << backend << "1.23456"
                                                    << "1.2346";
            QTest::newRow(label + " exponent") << backend << "2e3"
                                               << "2000.0000";
        } else {
            QTest::newRow(label + " exponent") << backend << "2e3"
                                               << "2000";
            QTest::newRow(label + " trailing zero") << backend << "1.50"
                                                    << "1.5";
        }
    }
}

// After Save the list holds what the table holds: the grid, copies and exports show it, and the
// next Modify finds the row by it (no false conflict).
void TestWriteOutcomes::listHoldsStoredValues()
{
    QFETCH(QString, typed);
    QFETCH(QString, expected);
    FRESH(dbs);
    const db::ConnectionParams company = dbs.company();
    QStringList fixture = twoRows;
    if (isPostgres(backend))
        fixture.prepend(QStringLiteral("ALTER TABLE KXTRA ALTER COLUMN RA004 TYPE numeric(10,2)"));
    QVERIFY(testsupport::execSql(direct(company), fixture));
    for (const QString& command : {QStringLiteral("add"), QStringLiteral("modify")}) {
        Opened o;
        QVERIFY(openMain(o, company));
        QVERIFY(startWrite(o.list, command, command));
        QVERIFY(o.list.setFieldText(3, typed));
        VERIFY_DB(o.list.post(), o.list);
        const qsizetype row = o.list.currentRow();
        QCOMPARE(o.list.text(row, 3), expected);
        const QStringList inTable = stored(company);
        QCOMPARE(listed(o.list), inTable);
        // Modify the same row again: found by the values the list holds.
        QVERIFY(o.list.edit());
        QVERIFY(o.list.setFieldText(4, QStringLiteral("再改")));
        VERIFY_DB(o.list.post(), o.list);
    }
}

void TestWriteOutcomes::lookUpComparesStoredValues_data()
{
    SKIP_WITHOUT_POSTGRES();
    QTest::addColumn<Backend>("backend");
    for (const auto& [label, backend] : testsupport::availableBackends()) {
        if (isPostgres(backend))
            QTest::newRow(label.constData()) << backend;
    }
}

// A commit whose answer was lost is looked up by the row as the table holds it, not as typed:
// found, so it is neither written again nor reported as taken by another user.
void TestWriteOutcomes::lookUpComparesStoredValues()
{
    FRESH(dbs);
    FaultProxy proxy(qEnvironmentVariable("KXTRM_TEST_PG_HOST"),
                     quint16(qEnvironmentVariableIntValue("KXTRM_TEST_PG_PORT")));
    QVERIFY(proxy.isListening());
    db::ConnectionParams company = dbs.company();
    QVERIFY(testsupport::execSql(
        direct(company),
        twoRows + QStringList{
                      QStringLiteral("ALTER TABLE KXTRA ALTER COLUMN RA004 TYPE numeric(10,2)")}));
    company.server = QStringLiteral("127.0.0.1:%1").arg(proxy.port());
    company.commandTimeout = 5;
    Opened o;
    QVERIFY(openMain(o, company));
    QVERIFY(startWrite(o.list, QStringLiteral("add"), QStringLiteral("遺失回應")));
    QVERIFY(o.list.setFieldText(3, QStringLiteral("1.23456")));
    proxy.arm(FaultProxy::Fault::LoseCommitAnswer);
    VERIFY_DB(o.list.post(), o.list);
    QCOMPARE(proxy.faultsInjected(), 1);
    const QStringList expected{"0001|台北快運|12.50", "0002|高雄貨運|-3.00", "0003|遺失回應|1.23"};
    QCOMPARE(stored(dbs.company()), expected);
    QCOMPARE(listed(o.list), expected);
}

// Cancel cannot drop a row whose save may have reached the table before that is known.
void TestWriteOutcomes::cancelRefusedWhileUnsettled()
{
    if (!testsupport::postgresConfigured())
        QSKIP("needs the PostgreSQL test server");
    FreshDatabases dbs(Backend::Postgres);
    QVERIFY2(dbs.isReady(), qPrintable(dbs.error()));
    FaultProxy proxy(qEnvironmentVariable("KXTRM_TEST_PG_HOST"),
                     quint16(qEnvironmentVariableIntValue("KXTRM_TEST_PG_PORT")));
    QVERIFY(proxy.isListening());
    db::ConnectionParams company = dbs.company();
    QVERIFY(testsupport::execSql(company, twoRows));
    company.server = QStringLiteral("127.0.0.1:%1").arg(proxy.port());
    company.commandTimeout = 5;
    company.connectTimeout = 5;
    Opened o;
    QVERIFY(openMain(o, company));
    QVERIFY(startWrite(o.list, QStringLiteral("add"), QStringLiteral("未確認")));
    proxy.armThenRefuse(FaultProxy::Fault::LoseCommitAnswer);
    QVERIFY(!o.list.post());
    QVERIFY(o.list.hasUnsettledWrite());
    QVERIFY(!o.list.cancel());
    QCOMPARE(o.list.state(), RecordList::State::Insert);
    QCOMPARE(o.list.fieldText(2), QStringLiteral("未確認"));
    // Once the server is back, the look-up settles it and the row reads as stored.
    proxy.setRefusing(false);
    QVERIFY(o.list.settleUnsettledWrite());
    const qsizetype row = o.list.currentRow();
    QVERIFY(o.list.cancel());
    QCOMPARE(o.list.text(row, 2), QStringLiteral("未確認"));
    QCOMPARE(stored(dbs.company()).size(), 3);
}

void TestWriteOutcomes::unlistedTypesReadBack_data()
{
    SKIP_WITHOUT_POSTGRES();
    QTest::addColumn<Backend>("backend");
    QTest::addColumn<QString>("alter");
    QTest::addColumn<QStringList>("typed");  // RA002 and RA004 of each row
    QTest::addColumn<QStringList>("stored"); // as read back
    for (const auto& [label, backend] : testsupport::availableBackends()) {
        if (!isPostgres(backend))
            continue;
        QTest::newRow(label + " double precision")
            << backend << "ALTER TABLE KXTRA ALTER COLUMN RA004 TYPE DOUBLE PRECISION"
            << QStringList{"a", "12.5", "b", "0.1", "c", "-3"}
            << QStringList{"a", "12.5", "b", "0.1", "c", "-3"};
        QTest::newRow(label + " real")
            << backend << "ALTER TABLE KXTRA ALTER COLUMN RA004 TYPE REAL"
            << QStringList{"a", "0.1", "b", "2e3", "c", "<null>"}
            << QStringList{"a", "0.1", "b", "2000", "c", "<null>"};
        QTest::newRow(label + " date")
            << backend << "ALTER TABLE KXTRA ALTER COLUMN RA002 TYPE DATE USING NULL"
            << QStringList{"2024-05-17", "1", "<null>", "2", "2024-12-31", "3"}
            << QStringList{"2024-05-17", "1", "<null>", "2", "2024-12-31", "3"};
    }
}

// Columns of types the table does not have by its schema: a write of several rows keeps every
// row, and each write gives back the row as stored.
void TestWriteOutcomes::unlistedTypesReadBack()
{
    QFETCH(QString, alter);
    QFETCH(QStringList, typed);
    QFETCH(QStringList, stored);
    FRESH(dbs);
    const db::ConnectionParams company = dbs.company();
    QString error;
    QVERIFY2(testsupport::execSql(direct(company), {alter}, &error), qPrintable(error));
    const auto row = [](const QString& key, const QStringList& cells, int i) {
        return rowOf({key, cells[2 * i], QStringLiteral("名稱"), cells[2 * i + 1], "<null>"});
    };
    Connection connection(QStringLiteral("types"));
    VERIFY_DB(connection.open(company), connection);
    std::vector<db::RowValues> rows;
    for (int i = 0; i < 3; ++i)
        rows.push_back(row(QStringLiteral("000%1").arg(i + 1), typed, i));
    QCOMPARE(connection.insertRows(QStringLiteral("KXTRA"), kxtraColumns, rows),
             Connection::WriteResult::Done);
    QStringList expected;
    for (int i = 0; i < 3; ++i)
        expected << joined(row(QStringLiteral("000%1").arg(i + 1), stored, i));
    QCOMPARE(testsupport::querySql(direct(company), QStringLiteral("SELECT COUNT(*) FROM KXTRA")),
             QStringList{QStringLiteral("3")});
    QStringList readBack;
    for (qsizetype r = 0; r < connection.writtenRows().rowCount(); ++r)
        readBack << joined(connection.writtenRows().row(r));
    QCOMPARE(readBack, expected);

    const db::RowValues fourth = row(QStringLiteral("0004"), typed, 0);
    QCOMPARE(connection.insertRow(QStringLiteral("KXTRA"), kxtraColumns, fourth),
             Connection::WriteResult::Done);
    QCOMPARE(joined(connection.writtenRow()), joined(row(QStringLiteral("0004"), stored, 0)));
    db::RowValues changed = connection.writtenRow();
    changed[2] = QStringLiteral("改名");
    QCOMPARE(connection.updateRow(QStringLiteral("KXTRA"), kxtraColumns, connection.writtenRow(),
                                  changed),
             Connection::WriteResult::Done);
    QCOMPARE(joined(connection.writtenRow()), joined(changed));
    QCOMPARE(testsupport::querySql(direct(company),
                                   QStringLiteral("SELECT RA003 FROM KXTRA WHERE RA001 = '0004'")),
             QStringList{QStringLiteral("改名")});
}

void TestWriteOutcomes::sqliteRowsAsStored_data()
{
    QTest::addColumn<QStringList>("schema");
    QTest::addColumn<QStringList>("typed");  // RA002 to RA005 of each row
    QTest::addColumn<QStringList>("stored"); // as the table keeps them
    const auto table = [](const char* ra002, const char* ra005, const char* options) {
        return QStringList{
            QStringLiteral("DROP TABLE KXTRA"),
            QStringLiteral("CREATE TABLE KXTRA (RA001 TEXT NOT NULL PRIMARY KEY, "
                           "RA002 %1, RA003 TEXT, RA004 NUMERIC, RA005 %2)%3")
                .arg(QLatin1String(ra002), QString::fromUtf8(ra005), QLatin1String(options))};
    };
    const QString lone = QString(QChar(0xD800)) + QStringLiteral("孤");
    QTest::newRow("numbers") << QStringList{}
                             << QStringList{"T01", "甲", "12.50",  "<null>", "T02", "乙",
                                            "3.0", "",   "T03",    "丙",     "2e3", "x",
                                            "T04", "丁", "<null>", "y"}
                             << QStringList{"T01", "甲", "12.5",   "<null>", "T02",  "乙",
                                            "3",   "",   "T03",    "丙",     "2000", "x",
                                            "T04", "丁", "<null>", "y"};
    // Prices whose stored form is worked out without reading it back, and, beside one that
    // is not, prices read back.
    const auto prices = [](const QStringList& values) {
        QStringList cells;
        for (const QString& value : values)
            cells << QStringLiteral("名") << QStringLiteral("甲") << value << "<null>";
        return cells;
    };
    QTest::newRow("plain decimals")
        << QStringList{}
        << prices({"12.50", "-0.05", "-0", "-0.00", "+3.10", "007.250", "123456789012.345",
                   "0.125", "-0.001", "999999999999.999", "100", "5.000", "-100000000000000"})
        << prices({"12.5", "-0.05", "0", "0", "3.1", "7.25", "123456789012.345", "0.125", "-0.001",
                   "999999999999.999", "100", "5", "-100000000000000"});
    QTest::newRow("decimals read back")
        << QStringList{}
        << prices({"12.50", "0.000001", "1.0005", "123456789012345678", "9223372036854775808",
                   "1234567890123.456", " 5", "0.1"})
        << prices({"12.5", "1e-06", "1.0005", "123456789012345678", "9223372036854776000",
                   "1234567890123.456", "5", "0.1"});
    QTest::newRow("text of a number's column")
        << table("NUMERIC", "TEXT", "")
        << QStringList{"007", "a", "1", "<null>", "7.50", "b", "2", "<null>"}
        << QStringList{"7", "a", "1", "<null>", "7.5", "b", "2", "<null>"};
    QTest::newRow("default for a NULL")
        << table("TEXT", "TEXT NOT NULL ON CONFLICT REPLACE DEFAULT '無'", "")
        << QStringList{"a", "一", "1", "<null>", "b", "二", "2", "有"}
        << QStringList{"a", "一", "1", "無", "b", "二", "2", "有"};
    QTest::newRow("trigger") << QStringList{QStringLiteral(
                                    "CREATE TRIGGER marks AFTER INSERT ON KXTRA BEGIN UPDATE "
                                    "KXTRA SET RA003 = RA003 || '*', RA005 = 'set' WHERE "
                                    "RA001 = NEW.RA001; END")}
                             << QStringList{"a", "一", "1", "<null>", "b", "二", "2", "有"}
                             << QStringList{"a", "一*", "1", "set", "b", "二*", "2", "set"};
    QTest::newRow("without row ids")
        << table("TEXT", "TEXT", " WITHOUT ROWID")
        << QStringList{"a", "一", "1.50", "<null>", "b", "二", "2", "有"}
        << QStringList{"a", "一", "1.5", "<null>", "b", "二", "2", "有"};
    QTest::newRow("column hiding the row id")
        << table("TEXT", "TEXT, oid TEXT", "")
        << QStringList{"a", "一", "1.50", "<null>", "b", "二", "2", "有"}
        << QStringList{"a", "一", "1.5", "<null>", "b", "二", "2", "有"};
    QTest::newRow("lone surrogate")
        << QStringList{} << QStringList{"a", lone, "1", "<null>", "b", "二", "2", lone}
        << QStringList{"a", QString::fromUtf8(lone.toUtf8()), "1", "<null>", "b", "二",
                       "2", QString::fromUtf8(lone.toUtf8())};
}

// A write of several rows on SQLite gives back every row as the table keeps it, whatever the
// table's columns make of a value, and the table holds them once.
void TestWriteOutcomes::sqliteRowsAsStored()
{
    QFETCH(QStringList, schema);
    QFETCH(QStringList, typed);
    QFETCH(QStringList, stored);
    FreshDatabases dbs(Backend::Sqlite);
    QVERIFY2(dbs.isReady(), qPrintable(dbs.error()));
    const db::ConnectionParams company = dbs.company();
    QString error;
    QVERIFY2(testsupport::execSql(company, schema, &error), qPrintable(error));
    const qsizetype count = typed.size() / 4;
    const auto row = [](const QStringList& cells, qsizetype i) {
        return rowOf({QStringLiteral("%1").arg(i + 1, 4, 10, QChar(u'0')), cells[4 * i],
                      cells[4 * i + 1], cells[4 * i + 2], cells[4 * i + 3]});
    };
    std::vector<db::RowValues> rows;
    QStringList expected;
    for (qsizetype i = 0; i < count; ++i) {
        rows.push_back(row(typed, i));
        expected << joined(row(stored, i));
    }
    // The same rows handed over as UTF-8 cells, as the preview hands them.
    const db::RowSource asBytes = withBytes(rows);
    for (const bool bytes : {false, true}) {
        QVERIFY2(testsupport::execSql(company, {QStringLiteral("DELETE FROM KXTRA")}, &error),
                 qPrintable(error));
        Connection connection(QStringLiteral("rows"));
        VERIFY_DB(connection.open(company), connection);
        QCOMPARE(connection.insertRows(QStringLiteral("KXTRA"), kxtraColumns,
                                       bytes ? asBytes : db::RowSource::of(rows)),
                 Connection::WriteResult::Done);
        QStringList readBack;
        for (qsizetype r = 0; r < connection.writtenRows().rowCount(); ++r)
            readBack << joined(connection.writtenRows().row(r));
        QCOMPARE(readBack, expected);
        QCOMPARE(
            testsupport::querySql(company, QStringLiteral("SELECT RA001, RA002, RA003, RA004, "
                                                          "RA005 FROM KXTRA ORDER BY RA001")),
            expected);
    }
}

void TestWriteOutcomes::sqliteRowsAfterSchemaChange_data()
{
    QTest::addColumn<QStringList>("change");
    QTest::addColumn<bool>("onConnection"); // made on the writing connection, not another
    QTest::addColumn<QString>("stored");    // the second write's first row as the table keeps it
    QTest::newRow("trigger made by another program")
        << QStringList{QStringLiteral("CREATE TRIGGER marks AFTER INSERT ON KXTRA BEGIN UPDATE "
                                      "KXTRA SET RA005 = 'set' WHERE RA001 = NEW.RA001; END")}
        << false << QStringLiteral("0003|乙|二|12.5|set");
    QTest::newRow("temporary trigger")
        << QStringList{QStringLiteral("CREATE TEMP TRIGGER marks AFTER INSERT ON KXTRA BEGIN "
                                      "UPDATE KXTRA SET RA005 = 'set' WHERE RA001 = NEW.RA001; "
                                      "END")}
        << true << QStringLiteral("0003|乙|二|12.5|set");
    QTest::newRow("price's column made text")
        << QStringList{QStringLiteral("DROP TABLE KXTRA"),
                       QStringLiteral("CREATE TABLE KXTRA (RA001 TEXT NOT NULL PRIMARY KEY, "
                                      "RA002 TEXT, RA003 TEXT, RA004 TEXT, RA005 TEXT)")}
        << false << QStringLiteral("0003|乙|二|12.50|<null>");
}

// A connection that writes many rows twice learns the table again when its schema changed in
// between, whoever changed it.
void TestWriteOutcomes::sqliteRowsAfterSchemaChange()
{
    QFETCH(QStringList, change);
    QFETCH(bool, onConnection);
    QFETCH(QString, stored);
    FreshDatabases dbs(Backend::Sqlite);
    QVERIFY2(dbs.isReady(), qPrintable(dbs.error()));
    const db::ConnectionParams company = dbs.company();
    QString error;
    QVERIFY2(testsupport::execSql(company, {QStringLiteral("DELETE FROM KXTRA")}, &error),
             qPrintable(error));
    Connection connection(QStringLiteral("rows"));
    VERIFY_DB(connection.open(company), connection);
    const auto write = [&](const QString& first, const QString& second) {
        const std::vector<db::RowValues> rows{rowOf({first, "乙", "二", "12.50", "<null>"}),
                                              rowOf({second, "丙", "三", "1", "<null>"})};
        return connection.insertRows(QStringLiteral("KXTRA"), kxtraColumns,
                                     db::RowSource::of(rows));
    };
    QCOMPARE(write(QStringLiteral("0001"), QStringLiteral("0002")), Connection::WriteResult::Done);
    QCOMPARE(connection.writtenRows().rowCount(), 2);
    QCOMPARE(joined(connection.writtenRows().row(0)), QStringLiteral("0001|乙|二|12.5|<null>"));
    if (onConnection) {
        QSqlQuery query(connection.database());
        for (const QString& statement : change)
            QVERIFY2(query.exec(statement), qPrintable(query.lastError().text()));
    } else {
        QVERIFY2(testsupport::execSql(company, change, &error), qPrintable(error));
    }
    QCOMPARE(write(QStringLiteral("0003"), QStringLiteral("0004")), Connection::WriteResult::Done);
    QCOMPARE(connection.writtenRows().rowCount(), 2);
    QCOMPARE(joined(connection.writtenRows().row(0)), stored);
}

void TestWriteOutcomes::rowsCheckedAsBytes_data()
{
    QTest::addColumn<QString>("price");
    QTest::addColumn<bool>("accepted");
    for (const char* price : {"12.50", "-.5", "+3", "5.", "123456789012345"})
        QTest::newRow(price) << QString::fromUtf8(price) << true;
    for (const char* price :
         {"1e999", "１２", " 5", "1,234", "1.00000000000000001", "+", "", "1.2.3", "12a", "--1"})
        QTest::newRow(price) << QString::fromUtf8(price) << false;
}

// Rows handed over as UTF-8 cells are accepted and refused as the same rows as text are, with
// the same words and the same row named.
void TestWriteOutcomes::rowsCheckedAsBytes()
{
    QFETCH(QString, price);
    QFETCH(bool, accepted);
    FreshDatabases dbs(Backend::Sqlite);
    QVERIFY2(dbs.isReady(), qPrintable(dbs.error()));
    testsupport::OpenedList o;
    QVERIFY(testsupport::openMainList(o, dbs.company()));
    o.list.setNumericField(QStringLiteral("RA004"));
    const std::vector<db::RowValues> rows{rowOf({"T01", "甲", "一", "1", "<null>"}),
                                          rowOf({"T02", "乙", "二", price, "<null>"}),
                                          rowOf({"T03", "丙", "三", "<null>", "<null>"})};
    const db::RowSource asBytes = withBytes(rows);
    QStringList outcomes;
    for (const bool bytes : {false, true}) {
        const bool stored = o.list.insertRows(bytes ? asBytes : db::RowSource::of(rows));
        QCOMPARE(stored, accepted);
        outcomes << QStringLiteral("%1 %2").arg(o.list.lastFailedRow()).arg(o.list.lastError());
        if (stored)
            QVERIFY2(testsupport::execSql(dbs.company(), {QStringLiteral("DELETE FROM KXTRA")}),
                     qPrintable(price));
        VERIFY_DB(o.list.reopen(), o.list);
    }
    QCOMPARE(outcomes[1], outcomes[0]);
    if (!accepted)
        QVERIFY2(outcomes[0].startsWith(QStringLiteral("1 ")), qPrintable(outcomes[0]));
}

void TestWriteOutcomes::sqliteRowsRefused_data()
{
    QTest::addColumn<QString>("second"); // the second row's key and price
    QTest::addColumn<QString>("held");   // how another program holds the file
    QTest::addColumn<Connection::Failure>("failure");
    QTest::addColumn<int>("failedRow");
    QTest::addColumn<QString>("mustSay");
    QTest::newRow("key of a stored row")
        << "0001|2"
        << "" << Connection::Failure::DuplicateKey << 1 << "UNIQUE";
    QTest::newRow("text for a number") << "0012|abc"
                                       << "" << Connection::Failure::Refused << 1 << "RA004";
    QTest::newRow("file held for writing")
        << "0012|2"
        << "write" << Connection::Failure::TimedOut << -1 << "其他程式或使用者";
    QTest::newRow("file held whole")
        << "0012|2"
        << "exclusive" << Connection::Failure::TimedOut << -1 << "其他程式或使用者";
}

// A write of several rows on SQLite that fails stores none of them, and names the row only
// when its values were refused.
void TestWriteOutcomes::sqliteRowsRefused()
{
    QFETCH(QString, second);
    QFETCH(QString, held);
    QFETCH(Connection::Failure, failure);
    QFETCH(int, failedRow);
    QFETCH(QString, mustSay);
    FreshDatabases dbs(Backend::Sqlite);
    QVERIFY2(dbs.isReady(), qPrintable(dbs.error()));
    db::ConnectionParams company = dbs.company();
    QVERIFY(testsupport::execSql(company, twoRows));
    company.commandTimeout = 1;
    Connection connection(QStringLiteral("rows"));
    VERIFY_DB(connection.open(company), connection);
    const QStringList cells = second.split(u'|');
    const std::vector<db::RowValues> rows{rowOf({"0011", "a", "一", "1", "<null>"}),
                                          rowOf({cells[0], "b", "二", cells[1], "<null>"}),
                                          rowOf({"0013", "c", "三", "3", "<null>"})};
    std::optional<OtherSession> other;
    if (!held.isEmpty()) {
        other.emplace(company, held == QStringLiteral("write") ? OtherSession::Hold::Write
                                                               : OtherSession::Hold::Exclusive);
        QVERIFY2(other->error().isEmpty(), qPrintable(other->error()));
    }
    QCOMPARE(connection.insertRows(QStringLiteral("KXTRA"), kxtraColumns, rows),
             Connection::WriteResult::Failed);
    QCOMPARE(connection.lastFailure(), failure);
    QCOMPARE(connection.failedRow(), qsizetype(failedRow));
    QVERIFY2(connection.lastError().contains(mustSay), qPrintable(connection.lastError()));
    if (failedRow >= 0)
        QCOMPARE(connection.lastRowWrite().parameters.value(0).toString(), cells[0]);
    QCOMPARE(connection.writtenRows().rowCount(), 0);
    other.reset();
    QCOMPARE(stored(company).size(), 2);
    // Nothing of the failed write is held: the same connection writes the rows next.
    std::vector<db::RowValues> fixed = rows;
    fixed[1] = rowOf({"0012", "b", "二", "2", "<null>"});
    QCOMPARE(connection.insertRows(QStringLiteral("KXTRA"), kxtraColumns, fixed),
             Connection::WriteResult::Done);
    QCOMPARE(stored(company).size(), 5);
}

void TestWriteOutcomes::qtCallsKeepTimeLimit_data()
{
    QTest::addColumn<Backend>("backend");
    QTest::addColumn<QString>("stall");
    QTest::addColumn<bool>("writing");
    QTest::addColumn<QString>("mustSay");
    const QString noAnswer = QStringLiteral("秒內沒有回應");
    for (const auto& [label, backend] : testsupport::availableBackends()) {
        if (backend == Backend::Sqlite) {
            QTest::newRow(label + " file locked") << backend << "lock" << true << "鎖定";
            continue;
        }
        // The other session locks the row with PostgreSQL's FOR UPDATE.
        if (!isPostgres(backend))
            continue;
        QTest::newRow(label + " row locked") << backend << "lock" << true << noAnswer;
        // The ODBC driver for PostgreSQL keeps the limit on the server, which a stalled server
        // never applies.
        if (backend != Backend::Postgres)
            continue;
        QTest::newRow(label + " answers held, read") << backend << "hold" << false << noAnswer;
        QTest::newRow(label + " answers held, write") << backend << "hold" << true << noAnswer;
        QTest::newRow(label + " process stopped, read") << backend << "stop" << false << noAnswer;
        QTest::newRow(label + " process stopped, write") << backend << "stop" << true << noAnswer;
    }
}

// Reads and writes through Qt SQL (the program's own readers off) end at the time limit as
// theirs do, with the same failure; the next operation connects again.
void TestWriteOutcomes::qtCallsKeepTimeLimit()
{
    QFETCH(QString, stall);
    QFETCH(bool, writing);
    QFETCH(QString, mustSay);
    FRESH(dbs);
    QVERIFY(testsupport::execSql(direct(dbs.company()), twoRows));
    db::ConnectionParams company = dbs.company();
    std::unique_ptr<FaultProxy> proxy;
    if (stall == QStringLiteral("hold")) {
        proxy = std::make_unique<FaultProxy>(
            qEnvironmentVariable("KXTRM_TEST_PG_HOST"),
            quint16(qEnvironmentVariableIntValue("KXTRM_TEST_PG_PORT")));
        QVERIFY(proxy->isListening());
        company.server = QStringLiteral("127.0.0.1:%1").arg(proxy->port());
    }
    company.commandTimeout = 2;
    Connection connection(QStringLiteral("qt-limit"));
    VERIFY_DB(connection.open(company), connection);
    connection.setNativeAccess(false);
    const auto run = [&] {
        if (writing)
            return connection.writeOneRow(
                       QStringLiteral("UPDATE KXTRA SET RA003 = ? WHERE RA001 = ?"),
                       {QStringLiteral("改"), QStringLiteral("0002")}) ==
                   Connection::WriteResult::Done;
        db::RowStore rows;
        QStringList columns;
        return connection.select(QStringLiteral("SELECT RA001, RA003 FROM KXTRA WHERE RA001 = ?"),
                                 {QStringLiteral("0002")}, rows, columns) &&
               rows.rowCount() == 1;
    };
    std::unique_ptr<OtherSession> other;
    qint64 stopped = -1;
    if (stall == QStringLiteral("lock")) {
        other = std::make_unique<OtherSession>(dbs.company());
        QVERIFY2(other->error().isEmpty(), qPrintable(other->error()));
    } else if (proxy) {
        proxy->arm(FaultProxy::Fault::HoldAnswers);
    } else {
#ifndef Q_OS_UNIX
        QSKIP("a server process is stopped with a POSIX signal");
#else
        stopped = backendPid(dbs.company());
        QVERIFY(stopped > 0);
        QCOMPARE(::kill(pid_t(stopped), SIGSTOP), 0);
#endif
    }
    const auto endStall = [&] {
#ifdef Q_OS_UNIX
        if (stopped > 0)
            ::kill(pid_t(stopped), SIGCONT);
#endif
        stopped = -1;
        if (proxy)
            proxy->release();
        other.reset();
    };
    // However the test ends, the server goes on.
    const auto resume = qScopeGuard(endStall);
    QVERIFY(!run());
    QCOMPARE(connection.lastFailure(), Connection::Failure::TimedOut);
    QVERIFY2(connection.lastError().contains(mustSay), qPrintable(connection.lastError()));
    endStall();
    VERIFY_DB(run(), connection);
}

// A commit that waits past the time limit for another session's read lock on the SQLite file
// did not happen: its transaction is rolled back at once (the file is free for the other
// session), and the look-up does not take this session's own row for a stored one.
void TestWriteOutcomes::busyCommitRolledBack()
{
    FreshDatabases dbs(Backend::Sqlite);
    QVERIFY2(dbs.isReady(), qPrintable(dbs.error()));
    db::ConnectionParams company = dbs.company();
    QVERIFY(testsupport::execSql(company, twoRows));
    company.commandTimeout = 1;
    Opened o;
    QVERIFY(openMain(o, company));
    OtherSession reader(company, OtherSession::Hold::Read);
    QVERIFY2(reader.error().isEmpty(), qPrintable(reader.error()));
    QVERIFY(startWrite(o.list, QStringLiteral("add"), QStringLiteral("等候")));
    QVERIFY(!o.list.post());
    QCOMPARE(o.list.lastFailure(), Connection::Failure::TimedOut);
    QVERIFY2(o.list.lastError().contains(QStringLiteral("其他程式或使用者")) &&
                 o.list.lastError().contains(QStringLiteral("再試")),
             qPrintable(o.list.lastError()));
    QVERIFY(!o.list.hasUnsettledWrite());
    QCOMPARE(o.list.state(), RecordList::State::Insert);
    // Nothing of it is held: the other session writes and commits at once.
    QSqlQuery other(reader.database());
    QVERIFY2(other.exec(testsupport::insertStatement({.serial = "0009"})) &&
                 other.exec(QStringLiteral("COMMIT")),
             qPrintable(other.lastError().text()));
    other.finish();
    reader.end();
    QCOMPARE(stored(company).size(), 3);
    VERIFY_DB(o.list.post(), o.list);
    QCOMPARE(stored(company).size(), 4);

    // A file held that the connection cannot even read is said to be so when it opens.
    OtherSession writer(company, OtherSession::Hold::Exclusive);
    QVERIFY2(writer.error().isEmpty(), qPrintable(writer.error()));
    Connection connection(QStringLiteral("locked"));
    QVERIFY(!connection.open(company));
    QVERIFY2(connection.lastError().contains(QStringLiteral("其他程式或使用者")),
             qPrintable(connection.lastError()));
}

void TestWriteOutcomes::failedRowOnlyForRefusals_data()
{
    SKIP_WITHOUT_POSTGRES();
    QTest::addColumn<Backend>("backend");
    QTest::addColumn<QString>("fault");
    QTest::addColumn<Connection::Failure>("failure");
    QTest::addColumn<int>("failedRow");
    for (const auto& [label, backend] : testsupport::availableBackends()) {
        if (!isPostgres(backend))
            continue;
        QTest::newRow(label + " duplicate key")
            << backend << "RAISE unique_violation" << Connection::Failure::DuplicateKey << 1;
        QTest::newRow(label + " time limit")
            << backend << "PERFORM pg_sleep(30)" << Connection::Failure::TimedOut << -1;
        QTest::newRow(label + " link lost")
            << backend << "PERFORM pg_terminate_backend(pg_backend_pid())"
            << Connection::Failure::Lost << -1;
    }
}

// A write of several rows that fails on its second row names that row only when the row's
// values were refused; a lost link or the time limit is not the row's fault.
void TestWriteOutcomes::failedRowOnlyForRefusals()
{
    QFETCH(QString, fault);
    QFETCH(Connection::Failure, failure);
    QFETCH(int, failedRow);
    FRESH(dbs);
    db::ConnectionParams company = dbs.company();
    company.commandTimeout = 2;
    QString error;
    QVERIFY2(testsupport::execSql(
                 direct(company),
                 {QStringLiteral("CREATE OR REPLACE FUNCTION second_row() RETURNS trigger AS $$ "
                                 "BEGIN IF NEW.RA001 = '0012' THEN %1; END IF; RETURN NEW; END "
                                 "$$ LANGUAGE plpgsql")
                      .arg(fault),
                  QStringLiteral("CREATE TRIGGER second BEFORE INSERT ON KXTRA FOR EACH ROW "
                                 "EXECUTE FUNCTION second_row()")},
                 &error),
             qPrintable(error));
    Connection connection(QStringLiteral("rows"));
    VERIFY_DB(connection.open(company), connection);
    const std::vector<db::RowValues> rows{rowOf({"0011", "a", "一", "1", "<null>"}),
                                          rowOf({"0012", "b", "二", "2", "<null>"}),
                                          rowOf({"0013", "c", "三", "3", "<null>"})};
    QCOMPARE(connection.insertRows(QStringLiteral("KXTRA"), kxtraColumns, rows),
             Connection::WriteResult::Failed);
    QCOMPARE(connection.lastFailure(), failure);
    QCOMPARE(connection.failedRow(), qsizetype(failedRow));
    QCOMPARE(stored(dbs.company()).size(), 0);
}

QTEST_GUILESS_MAIN(TestWriteOutcomes)
#include "tst_writeoutcomes.moc"
