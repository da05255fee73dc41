// Saves and reads of KXTRA on a SQL Server reached through ODBC (FreeTDS on Linux): text of
// any script on a database whose default code page holds no Chinese, a connection that stays
// in step after a statement failed on the client, and the outcomes of writes told by what the
// server says of them (its error numbers, the rows it gives back, its row counts).

#include "commands/SerialNumbering.h"
#include "db/Connection.h"
#include "db/RecordList.h"
#include "db/Schema.h"
#include "db/backends/Backend.h"
#include "support/FaultProxy.h"
#include "tests/support/KxtraRows.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTest>
#include <QThread>
#include <QUuid>

#include <memory>

namespace {

QString env(const char* name)
{
    return qEnvironmentVariable(name);
}

bool serverGiven()
{
    return !env("KXTRM_TEST_TDS_HOST").isEmpty();
}

// The connection setting of a SQL Server provider for `catalog` on the test server.
db::ConnectionParams serverParams(const QString& catalog)
{
    db::ConnectionParams p;
    p.provider = db::Provider::SqlServer;
    const QString port = env("KXTRM_TEST_TDS_PORT");
    p.server = env("KXTRM_TEST_TDS_HOST") + (port.isEmpty() ? QString() : u',' + port);
    p.catalog = catalog;
    p.user = env("KXTRM_TEST_TDS_USER");
    p.password = env("KXTRM_TEST_TDS_PASSWORD");
    p.commandTimeout = 20;
    p.connectTimeout = 10;
    return p;
}

// Runs `statements` one by one on `connection`, forward-only as SQL Server's drivers need.
bool runAll(db::Connection& connection, const QStringList& statements, QString* error)
{
    for (const QString& statement : statements) {
        QSqlQuery query(connection.database());
        query.setForwardOnly(true);
        if (!query.exec(statement)) {
            *error = db::Connection::errorText(query.lastError());
            return false;
        }
    }
    return true;
}

// A company database of its own, made on the server's default collation and dropped at the end.
class CompanyDatabase {
public:
    CompanyDatabase()
        : m_catalog(
              QStringLiteral("kxtrm_%1").arg(QUuid::createUuid().toString(QUuid::Id128).left(12)))
    {
        if (!m_master.open(serverParams(QStringLiteral("master")))) {
            m_error = m_master.lastError();
            return;
        }
        // Databases made at once by other tests can collide in the server's catalog; a retry
        // settles it.
        bool made = false;
        for (int attempt = 0; attempt < 5 && !made; ++attempt) {
            made =
                runAll(m_master, {QStringLiteral("CREATE DATABASE %1").arg(m_catalog)}, &m_error);
            if (!made)
                QThread::msleep(200);
        }
        if (!made)
            return;
        m_created = true;
        db::Connection company(QStringLiteral("schema"));
        if (!company.open(params())) {
            m_error = company.lastError();
            return;
        }
        if (!runAll(company,
                    db::schemaStatements(db::Provider::SqlServer, db::DatabaseRole::Company),
                    &m_error))
            return;
        m_ready = true;
    }
    ~CompanyDatabase()
    {
        if (!m_created)
            return;
        QString error;
        if (!runAll(m_master, {QStringLiteral("DROP DATABASE %1").arg(m_catalog)}, &error))
            qWarning() << "drop" << m_catalog << error;
    }
    CompanyDatabase(const CompanyDatabase&) = delete;
    CompanyDatabase& operator=(const CompanyDatabase&) = delete;

    bool isReady() const { return m_ready; }
    QString error() const { return m_error; }
    db::ConnectionParams params() const { return serverParams(m_catalog); }

private:
    QString m_catalog;
    db::Connection m_master{QStringLiteral("master")};
    QString m_error;
    bool m_created = false;
    bool m_ready = false;
};

// The main list of KXTRA on a connection of its own, as the maintenance window opens it.
struct MainList {
    db::Connection connection{QStringLiteral("main")};
    db::RecordList list;

