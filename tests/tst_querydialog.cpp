#include "controls/DBEdit.h"
#include "controls/DBLookupComboBox.h"
#include "forms/ApplicationTitle.h"
#include "tests/support/MessageBoxCatcher.h"
#include "tests/support/ProgramFixture.h"
#include "tests/support/Typing.h"

#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QRadioButton>

using testsupport::Backend;
using testsupport::MessageBoxCatcher;
using testsupport::ProgramFixture;

namespace {

const QStringList fixtureRows = testsupport::insertRows({
    {.serial = "0001", .code = "T01", .name = "台北快運", .price = "12.5", .remark = "冷藏"},
    {.serial = "0002", .code = "T02", .name = "高雄貨運", .price = "-3"},
    {.serial = "0003", .code = "K10", .name = "台中物流", .price = "0.25", .remark = "年度折扣價"},
    {.serial = "0004", .code = "K11", .name = "台北貨運", .price = "100", .remark = "O'Brien"},
    {.serial = "0005", .code = "T_1", .name = "新竹快遞", .price = "7", .remark = "a_b"},
});

void openQuery(ProgramFixture& p)
{
    ProgramFixture::click(p.w()->SpeedButton3);
    QVERIFY(FKXTRM02);
    QVERIFY(FKXTRM02->isVisible());
}

void chooseOperator(QComboBox* box, const QString& op)
{
    box->setCurrentIndex(box->findText(op));
}

void chooseField(const QString& code)
{
    QComboBox* chooser = FKXTRM02->DBLookupComboBox1;
    chooser->setCurrentIndex(-1);
    for (int i = 0; i < chooser->count(); ++i) {
        if (!code.isEmpty() && chooser->itemText(i).startsWith(code)) {
            chooser->setCurrentIndex(i);
            return;
        }
    }
}

QStringList shownSerials(const ProgramFixture& p)
{
    QStringList serials;
    for (qsizetype r = 0; r < p.list()->rowCount(); ++r)
        serials << p.list()->text(r, 0);
    serials.sort();
    return serials;
}

// States one condition the way the user does: general page when `column` is RA001 and
// `general` is set, else the advanced page's Add condition.
void stateCondition(bool general, const QString& column, const QString& op, const QString& value)
{
    if (general) {
        FKXTRM02->PageControl1->setCurrentWidget(FKXTRM02->TabSheet1);
        chooseOperator(FKXTRM02->ComboBox1, op);
        testsupport::typeText(FKXTRM02->Edit1, value);
    } else {
        FKXTRM02->PageControl1->setCurrentWidget(FKXTRM02->TabSheet2);
        chooseField(column);
        chooseOperator(FKXTRM02->ComboBox2, op);
        testsupport::typeText(FKXTRM02->Edit2, value);
        ProgramFixture::click(FKXTRM02->SpeedButton3);
    }
}

} // namespace

class TestQueryDialog : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { shell::initialiseApplication(); }
    void dialogContents();
    void cancelKeepsEntries();
    void appliedQueryDiscardsDialog();
    void emptyDictionaryLeavesChooserEmpty();
    void conditions_data();
    void conditions();
    void edgeCases_data();
    void edgeCases();
    void injectionShapedValues_data();
    void injectionShapedValues();
    void refusalNamesWhatIsWrong_data();
    void refusalNamesWhatIsWrong();
    void enterAndEscape_data();
    void enterAndEscape();
    void unknownFieldCodeRunsNothing();
    void refusedWhileAdding();
    void serverRefusalKeepsDialog();
};

