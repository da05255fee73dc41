/*
 * Drives the list's PDF export and print preview from the user's side, on a SQLite database
 * started afresh in each test. Exported files are read back by running pdfinfo and pdftotext, and
 * their page count and text are compared with the rows put in. The preview is examined while its
 * modal dialog is running, from timer callbacks set up before the key that opens it. Rows written
 * by SQL behind the program's back reach the list only after a refresh, so insert, refresh, export
 * and read back have to follow in that order.
 */
#include "controls/DBLookupComboBox.h"
#include "forms/ListActions.h"
#include "forms/ListPrint.h"
#include "tests/support/ListMenu.h"
#include "tests/support/MessageBoxCatcher.h"
#include "tests/support/ProgramFixture.h"
#include "tests/support/Typing.h"

#include <QAbstractScrollArea>
#include <QAction>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDate>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPrintDialog>
#include <QPrintPreviewWidget>
#include <QPrinterInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollBar>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

using testsupport::Backend;
using testsupport::chooseFromListMenu;
using testsupport::MessageBoxCatcher;
using testsupport::ProgramFixture;

namespace {

// Captions joined by single spaces, the form that squeezed() gives a caption row read from the
// PDF.
const QString captionLine = QStringLiteral("序號 運輸代號 運輸名稱 單價差額 備註");

// Writes the PDF through the menu and its file dialog, to a file that does not exist yet.
void exportPdf(const ProgramFixture& p, const QString& path)
{
    // Tests export to the same path several times; with the earlier file gone, a stale PDF cannot
    // be read back as the new result.
    QFile::remove(path);
    MessageBoxCatcher catcher;
    testsupport::saveFromListMenu(p, QStringLiteral("匯出 PDF…"), path);
    // The export says where the file went, and how many pages it holds.
    QTRY_COMPARE(catcher.boxes.size(), 1);
    // A failing check here returns from this helper only, so the calling test still goes on to its
    // next statement.
    QCOMPARE(catcher.boxes[0].caption, QStringLiteral("匯出 PDF"));
    // The page count is left open, but the path must match to the last character. It is escaped
    // because the dot in "價差.pdf" would otherwise match any character.
    QVERIFY2(QRegularExpression(QStringLiteral("^已匯出 \\d+ 頁到檔案：\n") +
                                QRegularExpression::escape(QDir::toNativeSeparators(path)) + u'$')
                 .match(catcher.boxes[0].text)
                 .hasMatch(),
             qPrintable(catcher.boxes[0].text));
}

// Returns the program's standard output, or an empty string if it cannot start, takes over 60
// seconds or exits with a nonzero code. From that empty string pageCount() makes -1 and
// pageTexts() an empty list.
QString run(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(60000) || process.exitCode() != 0)
        return {};
    return QString::fromUtf8(process.readAllStandardOutput());
}

int pageCount(const QString& pdf)
{
    // The multiline option lets ^ match at the start of any line, since "Pages:" need not be on
    // the first one.
    const QRegularExpressionMatch pages = QRegularExpression(QStringLiteral("^Pages:\\s+(\\d+)"),
                                                             QRegularExpression::MultilineOption)
                                              .match(run(QStringLiteral("pdfinfo"), {pdf}));
    return pages.hasMatch() ? pages.captured(1).toInt() : -1;
}

/// The text of each page, as `pdftotext -layout` reads it.
QStringList pageTexts(const QString& pdf)
{
    // pdftotext ends each page with a form feed, so two pages arrive as "A\fB\f" and split into
    // "A", "B" and an empty piece.
    QStringList pages =
        run(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")})
            .split(u'\f');
    // Drops that last empty piece, which would otherwise count as a page. Only one is removed, so
    // a blank page before it stays in the list.
    if (!pages.isEmpty() && pages.constLast().trimmed().isEmpty())
        pages.removeLast();
    return pages;
}

// Removes line breaks as well as blanks, so that text wrapped over several lines can be compared
// with its unwrapped source.
QString withoutSpaces(QString text)
{
    text.remove(QRegularExpression(QStringLiteral("\\s")));
    return text;
}

// Turns each run of whitespace, line breaks included, into one space and trims both ends. Column
// padding from -layout thus no longer matters, but neighbouring cells stay apart.
QString squeezed(const QString& text)
{
    return text.simplified();
}

// F5, with the window active as after the user's click.
void refresh(const ProgramFixture& p)
{
    p.w()->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(p.w()));
    QTest::keyClick(p.w(), Qt::Key_F5);
}

