/*
 * Feeds the bytes of a copied spreadsheet range or a CSV file to the row readers and compares the
 * rows with expected strings. A readsRows case takes two ways: the text is split into records and
 * read as a list of BulkRow, and the UTF-8 bytes are read straight into a BulkRows. Both results
 * go through the same describing function, so a difference between the readers shows as a
 * difference of strings. The other tests cover refused files, conversion that reports its progress
 * and can be stopped, and the numbering of rows with their UTF-8 form. The limits set in layout()
 * decide which values count as too long.
 */
#include "commands/BulkRows.h"
#include "db/TableDescription.h"

#include <QTest>

using commands::BulkSource;

// Makes the type known to Qt's meta types, by which addColumn and QFETCH tell the columns of a
// data table apart.
Q_DECLARE_METATYPE(commands::BulkSource)

namespace {

// The main list's layout, with a transport code of at most 10 characters as a table may keep.
commands::BulkLayout layout()
{
    commands::BulkLayout layout = commands::tableLayout(db::TableDescription::kxtra());
    // One limit for each column, the serial first. The 10 for the code is the limit the "too long"
    // cases run into; 0 sets none, as the names and remarks in the cases are read without a limit.
    layout.maxLengths = {20, 10, 0, 0, 0};
    return layout;
}

// Starts at index 1, because index 0 is the serial, which a row gets later by numbering. The
// problem's column counts the same way: 1 is the code, 3 the price, and -1 means the problem
// concerns the row as a whole, such as a wrong number of cells.
QString described(int line, const db::RowValues& values, const QString& problem, int column)
{
    QStringList cells;
    for (std::size_t c = 1; c < values.size(); ++c)
        cells << values[c].value_or(QStringLiteral("<null>"));
    QString text = QString::number(line) + u':' + cells.join(u'|');
    // The column goes in first, since a number brings no % sign with it. The problem may quote a
    // cell with one, so it is put in last, when nothing is left to replace.
    if (!problem.isEmpty())
        text += QStringLiteral(" !%1: %2").arg(column).arg(problem);
    return text;
}

// The rows as "line:code|name|price|remark" (NULL as <null>), a problem after " !column: ".
QStringList described(const QList<commands::BulkRow>& rows)
{
    QStringList lines;
    for (const commands::BulkRow& row : rows)
        lines << described(row.line, row.values, row.problem, row.problemColumn);
    return lines;
}

// Gives the same strings from a BulkRows, which is asked for line, values and problem by row index
// instead of handing out structs.
QStringList described(const commands::BulkRows& rows)
{
    QStringList lines;
    for (qsizetype r = 0; r < rows.size(); ++r)
        lines << described(rows.line(r), rows.values(r), rows.problem(r), rows.problemColumn(r));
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
    // Qt Test calls a slot named like another with _data at its end first, then runs the test once
    // for each row it added.
    void readsRows_data();
    void readsRows();
    void refusesUnreadableFiles_data();
    void refusesUnreadableFiles();
    void convertsInPieces_data();
    void convertsInPieces();
    void numbersAsSave();
    void bytesAsValues();
};

// The number at the start of an expected row is the line on which the row begins in the source
// text. A skipped header therefore makes the first row 2, and a line break inside quotes makes the
// next row jump by one.
void TestBulkRows::readsRows_data()
{
    QTest::addColumn<BulkSource>("source");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QStringList>("rows");

    const auto clip = BulkSource::Clipboard;
    const auto csv = BulkSource::Csv;
    // The tab that ends the second row opens a fourth, empty cell, so the row has its four columns
    // and a NULL remark.
    QTest::newRow("range without header, CR LF")
        << clip << QByteArray("T01\t台北快運\t12.5\t第一筆\r\nT02\t高雄貨運\t-3\t\r\n")
        << QStringList{"1:T01|台北快運|12.5|第一筆", "2:T02|高雄貨運|-3|<null>"};
    QTest::newRow("header skipped, LF, no line break at the end")
        << clip << QByteArray("運輸代號\t運輸名稱\t單價差額\t備註\nT01\t台北快運\t12.5\t第一筆")
        << QStringList{"2:T01|台北快運|12.5|第一筆"};
    // Five cells are one more than the layout takes. The header names the first 序號, so 0007 is
    // dropped and T01 becomes the code.
    QTest::newRow("five columns with header: serials ignored")
        << clip
        << QByteArray("序號\t運輸代號\t運輸名稱\t單價差額\t備註\r\n0007\tT01\t台北快運\t1\tA\r\n")
        << QStringList{"2:T01|台北快運|1|A"};
    // Without a header, the content decides: the first cells hold nothing but digits, so they are
    // read as serials and left out.
    QTest::newRow("five columns without header")
        << clip << QByteArray("0007\tT01\t台北快運\t1\tA\r\n0008\tT02\t\t\t\r\n")
        << QStringList{"1:T01|台北快運|1|A", "2:T02|<null>|<null>|<null>"};
    QTest::newRow("five columns: serials with blanks around")
        << clip << QByteArray(" 0007 \tT01\ta\t1\t\r\n12\tT02\tb\t2\tB\r\n")
        << QStringList{"1:T01|a|1|<null>", "2:T02|b|2|B"};
    // The header matches column names in any case, ra001 too. As it settles which column is the
    // serial, E7 is dropped although it has a letter.
    QTest::newRow("header of column names: the first column is the serial whatever it holds")
        << clip << QByteArray("ra001\tRA002\tRA003\tRA004\tRA005\r\nE7\tT01\ta\t1\t\r\n")
        << QStringList{"2:T01|a|1|<null>"};
    // E001 is no serial, and the fifth cell is empty in both rows, so the surplus column is taken
    // off at the right and E001 stays the code.
    QTest::newRow("one empty column too many at the right")
        << clip << QByteArray("E001\t多一空欄\t5\t\t\r\nE002\tb\t6\t備\t\r\n")
        << QStringList{"1:E001|多一空欄|5|<null>", "2:E002|b|6|備"};
    // The row can be read two ways: code 0007 with an empty column too many, or serial 0007 with
    // an empty remark. The second is expected, so T01 is the code.
    QTest::newRow("a digit code and an empty column too many: digits read as the serial")
        << clip << QByteArray("0007\tT01\ta\t1\t\r\n") << QStringList{"1:T01|a|1|<null>"};
    QTest::newRow("serials and an empty column too many")
        << clip << QByteArray("0007\tT01\ta\t1\tA\t\r\n0008\tT02\tb\t\t\t\r\n")
        << QStringList{"1:T01|a|1|A", "2:T02|b|<null>|<null>"};
    // The header's own fifth cell is empty, so four columns are named. T01 fits once its empty
    // fifth cell is dropped; the fifth cell of T02 holds an x that would be lost, so that row gets
    // a problem instead.
    QTest::newRow("header and rows with an empty column too many")
        << clip
        << QByteArray("運輸代號\t運輸名稱\t單價差額\t備註\t\r\nT01\ta\t1\t\t\r\n"
                      "T02\tb\t2\t\tx\r\n")
        << QStringList{"2:T01|a|1|<null>", "3:T02|b|2|<null> !-1: 欄位太多：5 欄，應為 4 欄"};
    // The surplus column is judged over the whole range. E001 is no serial and its last cell is
    // not empty, so neither end can be dropped. The row of 0002 would pass by itself, yet it is
    // reported too; the last row has four cells and is read as usual.
    QTest::newRow("five columns, the first no serial, the last not empty: nothing guessed")
        << clip << QByteArray("E001\tT01\t台北快運\t1\tA\r\n0002\tT02\tb\t2\t\r\nT03\tc\t3\t\r\n")
        << QStringList{
               "1:E001|T01|台北快運|1 !-1: 欄位太多：5 欄，應為 4 欄（第一欄「E001」不是序號）",
               "2:0002|T02|b|2 !-1: 欄位太多：5 欄，應為 4 欄", "3:T03|c|3|<null>"};
    QTest::newRow("quoted line break as Excel writes it, quotes doubled")
        << clip << QByteArray("T01\t\"台北\r\n快運\"\t1\t\"說 \"\"快\"\"\"\r\nT02\tb\t2\tc\r\n")
        << QStringList{"1:T01|台北\r\n快運|1|說 \"快\"", "3:T02|b|2|c"};
    // A quote opens a quoted cell only as its first character. The one before name is never
    // closed; in a copied range it stays as text, while a CSV file with an open quote is refused.
    QTest::newRow("a quote inside a cell stays, an open one too")
        << clip << QByteArray("T\"1\t\"name\t1\tx\r\n") << QStringList{"1:T\"1|\"name|1|x"};
    // The quoted part gives a"b and the c behind it is appended. The lone CR ends the first row,
    // and the tab at the very end still makes a fourth cell for T02.
    QTest::newRow("text after a closing quote joins the field; a lone CR; a tab at the end")
        << clip << QByteArray("T01\t\"a\"\"b\"c\t1\t\"x\"y\rT02\tb\t2\t")
        << QStringList{"1:T01|a\"bc|1|xy", "2:T02|b|2|<null>"};
    QTest::newRow("five columns: serials between full-width blanks")
        << clip << QByteArray("\u30000007\u3000\tT01\ta\t1\t\r\n12\tT02\tb\t2\tB\r\n")
        << QStringList{"1:T01|a|1|<null>", "2:T02|b|2|B"};
    // Only ASCII digits make a serial. The first cell is therefore kept as the code and the empty
    // fifth one is dropped, which moves T01 into the name. In a price, full-width digits are
    // accepted.
    QTest::newRow("full-width digits are no serial")
        << clip << QByteArray("\uFF10\uFF10\uFF10\uFF17\tT01\t1\tx\t\r\n")
        << QStringList{"1:\uFF10\uFF10\uFF10\uFF17|T01|1|x"};
    // The text of a plain number is not rewritten: the plus sign, the point at the end and the
    // leading zeros stay.
    QTest::newRow("plain prices kept as typed")
        << clip
        << QByteArray("T01\ta\t+3\t\r\nT02\tb\t5.\t\r\nT03\tc\t007.50\t\r\nT04\td\t.5\t\r\n")
        << QStringList{"1:T01|a|+3|<null>", "2:T02|b|5.|<null>", "3:T03|c|007.50|<null>",
                       "4:T04|d|.5|<null>"};
    QTest::newRow("empty cells are NULL, blank rows left out")
        << clip << QByteArray("\t\t\t\r\nT01\t\t\t\r\n\t\t\t\r\n")
        << QStringList{"2:T01|<null>|<null>|<null>"};
    // Blanks around the number go, full-width digits become ASCII, and commas are accepted where
    // they part groups of three: 1,000 gives 1000, while 1,00 is refused. 1e999, more than a
    // double can hold, is refused like a word. A refused price keeps its text as it came, so the
    // preview can show it.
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
    // A currency sign $ or NT$ is taken off, in full width and small letters too, with the minus
    // before or after it. Parentheses mean a negative amount: ($1,234.50) gives -1234.50, but a
    // zero in them stays 0 without a minus.
    QTest::newRow("prices as formatted cells copy them")
        << clip
        << QByteArray("T01\ta\t$1,234.50\t\r\nT02\tb\tNT$100\t\r\nT03\tc\t(12.5)\t\r\n"
                      "T04\td\t($1,234.50)\t\r\nT05\te\t-NT$ 7\t\r\nT06\tf\t$ -5\t\r\n"
                      "T07\tg\tnt＄３\t\r\nT08\th\t（0）\t\r\n")
        << QStringList{"1:T01|a|1234.50|<null>",  "2:T02|b|100|<null>", "3:T03|c|-12.5|<null>",
                       "4:T04|d|-1234.50|<null>", "5:T05|e|-7|<null>",  "6:T06|f|-5|<null>",
                       "7:T07|g|3|<null>",        "8:T08|h|0|<null>"};
    // One sign at most is understood, so a minus within parentheses or on both sides of the
    // currency sign is refused. So are a currency sign behind the number, one of another currency
    // and a parenthesis left open.
    QTest::newRow("formatted cells that are no price")
        << clip
        << QByteArray("T01\ta\t15%\t\r\nT02\tb\t$\t\r\nT03\tc\t()\t\r\n"
                      "T04\td\t(-5)\t\r\nT05\te\t-$-5\t\r\nT06\tf\t5$\t\r\n"
                      "T07\tg\t(12.5\t\r\nT08\th\tUS$1\t\r\nT09\ti\t$1,00\t\r\n")
        << QStringList{"1:T01|a|15%|<null> !3: 單價差額「15%」不是數值",
                       "2:T02|b|$|<null> !3: 單價差額「$」不是數值",
                       "3:T03|c|()|<null> !3: 單價差額「()」不是數值",
                       "4:T04|d|(-5)|<null> !3: 單價差額「(-5)」不是數值",
                       "5:T05|e|-$-5|<null> !3: 單價差額「-$-5」不是數值",
                       "6:T06|f|5$|<null> !3: 單價差額「5$」不是數值",
                       "7:T07|g|(12.5|<null> !3: 單價差額「(12.5」不是數值",
                       "8:T08|h|US$1|<null> !3: 單價差額「US$1」不是數值",
                       "9:T09|i|$1,00|<null> !3: 單價差額「$1,00」不是數值"};
    QTest::newRow("header in the clerk's words, Chinese")
        << clip << QByteArray("代號\t名稱\t單價\t備註\r\nT01\ta\t1\tx\r\n")
        << QStringList{"2:T01|a|1|x"};
    QTest::newRow("header in the clerk's words, English in any case")
        << clip << QByteArray("CODE\tname\tPrice\tRemark\r\nT01\ta\t1\tx\r\n")
        << QStringList{"2:T01|a|1|x"};
    QTest::newRow("header with 序號: the first column is the serial whatever it holds")
        << clip << QByteArray("序號\tCode\tName\t單價差額\tRemark\r\nE7\tT01\ta\t1\tx\r\n")
        << QStringList{"2:T01|a|1|x"};
    // Cells are moved to the columns their headings name: $2 stands under Price and gives 2, and
    // the 9 under 序號 is dropped. The short second row cannot be matched with the header, so its
    // three cells are shown in the order they came.
    QTest::newRow("header in another order: each field goes to the column it heads")
        << clip << QByteArray("Name\t備註\tCode\tPrice\t序號\r\na\tx\tT01\t$2\t9\r\nb\ty\tT02\r\n")
        << QStringList{"2:T01|a|2|x", "3:b|y|T02|<null> !-1: 欄位太少：3 欄，應為 5 欄"};
    // A line counts as a header when its cells are known words and no column is named twice.
    // Neither line meets this, so both become rows, whose third cell 單價 then fails as a price.
    QTest::newRow("a header cell named twice or a word of no column: a row like any other")
        << clip << QByteArray("代號\t代號\t單價\t備註\r\n代號\t名稱\t單價\t價格\r\n")
        << QStringList{"1:代號|代號|單價|備註 !3: 單價差額「單價」不是數值",
                       "2:代號|名稱|單價|價格 !3: 單價差額「單價」不是數值"};
    // Length is counted in characters, not bytes: the second code is ten Chinese characters, 30
    // bytes in UTF-8, and fits the limit of 10.
    QTest::newRow("value longer than its column")
        << clip << QByteArray("T0123456789\ta\t1\t\r\n台北快運台北快運台北\ta\t1\t\r\n")
        << QStringList{"1:T0123456789|a|1|<null> !1: 運輸代號太長：11 個字，最多 10 個字",
                       "2:台北快運台北快運台北|a|1|<null>"};
    // Each of the ten characters in the first code takes two UTF-16 units, yet they count as 10,
    // not 20. The eleven stray bytes become one U+FFFD each and so exceed the limit. The literal
    // is broken after \x80 because the b behind it would be read as another hex digit.
    QTest::newRow("characters beyond the plane counted once, bytes of no UTF-8 as text reads them")
        << clip
        << QByteArray("\xF0\xA0\x80\x80\xF0\xA0\x80\x80\xF0\xA0\x80\x80\xF0\xA0\x80\x80"
                      "\xF0\xA0\x80\x80\xF0\xA0\x80\x80\xF0\xA0\x80\x80\xF0\xA0\x80\x80"
                      "\xF0\xA0\x80\x80\xF0\xA0\x80\x80\ta\t1\t\r\n"
                      "T01\ta\x80"
                      "b\t2\t\r\n"
                      "\x80\x80\x80\x80\x80\x80\x80\x80\x80\x80\x80\tc\t3\t\r\n")
        << QStringList{"1:𠀀𠀀𠀀𠀀𠀀𠀀𠀀𠀀𠀀𠀀|a|1|<null>", "2:T01|a\uFFFDb|2|<null>",
                       "3:\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD"
                       "\uFFFD|c|3|<null> !1: 運輸代號太長：11 個字，最多 10 個字"};
    // Missing cells are filled up with NULL and cells beyond the fourth are cut off, so the row
    // can still be listed beside its problem.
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
    // Without that header the apostrophes are data. A quoted empty cell is NULL, the same as one
    // with nothing between its commas.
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
    // For a copied range this is the text to read, with stray bytes turned into U+FFFD. For a CSV
    // file decodeCsv puts its own result here, having worked out the encoding.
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

    // Read in steps from the UTF-8 text, as the window reads them.
    QByteArray utf8 = bytes;
    // toUtf8 converts in place, hence the copy. The bytes of a copied range go to the reader as
    // they are, stray ones included, and must give the same rows as the text did.
    if (csv) {
        const commands::Outcome decoded = commands::toUtf8(utf8);
        QVERIFY2(decoded.ok, qPrintable(decoded.error));
    }
    commands::BulkRows read;
    const commands::Outcome outcome =
        commands::readBulkRows(utf8, csv ? u',' : u'\t', csv, layout(), source, &read);
    QVERIFY2(outcome.ok, qPrintable(outcome.error));
    QCOMPARE(described(read), rows);
    // The cells as UTF-8 are those values' own bytes, as a write binds them.
    db::RowBytes bytesRead;
    for (qsizetype r = 0; r < read.size(); ++r) {
        // The cells are views that own nothing and bytesRead is filled anew for each row, so a row
        // is compared before the next one is fetched.
        read.bytes(r, bytesRead);
        const db::RowValues values = read.values(r);
        for (std::size_t c = 1; c < values.size(); ++c) {
            const std::optional<std::string_view>& cell = bytesRead.cells[c];
            // NULL is compared as nullopt and not as empty bytes, so a cell that changed from one
            // to the other would fail here.
            QCOMPARE(cell ? std::optional(QByteArray(cell->data(), qsizetype(cell->size())))
                          : std::nullopt,
                     values[c] ? std::optional(values[c]->toUtf8()) : std::nullopt);
        }
    }
    // problemRows() must name exactly the rows with a problem, in their order. The filter finds
    // the same ones in the expected strings, as no row without a problem contains a blank followed
    // by an exclamation mark.
    QStringList problems;
    for (const qsizetype r : read.problemRows())
        problems << described(read.line(r), read.values(r), read.problem(r),
                              read.problemColumn(r));
    QCOMPARE(problems, rows.filter(QStringLiteral(" !")));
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

// A file may be refused when it is decoded or when it is split, so the second step runs only after
// the first succeeded and the last outcome is the one checked. The reader of UTF-8 bytes must
// refuse with the same words.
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

    QByteArray utf8 = bytes;
    outcome = commands::toUtf8(utf8);
    if (outcome.ok) {
        commands::BulkRows rows;
        outcome = commands::readBulkRows(utf8, u',', true, layout(), BulkSource::Csv, &rows);
        // A refused file leaves no rows behind in the target.
        QCOMPARE(rows.size(), 0);
    }
    QVERIFY(!outcome.ok);
    QCOMPARE(outcome.error, error);
}

void TestBulkRows::convertsInPieces_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text");
    // Characters of two and three bytes across every piece's end.
    const QString chinese = QString(700000, QChar(u'台')) + QStringLiteral("\r\n");
    // 700,000 characters of three bytes and the line break make 2,100,002 bytes after the mark;
    // the Big5 case has 1,400,002.
    QTest::newRow("UTF-8 with BOM") << bom + chinese.toUtf8() << chinese;
    QByteArray big5;
    for (int i = 0; i < 700000; ++i)
        big5 += "\xa5\x78";
    QTest::newRow("Big5") << big5 + "\r\n" << chinese;
    // The two Chinese characters grow from two bytes to three, so 1,048,580 bytes become 1,048,582
    // and the long run between them moves by one byte.
    QTest::newRow("ASCII after one Big5 character")
        << QByteArray("\xa5\x78") + QByteArray(1 << 20, 'a') + "\xa5\x78"
        << QStringLiteral("台") + QString(1 << 20, u'a') + QStringLiteral("台");
}

