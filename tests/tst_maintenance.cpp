/*
 * Drives the maintenance window as a clerk would, with clicks, accelerators and typed text, and
 * compares the window, the list's state and the stored rows afterwards. Each test starts the
 * program anew over its own rows, so no test depends on another. The list's state (Browse, Insert
 * or Edit) is what ties the checks together: enabled buttons, writable editors and permitted moves
 * are expected to follow it. A MessageBoxCatcher has to exist before the command whose boxes are
 * to be counted.
 */
#include "commands/QueryCondition.h"
#include "controls/DBEdit.h"
#include "controls/DBMemo.h"
#include "db/Connection.h"
#include "forms/ApplicationTitle.h"
#include "tests/support/MessageBoxCatcher.h"
#include "tests/support/ProgramFixture.h"
#include "tests/support/ReadOnlyFiles.h"
#include "tests/support/WindowsFiles.h"
#include "tests/support/Typing.h"

#include <QAction>
#include <QCursor>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTabBar>

#include <atomic>
#include <chrono>
#include <thread>

using testsupport::Backend;
using testsupport::MessageBoxCatcher;
using testsupport::ProgramFixture;
using Nav = controls::DBNavigator::Button;

namespace {

// Numbers the other columns by position and not by serial: {"0001", "0009"} gives the codes T1 and
// T2, the names 運輸1 and 運輸2 and the prices 1.5 and 2.5. Expected names therefore follow from the
// row's place in the list.
QStringList rowsWithSerials(const QStringList& serials)
{
    QList<testsupport::KxtraRow> rows;
    int n = 0;
    for (const QString& serial : serials) {
        const QString number = QString::number(++n);
        rows << testsupport::KxtraRow{.serial = serial,
                                      .code = QStringLiteral("T") + number,
                                      .name = QStringLiteral("運輸") + number,
                                      .price = number + QStringLiteral(".5"),
                                      .remark = QStringLiteral("備註") + number};
    }
    return testsupport::insertRows(rows);
}

// Serial, name and remark carry the same number here, so a test can work out the expected texts
// from a serial alone.
const QStringList threeRows = rowsWithSerials({"0001", "0002", "0003"});

// Which buttons are enabled, as a string of the toolbar's commands in order.
QString enabledCommands(const TFKXTRM* w)
{
    QString out;
    // The order of this list fixes the order of the letters in the result, so expected strings
    // must keep to it. The letters belong to these tests: M stands for Modify, whose accelerator
    // is E. Browsing gives "AQDMX", adding or modifying gives "SCX".
    const QList<QPair<QChar, QToolButton*>> buttons{
        {u'A', w->SpeedButton1}, {u'Q', w->SpeedButton3}, {u'D', w->SpeedButton2},
        {u'M', w->SpeedButton4}, {u'S', w->SpeedButton6}, {u'C', w->SpeedButton7},
        {u'X', w->SpeedButton5}};
    for (const auto& [letter, button] : buttons) {
        if (button->isEnabled())
            out += letter;
    }
    return out;
}

// Works like enabledCommands for the navigator: "NL" at the start of the list, "FP" once the end
// is reached, and an empty string when the table has no rows.
QString enabledNavigator(const TFKXTRM* w)
{
    QString out;
    const QList<QPair<QChar, Nav>> buttons{
        {u'F', Nav::First}, {u'P', Nav::Prior}, {u'N', Nav::Next}, {u'L', Nav::Last}};
    for (const auto& [letter, which] : buttons) {
        if (w->DBNavigator1->button(which)->isEnabled())
            out += letter;
    }
    return out;
}

// Presses a toolbar command by its accelerator; the button clicks a moment later, as a mouse
// click would show.
void pressAccelerator(TFKXTRM* w, Qt::Key key)
{
    // The key goes to the window and not to one widget, so Qt finds the shortcut or the focused
    // editor itself, as it does for a real key.
    QTest::keyClick(w->windowHandle(), key, Qt::AltModifier);
    // Without this wait the caller would compare the state from before the command.
    QTest::qWait(250);
}

// Names make a failed comparison readable where pointers would not, and "(none)" keeps a lost
// focus apart from a widget that has no object name.
QString focusName()
{
    const QWidget* focus = QApplication::focusWidget();
    return focus ? focus->objectName() : QStringLiteral("(none)");
}

// True when the four editors that can be typed in are read-only. DBEdit1 is left out because it is
// kept disabled instead. This is not the opposite of editorsWritable: with some editors locked and
// others not, both return false, so a half-switched window fails either check.
bool editorsReadOnly(const TFKXTRM* w)
{
    return w->DBEdit2->isReadOnly() && w->DBEdit3->isReadOnly() && w->DBEdit4->isReadOnly() &&
           w->DBMemo1->isReadOnly();
}

bool editorsWritable(const TFKXTRM* w)
{
    return !w->DBEdit2->isReadOnly() && !w->DBEdit3->isReadOnly() && !w->DBEdit4->isReadOnly() &&
           !w->DBMemo1->isReadOnly();
}

} // namespace

// Qt Test runs a slot once for each row that its _data slot adds. modifySaveKeepsSerial and
// refusedPostKeepsRow take their rows from addBackendRows, so they run against the available
// backends, while most others are bound to SQLite.
class TestMaintenance : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls this once before the first test, so the application is set up before a window
    // is made.
    void initTestCase() { shell::initialiseApplication(); }
    void windowTexts();
    void qtOwnTextsInChinese();
    void emptyTable();
    void moves_data();
    void moves();
    void serialEditorNeverTakesFocus();
    void acceleratorsPressEnabledButtonsOnly();
    void altLettersNeverType();
    void longPriceShowsItsStart();
    void waitCursorWhileTheFileIsLocked();
    void tabSkipsToolbarButtons_data();
    void tabSkipsToolbarButtons();
    void addByKeyboardOnly();
    void focusAfterCommands_data();
    void focusAfterCommands();
    void commandStates_data();
    void commandStates();
    void addSaveOnEmptyTable();
    void saveOnReadOnlyFileSaysSo();
    void addCancelKeepsBrowseTabHidden();
    void modifySaveKeepsSerial_data() { testsupport::addBackendRows(); }
    void modifySaveKeepsSerial();
    void movesRefusedWhileEditing();
    void modifyOnEmptyListIsRefused();
    void serialNumbering_data();
    void serialNumbering();
    void deleteRows_data();
    void deleteRows();
    void refusedPostKeepsRow_data() { testsupport::addBackendRows(); }
    void refusedPostKeepsRow();
    void exitEndsTheProgram();
};

