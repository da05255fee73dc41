#include "db/RowStore.h"

#include <QTest>

#include <tuple>

using db::CellValue;
using db::RowStore;
using db::RowValues;

class TestRowStore : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void cellsKeepTheirValues_data();
    void cellsKeepTheirValues();
    void insertReplaceRemove();
    void manyRowsOfMixedSizes();
    void insertAndRemoveAnywhere();
    void insertManyAtOnce_data();
    void insertManyAtOnce();
    void longCellsHoldLittleMoreThanTheirBytes_data();
    void longCellsHoldLittleMoreThanTheirBytes();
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
    // A whole row read in one pass gives each cell's bytes as reading it alone does.
    std::string_view cells[3];
    store.rowUtf8(0, cells);
    for (int c = 0; c < 3; ++c)
        QCOMPARE(cells[c], store.utf8(0, c));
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

void TestRowStore::manyRowsOfMixedSizes()
{
    // Enough rows to fill many blocks, with cells longer than a block among them, read,
    // edited and read again: no row may be cut where one block ends and the next begins.
    auto cell = [](int r, int c) -> CellValue {
        if ((r + c) % 7 == 0)
            return std::nullopt;
        const int length = r % 997 == 0 ? 700000 + r : (r * 31 + c * 17) % 300;
        return QString(length, QChar(u'a' + (r + c) % 26)) + QStringLiteral("高%1").arg(r);
    };
    const int rows = 20000;
    RowStore store;
    store.reset(3);
    std::vector<RowValues> expected;
    for (int r = 0; r < rows; ++r) {
        expected.push_back({cell(r, 0), cell(r, 1), cell(r, 2)});
        store.beginRow();
        for (const CellValue& v : expected.back()) {
            if (v) {
                const QByteArray bytes = v->toUtf8();
                store.appendCell(std::string_view(bytes.constData(), bytes.size()));
            } else {
                store.appendNull();
            }
        }
    }
    store.squeeze();
    for (int r = 0; r < rows; r += 97) {
        const RowValues changed{cell(r + 1, 0), std::nullopt, cell(r + 3, 2)};
        store.replaceRow(r, changed);
        expected[std::size_t(r)] = changed;
    }
    for (int r = 50; r < rows; r += 1001) {
        const RowValues added{cell(r + 5, 1), cell(r, 0), cell(997, 2)};
        store.insertRow(r, added);
        expected.insert(expected.begin() + r, added);
    }
    QCOMPARE(store.rowCount(), qsizetype(expected.size()));
    for (qsizetype r = 0; r < store.rowCount(); ++r) {
        if (store.row(r) != expected[std::size_t(r)])
            QFAIL(qPrintable(QStringLiteral("row %1 differs").arg(r)));
    }
}

void TestRowStore::insertAndRemoveAnywhere()
{
    // Rows added and removed across a long list: at both ends, on the boundaries where the
    // index of row starts is cut into chunks (every 4,096 rows), anywhere at random; until
    // the list is empty and again after. Every row stays where a plain list keeps it.
    RowStore store;
    store.reset(1);
    std::vector<QString> expected;
    int next = 0;
    const auto insertAt = [&](qsizetype at) {
        const QString text = QString::number(next++);
        store.insertRow(at, {text});
        expected.insert(expected.begin() + at, text);
    };
    const auto removeAt = [&](qsizetype at) {
        store.removeRow(at);
        expected.erase(expected.begin() + at);
    };
    const auto same = [&] {
        if (store.rowCount() != qsizetype(expected.size()))
            return false;
        for (qsizetype r = 0; r < store.rowCount(); ++r) {
            if (store.text(r, 0) != expected[std::size_t(r)])
                return false;
        }
        return true;
    };
    for (int i = 0; i < 10000; ++i)
        insertAt(i % 3 == 0 ? 0 : qsizetype(expected.size()));
    QVERIFY(same());
    for (const qsizetype at : {4095, 4096, 4097, 8191, 8192, 0, 1})
        insertAt(at);
    for (const qsizetype at : {8192, 8191, 4096, 4095, 0})
        removeAt(at);
    insertAt(qsizetype(expected.size()));
    removeAt(qsizetype(expected.size()) - 1);
    QVERIFY(same());
    std::uint32_t seed = 12345;
    const auto random = [&seed](qsizetype below) {
        seed = seed * 1664525u + 1013904223u;
        return qsizetype((seed >> 8) % std::uint32_t(below));
    };
    for (int i = 0; i < 4000; ++i) {
        if (random(3) == 0)
            insertAt(random(qsizetype(expected.size()) + 1));
        else
            removeAt(random(qsizetype(expected.size())));
    }
    QVERIFY(same());
    while (!expected.empty())
        removeAt(random(qsizetype(expected.size())));
    QCOMPARE(store.rowCount(), 0);
    for (int i = 0; i < 5000; ++i)
        insertAt(random(qsizetype(expected.size()) + 1));
    QVERIFY(same());
}

