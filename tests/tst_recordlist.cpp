/*
 * Drives RecordList against real databases and checks two things after a step: what the list shows
 * and, in most tests, what a separate query reads back from the table KXTRA. A typical test
 * creates fresh databases for a backend, fills the table by plain SQL, opens the list on it and
 * then moves, edits, posts, cancels or removes. Going round the list for the filling and the
 * checking means a wrong idea held by the list cannot confirm itself. Fields are addressed by name
 * or by position, RA001 to RA005 being columns 0 to 4. Most tests run once per available backend;
 * navigation and the destroyed connection use SQLite alone.
 */
#include "db/Connection.h"
#include "db/RecordList.h"
#include "tests/support/KxtraRows.h"
#include "tests/support/TestDb.h"

#include <QSignalSpy>
#include <QTest>

using db::RecordList;
using testsupport::Backend;
using testsupport::FreshDatabases;

namespace {

// The shared rows, the third without a name.
const QStringList threeRows = [] {
    // Runs during static initialisation, before main. The result holds one INSERT per row, which
    // lets navigation() take just the first few with mid().
    QList<testsupport::KxtraRow> rows = testsupport::sampleRows();
    rows[2].name.reset();
    return testsupport::insertRows(rows);
}();

using Opened = testsupport::OpenedList;
constexpr auto openMain = testsupport::openMainList;

// Column 0 in the order the list holds its rows, which may differ from the table's: a new row
// shows where it was inserted, and as "" until its serial is set.
QStringList serials(const RecordList& list)
{
    QStringList out;
    for (qsizetype r = 0; r < list.rowCount(); ++r)
        out << list.text(r, 0);
    return out;
}

// Reads the table through its own query, so unposted rows do not appear. The result is sorted by
// serial and says nothing about the list's order.
QStringList storedSerials(const db::ConnectionParams& params)
{
    return testsupport::querySql(params, QStringLiteral("SELECT RA001 FROM KXTRA ORDER BY RA001"));
}

} // namespace

// A macro and not a function, because QFETCH has to declare backend in the test itself and
// QVERIFY2 has to return from the test on failure. The test's data needs a column called
// "backend".
#define FRESH(name)                                                                               \
    QFETCH(Backend, backend);                                                                     \
    FreshDatabases name(backend);                                                                 \
    QVERIFY2(name.isReady(), qPrintable(name.error()))

// Qt Test takes the private slots as tests: before running x() it calls x_data(), if there is one,
// and then runs x() once for each row added there. A slot without a _data partner runs once.
class TestRecordList : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void navigation_data();
    void navigation();
    // Where a test needs nothing but the backend, its data slot is only this call, which supplies
    // the "backend" column that FRESH fetches.
    void insertAtCurrentPositionAndPost_data() { testsupport::addBackendRows(); }
    void insertAtCurrentPositionAndPost();
    void rowsInBulkTakeTheirPlaces_data() { testsupport::addBackendRows(); }
    void rowsInBulkTakeTheirPlaces();
    void cancelInsertAndEdit_data() { testsupport::addBackendRows(); }
    void cancelInsertAndEdit();
    void editOnEmptyListInserts_data() { testsupport::addBackendRows(); }
    void editOnEmptyListInserts();
    void editAndPost_data() { testsupport::addBackendRows(); }
    void editAndPost();
    void moveRulePostsOrDrops_data() { testsupport::addBackendRows(); }
    void moveRulePostsOrDrops();
    void deleteRows_data() { testsupport::addBackendRows(); }
    void deleteRows();
    void textRoundTrip_data();
    void textRoundTrip();
    void emptyTextStoresNull_data();
    void emptyTextStoresNull();
    void failedPostKeepsRow_data() { testsupport::addBackendRows(); }
    void failedPostKeepsRow();
    void concurrentChangesAreNotOverwritten_data() { testsupport::addBackendRows(); }
    void concurrentChangesAreNotOverwritten();
    void rejectedStatement_data();
    void rejectedStatement();
    void failedReopenKeepsTheRows_data() { testsupport::addBackendRows(); }
    void failedReopenKeepsTheRows();
    void textWithNulOnlyWhereKept_data() { testsupport::addBackendRows(); }
    void textWithNulOnlyWhereKept();
    // Has no data slot, so it cannot use FRESH and names its backend itself.
    void connectionDestroyedFirst();
    void numberBeyondTheColumn_data();
    void numberBeyondTheColumn();
};

