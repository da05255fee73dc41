#include "db/Connection.h"
#include "db/NativeOdbc.h"
#include "db/OdbcConnectionString.h"
#include "db/RowStore.h"
#include "tests/support/KxtraRows.h"
#include "tests/support/ReadBack.h"
#include "tests/support/TestDb.h"

#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTest>
#include <QUuid>

using testsupport::Backend;
using testsupport::FreshDatabases;
using testsupport::Read;
using testsupport::readWith;

namespace {

// Texts that cross the reader's chunks at many places, with pairs of surrogates among them.
QString longText(int units)
{
    const QString pattern = QStringLiteral("中a𠀀b");
    QString text;
    while (text.size() < units)
        text += pattern;
    text.truncate(units);
    if (text.back().isHighSurrogate())
        text.back() = u'c';
    return text;
}

// Lengths around and at multiples of the reader's pieces: 4,095 or 8,192 UTF-16 units wide
// (chunks of 4,096 and 8,193 characters), 8,191 or 16,385 bytes narrow.
const int longLengths[] = {255,  4095, 4096,  4097,  8001,  8190,  8191,  8192,
                           8193, 8194, 12285, 16384, 16385, 40000, 40950, 100000};
// ASCII texts, whose narrow pieces end exactly at the end of the text.
const int asciiLengths[] = {8191, 16382, 16385, 32770};

QStringList fixture()
{
    QStringList setup = testsupport::insertRows(testsupport::awkwardRows());
    setup << QStringList{
        QStringLiteral("DROP TABLE IF EXISTS OTHER"),
        QStringLiteral("CREATE TABLE OTHER (A BYTEA, B FLOAT8, C BOOLEAN, D INT4, E INT2, "
                       "F INT8, G DATE, H TIMESTAMP, I UUID, J TIME, K REAL, L INTERVAL)"),
        QStringLiteral("INSERT INTO OTHER VALUES ('\\x41e4b8adff', 1e20, true, -7, 3, "
                       "9007199254740993, '2024-05-17', '2024-05-17 08:30:05.25', "
                       "'a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11', '23:59:01', 0.1, '3 days')"),
        QStringLiteral("INSERT INTO OTHER VALUES (NULL, 0.1, false, NULL, -1, 0, NULL, NULL, "
                       "NULL, NULL, -2.5e-7, NULL)"),
    };
    for (int units : longLengths)
        setup << testsupport::insertStatement(
            {.serial = QStringLiteral("L%1").arg(units, 6, 10, QLatin1Char('0')),
             .remark = longText(units)});
    for (int bytes : asciiLengths)
        setup << testsupport::insertStatement(
            {.serial = QStringLiteral("A%1").arg(bytes), .remark = QString(bytes, u'k')});
    return setup;
}

// A Qt ODBC connection of its own over `driver`, opened as the program opens one.
class OdbcDatabase {
public:
    OdbcDatabase(const db::ConnectionParams& params, const QString& driver)
        : m_name(QUuid::createUuid().toString())
    {
        const QString connectionString = db::odbcConnectionString(params, driver, &m_error);
        QSqlDatabase database = QSqlDatabase::addDatabase(QStringLiteral("QODBC"), m_name);
        database.setDatabaseName(connectionString);
        database.setConnectOptions(
            QStringLiteral("SQL_ATTR_ODBC_VERSION=SQL_OV_ODBC3;SQL_ATTR_LOGIN_TIMEOUT=10"));
        if (!database.open())
            m_error = database.lastError().text();
    }
    ~OdbcDatabase()
    {
        QSqlDatabase::database(m_name, false).close();
        QSqlDatabase::removeDatabase(m_name);
    }
    OdbcDatabase(const OdbcDatabase&) = delete;
    OdbcDatabase& operator=(const OdbcDatabase&) = delete;