// `count` rows numbered from 1, one line each.
QString insertRows(int count)
{
    // The fields are SQL expressions over the row number v: row 7 gets serial 0007, code T7, name
    // 運輸7 and price 7. No remark is given, which keeps the row to one line.
    return testsupport::insertNumberedRows(
        1, count,
        {.serial = "printf('%04d', v)", .code = "'T' || v", .name = "'運輸' || v", .price = "v"});
}

} // namespace

// The PDF is read back with poppler's tools (Debian's poppler-utils); a Windows build run under
// Wine may not reach them.
#define REQUIRE_PDF_TOOLS()                                                                       \
    if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty() ||                  \
        QStandardPaths::findExecutable(QStringLiteral("pdfinfo")).isEmpty())                      \
    QSKIP("pdftotext and pdfinfo (poppler-utils) are needed to read the PDF back")

/// Print and PDF of the maintenance window's list.
class TestListPrint : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test runs this once before the first test, so the application is set up before any
    // START_PROGRAM.
    void initTestCase() { shell::initialiseApplication(); }
    void pagesHoldEveryRowUnderTheHeading();
    void conditionAndLongRemarks();
    void stoppedOrFailedWriteLeavesOldFile_data();
    void stoppedOrFailedWriteLeavesOldFile();
    void printPreviewsFirstPages();
    void refusedWhileEditing();
};

// Exports three kinds of list in turn: empty, 150 rows, and the two sizes on either side of a page
// break. The size of a page is measured from the second export instead of being fixed here.
void TestListPrint::pagesHoldEveryRowUnderTheHeading()
{
    // QSKIP returns from the function it is expanded in, which is why this is a macro and stands
    // before the program is started.
    REQUIRE_PDF_TOOLS();
    START_PROGRAM(p, Backend::Sqlite, {});
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("價差.pdf"));
    const QString today = QDate::currentDate().toString(QStringLiteral("yyyy/MM/dd"));

    // An empty list is one page with its heading.
    exportPdf(p, path);
    QCOMPARE(pageCount(path), 1);
    // value(0) yields an empty string when no page could be read, so the checks below fail with a
    // message instead of indexing past the end.
    QString page = squeezed(pageTexts(path).value(0));
    QVERIFY2(page.contains(QStringLiteral("運輸單價差額表")), qPrintable(page));
    QVERIFY2(page.contains(QStringLiteral("條件：全部")), qPrintable(page));
    QVERIFY2(page.contains(QStringLiteral("列印時間：") + today), qPrintable(page));
    QVERIFY2(page.contains(captionLine), qPrintable(page));
    QVERIFY2(page.contains(QStringLiteral("第 1 頁／共 1 頁")), qPrintable(page));

    // Many pages: each has the heading, the captions and its number; no row is lost or doubled.
    QVERIFY(testsupport::execSql(p.dbs.company(), {insertRows(150)}));
    refresh(p);
    QCOMPARE(p.list()->rowCount(), 150);
    exportPdf(p, path);
    const QStringList pages = pageTexts(path);
    // Two independent counts, pdfinfo's and the number of form feeds, must agree before the page
    // texts are relied on.
    QCOMPARE(pageCount(path), pages.size());
    QVERIFY2(pages.size() >= 3, qPrintable(pages.join(QString())));
    QString all;
    for (int i = 0; i < pages.size(); ++i) {
        page = squeezed(pages[i]);
        QVERIFY2(page.contains(QStringLiteral("運輸單價差額表")), qPrintable(page));
        QVERIFY2(page.contains(captionLine), qPrintable(page));
        QVERIFY2(page.contains(QStringLiteral("第 %1 頁／共 %2 頁").arg(i + 1).arg(pages.size())),
                 qPrintable(page));
        // squeezed() trims the page's ends, so a space is put back; the row pattern below ends in
        // a space and would miss the last row of a page without it.
        all += page + u' ';
    }
    for (int row = 1; row <= 150; ++row) {
        // Row 7 is looked for as " 0007 T7 運輸7 7 ". The outer spaces make the serial and the price
        // match as whole cells, so that price 1 is not found at the start of 15.
        const QString line =
            QStringLiteral(" %1 T%2 運輸%2 %2 ").arg(row, 4, 10, QChar(u'0')).arg(row);
        QCOMPARE(all.count(line), 1);
    }

    // As many rows as the first page held fill one page exactly; one more starts a second.
    const int perPage = pages[0].count(QRegularExpression(QStringLiteral("^\\s*0\\d{3}\\s+T"),
                                                          QRegularExpression::MultilineOption));
    // perPage counts the lines of page one that begin with a serial such as 0007 and a T. The
    // lower bound catches a pattern that matched nothing, which would leave the loop below testing
    // 0 and 1 rows.
    QVERIFY(perPage > 10);
    for (const int rows : {perPage, perPage + 1}) {
        // The table is emptied first, so numbering can start again at 1 and the list holds exactly
        // `rows` rows. If 40 fit on a page, 40 rows must give one page and 41 must give two.
        QVERIFY(testsupport::execSql(p.dbs.company(),
                                     {QStringLiteral("DELETE FROM KXTRA"), insertRows(rows)}));
        refresh(p);
        QCOMPARE(p.list()->rowCount(), rows);
        exportPdf(p, path);
        QCOMPARE(pageCount(path), rows == perPage ? 1 : 2);
    }
}