void TestRowStore::insertManyAtOnce_data()
{
    QTest::addColumn<int>("held");
    QTest::addColumn<QList<qsizetype>>("places"); // sorted; -1 for the end
    QTest::addColumn<bool>("fromStore");          // taken from another store, not from values
    QList<qsizetype> spread;
    for (qsizetype at = 0; at < 9000; at += 7)
        spread << at << at;
    const QList<std::tuple<const char*, int, QList<qsizetype>>> cases{
        {"into an empty list", 0, {0, 0, 0}},
        {"few into many, one by one", 10000, {0, 0, 4095, 4096, 4096, 8191, -1}},
        {"many into a short list", 20, {0, 0, 1, 5, 5, 5, 19, -1, -1, -1}},
        // Enough rows that the other store holds several blocks.
        {"many across chunks", 9000, spread},
    };
    for (const bool fromStore : {false, true}) {
        for (const auto& [name, held, places] : cases)
            QTest::addRow("%s%s", name, fromStore ? ", from a store" : "")
                << held << places << fromStore;
    }
}

// Rows inserted at once land where inserting them one after the other puts them, whichever
// way the store takes them, and the rows held keep their order; the store goes on taking
// rows and edits after it.
void TestRowStore::insertManyAtOnce()
{
    QFETCH(int, held);
    QFETCH(QList<qsizetype>, places);
    QFETCH(bool, fromStore);
    RowStore store;
    store.reset(2);
    std::vector<RowValues> expected;
    for (int i = 0; i < held; ++i) {
        RowValues row{QString::number(i),
                      i % 5 == 0 ? CellValue{} : CellValue{QStringLiteral("有")}};
        store.insertRow(i, row);
        expected.push_back(std::move(row));
    }
    std::vector<RowValues> added;
    RowStore other;
    other.reset(2);
    for (qsizetype i = 0; i < places.size(); ++i) {
        added.push_back({QStringLiteral("new %1").arg(i),
                         i % 3 == 0 ? CellValue{} : CellValue{QStringLiteral("新")}});
        other.appendRow(added.back());
    }
    std::vector<RowStore::PlacedRow> rows;
    std::vector<RowStore::MovedRow> moves;
    qsizetype moved = 0;
    // Rows of the other store are placed in another order than it holds them.
    for (qsizetype i = 0; i < places.size(); ++i) {
        const qsizetype at = places[i] < 0 ? qsizetype(held) : places[i];
        const qsizetype from = places.size() - 1 - i;
        rows.push_back({at, &added[std::size_t(from)]});
        moves.push_back({at, from});
        expected.insert(expected.begin() + at + moved++, added[std::size_t(from)]);
    }
    if (fromStore) {
        store.insertRows(std::move(other), moves);
        QCOMPARE(other.rowCount(), 0);
    } else {
        store.insertRows(rows);
    }
    QCOMPARE(store.rowCount(), qsizetype(expected.size()));
    for (qsizetype r = 0; r < store.rowCount(); ++r)
        QCOMPARE(store.row(r), expected[std::size_t(r)]);
    // The index still takes single inserts and removals where it was cut into chunks.
    store.insertRow(4096 < store.rowCount() ? 4096 : 0, {QStringLiteral("x"), CellValue{}});
    store.removeRow(4096 < store.rowCount() ? 4096 : 0);
    QCOMPARE(store.rowCount(), qsizetype(expected.size()));
    QCOMPARE(store.row(store.rowCount() - 1), expected.back());
    // New rows and edits after it leave every row as it was.
    const RowValues longRow{QString(3000, u'長'), QStringLiteral("尾")};
    for (int i = 0; i < 300; ++i) {
        store.appendRow(longRow);
        expected.push_back(longRow);
    }
    const qsizetype edited = places.isEmpty() ? 0 : places.front();
    const RowValues edit{QStringLiteral("改"), CellValue{}};
    store.replaceRow(edited, edit);
    expected[std::size_t(edited)] = edit;
    for (qsizetype r = 0; r < store.rowCount(); ++r)
        QCOMPARE(store.row(r), expected[std::size_t(r)]);
}

void TestRowStore::longCellsHoldLittleMoreThanTheirBytes_data()
{
    // Cell lengths of one row; every row of the store has them.
    QTest::addColumn<QList<int>>("lengths");
    const int mb = 1 << 20;
    QTest::newRow("long cell first") << QList<int>{mb, 10, 10};
    QTest::newRow("long cell last") << QList<int>{10, 10, mb};
    QTest::newRow("three long cells") << QList<int>{mb, mb, mb};
    QTest::newRow("just over a block") << QList<int>{10, 600 * 1024};
}

void TestRowStore::longCellsHoldLittleMoreThanTheirBytes()
{
    // Rows that do not fit a block move to bigger ones: what they leave behind is given back.
    QFETCH(QList<int>, lengths);
    RowStore store;
    store.reset(int(lengths.size()));
    std::size_t raw = 0;
    for (int r = 0; r < 40; ++r) {
        store.beginRow();
        for (int length : lengths) {
            const std::string cell(std::size_t(length), char('a' + r % 26));
            store.appendCell(cell);
            raw += cell.size();
        }
    }
    store.squeeze();
    QVERIFY2(store.bytesHeld() < raw + raw / 3 + (1 << 20),
             qPrintable(QStringLiteral("%1 bytes held for %2").arg(store.bytesHeld()).arg(raw)));
    QCOMPARE(store.utf8(39, int(lengths.size()) - 1).size(), std::size_t(lengths.back()));
    QCOMPARE(store.utf8(17, 0).front(), 'r');
}

QTEST_GUILESS_MAIN(TestRowStore)
#include "tst_rowstore.moc"