void TestMaintenance::windowTexts()
{
    START_PROGRAM(p, Backend::Sqlite, {});
    TFKXTRM* w = p.w();
    QCOMPARE(w->windowTitle(), QStringLiteral("FKXTRM"));
    // The ampersand in a caption makes its accelerator, so the tests that press Alt with a letter
    // rest on these texts: "&e修改" is why Modify answers to Alt+E.
    const QList<QPair<QToolButton*, QString>> captions{
        {w->SpeedButton1, "&a新增"}, {w->SpeedButton3, "&q查詢"}, {w->SpeedButton2, "&d刪除"},
        {w->SpeedButton4, "&e修改"}, {w->SpeedButton6, "&s存檔"}, {w->SpeedButton7, "&c取消"},
        {w->SpeedButton5, "&x離開"}};
    for (const auto& [button, caption] : captions)
        QCOMPARE(button->text(), caption);
    QCOMPARE(w->PageControl1->tabText(0), QStringLiteral("詳細欄位"));
    QCOMPARE(w->PageControl1->tabText(1), QStringLiteral("瀏覽資料"));
    const QList<QPair<QLabel*, QString>> labels{{w->Label1, "序號："},
                                                {w->Label2, "運輸代號："},
                                                {w->Label3, "運輸名稱："},
                                                {w->Label4, "單價差額："},
                                                {w->Label5, "備註："}};
    for (const auto& [label, text] : labels)
        QCOMPARE(label->text(), text);
    // The order of the titles is also the order of the grid's columns, since each is compared with
    // the header at its index.
    const QStringList titles{"序號", "運輸代號", "運輸名稱", "單價差額", "備註"};
    for (int c = 0; c < titles.size(); ++c)
        QCOMPARE(w->DBGrid1->model()->headerData(c, Qt::Horizontal).toString(), titles[c]);
    QCOMPARE(w->DBGrid1->columnWidth(0), 50);
    QCOMPARE(w->DBGrid1->columnWidth(1), 70);
    QCOMPARE(w->frameGeometry().size(), QSize(663, 549));
    // The program opens on the browse page with the focus on the toolbar panel. The keyboard and
    // focus tests start from there.
    QCOMPARE(w->PageControl1->currentWidget(), w->TabSheet2);
    QCOMPARE(QApplication::focusWidget(), w->Panel1);
}

void TestMaintenance::emptyTable()
{
    START_PROGRAM(p, Backend::Sqlite, {});
    TFKXTRM* w = p.w();
    QCOMPARE(w->DBGrid1->model()->rowCount(), 0);
    for (QLineEdit* edit :
         {static_cast<QLineEdit*>(w->DBEdit1), static_cast<QLineEdit*>(w->DBEdit2),
          static_cast<QLineEdit*>(w->DBEdit3), static_cast<QLineEdit*>(w->DBEdit4)})
        QVERIFY(edit->text().isEmpty());
    QVERIFY(w->DBMemo1->toPlainText().isEmpty());
    QCOMPARE(enabledNavigator(w), QString());
    // Delete and Modify are enabled although there is no row: the buttons follow the list's state
    // and not its row count. The commands deal with the missing row themselves, as
    // modifyOnEmptyListIsRefused and the "empty list" row of deleteRows show.
    QCOMPARE(enabledCommands(w), QStringLiteral("AQDMX"));
    QVERIFY(editorsReadOnly(w));
    QVERIFY(!w->DBEdit1->isEnabled());
}

void TestMaintenance::moves_data()
{
    // Every character is one action, carried out from left to right, and the expected columns
    // describe the window after the last one.
    QTest::addColumn<QString>("moves"); // F P N L: navigator; 0-9: grid row clicked
    QTest::addColumn<QString>("serial");
    QTest::addColumn<QString>("navigator");
    QTest::newRow("start") << ""
                           << "0001"
                           << "NL";
    QTest::newRow("next") << "N"
                          << "0002"
                          << "FPNL";
    QTest::newRow("last") << "L"
                          << "0003"
                          << "FP";
    QTest::newRow("last, prior") << "LP"
                                 << "0002"
                                 << "FPNL";
    // The third Next runs past the end of three rows. The current row stays 0003, but the end now
    // counts as reached, so Next and Last go off.
    QTest::newRow("next, next, next") << "NNN"
                                      << "0003"
                                      << "FP";
    // The row reached is the same as with "last", yet all four buttons stay enabled: a click in
    // the grid goes to a row without reaching the end of the list.
    QTest::newRow("grid row 3") << "2"
                                << "0003"
                                << "FPNL";
    QTest::newRow("grid row 2, first") << "1F"
                                       << "0001"
                                       << "NL";
    // The same holds at the top: a click on the first row leaves First and Prior enabled, while
    // "start" and "grid row 2, first" switch them off.
    QTest::newRow("last, grid row 1") << "L0"
                                      << "0001"
                                      << "FPNL";
}

void TestMaintenance::moves()
{
    QFETCH(QString, moves);
    START_PROGRAM(p, Backend::Sqlite, threeRows);
    for (QChar m : moves) {
        switch (m.unicode()) {
        case u'F':
            p.click(Nav::First);
            break;
        case u'P':
            p.click(Nav::Prior);
            break;
        case u'N':
            p.click(Nav::Next);
            break;
        case u'L':
            p.click(Nav::Last);
            break;
        default:
            // Digits count grid rows from zero, so '2' clicks the third row.
            p.clickGridRow(m.digitValue());
            break;
        }
    }
    TFKXTRM* w = p.w();
    QFETCH(QString, serial);
    QCOMPARE(w->DBEdit1->text(), serial);
    // Serial 0003 is row 2, while names and remarks count from 1, hence the row + 1 below.
    const int row = serial.toInt() - 1;
    QCOMPARE(w->DBEdit3->text(), QStringLiteral("運輸%1").arg(row + 1));
    QCOMPARE(w->DBMemo1->toPlainText(), QStringLiteral("備註%1").arg(row + 1));
    // The editors, the grid's selection and the list's own position are three views of one row,
    // and a move has to bring all of them along.
    QCOMPARE(w->DBGrid1->currentIndex().row(), row);
    QCOMPARE(p.list()->currentRow(), row);
    QTEST(enabledNavigator(w), "navigator");
}

void TestMaintenance::serialEditorNeverTakesFocus()
{
    START_PROGRAM(p, Backend::Sqlite, threeRows);
    TFKXTRM* w = p.w();
    // Adding is the harder case, because the other editors are writable then and take the focus.
    p.click(w->SpeedButton1);
    w->PageControl1->setCurrentWidget(w->TabSheet1);
    QTest::mouseClick(w->DBEdit1, Qt::LeftButton);
    QVERIFY(!w->DBEdit1->hasFocus());
    w->DBEdit2->setFocus();
    // A round of the detail page has six stops in tabSkipsToolbarButtons_data, so ten steps
    // backwards go past each of them at least once.
    for (int i = 0; i < 10; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
        QVERIFY(!w->DBEdit1->hasFocus());
    }
    // The keys are sent straight to the editor although it has no focus, so this tests the editor
    // itself and not just the way to it.
    testsupport::typeText(w->DBEdit1, QStringLiteral("9999"));
    // A new row gets its serial at Save, so a value here could only have come from the typing.
    QVERIFY(!p.list()->fieldValue(0).has_value());
    p.click(w->SpeedButton7);

    // Read-only editors ignore typing.
    testsupport::typeText(w->DBEdit3, QStringLiteral("xyz"));
    testsupport::typeText(w->DBMemo1, QStringLiteral("xyz"));
    QCOMPARE(w->DBEdit3->text(), QStringLiteral("運輸1"));
    QCOMPARE(p.storedRows(QStringLiteral("RA003")).first(), QStringLiteral("運輸1"));
}