    QSqlDatabase database() const { return QSqlDatabase::database(m_name, false); }
    QString error() const { return m_error; }

private:
    QString m_name;
    QString m_error;
};

// The cells as Qt SQL gives them, read as the program reads them when not on its own path.
Read readThroughQt(const QSqlDatabase& database, const QString& statement,
                   const QVariantList& parameters)
{
    Read read;
    QSqlQuery query(database);
    query.setForwardOnly(true);
    query.setNumericalPrecisionPolicy(QSql::HighPrecision);
    read.ok = query.prepare(statement);
    for (const QVariant& value : parameters)
        query.addBindValue(value);
    read.ok = read.ok && query.exec();
    if (!read.ok) {
        read.error = db::Connection::errorText(query.lastError());
        return read;
    }
    const QSqlRecord record = query.record();
    for (int i = 0; i < record.count(); ++i)
        read.columns << record.fieldName(i);
    while (query.next()) {
        for (int i = 0; i < record.count(); ++i) {
            const QVariant value = query.value(i);
            read.cells << (value.isNull() ? QStringLiteral("<null>") : value.toString());
        }
    }
    return read;
}

Read readThroughOdbc(const QSqlDatabase& database, const QString& statement,
                     const QVariantList& parameters, db::NativeOutcome& outcome)
{
    Read read;
    db::RowStore rows;
    db::NativeError error;
    outcome = db::selectOdbc(database, statement, parameters, rows, read.columns, error);
    read.error = error.text;
    read.ok = outcome == db::NativeOutcome::Done;
    collectCells(rows, read);
    return read;
}

// How the reader reads a statement: not at all (left to Qt, before anything runs), giving
// Qt's cells, or giving text of its own where Qt's loses something.
enum Reading { NotHandled, AsQt, OwnText };

// Unicode mode (as with Microsoft's driver) and narrow UTF-8 mode (as with FreeTDS).
const char* const drivers[] = {"PostgreSQL Unicode", "PostgreSQL ANSI"};

} // namespace

Q_DECLARE_METATYPE(Reading)

class TestOdbcRead : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void sameCellsAsQt_data();
    void sameCellsAsQt();
    void sameErrorsAsQt_data();
    void sameErrorsAsQt();
    void connectionReadsTheSameEitherWay_data();
    void connectionReadsTheSameEitherWay();
    void readsInsideQtsTransaction();
};

void TestOdbcRead::initTestCase()
{
    if (!testsupport::postgresConfigured() && qEnvironmentVariableIsEmpty("KXTRM_REQUIRE_PG"))
        QSKIP("no PostgreSQL test server given (KXTRM_TEST_PG_*)");
}

