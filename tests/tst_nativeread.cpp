/*
 * Runs the same statements through Qt's own database reader and through the native one, and
 * requires equal columns, cells, error texts and write results. Data functions list the backends
 * and statements, and the test of the same name then runs once per row against a FreshDatabases of
 * its own. Two further groups need no database: one holds the text made from doubles against
 * QVariant's, the other checks that a RowStore sized in advance holds exactly the bytes it needs.
 * The last test opens a PostgreSQL connection whose socket number lies above 1024, where a write,
 * a read and the time limit must still work.
 */
#include "db/Connection.h"
#include "db/DoubleText.h"
#include "db/NativePostgres.h"
#include "db/RowStore.h"
#include "tests/support/KxtraRows.h"
#include "tests/support/ReadBack.h"
#include "tests/support/TestDb.h"

#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QSqlDriver>
#include <QTest>

#include <libpq-fe.h>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>
#endif

#include <cmath>
#include <limits>
#include <vector>

using testsupport::Backend;
using testsupport::FreshDatabases;
using testsupport::Read;
using testsupport::readWith;

namespace {

// ODBC reads (SQL Server's too) are compared with Qt's in tst_odbcread.
QList<QPair<QByteArray, Backend>> nativeBackends()
{
    QList<QPair<QByteArray, Backend>> backends = testsupport::availableBackends();
    backends.removeIf([](const auto& row) {
        return row.second == Backend::PostgresOdbc || row.second == Backend::SqlServer;
    });
    return backends;
}

#ifdef Q_OS_UNIX
// libpq's socket under a Qt PostgreSQL connection.
int socketOf(const db::Connection& connection)
{
    // The variant holds a PGconn* by value, so constData() points at that pointer, which is why
    // the cast adds a level and is then dereferenced. An invalid handle gives -1, as PQsocket
    // itself does without an open connection, and so fails a check for a minimum number.
    const QVariant handle = connection.database().driver()->handle();
    return handle.isValid() ? PQsocket(*static_cast<PGconn* const*>(handle.constData())) : -1;
}

// Keeps every file descriptor number below `first` taken while it lives, the limit of open
// files raised as needed, so that the next socket opened gets a number of `first` or more.
class LowNumbersTaken {
public:
    // An early return leaves m_ok false, and the caller has to ask ok(). The object still counts
    // as constructed then, so the destructor closes whatever was taken up to that point.
    explicit LowNumbersTaken(int first)
    {
        rlimit limit{};
        // The 256 on top leaves numbers free for what is opened afterwards: for a `first` of 1030
        // the limit must be at least 1286.
        const rlim_t wanted = rlim_t(first) + 256;
        if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_max < wanted)
            return;
        // Only the soft limit is raised, up to what the hard limit allows. It stays raised for the
        // rest of the process, as the destructor closes descriptors but does not set the limit
        // back.
        if (limit.rlim_cur < wanted) {
            limit.rlim_cur = wanted;
            if (setrlimit(RLIMIT_NOFILE, &limit) != 0)
                return;
        }
        const int spare = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (spare < 0)
            return;
        m_taken.push_back(spare);
        // F_DUPFD_CLOEXEC with 0 hands out the lowest free number, so each copy fills the next gap
        // and the numbers rise. For a `first` of 1030 the loop ends once 1029 or more has been
        // handed out, since at that point no lower number was free. Numbers in use elsewhere are
        // skipped and count as taken too.
        while (m_taken.back() < first - 1) {
            const int next = ::fcntl(spare, F_DUPFD_CLOEXEC, 0);
            if (next < 0)
                return;
            m_taken.push_back(next);
        }
        m_ok = true;
    }
    ~LowNumbersTaken()
    {
        for (const int fd : m_taken)
            ::close(fd);
    }
    // A copy would close the same numbers a second time, by when they may belong to other files.
    LowNumbersTaken(const LowNumbersTaken&) = delete;
    LowNumbersTaken& operator=(const LowNumbersTaken&) = delete;
    bool ok() const { return m_ok; }

private:
    // Owned descriptors in the order they were handed out, so back() is the highest.
    std::vector<int> m_taken;
    bool m_ok = false;
};
#endif

} // namespace

