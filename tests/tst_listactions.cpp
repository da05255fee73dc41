#include "commands/ListExport.h"
#include "controls/DBEdit.h"
#include "forms/ListActions.h"
#include "tests/support/DialogAnswers.h"
#include "tests/support/ListMenu.h"
#include "tests/support/MessageBoxCatcher.h"
#include "tests/support/ProgramFixture.h"
#include "tests/support/QueryEntry.h"

#include <QAction>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFileDialog>
#include <QLineEdit>
#include <QMap>
#include <QMenu>
#include <QProcess>
#include <QStandardPaths>
#include <QProgressDialog>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QXmlStreamReader>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

using testsupport::Backend;
using testsupport::MessageBoxCatcher;
using testsupport::ProgramFixture;

namespace {

const QString refusal =
    QStringLiteral("維護視窗正在新增或修改資料，請先存檔或取消，再執行這個命令.");

QString currentSerial(const ProgramFixture& p)
{
    return p.list()->fieldText(QStringLiteral("RA001"));
}

// One entry of a workbook, as unzip gives it.
QByteArray zipEntry(const QString& path, const QString& entry)
{
    QProcess unzip;
    unzip.start(QStringLiteral("unzip"), {QStringLiteral("-p"), path, entry});
    if (!unzip.waitForFinished(30000) || unzip.exitCode() != 0)
        return {};
    return unzip.readAllStandardOutput();
}

/// A cell of a worksheet as the XML holds it.
struct SheetCell {
    QString type; // "inlineStr", "s" (shared), "" (number)
    QString value;
    int style = 0;
    bool formula = false;
};

QMap<QString, SheetCell> sheetCells(const QByteArray& xml)
{
    QMap<QString, SheetCell> cells;
    QXmlStreamReader reader(xml);
    QString reference;
    while (!reader.atEnd()) {
        reader.readNext();
        if (!reader.isStartElement())
            continue;
        const QStringView name = reader.name();
        if (name == u"c") {
            reference = reader.attributes().value(QLatin1String("r")).toString();
            cells[reference].type = reader.attributes().value(QLatin1String("t")).toString();
            cells[reference].style = reader.attributes().value(QLatin1String("s")).toInt();
        } else if (name == u"t" || name == u"v") {
            cells[reference].value += reader.readElementText();
        } else if (name == u"f") {
            cells[reference].formula = true;
        }
    }
    return cells;
}

/// The number format and wrapping of each cell style of a workbook's styles.
struct CellStyle {
    QString numberFormat;
    bool wrap = false;
};

QList<CellStyle> cellStyles(const QByteArray& xml)
{
    QMap<int, QString> formats{{0, QStringLiteral("General")}, {49, QStringLiteral("@")}};
    QList<CellStyle> styles;
    QXmlStreamReader reader(xml);
    bool inCellStyles = false;
    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.isEndElement() && reader.name() == u"cellXfs")
            inCellStyles = false;
        if (!reader.isStartElement())
            continue;
        const QXmlStreamAttributes attributes = reader.attributes();
        if (reader.name() == u"numFmt") {
            formats[attributes.value(QLatin1String("numFmtId")).toInt()] =
                attributes.value(QLatin1String("formatCode")).toString();
        } else if (reader.name() == u"cellXfs") {
            inCellStyles = true;
        } else if (inCellStyles && reader.name() == u"xf") {
            styles.append(
                CellStyle{formats.value(attributes.value(QLatin1String("numFmtId")).toInt(),
                                        attributes.value(QLatin1String("numFmtId")).toString()),
                          false});
        } else if (inCellStyles && reader.name() == u"alignment") {
            styles.last().wrap = attributes.value(QLatin1String("wrapText")) == u"1";
        }
    }
    return styles;
}

} // namespace

/// Copy, find and refresh of the maintenance window's list, driven by their keys.
class TestListActions : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        shell::initialiseApplication();
        // A menu that rolls out takes a moment before it answers keys; the tests need it at once.
        QApplication::setEffectEnabled(Qt::UI_AnimateMenu, false);
        QApplication::setEffectEnabled(Qt::UI_FadeMenu, false);
    }
    void refreshShowsOtherUsersRows_data() { testsupport::addBackendRows(); }
    void refreshShowsOtherUsersRows();
    void wholeListComesBack_data() { testsupport::addBackendRows(); }
    void wholeListComesBack();
    void findWrapsAndSearchesEveryColumn_data();
    void findWrapsAndSearchesEveryColumn();
    void copyGivesATable();
    void copyGivesTheSelectedRows();
    void exportWritesCsv();
    void exportWritesWorkbook_data();
    void exportWritesWorkbook();
    void workbookRefusesWhatExcelCannotHold();
    void exportCancelledLeavesOldFile_data();
    void exportCancelledLeavesOldFile();
