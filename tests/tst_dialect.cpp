/*
 * Compares the SQL and the ODBC connection strings that the db code builds with exact expected
 * texts, without connecting to a database. A Dialect is made for a provider and returns statement
 * text, in the case of row writes together with the values to bind and the column each belongs to.
 * The SQL Server texts are pinned first and serve as the reference for the other products. Names
 * that go into SQL as text are tested with both accepted and refused input. The last test differs
 * in that it asks the installed ODBC driver manager, pointed at a temporary driver list through
 * environment variables.
 */
#include "db/Dialect.h"
#include "db/OdbcConnectionString.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using db::Dialect;
using db::Provider;

class TestDialect : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void sqlServerStatementsAreTheProgramsOwn();
    void sqlServerSerialStatementsAreHeld();
    void otherProductsReturnTheSameColumns_data();
    void otherProductsReturnTheSameColumns();
    void filterAcceptsOnlyKnownColumnsAndOperators_data();
    void filterAcceptsOnlyKnownColumnsAndOperators();
    void rowWritesBindEveryKeyAsTheMatchTakesIt_data();
    void rowWritesBindEveryKeyAsTheMatchTakesIt();
    void catalogQueriesTakeOnlyNamesAndRights_data();
    void catalogQueriesTakeOnlyNamesAndRights();
    void odbcConnectionStrings_data();
    void odbcConnectionStrings();
    void installedOdbcDriversAreNamedWhole();
};

void TestDialect::sqlServerStatementsAreTheProgramsOwn()
{
    // Spacing is part of the comparison: the CRLF line ends, the blank at the end of
    // serialLookup() and the two blanks before the line end in fieldList(). Tidying the SQL in
    // Dialect fails this test.
    const Dialect d(Provider::SqlServer);
    QCOMPARE(
        d.mainList(),
        QStringLiteral("SELECT RA001,RA002,RA003,RA004,RA005\r\nFROM KXTRA\r\nORDER BY RA001"));
    QCOMPARE(d.serialLookup(),
             QStringLiteral("SELECT RA001,RA002,RA003,RA004,RA005 FROM KXTRA ORDER BY RA001 "));
    QCOMPARE(d.fieldList(), QStringLiteral("SELECT ITEM=LTRIM(RTRIM(MD003)) +' '+ MD004  \r\n"
                                           "FROM dbo.ADMMD WHERE MD001='KXTRA'"));
    // Column and operator become part of the text, while the value to compare with stays a
    // placeholder to be bound.
    QCOMPARE(d.filteredList(QStringLiteral("RA002"), QStringLiteral("LIKE")).value(),
             QStringLiteral("SELECT RA001,RA002,RA003,RA004,RA005\r\nFROM KXTRA\r\n"
                            "WHERE RA002 LIKE ?"));
}

