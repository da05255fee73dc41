/*
 * Feeds rows to a running program through keys, the clipboard and files, then compares what the
 * preview shows, what the message boxes say and what the database holds. Each test starts its own
 * program on a small set of stored rows, so new rows there get serials after the last sample. The
 * callback given to PreviewWatch works the preview while the key press that opened it is still
 * being handled; watch, box catcher and file dialog answer must therefore be in place before the
 * key. Callbacks copy what they see into locals, which the test compares once the key press
 * returns.
 */
#include "controls/DBEdit.h"
#include "forms/BulkActions.h"
#include "forms/BulkPreview.h"
#include "forms/ListActions.h"
#include "tests/support/DialogAnswers.h"
#include "tests/support/MessageBoxCatcher.h"
#include "tests/support/PreviewWatch.h"
#include "tests/support/ProgramFixture.h"
#include "tests/support/Typing.h"

#include <QAction>
#include <QClipboard>
#include <QCryptographicHash>
#include <QFileDialog>
#include <QLabel>
#include <QProgressDialog>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>

#include <functional>

using testsupport::Backend;
using testsupport::MessageBoxCatcher;
using testsupport::PreviewWatch;
using testsupport::ProgramFixture;

namespace {

// Compared as a whole, full stop included. priceTheDatabaseCannotKeep has a local of the same name
// that hides this one.
const QString refusal =
    QStringLiteral("維護視窗正在新增或修改資料，請先存檔或取消，再執行這個命令.");
// The order matters to the expected texts: a stored row reads "serial|code|name|price|remark", so
// its section 3, counted from 0, is the price.
const QString allColumns = QStringLiteral("RA001, RA002, RA003, RA004, RA005");

// The preview's rows as "serial|code|name|price|remark|problem".
QStringList previewRows(const BulkPreview* preview)
{
    const QAbstractItemModel* model = preview->table->model();
    QStringList rows;
    for (int r = 0; r < model->rowCount(); ++r) {
        QStringList cells;
        // Starts at 1 to leave out the model's first column. The indexes are still the model's
        // own, so the price is column 4 when a test asks the model for it directly.
        for (int c = 1; c < model->columnCount(); ++c)
            cells << model->index(r, c).data().toString();
        rows << cells.join(u'|');
    }
    return rows;
}

// The window active again, as the user's click makes it after a dialog closed.
void activate(const ProgramFixture& p)
{
    // Keyboard shortcuts reach a window only while it is active, so tests call this before sending
    // keys. A failed QVERIFY here records the failure and returns from this helper alone; the
    // calling test goes on.
    p.w()->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(p.w()));
}

// Pastes the clipboard's text into the grid with Ctrl+V, as the user does.
void pasteIntoGrid(const ProgramFixture& p, const QString& text)
{
    QApplication::clipboard()->setText(text);
    activate(p);
    // The page has to be shown before the grid is given the focus, since a widget on a hidden page
    // cannot hold it.
    p.w()->showBrowsePage();
    p.w()->DBGrid1->setFocus();
    // Tests read what the preview callback collected straight after this call, so the watch and
    // the catcher must exist before it.
    QTest::keyClick(p.w()->DBGrid1, Qt::Key_V, Qt::ControlModifier);
}

// Serial of the list's current row, used to check which row a command leaves current.
QString currentSerial(const ProgramFixture& p)
{
    return p.list()->fieldText(QStringLiteral("RA001"));
}

QByteArray fileHash(const QString& path)
{
    QFile file(path);
    // A file that cannot be opened gives an empty hash. A caller comparing two hashes has to check
    // that the first is not empty, or two failures would count as equal.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256);
}

} // namespace

/// Paste of rows, import of a CSV file and undo of Delete, through the maintenance window.
class TestBulkActions : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls this once, before the first test, so the application is set up before a window
    // is made.
    void initTestCase() { shell::initialiseApplication(); }
    // Qt Test pairs a slot named like a test plus "_data" with that test and runs the test once
    // for each row added. The tests without such a slot here run on SQLite alone.
    void pasteStoresRowsAfterPreview_data() { testsupport::addBackendRows(); }
    void pasteStoresRowsAfterPreview();
    void previewRefusesRowsWithProblems();
    void firstColumnIsTheSerialOnlyWhenItIsOne_data() { testsupport::addBackendRows(); }
    void firstColumnIsTheSerialOnlyWhenItIsOne();
    void priceTheDatabaseCannotKeep_data();
    void priceTheDatabaseCannotKeep();
    void roundedPriceAsReadIsKept();
    void longNumberAsTextIsKept();
    void valueLongerThanColumn_data() { testsupport::addBackendRows(); }
    void valueLongerThanColumn();
    void importReadsFiles_data();
    void importReadsFiles();
    void serialTakenBeforeOk_data() { testsupport::addBackendRows(); }
    void serialTakenBeforeOk();
    void cancelledWhileStoringStoresNothing();
    void keysGoToProblemRows();
    void largeFileIsReadInSteps();
    void undoDeleteStoresTheRowAgain_data() { testsupport::addBackendRows(); }
    void undoDeleteStoresTheRowAgain();
    void editorsKeepTheirKeysAndCommandsWait();
};