    bool open(const db::ConnectionParams& params)
    {
        if (!connection.open(params)) {
            qWarning() << "connect:" << connection.lastError();
            return false;
        }
        list.setConnection(&connection);
        list.setStatement(connection.dialect().mainList());
        list.setUpdateTable(QStringLiteral("KXTRA"));
        if (!list.open()) {
            qWarning() << "open:" << list.lastError();
            return false;
        }
        return true;
    }
};

// Inserts a row of `fields` (column, text) at the end of `list` and saves it.
bool saveRow(db::RecordList& list, const QList<std::pair<QString, QString>>& fields)
{
    if (!list.last() || !list.insert())
        return false;
    for (const auto& [column, text] : fields) {
        if (!list.setFieldText(column, text))
            return false;
    }
    return list.post();
}

// Every row of KXTRA as "serial|RA002|RA003|RA005", read on a new connection.
QStringList storedRows(const db::ConnectionParams& params)
{
    MainList fresh;
    if (!fresh.open(params))
        return {QStringLiteral("unreadable")};
    QStringList rows;
    for (qsizetype r = 0; r < fresh.list.rowCount(); ++r)
        rows << QStringList{fresh.list.text(r, 0), fresh.list.text(r, 1), fresh.list.text(r, 2),
                            fresh.list.text(r, 4)}
                    .join(u'|');
    return rows;
}

// A text of `units` UTF-16 units that mixes Chinese, ASCII and characters beyond the BMP.
QString longText(int units)
{
    const QString pattern = QStringLiteral("運輸a𠀋");
    QString text;
    while (text.size() < units)
        text += pattern;
    text.truncate(units);
    if (text.back().isHighSurrogate())
        text.back() = u'z';
    return text;
}

} // namespace

class TestSqlServerPath : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        if (!serverGiven() && QByteArray(QTest::currentTestFunction()) != "serverNumbersRead")
            QSKIP("needs a SQL Server (KXTRM_TEST_TDS_*)");
    }
    void serverNumbersRead_data();
    void serverNumbersRead();
    void triggeredTableTellsTrueOutcomes_data();
    void triggeredTableTellsTrueOutcomes();
    void textOfAnyScriptRoundTrips_data();
    void textOfAnyScriptRoundTrips();
    void failedStatementLeavesConnectionInStep_data();
    void failedStatementLeavesConnectionInStep();
    void firstChineseSaveOpensADroppedLinkAgain();
};

void TestSqlServerPath::textOfAnyScriptRoundTrips_data()
{
    QTest::addColumn<QString>("column");
    QTest::addColumn<QString>("text");

    QTest::newRow("Chinese") << "RA003" << QStringLiteral("運輸");
    QTest::newRow("beyond every code page") << "RA003" << QStringLiteral("𠀋");
    QTest::newRow("mixed, at the column's length")
        << "RA002" << QStringLiteral("運輸𠀋 ab").repeated(5).left(40);
    QTest::newRow("longest sized text") << "RA005" << longText(4000);
    QTest::newRow("one beyond the sized text") << "RA005" << longText(4001);
    QTest::newRow("long text") << "RA005" << longText(20000);
}

