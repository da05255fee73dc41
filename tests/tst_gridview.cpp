#include "controls/DBEdit.h"
#include "controls/DBMemo.h"
#include "db/NumberText.h"
#include "db/PrivateFiles.h"
#include "forms/ColumnWidths.h"
#include "forms/ListActions.h"
#include "tests/PrivateHome.h"
#include "tests/support/DialogAnswers.h"
#include "tests/support/ListMenu.h"
#include "tests/support/MessageBoxCatcher.h"
#include "tests/support/ProgramFixture.h"
#include "tests/support/Typing.h"

#include <QAction>
#include <QClipboard>
#include <QHeaderView>
#include <QHelpEvent>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <QStandardPaths>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QToolTip>

using testsupport::Backend;
using testsupport::MessageBoxCatcher;
using testsupport::ProgramFixture;

namespace {

QString readText(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

QString pdfText(const QString& pdf)
{
    QProcess process;
    process.start(QStringLiteral("pdftotext"),
                  {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
    if (!process.waitForFinished(60000) || process.exitCode() != 0)
        return {};
    return QString::fromUtf8(process.readAllStandardOutput());
}

/// The tooltip a cell of the grid shows when the mouse rests on it; empty for none.
QString toolTipOver(controls::DBGrid* grid, int row, int column)
{
    // A tip hides a moment after it is told to.
    QToolTip::hideText();
    if (!QTest::qWaitFor([] { return !QToolTip::isVisible(); }))
        return QStringLiteral("(the last tooltip stayed)");
    const QModelIndex index = grid->model()->index(row, column);
    grid->scrollTo(index);
    const QPoint where = grid->visualRect(index).center();
    QHelpEvent help(QEvent::ToolTip, where, grid->viewport()->mapToGlobal(where));
    QApplication::sendEvent(grid->viewport(), &help);
    return QToolTip::isVisible() ? QToolTip::text() : QString();
}

QString currentSerial(const ProgramFixture& p)
{
    return p.list()->fieldText(QStringLiteral("RA001"));
}

QStringList serialRows(int count)
{
    QList<testsupport::KxtraRow> rows;
    for (int i = 1; i <= count; ++i) {
        const QString n = QString::number(i);
        rows << testsupport::KxtraRow{.serial = QStringLiteral("%1").arg(i, 4, 10, QChar(u'0')),
                                      .code = QStringLiteral("T") + n,
                                      .name = QStringLiteral("名稱") + n,
                                      .price = n,
                                      .remark = QStringLiteral("備註") + n};
    }
    return testsupport::insertRows(rows);
}

} // namespace

/// What the grid, the CSV and the PDF show of a value, the window's use of its room, the kept
/// column widths and the list's keys.
class TestGridView : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { shell::initialiseApplication(); }
    // Widths a test sets are kept in a home of its own, never in the real user's.
    void init() { m_home = std::make_unique<PrivateHome>(); }
    void cleanup() { m_home.reset(); }
    void plainDecimal_data();
    void plainDecimal();
    void numbersShowTheirDecimals_data();
    void numbersShowTheirDecimals();
    void tinyPriceKeepsItsRow_data();
    void tinyPriceKeepsItsRow();
    void cutTextShowsWholeInTooltip();
    void windowUsesItsRoom();
    void columnWidthsKeptOverRestart();
    void moveKeys_data();
    void moveKeys();
    void editorsKeepTheirKeysWhileTyping();
    void focusAfterSaveGoesOn();

private:
    std::unique_ptr<PrivateHome> m_home;
};

void TestGridView::plainDecimal_data()
{
    QTest::addColumn<QString>("number");
    QTest::addColumn<QString>("plain");
    QTest::newRow("tiny") << "1e-06"
                          << "0.000001";
    QTest::newRow("tiny negative") << "-1e-06"
                                   << "-0.000001";
    QTest::newRow("digits after the point") << "1.5E-7"
                                            << "0.00000015";
    QTest::newRow("huge") << "1e+20"
                          << "100000000000000000000";
    QTest::newRow("point moves inside") << "-1.234567e+3"
                                        << "-1234.567";
    QTest::newRow("point moves to the end") << "1.25e2"
                                            << "125";
    QTest::newRow("plus sign") << "+2.5e-1"
                               << "0.25";
    QTest::newRow("zero") << "0e5"
                          << "0";
    QTest::newRow("negative zero") << "-0.0e-3"
                                   << "0";
    QTest::newRow("smallest double") << "4.9406564584124654e-324"
                                     << "0." + QString(323, u'0') + "49406564584124654";
    // Texts without an exponent, and texts that are no number, come back as they are.
    QTest::newRow("plain") << "12.5"
                           << "12.5";
    QTest::newRow("trailing zeros kept") << "12.5000"
                                         << "12.5000";
    QTest::newRow("empty") << ""
                           << "";
    QTest::newRow("no exponent digits") << "1e"
                                        << "1e";
    QTest::newRow("no digits") << "e5"
                               << "e5";
    QTest::newRow("two points") << "1.2.3e4"
                                << "1.2.3e4";
    QTest::newRow("word") << "Infinite"
                          << "Infinite";
    QTest::newRow("exponent beyond reach") << "1e1001"
                                           << "1e1001";
    QTest::newRow("full-width digit") << "１e5"
                                      << "１e5";
}

void TestGridView::plainDecimal()
{
    QFETCH(QString, number);
    QFETCH(QString, plain);
    QCOMPARE(db::plainDecimal(number), plain);
    // The byte form, as the CSV writes it, gives the same.
    const QByteArray bytes = number.toUtf8();
    QCOMPARE(QString::fromStdString(
                 db::plainDecimal(std::string_view(bytes.constData(), std::size_t(bytes.size())))),
             plain);
    // Written out, a number is still the same number.
    bool ok = false;
    const double value = number.toDouble(&ok);
    if (ok && !number.contains(u'１'))
        QCOMPARE(plain.toDouble(), value);
}

void TestGridView::numbersShowTheirDecimals_data()
{
    QTest::addColumn<Backend>("backend");
    // SQL Server's RA004 is DECIMAL(18, 4): it keeps neither 0.000001 nor 1e20.
    for (const auto& [name, backend] : testsupport::availableBackends()) {
        if (backend != Backend::SqlServer)
            QTest::newRow(name.constData()) << backend;
    }
}

void TestGridView::numbersShowTheirDecimals()
{
    QFETCH(Backend, backend);
    const QStringList stored{"1234567.5", "-0.000001", "0.000001", "1e20", "12.5"};
    const QStringList shown{"1234567.5", "-0.000001", "0.000001", "100000000000000000000", "12.5"};
    QStringList rows;
    for (int i = 0; i < stored.size(); ++i) {
        const QString n = QString::number(i + 1);
        rows << testsupport::insertStatement(
            {.serial = QStringLiteral("%1").arg(i + 1, 4, 10, QChar(u'0')),
             .code = QStringLiteral("T") + n,
             .name = QStringLiteral("N") + n,
             .price = stored[i]});
    }
    START_PROGRAM(p, backend, rows);
    controls::DBGrid* grid = p.w()->DBGrid1;
    const QAbstractItemModel* model = grid->model();
    QCOMPARE(model->rowCount(), int(stored.size()));
    constexpr int price = 3;

    // At the column's first width a number shows whole or as ####, never cut to another
    // number; the tooltip holds its value exactly when the cell does not.
    const QRegularExpression marks(QStringLiteral("^#+$"));
    for (int row = 0; row < shown.size(); ++row) {
        const QModelIndex cell = model->index(row, price);
        QCOMPARE(cell.data().toString(), shown[row]);
        const QString text = grid->shownText(cell);
        QVERIFY2(text == shown[row] || marks.match(text).hasMatch(), qPrintable(text));
        QCOMPARE(toolTipOver(grid, row, price), text == shown[row] ? QString() : shown[row]);
    }
    QVERIFY(marks.match(grid->shownText(model->index(0, price))).hasMatch());
    QVERIFY(marks.match(grid->shownText(model->index(3, price))).hasMatch());
    QCOMPARE(grid->shownText(model->index(4, price)), QStringLiteral("12.5"));

    // The detail page's editor shows the same decimals, and so does a copy of the rows.
    for (int row = 0; row < shown.size(); ++row) {
        p.clickGridRow(row);
        QCOMPARE(p.w()->DBEdit4->text(), shown[row]);
    }
    grid->setFocus();
    QTest::keyClick(grid, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(grid, Qt::Key_C, Qt::ControlModifier);
    const QStringList copied =
        QApplication::clipboard()->text().split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    QCOMPARE(copied.size(), shown.size() + 1);
    for (int row = 0; row < shown.size(); ++row)
        QCOMPARE(copied[row + 1].split(u'\t').value(price), shown[row]);

    // A search finds what is shown, from the current row on (F3 from the next one), and
    // never the stored form's exponent.
    struct Search {
        const char* text;
        bool next;
        const char* found; // the serial made current; empty: none
    };
    const Search searches[] = {
        {"0.000001", false, "0002"}, {"0.000001", true, "0003"},
        {"0.000001", true, "0002"},  {"100000000000000000000", false, "0004"},
        {"e-06", false, ""},         {"e+20", false, ""},
        {"1E", false, ""},
    };
    p.clickGridRow(0);
    for (const Search& search : searches) {
        const QString text = QString::fromLatin1(search.text);
        const QString before = currentSerial(p);
        p.w()->activateWindow(); // as the window manager does when a dialog closes
        QVERIFY(QTest::qWaitForWindowActive(p.w()));
        MessageBoxCatcher catcher;
        if (search.next) {
            QTest::keyClick(p.w(), Qt::Key_F3);
        } else {
            testsupport::answerTextDialog(text);
            QTest::keyClick(p.w(), Qt::Key_F, Qt::ControlModifier);
        }
        const QString found = QString::fromLatin1(search.found);
        QCOMPARE(currentSerial(p), found.isEmpty() ? before : found);
        QCOMPARE(catcher.boxes.size(), found.isEmpty() ? 1 : 0);
    }

    // Fitted to its contents, every number shows whole, without a tooltip.
    testsupport::chooseFromListMenu(p, QStringLiteral("欄寬配合內容"), {});
    QTRY_COMPARE(grid->shownText(model->index(3, price)), shown[3]);
    for (int row = 0; row < shown.size(); ++row) {
        QCOMPARE(grid->shownText(model->index(row, price)), shown[row]);
        QCOMPARE(toolTipOver(grid, row, price), QString());
    }

    // The CSV writes the same decimals (each export then says where its file went).
    MessageBoxCatcher catcher;
    QTemporaryDir folder;
    const QString csv = folder.filePath(QStringLiteral("價差.csv"));
    testsupport::saveFromListMenu(p, QStringLiteral("匯出 CSV…"), csv);
    QTRY_VERIFY(QFile::exists(csv));
    QTRY_COMPARE(catcher.boxes.size(), 1);
    const QStringList lines = readText(csv).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), shown.size() + 1);
    for (int row = 0; row < shown.size(); ++row)
        QCOMPARE(lines[row + 1].split(u',').value(price), shown[row]);

    // So does the PDF (read back with poppler's pdftotext where it is installed).
    if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty())
        QSKIP("pdftotext (poppler-utils) is needed to read the PDF back");
    const QString pdf = folder.filePath(QStringLiteral("價差.pdf"));
    testsupport::saveFromListMenu(p, QStringLiteral("匯出 PDF…"), pdf);
    QTRY_VERIFY(QFile::exists(pdf));
    QTRY_COMPARE(catcher.boxes.size(), 2);
    const QString page = pdfText(pdf);
    QVERIFY2(!page.contains(QRegularExpression(QStringLiteral("\\de[+-]?\\d"))), qPrintable(page));
    for (int row = 0; row < shown.size(); ++row) {
        // Each row's line: serial, code, name, then its price (a long one wraps in its column).
        const QRegularExpression line(QStringLiteral("^\\s*%1\\s+T%2\\s+N%2\\s+(\\S+)\\s*$")
                                          .arg(row + 1, 4, 10, QChar(u'0'))
                                          .arg(row + 1),
                                      QRegularExpression::MultilineOption);
        const QRegularExpressionMatch match = line.match(page);
        QVERIFY2(match.hasMatch(), qPrintable(page));
        QVERIFY2(shown[row].startsWith(match.captured(1)), qPrintable(match.captured(1)));
        if (match.captured(1) != shown[row]) {
            // The rest of a wrapped price on the line below.
            const QString below = page.mid(match.capturedEnd()).section(u'\n', 1, 1).trimmed();
            QCOMPARE(match.captured(1) + below, shown[row]);
        }
    }
}

