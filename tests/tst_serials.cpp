// Serials past 9999: the list, its last row, the numbering and a query agree on one order.

#include "controls/DBEdit.h"
#include "controls/DBLookupComboBox.h"
#include "db/SerialOrder.h"
#include "tests/support/MessageBoxCatcher.h"
#include "tests/support/ProgramFixture.h"
#include "tests/support/Typing.h"

#include <QAction>
#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>

#include <algorithm>

using testsupport::Backend;
using testsupport::MessageBoxCatcher;
using testsupport::ProgramFixture;
using Nav = controls::DBNavigator::Button;

namespace {

// Rows inserted in the order given; the code repeats the serial, so a condition on the code
// shows the plain order of texts beside the serials' own.
QStringList rowsWithSerials(const QStringList& serials)
{
    QList<testsupport::KxtraRow> rows;
    for (const QString& serial : serials)
        rows << testsupport::KxtraRow{
            .serial = serial, .code = serial, .name = QStringLiteral("運輸"), .price = "1"};
    return testsupport::insertRows(rows);
}

// Past 9999, with a number written with more zeros than four beside the same number with four.
const QStringList pastTenThousand{"10020", "0002",  "9999", "1002",
                                  "0011",  "10000", "0010", "00011"};

// Serials whose order as texts, in any collation, is not the numbering's.
// No two equal but for case: a collation that ignores case holds them as one key.
const QStringList orderOfTextsApart{"abc",  "10020", "0011", "9999", "ABD",
                                    "1002", "00011", "Abe",  "10000"};

QStringList gridSerials(const TFKXTRM* w)
{
    const QAbstractItemModel* model = w->DBGrid1->model();
    QStringList serials;
    for (int row = 0; row < model->rowCount(); ++row)
        serials << model->index(row, 0).data().toString();
    return serials;
}

QStringList inSerialOrder(QStringList serials)
{
    std::sort(serials.begin(), serials.end(),
              [](const QString& a, const QString& b) { return db::compareSerials(a, b) < 0; });
    return serials;
}

// Add, then Save: the message the clerk reads.
QString addRow(ProgramFixture& p)
{
    ProgramFixture::click(p.w()->SpeedButton1);
    MessageBoxCatcher catcher;
    ProgramFixture::click(p.w()->SpeedButton6);
    return catcher.boxes.value(0).text;
}

void chooseField(const QString& code)
{
    QComboBox* chooser = FKXTRM02->DBLookupComboBox1;
    for (int i = 0; i < chooser->count(); ++i) {
        if (chooser->itemText(i).startsWith(code))
            chooser->setCurrentIndex(i);
    }
}

// States the condition in the query dialog as the clerk does (the serial on the general
// page, another field on the advanced one) and presses OK; false when the dialog stays.
bool query(ProgramFixture& p, const QString& column, const QString& op, const QString& value)
{
    ProgramFixture::click(p.w()->SpeedButton3);
    if (!FKXTRM02)
        return false;
    const bool general = column == QLatin1String("RA001");
    FKXTRM02->PageControl1->setCurrentWidget(general ? FKXTRM02->TabSheet1 : FKXTRM02->TabSheet2);
    QComboBox* ops = general ? FKXTRM02->ComboBox1 : FKXTRM02->ComboBox2;
    ops->setCurrentIndex(ops->findText(op));
    testsupport::typeText(general ? static_cast<QWidget*>(FKXTRM02->Edit1) : FKXTRM02->Edit2,
                          value);
    if (!general) {
        chooseField(column);
        ProgramFixture::click(FKXTRM02->SpeedButton3);
    }
    MessageBoxCatcher catcher;
    ProgramFixture::click(FKXTRM02->SpeedButton1);
    return QTest::qWaitFor([] { return !FKXTRM02; });
}

} // namespace

class TestSerials : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { shell::initialiseApplication(); }
    void listFollowsTheNumbering_data();
    void listFollowsTheNumbering();
    void refreshAndWholeListKeepTheOrder_data() { testsupport::addBackendRows(); }
    void refreshAndWholeListKeepTheOrder();
    void queryComparesSerialsAsNumbers_data();
    void queryComparesSerialsAsNumbers();
    void serialColumnShowsTheLongestWhole_data();
    void serialColumnShowsTheLongestWhole();
};

