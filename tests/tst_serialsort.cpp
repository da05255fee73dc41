// The main list's rows put in the serials' order in memory: the same order as
// db::compareSerials() for any cells, rows of equal serials kept as read, every cell kept
// with its row.

#include "db/RowStore.h"
#include "db/SerialOrder.h"
#include "db/SerialSort.h"

#include <QRandomGenerator>
#include <QTest>

#include <algorithm>

using db::CellValue;
using db::RowStore;

namespace {

// A store of two columns: the serial, and where the row was read.
RowStore storeOf(const QStringList& serials)
{
    RowStore store;
    store.reset(2);
    for (qsizetype i = 0; i < serials.size(); ++i)
        store.insertRow(i, {serials[i], QString::number(i)});
    return store;
}

QStringList column(const RowStore& store, int c)
{
    QStringList cells;
    for (qsizetype r = 0; r < store.rowCount(); ++r)
        cells << store.text(r, c);
    return cells;
}

// What the order must be: a stable sort by compareSerials(), as where each row was read.
QStringList expectedPlaces(const QStringList& serials)
{
    std::vector<qsizetype> order(static_cast<std::size_t>(serials.size()));
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = qsizetype(i);
    std::stable_sort(order.begin(), order.end(), [&](qsizetype a, qsizetype b) {
        return db::compareSerials(serials[a], serials[b]) < 0;
    });
    QStringList places;
    for (const qsizetype i : order)
        places << QString::number(i);
    return places;
}

// Checks the sorted store against the order the serials must take; a failure names the
// first row out of place.
void checkSorted(const QStringList& serials)
{
    RowStore store = storeOf(serials);
    const QStringList expected = expectedPlaces(serials);
    QStringList asRead;
    for (qsizetype i = 0; i < serials.size(); ++i)
        asRead << QString::number(i);
    QCOMPARE(db::sortBySerial(store, 0), expected != asRead);
    QCOMPARE(store.rowCount(), serials.size());
    const QStringList places = column(store, 1);
    for (qsizetype r = 0; r < places.size(); ++r) {
        QVERIFY2(places[r] == expected[r],
                 qPrintable(QStringLiteral("row %1 holds \"%2\", wanted \"%3\"")
                                .arg(r)
                                .arg(serials[places[r].toInt()], serials[expected[r].toInt()])));
        // The serial stays with its row.
        QCOMPARE(store.text(r, 0), serials[places[r].toInt()]);
    }
}

} // namespace

class TestSerialSort : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void rowsTakeTheSerialsOrder_data();
    void rowsTakeTheSerialsOrder();
    void anyCellsSortAsTheyCompare_data();
    void anyCellsSortAsTheyCompare();
    void storeWorksOnAfterTheReorder();
};

void TestSerialSort::rowsTakeTheSerialsOrder_data()
{
    QTest::addColumn<QStringList>("serials"); // as read
    QTest::addColumn<QStringList>("sorted");
    // As ORDER BY RA001 gives them, by the codes of the texts.
    QTest::newRow("past 9999 in the order of texts")
        << QStringList{"0001", "00011", "0011", "1002", "10000", "10020", "9999", "ABC"}
        << QStringList{"ABC", "0001", "00011", "0011", "1002", "9999", "10000", "10020"};
    // As a collation that ignores case and blanks might give them.
    QTest::newRow("a collation's order")
        << QStringList{"abc", "ABC", "Abd", " 12", "0011", "00011", "9999", "10000 "}
        << QStringList{"ABC", "Abd", "abc", "00011", "0011", " 12", "9999", "10000 "};
    QTest::newRow("already in order") << QStringList{"0001", "0002", "9999", "10000"}
                                      << QStringList{"0001", "0002", "9999", "10000"};
    QTest::newRow("reversed") << QStringList{"100000", "10000", "9999", "0002", "0001", ""}
                              << QStringList{"", "0001", "0002", "9999", "10000", "100000"};
    // Equal serials (the same trimmed text) keep the order they were read in.
    QTest::newRow("equal serials") << QStringList{"12 ", "0012", " 12", "12", "0012 "}
                                   << QStringList{"0012", "0012 ", "12 ", " 12", "12"};
    // Beyond ASCII: blanks Qt trims, letters of other scripts, characters outside the basic
    // plane (whose UTF-16 codes sort below U+FF01, their UTF-8 bytes above).
    QTest::newRow("beyond ASCII") << QStringList{"１２",
                                                 "\u3000"
                                                 "0012",
                                                 "高雄",
                                                 "ｚab",
                                                 "𠀀a",
                                                 "é",
                                                 "0012\u00a0",
                                                 "Ａ"}
                                  << QStringList{"é",
                                                 "Ａ",
                                                 "高雄",
                                                 "１２",
                                                 "𠀀a",
                                                 "ｚab",
                                                 "\u3000"
                                                 "0012",
                                                 "0012\u00a0"};
    // Forms longer than any group of their length share one, still ordered by length.
    QTest::newRow("very long serials")
        << QStringList{QString(70, u'9'), QString(66, u'1'), QString(200, u'1'), QString(65, u'5'),
                       "0001"}
        << QStringList{"0001", QString(65, u'5'), QString(66, u'1'), QString(70, u'9'),
                       QString(200, u'1')};
}

