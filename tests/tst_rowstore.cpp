#include "db/RowStore.h"

#include <QTest>

using db::CellValue;
using db::RowStore;
using db::RowValues;

class TestRowStore : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void cellsKeepTheirValues_data();
    void cellsKeepTheirValues();
    void insertReplaceRemove();
};

void TestRowStore::cellsKeepTheirValues_data()
{
    QTest::addColumn<CellValue>("value");
    QTest::newRow("null") << CellValue{};
    QTest::newRow("empty") << CellValue{QString()};
    QTest::newRow("chinese") << CellValue{QStringLiteral("高雄貨運")};
    QTest::newRow("outside the basic plane") << CellValue{QStringLiteral("𠀀🚚")};
    // Lengths on both sides of the one- and two-byte length prefixes.
    QTest::newRow("126 bytes") << CellValue{QString(126, u'x')};
    QTest::newRow("127 bytes") << CellValue{QString(127, u'x')};
    QTest::newRow("128 bytes") << CellValue{QString(128, u'x')};
    QTest::newRow("20000 bytes") << CellValue{QString(20000, u'y')};
    QTest::newRow("NUL inside") << CellValue{QString::fromUtf16(u"a\0b", 3)};
}

void TestRowStore::cellsKeepTheirValues()
{
    QFETCH(CellValue, value);
    RowStore store;
    store.reset(3);
    // The cell sits between two others, so a wrong length would shift its neighbours.
    store.insertRow(0, {QStringLiteral("前"), value, QStringLiteral("後")});
    store.insertRow(1, {value, value, value});
    QCOMPARE(store.value(0, 0), CellValue{QStringLiteral("前")});
    QCOMPARE(store.value(0, 1), value);
    QCOMPARE(store.value(0, 2), CellValue{QStringLiteral("後")});
    QCOMPARE(store.isNull(0, 1), !value.has_value());
    QCOMPARE(store.text(0, 1), value.value_or(QString()));
    QCOMPARE(store.row(1), (RowValues{value, value, value}));
}

void TestRowStore::insertReplaceRemove()
{
    RowStore store;
    store.reset(1);
    for (const char* s : {"a", "b", "c"}) {
        store.beginRow();
        store.appendCell(s);
    }
    store.squeeze();
    store.insertRow(1, {QStringLiteral("new")});
    store.replaceRow(0, {QStringLiteral("A")});
    store.removeRow(2);
    QStringList texts;
    for (qsizetype r = 0; r < store.rowCount(); ++r)
        texts << store.text(r, 0);
    QCOMPARE(texts, (QStringList{"A", "new", "c"}));
}

QTEST_GUILESS_MAIN(TestRowStore)
#include "tst_rowstore.moc"