void TestDialect::sqlServerSerialStatementsAreHeld()
{
    // The numbering's look-up and a serial range, as SQL Server is sent them.
    const Dialect d(Provider::SqlServer);
    // Fetches the rows with a NULL serial, the highest regular serial and the irregular ones.
    // Irregular means characters outside blank to tilde, blanks at either end, or pure digits that
    // are shorter than 4 or longer than 4 with a leading zero: 0007 and 12345 are regular, 7 and
    // 00012 are not. Ordering by length before text puts 10000 above 9999. DATALENGTH is needed
    // because LEN ignores trailing blanks, and the binary collation makes the character ranges go
    // by code instead of by language rules.
    QCOMPARE(d.lastSerialCandidates(),
             QStringLiteral(
                 "SELECT RA001,RA002,RA003,RA004,RA005 FROM KXTRA WHERE RA001 IS NULL OR RA001 "
                 "IN (SELECT RA001 FROM (SELECT TOP 1 RA001 FROM KXTRA WHERE NOT (RA001 IS NULL "
                 "OR RA001 COLLATE Latin1_General_BIN2 LIKE '%[^ -~]%' OR "
                 "DATALENGTH(LTRIM(RA001)) <> DATALENGTH(RA001) OR DATALENGTH(RTRIM(RA001)) <> "
                 "DATALENGTH(RA001) OR (RA001 COLLATE Latin1_General_BIN2 NOT LIKE '%[^0-9]%' "
                 "AND (LEN(RA001) < 4 OR (LEN(RA001) > 4 AND RA001 LIKE '0%')))) ORDER BY "
                 "LEN(RA001) DESC, RA001 COLLATE Latin1_General_BIN2 DESC) last_serial UNION ALL "
                 "SELECT RA001 FROM KXTRA WHERE RA001 IS NULL OR RA001 COLLATE "
                 "Latin1_General_BIN2 LIKE '%[^ -~]%' OR DATALENGTH(LTRIM(RA001)) <> "
                 "DATALENGTH(RA001) OR DATALENGTH(RTRIM(RA001)) <> DATALENGTH(RA001) OR (RA001 "
                 "COLLATE Latin1_General_BIN2 NOT LIKE '%[^0-9]%' AND (LEN(RA001) < 4 OR "
                 "(LEN(RA001) > 4 AND RA001 LIKE '0%'))))"));
    // Compares serials through a sort key: a five-digit length followed by the text. Digits lose
    // their leading zeros and are padded back to at least four, so 7 and 0007 both give 000040007,
    // while 12345 gives 0000512345. As text, 000049999 then sorts before 0000510000, just as the
    // numbers do. Other text keeps its own length, so A12 gives 00003A12. The added '.' lets
    // PATINDEX find a position in a serial of zeros alone. The bound value has to be in the same
    // form for the comparison to mean anything.
    QCOMPARE(d.serialRangeList(QStringLiteral(">=")).value(),
             QStringLiteral(
                 "SELECT RA001,RA002,RA003,RA004,RA005\r\nFROM KXTRA\r\nWHERE (CASE WHEN "
                 "LTRIM(RTRIM(RA001)) = '' OR LTRIM(RTRIM(RA001)) COLLATE Latin1_General_BIN2 "
                 "LIKE '%[^0-9]%' THEN RIGHT('00000' + CAST(LEN(LTRIM(RTRIM(RA001))) AS "
                 "VARCHAR(5)), 5) + LTRIM(RTRIM(RA001)) WHEN PATINDEX('%[^0]%', "
                 "LTRIM(RTRIM(RA001)) + '.') > LEN(LTRIM(RTRIM(RA001))) - 3 THEN '00004' + "
                 "RIGHT('0000' + SUBSTRING(LTRIM(RTRIM(RA001)), PATINDEX('%[^0]%', "
                 "LTRIM(RTRIM(RA001)) + '.'), LEN(LTRIM(RTRIM(RA001)))), 4) ELSE RIGHT('00000' + "
                 "CAST(LEN(LTRIM(RTRIM(RA001))) - PATINDEX('%[^0]%', LTRIM(RTRIM(RA001)) + '.') "
                 "+ 1 AS VARCHAR(5)), 5) + SUBSTRING(LTRIM(RTRIM(RA001)), PATINDEX('%[^0]%', "
                 "LTRIM(RTRIM(RA001)) + '.'), LEN(LTRIM(RTRIM(RA001)))) END) COLLATE "
                 "Latin1_General_BIN2 >= ?"));
}

void TestDialect::otherProductsReturnTheSameColumns_data()
{
    QTest::addColumn<Provider>("provider");
    QTest::addColumn<QString>("fieldList");
    // The form ITEM=expression and joining text with + belong to SQL Server, so the other products
    // use AS and || for the same column name.
    QTest::newRow("postgres") << Provider::PostgreSql
                              << QStringLiteral("SELECT LTRIM(RTRIM(MD003)) || ' ' || MD004 AS "
                                                "ITEM\r\nFROM dbo.ADMMD WHERE MD001='KXTRA'");
    // SQLite gets the table without the dbo schema.
    QTest::newRow("sqlite") << Provider::Sqlite
                            << QStringLiteral("SELECT LTRIM(RTRIM(MD003)) || ' ' || MD004 AS "
                                              "ITEM\r\nFROM ADMMD WHERE MD001='KXTRA'");
}

void TestDialect::otherProductsReturnTheSameColumns()
{
    QFETCH(Provider, provider);
    const Dialect d(provider);
    // These two statements must be identical for the products, so they are compared with the SQL
    // Server dialect, whose text sqlServerStatementsAreTheProgramsOwn() pins.
    QCOMPARE(d.mainList(), Dialect(Provider::SqlServer).mainList());
    QCOMPARE(d.serialLookup(), Dialect(Provider::SqlServer).serialLookup());
    QTEST(d.fieldList(), "fieldList");
}