void TestQueryDialog::dialogContents()
{
    START_PROGRAM(p, Backend::Sqlite, fixtureRows);
    openQuery(p);
    TFKXTRM02* d = FKXTRM02;
    QCOMPARE(d->windowTitle(), QStringLiteral("FKXTRM02"));
    QCOMPARE(d->frameGeometry().size(), QSize(420, 413));
    QCOMPARE(d->PageControl1->tabText(0), QStringLiteral("一般選項"));
    QCOMPARE(d->PageControl1->tabText(1), QStringLiteral("進階設定"));
    QCOMPARE(d->PageControl1->currentWidget(), d->TabSheet1);
    QCOMPARE(d->SpeedButton5->text(), QStringLiteral("&x離開"));
    QCOMPARE(d->SpeedButton2->text(), QStringLiteral("清除(&C)"));
    QCOMPARE(d->SpeedButton3->text(), QStringLiteral("加入(&A)"));
    QCOMPARE(d->GroupBox1->title(), QStringLiteral("條件關係"));
    QVERIFY(d->RadioButton1->isChecked());
    QVERIFY(!d->ComboBox1->isEditable() && !d->ComboBox2->isEditable());
    QStringList items1, items2;
    for (int i = 0; i < d->ComboBox1->count(); ++i)
        items1 << d->ComboBox1->itemText(i);
    for (int i = 0; i < d->ComboBox2->count(); ++i)
        items2 << d->ComboBox2->itemText(i);
    const QStringList ops{"=", ">=", "<=", ">", "<", "<>", "LIKE"};
    QCOMPARE(items1, ops);
    QCOMPARE(items2, ops + QStringList{QString()});
    QCOMPARE(d->ComboBox1->currentText(), QString());
    QCOMPARE(d->DBLookupComboBox1->currentText(), QString());
    QCOMPARE(d->DBLookupComboBox1->count(), 5);
    // The maintenance window stays usable beside the dialog.
    QVERIFY(!QApplication::activeModalWidget());
    ProgramFixture::click(p.w()->DBNavigator1->button(controls::DBNavigator::Button::Next));
    QCOMPARE(p.list()->currentRow(), 1);
}

void TestQueryDialog::cancelKeepsEntries()
{
    START_PROGRAM(p, Backend::Sqlite, fixtureRows);
    openQuery(p);
    TFKXTRM02* first = FKXTRM02;
    stateCondition(false, QStringLiteral("RA002"), QStringLiteral("="), QStringLiteral("T02"));
    testsupport::typeText(FKXTRM02->Edit1, QStringLiteral("typed"));
    ProgramFixture::click(FKXTRM02->SpeedButton4);
    QVERIFY(!first->isVisible());
    openQuery(p);
    QCOMPARE(FKXTRM02, first);
    QCOMPARE(FKXTRM02->PageControl1->currentWidget(), FKXTRM02->TabSheet2);
    QCOMPARE(FKXTRM02->Memo1->toPlainText(), QStringLiteral("RA002 = T02"));
    QCOMPARE(FKXTRM02->Edit1->text(), QStringLiteral("typed"));
    QCOMPARE(FKXTRM02->Edit2->text(), QStringLiteral("T02"));
    // The leave button and the close box hide it the same way.
    ProgramFixture::click(FKXTRM02->SpeedButton5);
    QVERIFY(!first->isVisible());
    openQuery(p);
    FKXTRM02->close();
    QVERIFY(!first->isVisible());
    openQuery(p);
    QCOMPARE(FKXTRM02, first);
    QCOMPARE(FKXTRM02->condition().conditionText, QStringLiteral("RA002 = T02"));
}

void TestQueryDialog::appliedQueryDiscardsDialog()
{
    START_PROGRAM(p, Backend::Sqlite, fixtureRows);
    p.w()->PageControl1->setCurrentWidget(p.w()->TabSheet1);
    openQuery(p);
    QPointer<TFKXTRM02> first = FKXTRM02;
    stateCondition(false, QStringLiteral("RA002"), QStringLiteral("="), QStringLiteral("T02"));
    ProgramFixture::click(FKXTRM02->SpeedButton1);
    QTRY_VERIFY(first.isNull());
    QCOMPARE(shownSerials(p), QStringList{"0002"});
    QCOMPARE(p.w()->PageControl1->currentWidget(), p.w()->TabSheet2);
    QCOMPARE(p.w()->focusWidget(), p.w()->DBGrid1);
    openQuery(p);
    QCOMPARE(FKXTRM02->PageControl1->currentWidget(), FKXTRM02->TabSheet1);
    QVERIFY(FKXTRM02->Memo1->toPlainText().isEmpty());
    QVERIFY(FKXTRM02->Edit2->text().isEmpty());
    QVERIFY(FKXTRM02->ComboBox2->currentText().isEmpty());
    QVERIFY(FKXTRM02->condition().isEmpty());
    QVERIFY(FKXTRM02->RadioButton1->isChecked());
    QCOMPARE(FKXTRM02->DBLookupComboBox1->count(), 5);
}

