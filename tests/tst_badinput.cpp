// Input that is wrong, odd or extreme, given where a user or an administrator gives it: the
// settings file, the editors of the maintenance window, the serials already in the table and
// the field dictionary. Each is either taken and kept exactly, or refused with a clear message
// that loses nothing.
#include "controls/DBEdit.h"
#include "controls/DBLookupComboBox.h"
#include "controls/DBMemo.h"
#include "forms/ApplicationTitle.h"
#include "shell/ConnectionSettings.h"
#include "shell/SettingsFile.h"
#include "tests/PrivateHome.h"
#include "tests/support/MessageBoxCatcher.h"
#include "tests/support/ProgramFixture.h"
#include "tests/support/Typing.h"

#include <QComboBox>
#include <QDirIterator>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QPlainTextEdit>

using testsupport::Backend;
using testsupport::MessageBoxCatcher;
using testsupport::ProgramFixture;
using Nav = controls::DBNavigator::Button;

namespace {

// The text of the box shown after a successful save; the tests tell success from refusal by
// comparing with it exactly.
const QString saved = QStringLiteral("儲存成功!!");

// The files under a folder, relative to it.
QStringList filesUnder(const QString& folder)
{
    // Hidden files are listed too, so a dot file made on the side shows up as well. The list is
    // sorted because QDirIterator promises no order, and badSettingsFile() compares two of these
    // lists for equality.
    QStringList files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << QDir(folder).relativeFilePath(it.next());
    files.sort();
    return files;
}

// Gives text to an editor as pasted or committed by an input method: all at once.
void commitText(QWidget* editor, const QString& text)
{
    // One event carries the whole text, while testsupport::typeText() sends one key press or
    // commit per character. A CR LF pair therefore reaches the editor together, as it would from
    // the clipboard.
    QInputMethodEvent event;
    event.setCommitString(text);
    QApplication::sendEvent(editor, &event);
}

// A column outside this map gives a null pointer, which oddFieldText() would use unchecked, so a
// new data row must name one of these four columns or the map must grow with it.
QWidget* editorFor(const TFKXTRM* w, const QString& column)
{
    const QMap<QString, QWidget*> editors{{QStringLiteral("RA002"), w->DBEdit2},
                                          {QStringLiteral("RA003"), w->DBEdit3},
                                          {QStringLiteral("RA004"), w->DBEdit4},
                                          {QStringLiteral("RA005"), w->DBMemo1}};
    return editors.value(column);
}

QString editorText(QWidget* editor)
{
    // The memo is the one plain text editor among those editorFor() returns. The others are cast
    // to QLineEdit without a check, so this must not be called with any other kind of widget.
    if (auto* memo = qobject_cast<QPlainTextEdit*>(editor))
        return memo->toPlainText();
    return static_cast<QLineEdit*>(editor)->text();
}

// The schema prefix is used for each backend but SQLite, PostgreSQL included.
QString dictionaryTable(Backend backend)
{
    return backend == Backend::Sqlite ? QStringLiteral("ADMMD") : QStringLiteral("dbo.ADMMD");
}

// The tests depend on these values: typedPrices() edits 0002 and expects its price of -3 to
// survive a refusal, while oddDictionaryCodes() expects 台% to find 0001 and 0003 and T02 to find
// 0002. oddFieldText() loads the first row alone, so that its new record becomes 0002.
const QStringList queryRows = testsupport::insertRows({
    {.serial = "0001", .code = "T01", .name = "台北快運", .price = "12.5", .remark = "冷藏"},
    {.serial = "0002", .code = "T02", .name = "高雄貨運", .price = "-3"},
    {.serial = "0003", .code = "K10", .name = "台中物流", .price = "0.25", .remark = "年度"},
});

} // namespace

// Qt Test pairs each test slot with the slot of the same name ending in _data and runs it once per
// row. The column names and types added there must match what the test fetches, or the fetch stops
// the run.
class TestBadInput : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { shell::initialiseApplication(); }
    void badSettingsFile_data();
    void badSettingsFile();
    void writeBackKeepsFile_data();
    void writeBackKeepsFile();
    void oddFieldText_data();
    void oddFieldText();
    void typedPrices_data();
    void typedPrices();
    void blankSerials_data();
    void blankSerials();
    void oddDictionaryCodes_data();
    void oddDictionaryCodes();
};