// Filters four rows down to three through the query dialog, then checks the printed condition, the
// wrapping of a long remark and the splitting of one taller than a page. It ends with the
// unfiltered list.
void TestListPrint::conditionAndLongRemarks()
{
    REQUIRE_PDF_TOOLS();
    // 120 numbered lines, 第001行 to 第120行, so that a lost, repeated or misplaced line can be told
    // from the printed text.
    QString tall;
    for (int line = 1; line <= 120; ++line)
        tall += QStringLiteral("第%1行\n").arg(line, 3, 10, QChar(u'0'));
    const QString longRemark =
        QStringLiteral("冷藏貨物須於出車前一日下午三點以前通知調度，逾時加收每件新台幣五十元；"
                       "Saturday deliveries need the customer’s written approval and "
                       "「偏遠地區」另計：花蓮、台東、澎湖、金門、馬祖。");
    START_PROGRAM(
        p, Backend::Sqlite,
        testsupport::insertRows({
            {.serial = "0001",
             .code = "T01",
             .name = "台北快運",
             .price = "12.5",
             .remark = longRemark},
            {.serial = "0002", .code = "T02", .name = "台北貨運", .price = "-3", .remark = tall},
            {.serial = "0003", .code = "T03", .name = "台中物流", .price = "0.25"},
            // A price another program stored as infinity prints as the list shows it.
            {.serial = "0004", .code = "T04", .name = "台北冷藏", .price = "-9e999"},
        }));

    // A query through the dialog, as the user states it on the advanced page.
    ProgramFixture::click(p.w()->SpeedButton3);
    // FKXTRM02 is set while the dialog is open and reads as null once it has closed, which is
    // awaited below; its controls may be used only in between.
    QVERIFY(FKXTRM02);
    FKXTRM02->PageControl1->setCurrentWidget(FKXTRM02->TabSheet2);
    QComboBox* fields = FKXTRM02->DBLookupComboBox1;
    for (int i = 0; i < fields->count(); ++i)
        if (fields->itemText(i).startsWith(QStringLiteral("RA003")))
            fields->setCurrentIndex(i);
    FKXTRM02->ComboBox2->setCurrentIndex(FKXTRM02->ComboBox2->findText(QStringLiteral("LIKE")));
    testsupport::typeText(FKXTRM02->Edit2, QStringLiteral("台北%"));
    // Field, operator and value must all be filled in before this click; the dialog closes only
    // after the second one.
    ProgramFixture::click(FKXTRM02->SpeedButton3);
    ProgramFixture::click(FKXTRM02->SpeedButton1);
    QTRY_VERIFY(!FKXTRM02);
    // 台北% matches the names of T01, T02 and T04; 台中物流 of T03 is the row that must stay out of the
    // PDF.
    QCOMPARE(p.list()->rowCount(), 3);

    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("價差.pdf"));
    exportPdf(p, path);
    const QStringList pages = pageTexts(path);
    QVERIFY(pages.size() >= 2);
    // The condition in the grid's captions, as the status bar shows it.
    QCOMPARE(p.w()->shownCondition(), QStringLiteral("運輸名稱 LIKE 台北%"));
    QVERIFY2(squeezed(pages[0]).contains(QStringLiteral("條件：運輸名稱 LIKE 台北%")),
             qPrintable(pages[0]));
    QVERIFY(!pages.join(QString()).contains(QStringLiteral("台中物流")));
    // -9e999 is beyond the range of a double, so SQLite stores negative infinity, shown as -inf.
    QVERIFY2(squeezed(pages.join(QString())).contains(QStringLiteral("0004 T04 台北冷藏 -inf")),
             qPrintable(pages.join(QString())));

    // The long remark is wrapped within its column, none of its text lost.
    const QString first = withoutSpaces(pages[0]);
    // The whole remark must appear in one piece once whitespace is gone; text from another column
    // between its wrapped lines would break the match.
    QVERIFY2(first.contains(withoutSpaces(longRemark)), qPrintable(pages[0]));
    const QStringList lines = pages[0].split(u'\n');
    // Gives the index of the first line holding the text, or -1. The first result is therefore
    // checked against 0 before the two are compared, as any found line is greater than -1.
    const auto lineOf = [&](const QString& text) {
        for (int i = 0; i < lines.size(); ++i)
            if (lines[i].contains(text))
                return i;
        return -1;
    };
    QVERIFY(lineOf(QStringLiteral("冷藏貨物")) >= 0);
    QVERIFY(lineOf(QStringLiteral("馬祖")) > lineOf(QStringLiteral("冷藏貨物")));

    // A remark taller than a page goes on over the next, every line in order.
    const QString rest = pages.mid(1).join(QString());
    // The tall remark begins on the second page, not in the space left at the foot of the first.
    QVERIFY2(!pages[0].contains(QStringLiteral("第001行")), qPrintable(pages[0]));
    QStringList seen;
    for (const QRegularExpressionMatch& line :
         QRegularExpression(QStringLiteral("第\\d{3}行")).globalMatch(rest))
        seen << line.captured();
    // Comparing whole lists catches gaps, repeats and wrong order at once. The text ends in a
    // newline, so the empty last part is skipped to leave 120 entries.
    QCOMPARE(seen, tall.split(u'\n', Qt::SkipEmptyParts));

    // Back to the whole list: every row, under 全部.
    p.w()->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(p.w()));
    // Ctrl+F5 drops the condition, so all four rows come back.
    QTest::keyClick(p.w(), Qt::Key_F5, Qt::ControlModifier);
    QCOMPARE(p.list()->rowCount(), 4);
    exportPdf(p, path);
    const QStringList wholePages = pageTexts(path);
    QVERIFY2(squeezed(wholePages.value(0)).contains(QStringLiteral("條件：全部")),
             qPrintable(wholePages.value(0)));
    QVERIFY(wholePages.join(QString()).contains(QStringLiteral("台中物流")));
}