void TestGridView::tinyPriceKeepsItsRow_data()
{
    numbersShowTheirDecimals_data();
}

// A row is found again by its stored values, whatever the editor shows of its price.
void TestGridView::tinyPriceKeepsItsRow()
{
    QFETCH(Backend, backend);
    START_PROGRAM(
        p, backend,
        testsupport::insertRows({
            {.serial = "0001", .code = "T1", .name = "小", .price = "1e-06"},
            {.serial = "0002", .code = "T2", .name = "大", .price = "1e20", .remark = ""},
        }));
    TFKXTRM* w = p.w();
    const QString columns = QStringLiteral("RA001, RA002, RA003, RA004, RA005");
    const QStringList stored = p.storedRows(columns);
    MessageBoxCatcher catcher;
    const auto save = [&] {
        catcher.boxes.clear();
        ProgramFixture::click(w->SpeedButton6);
        return catcher.boxes.size() == 1 ? catcher.boxes[0].text : QStringLiteral("(no message)");
    };
    const QString saved = QStringLiteral("儲存成功!!");
    const QString shown[] = {QStringLiteral("0.000001"), QStringLiteral("100000000000000000000")};

    const auto choose = [&](int row) {
        w->showBrowsePage();
        p.clickGridRow(row);
    };

    // Saved untouched, and with another field typed, the price stays as it was stored.
    QStringList expected = stored;
    for (int row = 0; row < 2; ++row) {
        choose(row);
        ProgramFixture::click(w->SpeedButton4);
        QCOMPARE(w->DBEdit4->text(), shown[row]);
        QCOMPARE(save(), saved);
        QCOMPARE(w->DBEdit4->text(), shown[row]);
        QCOMPARE(p.storedRows(columns), expected);

        ProgramFixture::click(w->SpeedButton4);
        testsupport::typeText(w->DBEdit3, QStringLiteral("改"));
        QCOMPARE(save(), saved);
        QCOMPARE(w->DBEdit4->text(), shown[row]);
        QStringList cells = expected[row].split(u'|');
        cells[2] += u"改";
        expected[row] = cells.join(u'|');
        QCOMPARE(p.storedRows(columns), expected);
    }

    // A typed price stays as typed until it is saved, then shows as stored.
    choose(0);
    ProgramFixture::click(w->SpeedButton4);
    w->DBEdit4->setFocus();
    w->DBEdit4->selectAll();
    testsupport::typeText(w->DBEdit4, QStringLiteral("2e-6"));
    QCOMPARE(w->DBEdit4->text(), QStringLiteral("2e-6"));
    QCOMPARE(w->DBEdit4->cursorPosition(), 4);
    QCOMPARE(save(), saved);
    QCOMPARE(w->DBEdit4->text(), QStringLiteral("0.000002"));
    QCOMPARE(p.storedRows(QStringLiteral("RA004")).value(0).toDouble(), 2e-6);

    // Delete finds the row by the price as the table gave it back.
    ProgramFixture::click(w->SpeedButton2);
    QCOMPARE(p.storedRows(), QStringList{QStringLiteral("0002")});
    QCOMPARE(w->DBEdit4->text(), shown[1]);
}