void TestQueryDialog::emptyDictionaryLeavesChooserEmpty()
{
    START_PROGRAM(p, Backend::Sqlite, fixtureRows);
    QVERIFY(testsupport::execSql(p.dbs.system(),
                                 {QStringLiteral("DELETE FROM ADMMD WHERE MD001 = 'KXTRA'")}));
    // The next Query after an applied one opens the field list anew.
    openQuery(p);
    stateCondition(true, {}, QStringLiteral("="), QStringLiteral("0001"));
    MessageBoxCatcher catcher;
    ProgramFixture::click(FKXTRM02->SpeedButton1);
    QTRY_VERIFY(!FKXTRM02);
    openQuery(p);
    QCOMPARE(FKXTRM02->DBLookupComboBox1->count(), 0);
    QVERIFY(FKXTRM02->DBLookupComboBox1->currentText().isEmpty());
}

void TestQueryDialog::conditions_data()
{
    QTest::addColumn<Backend>("backend");
    QTest::addColumn<bool>("general");
    QTest::addColumn<QString>("column");
    QTest::addColumn<QString>("op");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QStringList>("shown");
    for (const auto& [name, backend] : testsupport::availableBackends()) {
        auto row = [&](const char* label) -> QTestData& {
            return QTest::newRow(name + ' ' + label);
        };
        row("=") << backend << true << "RA001"
                 << "="
                 << "0003" << QStringList{"0003"};
        row(">=") << backend << true << "RA001"
                  << ">="
                  << "0004" << QStringList{"0004", "0005"};
        row("<=") << backend << true << "RA001"
                  << "<="
                  << "0002" << QStringList{"0001", "0002"};
        row(">") << backend << true << "RA001"
                 << ">"
                 << " 0004 " << QStringList{"0005"};
        row("<") << backend << true << "RA001"
                 << "<"
                 << "0002" << QStringList{"0001"};
        row("<>") << backend << true << "RA001"
                  << "<>"
                  << "0003" << QStringList{"0001", "0002", "0004", "0005"};
        row("LIKE") << backend << true << "RA001"
                    << "LIKE"
                    << "%3" << QStringList{"0003"};
        row("code =") << backend << false << "RA002"
                      << "="
                      << "T02" << QStringList{"0002"};
        row("name LIKE") << backend << false << "RA003"
                         << "LIKE"
                         << "台北%" << QStringList{"0001", "0004"};
        row("code LIKE _") << backend << false << "RA002"
                           << "LIKE"
                           << "T_1" << QStringList{"0001", "0005"};
        row("remark LIKE %") << backend << false << "RA005"
                             << "LIKE"
                             << "%折扣%" << QStringList{"0003"};
        row("remark quote") << backend << false << "RA005"
                            << "="
                            << "O'Brien" << QStringList{"0004"};
        row("price >") << backend << false << "RA004"
                       << ">"
                       << "10" << QStringList{"0001", "0004"};
        row("price =") << backend << false << "RA004"
                       << "="
                       << "-3" << QStringList{"0002"};
    }
}

void TestQueryDialog::conditions()
{
    QFETCH(Backend, backend);
    QFETCH(bool, general);
    QFETCH(QString, column);
    QFETCH(QString, op);
    QFETCH(QString, value);
    START_PROGRAM(p, backend, fixtureRows);
    openQuery(p);
    stateCondition(general, column, op, value);
    MessageBoxCatcher catcher;
    ProgramFixture::click(FKXTRM02->SpeedButton1);
    QTRY_VERIFY2(!FKXTRM02, qPrintable(catcher.boxes.value(0).text));
    QTEST(shownSerials(p), "shown");
    QCOMPARE(p.w()->DBGrid1->model()->rowCount(), p.list()->rowCount());
    if (general) {
        QCOMPARE(catcher.boxes.size(), 1);
        QCOMPARE(catcher.boxes[0].text, QStringLiteral("RA001 %1 '%2'").arg(op, value.trimmed()));
        QCOMPARE(catcher.boxes[0].icon, QMessageBox::NoIcon);
    } else {
        QVERIFY(catcher.boxes.isEmpty());
    }
    QCOMPARE(p.storedRows().size(), 5);
}

