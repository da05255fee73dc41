// Text into narrow columns (VARCHAR) of a SQL Server: what the column's code page cannot hold
// is refused before the write, naming the field and the characters; the server itself would
// store a '?' in their place without a word.

#include "commands/BulkRows.h"
#include "db/backends/CodePage.h"
#include "tests/support/KxtraRows.h"
#include "tests/support/TestDb.h"

#include <QRegularExpression>
#include <QTest>

using testsupport::Backend;

namespace {

// KXTRA with a GBK column (RA003), a Latin-1 one (RA005) and a Unicode one (RA002).
const QStringList narrowColumns{
    QStringLiteral("DROP TABLE KXTRA"),
    QStringLiteral("CREATE TABLE KXTRA (RA001 VARCHAR(20) NOT NULL PRIMARY KEY, "
                   "RA002 NVARCHAR(40) NULL, RA003 VARCHAR(80) COLLATE chinese_prc_ci_as NULL, "
                   "RA004 DECIMAL(18, 4) NULL, "
                   "RA005 VARCHAR(200) COLLATE sql_latin1_general_cp1_ci_as NULL)"),
};

// Gives the columns the names a refusal shows: the expected messages speak of 運輸名稱 and 備註, not of
// RA003 and RA005.
void label(db::RecordList& list)
{
    list.setDisplayLabel(QStringLiteral("RA002"), QStringLiteral("運輸代號"));
    list.setDisplayLabel(QStringLiteral("RA003"), QStringLiteral("運輸名稱"));
    list.setDisplayLabel(QStringLiteral("RA005"), QStringLiteral("備註"));
}

} // namespace

// The first test asks the code page tables alone and needs no server. The other two go through an
// opened list on a SQL Server and are skipped when none is configured.
class TestCodePage : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void charactersOutsideTheCodePage_data();
    void charactersOutsideTheCodePage();
    void saveRefusesWhatTheColumnCannotHold_data();
    void saveRefusesWhatTheColumnCannotHold();
    void pastedRowsNameTheFieldRefused();
};

void TestCodePage::charactersOutsideTheCodePage_data()
{
    QTest::addColumn<int>("codePage"); // -1: the server named none
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("outside");
    // The character occurs twice in the text and once in the expected list, since a refusal names
    // it once.
    QTest::newRow("936 lacks a character of plane 2")
        << 936 << QStringLiteral("運輸堃𠀋運輸𠀋") << QStringList{QStringLiteral("𠀋")};
    QTest::newRow("950 lacks what Big5 does not have")
        << 950 << QStringLiteral("運輸堃𠀋")
        << QStringList{QStringLiteral("堃"), QStringLiteral("𠀋")};
    // 運 stands at both ends of the Chinese text; the list gives the characters in the order they
    // first occur.
    QTest::newRow("1252 keeps accents and the euro, not Chinese")
        << 1252 << QStringLiteral("Café €5 運輸運")
        << QStringList{QStringLiteral("運"), QStringLiteral("輸")};
    // SQL Server would store the look-alike 'A'.
    QTest::newRow("1252 lacks A with macron")
        << 1252 << QStringLiteral("Āa") << QStringList{QStringLiteral("Ā")};
    QTest::newRow("UTF-8 holds everything") << 65001 << QStringLiteral("運輸𠀋") << QStringList();
    QTest::newRow("Unicode only holds everything")
        << 0 << QStringLiteral("運輸𠀋") << QStringList();
    // When the server names no code page, or one without a table, just ASCII is taken to fit, so
    // that no character is let through on a guess.
    QTest::newRow("unknown: only ASCII") << -1 << QStringLiteral("abc é 運")
                                         << QStringList{QStringLiteral("é"), QStringLiteral("運")};
    QTest::newRow("no table: only ASCII")
        << 99999 << QStringLiteral("abc 運") << QStringList{QStringLiteral("運")};
}

void TestCodePage::charactersOutsideTheCodePage()
{
    QFETCH(int, codePage);
    QFETCH(QString, text);
    QFETCH(QStringList, outside);
    // A negative number in the data stands for a column whose code page the server did not tell.
    const db::CodePage page(codePage < 0 ? std::nullopt : std::optional<int>(codePage));
    QCOMPARE(page.charactersOutside(text), outside);
    // 99999 is a number without a table and so as unknown as none at all, while 0, the mark of a
    // Unicode column, is known.
    QCOMPARE(page.isKnown(), codePage >= 0 && codePage != 99999);
}

void TestCodePage::saveRefusesWhatTheColumnCannotHold_data()
{
    QTest::addColumn<bool>("editing"); // an edit of a stored row, else a new row
    QTest::addColumn<int>("column");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("refusal"); // a pattern of the message; empty: stored as typed
    // The pattern covers the message from ^ to $, with + and ? escaped since they have a meaning
    // in a pattern. The other refusals check just how the message begins.
    QTest::newRow("GBK column, a character outside")
        << false << 2 << QStringLiteral("運輸𠀋")
        << QStringLiteral(
               "^欄位 運輸名稱 存不下 𠀋（U\\+2000B）：它是 VARCHAR 欄位，定序 "
               "chinese_prc_ci_as 的字碼頁 936 沒有這些字，SQL Server 會把它們存成「\\?」"
               "或別的字；請改用別的字，或請資料庫管理員把這個欄位改為 NVARCHAR$");
    QTest::newRow("GBK column, Traditional Chinese it holds")
        << false << 2 << QStringLiteral("運輸堃物流") << QString();
    // The blank fits and is not named. 運 occurs twice and is listed once, each character with its
    // code point.
    QTest::newRow("Latin-1 column, Chinese")
        << false << 4 << QStringLiteral("運輸 運費")
        << QStringLiteral("^欄位 備註 存不下 運（U\\+904B）、輸（U\\+8F38）、費（U\\+8CBB）："
                          "它是 VARCHAR 欄位，定序 \\S+ 的字碼頁 1252 沒有這些字");
    QTest::newRow("Latin-1 column, Chinese in an edit")
        << true << 4 << QStringLiteral("備註")
        << QStringLiteral("^欄位 備註 存不下 備（U\\+5099）");
    QTest::newRow("Latin-1 column, accents and the euro")
        << false << 4 << QStringLiteral("Café €5") << QString();
    QTest::newRow("Unicode column") << false << 1 << QStringLiteral("運輸𠀋堃") << QString();
}