void TestBadInput::badSettingsFile_data()
{
    // Held as bytes, not as QString, because some rows are not valid text at all and the file must
    // later compare equal byte for byte.
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("error"); // how the message starts, or "…" and a part of it

    // A valid pair of settings that the rows combine with one bad part, so that the bad part alone
    // explains the refusal. Both end in a line feed, which the old Mac rows cut off with
    // chopped(1).
    const QByteArray company =
        "Company=\"Provider=SQLite;Data Source=/srv/k;Initial Catalog=A\"\n";
    const QByteArray system = "System=\"Provider=SQLite;Data Source=/srv/k;Initial Catalog=B\"\n";
    // Added as a single character because a QByteArray made from a C string literal ends at the
    // first NUL; written inside the literal, it would cut the content short there.
    const char nul = '\0';
    // The bytes FF and FE occur nowhere in valid UTF-8, so the first line already fails, before
    // the NULs further on matter.
    QTest::newRow("binary junk") << QByteArray("\x01\xff\xfe[Conn") + nul + "ections]\n" + nul +
                                        "Company=\n"
                                 << "…第 1 行：不是有效的 UTF-8 文字";
    QTest::newRow("NUL inside a value")
        << QByteArray("[Connections]\nCompany=\"Provider=SQLite;Data") + nul + " Source=/x\"\n" +
               system
        << "…第 2 行：Company 的值含有控制字元（U+0000）";
    QTest::newRow("unknown provider")
        << QByteArray("[Connections]\nCompany=\"Provider=Access;Data Source=/x\"\n") + system
        << "Company: 不明的提供者 \"Access\"";
    QTest::newRow("unclosed quote in the setting")
        << QByteArray("[Connections]\n") + company +
               "System=\"Provider=SQLite;Data Source='/srv/k;Initial Catalog=B\"\n"
        << "System: \"Data Source\" 的值開頭的引號沒有結束";
    // This setting has the same open quote as the row before, but here the password must be the
    // thing reported, though by the quoting rules it is still part of the Data Source value.
    QTest::newRow("password after an unclosed quote")
        << QByteArray("[Connections]\n") + company +
               "System=\"Provider=SQLite;Data Source='/x;Password=Geheim-42\"\n"
        << "…第 3 行：設定中不可含有密碼";
    QTest::newRow("password key in lower case")
        << QByteArray("[Connections]\n") + company + system + "password=Geheim-42\n"
        << "…設定中不可含有密碼";
    QTest::newRow("PWD inside a setting")
        << QByteArray("[Connections]\n") + company +
               "System=\"Provider=SQLite;Data Source=/srv/k;PWD='Geheim-42'\"\n"
        << "…第 3 行：設定中不可含有密碼";
    // Read as a connection string, the password is just text within the quoted Provider value. It
    // must be refused all the same, since the file would still hold it in the clear.
    QTest::newRow("password quoted inside another value")
        << QByteArray("[Connections]\n") + company +
               "System=\"Provider='Geheim;Password=Geheim-42;';Data Source=/srv/k\"\n"
        << "…第 3 行：設定中不可含有密碼";
    // Notepad on Windows starts a UTF-8 file with a byte order mark.
    QTest::newRow("byte order mark, password line")
        << QByteArray("\xef\xbb\xbf[Connections]\nPassword=Geheim-42\n") + company + system
        << "…設定中不可含有密碼";
    QTest::newRow("old Mac line ends, password line")
        << QByteArray("[Connections]\rPassword=Geheim-42\r") + company.chopped(1) + "\r" +
               system.chopped(1) + "\r"
        << "…第 1 行：含有不在行尾的 CR 字元";
    QTest::newRow("old Mac line ends, value cut at ;")
        << QByteArray("[Connections]\rCompany=Data Source=srv;User ID=sa\r"
                      "System=\"Data Source=srv;User ID=sa\"\r")
        << "…第 1 行：含有不在行尾的 CR 字元";
    QTest::newRow("control character before any section")
        << "\x1b comment\n[Connections]\n" + company + system << "…第 1 行：這一行在任何區段之前";
    QTest::newRow("Company empty")
        << QByteArray("[Connections]\nCompany=\n") + system << "Company: 連線設定是空的";
    // Unlike the row before, the value is not empty, but it splits into nothing except blanks, so
    // the complaint is about the missing Data Source.
    QTest::newRow("only blanks and ;") << QByteArray("[Connections]\nCompany=\" ; ;\"\n") + system
                                       << "Company: 缺少 Data Source（伺服器）";
    QTest::newRow("SQLite catalog with a folder")
        << QByteArray("[Connections]\n") + company +
               "System=\"Provider=SQLite;Data Source=/srv/k;Initial Catalog=../B\"\n"
        << "System: SQLite 的 Initial Catalog 必須是不含資料夾的檔名";
    // The long text stands where a key would, followed by =1, so the setting stays well formed and
    // its size is the reason for the refusal.
    const QByteArray longValue(100'000, 'x');
    QTest::newRow("100,000 characters")
        << QByteArray("[Connections]\nCompany=\"Provider=SQLite;Data Source=/srv/k;") + longValue +
               "=1\"\n" + system
        << "…太大";
}

void TestBadInput::badSettingsFile()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, error);
    PrivateHome home;
    home.writeSettings(content);
    // Taken after the settings are written, so the list includes the settings file itself and any
    // later difference comes from loading.
    const QStringList before = filesUnder(home.path());

    QString message;
    const std::optional<shell::StartupSettings> settings = shell::loadStartupSettings(&message);
    QVERIFY(!settings);
    // The leading … is a mark for this test and is cut off by mid(1): "…太大" passes when 太大 stands
    // anywhere in the message, while an error without the mark must be its beginning.
    if (error.startsWith(u'…'))
        QVERIFY2(message.contains(error.mid(1)), qPrintable(message));
    else
        QVERIFY2(message.startsWith(error), qPrintable(message));
    // Each password in the data contains Geheim, so a message that quotes the offending line or
    // value fails here. The check runs for all rows, also those refused for another reason.
    QVERIFY2(!message.contains(QStringLiteral("Geheim")), qPrintable(message));
    // Nothing made or changed: no embedded default behind the administrator's back.
    QCOMPARE(filesUnder(home.path()), before);
    QCOMPARE(home.readSettings(), content);
}