void TestRecordList::navigation_data()
{
    QTest::addColumn<int>("rows");
    // One character per move: N next, P prior, F first, L last, and a digit for moveTo() with that
    // zero-based row.
    QTest::addColumn<QString>("moves");
    QTest::addColumn<int>("current");
    QTest::addColumn<bool>("bof");
    QTest::addColumn<bool>("eof");

    QTest::newRow("open") << 3 << "" << 0 << true << false;
    QTest::newRow("next") << 3 << "N" << 1 << false << false;
    // Stepping onto the last row does not set eof; only the next step, which finds no further row,
    // does. Compare "NN" with "NNN": both end on row 2, but just the second has eof.
    QTest::newRow("onto last by next") << 3 << "NN" << 2 << false << false;
    QTest::newRow("next past the end") << 3 << "NNN" << 2 << false << true;
    // last() sets eof at once, unlike reaching the same row by next(); first() does the same for
    // bof, as "next then first" shows against "next, prior onto first".
    QTest::newRow("last") << 3 << "L" << 2 << false << true;
    QTest::newRow("last then next") << 3 << "LN" << 2 << false << true;
    QTest::newRow("last, prior, next") << 3 << "LPN" << 2 << false << false;
    QTest::newRow("prior at first") << 3 << "P" << 0 << true << false;
    QTest::newRow("next, prior onto first") << 3 << "NP" << 0 << false << false;
    QTest::newRow("next then first") << 3 << "NF" << 0 << true << false;
    // The digit is an index, so the third row is "2". A direct jump leaves both flags clear even
    // though it lands on the last row.
    QTest::newRow("choose row 3") << 3 << "2" << 2 << false << false;
    QTest::newRow("one row") << 1 << "" << 0 << true << false;
    // With a single row the position cannot change, so only the flags tell the move: next() clears
    // bof and sets eof while the current row stays 0.
    QTest::newRow("one row, next") << 1 << "N" << 0 << false << true;
    // An empty list has no current row, hence -1, and is at both ends at once. Moves on it succeed
    // and change nothing.
    QTest::newRow("empty") << 0 << "" << -1 << true << true;
    QTest::newRow("empty, next, last, prior, first") << 0 << "NLPF" << -1 << true << true;
}

void TestRecordList::navigation()
{
    QFETCH(int, rows);
    QFETCH(QString, moves);
    FreshDatabases dbs(Backend::Sqlite);
    QVERIFY2(dbs.isReady(), qPrintable(dbs.error()));
    QString error;
    // With rows = 0 this passes no statements at all and the table stays empty.
    QVERIFY2(testsupport::execSql(dbs.company(), threeRows.mid(0, rows), &error),
             qPrintable(error));
    Opened o;
    QVERIFY(openMain(o, dbs.company()));
    // A move that has nowhere to go must still return true; false is kept for failures, so "NNN"
    // and the moves on an empty list pass this check too.
    for (QChar move : moves) {
        bool ok = false;
        switch (move.unicode()) {
        case u'N':
            ok = o.list.next();
            break;
        case u'P':
            ok = o.list.prior();
            break;
        case u'F':
            ok = o.list.first();
            break;
        case u'L':
            ok = o.list.last();
            break;
        default:
            ok = o.list.moveTo(move.digitValue());
            break;
        }
        VERIFY_DB(ok, o.list);
    }
    // QTEST looks up the expected value under the type of the actual one, so the row is cast to
    // int to match the "current" column.
    QTEST(int(o.list.currentRow()), "current");
    QTEST(o.list.bof(), "bof");
    QTEST(o.list.eof(), "eof");
    QCOMPARE(o.list.rowCount(), rows);
}

void TestRecordList::insertAtCurrentPositionAndPost()
{
    FRESH(dbs);
    QVERIFY(testsupport::execSql(dbs.company(), threeRows));
    Opened o;
    QVERIFY(openMain(o, dbs.company()));
    // Moves to row 1, so that the insert happens neither at the start nor at the end. The new row
    // goes in front of the current one: 0002 shifts from index 1 to 2 and the new row is current
    // at 1.
    VERIFY_DB(o.list.next(), o.list);
    VERIFY_DB(o.list.insert(), o.list);
    QCOMPARE(o.list.state(), RecordList::State::Insert);
    QCOMPARE(o.list.currentRow(), 1);
    QCOMPARE(serials(o.list), (QStringList{"0001", "", "0002", "0003"}));
    // A new row's fields hold no value, which is not the same as holding empty text; fieldText()
    // could not tell the two apart.
    for (int c = 0; c < 5; ++c)
        QVERIFY(!o.list.fieldValue(c).has_value());

    // The field is KXTRA's RA001: names are matched without regard to case.
    VERIFY_DB(o.list.setFieldText(QStringLiteral("ra001"), QStringLiteral("0004")), o.list);
    VERIFY_DB(o.list.setFieldText(QStringLiteral("RA003"), QStringLiteral("新竹物流")), o.list);
    VERIFY_DB(o.list.setFieldText(QStringLiteral("RA004"), QStringLiteral("7.5")), o.list);
    VERIFY_DB(o.list.post(), o.list);
    QCOMPARE(o.list.state(), RecordList::State::Browse);
    // Posting does not sort the row into its place by serial: 0004 stays at index 1, between 0001
    // and 0002.
    QCOMPARE(o.list.currentRow(), 1);
    QCOMPARE(o.list.fieldText(QStringLiteral("RA003")), QStringLiteral("新竹物流"));
    // RA002 was never set and has to arrive as NULL. The price's text depends on how the backend
    // keeps 7.5, so the expected form comes from keptPrice().
    QCOMPARE(
        testsupport::querySql(
            dbs.company(),
            QStringLiteral("SELECT RA001, RA002, RA003, RA004 FROM KXTRA WHERE RA001='0004'")),
        QStringList{QStringLiteral("0004|<null>|新竹物流|") +
                    testsupport::keptPrice(backend, QStringLiteral("7.5"))});
}