#ifdef Q_OS_UNIX
    void exportFollowsUmask_data();
    void exportFollowsUmask();
#endif
    void detailPageMenu();
    void refusedWhileEditing();
};

void TestListActions::refreshShowsOtherUsersRows()
{
    QFETCH(Backend, backend);
    START_PROGRAM(p, backend, testsupport::threeSampleRows());
    p.clickGridRow(1);
    QCOMPARE(currentSerial(p), QStringLiteral("0002"));
    // Another user stores a row before and one after it.
    QVERIFY(testsupport::execSql(
        p.dbs.company(),
        testsupport::insertRows(
            {{.serial = "0000", .code = "T00", .name = "新竹貨運", .price = "1"},
             {.serial = "0004", .code = "T04", .name = "嘉義貨運", .price = "2"}})));
    QCOMPARE(p.list()->rowCount(), 3);

    QTest::keyClick(p.w(), Qt::Key_F5);
    QCOMPARE(p.list()->rowCount(), 5);
    QCOMPARE(currentSerial(p), QStringLiteral("0002"));
    QCOMPARE(p.w()->DBGrid1->currentIndex().row(), 2);

    // The row it stood on is gone: the list starts at its first row.
    QVERIFY(testsupport::execSql(p.dbs.company(),
                                 {QStringLiteral("DELETE FROM KXTRA WHERE RA001 = '0002'")}));
    QTest::keyClick(p.w(), Qt::Key_F5);
    QCOMPARE(p.list()->rowCount(), 4);
    QCOMPARE(currentSerial(p), QStringLiteral("0000"));
}

void TestListActions::wholeListComesBack()
{
    QFETCH(Backend, backend);
    // Stored out of the list's order, which a filtered list (without an order) may keep.
    START_PROGRAM(p, backend,
                  testsupport::insertRows({
                      {.serial = "0003", .code = "T03", .name = "台中物流", .price = "1"},
                      {.serial = "0001", .code = "T01", .name = "台北快運", .price = "2"},
                      {.serial = "0002", .code = "T02", .name = "高雄貨運", .price = "3"},
                  }));
    const auto serials = [&p] {
        QStringList shown;
        for (qsizetype row = 0; row < p.list()->rowCount(); ++row)
            shown << p.list()->text(row, 0);
        return shown;
    };
    const QStringList atStart = serials();
    QCOMPARE(atStart, (QStringList{"0001", "0002", "0003"}));
    QCOMPARE(p.w()->listActions->wholeListAction->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_F5));

    // By its key and by the grid's menu, after a query: every row in the order of the start,
    // the serial chosen in the filtered list still current.
    for (const bool byKey : {true, false}) {
        testsupport::applyQuery(p, true, QStringLiteral("RA001"), QStringLiteral(">="),
                                QStringLiteral("0002"));
        QCOMPARE(p.list()->rowCount(), 2);
        p.clickGridRow(int(serials().indexOf(QStringLiteral("0002"))));
        QCOMPARE(currentSerial(p), QStringLiteral("0002"));
        // Another user's row shows too.
        const QString added = byKey ? QStringLiteral("0000") : QStringLiteral("0004");
        QVERIFY(testsupport::execSql(
            p.dbs.company(),
            testsupport::insertRows(
                {{.serial = added, .code = "T", .name = "新竹貨運", .price = "1"}})));
        MessageBoxCatcher catcher;
        if (byKey) {
            p.w()->activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(p.w()));
            QTest::keyClick(p.w(), Qt::Key_F5, Qt::ControlModifier);
        } else {
            testsupport::chooseFromListMenu(p, QStringLiteral("顯示全部資料"), [](QWidget*) {});
        }
        QVERIFY2(catcher.boxes.isEmpty(), qPrintable(catcher.boxes.value(0).text));
        QStringList expected = atStart;
        expected << QStringLiteral("0000");
        if (!byKey)
            expected << QStringLiteral("0004");
        expected.sort();
        QCOMPARE(serials(), expected);
        QCOMPARE(p.w()->DBGrid1->model()->rowCount(), expected.size());
        QCOMPARE(currentSerial(p), QStringLiteral("0002"));
        QCOMPARE(p.w()->conditionText(), QString());
        QCOMPARE(p.w()->shownCondition(), QStringLiteral("全部"));
        // The list is the start-up one: F5 keeps it whole.
        QCOMPARE(p.list()->statement(), p.w()->ADOConnection1->dialect().mainList());
        QVERIFY(p.list()->parameters().isEmpty());
    }
}

