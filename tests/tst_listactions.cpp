#include "commands/ListExport.h"
#include "forms/ListActions.h"
#include "tests/support/MessageBoxCatcher.h"
#include "tests/support/ProgramFixture.h"

#include <QAction>
#include <QClipboard>
#include <QFileDialog>
#include <QTemporaryDir>
#include <QInputDialog>
#include <QTimer>

using testsupport::Backend;
using testsupport::MessageBoxCatcher;
using testsupport::ProgramFixture;

namespace {

const QString refusal =
    QStringLiteral("維護視窗正在新增或修改資料，請先存檔或取消，再執行這個命令.");

// Types `text` into the find dialog the next key opens and confirms it, as the user does.
void answerFindDialog(const QString& text)
{
    QTimer::singleShot(0, [text] {
        auto* dialog = qobject_cast<QInputDialog*>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        dialog->setTextValue(text);
        dialog->accept();
    });
}

QString currentSerial(const ProgramFixture& p)
{
    return p.list()->fieldText(QStringLiteral("RA001"));
}

} // namespace

/// Copy, find and refresh of the maintenance window's list, driven by their keys.
class TestListActions : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { shell::initialiseApplication(); }
    void refreshShowsOtherUsersRows_data() { testsupport::addBackendRows(); }
    void refreshShowsOtherUsersRows();
    void findWrapsAndSearchesEveryColumn_data();
    void findWrapsAndSearchesEveryColumn();
    void copyGivesATable();
    void exportWritesCsv();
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
        {QStringLiteral("INSERT INTO KXTRA VALUES ('0000', 'T00', '新竹貨運', 1, NULL)"),
         QStringLiteral("INSERT INTO KXTRA VALUES ('0004', 'T04', '嘉義貨運', 2, NULL)")}));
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
    answerFindDialog(text);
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
    rows << QStringLiteral("INSERT INTO KXTRA VALUES ('0004', 'T04', '\"引號\"', 1, "
                           "'第一行' || char(10) || '第二\t欄')");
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
    rows << QStringLiteral("INSERT INTO KXTRA VALUES ('0004', NULL, '\"引號\",逗號', 1, "
                           "'第一行' || char(10) || '第二行 😀')")
         << QStringLiteral("INSERT INTO KXTRA VALUES ('0005', '=1+1', NULL, NULL, NULL)");
    START_PROGRAM(p, Backend::Sqlite, rows);
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("價差.csv"));

    QTimer::singleShot(0, [path] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        dialog->selectFile(path);
        // Save, as the dialog's own button does.
        QMetaObject::invokeMethod(dialog, "accept");
    });
    QTest::keyClick(p.w(), Qt::Key_E, Qt::ControlModifier);
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(),
             QStringLiteral("\uFEFF序號,運輸代號,運輸名稱,單價差額,備註\r\n"
                            "0001,T01,台北快運,12.5,第一筆\r\n"
                            "0002,T02,高雄貨運,-3,\r\n"
                            "0003,T03,台中物流,0.25,\r\n"
                            "0004,,\"\"\"引號\"\",逗號\",1,\"第一行\n第二行 😀\"\r\n"
                            "0005,=1+1,,,\r\n")
                 .toUtf8());
    QCOMPARE(QDir(folder.path()).entryList(QDir::Files), QStringList{QStringLiteral("價差.csv")});

    // A file that cannot be written is reported, and nothing is left of it.
    const QString nowhere = folder.filePath(QStringLiteral("missing/價差.csv"));
    const commands::Outcome failed =
        commands::exportCsv(*p.list(), {QStringLiteral("序號")}, nowhere);
    QVERIFY(!failed.ok);
    QVERIFY2(failed.error.startsWith(QStringLiteral("無法寫入檔案")), qPrintable(failed.error));
    QVERIFY(!QFile::exists(nowhere));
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
        // The editor in focus keeps Ctrl+F to itself; the menu's command says why it waits.
        {"find",
         [&] {
             p.w()->listActions->findAction->trigger();
         }},
        {"find next",
         [&] {
             QTest::keyClick(p.w(), Qt::Key_F3);
         }},
        {"export",
         [&] {
             QTest::keyClick(p.w(), Qt::Key_E, Qt::ControlModifier);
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