// Pastes the same range twice, first leaving the preview with Escape and then with Enter, so the
// second half also shows that the first left nothing behind.
void TestBulkActions::pasteStoresRowsAfterPreview()
{
    QFETCH(Backend, backend);
    START_PROGRAM(p, backend, testsupport::threeSampleRows());
    // Puts the current row on the first one, so that serial 0004 being current at the end shows
    // that the paste moved it.
    p.clickGridRow(0);
    MessageBoxCatcher catcher;

    // A range with its header, a cell with a line break and empty cells, as Excel copies it.
    const QString range = QStringLiteral("運輸代號\t運輸名稱\t單價差額\t備註\r\n"
                                         "T10\t\"多行\r\n名稱\"\t7.5\t\r\n"
                                         "T11\t屏東\t\t備\r\n");
    // Escape stores nothing.
    QStringList shown;
    {
        // The block ends this watch before the next one is set up for the second paste.
        PreviewWatch watch([&](BulkPreview* preview) {
            shown = previewRows(preview);
            QCOMPARE(preview->windowTitle(), QStringLiteral("貼上資料列"));
            // Nothing to go to without problems.
            QVERIFY(!preview->nextProblemButton->isVisible());
            QVERIFY(!preview->problem->isVisible());
            QTest::keyClick(preview->table, Qt::Key_Escape);
        });
        pasteIntoGrid(p, range);
    }
    // The header line is not a row, and the quoted cell stays one cell with its line break.
    // Serials go on from the stored 0003, giving 0004 and 0005.
    QCOMPARE(shown, (QStringList{"0004|T10|多行\r\n名稱|7.5||", "0005|T11|屏東||備|"}));
    QCOMPARE(p.storedRows().size(), 3);

    // Enter stores both, with the serials shown; the first is current.
    PreviewWatch watch(
        [](BulkPreview* preview) { QTest::keyClick(preview->table, Qt::Key_Return); });
    // The serials are 0004 and 0005 again: a preview that was left does not use up the numbers it
    // showed.
    pasteIntoGrid(p, range);
    // Once stored, the clerk reads how many rows were.
    QCOMPARE(catcher.boxes.size(), 1);
    QCOMPARE(catcher.boxes[0].icon, QMessageBox::NoIcon);
    QCOMPARE(catcher.boxes[0].text, QStringLiteral("已存入 2 筆資料。"));
    // Empty cells are stored as NULL, not as empty text: the remark of T10 and the price of T11
    // read "<null>". The expected price goes through keptPrice because its text depends on the
    // backend.
    QCOMPARE(
        p.storedRows(allColumns).mid(3),
        (QStringList{"0004|T10|多行\r\n名稱|" + testsupport::keptPrice(backend, "7.5") + "|<null>",
                     "0005|T11|屏東|<null>|備"}));
    QCOMPARE(p.list()->rowCount(), 5);
    QCOMPARE(currentSerial(p), QStringLiteral("0004"));
    // Grid rows count from 0, so row 3 is the fourth row, the first one pasted after the three
    // samples.
    QCOMPARE(p.w()->DBGrid1->currentIndex().row(), 3);
    QCOMPARE(p.list()->text(4, 2), QStringLiteral("屏東"));
    QVERIFY(!p.list()->isEditing());
}

// One bad row holds back the whole paste: T10 is in order, yet the stored rows stay at three after
// OK.
void TestBulkActions::previewRefusesRowsWithProblems()
{
    START_PROGRAM(p, Backend::Sqlite, testsupport::threeSampleRows());
    MessageBoxCatcher catcher;
    QString status;
    PreviewWatch watch([&](BulkPreview* preview) {
        // Read before OK is clicked, so this is the text the preview opens with.
        status = preview->status->text();
        ProgramFixture::click(preview->okButton);
        // Refused: the preview stays for the user to read, then Cancel.
        QVERIFY(preview->isVisible());
        ProgramFixture::click(preview->cancelButton);
    });
    pasteIntoGrid(p, QStringLiteral("T10\ta\t1\t\r\nT11\tb\t1,00\t\r\nT12\tc\r\n"));
    // The two problem rows are T11, whose price "1,00" is not a number, and T12, which has two
    // cells where the others have four.
    QCOMPARE(status,
             QStringLiteral("共 3 筆，其中 2 筆有問題（見「問題」欄），修正來源資料後再試。"));
    QCOMPARE(catcher.boxes.size(), 1);
    QCOMPARE(catcher.boxes[0].icon, QMessageBox::Critical);
    // The box names the first problem row only, while the status line gives the count of them.
    QCOMPARE(catcher.boxes[0].text,
             QStringLiteral("第 2 列（來源第 2 行）：單價差額「1,00」不是數值。沒有存入任何資料；"
                            "請修正來源資料後再試."));
    QCOMPARE(p.storedRows().size(), 3);

    // An empty clipboard says so and opens nothing.
    catcher.boxes.clear();
    pasteIntoGrid(p, QString());
    QCOMPARE(catcher.boxes.size(), 1);
    QCOMPARE(catcher.boxes[0].text, QStringLiteral("剪貼簿沒有可以貼上的資料列"));
}