void TestGridView::cutTextShowsWholeInTooltip()
{
    const QString longName = QStringLiteral("台北到高雄的夜間快遞專線");
    const QString twoLines = QStringLiteral("第一行\n第二行");
    START_PROGRAM(
        p, Backend::Sqlite,
        testsupport::insertRows({
            {.serial = "0001", .code = "T1", .name = longName, .price = "1", .remark = twoLines},
            {.serial = "0002", .code = "T2", .name = "短", .price = "2", .remark = "短"},
        }));
    controls::DBGrid* grid = p.w()->DBGrid1;
    const QAbstractItemModel* model = grid->model();
    constexpr int name = 2;
    constexpr int remark = 4;

    // Too wide for its column: cut with "…", whole in the tooltip.
    const QString cutName = grid->shownText(model->index(0, name));
    QVERIFY2(cutName.endsWith(u'…') && longName.startsWith(cutName.chopped(1)),
             qPrintable(cutName));
    QCOMPARE(toolTipOver(grid, 0, name), longName);
    // A second line is never drawn over the first: the first line shows, and "…" says there
    // is more.
    QCOMPARE(grid->shownText(model->index(0, remark)), QStringLiteral("第一行…"));
    QCOMPARE(toolTipOver(grid, 0, remark), twoLines);
    // What shows whole has no tooltip.
    QCOMPARE(grid->shownText(model->index(1, name)), QStringLiteral("短"));
    QCOMPARE(toolTipOver(grid, 1, name), QString());
    QCOMPARE(toolTipOver(grid, 1, remark), QString());

    // Made wide enough, the name shows whole.
    grid->horizontalHeader()->resizeSection(name, 400);
    QCOMPARE(grid->shownText(model->index(0, name)), longName);
    QCOMPARE(toolTipOver(grid, 0, name), QString());
}