void TestOdbcRead::sameCellsAsQt_data()
{
    QTest::addColumn<QString>("driver");
    QTest::addColumn<QString>("statement");
    QTest::addColumn<QVariantList>("parameters");
    QTest::addColumn<Reading>("reading");
    QTest::addColumn<QStringList>("expected"); // empty: only as Qt reads it
    const QStringList mainList{
        QStringLiteral("0001"),   QStringLiteral("T01"),      QStringLiteral("台北快運"),
        QStringLiteral("12.50"),  QStringLiteral("第一筆"),   QStringLiteral("0002"),
        QStringLiteral("T02"),    QStringLiteral("高雄貨運"), QStringLiteral("-3"),
        QStringLiteral("<null>"), QStringLiteral("0003"),     QStringLiteral(""),
        QStringLiteral("<null>"), QStringLiteral("0.25"),     QStringLiteral("𠀀🚚\r\n")};
    QStringList longTexts;
    for (int units : longLengths)
        longTexts << longText(units)
                  << QString::number(longText(units).toUcs4().size()); // characters
    QStringList asciiTexts;
    for (int bytes : asciiLengths)
        asciiTexts << QString(bytes, u'k');
    for (const char* driver : drivers) {
        const QString d = QString::fromLatin1(driver);
        auto row = [&](const char* name) -> QTestData& {
            return QTest::newRow(qPrintable(d + QStringLiteral(": ") + QLatin1String(name))) << d;
        };
        row("main list") << QStringLiteral("SELECT RA001,RA002,RA003,RA004,RA005\r\nFROM KXTRA"
                                           "\r\nWHERE RA001 < '0004' ORDER BY RA001")
                         << QVariantList{} << AsQt << mainList;
        row("text parameters")
            << QStringLiteral("SELECT RA001, RA004 FROM KXTRA WHERE RA002 = ? OR RA003 LIKE ?")
            << QVariantList{QStringLiteral("T'4"), QStringLiteral("台北%")} << AsQt
            << QStringList{QStringLiteral("0001"), QStringLiteral("12.50"), QStringLiteral("0004"),
                           QStringLiteral("100")};
        row("null and empty parameters")
            << QStringLiteral("SELECT RA001 FROM KXTRA WHERE RA003 = ? OR RA002 = ?")
            << QVariantList{db::Connection::nullText(), QStringLiteral("")} << AsQt
            << QStringList{QStringLiteral("0003")};
        // Long texts compared with "=": bound as sized text, then without a size, then (narrow
        // beyond 8,000 bytes) as a long type.
        for (int units : {255, 4097, 16385})
            row(qPrintable(QStringLiteral("long parameter %1").arg(units)))
                << QStringLiteral("SELECT RA001 FROM KXTRA WHERE RA005 = ?")
                << QVariantList{longText(units)} << AsQt
                << QStringList{QStringLiteral("L%1").arg(units, 6, 10, QLatin1Char('0'))};
        row("question mark in quotes")
            << QStringLiteral("SELECT RA001 AS \"Quoted\", '?' FROM KXTRA WHERE RA004 > ? "
                              "ORDER BY 1")
            << QVariantList{QStringLiteral("50")} << AsQt << QStringList();
        row("long texts") << QStringLiteral(
                                 "SELECT RA005, LENGTH(RA005) FROM KXTRA WHERE RA001 LIKE 'L%' "
                                 "ORDER BY RA001")
                          << QVariantList{} << AsQt << longTexts;
        row("ascii texts") << QStringLiteral("SELECT RA005 FROM KXTRA WHERE RA001 LIKE 'A%' "
                                             "ORDER BY LENGTH(RA005)")
                           << QVariantList{} << AsQt << asciiTexts;
        // A column too long to bind makes it and every later one read piecewise, as SQL
        // Server's NVARCHAR(MAX) remark does; a bound column before it holding text longer
        // than declared makes the read start again.
        row("piecewise after bound")
            << QStringLiteral("SELECT CAST(RA001 AS VARCHAR(10)), CAST(RA005 AS VARCHAR(20000)), "
                              "CAST(RA002 AS VARCHAR(10)), RA004 FROM KXTRA ORDER BY RA001")
            << QVariantList{} << AsQt << QStringList();
        row("piecewise after bound, read again")
            << QStringLiteral("SELECT RA005, CAST(RA003 AS VARCHAR(20000)), RA001 FROM KXTRA "
                              "ORDER BY RA001")
            << QVariantList{} << AsQt << QStringList();
        row("empty result") << QStringLiteral("SELECT RA001, RA004 FROM KXTRA WHERE RA001 = ?")
                            << QVariantList{QStringLiteral("none")} << AsQt << QStringList();
        row("numbers") << QStringLiteral("SELECT B, D, E, F FROM OTHER ORDER BY E")
                       << QVariantList{} << AsQt
                       << QStringList{QStringLiteral("0.1"),   QStringLiteral("<null>"),
                                      QStringLiteral("-1"),    QStringLiteral("0"),
                                      QStringLiteral("1e+20"), QStringLiteral("-7"),
                                      QStringLiteral("3"),     QStringLiteral("9007199254740993")};
        // Types Qt turns into values of its own: bytes shown as UTF-8 (what is not, replaced),
        // dates, and the text of the rest.
        row("binary") << QStringLiteral("SELECT A FROM OTHER ORDER BY E DESC") << QVariantList{}
                      << AsQt
                      << QStringList{QStringLiteral("A中\uFFFD"), QStringLiteral("<null>")};
        row("other types") << QStringLiteral("SELECT C, G, I, K, L FROM OTHER ORDER BY E DESC")
                           << QVariantList{} << AsQt
                           << QStringList{QStringLiteral("1"),
                                          QStringLiteral("2024-05-17"),
                                          QStringLiteral("A0EEBC99-9C0B-4EF8-BB6D-6BB9BD380A11"),
                                          QStringLiteral("0.1"),
                                          QStringLiteral("3 days"),
                                          QStringLiteral("0"),
                                          QStringLiteral("<null>"),
                                          QStringLiteral("<null>"),
                                          QStringLiteral("-2.5e-07"),
                                          QStringLiteral("<null>")};
        // Qt cuts times to milliseconds in a form of its own; the driver's text keeps them.
        row("times") << QStringLiteral("SELECT H, J FROM OTHER ORDER BY E DESC") << QVariantList{}
                     << OwnText
                     << QStringList{QStringLiteral("2024-05-17 08:30:05.25"),
                                    QStringLiteral("23:59:01"), QStringLiteral("<null>"),
                                    QStringLiteral("<null>")};
        row("integer parameter") << QStringLiteral("SELECT RA001 FROM KXTRA WHERE RA004 > ?")
                                 << QVariantList{7} << NotHandled << QStringList();
    }
}