void TestBulkRows::convertsInPieces()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);
    qsizetype last = 0;
    int reports = 0;
    const commands::Outcome outcome =
        commands::toUtf8(bytes, [&](qsizetype done, qsizetype total) {
            // QVERIFY leaves its function by a return without a value, which the outer lambda
            // cannot do as it returns bool. The inner lambda gives it a function it can leave.
            // Progress has to grow from report to report and not pass the total.
            [&] {
                QVERIFY(done > last && done <= total);
            }();
            last = done;
            ++reports;
            return true;
        });
    QVERIFY2(outcome.ok, qPrintable(outcome.error));
    // At least two reports are needed to show that the conversion went in pieces.
    QVERIFY(reports > 1);
    QCOMPARE(QString::fromUtf8(bytes), text);

    // A report that says stop stops at once.
    QByteArray again = text.toUtf8();
    QVERIFY(commands::toUtf8(again, [](qsizetype, qsizetype) { return false; }).stopped);
    commands::BulkRows rows;
    const commands::Outcome read =
        commands::readBulkRows(again, u',', true, layout(), BulkSource::Csv, &rows,
                               [](qsizetype, qsizetype) { return false; });
    QVERIFY(read.stopped);
}

// Serials count on from the first one and keep its width until it is too small: 9998, 9999, then
// 10000. The last check starts at 9223372036854775806, so the third row would need
// 9223372036854775808, one more than a signed 64-bit integer holds, and the whole numbering is
// refused.
void TestBulkRows::numbersAsSave()
{
    QList<commands::BulkRow> rows(3);
    commands::BulkRows kept(5);
    for (commands::BulkRow& row : rows) {
        row.values.assign(5, std::nullopt);
        kept.append(row);
    }
    QVERIFY(commands::numberRows(rows, 0, QStringLiteral("9998")).ok);
    QCOMPARE(rows[2].values[0], db::CellValue(QStringLiteral("10000")));
    QVERIFY(kept.number(0, QStringLiteral("9998")).ok);
    QCOMPARE((QStringList{kept.serial(0), kept.serial(1), *kept.values(2)[0]}),
             (QStringList{"9998", "9999", "10000"}));
    // Numbering again replaces the earlier serials, and the leading zeros of the new first one are
    // kept.
    QVERIFY(kept.number(0, QStringLiteral("0004")).ok);
    QCOMPARE((QStringList{kept.serial(0), kept.serial(1)}), (QStringList{"0004", "0005"}));
    // Serials past the largest number are refused before anything is stored.
    QVERIFY(!kept.number(0, QStringLiteral("9223372036854775806")).ok);
}

