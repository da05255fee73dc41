/*
 * Drives the data-bound controls in a real window over a SQLite table and checks that editors,
 * memo, navigator and grid agree with one record list. A test builds a Bench, which fills the
 * table, binds the controls to a single DataSource and opens the list. The test then acts through
 * clicks, key presses or direct calls on the list, and compares what the widgets show with what
 * the list and the table hold. Two signal spies on the source keep reported errors apart from
 * refused moves. Several data tables describe their steps as strings of letters, which a loop in
 * the test or in Bench::run turns into actions one by one.
 */
#include "controls/DBEdit.h"
#include "controls/DBGrid.h"
#include "controls/DBMemo.h"
#include "controls/DBNavigator.h"
#include "controls/DataSource.h"
#include "controls/RecordListModel.h"
#include "db/Connection.h"
#include "db/RecordList.h"
#include "tests/support/KxtraRows.h"
#include "tests/support/TestDb.h"

#include <QAbstractButton>
#include <QAbstractItemModelTester>
#include <QApplication>
#include <QHeaderView>
#include <QImage>
#include <QItemSelectionModel>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTest>
#include <QVBoxLayout>

#include <memory>

using controls::DBGrid;
using controls::DBNavigator;
using db::RecordList;
using testsupport::Backend;
using testsupport::FreshDatabases;

namespace {

// The second row has no remark, the third has no name, and the third remark holds a CR LF break
// that the memo shows as a bare LF. setUp takes the first entries of this list, so it relies on
// one statement per row.
const QStringList threeRows = testsupport::insertRows({
    {.serial = "0001", .code = "T01", .name = "台北快運", .price = "12.5", .remark = "第一筆"},
    {.serial = "0002", .code = "T02", .name = "高雄貨運", .price = "-3"},
    {.serial = "0003", .code = "T03", .price = "0.25", .remark = "甲\r\n乙"},
});

// Text colour given to the grid in setUp; gridLook searches the painted pixels for it.
const QColor hotLight(0x00, 0x66, 0xCC);
// Background of the first title alone; gridLook checks that the second title lacks it.
const QColor skyBlue(0xA6, 0xCA, 0xF0);

/// A window with every control bound to one list of KXTRA, laid out as the maintenance
/// window binds them: the serial editor disabled for good, the others writable.
struct Bench {
    // Declaration order matters, because members are destroyed in reverse: the spies go first,
    // then the window with its child controls, then the list, the connection and last the
    // databases. Moving the window above the list would destroy the list while bound controls
    // still exist.
    FreshDatabases dbs{Backend::Sqlite};
    db::Connection connection{QStringLiteral("controls")};
    // Held by pointer so that a test can destroy the list while the controls are still bound to
    // it.
    std::unique_ptr<RecordList> list = std::make_unique<RecordList>();
    QWidget window;
    // The source and the controls are children of the window, which deletes them; the raw pointers
    // own nothing. They must stay below the window member, whose address they take on
    // construction.
    controls::DataSource* source = new controls::DataSource(&window);
    DBNavigator* navigator = new DBNavigator(&window);
    controls::DBEdit* serial = new controls::DBEdit(&window);
    controls::DBEdit* code = new controls::DBEdit(&window);
    controls::DBEdit* name = new controls::DBEdit(&window);
    controls::DBMemo* memo = new controls::DBMemo(&window);
    DBGrid* grid = new DBGrid(&window);
    // Both spies listen from construction, so anything reported during setUp counts too, and a
    // test that expects zero errors also covers binding and opening.
    QSignalSpy errors{source, &controls::DataSource::errorOccurred};
    QSignalSpy refusals{source, &controls::DataSource::moveRefused};

    /// Empty when the fixture is ready.
    QString setUp(int rows)
    {
        // The QTest check macros return from the enclosing void function, so this helper hands
        // back a message and leaves the check to SET_UP.
        if (!dbs.isReady())
            return dbs.error();
        QString error;
        // With `rows` 0 no statement is left and the table stays empty; with 1 only serial 0001
        // goes in.
        if (!testsupport::execSql(dbs.company(), threeRows.mid(0, rows), &error))
            return error;
        if (!connection.open(dbs.company()))
            return connection.lastError();
        // Connection, statement and update table must be in place before the open further down.
        list->setConnection(&connection);
        list->setStatement(connection.dialect().mainList());
        list->setUpdateTable(QStringLiteral("KXTRA"));

        auto* layout = new QVBoxLayout(&window);
        // navigatorLayout counts on exactly this size.
        navigator->setFixedSize(152, 41);
        // The list type is spelled out because the pointers have different types, from which a
        // plain braced list could not deduce a common one.
        for (QWidget* w :
             std::initializer_list<QWidget*>{navigator, serial, code, name, memo, grid})
            layout->addWidget(w);
        serial->setEnabled(false);
        const std::pair<controls::DBEdit*, const char16_t*> edits[] = {
            {serial, u"RA001"}, {code, u"RA002"}, {name, u"RA003"}};
        for (const auto& [edit, field] : edits) {
            edit->setDataSource(source);
            edit->setDataField(QString::fromUtf16(field));
        }
        memo->setDataSource(source);
        memo->setDataField(QStringLiteral("RA005"));
        navigator->setDataSource(source);
        grid->setDataSource(source);
        grid->setTextColor(hotLight);
        // The columns stand in the order of the list's own columns, which lets tests compare
        // modelRows with listRows directly. A width of -1 leaves the last column at the header's
        // default size, and an empty colour gives a title no background of its own.
        grid->setColumns({{QStringLiteral("RA001"), QStringLiteral("序號"), 50, skyBlue},
                          {QStringLiteral("RA002"), QStringLiteral("運輸代號"), 70, {}},
                          {QStringLiteral("RA003"), QStringLiteral("運輸名稱"), 70, {}},
                          {QStringLiteral("RA004"), QStringLiteral("單價差額"), 70, {}},
                          {QStringLiteral("RA005"), QStringLiteral("備註"), -1, {}}});
        // The source gets the list while it is still closed, so the controls are filled by the
        // open that follows and not by the binding.
        source->setRecordList(list.get());
        if (!list->open())
            return list->lastError();
        // The long-list tests depend on this size: the grid must show fewer than 30 rows at once,
        // and the Page Down case derives its starting row from the viewport height.
        window.resize(660, 560);
        window.show();
        // Clicks at cell positions, scrolling and grabbed images all need a window that is laid
        // out and on screen.
        if (!QTest::qWaitForWindowExposed(&window))
            return QStringLiteral("window not exposed");
        return {};
    }

    /// Refills the table with `rows` numbered rows ("0001", "T1", ...) and reopens the list;
    /// the grid shows `initialRows` of them at first. Empty when done.
    QString refill(int rows, int initialRows)
    {
        // The list is closed before its table is rewritten, and the initial row count is set
        // before the reopen, so that the first fill already uses it.
        list->close();
        grid->recordListModel()->setInitialRows(initialRows);
        QString error;
        // The values are SQL expressions over the counter v, not literals: v = 7 gives serial
        // "0007", code "T7" and price 7. The row at index r therefore has the code "T" followed by
        // r + 1, without padding. Names and remarks are not given.
        const QStringList fill{
            QStringLiteral("DELETE FROM KXTRA"),
            testsupport::insertNumberedRows(
                1, rows, {.serial = "printf('%04d', v)", .code = "'T' || v", .price = "v"})};
        // For zero rows only the DELETE runs; the insert statement is cut off the list.
        if (!testsupport::execSql(dbs.company(), rows > 0 ? fill : fill.mid(0, 1), &error))
            return error;
        return list->open() ? QString() : list->lastError();
    }

    /// Whether a row of the grid lies wholly in its viewport.
    bool rowInView(int row) const
    {
        // A row the model does not hold has no valid index and so an invalid rectangle, which
        // counts as not in view. Column 0 stands for the whole row.
        const QRect cell = grid->visualRect(grid->model()->index(row, 0));
        return cell.isValid() && grid->viewport()->rect().contains(cell);
    }