void TestSqlServerPath::textOfAnyScriptRoundTrips()
{
    QFETCH(QString, column);
    QFETCH(QString, text);
    CompanyDatabase company;
    QVERIFY2(company.isReady(), qPrintable(company.error()));
    // Whatever the database's collation: the text goes as Unicode into Unicode columns.

    MainList main;
    QVERIFY(main.open(company.params()));
    QVERIFY2(
        saveRow(main.list, {{QStringLiteral("RA001"), QStringLiteral("0001")}, {column, text}}),
        qPrintable(main.list.lastError()));
    QCOMPARE(main.list.fieldText(column), text);

    const QStringList stored = storedRows(company.params());
    QCOMPARE(stored.size(), 1);
    const int at = QStringList{"RA002", "RA003", "RA005"}.indexOf(column) + 1;
    QCOMPARE(stored.front().split(u'|').value(at), text);

    // The row is found again by its own values: an edit matches every column.
    QVERIFY(main.list.edit());
    QVERIFY(main.list.setFieldText(QStringLiteral("RA004"), QStringLiteral("12.5")));
    QVERIFY2(main.list.post(), qPrintable(main.list.lastError()));

    // A filter bound to the text finds it.
    const std::optional<QString> filter =
        main.connection.dialect().filteredList(column, QStringLiteral("="));
    QVERIFY(filter);
    db::RecordList filtered;
    filtered.setConnection(&main.connection);
    filtered.setStatement(*filter);
    filtered.setParameters({text});
    QVERIFY2(filtered.open(), qPrintable(filtered.lastError()));
    QCOMPARE(filtered.rowCount(), 1);
    QCOMPARE(filtered.fieldText(0), QStringLiteral("0001"));
    QCOMPARE(filtered.fieldText(column), text);
}

void TestSqlServerPath::failedStatementLeavesConnectionInStep_data()
{
    QTest::addColumn<bool>("nativeAfter");
    QTest::newRow("then natively") << true;
    QTest::newRow("then through Qt SQL") << false;
}

void TestSqlServerPath::failedStatementLeavesConnectionInStep()
{
    QFETCH(bool, nativeAfter);
    CompanyDatabase company;
    QVERIFY2(company.isReady(), qPrintable(company.error()));
    MainList main;
    QVERIFY(main.open(company.params()));
    QVERIFY2(saveRow(main.list, {{QStringLiteral("RA001"), QStringLiteral("0001")},
                                 {QStringLiteral("RA003"), QStringLiteral("first")}}),
             qPrintable(main.list.lastError()));

    // Through Qt SQL, which binds text in the database's code page where it turned Unicode off
    // (FreeTDS), a Save of a character outside every code page fails: in the driver, which
    // cannot convert it, or on the server, which cannot read what it was sent.
    main.connection.setNativeAccess(false);
    QVERIFY(!saveRow(main.list, {{QStringLiteral("RA001"), QStringLiteral("0009")},
                                 {QStringLiteral("RA003"), QStringLiteral("運輸𠀋")}}));
    QVERIFY(main.list.lastFailure() != db::Connection::Failure::DuplicateKey);
    QVERIFY(main.list.cancel());
    main.connection.setNativeAccess(nativeAfter);

    // Every answer after it belongs to its own statement: the next read,
    main.list.close();
    QVERIFY2(main.list.open(), qPrintable(main.list.lastError()));
    QCOMPARE(main.list.rowCount(), 1);
    QCOMPARE(main.list.fieldText(QStringLiteral("RA003")), QStringLiteral("first"));
    // the numbering's read and the next Save (Chinese where the text goes as Unicode),
    const QString text = nativeAfter ? QStringLiteral("運輸") : QStringLiteral("second");
    db::RecordList lookup;
    lookup.setConnection(&main.connection);
    QString serial;
    const commands::Outcome numbered = commands::nextSerial(lookup, &serial);
    QVERIFY2(numbered.ok, qPrintable(numbered.error));
    QCOMPARE(serial, QStringLiteral("0002"));
    QVERIFY2(
        saveRow(main.list, {{QStringLiteral("RA001"), serial}, {QStringLiteral("RA003"), text}}),
        qPrintable(main.list.lastError()));
    QCOMPARE(main.list.fieldText(QStringLiteral("RA001")), QStringLiteral("0002"));
    QCOMPARE(commands::nextSerial(lookup, &serial).ok, true);
    QCOMPARE(serial, QStringLiteral("0003"));
    // and a duplicate key, told as such on its own Save.
    QVERIFY(!saveRow(main.list, {{QStringLiteral("RA001"), QStringLiteral("0001")}}));
    QCOMPARE(main.list.lastFailure(), db::Connection::Failure::DuplicateKey);
    QVERIFY(main.list.cancel());
    QCOMPARE(storedRows(company.params()), (QStringList{QStringLiteral("0001||first|"),
                                                        QStringLiteral("0002||") + text + u'|'}));
}