void TestGridView::windowUsesItsRoom()
{
    START_PROGRAM(p, Backend::Sqlite, serialRows(3));
    TFKXTRM* w = p.w();
    const QSize design = w->size();
    QCOMPARE(w->frameGeometry().size(), QSize(663, 549));
    const auto place = [w] {
        return QList<QRect>{w->PageControl1->geometry(), w->DBMemo1->geometry()};
    };
    const QList<QRect> designPlace{QRect(5, 10, 646, 443), QRect(130, 142, 476, 114)};
    QCOMPARE(place(), designPlace);

    // Larger, the page control, its grid and the remark take the room; the other editors and
    // the toolbar stay as they are.
    const auto checkGrown = [&](QSize by) {
        QCOMPARE(place(), (QList<QRect>{designPlace[0].adjusted(0, 0, by.width(), by.height()),
                                        designPlace[1].adjusted(0, 0, by.width(), by.height())}));
        QCOMPARE(w->DBEdit3->geometry(), QRect(129, 86, 167, 28));
        QCOMPARE(w->SpeedButton5->geometry(), QRect(603, 0, 38, 41));
        QVERIFY(w->DBGrid1->width() >= w->PageControl1->width() - 10);
        QVERIFY(w->DBGrid1->height() >= w->PageControl1->height() - 60);
    };
    w->resize(1366, 740);
    QTRY_COMPARE(w->size(), QSize(1366, 740));
    checkGrown(QSize(1366, 740) - design);
    w->showMaximized();
    const QSize screen = w->screen()->availableGeometry().size();
    QTRY_COMPARE(w->frameGeometry().size(), screen);
    checkGrown(w->size() - design);
    w->showNormal();
    w->resize(design);
    QTRY_COMPARE(place(), designPlace);

    // Never so small that part of the toolbar is hidden.
    w->resize(300, 100);
    QTRY_VERIFY(w->width() < design.width());
    QVERIFY(w->width() >= w->SpeedButton5->geometry().right() + 1);
    QVERIFY(w->height() > w->Panel1->height() + w->StatusBar1->height());
    QVERIFY(w->PageControl1->isVisible());
}