    /// "FPNL" with a dash for each disabled navigator button.
    QString buttons() const
    {
        // The letters keep their places, so "--NL" means First and Prior are disabled, as they are
        // just after opening a list with rows.
        QString out;
        const std::pair<DBNavigator::Button, QChar> all[] = {{DBNavigator::Button::First, u'F'},
                                                             {DBNavigator::Button::Prior, u'P'},
                                                             {DBNavigator::Button::Next, u'N'},
                                                             {DBNavigator::Button::Last, u'L'}};
        for (const auto& [which, letter] : all)
            out += navigator->button(which)->isEnabled() ? letter : u'-';
        return out;
    }

    // Rows currently selected in the grid. selectedRows() returns a row only when all its columns
    // are selected, so a single selected cell would not count here.
    QList<int> selectedRows() const
    {
        QList<int> rows;
        for (const QModelIndex& index : grid->selectionModel()->selectedRows())
            rows << index.row();
        return rows;
    }

    // Presses the button in its middle with a real mouse event, so a disabled button ignores it
    // and the list stays where it was.
    void clickNavigator(DBNavigator::Button which)
    {
        QTest::mouseClick(navigator->button(which), Qt::LeftButton);
    }

    // visualRect gives viewport coordinates, so the click has to go to the viewport and not to the
    // grid. The row must be scrolled into view, or the position falls outside the visible area.
    void clickGridRow(int row)
    {
        const QRect cell = grid->visualRect(grid->model()->index(row, 1));
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
    }

    /// Runs moves written as letters: F P N L press navigator buttons, a digit clicks that
    /// row of the grid, v and ^ press Down and Up in the grid, E presses Ctrl+End there.
    void run(const QString& moves)
    {
        // The moves run strictly in order. Key events are sent to the grid itself, so they reach
        // it even while an editor has the focus, which the tests of moves during editing use.
        for (QChar move : moves) {
            switch (move.unicode()) {
            case u'F':
                clickNavigator(DBNavigator::Button::First);
                break;
            case u'P':
                clickNavigator(DBNavigator::Button::Prior);
                break;
            case u'N':
                clickNavigator(DBNavigator::Button::Next);
                break;
            case u'L':
                clickNavigator(DBNavigator::Button::Last);
                break;
            case u'v':
                QTest::keyClick(grid, Qt::Key_Down);
                break;
            case u'^':
                QTest::keyClick(grid, Qt::Key_Up);
                break;
            case u'E':
                QTest::keyClick(grid, Qt::Key_End, Qt::ControlModifier);
                break;
            default:
                // Whatever is not a letter above is taken for a digit, so only rows 0 to 9 can be
                // named.
                clickGridRow(move.digitValue());
                break;
            }
        }
    }
};

// A macro and not a function, so that the bench becomes a local of the test and a failed QVERIFY2
// leaves the test itself. The do block gives `problem` a scope of its own, which lets SET_UP_LONG
// declare the same name again after expanding this macro.
#define SET_UP(bench, rows)                                                                       \
    Bench bench;                                                                                  \
    do {                                                                                          \
        const QString problem = bench.setUp(rows);                                                \
        QVERIFY2(problem.isEmpty(), qPrintable(problem));                                         \
    } while (false)

/// A bench whose table holds `rows` numbered rows, the grid showing `initialRows` at first.
#define SET_UP_LONG(bench, rows, initialRows)                                                     \
    SET_UP(bench, 0);                                                                             \
    do {                                                                                          \
        const QString problem = bench.refill(rows, initialRows);                                  \
        QVERIFY2(problem.isEmpty(), qPrintable(problem));                                         \
    } while (false)

/// Types text as key presses that carry it; QTest::keyClicks handles Latin-1 only.
void typeText(QWidget* widget, const QString& text)
{
    // One event carries one UTF-16 unit, so a character outside the Basic Multilingual Plane would
    // arrive in two halves. Tests that count errors per key rely on one event per unit.
    for (QChar c : text)
        QTest::sendKeyEvent(QTest::Click, widget, Qt::Key_unknown, QString(c), Qt::NoModifier);
}

/// Every cell the model shows, row by row, as "a|b|c".
QStringList modelRows(const QAbstractItemModel& model)
{
    // Reads what rowCount() admits to and never calls fetchMore, so for a long list the result
    // holds just the rows the model has let out so far.
    QStringList out;
    for (int r = 0; r < model.rowCount(); ++r) {
        QStringList cells;
        for (int c = 0; c < model.columnCount(); ++c)
            cells << model.index(r, c).data().toString();
        out << cells.join(u'|');
    }
    return out;
}

// The same format taken from the list, over all its rows and columns. It equals modelRows only
// when the model shows the whole list with the same columns in the same order.
QStringList listRows(const RecordList& list)
{
    QStringList out;
    for (qsizetype r = 0; r < list.rowCount(); ++r) {
        QStringList cells;
        for (int c = 0; c < list.columnCount(); ++c)
            cells << list.text(r, c);
        out << cells.join(u'|');
    }
    return out;
}

// Compares channel by channel, bounds included. With a tolerance of 24, the red of sky blue, 0xA6
// or 166, matches anything from 142 to 190.
bool near(const QColor& a, const QColor& b, int tolerance)
{
    return std::abs(a.red() - b.red()) <= tolerance &&
           std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

// One matching pixel is enough, since smoothed text has few pixels of the pure colour. The area is
// in image coordinates, and its bottom and right are the last pixels inside it, hence the <=
// bounds; an empty area gives false.
bool hasColour(const QImage& image, const QRect& area, const QColor& colour, int tolerance)
{
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            if (near(image.pixelColor(x, y), colour, tolerance))
                return true;
        }
    }
    return false;
}

} // namespace

// Qt Test runs the private slots in the order declared. A slot ending in _data fills the table for
// the slot of the same name, which then runs once per table row, and each run builds its own
// Bench, so no state passes between runs.
class TestControls : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void showsNothingWithoutRows_data();
    void showsNothingWithoutRows();
    void navigatorLayout();
    void moves_data();
    void moves();
    void followsListOperations_data();
    void followsListOperations();
    void movesRefusedWhileEditing_data();
    void movesRefusedWhileEditing();
    void failedMovesAreReported_data();
    void failedMovesAreReported();
    void currentRowScrolledIntoView();
    void typing_data();
    void typing();
    void memoKeepsStoredLineBreaks_data();
    void memoKeepsStoredLineBreaks();
    void updatesFromTheListAreNotWrittenBack();
    void disabledEditorNeverTakesFocus_data();
    void disabledEditorNeverTakesFocus();
    void modelThroughListOperations_data();
    void modelThroughListOperations();
    void gridLook();
    void longListShowsItsFirstRows_data();
    void longListShowsItsFirstRows();
    void movesReachTheHeldBackRows_data();
    void movesReachTheHeldBackRows();
    void listChangesAroundTheShownRows_data();
    void listChangesAroundTheShownRows();
    void currentRowShownAfterReset_data();
    void currentRowShownAfterReset();
};

void TestControls::initTestCase()
{
    // Pixel colours and geometry depend on the style, so one style is fixed for all platforms
    // before any window is made.
    QApplication::setStyle(QStringLiteral("Fusion"));
}

// Four ways for the controls to end up without a row. Apart from the empty table, they start with
// three rows, so the controls have contents to drop.
void TestControls::showsNothingWithoutRows_data()
{
    QTest::addColumn<int>("rows");
    QTest::addColumn<QString>("how");

    QTest::newRow("empty table") << 0 << "open";
    QTest::newRow("closed list") << 3 << "close";
    QTest::newRow("list deleted") << 3 << "delete";
    QTest::newRow("list unbound") << 3 << "unbind";
}