// The code pages are read at the first Save of text that is not ASCII: a link the network dropped
// since the last command is opened again for that read, as for any other, and the Save goes on.
void TestSqlServerPath::firstChineseSaveOpensADroppedLinkAgain()
{
    CompanyDatabase company;
    QVERIFY2(company.isReady(), qPrintable(company.error()));
    db::ConnectionParams params = company.params();
    const QString port = env("KXTRM_TEST_TDS_PORT");
    testsupport::FaultProxy proxy(env("KXTRM_TEST_TDS_HOST"),
                                  port.isEmpty() ? 1433 : port.toUShort());
    QVERIFY(proxy.isListening());
    params.server = QStringLiteral("127.0.0.1,%1").arg(proxy.port());
    MainList main;
    QVERIFY(main.open(params));
    QVERIFY2(saveRow(main.list, {{QStringLiteral("RA001"), QStringLiteral("0001")},
                                 {QStringLiteral("RA003"), QStringLiteral("ascii")}}),
             qPrintable(main.list.lastError()));
    proxy.dropAll();
    QVERIFY2(saveRow(main.list, {{QStringLiteral("RA001"), QStringLiteral("0002")},
                                 {QStringLiteral("RA003"), QStringLiteral("運輸")}}),
             qPrintable(main.list.lastError()));
    QCOMPARE(storedRows(company.params()),
             (QStringList{QStringLiteral("0001||ascii|"), QStringLiteral("0002||運輸|")}));
}

void TestSqlServerPath::serverNumbersRead_data()
{
    QTest::addColumn<db::Provider>("provider");
    QTest::addColumn<QString>("sqlState");
    QTest::addColumn<int>("number");
    QTest::addColumn<QString>("meaning");

    const auto sqlServer = db::Provider::SqlServer;
    // The numbers a compatible engine cannot give (it has 2627 alone for both, and its
    // generic 33557097 for a lock wait) and the one it gives.
    QTest::newRow("2627 primary key") << sqlServer << "23000" << 2627 << "duplicate key";
    QTest::newRow("2601 unique index") << sqlServer << "23000" << 2601 << "duplicate key";
    QTest::newRow("547 foreign key or CHECK") << sqlServer << "23000" << 547 << "refused";
    QTest::newRow("1222 lock wait ran out") << sqlServer << "HY000" << 1222 << "time limit";
    QTest::newRow("1222 with the link gone") << sqlServer << "08S01" << 1222 << "lost";
    QTest::newRow("1205 deadlock victim") << sqlServer << "40001" << 1205 << "refused";
    QTest::newRow("334 OUTPUT on a table with triggers")
        << sqlServer << "42000" << 334 << "no read-back";
    // Another product's numbers are not SQL Server's.
    QTest::newRow("PostgreSQL through ODBC, 2627")
        << db::Provider::PostgreSql << "23000" << 2627 << "refused";
    QTest::newRow("PostgreSQL through ODBC, 1222")
        << db::Provider::PostgreSql << "HY000" << 1222 << "refused";
    QTest::newRow("PostgreSQL through ODBC, 334")
        << db::Provider::PostgreSql << "42000" << 334 << "refused";
    QTest::newRow("PostgreSQL through ODBC, 23505")
        << db::Provider::PostgreSql << "23505" << 1 << "duplicate key";
}