void TestListActions::findWrapsAndSearchesEveryColumn_data()
{
    QTest::addColumn<int>("startRow");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("found"); // the serial made current; empty: 找不到
    QTest::newRow("name") << 0 << "高雄"
                          << "0002";
    QTest::newRow("code, any case") << 0 << "t03"
                                    << "0003";
    QTest::newRow("price") << 0 << "-3"
                           << "0002";
    QTest::newRow("remark") << 1 << "第一筆"
                            << "0001";
    QTest::newRow("current row itself") << 1 << "T02"
                                        << "0002";
    QTest::newRow("nowhere") << 1 << "無此資料"
                             << "";
}

void TestListActions::findWrapsAndSearchesEveryColumn()
{
    QFETCH(int, startRow);
    QFETCH(QString, text);
    QFETCH(QString, found);
    START_PROGRAM(p, Backend::Sqlite, testsupport::threeSampleRows());
    p.clickGridRow(startRow);
    const QString before = currentSerial(p);

    MessageBoxCatcher catcher;
    testsupport::answerTextDialog(text);
    QTest::keyClick(p.w(), Qt::Key_F, Qt::ControlModifier);
    if (found.isEmpty()) {
        QCOMPARE(catcher.boxes.size(), 1);
        QCOMPARE(catcher.boxes[0].text, QStringLiteral("找不到「%1」").arg(text));
        QCOMPARE(currentSerial(p), before);
        return;
    }
    QCOMPARE(catcher.boxes.size(), 0);
    QCOMPARE(currentSerial(p), found);
    QCOMPARE(p.w()->DBGrid1->currentIndex().row(), p.list()->currentRow());

    // F3 goes on from the next row and comes round to the same row when it is the only one.
    QTest::keyClick(p.w(), Qt::Key_F3);
    QCOMPARE(catcher.boxes.size(), 0);
    QCOMPARE(currentSerial(p), found);
}

void TestListActions::copyGivesATable()
{
    QStringList rows = testsupport::threeSampleRows();
    rows << testsupport::insertStatement({.serial = "0004",
                                          .code = "T04",
                                          .name = "\"引號\"",
                                          .price = "1",
                                          .remark = "第一行\n第二\t欄"});
    START_PROGRAM(p, Backend::Sqlite, rows);
    const QString header = QStringLiteral("序號\t運輸代號\t運輸名稱\t單價差額\t備註\r\n");

    p.clickGridRow(1);
    QTest::keyClick(p.w()->DBGrid1, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QApplication::clipboard()->text(),
             header + QStringLiteral("0002\tT02\t高雄貨運\t-3\t\r\n"));

    // A value with a quote, a tab or a line break is quoted, so it stays one cell.
    p.clickGridRow(3);
    QTest::keyClick(p.w()->DBGrid1, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QApplication::clipboard()->text(),
             header + QStringLiteral("0004\tT04\t\"\"\"引號\"\"\"\t1\t\"第一行\n第二\t欄\"\r\n"));
}

void TestListActions::exportWritesCsv()
{
    QStringList rows = testsupport::threeSampleRows();
    rows << testsupport::insertRows({
        {.serial = "0004", .name = "\"引號\",逗號", .price = "1", .remark = "第一行\n第二行 😀"},
        {.serial = "0005", .code = "=1+1"},
        // Text a spreadsheet would run as a formula; a price that is no number (SQLite keeps
        // infinity) is text too.
        {.serial = "0006",
         .code = "@SUM(A1)",
         .name = "+886 2",
         .price = "-9e999",
         .remark = "=HYPERLINK(\"http://x.example/\",\"y\")"},
        {.serial = "0007", .code = "-T07", .name = "\t跳格", .price = "-0.5", .remark = "\r歸位"},
        {.serial = "0008", .code = "T=8", .name = " =9", .price = "9e999", .remark = ""},
    });
    START_PROGRAM(p, Backend::Sqlite, rows);
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("價差.csv"));

    {
        // Once the file is in place the export says where it went.
        MessageBoxCatcher catcher;
        testsupport::answerFileDialog(path);
        QTest::keyClick(p.w(), Qt::Key_E, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(catcher.boxes.size(), 1);
        QCOMPARE(catcher.boxes[0].caption, QStringLiteral("匯出 CSV"));
        QCOMPARE(catcher.boxes[0].icon, QMessageBox::NoIcon);
        QCOMPARE(catcher.boxes[0].text,
                 QStringLiteral("已匯出 8 筆資料到檔案：\n") + QDir::toNativeSeparators(path));
    }
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(),
             QStringLiteral("\uFEFF序號,運輸代號,運輸名稱,單價差額,備註\r\n"
                            "0001,T01,台北快運,12.5,第一筆\r\n"
                            "0002,T02,高雄貨運,-3,\r\n"
                            "0003,T03,台中物流,0.25,\r\n"
                            "0004,,\"\"\"引號\"\",逗號\",1,\"第一行\n第二行 😀\"\r\n"
                            "0005,'=1+1,,,\r\n"
                            "0006,'@SUM(A1),'+886 2,'-inf,"
                            "\"'=HYPERLINK(\"\"http://x.example/\"\",\"\"y\"\")\"\r\n"
                            "0007,'-T07,'\t跳格,-0.5,\"'\r歸位\"\r\n"
                            "0008,T=8, =9,inf,\r\n")
                 .toUtf8());
    QCOMPARE(QDir(folder.path()).entryList(QDir::Files), QStringList{QStringLiteral("價差.csv")});