void TestSerialSort::rowsTakeTheSerialsOrder()
{
    QFETCH(QStringList, serials);
    QFETCH(QStringList, sorted);
    // The order spelt out agrees with the comparison's.
    QStringList byComparison;
    for (const QString& place : expectedPlaces(serials))
        byComparison << serials[place.toInt()];
    QCOMPARE(byComparison, sorted);
    checkSorted(serials);
}

void TestSerialSort::anyCellsSortAsTheyCompare_data()
{
    QTest::addColumn<QStringList>("serials");
    // Characters the order treats apart: digits, zeros, ASCII blanks and the control
    // characters next to them that Qt does not trim, letters of both cases, blanks beyond
    // ASCII, a letter of the basic plane above the surrogates and one outside it.
    const QString alphabet = QStringLiteral("0000123456789 \t\r\x1c\x1f"
                                            "aAzZ\u00a0\u3000é\uff21");
    const QString outside = QStringLiteral("𠀀");
    QRandomGenerator random(20260101);
    for (const int rows : {50, 9000}) {
        QStringList serials;
        for (int i = 0; i < rows; ++i) {
            QString serial;
            const int length = int(random.bounded(7));
            for (int k = 0; k < length; ++k) {
                const int pick = int(random.bounded(alphabet.size() + 1));
                serial += pick == alphabet.size() ? outside : QString(alphabet[pick]);
            }
            serials << serial;
        }
        QTest::addRow("%d random cells", rows) << serials;
        // Mostly digits, read in the order of their texts, as a real table comes.
        QStringList numbers;
        for (int i = 0; i < rows; ++i) {
            const int zeros = random.bounded(8) == 0 ? int(random.bounded(3)) : 0;
            numbers << QString(zeros, u'0') +
                           QString::number(random.bounded(rows * 3)).rightJustified(4, u'0');
        }
        numbers.sort();
        QTest::addRow("%d numbers in the order of texts", rows) << numbers;
    }
}

void TestSerialSort::anyCellsSortAsTheyCompare()
{
    QFETCH(QStringList, serials);
    checkSorted(serials);
}

void TestSerialSort::storeWorksOnAfterTheReorder()
{
    // Across several chunks of the row index.
    QStringList serials;
    for (int i = 20000; i > 0; --i)
        serials << QString::number(i).rightJustified(4, u'0');
    RowStore store = storeOf(serials);
    QVERIFY(db::sortBySerial(store, 0));
    for (qsizetype r = 0; r < store.rowCount(); r += 997)
        QCOMPARE(store.text(r, 0), QString::number(r + 1).rightJustified(4, u'0'));
    // Rows added, changed and removed anywhere after the reorder land where they are told.
    store.insertRow(5000, {QStringLiteral("新"), QStringLiteral("x")});
    store.replaceRow(0, {QStringLiteral("改"), CellValue(std::nullopt)});
    store.removeRow(19999);
    store.insertRow(store.rowCount(), {QStringLiteral("末"), QStringLiteral("y")});
    QCOMPARE(store.rowCount(), 20001);
    QCOMPARE(store.text(0, 0), QStringLiteral("改"));
    QVERIFY(store.isNull(0, 1));
    QCOMPARE(store.text(1, 0), QStringLiteral("0002"));
    QCOMPARE(store.text(4999, 0), QStringLiteral("5000"));
    QCOMPARE(store.text(5000, 0), QStringLiteral("新"));
    QCOMPARE(store.text(5001, 0), QStringLiteral("5001"));
    QCOMPARE(store.text(19999, 0), QStringLiteral("20000"));
    QCOMPARE(store.text(20000, 0), QStringLiteral("末"));
    QCOMPARE(store.row(20000), (db::RowValues{QStringLiteral("末"), QStringLiteral("y")}));
}

QTEST_GUILESS_MAIN(TestSerialSort)
#include "tst_serialsort.moc"