// What SQL Server's error numbers make of a failure, as the backend tells Connection.
void TestSqlServerPath::serverNumbersRead()
{
    QFETCH(db::Provider, provider);
    QFETCH(QString, sqlState);
    QFETCH(int, number);
    QFETCH(QString, meaning);
    db::ConnectionParams params;
    params.provider = provider;
    params.viaOdbc = true;
    const std::unique_ptr<db::Backend> backend = db::makeBackend(params);
    db::NativeError error;
    error.sqlState = sqlState;
    error.nativeCode = number;
    error.connectionLost = sqlState.startsWith(QLatin1String("08"));
    error.text = QStringLiteral("server text");
    backend->refine(error);
    const QString read = error.timedOut                    ? QStringLiteral("time limit")
                         : error.connectionLost            ? QStringLiteral("lost")
                         : backend->isDuplicateKey(error)  ? QStringLiteral("duplicate key")
                         : backend->refusesReadBack(error) ? QStringLiteral("no read-back")
                                                           : QStringLiteral("refused");
    QCOMPARE(read, meaning);
    // Only a time limit (or the link) drops the connection.
    QCOMPARE(error.connectionLost,
             meaning == QLatin1String("time limit") || meaning == QLatin1String("lost"));
}

void TestSqlServerPath::triggeredTableTellsTrueOutcomes_data()
{
    QTest::addColumn<QString>("write");
    QTest::addColumn<int>("result");
    QTest::addColumn<QString>("stored");

    const int done = int(db::Connection::WriteResult::Done);
    const int noSuchRow = int(db::Connection::WriteResult::NoSuchRow);
    QTest::newRow("insert, read back")
        << "insert" << done << "0001|a|12.5000;0002|b|;0003|c|7.1250";
    QTest::newRow("update, read back") << "update" << done << "0001|changed|12.5000;0002|b|";
    QTest::newRow("update of a row gone, read back")
        << "update gone" << noSuchRow << "0001|a|12.5000;0002|b|";
    QTest::newRow("plain update") << "plain" << done << "0001|changed|12.5000;0002|b|";
    QTest::newRow("plain update that meets no row")
        << "plain gone" << noSuchRow << "0001|a|12.5000;0002|b|";
    // FreeTDS tells the trigger's count as the statement's where the statement goes as a batch
    // of its own (no parameters); with parameters it goes as a call, whose last count it tells.
    QTest::newRow("plain update without parameters")
        << "plain literal" << done << "0001|changed|12.5000;0002|b|";
    QTest::newRow("plain update without parameters that meets no row")
        << "plain literal gone" << noSuchRow << "0001|a|12.5000;0002|b|";
    QTest::newRow("delete") << "delete" << done << "0002|b|";
    QTest::newRow("delete of a row gone")
        << "delete gone" << noSuchRow << "0001|a|12.5000;0002|b|";
}