// The presses form one chain in which each starts from the state the last one left, so their order
// matters. Alt+A is tried twice on purpose: it is ignored while modifying and starts an Insert
// once Cancel has brought the list back to Browse.
void TestMaintenance::acceleratorsPressEnabledButtonsOnly()
{
    START_PROGRAM(p, Backend::Sqlite, threeRows);
    TFKXTRM* w = p.w();
    pressAccelerator(w, Qt::Key_S); // Save is disabled while browsing
    QCOMPARE(p.list()->state(), db::RecordList::State::Browse);
    pressAccelerator(w, Qt::Key_E); // Modify
    QCOMPARE(p.list()->state(), db::RecordList::State::Edit);
    pressAccelerator(w, Qt::Key_A); // Add is disabled while modifying
    QCOMPARE(p.list()->state(), db::RecordList::State::Edit);
    pressAccelerator(w, Qt::Key_C); // Cancel
    QCOMPARE(p.list()->state(), db::RecordList::State::Browse);
    pressAccelerator(w, Qt::Key_A); // Add
    QCOMPARE(p.list()->state(), db::RecordList::State::Insert);
    QCOMPARE(w->EditMode, QStringLiteral("ADD"));
}

// Alt with the letter of a disabled button, or of none, types nothing into the editor being
// typed in; AltGr, which Windows sends as Ctrl+Alt, still types.
void TestMaintenance::altLettersNeverType()
{
    START_PROGRAM(p, Backend::Sqlite, threeRows);
    TFKXTRM* w = p.w();
    // Z belongs to no button; the other four belong to buttons that are disabled while a row is
    // being added or modified.
    const QList<Qt::Key> disabledWhileTyping{Qt::Key_A, Qt::Key_Q, Qt::Key_D, Qt::Key_E,
                                             Qt::Key_Z};
    // A disabled button is not pressed, so there is no click to wait for.
    const auto pressAll = [&] {
        for (Qt::Key key : disabledWhileTyping)
            QTest::keyClick(w->windowHandle(), key, Qt::AltModifier);
    };

    pressAccelerator(w, Qt::Key_E); // Modify
    QCOMPARE(focusName(), QStringLiteral("DBEdit2"));
    // One ordinary letter first proves that the editor does take typing. Without it, an editor
    // that ignored every key would pass the check that follows.
    testsupport::typeText(w->DBEdit2, QStringLiteral("W"));
    pressAll();
    QCOMPARE(w->DBEdit2->text(), QStringLiteral("T1W"));
    w->DBMemo1->setFocus();
    pressAll();
    QCOMPARE(w->DBMemo1->toPlainText(), QStringLiteral("備註1"));
    w->DBEdit3->setFocus();
    QTest::keyClick(w->windowHandle(), '@', Qt::ControlModifier | Qt::AltModifier);
    QCOMPARE(w->DBEdit3->text(), QStringLiteral("運輸1@"));
    MessageBoxCatcher catcher;
    pressAccelerator(w, Qt::Key_S);
    QCOMPARE(catcher.boxes.size(), 1);
    QCOMPARE(p.storedRows(QStringLiteral("RA002, RA003, RA005")).first(),
             QStringLiteral("T1W|運輸1@|備註1"));

    // Nothing activates the window again after the message box has closed, and without an active
    // window there is no focus for the next accelerator to move.
    w->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(w));
    pressAccelerator(w, Qt::Key_A); // Add
    QCOMPARE(focusName(), QStringLiteral("DBEdit2"));
    pressAll();
    for (QWidget* editor : {static_cast<QWidget*>(w->DBEdit3), static_cast<QWidget*>(w->DBEdit4),
                            static_cast<QWidget*>(w->DBMemo1)}) {
        editor->setFocus();
        pressAll();
    }
    // A new row starts with empty editors, so a single letter that slipped through would show
    // here.
    QVERIFY(w->DBEdit2->text().isEmpty() && w->DBEdit3->text().isEmpty() &&
            w->DBEdit4->text().isEmpty() && w->DBMemo1->toPlainText().isEmpty());
    QCOMPARE(p.list()->state(), db::RecordList::State::Insert);
}

// The price box is narrower than a long price: away from the keyboard it shows the price
// from its sign on, and the whole price in its tooltip; the grid puts prices on the right.
void TestMaintenance::longPriceShowsItsStart()
{
    START_PROGRAM(p, Backend::Sqlite,
                  testsupport::insertRows({
                      {.serial = "0001", .code = "T1", .name = "A", .price = "-3"},
                      {.serial = "0002", .code = "T2", .name = "B", .price = "-1234.5678"},
                      {.serial = "0003", .code = "T3", .name = "C", .price = "1.234567"},
                  }));
    TFKXTRM* w = p.w();
    controls::DBEdit* price = w->DBEdit4;
    w->PageControl1->setCurrentWidget(w->TabSheet1);
    // Where the first character is drawn when the text is not scrolled.
    const auto cursorX = [price] {
        return price->inputMethodQuery(Qt::ImCursorRectangle).toRect().center().x();
    };
    QCOMPARE(price->text(), QStringLiteral("-3"));
    QVERIFY(price->toolTip().isEmpty());
    // Measured while the short "-3" is shown, which fits the box and needs no scrolling. The long
    // prices must start at this same place.
    const int textStart = cursorX();
    const auto showsStart = [&](const QString& value) {
        // The cursor position alone would not do, as it counts characters. Comparing where the
        // cursor is drawn shows that the box is not scrolled and that the sign is in view.
        return price->text() == value && price->displayText() == value &&
               price->cursorPosition() == 0 && cursorX() == textStart && price->toolTip() == value;
    };
    p.click(Nav::Next);
    QVERIFY2(showsStart(QStringLiteral("-1234.5678")), qPrintable(price->text()));
    p.click(Nav::Next);
    QVERIFY2(showsStart(QStringLiteral("1.234567")), qPrintable(price->text()));

    // Typed in, the box follows the typing; saved, it shows the start again.
    p.click(w->SpeedButton4);
    price->setFocus();
    price->selectAll();
    testsupport::typeText(price, QStringLiteral("-98765.4321"));
    // "-98765.4321" has 11 characters, so the cursor stands at the end of the text while the clerk
    // types.
    QCOMPARE(price->cursorPosition(), 11);
    MessageBoxCatcher catcher;
    p.click(w->SpeedButton6);
    QCOMPARE(catcher.boxes.size(), 1);
    // The box goes back to the start of the price when it loses the focus, so Save has to have
    // moved the focus away before the next check means anything.
    QVERIFY(QApplication::focusWidget() != price);
    QVERIFY2(showsStart(QStringLiteral("-98765.4321")), qPrintable(price->text()));

    const QAbstractItemModel* grid = w->DBGrid1->model();
    QCOMPARE(grid->index(0, 3).data(Qt::TextAlignmentRole).toInt(),
             int(Qt::AlignRight | Qt::AlignVCenter));
    // Column 2 is the name. An invalid value leaves its alignment to the view, so only the price
    // column is seen to ask for its own.
    QVERIFY(!grid->index(0, 2).data(Qt::TextAlignmentRole).isValid());
}