// Rows stored in bulk enter the list where the table's order puts them, out of order as they
// came, each as the table keeps it, and the first of them becomes current.
void TestRecordList::rowsInBulkTakeTheirPlaces()
{
    FRESH(dbs);
    QVERIFY(testsupport::execSql(dbs.company(), threeRows));
    Opened o;
    QVERIFY(openMain(o, dbs.company()));
    // Starts from the last row, index 2, so that the current row checked below can only come from
    // insertRows().
    VERIFY_DB(o.list.last(), o.list);
    // Builds the five cells in column order, with RA005 left as NULL. Only the serial and the
    // price vary.
    const auto row = [](const char* serial, const char* price) {
        return db::RowValues{QString::fromLatin1(serial), QStringLiteral("T09"),
                             QStringLiteral("大量"), QString::fromLatin1(price), std::nullopt};
    };
    VERIFY_DB(o.list.insertRows({row("0004", "7.50"), row("00015", "1"), row("0000", "-2.25"),
                                 row("00016", "3.0")}),
              o.list);
    // In the numbering's order: "00015" reads as 15.
    QCOMPARE(serials(o.list),
             (QStringList{"0000", "0001", "0002", "0003", "0004", "00015", "00016"}));
    // "0004" was first in the batch and is now at index 4, after "0000" to "0003". Being first
    // counts by the batch's order, not by the list's, where "0000" comes before it.
    QCOMPARE(o.list.currentRow(), 4);
    QStringList listed;
    // Renders the list's rows in the form querySql() gives, cells joined by '|' and NULL as
    // <null>, so whole rows can be compared as text.
    for (qsizetype r = 0; r < o.list.rowCount(); ++r) {
        QStringList cells;
        for (int c = 0; c < o.list.columnCount(); ++c)
            cells << o.list.value(r, c).value_or(QStringLiteral("<null>"));
        listed << cells.join(u'|');
    }
    // Each row shown as it is stored.
    const QStringList stored = testsupport::querySql(
        dbs.company(), QStringLiteral("SELECT RA001, RA002, RA003, RA004, RA005 FROM KXTRA"));
    // The query has no ORDER BY, so its lines may come in any order. They are put into the list's
    // order by matching the serial, the part before the first '|'.
    QStringList storedInListOrder;
    for (const QString& serial : serials(o.list)) {
        for (const QString& line : stored) {
            if (line.section(u'|', 0, 0) == serial)
                storedInListOrder << line;
        }
    }
    // The matching above drops a stored line whose serial the list lacks; comparing the counts
    // catches such a row.
    QCOMPARE(stored.size(), listed.size());
    QCOMPARE(listed, storedInListOrder);
}

void TestRecordList::cancelInsertAndEdit()
{
    FRESH(dbs);
    QVERIFY(testsupport::execSql(dbs.company(), threeRows));
    Opened o;
    QVERIFY(openMain(o, dbs.company()));
    // The list is at eof before the insert, and cancel() has to bring back that flag along with
    // the row: the new row takes index 2, pushing 0003 to 3, and after the cancel 0003 is at 2
    // again.
    VERIFY_DB(o.list.last(), o.list);
    VERIFY_DB(o.list.insert(), o.list);
    VERIFY_DB(o.list.setFieldText(1, QStringLiteral("X")), o.list);
    o.list.cancel();
    QCOMPARE(serials(o.list), (QStringList{"0001", "0002", "0003"}));
    QCOMPARE(o.list.currentRow(), 2);
    QVERIFY(o.list.eof());

    VERIFY_DB(o.list.first(), o.list);
    VERIFY_DB(o.list.edit(), o.list);
    VERIFY_DB(o.list.setFieldText(2, QStringLiteral("改過")), o.list);
    // The edited text is visible before it is posted, so the check after cancel() proves that the
    // old text came back and not that the new one was never shown.
    QCOMPARE(o.list.fieldText(2), QStringLiteral("改過"));
    o.list.cancel();
    QCOMPARE(o.list.state(), RecordList::State::Browse);
    QCOMPARE(o.list.fieldText(2), QStringLiteral("台北快運"));
    QCOMPARE(storedSerials(dbs.company()).size(), 3);
}

void TestRecordList::editOnEmptyListInserts()
{
    FRESH(dbs);
    Opened o;
    QVERIFY(openMain(o, dbs.company()));
    QVERIFY(o.list.isEmpty());
    // With no row to edit, edit() turns into an insert and makes row 0. Cancelling it has to lead
    // back to the empty list, with both flags set, and not to a blank row.
    VERIFY_DB(o.list.edit(), o.list);
    QCOMPARE(o.list.state(), RecordList::State::Insert);
    QCOMPARE(o.list.rowCount(), 1);
    QCOMPARE(o.list.currentRow(), 0);
    o.list.cancel();
    QVERIFY(o.list.isEmpty());
    QVERIFY(o.list.bof() && o.list.eof());
}

void TestRecordList::editAndPost()
{
    FRESH(dbs);
    QVERIFY(testsupport::execSql(dbs.company(), threeRows));
    Opened o;
    QVERIFY(openMain(o, dbs.company()));
    // Every row is found again by all its original values, NULLs and decimals included.
    for (int row = 0; row < 3; ++row) {
        // The third row has a NULL name. In SQL a comparison with = NULL matches nothing, so this
        // row is found only if NULLs are looked for in their own way.
        VERIFY_DB(o.list.moveTo(row), o.list);
        VERIFY_DB(o.list.edit(), o.list);
        VERIFY_DB(o.list.setFieldText(1, QStringLiteral("E%1").arg(row)), o.list);
        VERIFY_DB(o.list.post(), o.list);
    }
    QCOMPARE(testsupport::querySql(dbs.company(),
                                   QStringLiteral("SELECT RA002 FROM KXTRA ORDER BY RA001")),
             (QStringList{"E0", "E1", "E2"}));
    // A post with nothing changed writes nothing and succeeds.
    VERIFY_DB(o.list.edit(), o.list);
    VERIFY_DB(o.list.post(), o.list);
}