void TestListPrint::stoppedOrFailedWriteLeavesOldFile_data()
{
    QTest::addColumn<int>("stopAt"); // 0: the dialog is cancelled, 1: laying out, 2: painting
    QTest::newRow("file dialog cancelled") << 0;
    QTest::newRow("stopped while laying out") << 1;
    QTest::newRow("stopped while painting") << 2;
}

// However the export is broken off, the file already at the path must keep its content and no
// other file may appear beside it. A write into a folder that does not exist follows in every
// case.
void TestListPrint::stoppedOrFailedWriteLeavesOldFile()
{
    QFETCH(int, stopAt);
    START_PROGRAM(p, Backend::Sqlite, {insertRows(300)});
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("價差.pdf"));
    QFile old(path);
    QVERIFY(old.open(QIODevice::WriteOnly));
    old.write("old");
    old.close();

    if (stopAt == 0) {
        // The existing file is selected before the dialog is rejected, so a choice that was made
        // but not confirmed must have no effect.
        chooseFromListMenu(p, QStringLiteral("匯出 PDF…"), [path](QWidget* dialog) {
            auto* files = qobject_cast<QFileDialog*>(dialog);
            QVERIFY(files);
            files->selectFile(path);
            files->reject();
        });
    } else {
        // The report is written directly instead of through the menu, because stopping at a chosen
        // stage needs the progress callback.
        forms::ListReport report = forms::windowReport(*p.w());
        const auto stage =
            stopAt == 1 ? forms::ListReport::Stage::LayingOut : forms::ListReport::Stage::Painting;
        bool stopped = false;
        const commands::Outcome written = forms::writePdf(
            report, path,
            [stage](forms::ListReport::Stage now, qsizetype done, qsizetype) {
                // True lets the work go on, false stops it. With Painting chosen, every layout
                // report passes, as does painting at 0 done; the first painting report above 0
                // stops it, so the stage has really begun.
                return now != stage || done == 0;
            },
            &stopped);
        // A stop is not an error: the outcome stays ok, and only the separate flag tells it from a
        // finished export.
        QVERIFY(written.ok);
        QVERIFY(stopped);
    }
    QFile kept(path);
    QVERIFY(kept.open(QIODevice::ReadOnly));
    QCOMPARE(kept.readAll(), QByteArray("old"));
    // Lists the folder's visible files, so partial output left under another name would show up
    // here.
    QCOMPARE(QDir(folder.path()).entryList(QDir::Files), QStringList{QStringLiteral("價差.pdf")});

    // A folder that does not exist is reported, and nothing is written.
    forms::ListReport report = forms::windowReport(*p.w());
    const QString nowhere = folder.filePath(QStringLiteral("missing/價差.pdf"));
    const commands::Outcome failed = forms::writePdf(report, nowhere);
    QVERIFY(!failed.ok);
    QVERIFY2(failed.error.startsWith(QStringLiteral("無法寫入檔案")), qPrintable(failed.error));
    QVERIFY(!QFile::exists(nowhere));
}