// Five cells in a row are not enough to take the first as a serial. Without a header E001 is read
// as the code, although an empty fifth cell follows; with the header RA001 to RA005 the first cell
// is the serial.
void TestBulkActions::firstColumnIsTheSerialOnlyWhenItIsOne()
{
    QFETCH(Backend, backend);
    START_PROGRAM(p, backend, testsupport::threeSampleRows());
    MessageBoxCatcher catcher;
    QStringList shown;
    const auto paste = [&](const QString& range) {
        PreviewWatch watch([&](BulkPreview* preview) {
            // Adds to the list rather than replacing it, so both pastes are compared together
            // below.
            shown << previewRows(preview);
            ProgramFixture::click(preview->okButton);
        });
        pasteIntoGrid(p, range);
    };
    // Excel's selection with one empty column at its right.
    paste(QStringLiteral("E001\t多一空欄\t5\t\t\r\n"));
    // A header of the columns' names says the first column is the serial.
    paste(QStringLiteral("RA001\tRA002\tRA003\tRA004\tRA005\r\nX1\tE002\t名\t6\t備\r\n"));
    QCOMPARE(catcher.boxes.size(), 2);
    QCOMPARE(catcher.boxes[1].text, QStringLiteral("已存入 1 筆資料。"));
    // The pasted serial X1 is dropped and the row gets the next free one, 0005, because the first
    // paste has already stored 0004.
    QCOMPARE(shown, (QStringList{"0004|E001|多一空欄|5||", "0005|E002|名|6|備|"}));
    QCOMPARE(p.storedRows(allColumns).mid(3),
             (QStringList{"0004|E001|多一空欄|" + testsupport::keptPrice(backend, "5") + "|<null>",
                          "0005|E002|名|" + testsupport::keptPrice(backend, "6") + "|備"}));
}

// Each row gives a price and what the column reads back after storing it. For a refused price,
// digits is the count the message must show; for a kept one it is 0 and plays no part in the
// checks.
void TestBulkActions::priceTheDatabaseCannotKeep_data()
{
    QTest::addColumn<Backend>("backend");
    QTest::addColumn<QString>("price");
    QTest::addColumn<QString>("stored"); // empty: refused
    QTest::addColumn<int>("digits");
    const auto sqlite = Backend::Sqlite;
    const QString thirty = QStringLiteral("123456789012345678901234567890");
    // The zero at the end is not significant, so 30 written digits count as 29.
    QTest::newRow("SQLite: 30 digits, the last a zero") << sqlite << thirty << QString() << 29;
    // Ten digits before the point and eight after it make 18, over the limit of 15.
    QTest::newRow("SQLite: 18 digits with a fraction")
        << sqlite << QStringLiteral("1234567890.12345678") << QString() << 18;
    // The nearest double reads back as 0.3000000000000001 or 0.30000000000000004 style text rather
    // than this one, so storing it would change the price. The row ending in 4 below is such a
    // text and is kept.
    QTest::newRow("SQLite: 17 digits that are not a double's own")
        << sqlite << QStringLiteral("0.30000000000000005") << QString() << 17;
    // This is 2 to the power 63, one more than the largest signed 64-bit integer. Its negative
    // below is the smallest such integer and fits, so it is kept with all 19 digits.
    QTest::newRow("SQLite: a whole number beyond 64 bits")
        << sqlite << QStringLiteral("9223372036854775808") << QString() << 19;
    QTest::newRow("SQLite: 15 digits kept")
        << sqlite << QStringLiteral("1234567890.12345") << QStringLiteral("1234567890.12345") << 0;
    QTest::newRow("SQLite: a whole number of 64 bits kept")
        << sqlite << QStringLiteral("-9223372036854775808")
        << QStringLiteral("-9223372036854775808") << 0;
    QTest::newRow("SQLite: 17 digits as a REAL reads back kept")
        << sqlite << QStringLiteral("0.30000000000000004") << QStringLiteral("0.30000000000000004")
        << 0;
    // Zeros before the first digit and after the last are both left out of the count: only 1 and 5
    // remain, and the value reads back as 0.0015.
    QTest::newRow("SQLite: zeros after the last digit do not count")
        << sqlite << QStringLiteral("0.00150000000000000000") << QStringLiteral("0.0015") << 0;
    // The servers keep what their column holds: PostgreSQL's numeric any number of digits,
    // SQL Server's DECIMAL(18, 4) 18 digits, a price of more decimals rounded to four.
    for (const auto& [name, backend] : testsupport::availableBackends()) {
        if (backend == Backend::SqlServer) {
            // Fourteen digits before the point and four after it fill DECIMAL(18, 4) exactly.
            const QString eighteen = QStringLiteral("12345678901234.5678");
            QTest::newRow(name + ": 18 digits kept") << backend << eighteen << eighteen << 0;
            // The fifth decimal is a 5 and rounds away from zero, so -1.23455 becomes -1.2346.
            QTest::newRow(name + ": five decimals rounded to four")
                << backend << QStringLiteral("-1.23455") << QStringLiteral("-1.2346") << 0;
        } else if (backend != sqlite) {
            QTest::newRow(name + ": 30 digits kept") << backend << thirty << thirty << 0;
        }
    }
}