class TestNativeRead : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void doubleTextAsQtShowsIt_data();
    void doubleTextAsQtShowsIt();
    void doubleTextOfRandomValues();
    void reservedStoreDoesNotGrow_data();
    void reservedStoreDoesNotGrow();
    void sameCellsAsQt_data();
    void sameCellsAsQt();
    void sameErrorsAsQt_data();
    void sameErrorsAsQt();
    void sameWriteOutcomesAsQt_data();
    void sameWriteOutcomesAsQt();
    void socketNumberPast1024();
};

void TestNativeRead::doubleTextAsQtShowsIt_data()
{
    QTest::addColumn<double>("value");
    // Among these, 0.0001 and 0.00001 lie on the two sides of where the 'g' format turns to an
    // exponent. 9007199254740993 is 2^53 + 1, which a double cannot hold and rounds to an even
    // neighbour, and 5e-324 gives the smallest value above zero.
    const double values[] = {12.5,
                             -3.0,
                             0.25,
                             100.0,
                             1e15,
                             1e16,
                             123456.789,
                             0.1,
                             0.01,
                             0.001,
                             0.0001,
                             0.00001,
                             1.5e-7,
                             1e21,
                             1.0 / 3,
                             -2.0 / 3,
                             0.0,
                             -0.0,
                             9007199254740993.0,
                             1e300,
                             5e-324,
                             std::numeric_limits<double>::infinity(),
                             -std::numeric_limits<double>::infinity(),
                             std::numeric_limits<double>::quiet_NaN()};
    // Seventeen significant digits tell any two different finite doubles apart, so the row names
    // do not run together: 0.1 is named 0.10000000000000001.
    for (double v : values)
        QTest::newRow(qPrintable(QString::number(v, 'g', 17))) << v;
}

void TestNativeRead::doubleTextAsQtShowsIt()
{
    QFETCH(double, value);
    std::string text;
    db::appendDoubleText(text, value);
    // Comparing texts instead of numbers lets NaN be checked, which is unequal to itself, and the
    // sign of -0.0, which equals 0.0.
    QCOMPARE(QString::fromStdString(text), QVariant(value).toString());
}

// The fixed seed makes a build draw the same values on every run, so a failure can be repeated.
void TestNativeRead::doubleTextOfRandomValues()
{
    // Prices with a few decimals, and values of every magnitude.
    QRandomGenerator random(20240517);
    for (int i = 0; i < 200000; ++i) {
        // Odd rounds give amounts from -10000.00 to 9999.99: a draw of 1234567 becomes 234567 and
        // then 2345.67. Even rounds scale a number from -0.5 up to 0.5 by a power of ten from -30
        // to 29, as bounded() leaves out its upper end.
        const double value =
            i % 2 ? double(qint64(random.bounded(2000000)) - 1000000) / 100
                  : (random.generateDouble() - 0.5) * std::pow(10.0, random.bounded(-30, 30));
        std::string text;
        db::appendDoubleText(text, value);
        const QString expected = QVariant(value).toString();
        // QFAIL leaves the function, so the first mismatch ends the test. The message names the
        // value by Qt's text and then shows the text that differed.
        if (QString::fromStdString(text) != expected)
            QFAIL(qPrintable(
                QStringLiteral("%1 gives %2").arg(expected, QString::fromStdString(text))));
    }
}

void TestNativeRead::reservedStoreDoesNotGrow_data()
{
    QTest::addColumn<int>("length");
    // Both sides of each step of the length prefix; -1 is NULL.
    for (int length : {-1, 0, 1, 126, 127, 128, 16382, 16383, 16384})
        QTest::newRow(qPrintable(QString::number(length))) << length;
}