void TestControls::showsNothingWithoutRows()
{
    QFETCH(int, rows);
    QFETCH(QString, how);
    SET_UP(b, rows);
    // "open" matches no branch, since setUp has already opened the list on the empty table. After
    // "delete" the list pointer is null, so the checks below look only at the controls.
    if (how == u"close")
        b.list->close();
    else if (how == u"delete")
        b.list.reset();
    else if (how == u"unbind")
        b.source->setRecordList(nullptr);

    QCOMPARE(b.grid->model()->rowCount(), 0);
    QVERIFY(b.selectedRows().isEmpty());
    for (const QLineEdit* edit : {b.serial, b.code, b.name})
        QCOMPARE(edit->text(), QString());
    QCOMPARE(b.memo->toPlainText(), QString());
    QCOMPARE(b.buttons(), QStringLiteral("----"));
    // The titles stay, with their widths, so the grid does not jump when the list reopens.
    QCOMPARE(b.grid->model()->columnCount(), 5);
    QCOMPARE(b.grid->horizontalHeader()->sectionSize(0), 50);
    // Losing the list or its rows is a normal state for the controls and reports no error.
    QCOMPARE(b.errors.count(), 0);
}

// The buttons must tile the navigator from left to right with no gap or overlap: each has to begin
// at the pixel where the one before it ended.
void TestControls::navigatorLayout()
{
    SET_UP(b, 3);
    QList<int> widths;
    int right = 0;
    for (auto which : {DBNavigator::Button::First, DBNavigator::Button::Prior,
                       DBNavigator::Button::Next, DBNavigator::Button::Last}) {
        const QRect r = b.navigator->button(which)->geometry();
        QCOMPARE(r.left(), right);
        QCOMPARE(r.height(), 41);
        QVERIFY(!b.navigator->button(which)->icon().isNull());
        widths << r.width();
        // QRect::right() is the last pixel inside the rectangle, so the next button starts one
        // further on. A first button 38 wide covers 0 to 37 and the second begins at 38.
        right = r.right() + 1;
    }
    // The last button has to reach the full width set in setUp. Shared among four buttons, 152
    // gives 38 each, and the check below tolerates one pixel of difference.
    QCOMPARE(right, 152);
    QVERIFY2(*std::max_element(widths.begin(), widths.end()) -
                     *std::min_element(widths.begin(), widths.end()) <=
                 1,
             "buttons of unequal width");
}

// The expected buttons do not follow from the row number alone. First and Prior go off after
// opening, First, or a Prior that finds no earlier row; Next and Last go off after Last or a Next
// that finds no later row. Merely arriving at an end row by other means leaves all four on.
void TestControls::moves_data()
{
    QTest::addColumn<int>("rows");
    QTest::addColumn<QString>("moves");
    QTest::addColumn<int>("current");
    QTest::addColumn<QString>("buttons");

    QTest::newRow("open") << 3 << "" << 0 << "--NL";
    QTest::newRow("next") << 3 << "N" << 1 << "FPNL";
    // Two steps from row 0 land on row 2, the last, but nothing has yet tried to go further, so
    // Next stays enabled; the third N in the case below turns it off.
    QTest::newRow("next onto last") << 3 << "NN" << 2 << "FPNL";
    QTest::newRow("next past the end") << 3 << "NNN" << 2 << "FP--";
    QTest::newRow("last") << 3 << "L" << 2 << "FP--";
    QTest::newRow("last, prior") << 3 << "LP" << 1 << "FPNL";
    QTest::newRow("last, first") << 3 << "LF" << 0 << "--NL";
    QTest::newRow("prior past the begin") << 3 << "NPP" << 0 << "--NL";
    QTest::newRow("grid click") << 3 << "2" << 2 << "FPNL";
    // Row 0 reached by a click keeps First and Prior enabled, unlike the same row reached through
    // First two cases earlier.
    QTest::newRow("grid click back to the top") << 3 << "L0" << 0 << "FPNL";
    QTest::newRow("grid click, then navigator") << 3 << "1N" << 2 << "FPNL";
    // Clicking the current row is no move, so the button state from opening survives.
    QTest::newRow("grid click on the current row") << 3 << "0" << 0 << "--NL";
    QTest::newRow("grid key down") << 3 << "v" << 1 << "FPNL";
    QTest::newRow("grid key down, up") << 3 << "vv^" << 1 << "FPNL";
    QTest::newRow("grid Ctrl+End") << 3 << "E" << 2 << "FPNL";
    QTest::newRow("grid key down at the end") << 3 << "Lv" << 2 << "FP--";
    QTest::newRow("one row") << 1 << "" << 0 << "--NL";
    // The single row stays current, but the failed Next swaps the enabled pair: the list now
    // counts as at its end and no longer at its beginning.
    QTest::newRow("one row, next") << 1 << "N" << 0 << "FP--";
    QTest::newRow("one row, last, first") << 1 << "LF" << 0 << "--NL";
}