#ifndef Q_OS_WIN
    // Readable by others as a new file usually is, though written under a private name.
    QVERIFY(QFileInfo(path).permissions().testFlag(QFile::ReadOther));
#endif

    // A file that cannot be written is reported, and nothing is left of it.
    const QString nowhere = folder.filePath(QStringLiteral("missing/價差.csv"));
    const QList<commands::ExportColumn> serial{{0, QStringLiteral("序號"), std::nullopt}};
    for (const auto& write : {commands::exportCsv, commands::exportXlsx}) {
        const commands::Outcome failed = write(*p.list(), serial, nowhere, {});
        QVERIFY(!failed.ok);
        QVERIFY2(failed.error.startsWith(QStringLiteral("無法寫入檔案")),
                 qPrintable(failed.error));
        QVERIFY(!QFile::exists(nowhere));
    }
}

void TestListActions::copyGivesTheSelectedRows()
{
    QStringList rows = testsupport::threeSampleRows();
    // More rows than the grid shows at first: select-all takes the rows held back too.
    rows << testsupport::insertNumberedRows(
        4, 5000, {.serial = "printf('%04d', v)", .code = "'T'", .price = "v"});
    START_PROGRAM(p, Backend::Sqlite, rows);
    const QString header = QStringLiteral("序號\t運輸代號\t運輸名稱\t單價差額\t備註\r\n");
    const QString row1 = QStringLiteral("0001\tT01\t台北快運\t12.5\t第一筆\r\n");
    const QString row2 = QStringLiteral("0002\tT02\t高雄貨運\t-3\t\r\n");
    const QString row3 = QStringLiteral("0003\tT03\t台中物流\t0.25\t\r\n");
    QTableView* grid = p.w()->DBGrid1;
    const auto clickRow = [&](int row, Qt::KeyboardModifiers modifiers) {
        const QRect cell = grid->visualRect(grid->model()->index(row, 1));
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, modifiers, cell.center());
    };
    const auto copied = [&] {
        QTest::keyClick(grid, Qt::Key_C, Qt::ControlModifier);
        return QApplication::clipboard()->text();
    };

    // Shift extends from the current row; the row clicked last is current, as ever.
    clickRow(2, {});
    clickRow(0, Qt::ShiftModifier);
    QCOMPARE(currentSerial(p), QStringLiteral("0001"));
    QCOMPARE(copied(), header + row1 + row2 + row3);

    // Ctrl adds a row; the copy keeps list order, whatever the order of the clicks.
    clickRow(2, {});
    clickRow(0, Qt::ControlModifier);
    QCOMPARE(currentSerial(p), QStringLiteral("0001"));
    QCOMPARE(copied(), header + row1 + row3);

    // A plain click or a key selects the one row again.
    clickRow(1, {});
    QCOMPARE(copied(), header + row2);
    QTest::keyClick(grid, Qt::Key_Down);
    QCOMPARE(currentSerial(p), QStringLiteral("0003"));
    QCOMPARE(copied(), header + row3);
    // Shift with a key extends too.
    QTest::keyClick(grid, Qt::Key_Up, Qt::ShiftModifier);
    QCOMPARE(currentSerial(p), QStringLiteral("0002"));
    QCOMPARE(copied(), header + row2 + row3);

    // A move from the navigator selects its row alone.
    p.click(controls::DBNavigator::Button::First);
    grid->setFocus();
    QCOMPARE(copied(), header + row1);

    QTest::keyClick(grid, Qt::Key_A, Qt::ControlModifier);
    const QStringList lines = copied().split(QStringLiteral("\r\n"));
    QCOMPARE(lines.size(), 5000 + 2); // the header, every row, and the end of the last line
    QCOMPARE(lines[1] + QStringLiteral("\r\n"), row1);
    QCOMPARE(lines[5000], QStringLiteral("5000\tT\t\t5000\t"));
    QCOMPARE(currentSerial(p), QStringLiteral("0001"));
}