void TestRecordList::moveRulePostsOrDrops()
{
    FRESH(dbs);
    QVERIFY(testsupport::execSql(dbs.company(), threeRows));
    Opened o;
    QVERIFY(openMain(o, dbs.company()));
    // Inserts at index 0 and sets nothing. The move drops the blank row first, leaving 0001
    // current, and then steps on, which is why the current row is 1 and not 0.
    VERIFY_DB(o.list.insert(), o.list);
    VERIFY_DB(o.list.next(), o.list); // unchanged: dropped
    QCOMPARE(o.list.state(), RecordList::State::Browse);
    QCOMPARE(serials(o.list), (QStringList{"0001", "0002", "0003"}));
    QCOMPARE(o.list.currentRow(), 1);

    VERIFY_DB(o.list.insert(), o.list);
    // One field set is enough to make the row count as changed, so the same kind of move now
    // stores it.
    VERIFY_DB(o.list.setFieldText(0, QStringLiteral("0009")), o.list);
    VERIFY_DB(o.list.last(), o.list); // changed: posted
    // The list keeps 0009 where it was inserted, while the stored serials come back sorted; the
    // two orders differ on purpose.
    QCOMPARE(serials(o.list), (QStringList{"0001", "0009", "0002", "0003"}));
    QCOMPARE(storedSerials(dbs.company()), (QStringList{"0001", "0002", "0003", "0009"}));

    VERIFY_DB(o.list.first(), o.list);
    // An edit follows the same rule as an insert, and moveTo() the same as next() and last().
    VERIFY_DB(o.list.edit(), o.list);
    VERIFY_DB(o.list.setFieldText(4, QStringLiteral("移動時存檔")), o.list);
    VERIFY_DB(o.list.moveTo(2), o.list);
    QCOMPARE(testsupport::querySql(dbs.company(),
                                   QStringLiteral("SELECT RA005 FROM KXTRA WHERE RA001='0001'")),
             QStringList{QStringLiteral("移動時存檔")});
}

void TestRecordList::deleteRows()
{
    FRESH(dbs);
    QVERIFY(testsupport::execSql(dbs.company(), threeRows));
    Opened o;
    QVERIFY(openMain(o, dbs.company()));
    // Goes to 0002. Removing it leaves the current index at 1, where 0003 now stands; removing
    // that one leaves no row at 1, so the position falls back to 0.
    VERIFY_DB(o.list.next(), o.list);
    VERIFY_DB(o.list.remove(), o.list); // middle: the next row becomes current
    QCOMPARE(serials(o.list), (QStringList{"0001", "0003"}));
    QCOMPARE(o.list.fieldText(0), QStringLiteral("0003"));
    VERIFY_DB(o.list.remove(), o.list); // last: the new last row becomes current
    QCOMPARE(o.list.fieldText(0), QStringLiteral("0001"));
    VERIFY_DB(o.list.remove(), o.list);
    QVERIFY(o.list.isEmpty());
    QCOMPARE(o.list.currentRow(), -1);
    QVERIFY(o.list.bof() && o.list.eof());
    // Unlike the moves, remove() on an empty list reports failure.
    QVERIFY(!o.list.remove());
    QCOMPARE(storedSerials(dbs.company()), QStringList());
}

void TestRecordList::textRoundTrip_data()
{
    QTest::addColumn<Backend>("backend");
    QTest::addColumn<QString>("text");
    // Each entry pairs a name for the test's output with the text. They aim at different ways of
    // losing text: code pages, characters outside the BMP, quoting, line ends, length and trimmed
    // blanks.
    const QList<QPair<QByteArray, QString>> texts{
        {"traditional chinese", QStringLiteral("運輸名稱：臺灣高鐵")},
        {"outside big5", QStringLiteral("𠀀𪚥 emoji 🚚")},
        {"other scripts", QStringLiteral("Ελληνικά עברית 한국어 にほん")},
        {"quotes and wildcards", QStringLiteral("O'Brien \"%_\" ; --")},
        {"multi-line", QStringLiteral("第一行\r\n第二行\n\t第三行")},
        {"long", QString(5000, QChar(u'長'))},
        {"blanks kept", QStringLiteral("  前後空白  ")},
    };
    // Crosses the backends with the texts, giving seven tests for each backend.
    for (const auto& [backendName, backend] : testsupport::availableBackends()) {
        for (const auto& [name, text] : texts)
            QTest::newRow(backendName + ' ' + name) << backend << text;
    }
}