void TestSerials::listFollowsTheNumbering_data()
{
    QTest::addColumn<Backend>("backend");
    QTest::addColumn<QStringList>("serials");
    QTest::addColumn<QStringList>("shown"); // the grid's order
    QTest::addColumn<QString>("next");      // the serial Save gives
    for (const auto& [name, backend] : testsupport::availableBackends()) {
        QTest::newRow(name + " past 9999")
            << backend << pastTenThousand
            << QStringList{"0002", "0010", "00011", "0011", "1002", "9999", "10000", "10020"}
            << "10021";
        // Numbers by their value, texts that are none by length and character codes among
        // the numbers written with four digits: blanks, zeros only, letters of both cases
        // (which a collation that ignores case would put the other way round).
        QTest::newRow(name + " odd texts")
            << backend << QStringList{"abcd", " 12 ", "12345", "ABC", "0000", "5", "zz", "ABCE"}
            << QStringList{"zz", "ABC", "0000", "5", " 12 ", "ABCE", "abcd", "12345"} << "12346";
        // Stored in no order; the database's own order of the texts (by its collation) puts
        // "10000" before "9999" and may mix the cases: the list shows the numbering's.
        QTest::newRow(name + " database's order apart")
            << backend << orderOfTextsApart
            << QStringList{"ABD", "Abe", "abc", "00011", "0011", "1002", "9999", "10000", "10020"}
            << "10021";
    }
}

void TestSerials::listFollowsTheNumbering()
{
    QFETCH(Backend, backend);
    QFETCH(QStringList, serials);
    QFETCH(QStringList, shown);
    QFETCH(QString, next);
    START_PROGRAM(p, backend, rowsWithSerials(serials));
    TFKXTRM* w = p.w();
    QCOMPARE(gridSerials(w), shown);

    p.click(Nav::Last);
    QCOMPARE(w->DBEdit1->text(), shown.last());
    QVERIFY(p.list()->eof());

    // The numbering counts the row shown last.
    QCOMPARE(addRow(p), QStringLiteral("儲存成功!!"));
    QCOMPARE(w->DBEdit1->text(), next);

    // The new row stays where it was added; deleted and brought back, it comes back where
    // the order puts it.
    ProgramFixture::click(w->SpeedButton2);
    QCOMPARE(gridSerials(w), shown);
    QAction* undo = nullptr;
    for (QAction* action : w->findChildren<QAction*>()) {
        if (action->text() == QStringLiteral("復原刪除"))
            undo = action;
    }
    QVERIFY(undo && undo->isEnabled());
    undo->trigger();
    QCOMPARE(gridSerials(w), shown + QStringList{next});
    QCOMPARE(w->DBEdit1->text(), next);
}

void TestSerials::refreshAndWholeListKeepTheOrder()
{
    QFETCH(Backend, backend);
    START_PROGRAM(p, backend, rowsWithSerials(orderOfTextsApart));
    TFKXTRM* w = p.w();
    const QStringList shown = inSerialOrder(orderOfTextsApart);
    QCOMPARE(gridSerials(w), shown);
    QVERIFY(p.storedRows() != shown);
    const auto current = [&] {
        return p.list()->fieldText(QStringLiteral("RA001"));
    };
    p.clickGridRow(int(shown.indexOf(QStringLiteral("10000"))));
    QCOMPARE(current(), QStringLiteral("10000"));

    // Rows another user stored meanwhile take their places at F5, the current row kept.
    QVERIFY(testsupport::execSql(p.dbs.company(), rowsWithSerials({"10001", "0012"})));
    QTest::keyClick(w, Qt::Key_F5);
    const QStringList refreshed = inSerialOrder(orderOfTextsApart + QStringList{"10001", "0012"});
    QCOMPARE(gridSerials(w), refreshed);
    QCOMPARE(current(), QStringLiteral("10000"));
    QCOMPARE(w->DBGrid1->currentIndex().row(), refreshed.indexOf(QStringLiteral("10000")));
    p.click(Nav::Last);
    QCOMPARE(current(), QStringLiteral("10020"));

    // From a query's list back to the whole one: in the order again.
    QVERIFY2(query(p, QStringLiteral("RA001"), QStringLiteral(">="), QStringLiteral("1002")),
             "the query dialog stayed open");
    QCOMPARE(inSerialOrder(gridSerials(w)),
             (QStringList{"1002", "9999", "10000", "10001", "10020"}));
    MessageBoxCatcher catcher;
    w->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(w));
    QTest::keyClick(w, Qt::Key_F5, Qt::ControlModifier);
    QVERIFY2(catcher.boxes.isEmpty(), qPrintable(catcher.boxes.value(0).text));
    QCOMPARE(gridSerials(w), refreshed);
}