void TestControls::moves()
{
    QFETCH(int, rows);
    QFETCH(QString, moves);
    QFETCH(int, current);
    SET_UP(b, rows);
    b.run(moves);

    QCOMPARE(b.list->currentRow(), current);
    // Serial and code follow from the position: current row 2 must show "0003" and "T03". The
    // padding is fixed, so this holds for single digits only.
    QCOMPARE(b.serial->text(), QStringLiteral("000%1").arg(current + 1));
    QCOMPARE(b.code->text(), QStringLiteral("T0%1").arg(current + 1));
    QCOMPARE(b.name->text(), b.list->fieldText(QStringLiteral("RA003")));
    // The row may hold CR LF where the memo shows LF, as in the third remark, so the stored text
    // is converted before the comparison.
    QCOMPARE(b.memo->toPlainText(), b.list->fieldText(QStringLiteral("RA005"))
                                        .replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
    // Selection and current index are separate things in a Qt view and can drift apart, so both
    // are checked against the list.
    QCOMPARE(b.selectedRows(), QList<int>{current});
    QCOMPARE(b.grid->currentIndex().row(), current);
    QTEST(b.buttons(), "buttons");
    QCOMPARE(b.errors.count(), 0);
}

void TestControls::followsListOperations_data()
{
    QTest::addColumn<QString>("operations");
    QTest::addColumn<int>("current");
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("buttons");
    QTest::addColumn<int>("rows");

    // i insert, e edit, t set the code to "T09", p post, c cancel, d delete, n next,
    // x close, o open.
    QTest::newRow("insert") << "ni" << 1 << ""
                            << "FPNL" << 4;
    // The new row takes the current position and pushes T02 down to 2; cancelling removes it and
    // T02 is current at 1 again.
    QTest::newRow("insert, cancel") << "nic" << 1 << "T02"
                                    << "FPNL" << 3;
    // Cancelling at the top must also bring back the button state from before the insert, with
    // First and Prior off.
    QTest::newRow("insert at the top, cancel") << "ic" << 0 << "T01"
                                               << "--NL" << 3;
    QTest::newRow("insert, type, post") << "nitp" << 1 << "T09"
                                        << "FPNL" << 4;
    // The typed code shows in the editor before any post, and editing adds no row.
    QTest::newRow("edit, type") << "net" << 1 << "T09"
                                << "FPNL" << 3;
    QTest::newRow("edit, type, cancel") << "netc" << 1 << "T02"
                                        << "FPNL" << 3;
    // The position stays at 1 and the row below moves up into it, so T03 becomes current.
    QTest::newRow("delete") << "nd" << 1 << "T03"
                            << "FPNL" << 2;
    // No row is left below, so the current row steps back from 2 to 1.
    QTest::newRow("delete the last row") << "nnd" << 1 << "T02"
                                         << "FPNL" << 2;
    // All three deletes act on row 0. After the last one no row is current, which the list reports
    // as -1.
    QTest::newRow("delete every row") << "ddd" << -1 << ""
                                      << "----" << 0;
    QTest::newRow("close, open") << "nxo" << 0 << "T01"
                                 << "--NL" << 3;
}

void TestControls::followsListOperations()
{
    QFETCH(QString, operations);
    QFETCH(int, current);
    SET_UP(b, 3);
    RecordList& list = *b.list;
    // The operations call the list directly, so the controls learn of them only from the list,
    // never from their own input.
    for (QChar op : operations) {
        bool ok = true;
        switch (op.unicode()) {
        case u'i':
            ok = list.insert();
            break;
        case u'e':
            ok = list.edit();
            break;
        case u't':
            // A new row also gets a serial of its own, so that a following post has both values;
            // an edited row keeps the serial it has.
            ok = list.setFieldText(QStringLiteral("RA002"), QStringLiteral("T09")) &&
                 (list.state() != RecordList::State::Insert ||
                  list.setFieldText(QStringLiteral("RA001"), QStringLiteral("0009")));
            break;
        case u'p':
            ok = list.post();
            break;
        case u'c':
            // cancel() and close() are called without a result, so `ok` keeps its initial true.
            list.cancel();
            break;
        case u'd':
            ok = list.remove();
            break;
        case u'n':
            ok = list.next();
            break;
        case u'x':
            list.close();
            break;
        case u'o':
            ok = list.open();
            break;
        }
        VERIFY_DB(ok, list);
    }
    QCOMPARE(list.currentRow(), current);
    QTEST(b.code->text(), "code");
    QTEST(b.buttons(), "buttons");
    QTEST(b.grid->model()->rowCount(), "rows");
    QCOMPARE(b.selectedRows(), current < 0 ? QList<int>{} : QList<int>{current});
    QCOMPARE(modelRows(*b.grid->model()), listRows(list));
    QCOMPARE(b.errors.count(), 0);
}

void TestControls::movesRefusedWhileEditing_data()
{
    QTest::addColumn<bool>("insert");
    QTest::addColumn<QString>("move");

    // Two states with eight moves each give sixteen cases. They start on row 1, so every move,
    // clicks on rows 0 and 2 included, would lead away from the row being edited.
    for (bool insert : {false, true}) {
        const char* state = insert ? "inserting" : "editing";
        for (const char* move : {"N", "P", "F", "L", "0", "2", "v", "^"})
            QTest::addRow("%s, %s", state, move) << insert << QString::fromLatin1(move);
    }
}

void TestControls::movesRefusedWhileEditing()
{
    QFETCH(bool, insert);
    QFETCH(QString, move);
    SET_UP(b, 3);
    RecordList& list = *b.list;
    VERIFY_DB(list.next(), list);
    VERIFY_DB(insert ? list.insert() : list.edit(), list);
    b.code->setFocus();
    // Selecting the old code first makes the typed text replace it; on an inserted row there is
    // nothing to select.
    b.code->selectAll();
    typeText(b.code, QStringLiteral("新代號"));
    // Taken after the typing and just before the move, so that the comparison below isolates the
    // effect of the refused move.
    const QString buttons = b.buttons();

    b.run(move);
    // Lets queued events run first, so a late change of row or selection would show up in the
    // checks.
    QCoreApplication::processEvents();

    // One attempt must give exactly one refusal. A grid that put its selection back and thereby
    // tried another move would count two.
    QCOMPARE(b.refusals.count(), 1);
    QCOMPARE(b.errors.count(), 0);
    QVERIFY(list.isEditing());
    QCOMPARE(list.currentRow(), 1);
    QCOMPARE(list.fieldText(QStringLiteral("RA002")), QStringLiteral("新代號"));
    QCOMPARE(b.code->text(), QStringLiteral("新代號"));
    QCOMPARE(b.selectedRows(), QList<int>{1});
    QCOMPARE(b.grid->currentIndex().row(), 1);
    QCOMPARE(b.buttons(), buttons);
    // The inserted row is still there, neither posted nor dropped, so the list counts four.
    QCOMPARE(list.rowCount(), insert ? 4 : 3);
}

void TestControls::failedMovesAreReported_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<int>("row");

    // Three rows have the indexes 0 to 2, so 3 is the first invalid one; -1 covers the other side.
    QTest::newRow("row past the end") << "open" << 3;
    QTest::newRow("negative row") << "open" << -1;
    QTest::newRow("closed list") << "close" << 0;
    QTest::newRow("no list") << "unbind" << 0;
}

void TestControls::failedMovesAreReported()
{
    QFETCH(QString, how);
    QFETCH(int, row);
    SET_UP(b, 3);
    // Leaves row 1 current, so a failed move that fell back to row 0 would be noticed.
    VERIFY_DB(b.list->next(), *b.list);
    if (how == u"close")
        b.list->close();
    else if (how == u"unbind")
        b.source->setRecordList(nullptr);
    // After "unbind" the list itself is still open and owned by the bench, so its position can be
    // read and must not change.
    const qsizetype current = b.list->currentRow();

    QVERIFY(!b.source->moveTo(row));
    QCOMPARE(b.errors.count(), 1);
    QVERIFY(!b.errors.first().first().toString().isEmpty());
    QCOMPARE(b.list->currentRow(), current);
    // With an open list next() would succeed, from row 1 to 2, so this second error is expected
    // only when the source has no open list to move in.
    if (how != u"open") {
        QVERIFY(!b.source->next());
        QCOMPARE(b.errors.count(), 2);
    }
    // A move that cannot be done is an error and not a refusal; the two signals must not both
    // fire.
    QCOMPARE(b.refusals.count(), 0);
}

void TestControls::currentRowScrolledIntoView()
{
    SET_UP(b, 0);
    b.list->close();
    QVERIFY(testsupport::execSql(
        b.dbs.company(),
        {testsupport::insertNumberedRows(
            1, 300, {.serial = "printf('%04d', v)", .code = "'T' || v", .price = "v"})}));
    VERIFY_DB(b.list->open(), *b.list);
    const auto shown = [&b](int row) {
        const QRect cell = b.grid->visualRect(b.grid->model()->index(row, 0));
        return b.grid->viewport()->rect().contains(cell);
    };
    QVERIFY(shown(0));
    // The far row has to start out of view, otherwise finding it in view later would prove nothing
    // about scrolling.
    QVERIFY(!shown(299));

    b.run(QStringLiteral("L"));
    QVERIFY(shown(299));
    QCOMPARE(b.selectedRows(), QList<int>{299});
    // Moves the list itself rather than pressing a button: the grid has to scroll for moves that
    // come from code as well.
    VERIFY_DB(b.list->moveTo(150), *b.list);
    QVERIFY(shown(150));
    b.run(QStringLiteral("F"));
    QVERIFY(shown(0));
    QCOMPARE(b.code->text(), QStringLiteral("T1"));
}

// Backspaces are pressed at the end of the stored text, before the keys are typed. `row` is the
// list row to start from, `stored` the value expected in the field and later in the table, and
// `refused` says that each typed key reports an error.
void TestControls::typing_data()
{
    QTest::addColumn<QString>("editor");
    QTest::addColumn<QString>("state");
    QTest::addColumn<bool>("readOnly");
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("backspaces");
    QTest::addColumn<QString>("keys");
    QTest::addColumn<QString>("stored"); // "<null>" for NULL
    QTest::addColumn<bool>("refused");

    QTest::newRow("edit: code") << "code"
                                << "edit" << false << 0 << 0 << "X"
                                << "T01X" << false;
    // Three Backspaces remove the whole of "T01". An emptied editor must store NULL and not an
    // empty string.
    QTest::newRow("edit: code emptied stores NULL") << "code"
                                                    << "edit" << false << 0 << 3 << ""
                                                    << "<null>" << false;
    QTest::newRow("edit: memo") << "memo"
                                << "edit" << false << 0 << 0 << "。"
                                << "第一筆。" << false;
    // Row 2 holds a CR LF. Typing after it must leave that break as it was, although the memo
    // shows it as LF.
    QTest::newRow("edit: memo keeps CR LF") << "memo"
                                            << "edit" << false << 2 << 0 << "丙"
                                            << "甲\r\n乙丙" << false;
    QTest::newRow("edit: memo emptied stores NULL") << "memo"
                                                    << "edit" << false << 0 << 3 << ""
                                                    << "<null>" << false;
    QTest::newRow("insert: code") << "code"
                                  << "insert" << false << 0 << 0 << "T9"
                                  << "T9" << false;
    QTest::newRow("insert: memo") << "memo"
                                  << "insert" << false << 0 << 0 << "新"
                                  << "新" << false;
    // Read-only editors drop both the Backspace and the X silently: the value stays and no error
    // is expected.
    QTest::newRow("edit: read-only code") << "code"
                                          << "edit" << true << 0 << 1 << "X"
                                          << "T01" << false;
    QTest::newRow("edit: read-only memo") << "memo"
                                          << "edit" << true << 0 << 1 << "X"
                                          << "第一筆" << false;
    QTest::newRow("edit: disabled code") << "code"
                                         << "disabled" << false << 0 << 1 << "X"
                                         << "T01" << false;
    // A writable editor while the list only browses: the row must not change, and the
    // window hears why.
    QTest::newRow("browse: writable code") << "code"
                                           << "browse" << false << 0 << 0 << "X"
                                           << "T01" << true;
    QTest::newRow("browse: writable memo") << "memo"
                                           << "browse" << false << 0 << 0 << "X"
                                           << "第一筆" << true;
}