void TestRecordList::textRoundTrip()
{
    FRESH(dbs);
    QFETCH(QString, text);
    // How much of the text RA002, RA003 and RA005 get: a code's 20 characters, and the whole
    // text but in SQL Server's RA003, an NVARCHAR(80).
    const QList<qsizetype> most{20, backend == Backend::SqlServer ? 80 : text.size(), text.size(),
                                text.size()};
    {
        // The inner block ends this list's life before the second one opens, so what is compared
        // below has been read from the database and not remembered.
        Opened o;
        QVERIFY(openMain(o, dbs.company()));
        VERIFY_DB(o.list.insert(), o.list);
        VERIFY_DB(o.list.setFieldText(0, QStringLiteral("0001")), o.list);
        // The limit for column c is most[c - 1]. The long text of 5000 characters gives RA002 20,
        // RA003 80 on SQL Server and 5000 elsewhere, and RA005 all 5000. Column 3 is the price and
        // takes no text. The text with surrogate pairs is 13 UTF-16 units long, so cutting at 20
        // splits no pair.
        for (int c = 1; c < 5; ++c) {
            if (c != 3)
                VERIFY_DB(o.list.setFieldText(c, text.left(most[c - 1])), o.list);
        }
        VERIFY_DB(o.list.post(), o.list);
        // Found again by every original value when edited and deleted.
        VERIFY_DB(o.list.edit(), o.list);
        VERIFY_DB(o.list.setFieldText(3, QStringLiteral("1")), o.list);
        VERIFY_DB(o.list.post(), o.list);
    }
    Opened reread;
    QVERIFY(openMain(reread, dbs.company()));
    QCOMPARE(reread.list.rowCount(), 1);
    QCOMPARE(reread.list.fieldText(1), text.left(most[0]));
    QCOMPARE(reread.list.fieldText(2), text.left(most[1]));
    QCOMPARE(reread.list.fieldText(4), text);
    // Removing through the second list also checks that the values as read back still match the
    // stored row.
    VERIFY_DB(reread.list.remove(), reread.list);
    QCOMPARE(storedSerials(dbs.company()), QStringList());
}

void TestRecordList::emptyTextStoresNull_data()
{
    testsupport::addBackendRows();
}

void TestRecordList::emptyTextStoresNull()
{
    FRESH(dbs);
    QVERIFY(testsupport::execSql(dbs.company(), threeRows));
    Opened o;
    QVERIFY(openMain(o, dbs.company()));
    VERIFY_DB(o.list.edit(), o.list);
    // The current row is still 0001, the one the list opened on. Its RA005 is given empty text,
    // which post() has to store as NULL.
    VERIFY_DB(o.list.setFieldText(4, QString()), o.list);
    VERIFY_DB(o.list.post(), o.list);
    // The last row serves as the counterpart: plain SQL stored an empty text in its RA005 and NULL
    // in its name, so both cases can be read side by side.
    VERIFY_DB(o.list.last(), o.list);
    // A stored empty text reads as empty text, NULL as nothing; both show as "".
    QCOMPARE(o.list.fieldValue(4), db::CellValue(QString()));
    QCOMPARE(o.list.fieldText(2), QString());
    QVERIFY(!o.list.fieldValue(2).has_value());
    QCOMPARE(testsupport::querySql(dbs.company(),
                                   QStringLiteral("SELECT RA005 FROM KXTRA WHERE RA001='0001'")),
             QStringList{QStringLiteral("<null>")});
}

void TestRecordList::failedPostKeepsRow()
{
    FRESH(dbs);
    QVERIFY(testsupport::execSql(dbs.company(), threeRows));
    Opened o;
    QVERIFY(openMain(o, dbs.company()));
    VERIFY_DB(o.list.insert(), o.list);
    VERIFY_DB(o.list.setFieldText(0, QStringLiteral("0002")), o.list); // duplicate serial
    VERIFY_DB(o.list.setFieldText(2, QStringLiteral("保留")), o.list);
    // The server refuses the second 0002. The row has to stay in Insert with its typed values, so
    // that the user can correct it and post again.
    QVERIFY(!o.list.post());
    QVERIFY(!o.list.lastError().isEmpty());
    QCOMPARE(o.list.state(), RecordList::State::Insert);
    QCOMPARE(o.list.fieldText(2), QStringLiteral("保留"));

    VERIFY_DB(o.list.setFieldText(3, QStringLiteral("abc")), o.list); // not a number
    // Removes the duplicate, which leaves "abc" as the only reason for the next refusal.
    VERIFY_DB(o.list.setFieldText(0, QStringLiteral("0004")), o.list);
    QVERIFY(!o.list.post());
    QCOMPARE(o.list.state(), RecordList::State::Insert);

    // Only the price is corrected here. Serial 0004 and the name were typed before the failures
    // and must still be there for this post.
    VERIFY_DB(o.list.setFieldText(3, QStringLiteral("1.5")), o.list);
    VERIFY_DB(o.list.post(), o.list);
    QCOMPARE(storedSerials(dbs.company()), (QStringList{"0001", "0002", "0003", "0004"}));
}

