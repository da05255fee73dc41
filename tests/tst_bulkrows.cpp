#include "commands/BulkRows.h"

#include <QTest>

using commands::BulkSource;

Q_DECLARE_METATYPE(commands::BulkSource)

namespace {

// The main list's layout, with a transport code of at most 10 characters as a table may keep.
commands::BulkLayout layout()
{
    commands::BulkLayout layout;
    layout.captions = {QStringLiteral("序號"), QStringLiteral("運輸代號"),
                       QStringLiteral("運輸名稱"), QStringLiteral("單價差額"),
                       QStringLiteral("備註")};
    layout.names = {QStringLiteral("RA001"), QStringLiteral("RA002"), QStringLiteral("RA003"),
                    QStringLiteral("RA004"), QStringLiteral("RA005")};
    layout.serialColumn = 0;
    layout.valueColumns = {1, 2, 3, 4};
    layout.priceColumn = 3;
    layout.maxLengths = {20, 10, 0, 0, 0};
    return layout;
}

// The rows as "line:code|name|price|remark" (NULL as <null>), a problem after " !column: ".
QStringList described(const QList<commands::BulkRow>& rows)
{
    QStringList lines;
    for (const commands::BulkRow& row : rows) {
        QStringList cells;
        for (std::size_t c = 1; c < row.values.size(); ++c)
            cells << row.values[c].value_or(QStringLiteral("<null>"));
        QString line = QString::number(row.line) + u':' + cells.join(u'|');
        if (!row.problem.isEmpty())
            line += QStringLiteral(" !%1: %2").arg(row.problemColumn).arg(row.problem);
        lines << line;
    }
    return lines;
}

const QByteArray bom("\xEF\xBB\xBF");
// "運輸代號,運輸名稱,單價差額,備註" CR LF "T01,台北快運,12.5,第一筆" CR LF in Big5.
const QByteArray big5File(
    "\xb9\x42\xbf\xe9\xa5\x4e\xb8\xb9\x2c\xb9\x42\xbf\xe9\xa6\x57\xba\xd9\x2c\xb3\xe6\xbb\xf9"
    "\xae\x74\xc3\x42\x2c\xb3\xc6\xb5\xf9\x0d\x0a\x54\x30\x31\x2c\xa5\x78\xa5\x5f\xa7\xd6\xb9"
    "\x42\x2c\x31\x32\x2e\x35\x2c\xb2\xc4\xa4\x40\xb5\xa7\x0d\x0a");

} // namespace

/// Rows read from a copied spreadsheet range or a CSV file, as the preview lists them.
class TestBulkRows : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void readsRows_data();
    void readsRows();
    void refusesUnreadableFiles_data();
    void refusesUnreadableFiles();
    void numbersAsSave();
};