void TestOdbcRead::sameCellsAsQt()
{
    QFETCH(QString, driver);
    QFETCH(QString, statement);
    QFETCH(QVariantList, parameters);
    QFETCH(Reading, reading);
    QFETCH(QStringList, expected);
    FreshDatabases dbs(Backend::PostgresOdbc);
    QVERIFY2(dbs.isReady(), qPrintable(dbs.error()));
    QString error;
    QVERIFY2(testsupport::execSql(dbs.company(), fixture(), &error), qPrintable(error));
    const OdbcDatabase odbc(dbs.company(), driver);
    QVERIFY2(odbc.error().isEmpty(), qPrintable(odbc.error()));
    QCOMPARE(odbc.database().driver()->hasFeature(QSqlDriver::Unicode),
             driver.contains(QStringLiteral("Unicode")));

    // The cells as Qt reads them wide: its narrow reading decodes each chunk of a long text on
    // its own and cuts the characters that cross chunks, which the program must not copy.
    const OdbcDatabase wide(dbs.company(), QString::fromLatin1(drivers[0]));
    QVERIFY2(wide.error().isEmpty(), qPrintable(wide.error()));
    const Read qt = readThroughQt(wide.database(), statement, parameters);
    db::NativeOutcome outcome = db::NativeOutcome::Failed;
    const Read ours = readThroughOdbc(odbc.database(), statement, parameters, outcome);
    QVERIFY2(qt.ok, qPrintable(qt.error));
    if (reading == NotHandled) {
        QCOMPARE(int(outcome), int(db::NativeOutcome::NotHandled));
        QVERIFY(ours.columns.isEmpty());
        return;
    }
    QVERIFY2(ours.ok, qPrintable(ours.error));
    QCOMPARE(ours.columns, qt.columns);
    if (reading == AsQt)
        QCOMPARE(ours.cells, qt.cells);
    if (!expected.isEmpty())
        QCOMPARE(ours.cells, expected);
}

void TestOdbcRead::sameErrorsAsQt_data()
{
    QTest::addColumn<QString>("driver");
    QTest::addColumn<QString>("statement");
    QTest::addColumn<int>("parameters");
    QTest::addColumn<QString>("says");
    for (const char* driver : drivers) {
        const QString d = QString::fromLatin1(driver);
        QTest::newRow(qPrintable(d + QStringLiteral(": missing table")))
            << d << QStringLiteral("SELECT RA001 FROM NOSUCHTABLE") << 0
            << QStringLiteral("does not exist");
        QTest::newRow(qPrintable(d + QStringLiteral(": bad column")))
            << d << QStringLiteral("SELECT RA009 FROM KXTRA") << 0
            << QStringLiteral("does not exist");
        QTest::newRow(qPrintable(d + QStringLiteral(": syntax error")))
            << d << QStringLiteral("SELEC RA001 FROM KXTRA") << 0 << QStringLiteral("syntax");
        QTest::newRow(qPrintable(d + QStringLiteral(": bad parameter")))
            << d << QStringLiteral("SELECT RA001 FROM KXTRA WHERE RA004 = ? + 1") << 1
            << QStringLiteral("invalid input syntax");
    }
}