void TestGridView::columnWidthsKeptOverRestart()
{
    const PrivateHome& home = *m_home;
    const QString file = forms::columnWidthsFile();
    QVERIFY2(file.startsWith(home.path()), qPrintable(file));
    QList<int> widths;
    {
        START_PROGRAM(p, Backend::Sqlite, serialRows(3));
        controls::DBGrid* grid = p.w()->DBGrid1;
        QHeaderView* titles = grid->horizontalHeader();
        QCOMPARE(grid->columnWidth(2), 70);
        // Widths the program sets are not the clerk's: nothing is kept for them.
        titles->resizeSection(1, 90);
        QVERIFY(!QFile::exists(file));
        // The clerk drags the right edge of the name's title 60 pixels further.
        QVERIFY(QTest::qWaitForWindowExposed(p.w()));
        const int edge = titles->sectionViewportPosition(2) + titles->sectionSize(2) - 1;
        const int middle = titles->height() / 2;
        QWidget* bar = titles->viewport();
        QTest::mousePress(bar, Qt::LeftButton, {}, QPoint(edge, middle));
        QTest::mouseMove(bar, QPoint(edge + 30, middle));
        QTest::mouseMove(bar, QPoint(edge + 60, middle));
        QTest::mouseRelease(bar, Qt::LeftButton, {}, QPoint(edge + 60, middle));
        QCOMPARE(grid->columnWidth(2), 130);
        QTRY_VERIFY(QFile::exists(file));
        QVERIFY(!db::othersCanRead(file));
        for (int c = 0; c < titles->count(); ++c)
            widths << grid->columnWidth(c);
    }
    {
        // The next start shows them.
        START_PROGRAM(p, Backend::Sqlite, serialRows(3));
        controls::DBGrid* grid = p.w()->DBGrid1;
        QList<int> restored;
        for (int c = 0; c < grid->horizontalHeader()->count(); ++c)
            restored << grid->columnWidth(c);
        QCOMPARE(restored, widths);
    }

    // A file that is not ours, or widths beyond reason, leave the columns as designed or
    // within what a column can be.
    const QList<QPair<QByteArray, QList<int>>> files{
        {"not json", {50, 70, 70, 70}},
        {R"({"columnWidths": {"RA002": "wide", "RA003": 2.5, "RA004": -4}})", {50, 70, 70, 70}},
        {R"({"columnWidths": {"RA001": 99999, "RA002": 1}})", {4000, -1, 70, 70}},
    };
    for (const auto& [content, expected] : files) {
        home.writeSettings(content, file);
        START_PROGRAM(p, Backend::Sqlite, {});
        controls::DBGrid* grid = p.w()->DBGrid1;
        for (int c = 0; c < expected.size(); ++c) {
            const int width =
                expected[c] >= 0 ? expected[c] : grid->horizontalHeader()->minimumSectionSize();
            QVERIFY2(grid->columnWidth(c) == width,
                     qPrintable(QStringLiteral("%1: column %2 is %3")
                                    .arg(QString::fromUtf8(content))
                                    .arg(c)
                                    .arg(grid->columnWidth(c))));
        }
    }
}