void TestControls::typing()
{
    QFETCH(QString, editor);
    QFETCH(QString, state);
    QFETCH(bool, readOnly);
    QFETCH(int, row);
    QFETCH(int, backspaces);
    QFETCH(QString, keys);
    QFETCH(QString, stored);
    QFETCH(bool, refused);
    SET_UP(b, 3);
    RecordList& list = *b.list;
    VERIFY_DB(list.moveTo(row), list);
    // Read before any insert, after which the current row is the new one with no serial yet. The
    // serial later finds the row in the table; column 0 is RA001.
    const QString serial = list.fieldText(0);
    // "disabled" also puts the list into editing, so in that case it is the editor and not the
    // list state that stops the keys.
    if (state == u"insert")
        VERIFY_DB(list.insert(), list);
    else if (state != u"browse")
        VERIFY_DB(list.edit(), list);

    const bool memo = editor == u"memo";
    QWidget* widget = memo ? static_cast<QWidget*>(b.memo) : b.code;
    const QString field = memo ? QStringLiteral("RA005") : QStringLiteral("RA002");
    if (memo)
        b.memo->setReadOnly(readOnly);
    else
        b.code->setReadOnly(readOnly);
    // Key events are sent straight to the widget, so they arrive even though a disabled widget
    // cannot take the focus, and it has to ignore them itself.
    widget->setEnabled(state != u"disabled");
    widget->setFocus();
    // Puts the cursor behind the stored text. In the memo plain End would stop at the end of the
    // first line, so Ctrl+End is needed there.
    QTest::keyClick(widget, Qt::Key_End, memo ? Qt::ControlModifier : Qt::NoModifier);
    for (int i = 0; i < backspaces; ++i)
        QTest::keyClick(widget, Qt::Key_Backspace);
    typeText(widget, keys);
    QCoreApplication::processEvents();

    // The value is read as an optional, which keeps NULL apart from an empty string; fieldText is
    // used only for what the editor shows.
    const db::CellValue value = list.fieldValue(list.fieldIndex(field));
    QCOMPARE(value.value_or(QStringLiteral("<null>")), stored);
    // The editor shows the row, whether the keys were taken or not.
    const QString shown = memo ? b.memo->toPlainText() : b.code->text();
    QCOMPARE(shown, list.fieldText(field).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
    // One error is expected per refused key press, not one for the whole text.
    QCOMPARE(b.errors.count(), refused ? int(keys.size()) : 0);
    // In the browse cases there is nothing to post, and the field was already found unchanged
    // above.
    if (!list.isEditing())
        return;

    // The new row needs a serial to be found by afterwards. It is set only now, after the editor's
    // own effect has been checked.
    if (state == u"insert")
        VERIFY_DB(list.setFieldText(QStringLiteral("RA001"), QStringLiteral("0009")), list);
    VERIFY_DB(list.post(), list);
    const QString key = state == u"insert" ? QStringLiteral("0009") : serial;
    // Reads the table itself, to show that post() wrote what the editor put into the list. The
    // comparison relies on querySql writing NULL as "<null>".
    QCOMPARE(testsupport::querySql(
                 b.dbs.company(),
                 QStringLiteral("SELECT %1 FROM KXTRA WHERE RA001 = '%2'").arg(field, key)),
             QStringList{stored});
}

void TestControls::memoKeepsStoredLineBreaks_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("keys"); // H/E Ctrl+Home/End, h/e Home/End, v Down,
                                       // < Backspace, | Return, others typed
    QTest::addColumn<QString>("expected");
    // The two breaks of the three-line text "a", "b", "c". In the mixed form they differ, which
    // shows whether a change keeps each break as it was or applies one form to all.
    const std::pair<const char*, std::pair<QString, QString>> forms[] = {
        {"LF", {"\n", "\n"}},
        {"CR LF", {"\r\n", "\r\n"}},
        {"mixed", {"\r\n", "\n"}},
        {"CR", {"\r", "\r"}},
    };
    for (const auto& [name, breaks] : forms) {
        const auto& [first, second] = breaks;
        const QString stored = u'a' + first + u'b' + second + u'c';
        auto row = [&](const char* what, const char* keys, const QString& expected) {
            QTest::addRow("%s, %s", name, what) << stored << keys << expected;
        };
        // Only cursor keys, so the stored text must come back unit for unit.
        row("untouched", "HvheE", stored);
        row("typed at the end", "Ex", stored + u'x');
        // A typed break takes the form of the one ending its line.
        row("typed in the middle", "Hvex|y", u'a' + first + "bx" + second + u'y' + second + u'c');
        // The cursor goes to the end of "a" and Return copies the break ending that line. For the
        // mixed form the result is a, CR LF, CR LF, b, LF, c.
        row("Return at the end of the first line", "He|",
            u'a' + first + first + u'b' + second + u'c');
        // From the end of the text, Home goes to the start of "c" and Backspace removes the second
        // break only; the first must keep its stored form.
        row("lines joined", "Eh<", u'a' + first + "bc");
    }
    // With no break in the text to copy, a typed one is stored as LF.
    QTest::newRow("no break yet: Return typed") << "abc"
                                                << "E|d"
                                                << "abc\nd";
}

// The memo shows one kind of line break; the row gets back what the user did not touch
// exactly as it was stored, and a Save with nothing typed writes nothing.
void TestControls::memoKeepsStoredLineBreaks()
{
    QFETCH(QString, stored);
    QFETCH(QString, keys);
    QFETCH(QString, expected);
    SET_UP(b, 0);
    RecordList& list = *b.list;
    // The table was empty when setUp opened the list; it is closed here, filled with one row and
    // opened again below.
    list.close();
    QString error;
    // The trigger adds a row to `writes` for every updated row of KXTRA, so the number of rows
    // there tells how many updates a post really sent.
    QVERIFY2(testsupport::execSql(
                 b.dbs.company(),
                 testsupport::insertRows(
                     {{.serial = "0001", .code = "T01", .price = "1", .remark = stored}}) +
                     QStringList{QStringLiteral("CREATE TABLE writes (n INTEGER)"),
                                 QStringLiteral("CREATE TRIGGER counted AFTER UPDATE ON KXTRA "
                                                "BEGIN INSERT INTO writes VALUES (1); END")},
                 &error),
             qPrintable(error));
    VERIFY_DB(list.open(), list);
    // CR LF has to be replaced before the lone CR, or one CR LF would turn into two breaks. The
    // copy is needed because replace() changes the string in place.
    QCOMPARE(b.memo->toPlainText(), QString(stored)
                                        .replace(QStringLiteral("\r\n"), QStringLiteral("\n"))
                                        .replace(u'\r', u'\n'));
    VERIFY_DB(list.edit(), list);
    b.memo->setFocus();
    for (QChar key : keys) {
        switch (key.unicode()) {
        case u'H':
        case u'E':
            // `key` tells Home from End here; with Ctrl held both go to the ends of the whole
            // text, without it to the ends of the line.
            QTest::keyClick(b.memo, key == u'H' ? Qt::Key_Home : Qt::Key_End, Qt::ControlModifier);
            break;
        case u'h':
            QTest::keyClick(b.memo, Qt::Key_Home);
            break;
        case u'e':
            QTest::keyClick(b.memo, Qt::Key_End);
            break;
        case u'v':
            QTest::keyClick(b.memo, Qt::Key_Down);
            break;
        case u'<':
            QTest::keyClick(b.memo, Qt::Key_Backspace);
            break;
        case u'|':
            QTest::keyClick(b.memo, Qt::Key_Return);
            break;
        default:
            typeText(b.memo, QString(key));
            break;
        }
    }
    QCoreApplication::processEvents();
    // Moving the cursor does not mark the row as modified; only a text that differs from the
    // stored one does.
    QCOMPARE(list.isModified(), expected != stored);
    VERIFY_DB(list.post(), list);
    QCOMPARE(testsupport::querySql(b.dbs.company(), QStringLiteral("SELECT RA005 FROM KXTRA")),
             QStringList{expected});
    // Posting an unchanged row must send no update at all, and a changed one exactly one.
    QCOMPARE(testsupport::querySql(b.dbs.company(), QStringLiteral("SELECT count(*) FROM writes")),
             QStringList{expected == stored ? QStringLiteral("0") : QStringLiteral("1")});
    QCOMPARE(b.errors.count(), 0);
}