// Save of a typed row and paste of the same price meet the same rule, before anything is
// written.
void TestBulkActions::priceTheDatabaseCannotKeep()
{
    QFETCH(Backend, backend);
    QFETCH(QString, price);
    QFETCH(QString, stored);
    QFETCH(int, digits);
    START_PROGRAM(p, backend, testsupport::threeSampleRows());
    // The expected message carries the price as typed and the count of its digits, for example
    // 1234567890.12345678 and 18. The form adds a full stop to it; the preview uses it inside a
    // longer sentence.
    const QString refusal =
        QStringLiteral(
            "單價差額「%1」有 %2 位有效數字，SQLite 資料庫最多只能精確保存 15 位有效數字")
            .arg(price)
            .arg(digits);
    TFKXTRM* w = p.w();
    MessageBoxCatcher catcher;
    ProgramFixture::click(w->SpeedButton1);
    testsupport::typeText(w->DBEdit2, QStringLiteral("T9"));
    testsupport::typeText(w->DBEdit4, price);
    ProgramFixture::click(w->SpeedButton6);
    QCOMPARE(catcher.boxes.size(), 1);
    if (stored.isEmpty()) {
        QCOMPARE(catcher.boxes[0].text, refusal + u'.');
        // A refused save keeps the new row open with the typed price still in its field. It has to
        // be cancelled here, because a paste is refused while a row is being added.
        QCOMPARE(p.list()->state(), db::RecordList::State::Insert);
        QCOMPARE(w->DBEdit4->text(), price);
        ProgramFixture::click(w->SpeedButton7);
    } else {
        QCOMPARE(catcher.boxes[0].text, QStringLiteral("儲存成功!!"));
    }

    catcher.boxes.clear();
    QStringList shown;
    bool priceMarked = false;
    PreviewWatch watch([&](BulkPreview* preview) {
        shown = previewRows(preview);
        // Column 4 is the price, and a valid background value means that the cell is coloured as
        // the one at fault.
        priceMarked = preview->table->model()->index(0, 4).data(Qt::BackgroundRole).isValid();
        ProgramFixture::click(preview->okButton);
        // After a successful store the preview has closed itself; after a refusal it is still open
        // and has to be cancelled.
        if (preview->isVisible())
            ProgramFixture::click(preview->cancelButton);
    });
    pasteIntoGrid(p, QStringLiteral("T10	b	%1	\r\n").arg(price));
    if (stored.isEmpty()) {
        QCOMPARE(shown, QStringList{QStringLiteral("0004|T10|b|%1||%2").arg(price, refusal)});
        QVERIFY(priceMarked);
        QCOMPARE(catcher.boxes.size(), 1);
        QCOMPARE(
            catcher.boxes[0].text,
            QStringLiteral("第 1 列（來源第 1 行）：%1。沒有存入任何資料；請修正來源資料後再試.")
                .arg(refusal));
        QCOMPARE(p.storedRows().size(), 3);
        return;
    }
    QCOMPARE(catcher.boxes.size(), 1);
    QCOMPARE(catcher.boxes[0].text, QStringLiteral("已存入 1 筆資料。"));
    // The fourth row was typed and the fifth pasted. The same stored text for both shows that the
    // two ways in keep the price alike.
    QCOMPARE(p.storedRows(QStringLiteral("RA002, RA004")).mid(3),
             (QStringList{QStringLiteral("T9|") + stored, QStringLiteral("T10|") + stored}));
}

// The rule is the price's: a code of many digits is text and kept as typed or pasted.
void TestBulkActions::longNumberAsTextIsKept()
{
    START_PROGRAM(p, Backend::Sqlite, testsupport::threeSampleRows());
    // Twenty-five digits, well past the 15 allowed for a price. The pasted code adds ".5" to look
    // even more like a number.
    const QString code = QStringLiteral("1234567890123456789012345");
    TFKXTRM* w = p.w();
    MessageBoxCatcher catcher;
    ProgramFixture::click(w->SpeedButton1);
    testsupport::typeText(w->DBEdit2, code);
    testsupport::typeText(w->DBEdit4, QStringLiteral("1"));
    ProgramFixture::click(w->SpeedButton6);
    QCOMPARE(catcher.boxes.size(), 1);
    QCOMPARE(catcher.boxes[0].text, QStringLiteral("儲存成功!!"));
    PreviewWatch watch([](BulkPreview* preview) { ProgramFixture::click(preview->okButton); });
    pasteIntoGrid(p, QStringLiteral("%1.5\tb\t2\t\r\n").arg(code));
    QCOMPARE(p.storedRows(QStringLiteral("RA002")).mid(3),
             (QStringList{code, code + QStringLiteral(".5")}));
}