void TestDialect::filterAcceptsOnlyKnownColumnsAndOperators_data()
{
    QTest::addColumn<QString>("column");
    QTest::addColumn<QString>("op");
    QTest::addColumn<bool>("accepted");
    // The accepted rows come from Dialect's own lists, so a column or operator added there is
    // tested without a change here. Columns are paired with "=", operators with RA004.
    for (const QString& column : Dialect::filterColumns())
        QTest::newRow(qPrintable(column)) << column << "=" << true;
    for (const QString& op : Dialect::filterOperators())
        QTest::newRow(qPrintable(op)) << "RA004" << op << true;
    QTest::newRow("empty column") << ""
                                  << "=" << false;
    QTest::newRow("empty operator") << "RA001"
                                    << "" << false;
    QTest::newRow("unknown column") << "RA006"
                                    << "=" << false;
    // The match is exact, even though a database may accept the name in lower case.
    QTest::newRow("lower case") << "ra001"
                                << "=" << false;
    // A column or operator cannot be bound as a parameter, so matching it against the lists is
    // what keeps other SQL out of the statement.
    QTest::newRow("injected column") << "RA001=RA001 OR 1"
                                     << "=" << false;
    QTest::newRow("injected operator") << "RA001"
                                       << "= '' OR 1 =" << false;
    QTest::newRow("comment operator") << "RA001"
                                      << "--" << false;
}

void TestDialect::filterAcceptsOnlyKnownColumnsAndOperators()
{
    QFETCH(QString, column);
    QFETCH(QString, op);
    // Acceptance must not depend on the product, so each row runs against the three dialects.
    for (Provider p : {Provider::SqlServer, Provider::PostgreSql, Provider::Sqlite})
        QTEST(Dialect(p).filteredList(column, op).has_value(), "accepted");
}

namespace {

// Parameters as text, "<null>" for a NULL text.
QStringList parameterTexts(const db::BoundStatement& statement)
{
    // In Qt 6 a QVariant is null when it has a type but no value; holding a null QString does not
    // make it so. "<null>" therefore stands for a NULL that still carries the text type, and a
    // QVariant without a type shows up as "<not text>".
    QStringList texts;
    for (const QVariant& value : statement.parameters) {
        if (value.typeId() != QMetaType::QString)
            texts << QStringLiteral("<not text>");
        else
            texts << (value.isNull() ? QStringLiteral("<null>") : value.toString());
    }
    return texts;
}

} // namespace

void TestDialect::rowWritesBindEveryKeyAsTheMatchTakesIt_data()
{
    QTest::addColumn<Provider>("provider");
    QTest::addColumn<QString>("where");
    QTest::addColumn<QStringList>("key"); // parameters of the original values
    // For each placeholder in the WHERE part, the index in the column list of the column whose
    // value it takes.
    QTest::addColumn<QList<int>>("keyColumns");
    const QStringList single{"1", "<null>", "x"};
    // The SQL Server match names each column's value twice, so each is bound twice in a row.
    const QStringList doubled{"1", "1", "<null>", "<null>", "x", "x"};
    // In SQL, RA002 = NULL is not true even for a row where RA002 is NULL. The second half of each
    // condition catches that case; without it a row with a NULL could not be found again.
    QTest::newRow("sql server")
        << Provider::SqlServer
        << "(RA001 = ? OR (RA001 IS NULL AND ? IS NULL)) AND (RA002 = ? OR (RA002 IS NULL AND ? "
           "IS NULL)) AND (RA003 = ? OR (RA003 IS NULL AND ? IS NULL))"
        << doubled << QList<int>{0, 0, 1, 1, 2, 2};
    // PostgreSQL and SQLite have an operator that treats two NULLs as equal, so one placeholder
    // per column is enough.
    QTest::newRow("postgres") << Provider::PostgreSql
                              << "RA001 IS NOT DISTINCT FROM ? AND RA002 IS NOT DISTINCT FROM ? "
                                 "AND RA003 IS NOT DISTINCT FROM ?"
                              << single << QList<int>{0, 1, 2};
    QTest::newRow("sqlite") << Provider::Sqlite << "RA001 IS ? AND RA002 IS ? AND RA003 IS ?"
                            << single << QList<int>{0, 1, 2};
}