void TestBadInput::writeBackKeepsFile_data()
{
    QTest::addColumn<QByteArray>("content");
    // Both required settings, in the quoted form, so each file below loads and what surrounds them
    // is what is being tested.
    const QByteArray settings =
        "Company=\"Provider=SQLite;Data Source=/srv/k;Initial Catalog=A\"\n"
        "System=\"Provider=SQLite;Data Source=/srv/k;Initial Catalog=B\"\n";
    // Comment lines stay as they were written, also those that look like keys.
    QTest::newRow("# line") << "; kept\n[Connections]\n# System = old\n" + settings;
    // A password in a comment line must not stop the file from loading, in contrast to the
    // password lines in badSettingsFile_data().
    QTest::newRow("# password line") << "[Connections]\n#Password=Geheim-42\n" + settings;
    // QByteArray::replace() changes its object in place, so it works on a copy of the constant.
    // The other section comes first, which means a write cannot assume that the file starts with
    // [Connections].
    QTest::newRow("CR LF, a mark and another section")
        << "\xef\xbb\xbf[Other]\r\nx=C:\\new\r\n[Connections]\r\n" +
               QByteArray(settings).replace("\n", "\r\n");
}

void TestBadInput::writeBackKeepsFile()
{
    QFETCH(QByteArray, content);
    PrivateHome home;
    home.writeSettings(content);
    QString message;
    const std::optional<shell::StartupSettings> settings = shell::loadStartupSettings(&message);
    QVERIFY2(settings, qPrintable(message));

    // The settings tool writing the same settings back changes not one byte.
    QVERIFY2(shell::SettingsFile::write(*settings, &message), qPrintable(message));
    QCOMPARE(home.readSettings(), content);
    QVERIFY2(shell::loadStartupSettings(&message), qPrintable(message));
}