void TestListActions::exportWritesWorkbook_data()
{
    // The fixture is SQLite's and PostgreSQL's SQL (a NaN price among it).
    QTest::addColumn<Backend>("backend");
    for (const auto& [name, backend] : testsupport::availableBackends()) {
        if (backend != Backend::SqlServer)
            QTest::newRow(name.constData()) << backend;
    }
}

void TestListActions::exportWritesWorkbook()
{
    QFETCH(Backend, backend);
    QStringList rows;
    // A column of a fixed scale shows every price with it; without one, each price shows its
    // own decimals (one long price makes no other one longer).
    const bool ownDecimals = backend == Backend::Sqlite;
    if (!ownDecimals)
        rows << QStringLiteral("ALTER TABLE KXTRA ALTER COLUMN RA004 TYPE NUMERIC(12, 3)");
    const auto priceFormat = [ownDecimals](const QString& price) {
        const int decimals = ownDecimals ? int(price.section(u'.', 1).size()) : 3;
        return decimals > 0 ? QStringLiteral("0.") + QString(decimals, u'0') : QStringLiteral("0");
    };
    rows << testsupport::threeSampleRows()
         << testsupport::insertRows({{.serial = "0004",
                                      .name = "\"引號\",逗號",
                                      .price = "1.234567",
                                      .remark = "第一行\n第二行 😀"},
                                     {.serial = "0005", .code = "=1+1"}});
    // A price that is no number (SQLite keeps infinity, PostgreSQL's NUMERIC NaN) has no number
    // cell: Excel calls such a workbook damaged.
    const QString nonFinite =
        backend == Backend::Sqlite ? QStringLiteral("-inf") : QStringLiteral("NaN");
    rows << testsupport::insertStatement(
        {.serial = "0006", .price = backend == Backend::Sqlite ? "-9e999" : "NaN"});
    START_PROGRAM(p, backend, rows);
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("價差.xlsx"));

    MessageBoxCatcher catcher;
    testsupport::answerFileDialog(path);
    QTest::keyClick(p.w(), Qt::Key_E, Qt::ControlModifier);
    QCOMPARE(catcher.boxes.size(), 1);
    QCOMPARE(catcher.boxes[0].caption, QStringLiteral("匯出 Excel"));
    QCOMPARE(catcher.boxes[0].text, QStringLiteral("已匯出 %1 筆資料到檔案：\n%2")
                                        .arg(p.list()->rowCount())
                                        .arg(QDir::toNativeSeparators(path)));
    QCOMPARE(QDir(folder.path()).entryList(QDir::Files), QStringList{QStringLiteral("價差.xlsx")});
    {
        QFile written(path);
        QVERIFY(written.open(QIODevice::ReadOnly));
        QCOMPARE(written.read(2), QByteArray("PK")); // a zip, as every workbook is
    }
    // Read back with unzip (Debian's unzip), which a Windows build under Wine may not reach.
    if (QStandardPaths::findExecutable(QStringLiteral("unzip")).isEmpty())
        QSKIP("unzip is needed to read the workbook back");

    const QByteArray sheet = zipEntry(path, QStringLiteral("xl/worksheets/sheet1.xml"));
    QVERIFY(!sheet.isEmpty());
    const QMap<QString, SheetCell> cells = sheetCells(sheet);
    const QList<CellStyle> styles = cellStyles(zipEntry(path, QStringLiteral("xl/styles.xml")));
    QVERIFY(!styles.isEmpty());

    // Each row: serial, code, name, price, remark. "n:" a number, "t:" a text cell, "" none.
    const QStringList expected[] = {
        {"t:序號", "t:運輸代號", "t:運輸名稱", "t:單價差額", "t:備註"},
        {"t:0001", "t:T01", "t:台北快運", "n:12.5", "t:第一筆"},
        {"t:0002", "t:T02", "t:高雄貨運", "n:-3", ""},
        {"t:0003", "t:T03", "t:台中物流", "n:0.25", ""}, // empty text is no cell, as NULL
        {"t:0004", "", "t:\"引號\",逗號", ownDecimals ? "n:1.234567" : "n:1.235",
         "t:第一行\n第二行 😀"},
        {"t:0005", "t:=1+1", "", "", ""},
        {"t:0006", "", "", "t:" + nonFinite, ""},
    };
    const QString letters = QStringLiteral("ABCDE");
    for (int row = 0; row < int(std::size(expected)); ++row) {
        for (int column = 0; column < 5; ++column) {
            const QString reference = letters[column] + QString::number(row + 1);
            const QString want = expected[row][column];
            const SheetCell cell = cells.value(reference);
            const QString where = reference + QStringLiteral(": ") + want;
            QVERIFY2(!cell.formula, qPrintable(where));
            if (want.isEmpty()) {
                QVERIFY2(!cells.contains(reference), qPrintable(where));
                continue;
            }
            QVERIFY2(cells.contains(reference), qPrintable(where));
            QVERIFY2(cell.style < styles.size(), qPrintable(where));
            const CellStyle style = styles[cell.style];
            if (want.startsWith(u'n')) {
                QCOMPARE(cell.type, QString());
                QCOMPARE(cell.value.toDouble(), want.mid(2).toDouble());
                QCOMPARE(style.numberFormat, priceFormat(want.mid(2)));
            } else {
                QVERIFY2(cell.type == QStringLiteral("inlineStr") ||
                             cell.type == QStringLiteral("str"),
                         qPrintable(where + QStringLiteral(" is ") + cell.type));
                QCOMPARE(cell.value, want.mid(2));
                QCOMPARE(style.numberFormat, QStringLiteral("@"));
                QCOMPARE(style.wrap, want.contains(u'\n'));
            }
        }
    }
    QCOMPARE(cells.size(), 5 + 5 + 4 + 4 + 4 + 2 + 2);
    // The header row stays in view; the columns fit their widest line, within bounds.
    QVERIFY(sheet.contains(R"(<pane ySplit="1" topLeftCell="A2" activePane="bottomLeft" )"
                           R"(state="frozen"/>)"));
    QXmlStreamReader reader(sheet);
    QList<double> widths;
    while (!reader.atEnd() && !(reader.isStartElement() && reader.name() == u"sheetData")) {
        if (reader.readNext() == QXmlStreamReader::StartElement && reader.name() == u"col")
            widths << reader.attributes().value(QLatin1String("width")).toDouble();
    }
    QCOMPARE(widths.size(), 5);
    QVERIFY2(widths[4] > widths[0] && widths[2] > widths[0],
             qPrintable(QString::number(widths[4])));
    for (double width : widths)
        QVERIFY(width >= 6 && width <= 61);
}

