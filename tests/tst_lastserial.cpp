// The numbering asks the database for the last serial instead of reading every serial; it must
// give what reading them all and weighing each in the program gives.
#include "commands/SerialNumbering.h"
#include "db/SerialOrder.h"
#include "tests/support/TestDb.h"

#include <QTest>

using testsupport::Backend;

namespace {

// The numbering as it was when it read the whole table: every serial weighed by the rule,
// the first of serials that sort together counting.
QString numberedFromAll(db::RecordList& lookup)
{
    lookup.close();
    lookup.setStatement(lookup.connection()->dialect().serialLookup());
    if (!lookup.open())
        return QStringLiteral("lookup failed: ") + lookup.lastError();
    if (lookup.isEmpty())
        return QStringLiteral("0001");
    qsizetype best = -1;
    QString bestText;
    for (qsizetype row = 0; row < lookup.rowCount(); ++row) {
        QString text = lookup.text(row, 0);
        if (best < 0 || db::compareSerials(text, bestText) > 0) {
            best = row;
            bestText = std::move(text);
        }
    }
    const QString last = bestText.trimmed();
    const std::optional<QString> next = commands::serialAfter(last);
    return next ? *next : commands::notAnIntegerMessage(last);
}

QString numbered(db::RecordList& lookup)
{
    QString serial;
    const commands::Outcome outcome = commands::nextSerial(lookup, &serial);
    return outcome.ok ? serial : outcome.error;
}

// A NULL serial, which only a table of SQLite without NOT NULL can hold.
const QString nullSerial = QStringLiteral("<null>");

} // namespace

class TestLastSerial : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void numberingMatchesWholeTable_data();
    void numberingMatchesWholeTable();
};

void TestLastSerial::numberingMatchesWholeTable_data()
{
    QTest::addColumn<Backend>("backend");
    QTest::addColumn<QStringList>("serials");
    QTest::addColumn<QString>("next"); // what both give
    const QString notANumber = QStringLiteral("'%1' is not a valid integer value");
    for (const auto& [name, backend] : testsupport::availableBackends()) {
        const auto row = [&](const char* title) -> QTestData& {
            return QTest::newRow(name + " " + title);
        };
        row("empty") << backend << QStringList{} << "0001";
        row("past 9999") << backend << QStringList{"0009", "9999", "10000", "1002", "12"}
                         << "10001";
        // The same number written with more zeros, and with blanks around it.
        row("leading zeros") << backend << QStringList{"0011", "00011", "011", " 0011", "0003"}
                             << "0012";
        row("blanks") << backend << QStringList{" 12 ", "   ", "0005", "1 x"} << "0013";
        row("blanks only") << backend << QStringList{"   "} << notANumber.arg(QString());
        // Texts by length, then character codes, among the numbers written with four digits.
        row("text after 9999") << backend << QStringList{"ABC", "9999", "ABCD", "0001"}
                               << notANumber.arg("ABCD");
        row("text before 10000") << backend << QStringList{"ABCE", "abcd", "10000", "zz"}
                                 << "10001";
        row("lower case last") << backend << QStringList{"ABCE", "abcd", "0042"}
                               << notANumber.arg("abcd");
        row("digits beside text") << backend << QStringList{"12a", "0099", "1 2"} << "0100";
        row("text beginning with a zero last")
            << backend << QStringList{"ABCD", "0ABCD", "9999", "0BCD"} << notANumber.arg("0ABCD");
        // More zeros than four give no plain serial; a blank inside a text does.
        row("zeros beyond four") << backend << QStringList{"00010000", "9999", "0000", "012"}
                                 << "10001";
        row("blank at the end of the last")
            << backend << QStringList{"9999 ", "1000", "AB C", "AB D "} << notANumber.arg("AB D");
        row("blank inside") << backend << QStringList{"AB D", "AB C ", "0001"}
                            << notANumber.arg("AB D");
        // Blanks the database's trim leaves and the program's takes off.
        row("tab and newline") << backend << QStringList{"\t9999\t", "5000", "\n123\r"} << "10000";
        // SQL Server's VARCHAR keeps code page 1252: a no-break space and accented letters.
        const bool latin1 = backend == Backend::SqlServer;
        const QString blank = latin1 ? QStringLiteral("\u00A0") : QStringLiteral("\u3000");
        const QString shortText = latin1 ? QStringLiteral("Éé") : QStringLiteral("序號");
        const QString longText = latin1 ? QStringLiteral("ÀÉÎÕÜ") : QStringLiteral("一二三四五");
        row("wide blank") << backend << QStringList{blank + "7" + blank, "0006"} << "0008";
        row("blank makes it no number") << backend << QStringList{"12" + blank + "34", "0002"}
                                        << notANumber.arg("12" + blank + "34");
        row("other script short") << backend << QStringList{shortText, "0001"} << "0002";
        row("other script long") << backend << QStringList{longText, "9999", "ABCD"}
                                 << notANumber.arg(longText);
        row("too big") << backend << QStringList{"99999999999999999999", "0001"}
                       << notANumber.arg("99999999999999999999");
        if (backend == Backend::Sqlite) {
            row("null beside a number")
                << backend << QStringList{nullSerial, "0003", "  "} << "0004";
            row("null and blanks")
                << backend << QStringList{nullSerial, "  "} << notANumber.arg(QString());
            row("null only") << backend << QStringList{nullSerial} << notANumber.arg(QString());
        }
    }
}

void TestLastSerial::numberingMatchesWholeTable()
{
    QFETCH(Backend, backend);
    QFETCH(QStringList, serials);
    QFETCH(QString, next);
    testsupport::FreshDatabases dbs(backend);
    QVERIFY2(dbs.isReady(), qPrintable(dbs.error()));
    if (serials.contains(nullSerial))
        QVERIFY(testsupport::execSql(
            dbs.company(), {QStringLiteral("DROP TABLE KXTRA"),
                            QStringLiteral("CREATE TABLE KXTRA (RA001 TEXT PRIMARY KEY, RA002 "
                                           "TEXT, RA003 TEXT, RA004 NUMERIC, RA005 TEXT)")}));
    testsupport::OpenedList o;
    QVERIFY(testsupport::openMainList(o, dbs.company()));
    std::vector<db::RowValues> rows;
    for (const QString& serial : serials) {
        const db::CellValue value = serial == nullSerial ? db::CellValue() : db::CellValue(serial);
        rows.push_back(
            {value, QStringLiteral("運輸"), std::nullopt, QStringLiteral("1"), std::nullopt});
    }
    if (!rows.empty())
        VERIFY_DB(o.list.insertRows(rows), o.list);

    db::RecordList lookup;
    lookup.setConnection(&o.connection);
    QCOMPARE(numbered(lookup), next);
    QCOMPARE(numberedFromAll(lookup), next);
    // Numbered again on the lookup the whole table was read into.
    QCOMPARE(numbered(lookup), next);
}

QTEST_GUILESS_MAIN(TestLastSerial)
#include "tst_lastserial.moc"
