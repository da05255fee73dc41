/*
 * Runs db::createEmbeddedDatabases() and db::Connection against real SQLite files in a temporary
 * folder made anew for each test. The first test creates the company and system databases, reads
 * both, stores a row, then creates again and expects the row to survive. The other two cover a
 * file that holds no database and a file that does not exist, where opening has to fail without
 * changing the folder's contents.
 */
#include "db/Connection.h"
#include "db/RecordList.h"
#include "db/Schema.h"
#include "tests/support/KxtraRows.h"
#include "tests/support/TestDb.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

class TestSchema : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void embeddedDefaultIsCreatedOnce();
    void existingFileIsNeverReplaced();
    void missingFileIsNotCreatedByConnecting();
};

void TestSchema::embeddedDefaultIsCreatedOnce()
{
    QTemporaryDir dir;
    // Neither level of this path exists yet, so the call has to make the folders as well as the
    // files.
    const QString folder = dir.filePath(QStringLiteral("nested/data"));
    QString error;
    QVERIFY2(db::createEmbeddedDatabases(folder, QStringLiteral("A01"), QStringLiteral("REDOZO"),
                                         &error),
             qPrintable(error));
    db::ConnectionParams company;
    company.provider = db::Provider::Sqlite;
    company.server = folder;
    company.catalog = QStringLiteral("A01");
    // Both databases share provider and folder; the catalog alone picks the file, A01.db or
    // REDOZO.db.
    db::ConnectionParams system = company;
    system.catalog = QStringLiteral("REDOZO");

    QCOMPARE(testsupport::querySql(company, QStringLiteral("SELECT count(*) FROM KXTRA")),
             QStringList{QStringLiteral("0")});
    {
        // The block closes the system database before the second creation. The list is declared
        // after the connection it points to, so it is destroyed first.
        db::Connection connection(QStringLiteral("system"));
        VERIFY_DB(connection.open(system), connection);
        db::RecordList fields;
        fields.setConnection(&connection);
        fields.setStatement(connection.dialect().fieldList());
        VERIFY_DB(fields.open(), fields);
        QStringList items;
        for (qsizetype r = 0; r < fields.rowCount(); ++r)
            items << fields.text(r, 0);
        // Sorted here so that the comparison does not depend on the order the statement returns.
        items.sort();
        QCOMPARE(items, (QStringList{"RA001 序號", "RA002 運輸代號", "RA003 運輸名稱",
                                     "RA004 單價差額", "RA005 備註"}));
    }

    QVERIFY(testsupport::execSql(company,
                                 testsupport::insertRows({{.serial = "0001", .name = "留著"}})));
    // A second run must succeed and leave A01.db alone; a recreated file would have an empty
    // KXTRA, as counted above.
    QVERIFY2(db::createEmbeddedDatabases(folder, QStringLiteral("A01"), QStringLiteral("REDOZO"),
                                         &error),
             qPrintable(error));
    QCOMPARE(testsupport::querySql(company, QStringLiteral("SELECT RA001, RA003 FROM KXTRA")),
             QStringList{QStringLiteral("0001|留著")});
    QCOMPARE(QDir(folder).entryList(QDir::Files),
             (QStringList{"A01.db", "REDOZO.db"})); // no temporary files left behind
}

void TestSchema::existingFileIsNeverReplaced()
{
    QTemporaryDir dir;
    QFile foreign(dir.filePath(QStringLiteral("A01.db")));
    QVERIFY(foreign.open(QIODevice::WriteOnly));
    foreign.write("not a database");
    // Closing flushes the text to disk before the next call looks at the file, and lets the same
    // QFile be reopened for reading.
    foreign.close();
    QString error;
    // An existing file counts as success whatever it holds; the unreadable content shows up only
    // on connecting.
    QVERIFY(db::createEmbeddedDatabases(dir.path(), QStringLiteral("A01"),
                                        QStringLiteral("REDOZO"), &error));
    QVERIFY(foreign.open(QIODevice::ReadOnly));
    QCOMPARE(foreign.readAll(), QByteArray("not a database"));

    db::ConnectionParams company;
    company.provider = db::Provider::Sqlite;
    company.server = dir.path();
    company.catalog = QStringLiteral("A01");
    db::Connection connection(QStringLiteral("company"));
    QVERIFY(!connection.open(company));
    QVERIFY2(connection.lastError().contains(QStringLiteral("A01.db")),
             qPrintable(connection.lastError()));
}

void TestSchema::missingFileIsNotCreatedByConnecting()
{
    QTemporaryDir dir;
    db::ConnectionParams params;
    params.provider = db::Provider::Sqlite;
    params.server = dir.path();
    params.catalog = QStringLiteral("NOPE");
    db::Connection connection(QStringLiteral("company"));
    QVERIFY(!connection.open(params));
    // SQLite by default creates a missing file on opening, so a failed open alone would not prove
    // that none was left.
    QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("NOPE.db"))));
}

QTEST_GUILESS_MAIN(TestSchema)
#include "tst_schema.moc"