// A REAL another program stored (or a price rounded before it was refused) reads back with
// up to 17 digits: the row is modified and restored with that price as it is.
void TestBulkActions::roundedPriceAsReadIsKept()
{
    // Both prices are written by SQL, past the program's own check. SQLite holds the 30 digits as
    // a rounded REAL, and 0.1 + 0.2 reads back as 0.30000000000000004.
    START_PROGRAM(p, Backend::Sqlite,
                  (QStringList{QStringLiteral("INSERT INTO KXTRA VALUES ('0001', 'T01', 'a', "
                                              "123456789012345678901234567890, NULL)"),
                               QStringLiteral("INSERT INTO KXTRA VALUES ('0002', 'T02', 'b', "
                                              "0.1 + 0.2, NULL)")}));
    // Taken before the edits, as the prices read here are what must still be stored at the end.
    const QStringList stored = p.storedRows(allColumns);
    TFKXTRM* w = p.w();
    MessageBoxCatcher catcher;
    for (const int row : {0, 1}) {
        p.clickGridRow(row);
        ProgramFixture::click(w->SpeedButton4);
        // The typed character goes after the text already there, so "a" becomes "a改". The price
        // field is left alone, and saving must accept the value it was loaded with.
        testsupport::typeText(w->DBEdit3, QStringLiteral("改"));
        ProgramFixture::click(w->SpeedButton6);
    }
    QCOMPARE(catcher.boxes.size(), 2);
    QCOMPARE(catcher.boxes[0].text, QStringLiteral("儲存成功!!"));
    QCOMPARE(catcher.boxes[1].text, QStringLiteral("儲存成功!!"));
    p.clickGridRow(1);
    ProgramFixture::click(w->SpeedButton2);
    activate(p);
    QTest::keyClick(p.w()->DBGrid1, Qt::Key_Z, Qt::ControlModifier);
    // Still the two boxes of the saves: neither the Delete nor its undo added one.
    QCOMPARE(catcher.boxes.size(), 2);
    QCOMPARE(p.storedRows(QStringLiteral("RA003, RA004")),
             (QStringList{"a改|" + stored[0].section(u'|', 3, 3),
                          "b改|" + stored[1].section(u'|', 3, 3)}));
}

// The limit counts characters, not bytes: 台北快運 is four characters and fits a column of four,
// though it takes 12 bytes in UTF-8, while the five of 台北快運站 do not.
void TestBulkActions::valueLongerThanColumn()
{
    QFETCH(Backend, backend);
    if (backend == Backend::Sqlite)
        QSKIP("SQLite keeps text of any length");
    START_PROGRAM(p, backend, testsupport::threeSampleRows());
    // The column is narrowed after the program has started, so the expected limit of 4 is the one
    // the table has when the paste is made.
    QVERIFY(testsupport::execSql(
        p.dbs.company(),
        {backend == Backend::SqlServer
             ? QStringLiteral("ALTER TABLE KXTRA ALTER COLUMN RA003 NVARCHAR(4)")
             : QStringLiteral("ALTER TABLE KXTRA ALTER COLUMN RA003 TYPE VARCHAR(4)")}));
    QStringList shown;
    PreviewWatch watch([&](BulkPreview* preview) {
        shown = previewRows(preview);
        ProgramFixture::click(preview->cancelButton);
    });
    pasteIntoGrid(p, QStringLiteral("T10\t台北快運\t1\t\r\nT11\t台北快運站\t2\t\r\n"));
    QCOMPARE(shown, (QStringList{"0004|T10|台北快運|1||",
                                 "0005|T11|台北快運站|2||運輸名稱太長：5 個字，最多 4 個字"}));
}

// Each row gives the file's bytes and the rows the preview must show. A header line is not among
// those rows, and the new rows are numbered from 0004 whatever serials the file holds.
void TestBulkActions::importReadsFiles_data()
{
    QTest::addColumn<QByteArray>("bytes"); // empty: the window's own CSV export
    QTest::addColumn<QStringList>("preview");
    // The three stored rows come back as new ones, 0004 to 0006. T01 is then in the table twice,
    // so a code that is already stored is no problem. "=T9" and "-備註" must return exactly as they
    // were, without an apostrophe.
    QTest::newRow("our own export (UTF-8 with BOM, serials, apostrophes)")
        << QByteArray()
        << QStringList{"0004|T01|台北快運|12.5|第一筆|", "0005|=T9|高雄貨運|-3||",
                       "0006|T03|台中物流|0.25|-備註|"};
    // With no header the first line is already a row. The quotes keep the comma in the name and
    // the line break in the remark from splitting the row.
    QTest::newRow("UTF-8 without BOM, no header")
        << QByteArray("T20,\"新竹,貨運\",1.5,\"兩行\r\n備註\"\r\n")
        << QStringList{"0004|T20|新竹,貨運|1.5|兩行\r\n備註|"};
    // "運輸代號,運輸名稱,單價差額,備註" CR LF "T01,台北快運,12.5,第一筆" CR LF in Big5.
    QTest::newRow("Big5, as Excel saves CSV on a Traditional Chinese Windows")
        << QByteArray("\xb9\x42\xbf\xe9\xa5\x4e\xb8\xb9\x2c\xb9\x42\xbf\xe9\xa6\x57\xba\xd9\x2c"
                      "\xb3\xe6\xbb\xf9\xae\x74\xc3\x42\x2c\xb3\xc6\xb5\xf9\x0d\x0a\x54\x30\x31"
                      "\x2c\xa5\x78\xa5\x5f\xa7\xd6\xb9\x42\x2c\x31\x32\x2e\x35\x2c\xb2\xc4\xa4"
                      "\x40\xb5\xa7\x0d\x0a")
        << QStringList{"0004|T01|台北快運|12.5|第一筆|"};
    // Currency signs and the thousands comma are dropped, and brackets mean a negative amount:
    // (12.5) becomes -12.5. The digits stay as written, so 1234.50 keeps its last zero.
    QTest::newRow("a header in English, prices as formatted cells")
        << QByteArray("Code,Name,Price,Remark\r\nT30,甲,\"$1,234.50\",\r\nT31,乙,(12.5),x\r\n"
                      "T32,丙,NT$100,\r\n")
        << QStringList{"0004|T30|甲|1234.50||", "0005|T31|乙|-12.5|x|", "0006|T32|丙|100||"};
}