void TestOdbcRead::sameErrorsAsQt()
{
    QFETCH(QString, driver);
    QFETCH(QString, statement);
    QFETCH(int, parameters);
    QFETCH(QString, says);
    FreshDatabases dbs(Backend::PostgresOdbc);
    QVERIFY2(dbs.isReady(), qPrintable(dbs.error()));
    const OdbcDatabase odbc(dbs.company(), driver);
    QVERIFY2(odbc.error().isEmpty(), qPrintable(odbc.error()));
    const QVariantList values(parameters, QStringLiteral("x"));
    const Read qt = readThroughQt(odbc.database(), statement, values);
    db::NativeOutcome outcome = db::NativeOutcome::Done;
    const Read ours = readThroughOdbc(odbc.database(), statement, values, outcome);
    QVERIFY(!qt.ok);
    QCOMPARE(int(outcome), int(db::NativeOutcome::Failed));
    // The server's message; the driver's own note after it names the step it failed in.
    QCOMPARE(ours.error.section(u'\n', 0, 0), qt.error.section(u'\n', 0, 0));
    QVERIFY2(ours.error.section(u'\n', 0, 0).contains(says), qPrintable(ours.error));
    // The failed statement is gone: the connection takes the next one.
    const Read after =
        readThroughOdbc(odbc.database(), QStringLiteral("SELECT RA001 FROM KXTRA"), {}, outcome);
    QVERIFY2(after.ok, qPrintable(after.error));
}

void TestOdbcRead::connectionReadsTheSameEitherWay_data()
{
    QTest::addColumn<QString>("statement");
    QTest::addColumn<QVariantList>("parameters");
    QTest::newRow("main list")
        << QStringLiteral("SELECT RA001,RA002,RA003,RA004,RA005\r\nFROM KXTRA\r\nORDER BY RA001")
        << QVariantList{};
    QTest::newRow("filter") << QStringLiteral("SELECT * FROM KXTRA WHERE RA003 LIKE ?")
                            << QVariantList{QStringLiteral("高雄%")};
    QTest::newRow("missing table")
        << QStringLiteral("SELECT RA001 FROM NOSUCHTABLE") << QVariantList{};
    QTest::newRow("bad column") << QStringLiteral("SELECT RA009 FROM KXTRA") << QVariantList{};
}

void TestOdbcRead::connectionReadsTheSameEitherWay()
{
    QFETCH(QString, statement);
    QFETCH(QVariantList, parameters);
    FreshDatabases dbs(Backend::PostgresOdbc);
    QVERIFY2(dbs.isReady(), qPrintable(dbs.error()));
    QString error;
    QVERIFY2(testsupport::execSql(dbs.company(), fixture(), &error), qPrintable(error));
    const Read qt = readWith(dbs.company(), false, statement, parameters);
    const Read ours = readWith(dbs.company(), true, statement, parameters);
    QCOMPARE(ours.ok, qt.ok);
    QCOMPARE(ours.error.section(u'\n', 0, 0), qt.error.section(u'\n', 0, 0));
    QCOMPARE(ours.columns, qt.columns);
    QCOMPARE(ours.cells, qt.cells);
}

void TestOdbcRead::readsInsideQtsTransaction()
{
    // The reader works on Qt's own connection: it sees what Qt's open transaction wrote, and
    // leaves nothing running that would keep Qt from ending it.
    FreshDatabases dbs(Backend::PostgresOdbc);
    QVERIFY2(dbs.isReady(), qPrintable(dbs.error()));
    db::Connection connection(QStringLiteral("odbcread"));
    VERIFY_DB(connection.open(dbs.company()), connection);
    QSqlDatabase database = connection.database();
    const QString statement = QStringLiteral("SELECT RA001, RA003 FROM KXTRA");
    QVERIFY(database.transaction());
    {
        QSqlQuery insert(database);
        insert.setForwardOnly(true);
        QVERIFY(insert.exec(testsupport::insertStatement({.serial = "0001", .name = "未提交"})));
        insert.finish();
    }
    db::RowStore rows;
    QStringList columns;
    db::NativeError error;
    QCOMPARE(int(db::selectOdbc(database, statement, {}, rows, columns, error)),
             int(db::NativeOutcome::Done));
    QCOMPARE(rows.rowCount(), 1);
    QCOMPARE(rows.text(0, 1), QStringLiteral("未提交"));
    QVERIFY2(database.rollback(), qPrintable(database.lastError().text()));
    VERIFY_DB(connection.select(statement, {}, rows, columns), connection);
    QCOMPARE(rows.rowCount(), 0);
}

QTEST_GUILESS_MAIN(TestOdbcRead)
#include "tst_odbcread.moc"