void TestListActions::workbookRefusesWhatExcelCannotHold()
{
    // A cell of Excel holds 32,767 characters; the remark has more.
    START_PROGRAM(p, Backend::Sqlite,
                  testsupport::insertRows({{.serial = "0001",
                                            .code = "T01",
                                            .name = "台北快運",
                                            .price = "1",
                                            .remark = QString(40000, u'x')}}));
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("價差.xlsx"));
    const QList<commands::ExportColumn> columns{{0, QStringLiteral("序號"), std::nullopt},
                                                {4, QStringLiteral("備註"), std::nullopt}};
    const commands::Outcome refused = commands::exportXlsx(*p.list(), columns, path, {});
    QVERIFY(!refused.ok);
    QCOMPARE(refused.error,
             QStringLiteral("第 1 列「備註」超過 Excel 一格 32767 字的上限；請匯出 CSV"));
    QCOMPARE(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden), QStringList());
}

void TestListActions::exportCancelledLeavesOldFile_data()
{
    QTest::addColumn<Qt::KeyboardModifiers>("keys");
    QTest::addColumn<QString>("name");
    QTest::newRow("excel") << Qt::KeyboardModifiers(Qt::ControlModifier) << "價差.xlsx";
    QTest::newRow("csv") << (Qt::ControlModifier | Qt::ShiftModifier) << "價差.csv";
}