// While a command waits for a file another program has locked, the cursor says so; the
// messages after it are answered with the ordinary pointer.
void TestMaintenance::waitCursorWhileTheFileIsLocked()
{
    // The time limit has to outlast the watcher's 1500 ms. With a shorter one Save could have
    // given up before the cursor is read.
    START_PROGRAM_WITH(p, Backend::Sqlite, threeRows,
                       [](db::ConnectionParams& params) { params.commandTimeout = 3; });
    TFKXTRM* w = p.w();
    p.click(w->SpeedButton1);
    testsupport::typeText(w->DBEdit3, QStringLiteral("等待"));
    const QString locker = QStringLiteral("locker");
    {
        // The handle and the query end with this block, but the connection stays registered under
        // its name and open, so the transaction keeps the lock until the rollback further down.
        QSqlDatabase db = testsupport::rawDatabase(p.dbs.company(), locker);
        QVERIFY2(db.open(), qPrintable(db.lastError().text()));
        QSqlQuery lock(db);
        // BEGIN IMMEDIATE takes SQLite's write lock at once, whereas a plain BEGIN would wait for
        // the first write and block nobody yet.
        QVERIFY2(lock.exec(QStringLiteral("BEGIN IMMEDIATE")),
                 qPrintable(lock.lastError().text()));
    }
    // The window's thread is inside SQLite's wait, so the cursor is read from another one.
    std::atomic<int> shapeDuringWait{-1};
    std::thread watcher([&shapeDuringWait] {
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        const QCursor* cursor = QGuiApplication::overrideCursor();
        shapeDuringWait = cursor ? int(cursor->shape()) : int(Qt::ArrowCursor);
    });
    QList<int> shapesAtBoxes;
    MessageBoxCatcher catcher;
    // Here -1 stands for no override cursor at all, which keeps it apart from an arrow that was
    // set on purpose over the wait cursor. The last comparison of shapes needs that difference.
    catcher.onBox = [&shapesAtBoxes](const testsupport::SeenBox&) {
        const QCursor* cursor = QGuiApplication::overrideCursor();
        shapesAtBoxes << (cursor ? int(cursor->shape()) : -1);
    };
    p.click(w->SpeedButton6);
    // Joined before the first comparison: a failing QCOMPARE returns from the test, and destroying
    // a thread that is still joinable would end the whole program.
    watcher.join();
    QCOMPARE(shapeDuringWait.load(), int(Qt::WaitCursor));
    QCOMPARE(catcher.boxes.size(), 1);
    QVERIFY(catcher.boxes[0].text != QStringLiteral("儲存成功!!"));
    QVERIFY(!QGuiApplication::overrideCursor());

    {
        // Looking the name up again gives the same open connection, and ending its transaction
        // frees the file for the next Save.
        QSqlDatabase db = QSqlDatabase::database(locker);
        QVERIFY(db.rollback());
        db.close();
    }
    // Done outside the block, when no QSqlDatabase handle to the connection is left; Qt complains
    // about a connection that is removed while still in use.
    QSqlDatabase::removeDatabase(locker);
    // The failed Save kept the typed row in the window, so it can be saved again without typing
    // anything anew.
    p.click(w->SpeedButton6);
    QCOMPARE(catcher.boxes.size(), 2);
    QCOMPARE(catcher.boxes[1].text, QStringLiteral("儲存成功!!"));
    // The failure's box came after the command, the success's inside it.
    QCOMPARE(shapesAtBoxes, (QList<int>{-1, int(Qt::ArrowCursor)}));
    QVERIFY(!QGuiApplication::overrideCursor());
    QCOMPARE(p.storedRows(QStringLiteral("RA003")).last(), QStringLiteral("等待"));
}

void TestMaintenance::tabSkipsToolbarButtons_data()
{
    QTest::addColumn<bool>("detailPage");
    QTest::addColumn<QStringList>("chain"); // focus after each Tab from the toolbar panel
    // Tab inside the grid moves between its cells, so the walk ends there.
    QTest::newRow("browse page") << false << QStringList{"tabBar", "DBGrid1"};
    // The walk ends on Panel1, where it began, so these six stops are the full round, and no
    // toolbar or navigator button is among them.
    QTest::newRow("detail page") << true << QStringList{"tabBar",  "DBEdit2", "DBEdit3",
                                                        "DBEdit4", "DBMemo1", "Panel1"};
}

void TestMaintenance::tabSkipsToolbarButtons()
{
    QFETCH(bool, detailPage);
    QFETCH(QStringList, chain);
    START_PROGRAM(p, Backend::Sqlite, threeRows);
    TFKXTRM* w = p.w();
    // Every button of the navigator enabled: a disabled one would be skipped anyway.
    p.click(Nav::Next);
    QCOMPARE(enabledNavigator(w), QStringLiteral("FPNL"));
    // The tab bar is made inside the page control, so it is found by its type and given the name
    // that the expected chain uses.
    w->PageControl1->findChild<QTabBar*>()->setObjectName(QStringLiteral("tabBar"));
    if (detailPage)
        w->PageControl1->setCurrentWidget(w->TabSheet1);
    w->Panel1->setFocus();
    QStringList walked;
    for (int i = 0; i < chain.size(); ++i) {
        // The key goes to whichever widget has the focus at that moment, so each step carries on
        // from the one before.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        walked << focusName();
    }
    QCOMPARE(walked, chain);
}

void TestMaintenance::addByKeyboardOnly()
{
    START_PROGRAM(p, Backend::Sqlite, threeRows);
    TFKXTRM* w = p.w();
    QCOMPARE(QApplication::focusWidget(), w->Panel1);
    pressAccelerator(w, Qt::Key_A);
    QCOMPARE(focusName(), QStringLiteral("DBEdit2"));
    const QStringList typed{"K9", "屏東貨運", "-1.5", "夜間"};
    for (const QString& text : typed) {
        // Compares addresses and not texts to recognise the first entry. Add has already put the
        // focus on DBEdit2, so a Tab before that entry would put every text one editor too far.
        if (&text != &typed.first())
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        testsupport::typeText(QApplication::focusWidget(), text);
    }
    QCOMPARE(focusName(), QStringLiteral("DBMemo1"));
    MessageBoxCatcher catcher;
    pressAccelerator(w, Qt::Key_S);
    QCOMPARE(catcher.boxes.size(), 1);
    QCOMPARE(catcher.boxes[0].text, QStringLiteral("儲存成功!!"));
    // The serial was not typed: Save gave the row 0004, one above the highest stored serial.
    QCOMPARE(p.storedRows(QStringLiteral("RA001, RA002, RA003, RA004, RA005")).last(),
             QStringLiteral("0004|K9|屏東貨運|-1.5|夜間"));
    w->activateWindow(); // as the window manager does when the message box closes
    // The clerk goes on from the detail page's first editor.
    QTRY_COMPARE(QApplication::focusWidget(), w->DBEdit2);
}