void TestControls::updatesFromTheListAreNotWrittenBack()
{
    SET_UP(b, 3);
    RecordList& list = *b.list;
    // Created after the opening, so it counts only what happens from here on.
    QSignalSpy changes(&list, &RecordList::rowChanged);
    VERIFY_DB(list.edit(), list);
    // A write from code must appear in the memo, but the memo changing its text must not be taken
    // for typing and sent back to the list.
    VERIFY_DB(list.setFieldText(QStringLiteral("RA005"), QStringLiteral("換過")), list);
    QCOMPARE(b.memo->toPlainText(), QStringLiteral("換過"));
    list.cancel();
    QCOMPARE(b.memo->toPlainText(), QStringLiteral("第一筆"));
    // A new row empties the editors. If they passed that emptiness on, the row would count as
    // modified at once and further changes would be signalled. The insert and its cancel therefore
    // leave the change count where it was.
    VERIFY_DB(list.insert(), list);
    QCOMPARE(b.memo->toPlainText(), QString());
    QVERIFY(!list.isModified());
    list.cancel();
    // One change from the window's write, one from the cancel: none came from the editors.
    QCOMPARE(changes.count(), 2);
    QCOMPARE(b.errors.count(), 0);
    QCOMPARE(b.code->text(), QStringLiteral("T01"));
}

void TestControls::disabledEditorNeverTakesFocus_data()
{
    QTest::addColumn<QString>("state");
    QTest::newRow("browse") << "browse";
    QTest::newRow("edit") << "edit";
    QTest::newRow("insert") << "insert";
}

void TestControls::disabledEditorNeverTakesFocus()
{
    QFETCH(QString, state);
    SET_UP(b, 3);
    RecordList& list = *b.list;
    if (state == u"edit")
        VERIFY_DB(list.edit(), list);
    else if (state == u"insert")
        VERIFY_DB(list.insert(), list);
    // hasFocus() is false for every widget of an inactive window, so without this wait the
    // negative checks below would pass without showing anything.
    b.window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&b.window));
    // Puts the serial editor between the navigator and the code editor, so Tab from one side and
    // Backtab from the other both come upon it first.
    QWidget::setTabOrder(b.navigator, b.serial);
    QWidget::setTabOrder(b.serial, b.code);
    // "0001" in browse and edit, empty for an inserted row.
    const QString before = b.serial->text();

    b.serial->setFocus();
    QVERIFY(!b.serial->hasFocus());

    b.code->setFocus();
    QTest::keyClick(b.code, Qt::Key_Backtab);
    QVERIFY(!b.serial->hasFocus());
    b.navigator->button(DBNavigator::Button::Last)->setFocus();
    QTest::keyClick(b.navigator->button(DBNavigator::Button::Last), Qt::Key_Tab);
    QVERIFY(!b.serial->hasFocus());

    // The focus starts on the code editor, and a click on the disabled one must leave it there
    // rather than merely not take it.
    b.code->setFocus();
    QTest::mouseClick(b.serial, Qt::LeftButton);
    QVERIFY(!b.serial->hasFocus());
    QVERIFY(b.code->hasFocus());

    // Sent directly to the widget, past the focus, so the editor itself has to drop the keys.
    typeText(b.serial, QStringLiteral("99"));
    QCOMPARE(b.serial->text(), before);
    QCOMPARE(list.fieldText(QStringLiteral("RA001")), before);
    QVERIFY(!list.isModified());
}

void TestControls::modelThroughListOperations_data()
{
    QTest::addColumn<bool>("configured");
    QTest::newRow("configured columns") << true;
    QTest::newRow("every column of the list") << false;
}

void TestControls::modelThroughListOperations()
{
    QFETCH(bool, configured);
    SET_UP(b, 3);
    RecordList& list = *b.list;
    // An empty column setting makes the model show every column of the list, titled with its field
    // name, as the "RA002" check below shows.
    if (!configured)
        b.grid->setColumns({});
    QAbstractItemModel& model = *b.grid->model();
    using Mode = QAbstractItemModelTester::FailureReportingMode;
    // The tester follows the model's signals and checks its consistency at each change; in this
    // mode a breach is reported as a test failure.
    QAbstractItemModelTester tester(&model, Mode::QtTest);
    const auto set = [&list](const char16_t* field, const char16_t* text) {
        return list.setFieldText(QString::fromUtf16(field), QString::fromUtf16(text));
    };
    // The steps build on one another and must keep their order. The row count runs from 3 to 4
    // with the insert, back to 3 on cancel, 4 with the second insert, which is posted, then 3 and
    // 2 with the deletes, 0 when closed, 2 on reopening, 3 with the last insert and 0 again. Calls
    // without a result are wrapped to return true.
    const std::function<bool()> steps[] = {
        [&] { return list.next(); },
        [&] { return list.insert(); },
        [&] { return set(u"RA003", u"新名稱"); },
        [&] {
            list.cancel();
            return true;
        },
        [&] { return list.insert(); },
        [&] { return set(u"RA001", u"0009") && set(u"RA002", u"T09"); },
        [&] { return list.post(); },
        [&] { return list.edit(); },
        [&] { return set(u"RA004", u"7"); },
        [&] { return list.post(); },
        [&] { return list.last(); },
        [&] { return list.remove(); },
        [&] { return list.first() && list.remove(); },
        [&] {
            list.close();
            return true;
        },
        [&] { return list.open(); },
        [&] { return list.last() && list.insert(); },
        [&] {
            list.close();
            return true;
        },
    };
    int step = 0;
    for (const auto& run : steps) {
        ++step;
        VERIFY_DB(run(), list);
        QCOMPARE(model.rowCount(), list.rowCount());
        // Configured columns stay while the list is closed; without them the columns come from the
        // list, so nothing is claimed about their number then.
        if (configured || list.isOpen())
            QCOMPARE(model.columnCount(), 5);
        if (configured) {
            QCOMPARE(modelRows(model), listRows(list));
        } else if (list.isOpen()) {
            QCOMPARE(modelRows(model), listRows(list));
            QCOMPARE(model.headerData(1, Qt::Horizontal).toString(), QStringLiteral("RA002"));
        }
        // The row header marks the current row only: "*" while inserting, "I" while editing, an
        // arrow otherwise. All other rows must have an empty header.
        const QString indicator = list.state() == RecordList::State::Insert ? QStringLiteral("*")
                                  : list.state() == RecordList::State::Edit ? QStringLiteral("I")
                                                                            : QStringLiteral("▶");
        for (int r = 0; r < model.rowCount(); ++r)
            QCOMPARE(model.headerData(r, Qt::Vertical).toString(),
                     r == list.currentRow() ? indicator : QString());
    }
    QCOMPARE(step, int(std::size(steps)));
}