// The rows as UTF-8 cells are the values as text: NULL apart from empty text, the serials as
// numbered, the other cells as kept.
void TestBulkRows::bytesAsValues()
{
    commands::BulkRows kept(5);
    // The rows mix nullopt, an empty QString and a null QString. The last counts as NULL, the
    // empty one as text without characters.
    const QList<db::RowValues> given{
        {std::nullopt, QStringLiteral("甲"), QString(QStringLiteral("")), std::nullopt,
         QStringLiteral("備註")},
        {std::nullopt, std::nullopt, QStringLiteral("x"), QStringLiteral("-1.5"), std::nullopt},
        {std::nullopt, QStringLiteral("𠀀"), std::nullopt, QStringLiteral("2"), QString()}};
    // Four rows counted from 0998 use up the leading zero and end at 1001; from 12 they end at 15.
    for (const QString& first : {QStringLiteral("0998"), QStringLiteral("12")}) {
        for (int i = 0; i < 4; ++i) {
            commands::BulkRow row;
            row.values = given[i % given.size()];
            kept.append(row);
        }
        QVERIFY(kept.number(0, first).ok);
        // The source offers a row as values and as UTF-8 bytes. Both must agree in all cells, here
        // with the serial at index 0 included.
        const db::RowSource source = kept.source();
        QCOMPARE(source.count, kept.size());
        db::RowBytes bytes;
        for (qsizetype r = 0; r < kept.size(); ++r) {
            source.bytes(r, bytes);
            QStringList asBytes;
            for (const std::optional<std::string_view>& cell : bytes.cells)
                asBytes << (cell ? QString::fromUtf8(cell->data(), qsizetype(cell->size()))
                                 : QStringLiteral("<null>"));
            QStringList asValues;
            for (const db::CellValue& value : source.row(r))
                asValues << (value && !value->isNull() ? *value : QStringLiteral("<null>"));
            QCOMPARE(asBytes, asValues);
        }
        // The second round starts with an empty store, so its numbering covers its own four rows
        // and none of the first round's.
        kept = commands::BulkRows(5);
    }
}

// Makes a main() with a QCoreApplication, so the test runs without a window system. The moc file
// is included below because the Q_OBJECT class is declared in a source file.
QTEST_GUILESS_MAIN(TestBulkRows)
#include "tst_bulkrows.moc"