void TestSerials::queryComparesSerialsAsNumbers_data()
{
    QTest::addColumn<Backend>("backend");
    QTest::addColumn<QString>("column");
    QTest::addColumn<QString>("op");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QStringList>("shown"); // in the serials' order
    for (const auto& [name, backend] : testsupport::availableBackends()) {
        auto row = [&](const char* label) -> QTestData& {
            return QTest::newRow(name + ' ' + label) << backend;
        };
        row(">= 9990") << "RA001"
                       << ">="
                       << "9990" << QStringList{"9999", "ABCD", "10000", "10020"};
        row("> 9999") << "RA001"
                      << ">"
                      << "9999" << QStringList{"ABCD", "10000", "10020"};
        row("< 0011") << "RA001"
                      << "<"
                      << "0011" << QStringList{"0002", "0010"};
        row("<= 11") << "RA001"
                     << "<="
                     << "11" << QStringList{"0002", "0010", "00011", "0011"};
        row("leading zeros of the value") << "RA001"
                                          << ">="
                                          << "000010000" << QStringList{"10000", "10020"};
        // Equality, LIKE and a value that is no number compare the texts, as before.
        row("= 0010") << "RA001"
                      << "="
                      << "0010" << QStringList{"0010"};
        row("= 10") << "RA001"
                    << "="
                    << "10" << QStringList{};
        row("<> 0011") << "RA001"
                       << "<>"
                       << "0011" << QStringList{"0002", "0010", "00011", "1002",
                                                "9999", "ABCD", "10000", "10020"};
        row("LIKE 100%") << "RA001"
                         << "LIKE"
                         << "100%" << QStringList{"1002", "10000", "10020"};
        row(">= A") << "RA001"
                    << ">="
                    << "A" << QStringList{"ABCD"};
        // Another column keeps the order of texts: "10000" precedes "9990" there.
        row("code >= 9990") << "RA002"
                            << ">="
                            << "9990" << QStringList{"9999", "ABCD"};
    }
}

void TestSerials::queryComparesSerialsAsNumbers()
{
    QFETCH(Backend, backend);
    QFETCH(QString, column);
    QFETCH(QString, op);
    QFETCH(QString, value);
    // A text that is no number sorts by its length and codes: "ABCD" between 9999 and 10000.
    START_PROGRAM(p, backend, rowsWithSerials(pastTenThousand + QStringList{"ABCD"}));
    QVERIFY2(query(p, column, op, value), "the query dialog stayed open");
    QStringList serials;
    for (qsizetype r = 0; r < p.list()->rowCount(); ++r)
        serials << p.list()->text(r, 0);
    QTEST(inSerialOrder(serials), "shown");
    // One bound value, whatever the comparison.
    QCOMPARE(p.list()->parameters().size(), 1);
    QCOMPARE(p.list()->statement().count(u'?'), 1);
}

void TestSerials::serialColumnShowsTheLongestWhole_data()
{
    QTest::addColumn<QStringList>("serials");
    QTest::addColumn<bool>("add");
    QTest::addColumn<bool>("widened");
    QTest::newRow("four digits") << QStringList{"0001", "9999"} << false << false;
    QTest::newRow("a long serial") << QStringList{"0001", "123456789012", "0002"} << false << true;
    QTest::newRow("a longer one saved") << QStringList{"99999999"} << true << true;
}

void TestSerials::serialColumnShowsTheLongestWhole()
{
    QFETCH(QStringList, serials);
    QFETCH(bool, add);
    QFETCH(bool, widened);
    START_PROGRAM(p, Backend::Sqlite, rowsWithSerials(serials));
    controls::DBGrid* grid = p.w()->DBGrid1;
    const int before = grid->columnWidth(0);
    if (add)
        QCOMPARE(addRow(p), QStringLiteral("儲存成功!!"));
    int needed = 0;
    for (int row = 0; row < grid->model()->rowCount(); ++row)
        needed = std::max(needed, grid->sizeHintForIndex(grid->model()->index(row, 0)).width());
    QVERIFY2(grid->columnWidth(0) >= needed,
             qPrintable(QStringLiteral("%1 < %2").arg(grid->columnWidth(0)).arg(needed)));
    if (widened)
        QVERIFY(grid->columnWidth(0) > 50);
    else if (needed <= 50) // four digits fit the window's width in this system's font
        QCOMPARE(grid->columnWidth(0), 50);
    if (add)
        QVERIFY(grid->columnWidth(0) > before);
}

QTEST_MAIN(TestSerials)
#include "tst_serials.moc"