void TestGridView::moveKeys_data()
{
    // Where the keyboard is while the keys are pressed.
    QTest::addColumn<QString>("focus");
    QTest::newRow("grid") << "DBGrid1";
    QTest::newRow("detail page, code") << "DBEdit2";
    QTest::newRow("detail page, price") << "DBEdit4";
    QTest::newRow("detail page, remark") << "DBMemo1";
    QTest::newRow("toolbar") << "Panel1";
}

void TestGridView::moveKeys()
{
    QFETCH(QString, focus);
    START_PROGRAM(p, Backend::Sqlite, serialRows(4));
    TFKXTRM* w = p.w();
    if (focus != QStringLiteral("DBGrid1") && focus != QStringLiteral("Panel1"))
        w->PageControl1->setCurrentWidget(w->TabSheet1);
    auto* target = w->findChild<QWidget*>(focus);
    QVERIFY(target);
    target->setFocus();
    QTRY_COMPARE(QApplication::focusWidget(), target);

    const QList<QPair<QKeyCombination, QString>> steps{
        {Qt::CTRL | Qt::Key_PageDown, "0002"}, {Qt::CTRL | Qt::Key_End, "0004"},
        {Qt::CTRL | Qt::Key_PageDown, "0004"}, {Qt::CTRL | Qt::Key_PageUp, "0003"},
        {Qt::CTRL | Qt::Key_Home, "0001"},     {Qt::CTRL | Qt::Key_PageUp, "0001"},
    };
    for (const auto& [key, serial] : steps) {
        QTest::keyClick(target, key.key(), key.keyboardModifiers());
        QCOMPARE(currentSerial(p), serial);
        QCOMPARE(QApplication::focusWidget(), target);
    }
    // The grid and the detail page show the row the keys reached.
    QTest::keyClick(target, Qt::Key_End, Qt::ControlModifier);
    QCOMPARE(w->DBEdit1->text(), QStringLiteral("0004"));
    QCOMPARE(w->DBGrid1->currentIndex().row(), 3);
}