void TestListActions::exportCancelledLeavesOldFile()
{
    QFETCH(Qt::KeyboardModifiers, keys);
    QFETCH(QString, name);
    START_PROGRAM(
        p, Backend::Sqlite,
        {testsupport::insertNumberedRows(
            1, 20000,
            {.serial = "printf('%05d', v)", .code = "'T'", .name = "'名稱'", .price = "v"})});
    QTemporaryDir folder;
    const QString path = folder.filePath(name);
    {
        QFile old(path);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("old");
    }

    MessageBoxCatcher catcher;
    QStringList questions;
    // The file dialog's question whether to replace the file: Yes.
    catcher.answer = [&questions](QMessageBox* box) {
        if (!qobject_cast<QFileDialog*>(box->parentWidget()))
            return false;
        questions << box->text();
        box->button(QMessageBox::Yes)->click();
        return true;
    };
    testsupport::answerFileDialog(path);
    testsupport::cancelProgressSoon(p.w());
    QTest::keyClick(p.w(), Qt::Key_E, keys);
    // The dialog asked before the file was replaced; Cancel says nothing and writes nothing.
    QCOMPARE(questions.size(), 1);
    QVERIFY2(questions[0].contains(name), qPrintable(questions[0]));
    QCOMPARE(catcher.boxes.size(), 0);
    QCOMPARE(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden), QStringList{name});
    {
        // Closed again: Windows replaces no file another program holds open.
        QFile old(path);
        QVERIFY(old.open(QIODevice::ReadOnly));
        QCOMPARE(old.readAll(), QByteArray("old"));
    }
    QVERIFY(!p.w()->findChild<QProgressDialog*>());

    // Without Cancel the whole new file replaces it.
    p.w()->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(p.w()));
    testsupport::answerFileDialog(path);
    QTest::keyClick(p.w(), Qt::Key_E, keys);
    QCOMPARE(catcher.boxes.size(), 1);
    QVERIFY2(catcher.boxes[0].text.endsWith(QDir::toNativeSeparators(path)),
             qPrintable(catcher.boxes[0].text));
    QCOMPARE(questions.size(), 2);
    QCOMPARE(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden), QStringList{name});
    QVERIFY(QFileInfo(path).size() > 100000);
}

#ifdef Q_OS_UNIX
void TestListActions::exportFollowsUmask_data()
{
    QTest::addColumn<bool>("workbook");
    QTest::addColumn<int>("mask");
    QTest::addColumn<int>("before"); // the mode of the file replaced; 0: none there
    QTest::addColumn<int>("mode");
    for (const bool workbook : {false, true}) {
        const char* kind = workbook ? "xlsx" : "csv";
        QTest::addRow("%s umask 077", kind) << workbook << 077 << 0 << 0600;
        QTest::addRow("%s umask 022", kind) << workbook << 022 << 0 << 0644;
        QTest::addRow("%s umask 002", kind) << workbook << 002 << 0 << 0664;
        // A file replaced keeps its own mode, whatever the umask.
        QTest::addRow("%s replaced", kind) << workbook << 077 << 0640 << 0640;
    }
}

// A new export is made as any new file of the user is, though written under a private name.
void TestListActions::exportFollowsUmask()
{
    QFETCH(bool, workbook);
    QFETCH(int, mask);
    QFETCH(int, before);
    QFETCH(int, mode);
    START_PROGRAM(p, Backend::Sqlite, testsupport::threeSampleRows());
    QTemporaryDir folder;
    const QString path =
        folder.filePath(workbook ? QStringLiteral("價差.xlsx") : QStringLiteral("價差.csv"));
    if (before) {
        QFile old(path);
        QVERIFY(old.open(QIODevice::WriteOnly));
        QVERIFY(::chmod(QFile::encodeName(path).constData(), mode_t(before)) == 0);
    }
    const QList<commands::ExportColumn> columns{{0, QStringLiteral("序號"), std::nullopt}};
    const mode_t saved = ::umask(mode_t(mask));
    const commands::Outcome written = workbook ? commands::exportXlsx(*p.list(), columns, path)
                                               : commands::exportCsv(*p.list(), columns, path);
    ::umask(saved);
    QVERIFY2(written.ok, qPrintable(written.error));
    struct stat info {};
    QCOMPARE(::stat(QFile::encodeName(path).constData(), &info), 0);
    QCOMPARE(QString::number(info.st_mode & 0777, 8), QString::number(mode, 8));
}
#endif