void TestQueryDialog::edgeCases_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<QStringList>("boxes"); // texts of the message boxes, in order
    QTest::addColumn<bool>("discarded");
    QTest::addColumn<QStringList>("shown");
    const QStringList all{"0001", "0002", "0003", "0004", "0005"};
    QTest::newRow("nothing entered") << "ok" << QStringList() << false << all;
    QTest::newRow("general beside added")
        << "add:RA002:=:T02 general:=:0003 ok" << QStringList{"RA001 = '0003'"} << true
        << QStringList{"0003"};
    QTest::newRow("only operator on general")
        << "add:RA002:=:T02 general:=: ok" << QStringList() << true << QStringList{"0002"};
    QTest::newRow("add, clear, ok")
        << "add:RA002:=:T02 clear ok" << QStringList() << true << QStringList{"0002"};
    QTest::newRow("nothing chosen") << "add::=:T02 ok" << QStringList{"!"} << false << all;
    QTest::newRow("empty operator") << "add:RA002::T02 ok" << QStringList{"!"} << false << all;
    QTest::newRow("second ok replaces") << "add:RA003:LIKE:台北% ok query add:RA002:=:T02 ok"
                                        << QStringList() << true << QStringList{"0002"};
}

void TestQueryDialog::edgeCases()
{
    QFETCH(QString, script);
    START_PROGRAM(p, Backend::Sqlite, fixtureRows);
    openQuery(p);
    MessageBoxCatcher catcher;
    for (const QString& step : script.split(u' ')) {
        const QStringList parts = step.split(u':');
        if (parts[0] == QStringLiteral("add"))
            stateCondition(false, parts[1], parts[2], parts[3]);
        else if (parts[0] == QStringLiteral("general"))
            stateCondition(true, {}, parts[1], parts[2]);
        else if (parts[0] == QStringLiteral("clear"))
            ProgramFixture::click(FKXTRM02->SpeedButton2);
        else if (parts[0] == QStringLiteral("query"))
            openQuery(p);
        else
            ProgramFixture::click(FKXTRM02->SpeedButton1);
        QApplication::processEvents();
    }
    QFETCH(QStringList, boxes);
    QCOMPARE(catcher.boxes.size(), boxes.size());
    for (int i = 0; i < boxes.size(); ++i) {
        if (boxes[i] == QStringLiteral("!"))
            QCOMPARE(catcher.boxes[i].icon, QMessageBox::Critical);
        else
            QCOMPARE(catcher.boxes[i].text, boxes[i]);
    }
    QFETCH(bool, discarded);
    if (discarded)
        QTRY_VERIFY(!FKXTRM02);
    else
        QVERIFY(FKXTRM02 && FKXTRM02->isVisible());
    QTEST(shownSerials(p), "shown");
}

void TestQueryDialog::injectionShapedValues_data()
{
    QTest::addColumn<Backend>("backend");
    QTest::addColumn<QString>("value");
    for (const auto& [name, backend] : testsupport::availableBackends()) {
        QTest::newRow(name + " or") << backend << "' OR '1'='1";
        QTest::newRow(name + " delete") << backend << "'; DELETE FROM KXTRA; --";
        QTest::newRow(name + " quotes") << backend << "\"RA002\"";
    }
}

void TestQueryDialog::injectionShapedValues()
{
    QFETCH(Backend, backend);
    QFETCH(QString, value);
    START_PROGRAM(p, backend, fixtureRows);
    openQuery(p);
    stateCondition(false, QStringLiteral("RA002"), QStringLiteral("="), value);
    MessageBoxCatcher catcher;
    ProgramFixture::click(FKXTRM02->SpeedButton1);
    QTRY_VERIFY(!FKXTRM02);
    QCOMPARE(p.list()->rowCount(), 0);
    QCOMPARE(p.storedRows().size(), 5);
}

void TestQueryDialog::refusalNamesWhatIsWrong_data()
{
    QTest::addColumn<QString>("column");
    QTest::addColumn<QString>("op");
    QTest::addColumn<QString>("refusal");
    const QString field = QStringLiteral("欄位 \"\" 必須是 RA001 到 RA005 之一");
    const QString op = QStringLiteral("運算子 \"\" 必須是 =、>=、<=、>、<、<> 或 LIKE");
    const QString head = QStringLiteral("查詢條件無效：");
    QTest::newRow("no field") << ""
                              << "=" << head + field + u'.';
    QTest::newRow("no operator") << "RA002"
                                 << "" << head + op + u'.';
    QTest::newRow("neither") << ""
                             << "" << head + field + QStringLiteral("，") + op + u'.';
}

void TestQueryDialog::refusalNamesWhatIsWrong()
{
    QFETCH(QString, column);
    QFETCH(QString, op);
    START_PROGRAM(p, Backend::Sqlite, fixtureRows);
    openQuery(p);
    stateCondition(false, column, op, QStringLiteral("T02"));
    MessageBoxCatcher catcher;
    ProgramFixture::click(FKXTRM02->SpeedButton1);
    QCOMPARE(catcher.boxes.size(), 1);
    QCOMPARE(catcher.boxes[0].icon, QMessageBox::Critical);
    QTEST(catcher.boxes[0].text, "refusal");
    QVERIFY(FKXTRM02 && FKXTRM02->isVisible());
    QCOMPARE(p.list()->rowCount(), 5);
}