void TestMaintenance::focusAfterCommands_data()
{
    QTest::addColumn<int>("rows");
    // Steps: grid (focus on the grid), close (close the list), browse (browse page to the
    // front), bad-price (type letters into the price), or a toolbar accelerator's letter.
    QTest::addColumn<QString>("steps");
    QTest::addColumn<QString>("focus");
    QTest::addColumn<int>("boxes");

    QTest::newRow("Add") << 3 << "A"
                         << "DBEdit2" << 0;
    QTest::newRow("Add from the grid") << 3 << "grid A"
                                       << "DBEdit2" << 0;
    QTest::newRow("Modify from the grid") << 3 << "grid E"
                                          << "DBEdit2" << 0;
    QTest::newRow("Add on an empty list") << 0 << "grid A"
                                          << "DBEdit2" << 0;
    // With the detail page in front Cancel puts the focus on the toolbar panel; with the browse
    // page in front, as in "Add, browse page, Cancel", it goes to the grid.
    QTest::newRow("Add, Cancel") << 3 << "A C"
                                 << "Panel1" << 0;
    QTest::newRow("Modify from the grid, Save") << 3 << "grid E S"
                                                << "DBEdit2" << 1;
    QTest::newRow("Add, Save") << 3 << "A S"
                               << "DBEdit2" << 1;
    // The page in front decides where the clerk goes on: the same Save ends in DBEdit2 when the
    // detail page is showing and in the grid when the browse page is.
    QTest::newRow("Modify, browse page, Save") << 3 << "grid E browse S"
                                               << "DBGrid1" << 1;
    QTest::newRow("Add, browse page, Cancel") << 3 << "A browse C"
                                              << "DBGrid1" << 0;
    // "abc" cannot be stored as a price, so Save shows one box and the focus is on the price,
    // where the clerk can correct it.
    QTest::newRow("refused Save") << 3 << "A bad-price S"
                                  << "DBEdit4" << 1;
    // A command that cannot start leaves the focus on the grid. On an empty list Modify does so
    // without a box; on a closed list both Add and Modify show one.
    QTest::newRow("Modify on an empty list") << 0 << "grid E"
                                             << "DBGrid1" << 0;
    QTest::newRow("Add on a closed list") << 3 << "close grid A"
                                          << "DBGrid1" << 1;
    QTest::newRow("Modify on a closed list") << 3 << "close grid E"
                                             << "DBGrid1" << 1;
}

void TestMaintenance::focusAfterCommands()
{
    QFETCH(int, rows);
    QFETCH(QString, steps);
    // A count of 0 leaves no statements to run, so the program starts on an empty table.
    START_PROGRAM(p, Backend::Sqlite, threeRows.mid(0, rows));
    TFKXTRM* w = p.w();
    MessageBoxCatcher catcher;
    for (const QString& step : steps.split(u' ')) {
        if (step == QStringLiteral("grid")) {
            w->DBGrid1->setFocus();
            QCOMPARE(QApplication::focusWidget(), w->DBGrid1);
        } else if (step == QStringLiteral("close")) {
            // Closes the list behind the window's back, which no button does, so that the next
            // command meets a list that is not open.
            p.list()->close();
        } else if (step == QStringLiteral("browse")) {
            w->showBrowsePage();
        } else if (step == QStringLiteral("bad-price")) {
            w->DBEdit4->setFocus();
            testsupport::typeText(w->DBEdit4, QStringLiteral("abc"));
        } else {
            // Qt's key codes for letters equal the codes of the capitals, so the step "A" turns
            // into Qt::Key_A.
            pressAccelerator(w, Qt::Key(step[0].unicode()));
        }
    }
    // Here nothing activates the window again when a message box closes; a window manager
    // does.
    w->activateWindow();
    QFETCH(QString, focus);
    // Activation and the focus change arrive through the event loop, so the comparison is tried
    // again until it holds or the time is up.
    QTRY_COMPARE(focusName(), focus);
    QTEST(int(catcher.boxes.size()), "boxes");
}

void TestMaintenance::commandStates_data()
{
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("to");
    QTest::addColumn<bool>("browseTab");
    // Add sets EditMode to "ADD", and neither Save nor Cancel clears it. It tells that an Add has
    // taken place, not that one is going on; the list's state tells that.
    QTest::addColumn<QString>("editMode");
    // This is the list's own count, which takes in the row being added: Add turns 3 into 4 before
    // anything is stored, and Cancel turns it back into 3.
    QTest::addColumn<int>("rows");

    QTest::newRow("browsing Add") << "browsing"
                                  << "A"
                                  << "adding" << false << "ADD" << 4;
    QTest::newRow("browsing Modify") << "browsing"
                                     << "M"
                                     << "modifying" << false << "" << 3;
    // Save and Cancel are disabled while browsing. Such rows, here and under "adding" and
    // "modifying", expect the window to be just as it was before the click.
    QTest::newRow("browsing Save") << "browsing"
                                   << "S"
                                   << "browsing" << true << "" << 3;
    QTest::newRow("browsing Cancel") << "browsing"
                                     << "C"
                                     << "browsing" << true << "" << 3;
    QTest::newRow("browsing Delete") << "browsing"
                                     << "D"
                                     << "browsing" << true << "" << 2;
    QTest::newRow("adding Add") << "adding"
                                << "A"
                                << "adding" << false << "ADD" << 4;
    QTest::newRow("adding Modify") << "adding"
                                   << "M"
                                   << "adding" << false << "ADD" << 4;
    QTest::newRow("adding Delete") << "adding"
                                   << "D"
                                   << "adding" << false << "ADD" << 4;
    QTest::newRow("adding Save") << "adding"
                                 << "S"
                                 << "browsing" << true << "ADD" << 4;
    // Cancel and Save part ways on the browse tab: after Cancel it stays hidden, after Save it is
    // shown again.
    QTest::newRow("adding Cancel") << "adding"
                                   << "C"
                                   << "browsing" << false << "ADD" << 3;
    QTest::newRow("modifying Add") << "modifying"
                                   << "A"
                                   << "modifying" << false << "" << 3;
    QTest::newRow("modifying Save") << "modifying"
                                    << "S"
                                    << "browsing" << true << "" << 3;
    QTest::newRow("modifying Cancel") << "modifying"
                                      << "C"
                                      << "browsing" << false << "" << 3;
}

void TestMaintenance::commandStates()
{
    QFETCH(QString, from);
    QFETCH(QString, command);
    QFETCH(QString, to);
    START_PROGRAM(p, Backend::Sqlite, threeRows);
    TFKXTRM* w = p.w();
    MessageBoxCatcher catcher;
    // Only the way into the starting state happens here. "browsing" needs no click, as the program
    // starts in it.
    if (from == QStringLiteral("adding"))
        p.click(w->SpeedButton1);
    else if (from == QStringLiteral("modifying"))
        p.click(w->SpeedButton4);
    const QMap<QString, QToolButton*> buttons{{"A", w->SpeedButton1},
                                              {"M", w->SpeedButton4},
                                              {"S", w->SpeedButton6},
                                              {"C", w->SpeedButton7},
                                              {"D", w->SpeedButton2}};
    // The click is sent whether or not the button is enabled; a disabled one has to swallow it.
    p.click(buttons.value(command));

    const QMap<QString, db::RecordList::State> listStates{
        {"browsing", db::RecordList::State::Browse},
        {"adding", db::RecordList::State::Insert},
        {"modifying", db::RecordList::State::Edit}};
    QCOMPARE(p.list()->state(), listStates.value(to));
    const bool browsing = to == QStringLiteral("browsing");
    QCOMPARE(enabledCommands(w), browsing ? QStringLiteral("AQDMX") : QStringLiteral("SCX"));
    QVERIFY(browsing ? editorsReadOnly(w) : editorsWritable(w));
    QVERIFY(!w->DBEdit1->isEnabled());
    QTEST(p.browseTabVisible(), "browseTab");
    QTEST(w->EditMode, "editMode");
    QTEST(int(p.list()->rowCount()), "rows");
    if (!browsing)
        QCOMPARE(w->PageControl1->currentWidget(), w->TabSheet1);
    // A box is expected only for a Save that had a row to store. While browsing the button is
    // disabled, so that click must stay silent.
    const bool saved = command == QStringLiteral("S") && from != QStringLiteral("browsing");
    QCOMPARE(catcher.boxes.size(), saved ? 1 : 0);
}