void TestListActions::detailPageMenu()
{
    START_PROGRAM(p, Backend::Sqlite, testsupport::threeSampleRows());
    p.w()->PageControl1->setCurrentWidget(p.w()->TabSheet1);
    QVERIFY(QTest::qWaitForWindowExposed(p.w()->TabSheet1));

    // The menu that opens on `widget` at `position`: its entries, then `choose` is picked
    // (`answer` readies the answer to the dialog it opens).
    const auto menuOn = [](QWidget* widget, QPoint position, const QString& choose,
                           const std::function<void()>& answer = {}) {
        QStringList entries;
        QString menuName;
        // Looks for the menu until it is up.
        QTimer poll;
        poll.setInterval(5);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (!menu || !menu->isVisible())
                return;
            poll.stop();
            menuName = menu->objectName();
            QAction* chosen = nullptr;
            for (QAction* action : menu->actions()) {
                entries << (action->isSeparator() ? QStringLiteral("-") : action->text());
                if (action->text() == choose)
                    chosen = action;
            }
            // Closed, then the entry runs, as a click on it does.
            QTimer::singleShot(0, menu, [menu, chosen, answer] {
                menu->hide();
                if (answer)
                    answer();
                if (chosen)
                    chosen->trigger();
            });
        });
        poll.start();
        QContextMenuEvent event(QContextMenuEvent::Mouse, position, widget->mapToGlobal(position));
        QApplication::sendEvent(widget, &event);
        // An editor's own menu does not wait for the user.
        if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
            menuName = QStringLiteral("another menu");
            menu->hide();
        }
        return menuName + QStringLiteral(": ") + entries.join(u'|');
    };

    // The page's background offers the list's commands; copy stays with the editors.
    QCOMPARE(
        menuOn(p.w()->TabSheet1, QPoint(2, 2), QString()),
        QStringLiteral(
            "DetailMenu: 匯出 Excel…|匯出 CSV…|匯入 CSV…|貼上資料列|-|復原刪除|-|尋找…|尋找下一個|"
            "-|重新整理|顯示全部資料|-|列印…|匯出 PDF…"));
    // An editor keeps its own menu.
    QCOMPARE(menuOn(p.w()->DBEdit3, QPoint(2, 2), QString()), QStringLiteral("another menu: "));

    // Each entry runs its command: refresh shows another user's row, find moves to a row.
    QVERIFY(testsupport::execSql(
        p.dbs.company(),
        testsupport::insertRows(
            {{.serial = "0004", .code = "T04", .name = "嘉義貨運", .price = "2"}})));
    menuOn(p.w()->TabSheet1, QPoint(2, 2), QStringLiteral("重新整理"));
    QCOMPARE(p.list()->rowCount(), 4);
    menuOn(p.w()->TabSheet1, QPoint(2, 2), QStringLiteral("尋找…"),
           [] { testsupport::answerTextDialog(QStringLiteral("嘉義")); });
    QCOMPARE(currentSerial(p), QStringLiteral("0004"));
    QCOMPARE(p.w()->DBEdit3->text(), QStringLiteral("嘉義貨運"));
    MessageBoxCatcher catcher;
    menuOn(p.w()->TabSheet1, QPoint(2, 2), QStringLiteral("尋找下一個"));
    QCOMPARE(currentSerial(p), QStringLiteral("0004"));
    QCOMPARE(catcher.boxes.size(), 0);

    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("價差.csv"));
    menuOn(p.w()->TabSheet1, QPoint(2, 2), QStringLiteral("匯出 CSV…"),
           [path] { testsupport::answerFileDialog(path); });
    QVERIFY(QFile::exists(path));
}

void TestListActions::refusedWhileEditing()
{
    START_PROGRAM(p, Backend::Sqlite, testsupport::threeSampleRows());
    QApplication::clipboard()->setText(QStringLiteral("before"));
    ProgramFixture::click(p.w()->SpeedButton1);
    QCOMPARE(p.list()->state(), db::RecordList::State::Insert);

    const struct {
        const char* name;
        std::function<void()> press;
    } commands[] = {
        {"refresh",
         [&] {
             QTest::keyClick(p.w(), Qt::Key_F5);
         }},
        {"whole list",
         [&] {
             QTest::keyClick(p.w(), Qt::Key_F5, Qt::ControlModifier);
         }},
        // The editor in focus keeps Ctrl+F to itself; the menu's command says why it waits.
        {"find",
         [&] {
             p.w()->listActions->findAction->trigger();
         }},
        {"find next",
         [&] {
             QTest::keyClick(p.w(), Qt::Key_F3);
         }},
        {"export to Excel",
         [&] {
             QTest::keyClick(p.w(), Qt::Key_E, Qt::ControlModifier);
         }},
        {"export to CSV",
         [&] {
             QTest::keyClick(p.w(), Qt::Key_E, Qt::ControlModifier | Qt::ShiftModifier);
         }},
        {"copy",
         [&] {
             p.w()->listActions->copyAction->trigger();
         }},
    };
    for (const auto& command : commands) {
        // A closed box leaves the window to be activated again, as the user's click does.
        p.w()->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(p.w()));
        MessageBoxCatcher catcher;
        command.press();
        QVERIFY2(catcher.boxes.size() == 1, qPrintable(QStringLiteral("%1: %2 boxes")
                                                           .arg(QLatin1String(command.name))
                                                           .arg(catcher.boxes.size())));
        QCOMPARE(catcher.boxes[0].text, refusal);
        QCOMPARE(p.list()->state(), db::RecordList::State::Insert);
        QCOMPARE(p.list()->rowCount(), 4);
    }
    QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("before"));
}

QTEST_MAIN(TestListActions)
#include "tst_listactions.moc"