void TestBadInput::oddFieldText_data()
{
    QTest::addColumn<Backend>("backend");
    QTest::addColumn<QString>("column");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("stored");  // as read back; "!" when the save must be refused
    QTest::addColumn<QString>("refusal"); // how the refusal begins, where it names the field

    QString remark;
    for (int i = 0; remark.size() < 10'000; ++i)
        remark += QStringLiteral("第%1行 line %1\n").arg(i);
    // The loop stops at the first line that reaches 10,000 characters, and this cuts the excess to
    // make the length exact. The numbered lines all differ, so a lost or swapped piece shows in
    // the comparison.
    remark.truncate(10'000);
    const QString name = QString(1'000, QChar(0x904B)); // 運
    // Nothing here but 快運 is in Big5.
    const QString emoji = QStringLiteral("快運🚚😀 €ñß 𠀋 ①");
    const QString nul = QStringLiteral("a") + QChar(0) + QStringLiteral("b");

    for (const auto& [label, backend] : testsupport::availableBackends()) {
        const bool sqlServer = backend == Backend::SqlServer;
        // The refusal is looked at only when stored is "!". The NUL rows can therefore pass their
        // refusal for each backend, though just PostgreSQL uses it.
        auto row = [&](const char* what, const char* column, const QString& text,
                       const QString& stored, const QString& refusal = QString()) {
            QTest::newRow(label + ' ' + what) << backend << column << text << stored << refusal;
        };
        row("remark of 10,000", "RA005", remark, remark);
        // SQL Server's RA003 is NVARCHAR(80).
        if (sqlServer)
            row("name of 1,000", "RA003", name, QStringLiteral("!"),
                QStringLiteral("運輸名稱太長：1000 個字，最多 80 個字，未做任何變更；"
                               "請縮短後再存檔：\n"));
        else
            row("name of 1,000", "RA003", name, name);
        row("emoji in the name", "RA003", emoji, emoji);
        row("emoji in the remark", "RA005", emoji, emoji);
        row("tab in the code", "RA002", QStringLiteral("A\tB"), QStringLiteral("A\tB"));
        row("\\x01 and \\x7f in the name", "RA003",
            QStringLiteral("A\x01B\x7f"
                           "C"),
            QStringLiteral("A\x01B\x7f"
                           "C"));
        // A new remark keeps its line ends as the memo shows them, one LF each.
        row("CR LF in the remark", "RA005", QStringLiteral("one\r\ntwo"),
            QStringLiteral("one\ntwo"));
        row("line feed only in the remark", "RA005", QStringLiteral("one\ntwo"),
            QStringLiteral("one\ntwo"));
        // PostgreSQL's text cannot hold NUL at all; SQLite's and SQL Server's NVARCHAR keep it.
        const QString nulKept = isPostgres(backend) ? QStringLiteral("!") : nul;
        // The message must name the field by its caption on screen, such as 運輸名稱 for RA003, and
        // not by its column.
        auto nulRefusal = [](const QString& field) {
            return QStringLiteral("欄位 %1 含有 NUL 字元（U+0000），PostgreSQL 無法儲存；"
                                  "請刪除後再存檔")
                .arg(field);
        };
        row("NUL in the name", "RA003", nul, nulKept, nulRefusal(QStringLiteral("運輸名稱")));
        row("NUL in the remark", "RA005", nul, nulKept, nulRefusal(QStringLiteral("備註")));
    }
}

void TestBadInput::oddFieldText()
{
    QFETCH(Backend, backend);
    QFETCH(QString, column);
    QFETCH(QString, text);
    QFETCH(QString, stored);
    QFETCH(QString, refusal);
    // With just 0001 in the table the new record is expected to become 0002, the serial that the
    // queries and navigation below look for.
    START_PROGRAM(p, backend, queryRows.mid(0, 1));
    TFKXTRM* w = p.w();
    ProgramFixture::click(w->SpeedButton1);
    QWidget* editor = editorFor(w, column);
    editor->setFocus();
    // Long text and Windows line ends come pasted; a CR typed alone is a new line.
    if (text.size() > 50 || text.contains(u'\r'))
        commitText(editor, text);
    else
        testsupport::typeText(editor, text);
    // Checks the field before the save, so a later difference can be blamed on storing. Line ends
    // are already converted at this point: "one\r\ntwo" must stand here as "one\ntwo". A text due
    // to be refused must still be here unchanged.
    QCOMPARE(p.list()->fieldText(column), stored == QStringLiteral("!") ? text : stored);

    MessageBoxCatcher catcher;
    ProgramFixture::click(w->SpeedButton6);
    QCOMPARE(catcher.boxes.size(), 1);
    // A refusal must cost the user nothing: the record is still being inserted, saving and
    // cancelling are both possible, the editor holds the text, and the table has its one old row.
    if (stored == QStringLiteral("!")) {
        QCOMPARE(catcher.boxes[0].icon, QMessageBox::Critical);
        QVERIFY(catcher.boxes[0].text != saved);
        QVERIFY2(catcher.boxes[0].text.startsWith(refusal), qPrintable(catcher.boxes[0].text));
        QCOMPARE(p.list()->state(), db::RecordList::State::Insert);
        QVERIFY(w->SpeedButton6->isEnabled() && w->SpeedButton7->isEnabled());
        QCOMPARE(editorText(editor), text);
        QCOMPARE(p.storedRows(), QStringList{"0001"});
        return;
    }
    // This applies to the very next check, so nothing may be put between the two. Abort ends the
    // test there when it fails as expected; if Babelfish ever stores the text, the unexpected pass
    // is reported as a failure.
    if (backend == Backend::SqlServer && text.contains(QChar(0)) &&
        testsupport::sqlServerIsBabelfish())
        QEXPECT_FAIL("",
                     "Babelfish keeps NVARCHAR as UTF-8 and refuses U+0000, SQL Server keeps it",
                     Abort);
    QVERIFY2(catcher.boxes[0].text == saved, qPrintable(catcher.boxes[0].text));
    QStringList inDatabase = testsupport::querySql(
        p.dbs.company(), QStringLiteral("SELECT %1 FROM KXTRA WHERE RA001 = '0002'").arg(column));
    if (backend == Backend::SqlServer && stored.size() > 1000) {
        // Qt's ODBC reader gives NULL for a text whose UTF-8 outgrows the column's declared
        // size (MAX declares none) through FreeTDS: pieces of 1,000 characters read as 4,000.
        QString pieces;
        // SUBSTRING counts from 1, so 10,000 characters are read from 1, 1001 and so on up to
        // 9001, in ten pieces. A piece that cannot be read adds nothing and makes the comparison
        // below fail.
        for (qsizetype from = 1; from <= stored.size(); from += 1000)
            pieces += testsupport::querySql(
                          p.dbs.company(),
                          QStringLiteral("SELECT CAST(SUBSTRING(%1, %2, 1000) AS NVARCHAR(4000)) "
                                         "FROM KXTRA WHERE RA001 = '0002'")
                              .arg(column)
                              .arg(from))
                          .value(0);
        inDatabase = QStringList{pieces};
    }
    QCOMPARE(inDatabase, QStringList{stored});

    // Away and back, then read anew from the database.
    const bool first = p.list()->currentRow() == 0;
    // The new record may stand at either end of the two rows, so the step away goes to the
    // opposite end, which must be 0001.
    ProgramFixture::click(w->DBNavigator1->button(first ? Nav::Last : Nav::First));
    QCOMPARE(w->DBEdit1->text(), QStringLiteral("0001"));
    // Proves that the editor really showed the other row; otherwise the text could simply have
    // stayed there and the check after coming back would mean nothing.
    QVERIFY(editorText(editor) != stored);
    ProgramFixture::click(w->DBNavigator1->button(first ? Nav::First : Nav::Last));
    QCOMPARE(w->DBEdit1->text(), QStringLiteral("0002"));
    QCOMPARE(editorText(editor), stored);
    // Closing drops the rows held in memory, so what the editor shows after reopening must have
    // come from the database. The record is now expected last, wherever it stood before.
    p.list()->close();
    VERIFY_DB(p.list()->open(), *p.list());
    ProgramFixture::click(w->DBNavigator1->button(Nav::Last));
    QCOMPARE(w->DBEdit1->text(), QStringLiteral("0002"));
    QCOMPARE(editorText(editor), stored);
}

void TestBadInput::typedPrices_data()
{
    QTest::addColumn<Backend>("backend");
    QTest::addColumn<QString>("price");
    QTest::addColumn<QString>("stored"); // as read back; empty when refused
    for (const auto& [label, backend] : testsupport::availableBackends()) {
        // The backend is already filled in, so each call below adds just the typed price and the
        // stored one, in the order of the columns.
        auto row = [&](const char* what) -> QTestData& {
            return QTest::newRow(label + ' ' + what) << backend;
        };
        // A Chinese input method in full-width mode, and grouped thousands as printed.
        row("full-width digits") << "１２"
                                 << "12";
        row("full-width point and sign") << "－１２．５"
                                         << "-12.5";
        row("full-width plus") << "＋３"
                               << "3";
        row("grouped thousand") << "1,000"
                                << "1000";
        row("grouped millions with decimals") << "1,234,567.5"
                                              << "1234567.5";
        row("grouped negative") << "-1,000.25"
                                << "-1000.25";
        row("full-width grouped") << "１，０００"
                                  << "1000";
        row("blanks around") << " 7 "
                             << "7";
        // Anything else is refused before it is written.
        row("group of two") << "1,00"
                            << "";
        row("groups in the wrong places") << "12,34"
                                          << "";
        row("group of four") << "1,0000"
                             << "";
        row("leading comma") << ",100"
                             << "";
        // Read as a decimal comma this would be 1.5, and with the comma dropped 15. Neither is
        // guessed: a comma counts only before a group of exactly three digits.
        row("decimal comma") << "1,5"
                             << "";
        row("grouped decimals") << "1.000,5"
                                << "";
        // Arabic-Indic digits, which Unicode also classes as decimal digits. Full-width digits are
        // taken, so a general test for digits would let too much through.
        row("digits of another script") << "١٢"
                                        << "";
        row("letters after digits") << "12a"
                                    << "";
        row("letters only") << "abc"
                            << "";
        // Stored as infinity or NaN by some database, such a row could never be found again.
        row("beyond a double") << "1e400"
                               << "";
        row("below a double") << "-1e400"
                              << "";
        row("infinity") << "inf"
                        << "";
        row("negative infinity") << "-Infinity"
                                 << "";
        row("not a number") << "NaN"
                            << "";
    }
}

void TestBadInput::typedPrices()
{
    QFETCH(Backend, backend);
    QFETCH(QString, price);
    QFETCH(QString, stored);
    // Turns the expected price into the form this backend gives back. A refused row must stay
    // empty here, because that is what selects the branch below.
    stored = testsupport::keptPrice(backend, stored);
    START_PROGRAM(p, backend, queryRows);
    TFKXTRM* w = p.w();
    ProgramFixture::click(w->DBNavigator1->button(Nav::Next));
    ProgramFixture::click(w->SpeedButton4);
    // Selecting first makes the typed price replace the old one instead of being added to it.
    w->DBEdit4->selectAll();
    testsupport::typeText(w->DBEdit4, price);
    // A second changed field shows whether price and name are treated as one: both are stored on
    // success, and after a refusal the new name is still in the editor but not in the table.
    testsupport::typeText(w->DBEdit3, QStringLiteral("改"));
    MessageBoxCatcher catcher;
    ProgramFixture::click(w->SpeedButton6);
    QCOMPARE(catcher.boxes.size(), 1);
    if (!stored.isEmpty()) {
        QCOMPARE(catcher.boxes[0].text, saved);
        QCOMPARE(w->DBEdit4->text(), stored);
        QCOMPARE(p.storedRows(QStringLiteral("RA001, RA003, RA004")).value(1),
                 QStringLiteral("0002|高雄貨運改|") + stored);
        return;
    }
    QCOMPARE(catcher.boxes[0].icon, QMessageBox::Critical);
    QCOMPARE(catcher.boxes[0].caption, forms::applicationTitle());
    // Refused by the program in its own words, naming the field, never by the database.
    QVERIFY2(catcher.boxes[0].text.startsWith(QStringLiteral("單價差額「")),
             qPrintable(catcher.boxes[0].text));
    QCOMPARE(p.list()->state(), db::RecordList::State::Edit);
    QVERIFY(w->SpeedButton6->isEnabled() && w->SpeedButton7->isEnabled());
    QCOMPARE(w->DBEdit4->text(), price);
    QCOMPARE(w->DBEdit3->text(), QStringLiteral("高雄貨運改"));
    // The keyboard is back in the price, ready to type it again.
    w->activateWindow(); // as the window manager does when the message box closes
    // Focus returns through the event loop some time after the window is activated, so this waits
    // for it instead of checking once.
    QTRY_COMPARE(QApplication::focusWidget(), w->DBEdit4);
    QCOMPARE(w->DBEdit4->selectedText(), price);
    // Read from the table itself: the old name and the old price show that no part of the refused
    // change was written.
    QCOMPARE(p.storedRows(QStringLiteral("RA001, RA003, RA004")).value(1),
             QStringLiteral("0002|高雄貨運|") +
                 testsupport::keptPrice(backend, QStringLiteral("-3")));
}

void TestBadInput::blankSerials_data()
{
    QTest::addColumn<Backend>("backend");
    QTest::addColumn<QStringList>("serials");
    QTest::addColumn<QString>("expected"); // the new serial, or the error shown
    for (const auto& [label, backend] : testsupport::availableBackends()) {
        if (backend == Backend::PostgresOdbc)
            continue;
        auto row = [&](const char* what) -> QTestData& {
            return QTest::newRow(label + ' ' + what) << backend;
        };
        row("only an empty serial") << QStringList{""} << "'' is not a valid integer value.";
        // The message quotes an empty text although the serial is three blanks, so the blanks are
        // expected to be trimmed before the number is read.
        row("only blanks") << QStringList{"   "} << "'' is not a valid integer value.";
        // The next serial is the highest number plus one, padded to four digits: 7 gives 0008,
        // whatever the order of the rows. A blank serial beside real numbers does not count.
        row("empty beside numbers") << QStringList{"", "0007", "0003"} << "0008";
        row("blanks beside numbers") << QStringList{"0001", "   ", "0002"} << "0003";
        row("tab and blanks") << QStringList{"\t 5 \t"} << "0006";
    }
}

void TestBadInput::blankSerials()
{
    QFETCH(Backend, backend);
    QFETCH(QStringList, serials);
    QFETCH(QString, expected);
    QStringList rows;
    for (const QString& serial : serials)
        rows << testsupport::insertStatement({.serial = serial});
    START_PROGRAM(p, backend, rows);
    TFKXTRM* w = p.w();
    ProgramFixture::click(w->SpeedButton1);
    testsupport::typeText(w->DBEdit3, QStringLiteral("新的"));
    MessageBoxCatcher catcher;
    ProgramFixture::click(w->SpeedButton6);
    QCOMPARE(catcher.boxes.size(), 1);
    const QString countRows = QStringLiteral("SELECT count(*) FROM KXTRA");
    // An expected text that starts with an apostrophe is the error message; the others are new
    // serials.
    if (expected.startsWith(u'\'')) {
        QCOMPARE(catcher.boxes[0].text, expected);
        QCOMPARE(catcher.boxes[0].icon, QMessageBox::Critical);
        QCOMPARE(p.list()->state(), db::RecordList::State::Insert);
        QVERIFY(w->SpeedButton6->isEnabled() && w->SpeedButton7->isEnabled());
        QCOMPARE(w->DBEdit3->text(), QStringLiteral("新的"));
        // As many rows as the test put in, so the refused save added none.
        QCOMPARE(testsupport::querySql(p.dbs.company(), countRows),
                 QStringList{QString::number(serials.size())});
    } else {
        QCOMPARE(catcher.boxes[0].text, saved);
        QCOMPARE(w->DBEdit1->text(), expected);
        QCOMPARE(testsupport::querySql(
                     p.dbs.company(),
                     QStringLiteral("SELECT RA003 FROM KXTRA WHERE RA001 = '%1'").arg(expected)),
                 QStringList{QStringLiteral("新的")});
    }
}

void TestBadInput::oddDictionaryCodes_data()
{
    QTest::addColumn<Backend>("backend");
    QTest::addColumn<QString>("code");     // MD003 of the added dictionary row
    QTest::addColumn<QVariant>("caption"); // MD004, null for NULL
    QTest::addColumn<QString>("op");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QStringList>("shown"); // serials shown; {"!"} when refused
    // No serial looks like this, so the mark cannot be confused with a list of rows found.
    const QStringList refused{QStringLiteral("!")};
    for (const auto& [label, backend] : testsupport::availableBackends()) {
        auto row = [&](const char* what) -> QTestData& {
            return QTest::newRow(label + ' ' + what) << backend;
        };
        // Under SQL Server's case-insensitive collations 'ra002' is the key of RA002's row:
        // no such second row can be stored.
        if (backend != Backend::SqlServer)
            row("lower case") << "ra002" << QVariant("小寫") << "="
                              << "T02" << refused;
        row("leading blanks") << "  RA003" << QVariant("前有空白") << "LIKE"
                              << "台%" << QStringList{"0001", "0003"};
        // The column is the first five characters of the chosen item, as the field list
        // has always been read.
        row("longer than five") << "RA0021" << QVariant("過長") << "="
                                << "T02" << QStringList{"0002"};
        // Cut to five characters this is RA001, an ordinary column, and finds 0003 alone. Had the
        // rest reached the SQL, the condition would be true for all three rows.
        row("SQL after a column") << "RA001 OR 1=1--" << QVariant("注入") << "="
                                  << "0003" << QStringList{"0003"};
        // The first five characters are ';DEL, which is no column, so the query is refused; the
        // row count at the end of the test shows that nothing was deleted.
        row("SQL from the start") << "';DELETE FROM KXTRA" << QVariant("注入") << "="
                                  << "x" << refused;
        // With no code the item is a blank and the caption, and those five characters are taken as
        // the column.
        row("empty code") << "" << QVariant("空白代號") << "="
                          << "x" << refused;
        row("NULL caption") << "RA009" << QVariant() << "="
                            << "x" << refused;
    }
}

void TestBadInput::oddDictionaryCodes()
{
    QFETCH(Backend, backend);
    QFETCH(QString, code);
    QFETCH(QVariant, caption);
    START_PROGRAM(p, backend, queryRows);
    const QString captionSql =
        caption.isNull() ? QStringLiteral("NULL") : u'\'' + caption.toString() + u'\'';
    // Doubles apostrophes because one of the codes starts with one and would otherwise end the SQL
    // literal. The captions contain none and are quoted as they are.
    QString quotedCode = code;
    quotedCode.replace(u'\'', QStringLiteral("''"));
    QVERIFY(testsupport::execSql(p.dbs.system(),
                                 {QStringLiteral("INSERT INTO %1 VALUES ('KXTRA', '%2', %3)")
                                      .arg(dictionaryTable(backend), quotedCode, captionSql)}));
    // The dialog made at start-up read the old dictionary.
    delete FKXTRM02;
    // With the old dialog deleted, this click has to make a new one, which reads the dictionary
    // with the added row.
    ProgramFixture::click(p.w()->SpeedButton3);
    QVERIFY(FKXTRM02);
    QComboBox* chooser = FKXTRM02->DBLookupComboBox1;
    QCOMPARE(chooser->count(), 6);
    // The item as the dictionary gives it: code trimmed, a blank, the caption; NULL when
    // the caption is NULL.
    const QString item = caption.isNull() ? QString() : code.trimmed() + u' ' + caption.toString();
    // Looks for the exact text and stops at the first match. The check after the loop keeps a
    // missing item from going on as index -1, which would clear the choice and test something
    // else.
    int index = -1;
    for (int i = 0; i < chooser->count() && index < 0; ++i) {
        if (chooser->itemText(i) == item)
            index = i;
    }
    QVERIFY2(index >= 0, qPrintable(item));
    FKXTRM02->PageControl1->setCurrentWidget(FKXTRM02->TabSheet2);
    chooser->setCurrentIndex(index);
    QFETCH(QString, op);
    FKXTRM02->ComboBox2->setCurrentIndex(FKXTRM02->ComboBox2->findText(op));
    QFETCH(QString, value);
    testsupport::typeText(FKXTRM02->Edit2, value);
    ProgramFixture::click(FKXTRM02->SpeedButton3);

    MessageBoxCatcher catcher;
    ProgramFixture::click(FKXTRM02->SpeedButton1);
    QFETCH(QStringList, shown);
    // After a refusal the dialog is still open for another try and the list behind it still shows
    // its three rows, not an empty or closed result.
    if (shown == QStringList{QStringLiteral("!")}) {
        QCOMPARE(catcher.boxes.size(), 1);
        QCOMPARE(catcher.boxes[0].icon, QMessageBox::Critical);
        QVERIFY2(catcher.boxes[0].text.contains(QStringLiteral("RA001")),
                 qPrintable(catcher.boxes[0].text));
        QVERIFY(FKXTRM02 && FKXTRM02->isVisible());
        QVERIFY(p.list()->isOpen());
        QCOMPARE(p.list()->rowCount(), 3);
    } else {
        // The dialog may go away a little after the click, so this waits. If it stays, the failure
        // prints the first message box; value(0) copes with there being none.
        QTRY_VERIFY2(!FKXTRM02, qPrintable(catcher.boxes.value(0).text));
        QStringList serials;
        for (qsizetype r = 0; r < p.list()->rowCount(); ++r)
            serials << p.list()->text(r, 0);
        // The order of the rows found is not under test, so they are sorted to match the expected
        // list.
        serials.sort();
        QCOMPARE(serials, shown);
    }
    // Holds for both outcomes: whatever the dictionary code contained, the table keeps its three
    // rows.
    QCOMPARE(p.storedRows().size(), 3);
}

// The tests use widgets, for which this macro creates a QApplication. The moc file is included
// after it because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestBadInput)
#include "tst_badinput.moc"