void TestDialect::rowWritesBindEveryKeyAsTheMatchTakesIt()
{
    QFETCH(Provider, provider);
    QFETCH(QString, where);
    QFETCH(QStringList, key);
    QFETCH(QList<int>, keyColumns);
    const Dialect d(provider);
    const QString table = QStringLiteral("KXTRA");
    const QStringList columns{"RA001", "RA002", "RA003"};
    // The two rows cover the kinds of change: RA001 stays the same, RA002 goes from NULL to a
    // text, and RA003 goes from a text to NULL.
    const db::RowValues original{QStringLiteral("1"), std::nullopt, QStringLiteral("x")};
    const db::RowValues changed{QStringLiteral("1"), QStringLiteral("b"), std::nullopt};
    const std::vector<int> keyAt(keyColumns.begin(), keyColumns.end());

    // Inserts and updates give back the row as the table holds it.
    const bool output = provider == Provider::SqlServer;
    // SQL Server returns the written row through OUTPUT, which stands before VALUES or WHERE,
    // while the others use RETURNING at the end. One of the two strings is therefore empty, and
    // the expected texts below can include both.
    const QString returning = output ? QString() : QStringLiteral(" RETURNING RA001,RA002,RA003");
    const QString outputClause =
        output ? QStringLiteral(" OUTPUT INSERTED.RA001,INSERTED.RA002,INSERTED.RA003")
               : QString();
    const db::BoundStatement insert = d.insertStatement(table, columns, changed);
    QCOMPARE(insert.text, QStringLiteral("INSERT INTO KXTRA (RA001,RA002,RA003)") + outputClause +
                              QStringLiteral(" VALUES (?,?,?)") + returning);
    QVERIFY(insert.readsBack);
    // plainText is the same statement without the clause that returns the row.
    QCOMPARE(insert.plainText,
             QStringLiteral("INSERT INTO KXTRA (RA001,RA002,RA003) VALUES (?,?,?)"));
    QCOMPARE(parameterTexts(insert), (QStringList{"1", "b", "<null>"}));
    QCOMPARE(insert.parameterColumns, (std::vector<int>{0, 1, 2}));

    // Only the changed columns are set; the row is found by every original value.
    const db::BoundStatement update = d.updateStatement(table, columns, original, changed);
    QCOMPARE(update.text, QStringLiteral("UPDATE KXTRA SET RA002 = ?, RA003 = ?") + outputClause +
                              QStringLiteral(" WHERE ") + where + returning);
    QCOMPARE(update.plainText,
             QStringLiteral("UPDATE KXTRA SET RA002 = ?, RA003 = ? WHERE ") + where);
    // The new values come before the key values because SET stands before WHERE. For SQL Server
    // the bound list is b, NULL, 1, 1, NULL, NULL, x, x.
    QCOMPARE(parameterTexts(update), (QStringList{"b", "<null>"} + key));
    // RA002 and RA003 are the changed columns, at index 1 and 2. With the SQL Server key the full
    // list is 1, 2, 0, 0, 1, 1, 2, 2.
    std::vector<int> updateColumns{1, 2};
    updateColumns.insert(updateColumns.end(), keyAt.begin(), keyAt.end());
    QCOMPARE(update.parameterColumns, updateColumns);
    // Without a difference there is nothing to set, and the result is an empty text instead of an
    // UPDATE with no assignments. A caller has to check for that before running it.
    QVERIFY(d.updateStatement(table, columns, original, original).text.isEmpty());

    const db::BoundStatement remove = d.deleteStatement(table, columns, original);
    // A delete has no row to give back, so its text carries neither OUTPUT nor RETURNING.
    QCOMPARE(remove.text, QStringLiteral("DELETE FROM KXTRA WHERE ") + where);
    QCOMPARE(parameterTexts(remove), key);
    QCOMPARE(remove.parameterColumns, keyAt);

    // Uses the same match as update and delete, so the count tells how many rows those would
    // touch.
    const db::BoundStatement count = d.countStatement(table, columns, original);
    QCOMPARE(count.text, QStringLiteral("SELECT COUNT(*) FROM KXTRA WHERE ") + where);
    QCOMPARE(parameterTexts(count), key);
    // The texts the benchmark's reference runs are the same.
    QCOMPARE(insert.plainText, d.insertRow(table, columns));
    // deleteRow() gets no values, so the WHERE text must not depend on which of them are NULL.
    // Writing IS NULL just for the missing ones would break this.
    QCOMPARE(remove.text, d.deleteRow(table, columns));
}

void TestDialect::catalogQueriesTakeOnlyNamesAndRights_data()
{
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("name"); // a column, or a right
    QTest::addColumn<bool>("accepted");
    QTest::newRow("plain") << "KXTRA"
                           << "RA001" << true;
    QTest::newRow("schema and table") << "dbo.ADMMD"
                                      << "SELECT" << true;
    QTest::newRow("quote in table") << "KXTRA'); DROP TABLE KXTRA; --"
                                    << "RA001" << false;
    QTest::newRow("quote in column") << "KXTRA"
                                     << "RA001'" << false;
    // A schema and a table are the most a name may have.
    QTest::newRow("three parts") << "a.b.c"
                                 << "RA001" << false;
    QTest::newRow("empty table") << ""
                                 << "RA001" << false;
    // ALTER is a plain word, so it is refused for not being one of the rights, not for its
    // characters.
    QTest::newRow("other right") << "KXTRA"
                                 << "ALTER" << false;
}