// Types one text into a new or a stored row and posts it. If the column can hold it, the value
// read back must be the typed text; if not, post() must fail with the expected message and leave
// the table as it was.
void TestCodePage::saveRefusesWhatTheColumnCannotHold()
{
    if (!testsupport::sqlServerConfigured())
        QSKIP("needs a SQL Server (KXTRM_TEST_TDS_*)");
    QFETCH(bool, editing);
    QFETCH(int, column);
    QFETCH(QString, text);
    QFETCH(QString, refusal);
    testsupport::FreshDatabases dbs(Backend::SqlServer);
    QVERIFY2(dbs.isReady(), qPrintable(dbs.error()));
    QString error;
    QStringList fixture = narrowColumns;
    // An edit needs a stored row, whose ASCII texts fit into both narrow columns. A new row gets
    // its serial further down instead.
    if (editing)
        fixture << testsupport::insertStatement(
            {.serial = "0001", .code = "T01", .name = "abc", .price = "1", .remark = "abc"});
    QVERIFY2(testsupport::execSql(dbs.company(), fixture, &error), qPrintable(error));
    // Taken before anything is typed, to show later that a refused post() changed nothing.
    const QStringList before =
        testsupport::querySql(dbs.company(), QStringLiteral("SELECT * FROM KXTRA"));

    testsupport::OpenedList o;
    QVERIFY(testsupport::openMainList(o, dbs.company()));
    label(o.list);
    if (editing) {
        QVERIFY2(o.list.edit(), qPrintable(o.list.lastError()));
    } else {
        QVERIFY2(o.list.insert(), qPrintable(o.list.lastError()));
        QVERIFY(o.list.setFieldText(0, QStringLiteral("0001")));
    }
    QVERIFY(o.list.setFieldText(column, text));
    const QString name = o.list.columnNames()[column];
    // Reading the value back from the server shows that no '?' or look-alike took the place of a
    // character.
    if (refusal.isEmpty()) {
        QVERIFY2(o.list.post(), qPrintable(o.list.lastError()));
        QCOMPARE(
            testsupport::querySql(dbs.company(), QStringLiteral("SELECT %1 FROM KXTRA").arg(name)),
            QStringList{text});
        return;
    }
    QVERIFY(!o.list.post());
    QVERIFY2(QRegularExpression(refusal).match(o.list.lastError()).hasMatch(),
             qPrintable(o.list.lastError()));
    // Nothing written, nothing lost: the typed text stays in the editor.
    QCOMPARE(testsupport::querySql(dbs.company(), QStringLiteral("SELECT * FROM KXTRA")), before);
    QCOMPARE(o.list.fieldText(column), text);
}

// Rows pasted or imported meet the same refusal before anything is stored, each at its field.
void TestCodePage::pastedRowsNameTheFieldRefused()
{
    if (!testsupport::sqlServerConfigured())
        QSKIP("needs a SQL Server (KXTRM_TEST_TDS_*)");
    testsupport::FreshDatabases dbs(Backend::SqlServer);
    QVERIFY2(dbs.isReady(), qPrintable(dbs.error()));
    QString error;
    QVERIFY2(testsupport::execSql(dbs.company(), narrowColumns, &error), qPrintable(error));
    testsupport::OpenedList o;
    QVERIFY(testsupport::openMainList(o, dbs.company()));
    label(o.list);
    // Made after label(), because the expected problems name the fields by their labels.
    const commands::BulkLayout layout = commands::mainListLayout(o.list);
    // The records have four cells, as the serial is not pasted: the second goes to column 2, the
    // GBK name, and the fourth to column 4, the Latin-1 remark.
    const QList<QStringList> records{
        {QStringLiteral("T01"), QStringLiteral("運輸𠀋"), QStringLiteral("1"),
         QStringLiteral("ok")},
        {QStringLiteral("T02"), QStringLiteral("台北"), QStringLiteral("2"),
         QStringLiteral("運輸")},
        {QStringLiteral("T03"), QStringLiteral("台中"), QStringLiteral("3"),
         QStringLiteral("Café")},
    };
    // The problems are there right after reading, with no post() and no write in between.
    const QList<commands::BulkRow> rows =
        commands::readBulkRows(records, {1, 2, 3}, layout, commands::BulkSource::Clipboard);
    QCOMPARE(rows.size(), 3);
    QCOMPARE(rows[0].problemColumn, 2);
    QVERIFY2(rows[0].problem.startsWith(QStringLiteral("欄位 運輸名稱 存不下 𠀋")),
             qPrintable(rows[0].problem));
    // The name 台北 fits GBK, so the first problem of this row is the remark, which Latin-1 cannot
    // hold.
    QCOMPARE(rows[1].problemColumn, 4);
    QVERIFY2(rows[1].problem.startsWith(QStringLiteral("欄位 備註 存不下 運（U+904B）、輸")),
             qPrintable(rows[1].problem));
    // é is in the code page of the remark and 台中 in that of the name, so this row is free of
    // problems.
    QCOMPARE(rows[2].problem, QString());
}

QTEST_GUILESS_MAIN(TestCodePage)
#include "tst_codepage.moc"