void TestRecordList::concurrentChangesAreNotOverwritten()
{
    FRESH(dbs);
    QVERIFY(testsupport::execSql(dbs.company(), threeRows));
    Opened a;
    Opened b;
    // Both lists read the rows before either changes anything, so B goes on holding the old values
    // through the whole test.
    QVERIFY(openMain(a, dbs.company()));
    QVERIFY(openMain(b, dbs.company()));

    // A changes row 0002; B, still showing the old values, must not overwrite it.
    VERIFY_DB(a.list.moveTo(1), a.list);
    VERIFY_DB(a.list.edit(), a.list);
    VERIFY_DB(a.list.setFieldText(2, QStringLiteral("甲改")), a.list);
    VERIFY_DB(a.list.post(), a.list);

    VERIFY_DB(b.list.moveTo(1), b.list);
    VERIFY_DB(b.list.edit(), b.list);
    VERIFY_DB(b.list.setFieldText(2, QStringLiteral("乙改")), b.list);
    // The update looks for the row by its original values. A has changed RA003, so B's values
    // match no row, and B is told that another user was there.
    QVERIFY(!b.list.post());
    QVERIFY2(b.list.lastError().contains(QStringLiteral("其他使用者")),
             qPrintable(b.list.lastError()));
    QCOMPARE(b.list.state(), RecordList::State::Edit);
    // Cancelling gives B its old values back, not A's, so the removal fails for the same reason as
    // the post.
    b.list.cancel();
    QVERIFY(!b.list.remove());
    QVERIFY(b.list.lastError().contains(QStringLiteral("其他使用者")));

    // A deletes row 0003; B can neither change nor delete it.
    VERIFY_DB(a.list.last(), a.list);
    VERIFY_DB(a.list.remove(), a.list);
    // B has not read again and still lists 0003, which is why last() lands on a row that the table
    // no longer has.
    VERIFY_DB(b.list.last(), b.list);
    VERIFY_DB(b.list.edit(), b.list);
    VERIFY_DB(b.list.setFieldText(1, QStringLiteral("X")), b.list);
    QVERIFY(!b.list.post());
    b.list.cancel();
    QVERIFY(!b.list.remove());

    QCOMPARE(testsupport::querySql(
                 dbs.company(), QStringLiteral("SELECT RA001, RA003 FROM KXTRA ORDER BY RA001")),
             (QStringList{"0001|台北快運", "0002|甲改"}));
}

void TestRecordList::rejectedStatement_data()
{
    QTest::addColumn<Backend>("backend");
    QTest::addColumn<QString>("statement");
    QTest::addColumn<QString>("mentioned");
    // The expected words are in lower case and the message is lowered before the search, since
    // servers differ in the case they repeat names in; PostgreSQL folds unquoted names to lower
    // case.
    for (const auto& [name, backend] : testsupport::availableBackends()) {
        QTest::newRow(name + " missing table")
            << backend << QStringLiteral("SELECT RA001 FROM NOSUCHTABLE") << "nosuchtable";
        QTest::newRow(name + " bad column")
            << backend << QStringLiteral("SELECT RA009 FROM KXTRA") << "ra009";
    }
}

void TestRecordList::rejectedStatement()
{
    QFETCH(Backend, backend);
    QFETCH(QString, statement);
    FreshDatabases dbs(backend);
    QVERIFY2(dbs.isReady(), qPrintable(dbs.error()));
    // Sets up the connection and the list by hand, because the statement under test takes the
    // place of the main list's own.
    db::Connection connection(QStringLiteral("test"));
    VERIFY_DB(connection.open(dbs.company()), connection);
    RecordList list;
    list.setConnection(&connection);
    list.setStatement(statement);
    QVERIFY(!list.open());
    QVERIFY(!list.isOpen());
    QFETCH(QString, mentioned);
    QVERIFY2(list.lastError().toLower().contains(mentioned), qPrintable(list.lastError()));
}

void TestRecordList::failedReopenKeepsTheRows()
{
    FRESH(dbs);
    QVERIFY(testsupport::execSql(dbs.company(), threeRows));
    Opened o;
    QVERIFY(openMain(o, dbs.company()));
    RecordList& list = o.list;
    const QString statement = list.statement();
    VERIFY_DB(list.moveTo(1), list);
    // Adds 0004 behind the list's back. Whether it shows tells later on if the rows were really
    // read again.
    QVERIFY(testsupport::execSql(
        dbs.company(),
        testsupport::insertRows(
            {{.serial = "0004", .code = "T04", .name = "嘉義貨運", .price = "2"}})));
    // The spies start after the list was opened, so their counts cover only what the reopen calls
    // below cause.
    QSignalSpy outOfDate(&list, &RecordList::outOfDateChanged);
    QSignalSpy reset(&list, &RecordList::aboutToReset);

    // A statement the database refuses: the rows, the current row and the statement stay.
    QVERIFY(!list.reopen(QStringLiteral("SELECT RA009 FROM KXTRA"), {}));
    QVERIFY2(list.lastError().toLower().contains(QStringLiteral("ra009")),
             qPrintable(list.lastError()));
    QCOMPARE(serials(list), (QStringList{"0001", "0002", "0003"}));
    QCOMPARE(list.currentRow(), 1);
    QCOMPARE(list.state(), RecordList::State::Browse);
    QCOMPARE(list.statement(), statement);
    // The rows are kept but marked, since the newer state could not be read. The mark is signalled
    // once, and with no reset announced, as the rows were never taken away.
    QVERIFY(list.isOutOfDate());
    QCOMPARE(outOfDate.size(), 1);
    QCOMPARE(reset.size(), 0);
    // The rows can still be worked on.
    VERIFY_DB(list.edit(), list);
    VERIFY_DB(list.setFieldText(2, QStringLiteral("高雄快遞")), list);
    // This statement is a good one; it is the open edit that makes reopen() fail. Unlike a move,
    // it neither posts nor drops the text.
    QVERIFY(!list.reopen());
    QCOMPARE(list.state(), RecordList::State::Edit);
    QCOMPARE(list.fieldText(2), QStringLiteral("高雄快遞"));
    VERIFY_DB(list.post(), list);

    // Read again: the other user's row shows, and the rows are no longer out of date.
    VERIFY_DB(list.reopen(), list);
    QCOMPARE(serials(list), (QStringList{"0001", "0002", "0003", "0004"}));
    QCOMPARE(list.text(1, 2), QStringLiteral("高雄快遞"));
    QVERIFY(!list.isOutOfDate());
    // The second signal is the one that clears the mark, with false as its argument. The refused
    // reopen during the edit sent none.
    QCOMPARE(outOfDate.size(), 2);
    QCOMPARE(outOfDate.last().value(0).toBool(), false);

    // Closing ends the mark too; a closed list that cannot be read stays closed and unmarked.
    QVERIFY(!list.reopen(QStringLiteral("SELECT RA009 FROM KXTRA"), {}));
    QVERIFY(list.isOutOfDate());
    list.close();
    QVERIFY(!list.isOutOfDate());
    QVERIFY(!list.reopen(QStringLiteral("SELECT RA009 FROM KXTRA"), {}));
    QVERIFY(!list.isOpen());
    QVERIFY(!list.isOutOfDate());
    QVERIFY(!list.readAt().isValid());
    // Called without a statement, reopen() uses the one the list had before. That it works here
    // shows that the refused statements were not taken over, and that a closed list can be opened
    // this way.
    VERIFY_DB(list.reopen(), list);
    QCOMPARE(list.rowCount(), 4);
    QVERIFY(list.readAt().isValid());
}