// Reserves room for three rows, fills them, and compares the bytes held after the first row with
// those after the third. Too small a reservation would show as growth there, too large a one as a
// drop after squeeze().
void TestNativeRead::reservedStoreDoesNotGrow()
{
    QFETCH(int, length);
    // Without the max, a length of -1 would turn into a huge unsigned size. The NULL case gets an
    // empty string here, which the last check relies on.
    const std::string cell(std::max(length, 0), 'x');
    db::RowStore rows;
    rows.reset(2);
    // A NULL is counted as one byte, any other cell as what encodedSize gives for its length. The
    // sum below adds the one-letter cell that starts each row.
    const std::size_t size = length < 0 ? 1 : db::RowStore::encodedSize(cell.size());
    rows.reserve(3 * (size + db::RowStore::encodedSize(1)));
    // Measured once the first row is in: the index of row starts takes its first chunk then.
    std::size_t held = 0;
    for (int r = 0; r < 3; ++r) {
        rows.beginRow();
        rows.appendCell("a");
        if (length < 0)
            rows.appendNull();
        else
            rows.appendCell(cell);
        if (r == 0)
            held = rows.bytesHeld();
    }
    QCOMPARE(rows.bytesHeld(), held);
    rows.squeeze();
    QCOMPARE(rows.bytesHeld(), held); // nothing spare: the size was exact
    // The last row is read back to show that filling the store to the brim kept the cell whole. A
    // NULL must come back from utf8() as an empty view.
    QCOMPARE(rows.utf8(2, 1), std::string_view(cell));
}

void TestNativeRead::sameCellsAsQt_data()
{
    QTest::addColumn<Backend>("backend");
    for (const auto& [name, backend] : nativeBackends())
        QTest::newRow(name.constData()) << backend;
}