void TestControls::gridLook()
{
    SET_UP(b, 3);
    DBGrid& grid = *b.grid;
    QCOMPARE(grid.editTriggers(), QAbstractItemView::NoEditTriggers);
    QHeaderView* titles = grid.horizontalHeader();
    for (int c = 0; c < 4; ++c)
        QCOMPARE(titles->sectionSize(c), c == 0 ? 50 : 70);
    // The column configured with width -1 keeps the header's default.
    QCOMPARE(titles->sectionSize(4), titles->defaultSectionSize());
    QCOMPARE(grid.model()->headerData(2, Qt::Horizontal).toString(), QStringLiteral("運輸名稱"));
    QCOMPARE(grid.model()->headerData(2, Qt::Horizontal, Qt::TextAlignmentRole).toInt(),
             int(Qt::AlignCenter));
    // Fixed means the user cannot drag rows to another height.
    QCOMPARE(grid.verticalHeader()->sectionResizeMode(0), QHeaderView::Fixed);
    QCOMPARE(grid.rowHeight(0), grid.rowHeight(2));

    // Double click or typing in a cell opens no editor.
    const QModelIndex cell = grid.model()->index(1, 2);
    // Double click, F2 and typing are the usual ways to open a cell editor in a Qt view. The
    // double click also makes row 1 current.
    QTest::mouseDClick(grid.viewport(), Qt::LeftButton, {}, grid.visualRect(cell).center());
    QTest::keyClick(&grid, Qt::Key_F2);
    QTest::keyClicks(&grid, QStringLiteral("x"));
    QVERIFY(!grid.isPersistentEditorOpen(cell));
    // An open editor would be a child widget of the viewport, so having none rules out editors in
    // other cells too.
    QVERIFY(grid.viewport()->findChildren<QWidget*>().isEmpty());
    QCOMPARE(b.list->text(1, 2), QStringLiteral("高雄貨運"));
    // Goes back to row 0, so that row 1, whose cell is searched for the text colour below, is
    // painted without the selection.
    QTest::mouseClick(grid.viewport(), Qt::LeftButton, {},
                      grid.visualRect(grid.model()->index(0, 1)).center());
    QCOMPARE(b.list->currentRow(), 0);

    // What the style paints: the first title on sky blue (Fusion shades it a little), titles
    // and cells in the text colour.
    const QImage header = titles->grab().toImage();
    const QRect first(titles->sectionViewportPosition(0), 0, 50, header.height());
    const QRect second(titles->sectionViewportPosition(1), 0, 70, header.height());
    // Samples near the left edge at half height, beside the centred title text, so the pixel
    // belongs to the background.
    QVERIFY(near(header.pixelColor(first.left() + 3, header.height() / 2), skyBlue, 24));
    QVERIFY(!near(header.pixelColor(second.left() + 3, header.height() / 2), skyBlue, 24));
    // Two pixels are cut off on each side to keep the section borders out of the search.
    QVERIFY(hasColour(header, second.adjusted(2, 2, -2, -2), hotLight, 40));
    const QImage cells = grid.viewport()->grab().toImage();
    QVERIFY(hasColour(cells, grid.visualRect(grid.model()->index(1, 1)), hotLight, 40));
}

void TestControls::longListShowsItsFirstRows_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("fetchMore") << "fetch";
    QTest::newRow("scroll bar dragged to its end") << "drag";
    QTest::newRow("scroll bar End key") << "key";
}

void TestControls::longListShowsItsFirstRows()
{
    QFETCH(QString, how);
    SET_UP_LONG(b, 80, 30);
    QAbstractItemModel& model = *b.grid->model();
    QCOMPARE(model.rowCount(), 30);
    QVERIFY(model.canFetchMore({}));
    QCOMPARE(modelRows(model), listRows(*b.list).mid(0, 30));
    // Row 29 is the last one held. If it were already in view, there would be nothing to scroll
    // and the later checks would be empty.
    QVERIFY2(!b.rowInView(29), "the grid must show fewer rows than are held");
    QCOMPARE(b.selectedRows(), QList<int>{0});

    QScrollBar* bar = b.grid->verticalScrollBar();
    if (how == u"fetch") {
        // An invalid parent index stands for the top level of the table, as in canFetchMore.
        model.fetchMore({});
    } else if (how == u"drag") {
        // The scroll bar's own way of filling this option is protected, so it is filled by hand.
        // Range, value and page step must be those of the bar, or the style would place the handle
        // somewhere else and the press would miss it.
        const QStyleOptionSlider option = [bar] {
            QStyleOptionSlider o;
            o.initFrom(bar);
            o.orientation = bar->orientation();
            o.minimum = bar->minimum();
            o.maximum = bar->maximum();
            o.sliderPosition = o.sliderValue = bar->value();
            o.pageStep = bar->pageStep();
            o.singleStep = bar->singleStep();
            return o;
        }();
        const QRect handle = bar->style()->subControlRect(QStyle::CC_ScrollBar, &option,
                                                          QStyle::SC_ScrollBarSlider, bar);
        QTest::mousePress(bar, Qt::LeftButton, {}, handle.center());
        // Drags to the last pixel of the bar, which is beyond what the handle needs, so the value
        // stops at its maximum.
        QTest::mouseMove(bar, QPoint(handle.center().x(), bar->height() - 1));
        QTest::mouseRelease(bar, Qt::LeftButton, {},
                            QPoint(handle.center().x(), bar->height() - 1));
    } else {
        bar->setFocus();
        QTest::keyClick(bar, Qt::Key_End);
    }
    QCoreApplication::processEvents();

    // Every row at once, and the grid stays where the user scrolled to.
    QCOMPARE(model.rowCount(), 80);
    QVERIFY(!model.canFetchMore({}));
    QCOMPARE(modelRows(model), listRows(*b.list));
    // Scrolling and fetching must not move the list: row 0 stays current and selected although it
    // may be out of view.
    QCOMPARE(b.list->currentRow(), 0);
    QCOMPARE(b.selectedRows(), QList<int>{0});
    // fetchMore alone does not scroll. After a drag or End, the grid must still show row 29, the
    // end at that time, and not jump on to row 79 when the other rows arrive.
    if (how != u"fetch") {
        QVERIFY(!b.rowInView(0));
        QVERIFY(b.rowInView(29));
    }
    QVERIFY(!b.grid->recordListModel()->isChanging());
}

void TestControls::movesReachTheHeldBackRows_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<int>("current"); // -1: past the rows shown at first

    // Indexes count from 0, so 79 is the last of 80 rows and its code is "T80".
    QTest::newRow("navigator Last") << "L" << 79;
    QTest::newRow("data source last") << "last" << 79;
    QTest::newRow("list moveTo") << "moveTo" << 64;
    QTest::newRow("grid Ctrl+End") << "E" << 79;
    QTest::newRow("grid Page Down near the shown end") << "pageDown" << -1;
}

void TestControls::movesReachTheHeldBackRows()
{
    QFETCH(QString, how);
    QFETCH(int, current);
    SET_UP_LONG(b, 80, 30);
    QCOMPARE(b.grid->model()->rowCount(), 30);

    if (how == u"last") {
        QVERIFY(b.source->last());
    } else if (how == u"moveTo") {
        VERIFY_DB(b.list->moveTo(64), *b.list);
    } else if (how == u"pageDown") {
        // Near enough the shown end that a page down lands past it, with the scroll bar short
        // of its end so the grid has not fetched the rest on its own.
        const int page = b.grid->viewport()->height() / b.grid->rowHeight(0);
        // With 16 rows to a page, for example, this starts at row 21, and a page down heads for
        // row 37, past the last held row 29.
        VERIFY_DB(b.list->moveTo(29 - page / 2), *b.list);
        QVERIFY(b.grid->model()->canFetchMore({}));
        b.grid->setFocus();
        QTest::keyClick(b.grid, Qt::Key_PageDown);
    } else {
        b.run(how);
    }

    // How far Page Down goes depends on the height of the viewport, so it only has to pass row 29.
    // The row reached then serves as the expected value for the checks shared with the other
    // cases.
    if (current < 0) {
        QVERIFY2(b.list->currentRow() > 29, qPrintable(QString::number(b.list->currentRow())));
        current = int(b.list->currentRow());
    }
    QCOMPARE(b.list->currentRow(), current);
    QCOMPARE(b.code->text(), QStringLiteral("T%1").arg(current + 1));
    // The model must have let out at least the rows up to the current one, or the grid could not
    // select it.
    QVERIFY(b.grid->model()->rowCount() > current);
    QCOMPARE(b.selectedRows(), QList<int>{current});
    QCOMPARE(b.grid->currentIndex().row(), current);
    QVERIFY(b.rowInView(current));
    QCOMPARE(b.grid->model()->index(current, 1).data().toString(),
             QStringLiteral("T%1").arg(current + 1));
    QCOMPARE(b.errors.count(), 0);
}