void TestRecordList::textWithNulOnlyWhereKept()
{
    FRESH(dbs);
    QVERIFY(testsupport::execSql(dbs.company(), threeRows));
    Opened o;
    QVERIFY(openMain(o, dbs.company()));
    // RA003 gets a caption and RA005 does not, so that both forms of the message are seen below:
    // the caption where there is one, the field's name otherwise.
    o.list.setDisplayLabel(QStringLiteral("RA003"), QStringLiteral("運輸名稱"));
    // Puts the NUL in the middle: anything that treats it as the end of the text would leave just
    // "a".
    const QString nul = QStringLiteral("a") + QChar(0) + QStringLiteral("b");
    // An edit and an insert: the refusal looks at the whole row, before anything is written.
    VERIFY_DB(o.list.edit(), o.list);
    VERIFY_DB(o.list.setFieldText(2, nul), o.list);
    // SQLite's text and SQL Server's NVARCHAR keep a NUL; PostgreSQL's text cannot.
    const bool kept = !isPostgres(backend);
    // Abort ends the test at the expected failure; with post() refused there, the checks of the
    // stored text would have nothing to look at.
    if (backend == Backend::SqlServer && testsupport::sqlServerIsBabelfish())
        QEXPECT_FAIL("",
                     "Babelfish keeps NVARCHAR as UTF-8 and refuses U+0000, SQL Server keeps it",
                     Abort);
    QCOMPARE(o.list.post(), kept);
    if (kept) {
        // As the database holds it: SQLite's bytes, SQL Server's characters' code points.
        const bool sqlite = backend == Backend::Sqlite;
        // Asks for numbers, so that the NUL itself need not travel back as text. 'a', NUL and 'b'
        // are 61 00 62 in hex, or the code points 97, 0 and 98 with a length of 3.
        QCOMPARE(testsupport::querySql(
                     dbs.company(),
                     (sqlite ? QStringLiteral("SELECT hex(RA003)")
                             : QStringLiteral("SELECT UNICODE(SUBSTRING(RA003, 1, 1)), "
                                              "UNICODE(SUBSTRING(RA003, 2, 1)), "
                                              "UNICODE(SUBSTRING(RA003, 3, 1)), LEN(RA003)")) +
                         QStringLiteral(" FROM KXTRA WHERE RA001='0001'")),
                 QStringList{sqlite ? "610062" : "97|0|98|3"});
        QCOMPARE(o.list.fieldText(2), nul);
        // The rest is about the refusal and applies to PostgreSQL only.
        return;
    }
    QCOMPARE(o.list.lastError(), QStringLiteral("欄位 運輸名稱 含有 NUL 字元（U+0000），"
                                                "PostgreSQL 無法儲存；請刪除後再寫入"));
    QCOMPARE(o.list.state(), RecordList::State::Edit);
    QCOMPARE(o.list.fieldText(2), nul);
    o.list.cancel();
    VERIFY_DB(o.list.insert(), o.list);
    VERIFY_DB(o.list.setFieldText(0, QStringLiteral("0004")), o.list);
    // The NUL now sits in the last column of a new row, far from the serial, and still has to stop
    // the post before anything is stored.
    VERIFY_DB(o.list.setFieldText(4, nul), o.list);
    QVERIFY(!o.list.post());
    QVERIFY2(
        o.list.lastError().startsWith(QStringLiteral("欄位 RA005 含有 NUL"), Qt::CaseInsensitive),
        qPrintable(o.list.lastError()));
    QCOMPARE(storedSerials(dbs.company()), (QStringList{"0001", "0002", "0003"}));
}