void TestBulkRows::readsRows_data()
{
    QTest::addColumn<BulkSource>("source");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QStringList>("rows");

    const auto clip = BulkSource::Clipboard;
    const auto csv = BulkSource::Csv;
    QTest::newRow("range without header, CR LF")
        << clip << QByteArray("T01\t台北快運\t12.5\t第一筆\r\nT02\t高雄貨運\t-3\t\r\n")
        << QStringList{"1:T01|台北快運|12.5|第一筆", "2:T02|高雄貨運|-3|<null>"};
    QTest::newRow("header skipped, LF, no line break at the end")
        << clip << QByteArray("運輸代號\t運輸名稱\t單價差額\t備註\nT01\t台北快運\t12.5\t第一筆")
        << QStringList{"2:T01|台北快運|12.5|第一筆"};
    QTest::newRow("five columns with header: serials ignored")
        << clip
        << QByteArray("序號\t運輸代號\t運輸名稱\t單價差額\t備註\r\n0007\tT01\t台北快運\t1\tA\r\n")
        << QStringList{"2:T01|台北快運|1|A"};
    QTest::newRow("five columns without header")
        << clip << QByteArray("0007\tT01\t台北快運\t1\tA\r\n0008\tT02\t\t\t\r\n")
        << QStringList{"1:T01|台北快運|1|A", "2:T02|<null>|<null>|<null>"};
    QTest::newRow("five columns: serials with blanks around")
        << clip << QByteArray(" 0007 \tT01\ta\t1\t\r\n12\tT02\tb\t2\tB\r\n")
        << QStringList{"1:T01|a|1|<null>", "2:T02|b|2|B"};
    QTest::newRow("header of column names: the first column is the serial whatever it holds")
        << clip << QByteArray("ra001\tRA002\tRA003\tRA004\tRA005\r\nE7\tT01\ta\t1\t\r\n")
        << QStringList{"2:T01|a|1|<null>"};
    QTest::newRow("one empty column too many at the right")
        << clip << QByteArray("E001\t多一空欄\t5\t\t\r\nE002\tb\t6\t備\t\r\n")
        << QStringList{"1:E001|多一空欄|5|<null>", "2:E002|b|6|備"};
    QTest::newRow("a digit code and an empty column too many: digits read as the serial")
        << clip << QByteArray("0007\tT01\ta\t1\t\r\n") << QStringList{"1:T01|a|1|<null>"};
    QTest::newRow("serials and an empty column too many")
        << clip << QByteArray("0007\tT01\ta\t1\tA\t\r\n0008\tT02\tb\t\t\t\r\n")
        << QStringList{"1:T01|a|1|A", "2:T02|b|<null>|<null>"};
    QTest::newRow("header and rows with an empty column too many")
        << clip
        << QByteArray("運輸代號\t運輸名稱\t單價差額\t備註\t\r\nT01\ta\t1\t\t\r\n"
                      "T02\tb\t2\t\tx\r\n")
        << QStringList{"2:T01|a|1|<null>", "3:T02|b|2|<null> !-1: 欄位太多：5 欄，應為 4 欄"};
    QTest::newRow("five columns, the first no serial, the last not empty: nothing guessed")
        << clip << QByteArray("E001\tT01\t台北快運\t1\tA\r\n0002\tT02\tb\t2\t\r\nT03\tc\t3\t\r\n")
        << QStringList{
               "1:E001|T01|台北快運|1 !-1: 欄位太多：5 欄，應為 4 欄（第一欄「E001」不是序號）",
               "2:0002|T02|b|2 !-1: 欄位太多：5 欄，應為 4 欄", "3:T03|c|3|<null>"};
    QTest::newRow("quoted line break as Excel writes it, quotes doubled")
        << clip << QByteArray("T01\t\"台北\r\n快運\"\t1\t\"說 \"\"快\"\"\"\r\nT02\tb\t2\tc\r\n")
        << QStringList{"1:T01|台北\r\n快運|1|說 \"快\"", "3:T02|b|2|c"};
    QTest::newRow("a quote inside a cell stays, an open one too")
        << clip << QByteArray("T\"1\t\"name\t1\tx\r\n") << QStringList{"1:T\"1|\"name|1|x"};
    QTest::newRow("empty cells are NULL, blank rows left out")
        << clip << QByteArray("\t\t\t\r\nT01\t\t\t\r\n\t\t\t\r\n")
        << QStringList{"2:T01|<null>|<null>|<null>"};
    QTest::newRow("price read as Save reads a typed one")
        << clip
        << QByteArray("T01\ta\tabc\t\r\nT02\tb\t1e999\t\r\nT03\tc\t 2.5 \t\r\n"
                      "T04\td\t１２．５\t\r\nT05\te\t1,000\t\r\nT06\tf\t1,00\t\r\n")
        << QStringList{"1:T01|a|abc|<null> !3: 單價差額「abc」不是數值",
                       "2:T02|b|1e999|<null> !3: 單價差額「1e999」不是數值",
                       "3:T03|c|2.5|<null>",
                       "4:T04|d|12.5|<null>",
                       "5:T05|e|1000|<null>",
                       "6:T06|f|1,00|<null> !3: 單價差額「1,00」不是數值"};
    QTest::newRow("value longer than its column")
        << clip << QByteArray("T0123456789\ta\t1\t\r\n台北快運台北快運台北\ta\t1\t\r\n")
        << QStringList{"1:T0123456789|a|1|<null> !1: 運輸代號太長：11 個字，最多 10 個字",
                       "2:台北快運台北快運台北|a|1|<null>"};
    QTest::newRow("too many and too few columns")
        << clip << QByteArray("T01\ta\t1\tx\r\nT02\tb\r\nT03\tc\t1\tx\ty\tz\r\n")
        << QStringList{"1:T01|a|1|x", "2:T02|b|<null>|<null> !-1: 欄位太少：2 欄，應為 4 欄",
                       "3:T03|c|1|x !-1: 欄位太多：6 欄，應為 4 欄"};
    QTest::newRow("a single cell") << clip << QByteArray("T01")
                                   << QStringList{"1:T01|<null>|<null>|<null> !-1: "
                                                  "欄位太少：1 欄，應為 4 欄"};
    QTest::newRow("empty clipboard") << clip << QByteArray() << QStringList{};
    QTest::newRow("header only") << clip << QByteArray("運輸代號\t運輸名稱\t單價差額\t備註\r\n")
                                 << QStringList{};

    QTest::newRow("CSV UTF-8 with BOM: our own export, apostrophes taken off")
        << csv
        << bom + QByteArray("序號,運輸代號,運輸名稱,單價差額,備註\r\n"
                            "0001,'=T1,\"台北,快運\",-3,'-備註\r\n"
                            "0002,'+T2,\"多行\r\n備註\",1.5,'@x\r\n")
        << QStringList{"2:=T1|台北,快運|-3|-備註", "3:+T2|多行\r\n備註|1.5|@x"};
    QTest::newRow("CSV UTF-8 without BOM or header: apostrophes stay")
        << csv << QByteArray("'=T1,台北,1,'x\nT2,\"\",,\n")
        << QStringList{"1:'=T1|台北|1|'x", "2:T2|<null>|<null>|<null>"};
    QTest::newRow("CSV in Big5, as Excel saves it")
        << csv << big5File << QStringList{"2:T01|台北快運|12.5|第一筆"};
}