void TestBulkActions::importReadsFiles()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QStringList, preview);
    QList<testsupport::KxtraRow> rows = testsupport::sampleRows();
    // Both values begin with a character that a spreadsheet would take for the start of a formula,
    // which puts the export's handling of such cells to the test.
    rows[1].code = QStringLiteral("=T9");
    rows[2].remark = QStringLiteral("-備註");
    START_PROGRAM(p, Backend::Sqlite, testsupport::insertRows(rows));
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("價差.csv"));
    if (bytes.isEmpty()) {
        activate(p);
        // A catcher of its own, gone at the end of the block, so that the export's box is not
        // counted with the import's.
        MessageBoxCatcher exported;
        // The answer is arranged before the key press that opens the file dialog, because the test
        // cannot act while the dialog is waiting.
        testsupport::answerFileDialog(path);
        QTest::keyClick(p.w(), Qt::Key_E, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(exported.boxes.size(), 1);
    } else {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    const QByteArray before = fileHash(path);
    // Shows that the file exists and could be read, without which the comparison at the end would
    // prove nothing.
    QVERIFY(!before.isEmpty());

    MessageBoxCatcher catcher;
    QStringList shown;
    QString title;
    // Inside the callback the name preview means the dialog; outside it is the list of expected
    // rows.
    PreviewWatch watch([&](BulkPreview* preview) {
        shown = previewRows(preview);
        title = preview->windowTitle();
        ProgramFixture::click(preview->okButton);
    });
    activate(p);
    testsupport::answerFileDialog(path);
    QTest::keyClick(p.w(), Qt::Key_I, Qt::ControlModifier);
    QCOMPARE(catcher.boxes.size(), 1);
    QCOMPARE(catcher.boxes[0].text, QStringLiteral("已存入 %1 筆資料。").arg(preview.size()));
    QCOMPARE(title, QStringLiteral("匯入 CSV"));
    QCOMPARE(shown, preview);
    QCOMPARE(p.storedRows().size(), 3 + preview.size());
    QCOMPARE(currentSerial(p), QStringLiteral("0004"));
    // The file is read, never changed.
    QCOMPARE(fileHash(path), before);
}

// Lets the first serial be taken while the preview is open. The first OK stores nothing and
// renumbers the rows from 0004 and 0005 to 0005 and 0006; the second OK stores them under the new
// serials.
void TestBulkActions::serialTakenBeforeOk()
{
    QFETCH(Backend, backend);
    START_PROGRAM(p, backend, testsupport::threeSampleRows());
    MessageBoxCatcher catcher;
    QStringList first;
    QStringList renumbered;
    PreviewWatch watch([&](BulkPreview* preview) {
        first = previewRows(preview);
        // Another user stores a row with the serial the preview shows first.
        QVERIFY(testsupport::execSql(
            p.dbs.company(),
            testsupport::insertRows(
                {{.serial = "0004", .code = "X", .name = "別人的", .price = "1"}})));
        ProgramFixture::click(preview->okButton);
        // Read between the two clicks: the refused OK leaves the preview open with the new
        // serials, for the user to see before trying again.
        renumbered = previewRows(preview);
        ProgramFixture::click(preview->okButton);
    });
    pasteIntoGrid(p, QStringLiteral("T10\ta\t1\t\r\nT11\tb\t2\t\r\n"));
    QCOMPARE(first, (QStringList{"0004|T10|a|1||", "0005|T11|b|2||"}));
    QCOMPARE(renumbered, (QStringList{"0005|T10|a|1||", "0006|T11|b|2||"}));
    QCOMPARE(catcher.boxes.size(), 2);
    QCOMPARE(catcher.boxes[1].text, QStringLiteral("已存入 2 筆資料。"));
    // Only the start of the message is fixed here; on failure the whole text is printed.
    QVERIFY2(
        catcher.boxes[0].text.startsWith(QStringLiteral(
            "序號 0004 已被另一位使用者先用了，沒有存入任何資料；序號已重新編排，請再按「確定」")),
        qPrintable(catcher.boxes[0].text));
    QCOMPARE(p.storedRows(QStringLiteral("RA001, RA003")),
             (QStringList{"0001|台北快運", "0002|高雄貨運", "0003|台中物流", "0004|別人的",
                          "0005|a", "0006|b"}));
    QCOMPARE(currentSerial(p), QStringLiteral("0005"));
}

// Cancelling in the middle must undo what was already written, not just stop: the table and the
// list both stay at three rows.
void TestBulkActions::cancelledWhileStoringStoresNothing()
{
    START_PROGRAM(p, Backend::Sqlite, testsupport::threeSampleRows());
    QString range;
    for (int i = 0; i < 3000; ++i)
        range += QStringLiteral("T%1\t名稱%1\t%1\t\r\n").arg(i);
    MessageBoxCatcher catcher;
    QString status;
    PreviewWatch watch([&](BulkPreview* preview) {
        // Set up before OK is clicked, since the storing runs within that click.
        testsupport::cancelProgressSoon(p.w());
        ProgramFixture::click(preview->okButton);
        // The preview is still open after the cancelled store and tells the result in its status
        // line; no message box appears.
        status = preview->status->text();
        ProgramFixture::click(preview->cancelButton);
    });
    pasteIntoGrid(p, range);
    QCOMPARE(status, QStringLiteral("已取消，沒有存入任何資料。"));
    QCOMPARE(catcher.boxes.size(), 0);
    QCOMPARE(p.storedRows().size(), 3);
    QCOMPARE(p.list()->rowCount(), 3);
}

// Among thousands of rows, F8 and Shift+F8 go to the next and the previous row with a
// problem, round the end, and its problem is read whole below the rows.
void TestBulkActions::keysGoToProblemRows()
{
    START_PROGRAM(p, Backend::Sqlite, testsupport::threeSampleRows());
    const QString digits = QStringLiteral("1234567890.12345678");
    QString range;
    for (int i = 1; i <= 3000; ++i) {
        // Rows 1200 and 2800 get a bad price and the others their own number, so the keys have
        // exactly two rows to find, far apart.
        const QString price = i == 1200   ? QStringLiteral("x")
                              : i == 2800 ? digits
                                          : QString::number(i);
        range += QStringLiteral("T%1\t名稱%1\t%2\t\r\n").arg(i).arg(price);
    }
    const QString far =
        QStringLiteral("第 2800 列（來源第 2800 行）：單價差額「%1」有 18 位有效數字，SQLite "
                       "資料庫最多只能精確保存 15 位有效數字")
            .arg(digits);
    const QString near = QStringLiteral("第 1200 列（來源第 1200 行）：單價差額「x」不是數值");
    MessageBoxCatcher catcher;
    QStringList seen;
    // A check that fails returns from this lambda only, so the caller still goes on to click
    // Cancel and the preview does not stay open.
    const auto check = [&](BulkPreview* preview) {
        QTableView* table = preview->table;
        QVERIFY(preview->nextProblemButton->isVisible());
        QVERIFY(preview->previousProblemButton->isVisible());
        for (const auto& [key, modifiers] : {std::pair{Qt::Key_F8, Qt::NoModifier},
                                             {Qt::Key_F8, Qt::NoModifier},
                                             {Qt::Key_F8, Qt::NoModifier},
                                             {Qt::Key_F8, Qt::ShiftModifier},
                                             {Qt::Key_F8, Qt::ShiftModifier}}) {
            QTest::keyClick(table, key, modifiers);
            const QModelIndex current = table->currentIndex();
            // The row is in sight, and its problem whole at the dialog's first size.
            QVERIFY(table->viewport()->rect().contains(table->visualRect(current).center()));
            QVERIFY(preview->problem->isVisible());
            // The label may get its final height only after further events, so the check is
            // repeated until it holds or times out. It compares the height with what the wrapped
            // text needs at the label's width.
            QTRY_VERIFY(preview->problem->height() >=
                        preview->problem->heightForWidth(preview->problem->width()));
            // The part before the first full-width colon names the row; what follows must equal
            // the tooltip of the row's last column, which holds its problem.
            QCOMPARE(preview->problem->text().section(u'：', 1),
                     current.siblingAtColumn(table->model()->columnCount() - 1)
                         .data(Qt::ToolTipRole)
                         .toString());
            seen << preview->problem->text();
        }
        // A row without a problem shows none.
        table->selectRow(0);
        QVERIFY(!preview->problem->isVisible());
    };
    PreviewWatch watch([&](BulkPreview* preview) {
        check(preview);
        ProgramFixture::click(preview->cancelButton);
    });
    pasteIntoGrid(p, range);
    // Starting above both, F8 goes to 1200, then 2800, then round the end to 1200. Shift+F8 goes
    // back round the start to 2800 and then to 1200.
    QCOMPARE(seen, (QStringList{near, far, near, far, near}));
    QCOMPARE(catcher.boxes.size(), 0);
}

// A large file is read, made text and split a piece at a time: the window's events are handled
// all along, and Cancel stops the reading with nothing opened or stored.
void TestBulkActions::largeFileIsReadInSteps()
{
    START_PROGRAM(p, Backend::Sqlite, testsupport::threeSampleRows());
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("大檔.csv"));
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QByteArray rows;
        for (int i = 0; i < 100000; ++i)
            rows += QStringLiteral("T%1,名稱%1,%1.5,備註\r\n").arg(i).toUtf8();
        // Makes sure the file is large enough to need many steps. A row with a five-digit number
        // takes 35 bytes in UTF-8, and there are 90000 of those, which alone make 3150000 bytes
        // against the 3145728 asked for.
        QVERIFY(rows.size() > 3 * (1 << 20));
        file.write(rows);
    }
    MessageBoxCatcher catcher;
    // Every pass of the event loop while the work's progress exists is a tick.
    int ticks = 0;
    bool cancel = false;
    QTimer tick;
    // A timer with interval 0 fires on each pass of the event loop, so its count shows how often
    // events were handled during the work.
    tick.setInterval(0);
    connect(&tick, &QTimer::timeout, [&] {
        // Looked up afresh on each tick, because the progress dialog exists only while the work
        // runs.
        auto* progress = p.w()->findChild<QProgressDialog*>(QStringLiteral("WorkProgress"));
        if (!progress)
            return;
        ++ticks;
        if (cancel)
            progress->findChild<QPushButton*>()->click();
    });
    tick.start();
    int ticksAtPreview = -1;
    qsizetype shown = 0;
    PreviewWatch watch([&](BulkPreview* preview) {
        // Copied as the preview opens, so passes of the event loop after the reading are not
        // counted.
        ticksAtPreview = ticks;
        shown = preview->table->model()->rowCount();
        ProgramFixture::click(preview->cancelButton);
    });
    activate(p);
    testsupport::answerFileDialog(path);
    QTest::keyClick(p.w(), Qt::Key_I, Qt::ControlModifier);
    QCOMPARE(shown, 100000);
    QVERIFY2(ticksAtPreview > 10, qPrintable(QString::number(ticksAtPreview)));

    // The same file is read again, now with the timer clicking the progress dialog's button. The
    // watch is still in place, so shown staying 0 means that no preview opened.
    cancel = true;
    shown = 0;
    activate(p);
    testsupport::answerFileDialog(path);
    QTest::keyClick(p.w(), Qt::Key_I, Qt::ControlModifier);
    QCOMPARE(shown, 0);
    QCOMPARE(catcher.boxes.size(), 0);
    QCOMPARE(p.storedRows().size(), 3);
}