// The site check's catalog statements carry their names as text; nothing but plain names and
// the four rights gets in.
void TestDialect::catalogQueriesTakeOnlyNamesAndRights()
{
    QFETCH(QString, table);
    QFETCH(QString, name);
    QFETCH(bool, accepted);
    for (const Provider p : {Provider::SqlServer, Provider::PostgreSql, Provider::Sqlite}) {
        const Dialect d(p);
        // The data has one column for both kinds of name, so the kind is told from the text:
        // SELECT and ALTER are upper case and do not begin with RA, while RA001 and RA001' count
        // as columns. A new row has to fit this rule or it tests the wrong query.
        const bool isRight = name == name.toUpper() && !name.startsWith(QLatin1String("RA"));
        const QString statement =
            isRight ? d.tableRightQuery(table, name) : d.uniqueColumnQuery(table, name);
        // These queries report a refusal as an empty string, unlike filteredList(), which returns
        // no value.
        QCOMPARE(!statement.isEmpty(), accepted);
        if (!isRight)
            QCOMPARE(!d.numericScaleQuery(table, name).isEmpty(), accepted);
        // For SQLite the statement just has to be non-empty. A name such as dbo.ADMMD need not
        // appear there in full, as SQLite gets its tables without the schema in fieldList() too.
        if (accepted && p != Provider::Sqlite)
            QVERIFY2(statement.contains(table), qPrintable(statement));
    }
}

void TestDialect::odbcConnectionStrings_data()
{
    QTest::addColumn<QString>("driver");
    QTest::addColumn<QString>("server");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("expected"); // empty: refused
    QTest::addColumn<bool>("windowsSignIn");

    const QString ms18 = QStringLiteral("ODBC Driver 18 for SQL Server");
    // A server without a port gets the default 1433, which FreeTDS takes as a separate Port entry.
    QTest::newRow("freetds plain") << "FreeTDS"
                                   << "db1"
                                   << "secret"
                                   << "DRIVER={FreeTDS};SERVER={db1};Port={1433};DATABASE={A01};"
                                      "APP=kxtrm;UID={sa};PWD={secret};"
                                      "TDS_Version=7.4;ClientCharset=UTF-8;Timeout=30"
                                   << false;
    // The comma splits the server into SERVER and Port. The password goes into the braces
    // unchanged, since its } is followed by an e and so does not look like the end of the value.
    QTest::newRow("freetds port and odd password")
        << "FreeTDS"
        << "db1,14330"
        << "a;b=c{d}e"
        << "DRIVER={FreeTDS};SERVER={db1};Port={14330};DATABASE={A01};APP=kxtrm;UID={sa};"
           "PWD={a;b=c{d}e};TDS_Version=7.4;ClientCharset=UTF-8;Timeout=30"
        << false;
    // With a named instance no Port is written, because the instance name is what leads to the
    // port.
    QTest::newRow("freetds named instance")
        << "FreeTDS"
        << "db1\\SQLEXPRESS"
        << "x"
        << "DRIVER={FreeTDS};SERVER={db1\\SQLEXPRESS};DATABASE={A01};APP=kxtrm;UID={sa};PWD={x};"
           "TDS_Version=7.4;ClientCharset=UTF-8;Timeout=30"
        << false;
    // Inside the password, }; would read as the end of the braced value, and the rest as further
    // settings. The FreeTDS form does not double the brace, so such a password is refused.
    QTest::newRow("freetds refuses }; in password") << "FreeTDS"
                                                    << "db1"
                                                    << "a};b"
                                                    << "" << false;
    // A } at the end would stand right before the closing brace, which makes the end of the value
    // ambiguous, so it is refused too.
    QTest::newRow("freetds refuses trailing }") << "FreeTDS"
                                                << "db1"
                                                << "ab}"
                                                << "" << false;
    // For the Microsoft driver each } in the value is doubled: a};b} becomes a}};b}}, and the
    // closing brace makes three at the end. This driver also takes the port within SERVER, after a
    // comma.
    QTest::newRow("microsoft doubles }")
        << ms18 << "db1"
        << "a};b}"
        << "DRIVER={ODBC Driver 18 for SQL Server};SERVER={tcp:db1,1433};DATABASE={A01};APP=kxtrm;"
           "UID={sa};PWD={a}};b}}}"
        << false;
    QTest::newRow("microsoft port and instance")
        << ms18 << "db1\\INST"
        << "p"
        << "DRIVER={ODBC Driver 18 for SQL "
           "Server};SERVER={db1\\INST};DATABASE={A01};APP=kxtrm;UID={sa};"
           "PWD={p}"
        << false;
    // Windows sign-in sends neither the user nor a password stored for the server.
    QTest::newRow("freetds Windows sign-in") << "FreeTDS"
                                             << "db1"
                                             << "stored"
                                             << "DRIVER={FreeTDS};SERVER={db1};Port={1433};"
                                                "DATABASE={A01};APP=kxtrm;Trusted_Connection=Yes;"
                                                "TDS_Version=7.4;ClientCharset=UTF-8;Timeout=30"
                                             << true;
    QTest::newRow("microsoft Windows sign-in")
        << ms18 << "db1\\INST"
        << "stored"
        << "DRIVER={ODBC Driver 18 for SQL Server};SERVER={db1\\INST};DATABASE={A01};APP=kxtrm;"
           "Trusted_Connection=Yes"
        << true;
    // The length 3 is given because fromUtf16() would otherwise stop at the NUL and yield just
    // "a", which is a valid password.
    QTest::newRow("NUL refused") << ms18 << "db1" << QString::fromUtf16(u"a\0b", 3) << "" << false;
}