void TestNativeRead::sameCellsAsQt()
{
    QFETCH(Backend, backend);
    FreshDatabases dbs(backend);
    QVERIFY2(dbs.isReady(), qPrintable(dbs.error()));
    const bool sqlite = backend == Backend::Sqlite;
    QStringList setup = testsupport::insertRows(testsupport::awkwardRows());
    // Types the program's own table does not use, to see what each side makes of them.
    setup << QStringLiteral("DROP TABLE IF EXISTS OTHER");
    // SQLite's columns are declared without types, so values keep the type they are written with:
    // column C holds the number 7 in one row and the text '5' in the other.
    setup << (sqlite ? QStringLiteral("CREATE TABLE OTHER (A, B, C, D)")
                     : QStringLiteral("CREATE TABLE OTHER (A BYTEA, B FLOAT8, C BOOLEAN, D REAL, "
                                      "E TIMESTAMP, F UUID, G INTERVAL)"));
    setup << (sqlite ? QStringLiteral("INSERT INTO OTHER VALUES (x'41e4b8ad', 1e20, 7, 1)")
                     : QStringLiteral("INSERT INTO OTHER VALUES ('\\x41', 1e20, true, 0.1, "
                                      "'2024-05-17 08:30:05.123456', "
                                      "'a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11', '1 day 02:00')"));
    setup << (sqlite ? QStringLiteral("INSERT INTO OTHER VALUES (x'ff41', 0.1, '5', 2)")
                     : QStringLiteral("INSERT INTO OTHER VALUES (NULL, 0.1, false, 'NaN', NULL, "
                                      "NULL, NULL)"));
    if (!sqlite)
        setup << QStringLiteral("INSERT INTO OTHER VALUES ('\\x41e4b8adff', '-Infinity', NULL, "
                                "'Infinity', NULL, NULL, NULL)");
    QString error;
    QVERIFY2(testsupport::execSql(dbs.company(), setup, &error), qPrintable(error));

    // Between them these cover CRLF line breaks, an apostrophe and Chinese text in parameters, a
    // quoted alias, and a '?' inside a literal, which must not be counted as a placeholder: that
    // statement gets one parameter for its one real mark. The condition on 0002 gives the
    // nullText() statement a row to find even if the other half matches none. E, F and G of OTHER
    // are left out here, as Qt's texts for them differ, and are checked at the end.
    const QList<QPair<QString, QVariantList>> statements{
        {QStringLiteral("SELECT RA001,RA002,RA003,RA004,RA005\r\nFROM KXTRA\r\nORDER BY RA001"),
         {}},
        {QStringLiteral("SELECT RA001, RA004 FROM KXTRA WHERE RA002 = ? OR RA003 LIKE ?"),
         {QStringLiteral("T'4"), QStringLiteral("台北%")}},
        {QStringLiteral("SELECT RA001 AS \"Quoted\", '?' FROM KXTRA WHERE RA004 > ?"),
         {QStringLiteral("0")}},
        {QStringLiteral("SELECT RA001 FROM KXTRA WHERE RA003 = ? OR RA001 = ?"),
         {db::Connection::nullText(), QStringLiteral("0002")}},
        {sqlite ? QStringLiteral("SELECT A, B, C FROM OTHER ORDER BY D")
                : QStringLiteral("SELECT A, B, C, D FROM OTHER ORDER BY D"),
         {}},
    };
    for (const auto& [statement, parameters] : statements) {
        const Read qt = readWith(dbs.company(), false, statement, parameters);
        const Read native = readWith(dbs.company(), true, statement, parameters);
        // Equal cells alone would not show which reader produced them, so for PostgreSQL the
        // native function is also called directly and must report Done.
        if (!sqlite) {
            // Read by libpq itself, not passed on to Qt.
            db::Connection connection(QStringLiteral("own"));
            VERIFY_DB(connection.open(dbs.company()), connection);
            db::RowStore rows;
            QStringList columns;
            db::NativeError error;
            QCOMPARE(int(db::selectPostgres(connection.database(), statement, parameters, rows,
                                            columns, error)),
                     int(db::NativeOutcome::Done));
        }
        QVERIFY2(qt.ok, qPrintable(qt.error + QStringLiteral(" in: ") + statement));
        QVERIFY2(native.ok, qPrintable(native.error + QStringLiteral(" in: ") + statement));
        QCOMPARE(native.columns, qt.columns);
        QCOMPARE(native.cells, qt.cells);
        // Two empty results would compare equal and prove nothing.
        QVERIFY2(!qt.cells.isEmpty(), qPrintable(statement));
    }
    // The exact decimal texts the grid must show.
    const Read main =
        readWith(dbs.company(), true, QStringLiteral("SELECT RA004 FROM KXTRA ORDER BY RA001"));
    // PostgreSQL keeps the trailing zero of 12.50, while SQLite gives the number back as 12.5.
    const QStringList prices =
        sqlite ? QStringList{QStringLiteral("12.5"), QStringLiteral("-3"), QStringLiteral("0.25"),
                             QStringLiteral("100"), QStringLiteral("<null>")}
               : QStringList{QStringLiteral("12.50"), QStringLiteral("-3"), QStringLiteral("0.25"),
                             QStringLiteral("100"), QStringLiteral("<null>")};
    QCOMPARE(main.cells, prices);
    if (sqlite)
        return;
    // Types Qt makes values of its own of (cutting times to milliseconds) read as the server
    // writes them.
    const Read others = readWith(dbs.company(), true,
                                 QStringLiteral("SELECT E, F, G FROM OTHER ORDER BY D LIMIT 1"));
    // PostgreSQL sorts NaN above Infinity, so the row with 0.1 in D comes first, and that is the
    // one row with E, F and G filled in.
    QVERIFY2(others.ok, qPrintable(others.error));
    QCOMPARE(others.cells, QStringList({QStringLiteral("2024-05-17 08:30:05.123456"),
                                        QStringLiteral("a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11"),
                                        QStringLiteral("1 day 02:00:00")}));
}

void TestNativeRead::sameErrorsAsQt_data()
{
    QTest::addColumn<Backend>("backend");
    QTest::addColumn<QString>("statement");
    QTest::addColumn<int>("parameters");
    for (const auto& [name, backend] : nativeBackends()) {
        QTest::newRow(name + " missing table")
            << backend << QStringLiteral("SELECT RA001 FROM NOSUCHTABLE") << 0;
        QTest::newRow(name + " bad column")
            << backend << QStringLiteral("SELECT RA009 FROM KXTRA") << 0;
        QTest::newRow(name + " syntax error")
            << backend << QStringLiteral("SELEC RA001 FROM KXTRA") << 0;
        // SQLite takes any text as a number.
        if (backend != Backend::Sqlite)
            QTest::newRow(name + " bad parameter")
                << backend << QStringLiteral("SELECT RA001 FROM KXTRA WHERE RA004 = ? + 1") << 1;
    }
}