// Restores a row twice, once from the grid and once from the detail page. Undo is enabled only
// between a Delete and its restore.
void TestBulkActions::undoDeleteStoresTheRowAgain()
{
    QFETCH(Backend, backend);
    START_PROGRAM(p, backend, testsupport::threeSampleRows());
    QAction* undo = p.w()->listActions->bulkActions->undoDeleteAction;
    QVERIFY(!undo->isEnabled());
    const QStringList stored = p.storedRows(allColumns);
    MessageBoxCatcher catcher;

    p.clickGridRow(1);
    ProgramFixture::click(p.w()->SpeedButton2);
    QCOMPARE(p.storedRows().size(), 2);
    QVERIFY(undo->isEnabled());
    // Moves away from the deleted row's place, so that serial 0002 being current afterwards comes
    // from the undo itself.
    p.clickGridRow(0);
    activate(p);
    QTest::keyClick(p.w()->DBGrid1, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(catcher.boxes.size(), 0);
    // The row as it was read, NULL remark and all, current where it sorts.
    QCOMPARE(p.storedRows(allColumns), stored);
    QCOMPARE(currentSerial(p), QStringLiteral("0002"));
    QCOMPARE(p.w()->DBGrid1->currentIndex().row(), 1);
    QVERIFY(!undo->isEnabled());

    // The next Delete replaces what can be restored; it works from the detail page too.
    p.clickGridRow(2);
    ProgramFixture::click(p.w()->SpeedButton2);
    p.w()->PageControl1->setCurrentWidget(p.w()->TabSheet1);
    activate(p);
    p.w()->DBEdit3->setFocus();
    // No row is being added or modified here, so Ctrl+Z in this field restores the deleted row.
    // While a row is being added the same key undoes typing instead, as the next test checks.
    QTest::keyClick(p.w()->DBEdit3, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(catcher.boxes.size(), 0);
    QCOMPARE(p.storedRows(allColumns), stored);
    QCOMPARE(currentSerial(p), QStringLiteral("0003"));
}

// Checks who gets Ctrl+Z and Ctrl+V while a row is being added, and that the commands, when
// triggered directly, change neither the new row nor the table.
void TestBulkActions::editorsKeepTheirKeysAndCommandsWait()
{
    START_PROGRAM(p, Backend::Sqlite, testsupport::threeSampleRows());
    p.clickGridRow(1);
    // Deletes a row first so that there is something to undo; a disabled action would ignore
    // trigger and show no message.
    ProgramFixture::click(p.w()->SpeedButton2);
    MessageBoxCatcher catcher;

    // While adding, the editor undoes its own typing and pastes text; no row comes back.
    ProgramFixture::click(p.w()->SpeedButton1);
    activate(p);
    testsupport::typeText(p.w()->DBEdit3, QStringLiteral("ab"));
    QTest::keyClick(p.w()->DBEdit3, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(p.w()->DBEdit3->text(), QString());
    QApplication::clipboard()->setText(QStringLiteral("貼上的字"));
    QTest::keyClick(p.w()->DBEdit3, Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(p.w()->DBEdit3->text(), QStringLiteral("貼上的字"));
    QCOMPARE(catcher.boxes.size(), 0);

    // The commands themselves say to save or cancel first.
    BulkActions* bulk = p.w()->listActions->bulkActions;
    for (QAction* action :
         {bulk->undoDeleteAction, bulk->pasteRowsAction, bulk->importCsvAction}) {
        catcher.boxes.clear();
        action->trigger();
        QCOMPARE(catcher.boxes.size(), 1);
        QCOMPARE(catcher.boxes[0].text, refusal);
        // The refusal leaves the row being added open, so the next command in the loop meets the
        // same state.
        QCOMPARE(p.list()->state(), db::RecordList::State::Insert);
    }
    QCOMPARE(p.storedRows().size(), 2);
    ProgramFixture::click(p.w()->SpeedButton7);
    catcher.boxes.clear();
    // With the new row cancelled the undo works: the earlier refusal did not use up the deleted
    // row, and the count goes from two back to three.
    bulk->undoDeleteAction->trigger();
    QCOMPARE(catcher.boxes.size(), 0);
    QCOMPARE(p.storedRows().size(), 3);
}

QTEST_MAIN(TestBulkActions)
#include "tst_bulkactions.moc"