void TestBulkRows::readsRows()
{
    QFETCH(BulkSource, source);
    QFETCH(QByteArray, bytes);
    QFETCH(QStringList, rows);
    QString text = QString::fromUtf8(bytes);
    const bool csv = source == BulkSource::Csv;
    if (csv) {
        const commands::Outcome decoded = commands::decodeCsv(bytes, &text);
        QVERIFY2(decoded.ok, qPrintable(decoded.error));
    }
    QList<QStringList> records;
    QList<int> lines;
    const commands::Outcome split =
        commands::splitRecords(text, csv ? u',' : u'\t', csv, &records, &lines);
    QVERIFY2(split.ok, qPrintable(split.error));
    QCOMPARE(described(commands::readBulkRows(records, lines, layout(), source)), rows);
}

void TestBulkRows::refusesUnreadableFiles_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("error");
    QTest::newRow("quote left open") << QByteArray("T01,\"台北\r\nT02,b,1,x\r\n")
                                     << QStringLiteral("第 1 行的引號沒有結束，檔案沒有匯入");
    // A Big5 lead byte before a byte that cannot follow it, and one cut off at the end.
    QTest::newRow("neither UTF-8 nor Big5")
        << QByteArray("T01,\xA4\x20,1,x\r\n")
        << QStringLiteral("無法讀取這個檔案：它既不是 UTF-8 也不是 Big5 編碼的文字檔");
    QTest::newRow("cut off in a character")
        << QByteArray("T01,\xA4")
        << QStringLiteral("無法讀取這個檔案：它既不是 UTF-8 也不是 Big5 編碼的文字檔");
}

void TestBulkRows::refusesUnreadableFiles()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, error);
    QString text;
    commands::Outcome outcome = commands::decodeCsv(bytes, &text);
    if (outcome.ok) {
        QList<QStringList> records;
        QList<int> lines;
        outcome = commands::splitRecords(text, u',', true, &records, &lines);
    }
    QVERIFY(!outcome.ok);
    QCOMPARE(outcome.error, error);
}

void TestBulkRows::numbersAsSave()
{
    QList<commands::BulkRow> rows(3);
    for (commands::BulkRow& row : rows)
        row.values.assign(5, std::nullopt);
    QVERIFY(commands::numberRows(rows, 0, QStringLiteral("9998")).ok);
    QCOMPARE(rows[2].values[0], db::CellValue(QStringLiteral("10000")));
}

QTEST_GUILESS_MAIN(TestBulkRows)
#include "tst_bulkrows.moc"