// Uses enough rows to exceed the preview's page limit. The key press near the end does not return
// until the dialogs have closed, so everything done to them happens in the two callbacks prepared
// beforehand.
void TestListPrint::printPreviewsFirstPages()
{
    START_PROGRAM(p, Backend::Sqlite, {insertRows(3000)});
#ifdef Q_OS_WIN
    // Windows' print dialog is the system's own and cannot be driven from here; without a
    // printer the program says so instead of opening it.
    if (!QPrinterInfo::availablePrinters().isEmpty())
        QSKIP("Windows' own print dialog cannot be driven by the test");
    MessageBoxCatcher catcher;
    QTest::keyClick(p.w(), Qt::Key_P, Qt::ControlModifier);
    QCOMPARE(catcher.boxes.size(), 1);
    QCOMPARE(catcher.boxes[0].text, forms::noPrinterMessage());
    return;
#endif
    // The callbacks only record what they see, and the checks follow once the dialogs are gone. A
    // check failing inside the preview callback would return with the preview still open. -1
    // remains if no preview was reached.
    int previewed = -1;
    QString note;
    QRect room;
    QRect placed;
    QStringList pagesAfterKeys;
    QList<qreal> zoomsAfterKeys;
    // The printer dialog, then the preview (after the layout, whose progress may run the
    // event loop), whose keys are pressed before it is closed without printing.
    QTimer waitForPreview;
    waitForPreview.setInterval(20);
    QObject::connect(&waitForPreview, &QTimer::timeout, [&] {
        // Polled every 20 ms, this may find no modal window or a different one, such as the
        // printer dialog; only the preview's object name lets the callback go on.
        QWidget* preview = QApplication::activeModalWidget();
        if (!preview || preview->objectName() != QStringLiteral("PrintPreview"))
            return;
        // Stopped before any waiting, since qWaitFor below runs the event loop and another tick
        // would enter this callback again.
        waitForPreview.stop();
        auto* pages = preview->findChild<QPrintPreviewWidget*>();
        previewed = pages->pageCount();
        if (auto* label = preview->findChild<QLabel*>(QStringLiteral("PreviewNote")))
            note = label->text();
        room = preview->screen()->availableGeometry();
        placed = preview->frameGeometry();
        // Keys go to the active window, as the user's do; the window manager activates it.
        preview->activateWindow();
        if (!QTest::qWaitFor([preview] { return preview->isActiveWindow(); })) {
            // The preview has to be closed on this path too, or the key press that opened it would
            // never return. reject is called by name because only a QWidget pointer is at hand.
            QMetaObject::invokeMethod(preview, "reject");
            return;
        }
        const QList<QKeyCombination> keys{Qt::Key_PageDown, Qt::Key_PageDown, Qt::Key_PageUp,
                                          Qt::Key_End, Qt::Key_Home};
        // The counter follows the page shown, by key and by scrolling.
        auto* counter = preview->findChild<QLabel*>(QStringLiteral("PreviewPage"));
        // Pairs the widget's own page number with the label's text, so a counter that lags behind
        // shows up as a mismatch such as "3 第 2 頁".
        const auto shown = [&] {
            return QStringLiteral("%1 %2")
                .arg(pages->currentPage())
                .arg(counter->text().trimmed());
        };
        for (const QKeyCombination key : keys) {
            QTest::keyClick(preview, key.key(), key.keyboardModifiers());
            pagesAfterKeys << shown();
        }
        QScrollBar* scroll = pages->findChild<QAbstractScrollArea*>()->verticalScrollBar();
        scroll->setValue(scroll->maximum());
        pagesAfterKeys << shown();
        QTest::keyClick(preview, Qt::Key_Home);
        // Zooms are recorded relative to the fitted one, which makes the checks independent of the
        // screen's width.
        const qreal fitted = pages->zoomFactor();
        for (const QKeyCombination key :
             {Qt::CTRL | Qt::Key_Plus, Qt::CTRL | Qt::Key_Minus, Qt::CTRL | Qt::Key_Minus}) {
            QTest::keyClick(preview, key.key(), key.keyboardModifiers());
            zoomsAfterKeys << pages->zoomFactor() / fitted;
        }
        QTest::keyClick(preview, Qt::Key_0, Qt::ControlModifier);
        // Ctrl+0 is judged by the zoom mode, not the factor: 1.0 is recorded for fit to width and
        // 0.0 for anything else.
        zoomsAfterKeys << (pages->zoomMode() == QPrintPreviewWidget::FitToWidth ? 1.0 : 0.0);
        QMetaObject::invokeMethod(preview, "reject");
    });
    // Fires inside the printer dialog's event loop, after the key press below has opened it.
    // Polling starts before the dialog is accepted, because the preview follows from that.
    QTimer::singleShot(0, [&] {
        auto* chooser = qobject_cast<QPrintDialog*>(QApplication::activeModalWidget());
        QVERIFY(chooser);
        waitForPreview.start();
        chooser->accept();
    });
    QTest::keyClick(p.w(), Qt::Key_P, Qt::ControlModifier);
    QCOMPARE(previewed, forms::previewPageLimit);
    QVERIFY2(note.startsWith(QStringLiteral("預覽只顯示前 50 頁；列印時印出全部 ")),
             qPrintable(note));
    // The offscreen screen (800 x 600) is smaller than the preview would like to be: it fits
    // all the same, its buttons on the screen.
    QVERIFY(room.height() < 900);
    QVERIFY2(room.contains(placed), qPrintable(QStringLiteral("%1,%2 %3x%4")
                                                   .arg(placed.x())
                                                   .arg(placed.y())
                                                   .arg(placed.width())
                                                   .arg(placed.height())));
    // From page 1, the keys lead to 2, 3, back to 2, then 50 and 1; the last entry comes from
    // moving the scroll bar to its end.
    QCOMPARE(pagesAfterKeys, (QStringList{"2 第 2 頁／共 50 頁", "3 第 3 頁／共 50 頁",
                                          "2 第 2 頁／共 50 頁", "50 第 50 頁／共 50 頁",
                                          "1 第 1 頁／共 50 頁", "50 第 50 頁／共 50 頁"}));
    QCOMPARE(zoomsAfterKeys.size(), 4);
    QVERIFY(zoomsAfterKeys[0] > 1.0);
    // One step in and one step out must return to the fitted zoom, compared loosely because the
    // factors are floating point.
    QVERIFY(qFuzzyCompare(zoomsAfterKeys[1], 1.0));
    QVERIFY(zoomsAfterKeys[2] < 1.0);
    QCOMPARE(zoomsAfterKeys[3], 1.0);
}