void TestNativeRead::sameErrorsAsQt()
{
    QFETCH(Backend, backend);
    QFETCH(QString, statement);
    QFETCH(int, parameters);
    FreshDatabases dbs(backend);
    QVERIFY2(dbs.isReady(), qPrintable(dbs.error()));
    // Round brackets matter: they make a list of `parameters` copies of "x", empty for 0, where
    // braces would make a list of two items. As "x" is no number, the "bad parameter" statement
    // must fail.
    const QVariantList values(parameters, QStringLiteral("x"));
    const Read qt = readWith(dbs.company(), false, statement, values);
    const Read native = readWith(dbs.company(), true, statement, values);
    QVERIFY(!qt.ok);
    QVERIFY(!native.ok);
    // PostgreSQL quotes the statement it was sent after the message; Qt wraps it in PREPARE.
    QCOMPARE(native.error.section(u'\n', 0, 0), qt.error.section(u'\n', 0, 0));
    // The lines between the first and the last may hold the quoted statement, which differs
    // between the two readers, so they are not compared.
    QCOMPARE(native.error.section(u'\n', -1), qt.error.section(u'\n', -1));
    // Only Qt's own reader sends the statement as PREPARE: shows the native one ran.
    QVERIFY2(!native.error.contains(QStringLiteral("PREPARE")), qPrintable(native.error));
}

void TestNativeRead::sameWriteOutcomesAsQt_data()
{
    QTest::addColumn<Backend>("backend");
    QTest::addColumn<QString>("statement");
    QTest::addColumn<QVariantList>("parameters");
    QTest::addColumn<int>("outcome");
    using W = db::Connection::WriteResult;
    // Over ODBC too: the program writes on its own statement there as well.
    for (const auto& [name, backend] : testsupport::availableBackends()) {
        const QString insert = QStringLiteral("INSERT INTO KXTRA (RA001, RA003) VALUES (?, ?)");
        // Qt binds FreeTDS's text narrow, in the database's code page: Chinese only where
        // that is a Chinese one.
        const bool narrow = backend == Backend::SqlServer;
        QTest::newRow(name + " insert")
            << backend << insert
            << QVariantList{QStringLiteral("0009"),
                            narrow ? QStringLiteral("new") : QStringLiteral("新")}
            << int(W::Done);
        // 0001 is one of the two rows the test puts in before each write, so the key is already
        // taken; 0009 above is free.
        QTest::newRow(name + " duplicate key")
            << backend << insert
            << QVariantList{QStringLiteral("0001"),
                            narrow ? QStringLiteral("dup") : QStringLiteral("重")}
            << int(W::Failed);
        QTest::newRow(name + " no such row")
            << backend << QStringLiteral("UPDATE KXTRA SET RA003 = ? WHERE RA001 = ?")
            << QVariantList{QStringLiteral("x"), QStringLiteral("0404")} << int(W::NoSuchRow);
        // No row has the key 0404, so the condition matches both 0001 and 0002. Changing two rows
        // is expected to give the same outcome as changing none.
        QTest::newRow(name + " two rows")
            << backend << QStringLiteral("UPDATE KXTRA SET RA003 = ? WHERE RA001 <> ?")
            << QVariantList{QStringLiteral("x"), QStringLiteral("0404")} << int(W::NoSuchRow);
    }
}

