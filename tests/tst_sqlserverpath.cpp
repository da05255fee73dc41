// Saves and reads of KXTRA on a SQL Server reached through ODBC (FreeTDS on Linux): text of
// any script on a database whose default code page holds no Chinese, and a connection that
// stays in step after a statement failed on the client.

#include "commands/SerialNumbering.h"
#include "db/Connection.h"
#include "db/RecordList.h"
#include "db/Schema.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTest>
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
        if (!runAll(m_master, {QStringLiteral("CREATE DATABASE %1").arg(m_catalog)}, &m_error))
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
        QSqlQuery collation(company.database());
        collation.setForwardOnly(true);
        if (!collation.exec(QStringLiteral(
                "SELECT CAST(DATABASEPROPERTYEX(DB_NAME(), 'Collation') AS VARCHAR(128))")) ||
            !collation.next()) {
            m_error = collation.lastError().text();
            return;
        }
        m_collation = collation.value(0).toString();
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
    QString collation() const { return m_collation; }
    db::ConnectionParams params() const { return serverParams(m_catalog); }

private:
    QString m_catalog;
    db::Connection m_master{QStringLiteral("master")};
    QString m_error;
    QString m_collation;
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
        if (!serverGiven())
            QSKIP("needs a SQL Server (KXTRM_TEST_TDS_*)");
    }
    void textOfAnyScriptRoundTrips_data();
    void textOfAnyScriptRoundTrips();
    void failedStatementLeavesConnectionInStep_data();
    void failedStatementLeavesConnectionInStep();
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
    // What a Chinese parameter sent in the database's code page could not survive.
    QVERIFY2(company.collation().contains(QLatin1String("latin1"), Qt::CaseInsensitive),
             qPrintable(company.collation()));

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
    // (FreeTDS), a Chinese Save fails on the client: the driver cannot convert it.
    main.connection.setNativeAccess(false);
    QVERIFY(!saveRow(main.list, {{QStringLiteral("RA001"), QStringLiteral("0009")},
                                 {QStringLiteral("RA003"), QStringLiteral("運輸")}}));
    QVERIFY2(main.list.lastError().contains(QLatin1String("convert")),
             qPrintable(main.list.lastError()));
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

QTEST_MAIN(TestSqlServerPath)
#include "tst_sqlserverpath.moc"