// On a table whose trigger reports a count of its own (no SET NOCOUNT ON), every write is told
// by what it did itself: the rows it gave back, or its own count, never the trigger's.
void TestSqlServerPath::triggeredTableTellsTrueOutcomes()
{
    QFETCH(QString, write);
    QFETCH(int, result);
    QFETCH(QString, stored);
    CompanyDatabase company;
    QVERIFY2(company.isReady(), qPrintable(company.error()));
    db::Connection connection(QStringLiteral("writes"));
    QVERIFY2(connection.open(company.params()), qPrintable(connection.lastError()));
    QString error;
    QVERIFY2(
        runAll(connection,
               testsupport::insertRows({{.serial = "0001", .name = "a", .price = "12.5"},
                                        {.serial = "0002", .name = "b"}}) +
                   QStringList{
                       QStringLiteral("CREATE TABLE WRITES (N INT NOT NULL)"),
                       QStringLiteral("INSERT INTO WRITES VALUES (0)"),
                       QStringLiteral("CREATE TRIGGER KXTRA_WRITES ON KXTRA AFTER INSERT, UPDATE, "
                                      "DELETE AS UPDATE WRITES SET N = N + 1")},
               &error),
        qPrintable(error));

    // SQL Server refuses OUTPUT without INTO on such a table (334), and the program then
    // writes without it.
    if (write == QLatin1String("insert")) {
        QSqlQuery output(connection.database());
        output.setForwardOnly(true);
        const bool refused = !output.exec(QStringLiteral(
            "UPDATE KXTRA SET RA002 = NULL OUTPUT INSERTED.RA001 WHERE RA001 = 'x'"));
        output.finish();
        {
            QSqlQuery version(connection.database());
            version.setForwardOnly(true);
            QVERIFY(version.exec(QStringLiteral("SELECT @@VERSION")) && version.next());
            if (version.value(0).toString().contains(QLatin1String("Babelfish")))
                QEXPECT_FAIL("", "Babelfish gives OUTPUT rows from a table with triggers",
                             Continue);
        }
        QVERIFY(refused);
    }

    const QStringList columns{"RA001", "RA003", "RA004"};
    const db::RowValues first{QStringLiteral("0001"), QStringLiteral("a"),
                              QStringLiteral("12.5000")};
    db::RowValues gone = first;
    gone[0] = QStringLiteral("0009");
    db::RowValues changed = first;
    changed[1] = QStringLiteral("changed");
    const QString plainUpdate = QStringLiteral("UPDATE KXTRA SET RA003 = ? WHERE RA001 = ?");
    db::Connection::WriteResult outcome = db::Connection::WriteResult::Failed;
    if (write == QLatin1String("insert"))
        outcome = connection.insertRow(
            QStringLiteral("KXTRA"), columns,
            {QStringLiteral("0003"), QStringLiteral("c"), QStringLiteral("7.125")});
    else if (write == QLatin1String("update"))
        outcome = connection.updateRow(QStringLiteral("KXTRA"), columns, first, changed);
    else if (write == QLatin1String("update gone"))
        outcome = connection.updateRow(QStringLiteral("KXTRA"), columns, gone, changed);
    else if (write == QLatin1String("plain"))
        outcome = connection.writeOneRow(plainUpdate, {QStringLiteral("changed"), *first[0]});
    else if (write == QLatin1String("plain gone"))
        outcome = connection.writeOneRow(plainUpdate, {QStringLiteral("changed"), *gone[0]});
    else if (write.startsWith(QLatin1String("plain literal")))
        outcome = connection.writeOneRow(
            QStringLiteral("UPDATE KXTRA SET RA003 = 'changed' WHERE RA001 = '%1'")
                .arg(write.endsWith(QLatin1String("gone")) ? *gone[0] : *first[0]),
            {});
    else if (write == QLatin1String("delete"))
        outcome = connection.deleteRow(QStringLiteral("KXTRA"), columns, first);
    else
        outcome = connection.deleteRow(QStringLiteral("KXTRA"), columns, gone);
    QVERIFY2(int(outcome) == result, qPrintable(connection.lastError()));
    // A row read back is the stored one, decimal in the column's scale.
    if (write == QLatin1String("insert"))
        QCOMPARE(connection.writtenRow(),
                 (db::RowValues{QStringLiteral("0003"), QStringLiteral("c"),
                                QStringLiteral("7.1250")}));
    if (write == QLatin1String("update"))
        QCOMPARE(connection.writtenRow(), changed);

    db::RowStore rows;
    QStringList names;
    QVERIFY(connection.select(
        QStringLiteral("SELECT RA001, RA003, RA004 FROM KXTRA ORDER BY RA001"), {}, rows, names));
    QStringList found;
    for (qsizetype r = 0; r < rows.rowCount(); ++r) {
        const db::RowValues row = rows.row(r);
        QStringList cells;
        for (const db::CellValue& cell : row)
            cells << cell.value_or(QString());
        found << cells.join(u'|');
    }
    QCOMPARE(found.join(u';'), stored);
}

QTEST_MAIN(TestSqlServerPath)
#include "tst_sqlserverpath.moc"