void TestRecordList::connectionDestroyedFirst()
{
    // The forms own their connections and lists apart: a list may outlive its connection.
    FreshDatabases dbs(Backend::Sqlite);
    QVERIFY2(dbs.isReady(), qPrintable(dbs.error()));
    QVERIFY(testsupport::execSql(dbs.company(), threeRows));
    // Declared outside the block and so destroyed after the connection, which goes at the closing
    // brace while an edit is pending.
    RecordList list;
    {
        db::Connection connection(QStringLiteral("gone"));
        VERIFY_DB(connection.open(dbs.company()), connection);
        list.setConnection(&connection);
        list.setStatement(connection.dialect().mainList());
        list.setUpdateTable(QStringLiteral("KXTRA"));
        VERIFY_DB(list.open(), list);
        VERIFY_DB(list.edit(), list);
        VERIFY_DB(list.setFieldText(2, QStringLiteral("改")), list);
    }
    // The list notices that its connection is gone and gives null, so the calls below can report
    // an error instead of using a destroyed object.
    QVERIFY(!list.connection());
    const QString noConnection = QStringLiteral("資料集沒有資料庫連線");
    QVERIFY(!list.post());
    QCOMPARE(list.lastError(), noConnection);
    QCOMPARE(list.state(), RecordList::State::Edit);
    // Cancelling needs no database, and the three rows stay readable from memory.
    list.cancel();
    QVERIFY(!list.remove());
    QCOMPARE(list.lastError(), noConnection);
    QCOMPARE(list.rowCount(), 3);
    list.close();
    QVERIFY(!list.open());
    QCOMPARE(list.lastError(), noConnection);
    // Goes by the parameters and not by the destroyed connection. The pending edit did not reach
    // the table, though only the serials are compared here.
    QCOMPARE(storedSerials(dbs.company()), (QStringList{"0001", "0002", "0003"}));
}

void TestRecordList::numberBeyondTheColumn_data()
{
    SKIP_WITHOUT_POSTGRES();
    QTest::addColumn<Backend>("backend");
    QTest::addColumn<bool>("bulk");
    for (const auto& [name, backend] : testsupport::availableBackends()) {
        // SQLite does not enforce a declared precision, so it has no such number to refuse.
        if (backend == Backend::Sqlite)
            continue;
        QTest::newRow(name + " save") << backend << false;
        QTest::newRow(name + " rows in bulk") << backend << true;
    }
}

// A number the server's column cannot hold is refused by the server; the message names the
// field by its caption and the value, and nothing is written.
void TestRecordList::numberBeyondTheColumn()
{
    QFETCH(Backend, backend);
    QFETCH(bool, bulk);
    FreshDatabases dbs(backend);
    QVERIFY2(dbs.isReady(), qPrintable(dbs.error()));
    // The table is prepared and checked without ODBC, whichever way the backend under test
    // connects; only the list uses the parameters as given.
    db::ConnectionParams direct = dbs.company();
    direct.viaOdbc = false;
    // Six digits with two after the point reach up to 9999.99. The three stored prices fit, while
    // 123456.5 has six digits before the point alone.
    const QString narrow =
        backend == Backend::SqlServer
            ? QStringLiteral("ALTER TABLE KXTRA ALTER COLUMN RA004 DECIMAL(6,2)")
            : QStringLiteral("ALTER TABLE KXTRA ALTER COLUMN RA004 TYPE numeric(6,2)");
    QVERIFY(testsupport::execSql(direct, threeRows + QStringList{narrow}));
    Opened o;
    QVERIFY(openMain(o, dbs.company()));
    o.list.setNumericField(QStringLiteral("RA004"));
    o.list.setDisplayLabel(QStringLiteral("RA004"), QStringLiteral("單價差額"));
    const QString tooLarge = QStringLiteral("123456.5");
    if (bulk) {
        const db::RowValues fits{QStringLiteral("0004"), QStringLiteral("T04"),
                                 QStringLiteral("可以"), QStringLiteral("1"), std::nullopt};
        // Differs from the fitting row only in serial and price, so the price is the one thing the
        // server can object to.
        db::RowValues beyond = fits;
        beyond[0] = QStringLiteral("0005");
        beyond[3] = tooLarge;
        // The first row would fit, but the batch is stored as a whole or not at all: the final
        // query must not find 0004 either.
        QVERIFY(!o.list.insertRows({fits, beyond}));
        // Counts from 0 within the batch, so 1 is the row with the large number.
        QCOMPARE(o.list.lastFailedRow(), 1);
    } else {
        VERIFY_DB(o.list.edit(), o.list);
        VERIFY_DB(o.list.setFieldText(3, tooLarge), o.list);
        QVERIFY(!o.list.post());
        QCOMPARE(o.list.state(), RecordList::State::Edit);
    }
    const QString error = o.list.lastError();
    // Continue, not Abort: only the wording is expected to differ, and the check that nothing was
    // written still has to run.
    if (backend == Backend::SqlServer && testsupport::sqlServerIsBabelfish())
        QEXPECT_FAIL("", "Babelfish tells a numeric overflow as 42000, SQL Server as 22003",
                     Continue);
    QVERIFY2(error.startsWith(QStringLiteral("單價差額「123456.5」超出資料庫欄位能存的範圍")),
             qPrintable(error));
    // The prices show two decimals because the column was narrowed to that scale.
    QCOMPARE(testsupport::querySql(direct, QStringLiteral("SELECT RA001, RA004 FROM KXTRA "
                                                          "ORDER BY RA001")),
             (QStringList{"0001|12.50", "0002|-3.00", "0003|0.25"}));
}

// Runs without a GUI application, so no display is needed. The .moc include below is required
// because the Q_OBJECT class is defined in a source file and not in a header.
QTEST_GUILESS_MAIN(TestRecordList)
#include "tst_recordlist.moc"