void TestMaintenance::addSaveOnEmptyTable()
{
    START_PROGRAM(p, Backend::Sqlite, {});
    TFKXTRM* w = p.w();
    p.click(w->SpeedButton1);
    testsupport::typeText(w->DBEdit2, QStringLiteral("T9"));
    MessageBoxCatcher catcher;
    QStringList storedWhenShown;
    // Runs while the success box is up. Reading the table at that moment proves that the row was
    // stored before the clerk was told so, and not after the box was closed.
    catcher.onBox = [&](const testsupport::SeenBox&) {
        storedWhenShown = p.storedRows();
    };
    p.click(w->SpeedButton6);
    QCOMPARE(catcher.boxes.size(), 1);
    QCOMPARE(catcher.boxes[0].text, QStringLiteral("儲存成功!!"));
    QCOMPARE(catcher.boxes[0].caption, forms::applicationTitle());
    QCOMPARE(catcher.boxes[0].icon, QMessageBox::NoIcon);
    // With no serial to follow, numbering starts at 0001.
    QCOMPARE(storedWhenShown, QStringList{QStringLiteral("0001")});
    QCOMPARE(w->DBEdit1->text(), QStringLiteral("0001"));
    QCOMPARE(p.storedRows(QStringLiteral("RA001, RA002")), QStringList{"0001|T9"});
}

// A company file that may only be read (a read-only share; on Windows one another program
// opened letting others only read, which no attribute shows) opens and lists; Save says why
// it cannot store, in Chinese, and the typed row stays in the window.
void TestMaintenance::saveOnReadOnlyFileSaysSo()
{
    // The order of these declarations matters at the end of the test: the program goes first, then
    // the hold on the file, and the directory last, when nothing keeps its file from being
    // removed.
    QTemporaryDir share;
#ifdef Q_OS_WIN
    std::unique_ptr<testsupport::HeldFile> immutable;
#else
    std::unique_ptr<testsupport::ImmutableFile> immutable;
#endif
    db::ConnectionParams company;
    START_PROGRAM_WITH(p, Backend::Sqlite, threeRows, [&](db::ConnectionParams& params) {
        // Parameters for another catalog are left as they are; only the company database moves to
        // the read-only copy.
        if (params.catalog != QStringLiteral("A01"))
            return;
        const QString file = share.filePath(QStringLiteral("A01.db"));
        // If the copy fails, immutable stays null, and the check after the start of the program
        // reports it.
        if (!QFile::copy(QDir(params.server).filePath(QStringLiteral("A01.db")), file))
            return;
#ifdef Q_OS_WIN
        immutable = std::make_unique<testsupport::HeldFile>(file, FILE_SHARE_READ);
#else
        immutable = std::make_unique<testsupport::ImmutableFile>(file);
#endif
        // For SQLite the server is the directory that holds the file, so this line makes the
        // program open the copy. The parameters are kept as well, for counting the rows at the
        // end.
        params.server = share.path();
        company = params;
    });
    QVERIFY(immutable && immutable->isReady());
    TFKXTRM* w = p.w();
    QCOMPARE(p.list()->rowCount(), 3);
    p.click(w->SpeedButton1);
    testsupport::typeText(w->DBEdit2, QStringLiteral("T9"));
    MessageBoxCatcher catcher;
    p.click(w->SpeedButton6);
    QCOMPARE(catcher.boxes.size(), 1);
    const QString text = catcher.boxes[0].text;
    // The message has to hold three things: which file it is, in the platform's own spelling of
    // the path, that it cannot be saved to, and SQLite's own words for the cause.
    QVERIFY2(text.contains(QStringLiteral("資料庫檔案 %1 只允許讀取")
                               .arg(QDir::toNativeSeparators(share.filePath("A01.db")))) &&
                 text.contains(QStringLiteral("無法存檔")) &&
                 text.contains(QStringLiteral("attempt to write a readonly database")),
             qPrintable(text));
    QCOMPARE(w->DBEdit2->text(), QStringLiteral("T9"));
    // Counted in the copy that the program had open, through the parameters saved in the callback.
    QCOMPARE(testsupport::querySql(company, QStringLiteral("SELECT COUNT(*) FROM KXTRA")),
             QStringList{QStringLiteral("3")});
}

void TestMaintenance::addCancelKeepsBrowseTabHidden()
{
    START_PROGRAM(p, Backend::Sqlite, threeRows);
    TFKXTRM* w = p.w();
    p.click(w->SpeedButton1);
    p.click(w->SpeedButton7);
    QCOMPARE(p.list()->rowCount(), 3);
    // Cancel leaves the browse tab hidden. It takes the successful Save further down to bring it
    // back.
    QVERIFY(!p.browseTabVisible());
    QCOMPARE(enabledCommands(w), QStringLiteral("AQDMX"));
    MessageBoxCatcher catcher;
    p.click(w->SpeedButton1);
    p.click(w->SpeedButton6);
    QVERIFY(p.browseTabVisible());
    QCOMPARE(w->PageControl1->currentWidget(), w->TabSheet1); // the page in front stays
    // The cancelled Add used up no serial, so the saved row gets 0004 and leaves no gap.
    QCOMPARE(p.storedRows(), (QStringList{"0001", "0002", "0003", "0004"}));
}

void TestMaintenance::modifySaveKeepsSerial()
{
    QFETCH(Backend, backend);
    START_PROGRAM(p, backend, threeRows);
    TFKXTRM* w = p.w();
    // Moves to the second row, so that a change written to the first row by mistake would be
    // noticed.
    p.click(Nav::Next);
    p.click(w->SpeedButton4);
    for (QLineEdit* edit :
         {static_cast<QLineEdit*>(w->DBEdit2), static_cast<QLineEdit*>(w->DBEdit3)}) {
        // Emptied with a key press, as a clerk would do it, so the change reaches the list through
        // the editor. The price and the memo are overwritten by typing over the selection instead.
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Delete);
    }
    testsupport::typeText(w->DBEdit2, QStringLiteral("臺北"));
    testsupport::typeText(w->DBEdit3, QStringLiteral("繁體中文運輸"));
    w->DBEdit4->selectAll();
    testsupport::typeText(w->DBEdit4, QStringLiteral("-12.75"));
    w->DBMemo1->selectAll();
    testsupport::typeText(w->DBMemo1, QStringLiteral("備註：第一行"));
    QTest::keyClick(w->DBMemo1, Qt::Key_Return);
    testsupport::typeText(w->DBMemo1, QStringLiteral("第二行"));
    MessageBoxCatcher catcher;
    p.click(w->SpeedButton6);
    QCOMPARE(catcher.boxes.size(), 1);
    // The Return typed into the memo is stored as a single "\n". The price passes through
    // keptPrice because its text after storing depends on the backend. value(1) yields an empty
    // string if the row is missing, so the comparison fails instead of the program.
    QCOMPARE(p.storedRows(QStringLiteral("RA001, RA002, RA003, RA004, RA005")).value(1),
             QStringLiteral("0002|臺北|繁體中文運輸|%1|備註：第一行\n第二行")
                 .arg(testsupport::keptPrice(backend, QStringLiteral("-12.75"))));
    QCOMPARE(w->DBEdit1->text(), QStringLiteral("0002"));
    QCOMPARE(w->DBGrid1->model()->index(1, 2).data().toString(), QStringLiteral("繁體中文運輸"));
}