// Does the write once through Qt and once natively from the same starting rows, then compares what
// was stored and the error texts. The bool indexes both arrays: 0 is Qt's result, 1 the native
// one.
void TestNativeRead::sameWriteOutcomesAsQt()
{
    QFETCH(Backend, backend);
    QFETCH(QString, statement);
    QFETCH(QVariantList, parameters);
    QFETCH(int, outcome);
    FreshDatabases dbs(backend);
    QVERIFY2(dbs.isReady(), qPrintable(dbs.error()));
    const QStringList setup = testsupport::insertRows(
        {{.serial = "0001", .name = "a"}, {.serial = "0002", .name = "b"}});
    const QString everything = QStringLiteral("SELECT RA001, RA003 FROM KXTRA ORDER BY RA001");
    QString errors[2];
    QStringList stored[2];
    for (bool native : {false, true}) {
        // Without this reset the second pass would meet the first one's rows, and the insert of
        // 0009 would fail as a duplicate.
        QVERIFY(testsupport::execSql(dbs.company(), {QStringLiteral("DELETE FROM KXTRA")}));
        QVERIFY(testsupport::execSql(dbs.company(), setup));
        db::Connection connection(QStringLiteral("write"));
        VERIFY_DB(connection.open(dbs.company()), connection);
        connection.setNativeAccess(native);
        QCOMPARE(int(connection.writeOneRow(statement, parameters)), outcome);
        errors[native] = connection.lastError();
        // The transaction is over either way: a later statement sees the committed state.
        db::RowStore rows;
        QStringList columns;
        // PostgreSQL refuses further statements in a failed transaction until it is rolled back,
        // so this select on the same connection would fail if the write had left one open.
        VERIFY_DB(connection.select(everything, {}, rows, columns), connection);
        // querySql gets the connection's parameters, not the connection, so it shows what others
        // can see of the write.
        stored[native] = testsupport::querySql(dbs.company(), everything);
    }
    QCOMPARE(stored[1], stored[0]);
    QCOMPARE(errors[1].section(u'\n', 0, 0), errors[0].section(u'\n', 0, 0));
    QCOMPARE(errors[1].section(u'\n', -1), errors[0].section(u'\n', -1));
}

void TestNativeRead::socketNumberPast1024()
{
#ifndef Q_OS_UNIX
    QSKIP("takes file descriptor numbers, which are POSIX's");
#else
    // With KXTRM_REQUIRE_PG set, the test goes on to the isReady() check instead of skipping.
    if (!testsupport::postgresConfigured() && qEnvironmentVariableIsEmpty("KXTRM_REQUIRE_PG"))
        QSKIP("needs the PostgreSQL test server (KXTRM_TEST_PG_*)");
    FreshDatabases dbs(Backend::Postgres);
    QVERIFY2(dbs.isReady(), qPrintable(dbs.error()));
    // A program with many files open: the connection's socket lands past what select() takes.
    const LowNumbersTaken taken(1030);
    // The numbers have to be taken before the connection opens, because a socket gets its number
    // at that moment, and after FreshDatabases has done its own setup.
    if (!taken.ok())
        QSKIP("the limit of open files cannot be raised that far here");
    db::ConnectionParams params = dbs.company();
    params.commandTimeout = 1;
    db::Connection connection(QStringLiteral("high"));
    VERIFY_DB(connection.open(params), connection);
    // Makes sure the rest really runs on a high number; with a low one the test would pass without
    // testing anything.
    QCOMPARE_GE(socketOf(connection), 1030);

    QCOMPARE(
        connection.writeOneRow(QStringLiteral("INSERT INTO KXTRA (RA001, RA003) VALUES (?, ?)"),
                               {QStringLiteral("0001"), QStringLiteral("高編號")}),
        db::Connection::WriteResult::Done);
    db::RowStore rows;
    QStringList columns;
    VERIFY_DB(
        connection.select(QStringLiteral("SELECT RA001, RA003 FROM KXTRA"), {}, rows, columns),
        connection);
    // Comes before the cell is read, since a failed QCOMPARE returns and row 0 is then not
    // touched.
    QCOMPARE(rows.rowCount(), 1);
    QCOMPARE(rows.text(0, 1), QStringLiteral("高編號"));

    // The time limit is kept on that socket as well.
    QElapsedTimer clock;
    clock.start();
    QVERIFY(!connection.select(QStringLiteral("SELECT CAST(pg_sleep(30) AS TEXT)"), {}, rows,
                               columns));
    QCOMPARE(connection.lastFailure(), db::Connection::Failure::TimedOut);
    // The server would sleep for 30 seconds, so returning within 20 shows that the wait was cut
    // short and not sat through.
    QCOMPARE_LT(clock.elapsed(), 20000);
#endif
}

// The tests need no window system, so a QCoreApplication is enough. The moc output is included
// below because the Q_OBJECT class is defined in a source file and not in a header.
QTEST_GUILESS_MAIN(TestNativeRead)
#include "tst_nativeread.moc"
