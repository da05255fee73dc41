#include "tests/support/KxtraRows.h"
#include "tests/support/TestDb.h"

#include <QTest>

using testsupport::Backend;
using testsupport::KxtraRow;

class TestKxtraRows : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void rowsAreStoredAsWritten_data() { testsupport::addBackendRows(); }
    void rowsAreStoredAsWritten();
};

// The fixture rows read back as they were written on every product: text with quotes and
// line breaks as text, prices as numbers, a value not given as NULL, an empty one as empty.
void TestKxtraRows::rowsAreStoredAsWritten()
{
    QFETCH(Backend, backend);
    testsupport::FreshDatabases dbs(backend);
    QVERIFY2(dbs.isReady(), qPrintable(dbs.error()));
    QList<KxtraRow> rows = testsupport::sampleRows();
    rows << KxtraRow{.serial = "0004",
                     .name = "O'Brien ''",
                     .price = "-1.5e1",
                     .remark = "甲\r\n乙"}
         << KxtraRow{.serial = "0005"};
    QString error;
    QVERIFY2(testsupport::execSql(dbs.company(), testsupport::insertRows(rows), &error),
             qPrintable(error));

    const auto price = [backend](const char* text) {
        return testsupport::keptPrice(backend, QString::fromLatin1(text));
    };
    QCOMPARE(
        testsupport::querySql(
            dbs.company(),
            QStringLiteral("SELECT RA001, RA002, RA003, RA004, RA005 FROM KXTRA ORDER BY RA001")),
        (QStringList{
            "0001|T01|台北快運|" + price("12.5") + "|第一筆",
            "0002|T02|高雄貨運|" + price("-3") + "|<null>",
            "0003|T03|台中物流|" + price("0.25") + "|",
            "0004|<null>|O'Brien ''|" + price("-15") + "|甲\r\n乙",
            "0005|<null>|<null>|<null>|<null>",
        }));
}

QTEST_GUILESS_MAIN(TestKxtraRows)
#include "tst_kxtrarows.moc"