void TestQueryDialog::enterAndEscape_data()
{
    QTest::addColumn<QString>("script"); // steps as in edgeCases, before the key
    QTest::addColumn<QString>("target"); // the control that has the focus
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("outcome"); // applied, refused, open or hidden
    QTest::addColumn<QStringList>("shown");
    const QStringList all{"0001", "0002", "0003", "0004", "0005"};
    const int enter = Qt::Key_Return;
    const int escape = Qt::Key_Escape;
    QTest::newRow("Enter in the serial") << "general:=:0003"
                                         << "Edit1" << enter << "applied" << QStringList{"0003"};
    QTest::newRow("keypad Enter in the value")
        << "add:RA002:=:T02"
        << "Edit2" << int(Qt::Key_Enter) << "applied" << QStringList{"0002"};
    QTest::newRow("Enter with nothing stated") << ""
                                               << "Edit2" << enter << "open" << all;
    QTest::newRow("Enter, nothing chosen") << "add::=:T02"
                                           << "Edit2" << enter << "refused" << all;
    QTest::newRow("Enter in the memo") << "add:RA002:=:T02"
                                       << "Memo1" << enter << "open" << all;
    QTest::newRow("Enter in the operator box") << "general:=:0003"
                                               << "ComboBox1" << enter << "open" << all;
    QTest::newRow("Escape in the serial") << "general:=:0003"
                                          << "Edit1" << escape << "hidden" << all;
    QTest::newRow("Escape in the value") << "add:RA002:=:T02"
                                         << "Edit2" << escape << "hidden" << all;
    QTest::newRow("Escape in the operator box") << "add:RA002:=:T02"
                                                << "ComboBox2" << escape << "hidden" << all;
    QTest::newRow("Escape in the memo") << "add:RA002:=:T02"
                                        << "Memo1" << escape << "hidden" << all;
}

void TestQueryDialog::enterAndEscape()
{
    QFETCH(QString, script);
    QFETCH(QString, target);
    QFETCH(int, key);
    QFETCH(QString, outcome);
    START_PROGRAM(p, Backend::Sqlite, fixtureRows);
    openQuery(p);
    QPointer<TFKXTRM02> dialog = FKXTRM02;
    // The click that opened it leaves the maintenance window active here; a user's window
    // manager activates the dialog.
    dialog->activateWindow();
    QTRY_COMPARE(QApplication::activeWindow(), dialog.data());
    for (const QString& step : script.split(u' ', Qt::SkipEmptyParts)) {
        const QStringList parts = step.split(u':');
        if (parts[0] == QStringLiteral("general"))
            stateCondition(true, {}, parts[1], parts[2]);
        else
            stateCondition(false, parts[1], parts[2], parts[3]);
    }
    const QString edit1 = dialog->Edit1->text();
    const QString edit2 = dialog->Edit2->text();
    const QString memo = dialog->Memo1->toPlainText();
    dialog->Memo1->moveCursor(QTextCursor::End);
    auto* control = dialog->findChild<QWidget*>(target);
    control->setFocus();
    QCOMPARE(QApplication::focusWidget(), control);

    MessageBoxCatcher catcher;
    QTest::keyClick(control, Qt::Key(key));
    QApplication::processEvents();
    if (outcome == QStringLiteral("applied")) {
        QTRY_VERIFY(dialog.isNull());
        QTRY_COMPARE(QApplication::focusWidget(), p.w()->DBGrid1);
    } else {
        QVERIFY(dialog);
        QCOMPARE(dialog->isVisible(), outcome != QStringLiteral("hidden"));
        QCOMPARE(catcher.boxes.size(), outcome == QStringLiteral("refused") ? 1 : 0);
        // Nothing typed is lost; Enter in the memo only starts a new line.
        QCOMPARE(dialog->Edit1->text(), edit1);
        QCOMPARE(dialog->Edit2->text(), edit2);
        const bool newLine = target == QStringLiteral("Memo1") && key == Qt::Key_Return;
        QCOMPARE(dialog->Memo1->toPlainText(), newLine ? memo + u'\n' : memo);
    }
    QTEST(shownSerials(p), "shown");
}