void TestDialect::odbcConnectionStrings()
{
    QFETCH(QString, driver);
    QFETCH(QString, server);
    QFETCH(QString, password);
    QFETCH(QString, expected);
    QFETCH(bool, windowsSignIn);
    db::ConnectionParams p;
    p.server = server;
    p.catalog = QStringLiteral("A01");
    p.user = QStringLiteral("sa");
    p.password = password;
    p.integratedSecurity = windowsSignIn;
    QString error;
    const QString built = db::odbcConnectionString(p, driver, &error);
    QCOMPARE(built, expected);
    // Either a string or an error message comes back, so a refusal is not left without an
    // explanation.
    QCOMPARE(error.isEmpty(), !expected.isEmpty());
    // The message may be shown or logged, so it must not repeat the password. Rows need a
    // non-empty password, because contains() is true for an empty text and would fail this check.
    QVERIFY(!error.contains(password));
}

void TestDialect::installedOdbcDriversAreNamedWhole()
{
#ifdef Q_OS_WIN
    QSKIP("Windows lists its ODBC drivers in the registry");
#else
    // unixODBC reads the driver list from $ODBCSYSINI/$ODBCINSTINI; a long name before a short
    // one shows a length taken in the wrong unit.
    QTemporaryDir folder;
    QFile ini(folder.filePath(QStringLiteral("odbcinst.ini")));
    QVERIFY(ini.open(QIODevice::WriteOnly));
    // The library paths need not exist, as listing the drivers reads their names without loading
    // them.
    ini.write("[kxtrm driver with a rather long name]\nDriver=/nonexistent/long.so\n\n"
              "[kxtrm short]\nDriver=/nonexistent/short.so\n");
    // Closing writes the buffered text to disk before the driver manager reads the file.
    ini.close();
    // qgetenv() returns a null array for a variable that is not set and an empty one for a
    // variable set to nothing. restore() relies on that difference to unset the first and put back
    // the second.
    const QByteArray oldFolder = qgetenv("ODBCSYSINI");
    const QByteArray oldFile = qgetenv("ODBCINSTINI");
    qputenv("ODBCSYSINI", QFile::encodeName(folder.path()));
    qputenv("ODBCINSTINI", "odbcinst.ini");
    const QStringList drivers = db::installedOdbcDrivers();
    const auto restore = [](const char* name, const QByteArray& old) {
        old.isNull() ? qunsetenv(name) : qputenv(name, old);
    };
    // Restored before the comparison, because a failing QCOMPARE returns at once and would leave
    // the variables pointing to the deleted folder.
    restore("ODBCSYSINI", oldFolder);
    restore("ODBCINSTINI", oldFile);
    QCOMPARE(drivers, QStringList({QStringLiteral("kxtrm driver with a rather long name"),
                                   QStringLiteral("kxtrm short")}));
#endif
}

// Runs with a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestDialect)
#include "tst_dialect.moc"