void TestMaintenance::movesRefusedWhileEditing()
{
    START_PROGRAM(p, Backend::Sqlite, threeRows);
    TFKXTRM* w = p.w();
    p.click(w->SpeedButton1);
    testsupport::typeText(w->DBEdit3, QStringLiteral("未存"));
    w->PageControl1->setCurrentWidget(w->TabSheet1);
    p.click(Nav::Last);
    QCOMPARE(p.list()->state(), db::RecordList::State::Insert);
    // The row being added stands at index 0, where the list was when Add was clicked. A Last that
    // got through would have left it.
    QCOMPARE(p.list()->currentRow(), 0);
    QCOMPARE(w->DBEdit3->text(), QStringLiteral("未存"));
    QCOMPARE(p.storedRows().size(), 3);
}

// Modify is enabled on an empty list, so the refusal has to come from the command. The list must
// stay in Browse with its tab showing, or the clerk would be left editing a row that does not
// exist.
void TestMaintenance::modifyOnEmptyListIsRefused()
{
    START_PROGRAM(p, Backend::Sqlite, {});
    TFKXTRM* w = p.w();
    p.click(w->SpeedButton4);
    QCOMPARE(p.list()->state(), db::RecordList::State::Browse);
    QCOMPARE(enabledCommands(w), QStringLiteral("AQDMX"));
    QVERIFY(p.browseTabVisible());
}

void TestMaintenance::serialNumbering_data()
{
    QTest::addColumn<Backend>("backend");
    QTest::addColumn<QStringList>("serials");
    QTest::addColumn<QString>("filterTo"); // shown rows: only this serial when given
    QTest::addColumn<QString>("expected"); // the new serial, or the error shown
    for (const auto& [name, backend] : testsupport::availableBackends()) {
        if (backend == Backend::PostgresOdbc)
            continue;
        QTest::newRow(name + " empty") << backend << QStringList() << ""
                                       << "0001";
        QTest::newRow(name + " 0009") << backend << QStringList{"0001", "0009"} << ""
                                      << "0010";
        // Blanks around a serial do not count: " 12 " is read as 12, and the next number is padded
        // to four digits.
        QTest::newRow(name + " blanks") << backend << QStringList{" 12 "} << ""
                                        << "0013";
        // Four digits are the least and not the most: 9999 is followed by 10000.
        QTest::newRow(name + " 9999") << backend << QStringList{"9999"} << ""
                                      << "10000";
        // As text "10000" sorts before "9999", so the highest serial has to be found by its
        // number. Going by the text would give 10000 a second time.
        QTest::newRow(name + " 9999 and 10000") << backend << QStringList{"9999", "10000"} << ""
                                                << "10001";
        // Leading zeros do not count, whichever way the texts sort.
        QTest::newRow(name + " 0009 and 12") << backend << QStringList{"0009", "12"} << ""
                                             << "0013";
        QTest::newRow(name + " 0010 and 9") << backend << QStringList{"0010", "9"} << ""
                                            << "0011";
        QTest::newRow(name + " 0000") << backend << QStringList{"0000"} << ""
                                      << "0001";
        // A serial of three letters is passed over and numbering goes on from 0001. One of four
        // letters, in the next case, stops the Save with a conversion error.
        QTest::newRow(name + " short letters") << backend << QStringList{"0001", "ABC"} << ""
                                               << "0002";
        QTest::newRow(name + " letters") << backend << QStringList{"0001", "ABCD"} << ""
                                         << "'ABCD' is not a valid integer value.";
        // Only 0001 is shown, but the new serial follows 0007: the numbering looks at the whole
        // table and not at the filtered list. Otherwise it would give 0002, which is taken.
        QTest::newRow(name + " filtered")
            << backend << QStringList{"0001", "0002", "0007"} << "0001"
            << "0008";
    }
}

void TestMaintenance::serialNumbering()
{
    QFETCH(Backend, backend);
    QFETCH(QStringList, serials);
    QFETCH(QString, filterTo);
    QFETCH(QString, expected);
    START_PROGRAM(p, backend, rowsWithSerials(serials));
    TFKXTRM* w = p.w();
    if (!filterTo.isEmpty()) {
        // The filter is put on the list through the command's own functions, without the query
        // dialog, since only the narrowed list matters here.
        const auto condition =
            commands::QueryCondition::fromGeneral(QStringLiteral("="), filterTo);
        const commands::Outcome filtered = commands::applyFilter(*p.list(), condition.value());
        QVERIFY2(filtered.ok, qPrintable(filtered.error));
        QCOMPARE(p.list()->rowCount(), 1);
    }
    // No box is expected from Add, as the serial is not worked out until Save. That is why the
    // conversion error appears there.
    p.click(w->SpeedButton1);
    MessageBoxCatcher catcher;
    p.click(w->SpeedButton6);
    QCOMPARE(catcher.boxes.size(), 1);
    // The leading quote tells the expected error text apart from an expected serial.
    if (expected.startsWith(u'\'')) {
        QCOMPARE(catcher.boxes[0].text, expected);
        QCOMPARE(catcher.boxes[0].icon, QMessageBox::Critical);
        // A refused Save keeps the new row open for editing and adds nothing to the table.
        QCOMPARE(p.list()->state(), db::RecordList::State::Insert);
        QCOMPARE(enabledCommands(w), QStringLiteral("SCX"));
        QCOMPARE(p.storedRows().size(), serials.size());
    } else {
        QCOMPARE(catcher.boxes[0].text, QStringLiteral("儲存成功!!"));
        // Looks for the serial anywhere and not at the end, because the order of texts is not that
        // of numbers: 10000 comes before 9999.
        QVERIFY(p.storedRows().contains(expected));
        QCOMPARE(w->DBEdit1->text(), expected);
    }
}