void TestGridView::editorsKeepTheirKeysWhileTyping()
{
    START_PROGRAM(p, Backend::Sqlite, serialRows(3));
    TFKXTRM* w = p.w();
    p.click(w->SpeedButton4);
    QCOMPARE(p.list()->state(), db::RecordList::State::Edit);
    w->DBEdit3->setFocus();
    QTRY_COMPARE(QApplication::focusWidget(), w->DBEdit3);
    testsupport::typeText(w->DBEdit3, QStringLiteral("改"));
    // No move key moves the row being typed, nor loses what was typed.
    for (const Qt::Key key : {Qt::Key_Home, Qt::Key_End, Qt::Key_PageUp, Qt::Key_PageDown}) {
        QTest::keyClick(w->DBEdit3, key, Qt::ControlModifier);
        QCOMPARE(p.list()->state(), db::RecordList::State::Edit);
        QCOMPARE(currentSerial(p), QStringLiteral("0001"));
        QCOMPARE(w->DBEdit3->text(), QStringLiteral("名稱1改"));
    }
    // In the remark, Ctrl+Home and Ctrl+End go to the start and the end of its text.
    w->DBMemo1->setFocus();
    QTest::keyClick(w->DBMemo1, Qt::Key_Return);
    testsupport::typeText(w->DBMemo1, QStringLiteral("第二行"));
    QTest::keyClick(w->DBMemo1, Qt::Key_Home, Qt::ControlModifier);
    QCOMPARE(w->DBMemo1->textCursor().position(), 0);
    QTest::keyClick(w->DBMemo1, Qt::Key_End, Qt::ControlModifier);
    QCOMPARE(w->DBMemo1->textCursor().position(), w->DBMemo1->toPlainText().size());
    QCOMPARE(currentSerial(p), QStringLiteral("0001"));
    QCOMPARE(p.list()->state(), db::RecordList::State::Edit);
}

void TestGridView::focusAfterSaveGoesOn()
{
    START_PROGRAM(p, Backend::Sqlite, serialRows(3));
    TFKXTRM* w = p.w();
    MessageBoxCatcher catcher;
    // On the detail page the first editor has the keyboard, and the list's keys go on from it.
    p.click(w->SpeedButton4);
    p.click(w->SpeedButton6);
    QCOMPARE(catcher.boxes.size(), 1);
    w->activateWindow();
    QTRY_COMPARE(QApplication::focusWidget(), w->DBEdit2);
    QTest::keyClick(w->DBEdit2, Qt::Key_PageDown, Qt::ControlModifier);
    QCOMPARE(currentSerial(p), QStringLiteral("0002"));
    // On the browse page the grid has it.
    p.click(w->SpeedButton4);
    w->showBrowsePage();
    p.click(w->SpeedButton6);
    QCOMPARE(catcher.boxes.size(), 2);
    w->activateWindow();
    QTRY_COMPARE(QApplication::focusWidget(), w->DBGrid1);
    QTest::keyClick(w->DBGrid1, Qt::Key_Down);
    QCOMPARE(currentSerial(p), QStringLiteral("0003"));
}

QTEST_MAIN(TestGridView)
#include "tst_gridview.moc"