void TestControls::listChangesAroundTheShownRows_data()
{
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("at");
    QTest::addColumn<QString>("change"); // i insert, c cancel, t type a serial, p post, d delete
    QTest::addColumn<int>("shown");

    // A model of its own shows five rows at first; moving the list's current row to `at` shows
    // no more of them (the grid does that for its model only).
    QTest::newRow("insert inside") << 12 << 2 << "i" << 6;
    // A row inserted among the five shown makes six, and the cancel takes the same row away again.
    QTest::newRow("insert inside, cancel") << 12 << 2 << "ic" << 5;
    QTest::newRow("insert inside, post") << 12 << 2 << "itp" << 6;
    // A delete among the shown rows leaves four; no held-back row moves up to fill the gap.
    QTest::newRow("delete inside") << 12 << 2 << "d" << 4;
    QTest::newRow("delete the last shown row") << 12 << 4 << "d" << 4;
    // Index 5 is just behind the last shown row, so the new row joins the held-back ones and the
    // count stays at five.
    QTest::newRow("insert at the shown end") << 12 << 5 << "i" << 5;
    QTest::newRow("insert beyond") << 12 << 9 << "i" << 5;
    QTest::newRow("insert beyond, cancel") << 12 << 9 << "ic" << 5;
    QTest::newRow("insert beyond, post") << 12 << 9 << "itp" << 5;
    QTest::newRow("delete at the shown end") << 12 << 5 << "d" << 5;
    QTest::newRow("delete beyond") << 12 << 9 << "d" << 5;
    QTest::newRow("delete the last row") << 12 << 11 << "d" << 5;
    QTest::newRow("all shown: insert") << 4 << 3 << "i" << 5;
    QTest::newRow("all shown: delete the last row") << 4 << 3 << "d" << 3;
    // Here the new row also comes at the shown end, but nothing is held back, so it is shown. The
    // -1 means that there is no row to move to first.
    QTest::newRow("empty: insert") << 0 << -1 << "i" << 1;
}

void TestControls::listChangesAroundTheShownRows()
{
    QFETCH(int, rows);
    QFETCH(int, at);
    QFETCH(QString, change);
    // The grid of the bench keeps the default initial count, which covers these short lists, and
    // serves as the comparison at the end. The model under test is a second one on the same list,
    // without a grid.
    SET_UP_LONG(b, rows, controls::RecordListModel::DefaultInitialRows);
    RecordList& list = *b.list;
    controls::RecordListModel model;
    model.setInitialRows(5);
    model.setRecordList(&list);
    // No QAbstractItemModelTester here: it fetches every row on each change.
    QCOMPARE(model.rowCount(), std::min(rows, 5));
    if (at >= 0)
        VERIFY_DB(list.moveTo(at), list);
    // Moving within the list lets out no further rows in a bound model without a grid.
    QCOMPARE(model.rowCount(), std::min(rows, 5));

    // Whether the model says it is changing while the list's rows change, and after.
    QList<bool> changing;
    const auto record = [&] {
        changing << model.isChanging();
    };
    // Connected after setRecordList, and Qt calls slots in the order of connection, so a model
    // listening to the same signals has already acted when its state is recorded.
    connect(&list, &RecordList::rowAboutToBeInserted, &model, record);
    connect(&list, &RecordList::rowAboutToBeRemoved, &model, record);
    for (QChar step : change) {
        bool ok = true;
        switch (step.unicode()) {
        case u'i':
            ok = list.insert();
            break;
        case u'c':
            list.cancel();
            break;
        case u't':
            ok = list.setFieldText(QStringLiteral("RA001"), QStringLiteral("0999")) &&
                 list.setFieldText(QStringLiteral("RA002"), QStringLiteral("T999"));
            break;
        case u'p':
            ok = list.post();
            break;
        case u'd':
            ok = list.remove();
            break;
        }
        VERIFY_DB(ok, list);
        // Recorded once more after each step, when the model must have finished changing.
        record();
    }
    QVERIFY(!changing.isEmpty());
    // An insert, a cancelled insert and a delete each announce one row change, even beyond the
    // shown rows; typing and posting announce none. "ic" records true, false, true, false and so
    // counts two.
    QCOMPARE(changing.count(true), change.count(u'i') + change.count(u'c') + change.count(u'd'));
    QVERIFY(!changing.last());

    QTEST(model.rowCount(), "shown");
    QCOMPARE(modelRows(model), listRows(list).mid(0, model.rowCount()));
    // The model offers more rows exactly as long as the list has rows it does not show.
    QCOMPARE(model.canFetchMore({}), model.rowCount() < list.rowCount());
    model.fetchMore({});
    QCOMPARE(modelRows(model), listRows(list));
    QVERIFY(!model.canFetchMore({}));
    QVERIFY(!model.isChanging());
    // The grid beside it shows the whole list, current row selected.
    QCOMPARE(modelRows(*b.grid->model()), listRows(list));
    QCOMPARE(b.selectedRows(), QList<int>{int(list.currentRow())});
}

void TestControls::currentRowShownAfterReset_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("list bound again") << "rebind";
    QTest::newRow("initial rows set") << "initial";
    QTest::newRow("columns set") << "columns";
    QTest::newRow("model without a grid") << "model";
}

void TestControls::currentRowShownAfterReset()
{
    QFETCH(QString, how);
    SET_UP_LONG(b, 80, 10);
    controls::RecordListModel* model = b.grid->recordListModel();
    QCOMPARE(model->rowCount(), 10);
    VERIFY_DB(b.list->moveTo(40), *b.list);
    // Ten rows were let out at first; the move to row 40 must have made the grid's model go at
    // least that far.
    QVERIFY(model->rowCount() > 40);

    if (how == u"model") {
        controls::RecordListModel alone;
        alone.setInitialRows(10);
        alone.setRecordList(b.list.get());
        // A model bound while row 40 is current starts with 41 rows and not with 10, since the
        // current row has to be among them. The remaining 39 stay held back.
        QCOMPARE(alone.rowCount(), 41);
        QVERIFY(alone.canFetchMore({}));
        QCOMPARE(alone.headerData(40, Qt::Vertical).toString(), QStringLiteral("▶"));
        // This case has no grid, so the selection and scrolling checks below do not apply.
        return;
    }
    if (how == u"rebind") {
        b.source->setRecordList(nullptr);
        // Unbinding empties the model, but the list stays open on row 40, where it must be found
        // after binding again.
        QCOMPARE(model->rowCount(), 0);
        b.source->setRecordList(b.list.get());
    } else if (how == u"initial") {
        // 20 is still less than 41, so the new setting alone would leave the current row out.
        model->setInitialRows(20);
    } else {
        b.grid->setColumns({{QStringLiteral("RA002"), QStringLiteral("代號"), 70, {}}});
    }
    // Lets pending layout and scrolling finish before positions are measured.
    QCoreApplication::processEvents();

    // At least through the current row (the grid may fetch the rest once scrolled to it).
    QVERIFY(model->rowCount() > 40);
    QCOMPARE(b.selectedRows(), QList<int>{40});
    QVERIFY(b.rowInView(40));
    QCOMPARE(model->headerData(40, Qt::Vertical).toString(), QStringLiteral("▶"));
    QCOMPARE(b.list->currentRow(), 40);
    QCOMPARE(b.errors.count(), 0);
}

// Creates the application object that the widgets need and runs the slots. The moc output is
// included below because the Q_OBJECT class is defined in a source file and not in a header.
QTEST_MAIN(TestControls)
#include "tst_controls.moc"