void TestMaintenance::deleteRows_data()
{
    QTest::addColumn<int>("rows");
    QTest::addColumn<QString>("moves");
    QTest::addColumn<QString>("shownAfter"); // serial current after the delete; "!" refused
    QTest::addColumn<QStringList>("stored");
    QTest::newRow("empty list") << 0 << ""
                                << "!" << QStringList();
    // Last leaves the list with its end reached, and Delete refuses then, although 0003 is still
    // the row shown.
    QTest::newRow("after last") << 3 << "L"
                                << "!" << QStringList{"0001", "0002", "0003"};
    // Going back and forward again returns to 0003 without reaching the end, so this time it can
    // be deleted. No row follows it, so the one before becomes current.
    QTest::newRow("last, prior, next") << 3 << "LPN"
                                       << "0002" << QStringList{"0001", "0002"};
    // When a row follows the deleted one, that row becomes current: 0003 after 0002.
    QTest::newRow("middle") << 3 << "N"
                            << "0003" << QStringList{"0001", "0003"};
    QTest::newRow("first") << 3 << ""
                           << "0002" << QStringList{"0002", "0003"};
    // A click on the last row does not count as reaching the end either, so the Delete goes
    // through, unlike after the Last button.
    QTest::newRow("end by grid") << 3 << "2"
                                 << "0002" << QStringList{"0001", "0002"};
}

void TestMaintenance::deleteRows()
{
    QFETCH(int, rows);
    QFETCH(QString, moves);
    QFETCH(QString, shownAfter);
    START_PROGRAM(p, Backend::Sqlite, threeRows.mid(0, rows));
    for (QChar m : moves) {
        switch (m.unicode()) {
        case u'P':
            p.click(Nav::Prior);
            break;
        case u'N':
            p.click(Nav::Next);
            break;
        case u'L':
            p.click(Nav::Last);
            break;
        default:
            p.clickGridRow(m.digitValue());
            break;
        }
    }
    MessageBoxCatcher catcher;
    p.click(p.w()->SpeedButton2);
    if (shownAfter == QStringLiteral("!")) {
        QCOMPARE(catcher.boxes.size(), 1);
        // This box is titled "Error", whereas the boxes of a Save carry the application's title.
        QCOMPARE(catcher.boxes[0].caption, QStringLiteral("Error"));
        QCOMPARE(catcher.boxes[0].icon, QMessageBox::Critical);
        QCOMPARE(catcher.boxes[0].text, QStringLiteral("注意,資料已至檔案結尾!"));
    } else {
        QVERIFY(catcher.boxes.isEmpty());
        QCOMPARE(p.w()->DBEdit1->text(), shownAfter);
    }
    QTEST(p.storedRows(), "stored");
}

void TestMaintenance::refusedPostKeepsRow()
{
    QFETCH(Backend, backend);
    START_PROGRAM(p, backend, threeRows);
    TFKXTRM* w = p.w();
    p.click(w->SpeedButton1);
    testsupport::typeText(w->DBEdit3, QStringLiteral("保留的資料"));
    // Letters in the price make the Save fail, while the name typed above has to survive the
    // failure.
    testsupport::typeText(w->DBEdit4, QStringLiteral("abc"));
    MessageBoxCatcher catcher;
    p.click(w->SpeedButton6);
    QCOMPARE(catcher.boxes.size(), 1);
    QCOMPARE(catcher.boxes[0].icon, QMessageBox::Critical);
    QCOMPARE(catcher.boxes[0].caption, forms::applicationTitle());
    QCOMPARE(p.list()->state(), db::RecordList::State::Insert);
    QCOMPARE(enabledCommands(w), QStringLiteral("SCX"));
    QCOMPARE(w->DBEdit3->text(), QStringLiteral("保留的資料"));
    QVERIFY(!p.browseTabVisible());

    // A second client stores the serial this one is about to take: the post fails once,
    // and the next Save takes the serial after it.
    w->DBEdit4->selectAll();
    testsupport::typeText(w->DBEdit4, QStringLiteral("3.5"));
    bool inserted = false;
    // The reset comes while Save looks for the next serial, after the highest one has been read
    // and before the row is posted. Storing 0004 at that moment makes the post collide. isOpen()
    // skips a reset of a closed list, and the flag limits this to one insertion, so that the Save
    // after it can succeed.
    QObject::connect(w->ADOQuery2, &db::RecordList::reset, w, [&] {
        if (!inserted && w->ADOQuery2->isOpen()) {
            inserted = true;
            QVERIFY(testsupport::execSql(p.dbs.company(),
                                         testsupport::insertRows({{.serial = "0004"}})));
        }
    });
    // Emptied before each Save, so that every attempt is counted by itself.
    catcher.boxes.clear();
    p.click(w->SpeedButton6);
    QCOMPARE(catcher.boxes.size(), 1);
    QVERIFY(catcher.boxes[0].text != QStringLiteral("儲存成功!!"));
    QCOMPARE(p.list()->state(), db::RecordList::State::Insert);
    catcher.boxes.clear();
    p.click(w->SpeedButton6);
    QCOMPARE(catcher.boxes.size(), 1);
    QCOMPARE(catcher.boxes[0].text, QStringLiteral("儲存成功!!"));
    // 0003 was the highest at first and the second client took 0004, so this row gets 0005. It
    // still carries the name typed before both failures.
    QCOMPARE(p.storedRows(QStringLiteral("RA001, RA003")).last(),
             QStringLiteral("0005|保留的資料"));
}

void TestMaintenance::exitEndsTheProgram()
{
    START_PROGRAM(p, Backend::Sqlite, threeRows);
    p.click(p.w()->SpeedButton1);
    testsupport::typeText(p.w()->DBEdit3, QStringLiteral("dropped"));
    p.click(p.w()->SpeedButton5);
    QVERIFY(!p.w()->isVisible());
    // Leaving in the middle of an Add stores nothing, so there are still the three rows from the
    // start.
    QCOMPARE(p.storedRows().size(), 3);
}

// Qt's own texts (an editor's context menu, a message box's button) read as the program's own.
void TestMaintenance::qtOwnTextsInChinese()
{
    START_PROGRAM(p, Backend::Sqlite, {});
    const auto isChinese = [](QString text) {
        // Strips what is not part of the words: an accelerator in brackets, a lone ampersand, and
        // a shortcut after a tab. "復原(&U)\tCtrl+Z" becomes "復原".
        text.remove(QRegularExpression(QStringLiteral("\\(&.\\)|&|\\t.*$")));
        return text.contains(QRegularExpression(QStringLiteral("\\p{Han}")));
    };
    // An editor that is being typed in offers the whole menu.
    ProgramFixture::click(p.w()->SpeedButton1);
    // Qt hands this menu over to the caller, so the unique_ptr has to delete it.
    const std::unique_ptr<QMenu> menu(p.w()->DBEdit2->createStandardContextMenu());
    QStringList texts;
    for (const QAction* action : menu->actions()) {
        if (!action->isSeparator())
            texts << action->text();
    }
    // Makes sure that there are texts to look at; with an empty menu the loop below would pass
    // without checking anything.
    QVERIFY(texts.size() >= 6);
    for (const QString& text : texts)
        QVERIFY2(isChinese(text), qPrintable(texts.join(u'|')));
    // The box is not shown. Creating it with an OK button is enough to get the text that Qt gives
    // the button.
    QMessageBox box(QMessageBox::NoIcon, QString(), QString(), QMessageBox::Ok);
    QVERIFY2(isChinese(box.button(QMessageBox::Ok)->text()),
             qPrintable(box.button(QMessageBox::Ok)->text()));
}

// Supplies main() with a QApplication that runs the test class. The moc output is included after
// it because the class with Q_OBJECT is declared in a .cpp file.
QTEST_MAIN(TestMaintenance)
#include "tst_maintenance.moc"