// Tries printing by its shortcut and PDF export by its menu action while a row is being edited;
// both must answer with the same message and open nothing else.
void TestListPrint::refusedWhileEditing()
{
    START_PROGRAM(p, Backend::Sqlite, testsupport::threeSampleRows());
    ProgramFixture::click(p.w()->SpeedButton4);
    QCOMPARE(p.list()->state(), db::RecordList::State::Edit);
    const std::function<void()> commands[] = {
        [&] { QTest::keyClick(p.w(), Qt::Key_P, Qt::ControlModifier); },
        [&] { p.w()->listActions->pdfAction->trigger(); },
    };
    for (const auto& command : commands) {
        // Done for each command, since the message box of the previous round may have taken the
        // activation that the shortcut needs.
        p.w()->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(p.w()));
        // A new catcher for each round makes the count of one apply to that command alone.
        MessageBoxCatcher catcher;
        command();
        QCOMPARE(catcher.boxes.size(), 1);
        QCOMPARE(catcher.boxes[0].text,
                 QStringLiteral("維護視窗正在新增或修改資料，請先存檔或取消，再執行這個命令."));
        // The refusal must leave the edit open, so the user's unsaved changes are not dropped.
        QCOMPARE(p.list()->state(), db::RecordList::State::Edit);
    }
}

// Supplies main() with a QApplication, which the widgets need. The moc output is included after it
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestListPrint)
#include "tst_listprint.moc"