void TestQueryDialog::unknownFieldCodeRunsNothing()
{
    START_PROGRAM(p, Backend::Sqlite, fixtureRows);
    QVERIFY(testsupport::execSql(
        p.dbs.system(),
        {QStringLiteral("INSERT INTO ADMMD VALUES ('KXTRA', '1=1;', '壞欄位')"),
         QStringLiteral("INSERT INTO ADMMD VALUES ('KXTRA', 'RA009', '不存在')")}));
    // The dialog made at start-up read the old dictionary; an applied query makes a new one.
    openQuery(p);
    stateCondition(true, {}, QStringLiteral("LIKE"), QStringLiteral("%"));
    MessageBoxCatcher catcher;
    ProgramFixture::click(FKXTRM02->SpeedButton1);
    QTRY_VERIFY(!FKXTRM02);
    openQuery(p);
    for (const QString& code : {QStringLiteral("1=1;"), QStringLiteral("RA009")}) {
        catcher.boxes.clear();
        stateCondition(false, code, QStringLiteral("="), QStringLiteral("x"));
        ProgramFixture::click(FKXTRM02->SpeedButton1);
        QCOMPARE(catcher.boxes.size(), 1);
        QCOMPARE(catcher.boxes[0].icon, QMessageBox::Critical);
        QVERIFY2(catcher.boxes[0].text.contains(QStringLiteral("RA001")),
                 qPrintable(catcher.boxes[0].text));
        QVERIFY(FKXTRM02 && FKXTRM02->isVisible());
        QVERIFY(p.list()->isOpen());
        QCOMPARE(p.list()->rowCount(), 5);
    }
}

void TestQueryDialog::refusedWhileAdding()
{
    START_PROGRAM(p, Backend::Sqlite, fixtureRows);
    ProgramFixture::click(p.w()->SpeedButton1);
    testsupport::typeText(p.w()->DBEdit3, QStringLiteral("打字中"));
    FKXTRM02->show();
    stateCondition(true, {}, QStringLiteral("="), QStringLiteral("0001"));
    MessageBoxCatcher catcher;
    ProgramFixture::click(FKXTRM02->SpeedButton1);
    QCOMPARE(catcher.boxes.size(), 1);
    QCOMPARE(catcher.boxes[0].icon, QMessageBox::Critical);
    QVERIFY(FKXTRM02 && FKXTRM02->isVisible());
    QCOMPARE(p.list()->state(), db::RecordList::State::Insert);
    QCOMPARE(p.w()->DBEdit3->text(), QStringLiteral("打字中"));
    QCOMPARE(p.list()->rowCount(), 6);
}

void TestQueryDialog::serverRefusalKeepsDialog()
{
    if (!testsupport::postgresWanted())
        QSKIP("needs the PostgreSQL test server, which refuses LIKE on a number");
    START_PROGRAM(p, Backend::Postgres, fixtureRows);
    openQuery(p);
    stateCondition(false, QStringLiteral("RA004"), QStringLiteral("LIKE"), QStringLiteral("1%"));
    MessageBoxCatcher catcher;
    ProgramFixture::click(FKXTRM02->SpeedButton1);
    QCOMPARE(catcher.boxes.size(), 1);
    QCOMPARE(catcher.boxes[0].caption, forms::applicationTitle());
    QVERIFY(FKXTRM02 && FKXTRM02->isVisible());
    QCOMPARE(FKXTRM02->Memo1->toPlainText(), QStringLiteral("RA004 LIKE 1%"));
    QVERIFY(!p.list()->isOpen());
    QCOMPARE(p.w()->DBGrid1->model()->rowCount(), 0);
    QVERIFY(p.w()->DBEdit1->text().isEmpty());
    // A later OK that succeeds opens the list again.
    FKXTRM02->ComboBox2->setCurrentIndex(0);
    ProgramFixture::click(FKXTRM02->SpeedButton3);
    catcher.boxes.clear();
    FKXTRM02->Edit2->clear();
    testsupport::typeText(FKXTRM02->Edit2, QStringLiteral("7"));
    ProgramFixture::click(FKXTRM02->SpeedButton3);
    ProgramFixture::click(FKXTRM02->SpeedButton1);
    QTRY_VERIFY(!FKXTRM02);
    QCOMPARE(shownSerials(p), QStringList{"0005"});
}

QTEST_MAIN(TestQueryDialog)
#include "tst_querydialog.moc"
