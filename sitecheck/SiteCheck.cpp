/*
 * Tries out a company and a system database the way the program uses them and gathers what
 * happened in a Report. runSiteCheck() builds one SiteChecker, whose run() opens both connections
 * and then calls the checks in a fixed order, because later ones use what earlier ones leave in
 * members: the next serial, the count of each serial, the timings. A check that can't go on
 * reports itself and returns, and run() decides which others still make sense. The trial writes
 * happen inside one rehearsal transaction, and the table is read again once it has ended.
 */
#include "sitecheck/SiteCheck.h"

#include "commands/QueryCondition.h"
#include "commands/SerialNumbering.h"
#include "db/Connection.h"
#include "db/Dialect.h"
#include "db/FailureKind.h"
#include "db/backends/SettingRules.h"
#include "db/RecordList.h"
#include "db/RowStore.h"
#include "db/TableDescription.h"
#include "db/backends/CodePage.h"
#include "db/backends/ConnectionSecurity.h"
#include "db/backends/ProductRules.h"

#include <QDir>
#include <QElapsedTimer>
#include <QHash>
#include <QLocale>
#include <QStringList>

#include <optional>

namespace sitecheck {

namespace {

// The helpers and checks below take the table's name, key and columns from this description, so a
// column added there reaches the trial row and the messages too.
const db::TableDescription& description()
{
    return db::TableDescription::kxtra();
}

QString updateTable()
{
    return description().table;
}

QString keyColumn()
{
    return description().key().name;
}

/// The name a check goes by in the report, from the name it goes by here.
QString checkName(const char* id)
{
    // Built once, on the first call. Some names contain the table's or the key column's own name,
    // so they are put together from description() instead of being plain literals.
    static const QHash<QByteArray, QString> names{
        {"company connection", QStringLiteral("公司資料庫連線")},
        {"system connection", QStringLiteral("系統資料庫連線")},
        {"client library", QStringLiteral("用戶端程式庫")},
        {"company connection: encryption", QStringLiteral("公司資料庫連線：加密")},
        {"system connection: encryption", QStringLiteral("系統資料庫連線：加密")},
        {"bound text (trailing NUL)", QStringLiteral("繫結文字（結尾的 NUL）")},
        {"database collation", QStringLiteral("資料庫定序")},
        {"text columns", QStringLiteral("%1 文字欄位").arg(updateTable())},
        {"main list", QStringLiteral("%1 主清單").arg(updateTable())},
        {"ADMMD field list", QStringLiteral("ADMMD 欄位清單")},
        {"serial numbers", description().key().caption},
        {"key unique", QStringLiteral("%1 不重複").arg(keyColumn())},
        {"user's rights", QStringLiteral("使用者的權限")},
        {"probe row", QStringLiteral("試寫資料列")},
        {"probe row: insert", QStringLiteral("試寫資料列：新增")},
        {"probe row: read back", QStringLiteral("試寫資料列：讀回")},
        {"probe row: update", QStringLiteral("試寫資料列：修改")},
        {"probe row: read back after update", QStringLiteral("試寫資料列：修改後讀回")},
        {"probe row: delete", QStringLiteral("試寫資料列：刪除")},
        {"probe row: rolled back", QStringLiteral("試寫資料列：復原")},
        {"filtered list, 7 operators", QStringLiteral("篩選清單，7 種運算子")},
        {"timing: main list open", QStringLiteral("耗時：開啟主清單")},
        {"timing: serial lookup of a Save", QStringLiteral("耗時：存檔時的序號查詢")},
    };
    // An id with no entry comes back as it is, so a check added without a name still shows up in
    // the report, under its id.
    return names.value(QByteArray(id), QString::fromLatin1(id));
}

// Groups digits the same way whatever the machine's locale is: 40000 becomes 40,000.
QString count(qsizetype n)
{
    return QLocale(QLocale::English, QLocale::UnitedStates).toString(n);
}

// How many values a row of the table holds, in Chinese numerals as the report writes it.
QString valuesOfARow()
{
    // Indexes 0 to 10 hold a numeral, which is why the test below stops at 10. A table of seven
    // columns gives 七個值, one of twelve gives 12個值.
    static const char16_t numerals[] = u"零一二三四五六七八九十";
    const qsizetype n = description().columns.size();
    return (n <= 10 ? QString(QChar(numerals[n])) : count(n)) + QStringLiteral("個值");
}

QString rowsText(qsizetype n)
{
    return count(n) + QStringLiteral(" 列");
}

// For evidence text, not for building SQL: a quote inside the text is not doubled, so O'Brien
// becomes 'O'Brien'.
QString quoted(const QString& text)
{
    return u'\'' + text + u'\'';
}

// Says which database was meant, both when the connection opened and when it failed. It names the
// login but leaves the password out, since the report is meant to be read by people.
QString describe(const db::ConnectionParams& params)
{
    // The three values go into one arg() call, which fills all the places in a single pass. A
    // catalog name that itself contained %3 would therefore stay as it is.
    QString where = QStringLiteral("%1 的 %2，位於 %3")
                        .arg(db::settingRules(params.provider).productName, params.catalog,
                             QDir::toNativeSeparators(params.server));
    if (params.viaOdbc)
        where += QStringLiteral("（經由 ODBC）");
    if (!params.user.isEmpty())
        where += QStringLiteral("，登入 ") + params.user;
    return where;
}

// A text of `length` characters, Traditional Chinese and ASCII mixed, that starts with `tag`
// so two of them never compare equal.
QString mixedText(const QString& tag, qsizetype length)
{
    // Adds whole copies of the pattern until the text is long enough, then cuts it to exactly
    // `length`. The pattern has no character outside the basic plane, so the cut can't split a
    // surrogate pair. The length counts characters; the UTF-8 form is longer, as each Chinese
    // character takes three bytes.
    const QString pattern = QStringLiteral("運輸單價差額 check 0123456789，備註 ABC xyz；");
    QString text = tag;
    while (text.size() < length)
        text += pattern;
    text.truncate(length);
    return text;
}

// A price with `scale` decimals (two when the column does not say), none of them a trailing
// zero, so that every product reads it back as it was written.
QString probePrice(std::optional<int> scale)
{
    // Held to 0 to 8 because `digits` has eight of them. A scale of 4 gives -1234.1234, a scale of
    // 0 gives -1234, no scale gives -1234.12, and a scale of 10 stops at -1234.12345678.
    const int decimals = std::clamp(scale.value_or(2), 0, 8);
    const QString digits = QStringLiteral("12345678");
    return decimals == 0 ? QStringLiteral("-1234")
                         : QStringLiteral("-1234.") + digits.left(decimals);
}

// Where two texts first differ, for the evidence.
QString difference(const QString& sent, const QString& read)
{
    // Stops at the end of the shorter text when that one is the beginning of the other. For 'abc'
    // sent and 'ab' read, `at` is 2 and the evidence says character 3, the first one lost.
    qsizetype at = 0;
    while (at < sent.size() && at < read.size() && sent[at] == read[at])
        ++at;
    // Gives characters and bytes side by side, so a text cut at a byte limit can be told from one
    // cut at a character limit.
    return QStringLiteral("送出 %1 個字元（%2 個 UTF-8 位元組），讀回 %3 個字元（%4 個位元組）"
                          "；從第 %5 個字元起不同")
        .arg(count(sent.size()), count(sent.toUtf8().size()), count(read.size()),
             count(read.toUtf8().size()), count(at + 1));
}

// What the body of one trial-row step hands back. With ok set, the evidence goes into the report
// as it is; otherwise it is the bare error text, which still has to pass through explainProbe().
struct StepResult {
    bool ok;
    QString evidence;
};

// Good for one run: the report, the timings and the serial counts only grow, and run() doesn't
// clear them, so a second run() on the same object would add to the first one's findings. The
// lists the checks open hold pointers to the two connections, which are members and outlive them.
class SiteChecker {
public:
    SiteChecker(const db::ConnectionParams& company, const db::ConnectionParams& system,
                const db::FailureAdviser& adviser, bool passwordNotStored)
        : m_companyParams(company)
        , m_systemParams(system)
        , m_adviser(adviser)
        , m_passwordNotStored(passwordNotStored)
    {
        // Both connections get the adviser before run() opens them, so it is in place from the
        // first failure on.
        m_company.setFailureAdviser(adviser);
        m_system.setFailureAdviser(adviser);
    }

    Report run()
    {
        // Both connections are tried whatever the first one gives, so one report can tell of
        // trouble with either database.
        const bool companyOpen = connect(m_company, checkName("company connection"), false);
        const bool systemOpen = connect(m_system, checkName("system connection"), true);
        // These two need the open connection but not a readable main list, so they also help when
        // the list turns out to be the trouble.
        if (companyOpen) {
            checkClient();
            checkCollations();
        }
        if (systemOpen)
            checkFieldList();
        else
            m_report.notChecked(checkName("ADMMD field list"),
                                QStringLiteral("系統資料庫的連線沒有開啟"));
        // checkMainList() runs only on an open connection. Its answer decides about the checks
        // further down, which rely on the table being readable with its columns in the expected
        // order.
        const bool readable = companyOpen && checkMainList();
        if (readable) {
            // This order matters: checkSerials() counts the serials that checkUniqueSerial()
            // reports duplicates from, and finds the next serial that checkProbeRow() uses for its
            // row.
            checkSerials();
            checkUniqueSerial();
        }
        // Runs even when a database is closed or the main list can't be read, as a missing SELECT
        // right may be the very reason. The flags tell it which database it can't ask.
        checkRights(companyOpen, systemOpen);
        if (readable) {
            checkProbeRow();
            checkFilters();
        } else {
            const QString why = companyOpen ? QStringLiteral("無法讀取 %1").arg(updateTable())
                                            : QStringLiteral("公司資料庫的連線沒有開啟");
            // One line for each check left out. The single "probe row" line stands for all the
            // steps that checkProbeRow() would have listed one by one.
            for (const char* check :
                 {"serial numbers", "key unique", "probe row", "filtered list, 7 operators"})
                m_report.notChecked(checkName(check), why);
        }
        // Timings were gathered while the checks ran and are added last, together. They are
        // information, reported as ok however long they took.
        for (const auto& [check, evidence] : m_timings)
            m_report.ok(check, evidence);
        return m_report;
    }

private:
    /// What to do about a failure on the company (or the system) database, before the
    /// server's words.
    QString explain(const db::Connection& connection, const QString& text, bool systemDatabase)
    {
        // The flag picks the parameters while the SQL state comes from the connection, so the
        // caller must pass a connection and a flag that mean the same database.
        db::FailureContext context;
        context.passwordNotStored = m_passwordNotStored;
        context.systemDatabase = systemDatabase;
        return m_adviser.explain(text, systemDatabase ? m_systemParams : m_companyParams, context,
                                 connection.sqlState());
    }

    // Opens one connection and reports how it went. The result tells only whether it opened: a
    // version that can't be read or a warning about encryption still returns true.
    bool connect(db::Connection& connection, const QString& check, bool systemDatabase)
    {
        const db::ConnectionParams& params = systemDatabase ? m_systemParams : m_companyParams;
        if (!connection.open(params)) {
            m_report.problem(check,
                             describe(params) + QStringLiteral("：") +
                                 explain(connection, connection.lastError(), systemDatabase));
            return false;
        }
        // scalar() has finished before the argument of value_or() is worked out, so m_error
        // already holds this query's reason. A failed version query is shown in the evidence and
        // doesn't turn the finding into a problem.
        QString version = scalar(connection, connection.dialect().serverVersionQuery(), {})
                              .value_or(QStringLiteral("沒有讀到版本：") + m_error);
        // simplified() brings a version text that spans several lines or has runs of blanks down
        // to a single line.
        m_report.ok(check, describe(params) + QStringLiteral("\n") + version.simplified());
        checkEncryption(params, systemDatabase);
        return true;
    }

    /// Whether the open connection is encrypted and its server verified; a login and rows
    /// that can be read or a server that can be impersonated on the network are warned of.
    void checkEncryption(const db::ConnectionParams& params, bool systemDatabase)
    {
        // A product whose rules have no encryption gets no line at all, neither ok nor warning.
        if (!db::settingRules(params.provider).encrypts)
            return;
        const QString check = checkName(systemDatabase ? "system connection: encryption"
                                                       : "company connection: encryption");
        if (db::verifiesServer(params)) {
            m_report.ok(check, db::protectionDescription(params));
            return;
        }
        // Names the first setting that explains the missing verification. A missing Encrypt comes
        // before TrustServerCertificate, so with both the evidence speaks of Encrypt; what remains
        // after these two is reported as Optional.
        const QString why =
            params.encryption == db::Encryption::Unset ? QStringLiteral("設定中沒有 Encrypt")
            : params.trustServerCertificate ? QStringLiteral("TrustServerCertificate=yes")
                                            : QStringLiteral("Encrypt=Optional");
        m_report.warning(
            check,
            db::protectionDescription(params) +
                QStringLiteral("（%1）：網路上的人可以讀到登入與資料列，或冒充伺服器取得登入。"
                               "請為伺服器設定憑證，並在兩個設定中寫 Encrypt=Mandatory，公司自己"
                               "的憑證機構再加 CAFile=憑證機構的 PEM 檔（kxtrm-settings set "
                               "--encrypt mandatory --ca-file 檔案）；見網站指南的「加密連線」")
                    .arg(why));
    }

    // The first column of the first row of a statement's result; nothing on failure (the
    // reason is in m_error) or when it is NULL.
    std::optional<QString> scalar(db::Connection& connection, const QString& statement,
                                  const QVariantList& parameters)
    {
        db::RowStore rows;
        QStringList columns;
        // Emptied first, so that a NULL value, which is no failure, doesn't leave an older reason
        // behind. The next scalar() call overwrites it, so a caller must use m_error before asking
        // anything else.
        m_error.clear();
        if (!connection.select(statement, parameters, rows, columns)) {
            m_error = connection.lastError();
            return std::nullopt;
        }
        // No rows counts as a failure with a reason of its own, while a NULL in the first row
        // returns nothing and leaves m_error empty.
        if (rows.rowCount() == 0 || columns.isEmpty()) {
            m_error = QStringLiteral("沒有資料列");
            return std::nullopt;
        }
        return rows.value(0, 0);
    }

    void checkClient()
    {
        // Reported first, so that the driver or library is on record next to the result of the
        // bound text test below.
        m_report.ok(checkName("client library"), m_company.clientDescription());
        // Some ODBC drivers send every bound text with a trailing NUL; each stored text
        // would carry it.
        const std::optional<QString> length =
            scalar(m_company, m_company.dialect().textLengthProbe(), {db::boundTextSample()});
        const QString check = checkName("bound text (trailing NUL)");
        if (!length)
            return m_report.notChecked(check, m_error);
        // The server is asked for the length of a sample sent as a parameter. Its answer goes into
        // the evidence either way, so the reader sees the number the verdict rests on.
        const QString evidence = QStringLiteral("繫結的文字 %1 到達伺服器時是 %2 個位元組")
                                     .arg(quoted(db::boundTextSample()), *length);
        if (db::boundTextArrivedWhole(length->toLongLong()))
            m_report.ok(check, evidence + QStringLiteral("（結尾沒有 NUL）"));
        else
            m_report.problem(check, evidence + QStringLiteral("：驅動程式在每段文字後面加了 NUL"
                                                              "；請改用別的 ODBC 驅動程式"
                                                              "（Driver=FreeTDS）"));
    }

    /// The database's collation, and what each text column of the table can hold: a narrow one
    /// only the characters of its code page (a Save refuses the others).
    void checkCollations()
    {
        const db::ProductRules::CatalogQueries& catalog =
            db::productRules(m_companyParams.provider).catalog;
        if (catalog.databaseCollation.isEmpty())
            return; // no code pages: every text column holds any character
        const QString collationCheck = checkName("database collation");
        db::RowStore rows;
        QStringList names;
        // A failure here is noted and the check goes on: the text columns have their own
        // collations and can be judged without the database's default.
        if (!m_company.select(catalog.databaseCollation, {}, rows, names) ||
            rows.rowCount() == 0) {
            m_report.notChecked(collationCheck, m_company.lastError());
        } else {
            m_report.ok(collationCheck, QStringLiteral("預設定序 %1（%2）")
                                            .arg(rows.text(0, 0), codePageName(rows.value(0, 1))));
        }

        const QString columnsCheck = checkName("text columns");
        // Starts from an empty store, so nothing of the collation query can be taken for a column
        // below.
        rows = {};
        // The table's name is put into the statement's text. Each row of the answer is read by
        // position: 0 name, 1 type, 2 length, 3 collation, 4 code page.
        if (!m_company.select(catalog.textColumns.arg(updateTable()), {}, rows, names))
            return m_report.notChecked(columnsCheck, m_company.lastError());
        if (rows.rowCount() == 0)
            return m_report.notChecked(
                columnsCheck, QStringLiteral("沒有讀到 %1 的文字欄位").arg(updateTable()));
        // Traditional Chinese as the program's users type it.
        const QString chinese = QStringLiteral("運輸單價差額");
        // Each column adds one line, and all of them end up in a single finding. `warn` is set
        // once any column needs changing and isn't taken back by a later good one.
        QStringList lines;
        bool warn = false;
        for (qsizetype row = 0; row < rows.rowCount(); ++row) {
            const QString column = rows.text(row, 0);
            const QString type = rows.text(row, 1).toLower();
            QString typeText = type;
            // Only types that end in "char" show a length: nvarchar with 50 becomes nvarchar(50),
            // and a length of -1 becomes (max). The type was lowercased above, so these tests
            // don't depend on how the server spells it.
            if (type.endsWith(QStringLiteral("char")))
                typeText += rows.text(row, 2) == QStringLiteral("-1")
                                ? QStringLiteral("(max)")
                                : QStringLiteral("(%1)").arg(rows.text(row, 2));
            // A Unicode column's collation orders its text; its code page stores nothing.
            const bool unicode = type.startsWith(u'n');
            QString line =
                QStringLiteral("%1 %2，定序 %3").arg(column, typeText, rows.text(row, 3));
            if (!unicode)
                line += QStringLiteral("，") + codePageName(rows.value(row, 4));
            const db::CellValue codePageText = rows.value(row, 4);
            bool number = false;
            // A NULL or a text that is no number is passed on as no code page at all, not as 0,
            // because codePageName() gives 0 a meaning of its own: Unicode only.
            const int codePageNumber = codePageText ? codePageText->toInt(&number) : 0;
            const db::CodePage codePage(number ? std::optional<int>(codePageNumber)
                                               : std::nullopt);
            // The order of the cases matters. An nvarchar column is settled here even if its
            // collation belongs to a narrow code page; the sample is tried only on a code page
            // that is known and doesn't hold everything.
            if (unicode || codePage.holdsEverything()) {
                line += QStringLiteral("：Unicode，存得下任何文字");
            } else if (!codePage.isKnown()) {
                line += QStringLiteral("：程式無法檢查這個字碼頁，存檔只接受 ASCII 字元；"
                                       "請改為 NVARCHAR");
                // Without a known code page there is nothing to test the sample against, so the
                // column gets a warning, even if it is the key.
                warn = true;
            } else if (const QStringList outside = codePage.charactersOutside(chinese);
                       !outside.isEmpty()) {
                // The serial holds digits alone.
                if (column.compare(keyColumn(), Qt::CaseInsensitive) == 0) {
                    // The key column is described but sets no warning, as Chinese text isn't
                    // expected in it.
                    line += QStringLiteral("：存不下中文，序號只有數字");
                } else {
                    // Lists at most three of the characters that don't fit, enough to show what is
                    // meant.
                    line += QStringLiteral("：存不下中文（%1），存檔時會拒絕；請改為 NVARCHAR")
                                .arg(db::CodePage::listed(outside, 3));
                    warn = true;
                }
            } else {
                // Passing the sample doesn't mean that every character fits, so the line still
                // says that others may be refused.
                line += QStringLiteral("：存得下中文；字碼頁沒有的字存檔時會拒絕");
            }
            lines << line;
        }
        // One column with a warning makes the whole finding a warning; the lines show which column
        // it was.
        m_report.add(columnsCheck, warn ? Result::Warning : Result::Ok, lines.join(u'\n'));
    }

    static QString codePageName(const db::CellValue& number)
    {
        if (!number)
            return QStringLiteral("伺服器沒有說是哪個字碼頁");
        return *number == u'0' ? QStringLiteral("字碼頁 0（只有 Unicode）")
                               : QStringLiteral("字碼頁 ") + *number;
    }

    // Opens the dialect's main list statement and compares the columns it returns with those the
    // program filters by. True means readable and in order; the trial row later addresses columns
    // by their position, so a mere set of the right names isn't enough.
    bool checkMainList()
    {
        const QString check = checkName("main list");
        db::RecordList list;
        list.setConnection(&m_company);
        list.setStatement(m_company.dialect().mainList());
        QElapsedTimer timer;
        timer.start();
        if (!list.open()) {
            m_report.problem(check, QStringLiteral("無法讀取主清單：") +
                                        explain(m_company, list.lastError(), false));
            return false;
        }
        // Taken straight after open(), so the comparison and the texts below aren't part of the
        // time.
        const qint64 ms = timer.elapsed();
        const qsizetype rows = list.rowCount();
        const QStringList expected = db::Dialect::filterColumns();
        const QStringList columns = list.columnNames();
        // The counts are compared first, which keeps expected[i] within range. Names may differ in
        // upper and lower case but not in order: A,B against a,b passes, against b,a it doesn't.
        bool same = columns.size() == expected.size();
        for (qsizetype i = 0; same && i < columns.size(); ++i)
            same = columns[i].compare(expected[i], Qt::CaseInsensitive) == 0;
        // Kept even when the columns turn out wrong, since the list was read and its time is still
        // worth knowing.
        m_timings.append({checkName("timing: main list open"),
                          QStringLiteral("%1 毫秒讀取 %2").arg(ms).arg(rowsText(rows))});
        if (!same) {
            m_report.problem(check, QStringLiteral("主清單的欄位是 %1；程式需要依序為 %2")
                                        .arg(columns.join(u','), expected.join(u',')));
            return false;
        }
        m_report.ok(
            check,
            QStringLiteral("讀到 %1，欄位依序為 %2").arg(rowsText(rows), expected.join(u',')));
        return true;
    }

    // Needs the system database alone, so it runs even if the company database is closed. Each
    // item is turned into a condition by the same call the query dialog uses, and it passes if the
    // resulting column is one the list can be filtered by.
    void checkFieldList()
    {
        const QString check = checkName("ADMMD field list");
        db::RecordList list;
        list.setConnection(&m_system);
        list.setStatement(m_system.dialect().fieldList());
        if (!list.open())
            return m_report.problem(check, QStringLiteral("無法讀取欄位清單：") +
                                               explain(m_system, list.lastError(), true));
        QStringList accepted;
        QStringList refused;
        for (qsizetype row = 0; row < list.rowCount(); ++row) {
            const QString item = list.text(row, 0);
            // What the query dialog makes of the item when it is chosen.
            const commands::QueryCondition condition =
                commands::QueryCondition::fromAdvanced(item, QStringLiteral("="), QString());
            if (db::Dialect::filterColumns().contains(condition.column))
                accepted << item;
            else
                refused << (list.value(row, 0) ? quoted(item) : QStringLiteral("NULL"));
        }
        // One refused item is enough for a problem, even if the others are fine, and the evidence
        // lists each refused one.
        if (!refused.isEmpty())
            return m_report.problem(
                check,
                QStringLiteral("%1 的資料列指定了查詢對話框不接受的欄位（只能查詢 "
                               "%2 到 %3）：%4")
                    .arg(description().dictionaryKey, description().columns.constFirst().name,
                         description().columns.constLast().name,
                         refused.join(QStringLiteral(", "))));
        // With nothing refused, an empty `accepted` means the query returned no rows.
        if (accepted.isEmpty())
            return m_report.problem(check, QStringLiteral("沒有 %1 的資料列：查詢對話框的欄位"
                                                          "選單會是空的")
                                               .arg(description().dictionaryKey));
        m_report.ok(check, QStringLiteral("%1 個欄位：%2")
                               .arg(accepted.size())
                               .arg(accepted.join(QStringLiteral(", "))));
    }

    // Reads the serials twice: first as a Save does, to time it and learn the next serial, then in
    // full, to count the ones that aren't numbers and the duplicates. The first read alone could
    // miss a bad serial that a Save doesn't look at.
    void checkSerials()
    {
        const QString check = checkName("serial numbers");
        db::RecordList lookup;
        lookup.setConnection(&m_company);
        QElapsedTimer timer;
        timer.start();
        QString next;
        const commands::Outcome numbered = commands::nextSerial(lookup, &next);
        const qint64 ms = timer.elapsed();
        // numbered can fail in two ways. If the lookup isn't open, nothing was read and the check
        // ends here; if it is open, the rows were read but gave no next serial, and the survey
        // below can help to show why.
        if (!lookup.isOpen())
            return m_report.problem(check, QStringLiteral("無法讀取序號查詢：") + numbered.error);
        m_timings.append(
            {checkName("timing: serial lookup of a Save"),
             QStringLiteral("%1 毫秒讀取 %2").arg(ms).arg(rowsText(lookup.rowCount()))});
        // Stays empty when no next serial could be found; checkProbeRow() then falls back to a
        // serial of its own.
        if (numbered.ok)
            m_nextSerial = next;
        // Save reads only the rows that may hold the last serial; the survey reads them all.
        lookup.close();
        lookup.setStatement(m_company.dialect().serialLookup());
        if (!lookup.open())
            return m_report.problem(check,
                                    QStringLiteral("無法讀取序號查詢：") + lookup.lastError());
        QStringList notNumbers;
        qsizetype notNumberCount = 0;
        for (qsizetype row = 0; row < lookup.rowCount(); ++row) {
            const QString serial = lookup.text(row, 0);
            // Counts the text exactly as stored, without trimming or reading it as a number, so
            // '7' and '0007' are two different serials here.
            ++m_serialCounts[serial];
            if (commands::serialAfter(serial))
                continue;
            ++notNumberCount;
            // All of them are counted but only the first five are quoted, which keeps the evidence
            // short on a large table.
            if (notNumbers.size() < 5)
                notNumbers << quoted(serial);
        }
        QString nextSave;
        // Tested before lastSerialRow() is asked, since an empty lookup has no last row to read.
        if (lookup.isEmpty()) {
            nextSave = QStringLiteral("資料表是空的：第一次存檔會給 0001");
        } else {
            const QString last = lookup.text(commands::lastSerialRow(lookup), 0).trimmed();
            nextSave = numbered.ok ? QStringLiteral("下一次存檔從 %1 往下編，給 %2")
                                         .arg(quoted(last), quoted(next))
                                   : QStringLiteral("下一次存檔從 %1 往下編，但會失敗：%2")
                                         .arg(quoted(last), numbered.error);
        }
        // Both conditions are needed: a stray text among the serials is a problem even if the next
        // Save would still work, and so is a Save that can't number its row.
        if (notNumberCount == 0 && numbered.ok)
            return m_report.ok(
                check,
                QStringLiteral("%1 個序號都是整數；").arg(count(lookup.rowCount())) + nextSave);
        // The text names the total first, so %2 stands before %1: 3 bad ones among 1,200 serials
        // reads as "of 1,200, 3".
        m_report.problem(check, QStringLiteral("%2 個序號中有 %1 個去掉空白後不是整數（前幾個："
                                               "%3）\n")
                                        .arg(count(notNumberCount), count(lookup.rowCount()),
                                             notNumbers.join(QStringLiteral(", "))) +
                                    nextSave);
    }

    // Asks the catalog whether the key column has a primary key or unique index to itself. If not,
    // the serials counted by checkSerials() tell whether duplicates are there already, which
    // decides what has to be done first.
    void checkUniqueSerial()
    {
        const QString check = checkName("key unique");
        const std::optional<QString> keys = scalar(
            m_company, m_company.dialect().uniqueColumnQuery(updateTable(), keyColumn()), {});
        // Not being able to read the catalog says nothing about the index, so this is "not
        // checked" and not a problem.
        if (!keys)
            return m_report.notChecked(check, QStringLiteral("無法讀取資料庫目錄：") + m_error);
        if (keys->toInt() > 0)
            return m_report.ok(check, QStringLiteral("%1 單獨有主鍵或唯一索引").arg(keyColumn()));
        m_report.problem(check, QStringLiteral("%1 單獨沒有主鍵也沒有唯一索引：兩個用戶端同時"
                                               "存檔時可能存入相同的序號；")
                                        .arg(keyColumn()) +
                                    duplicateSerials());
    }

    /// The serials the lookup found more than once: how many, and the first few.
    QString duplicateSerials() const
    {
        QStringList repeated;
        for (auto it = m_serialCounts.begin(); it != m_serialCounts.end(); ++it) {
            if (it.value() > 1)
                repeated << it.key();
        }
        if (repeated.isEmpty())
            return QStringLiteral("目前沒有重複的序號。請加上主鍵（結構描述檔中的 PRIMARY "
                                  "KEY）。");
        // A QHash has no fixed order, so the list is sorted before it is cut to five; otherwise
        // the same table could show different serials on each run.
        repeated.sort();
        QStringList shown;
        for (const QString& serial : repeated.mid(0, 5))
            shown << QStringLiteral("%1（%2 列）").arg(quoted(serial)).arg(m_serialCounts[serial]);
        // The ellipsis appears only when some were left out: with seven duplicated serials the
        // evidence says 7, shows five and ends in "…".
        return QStringLiteral("已有 %1 個序號重複：%2%3。請先處理重複的資料列，再加上主鍵。")
            .arg(count(repeated.size()), shown.join(QStringLiteral("、")),
                 repeated.size() > shown.size() ? QStringLiteral("…") : QString());
    }

    // Asks the server about each right the program needs and sorts the answers into held, missing
    // and unknown. It has to work with either database closed, so a closed one is noted as unknown
    // without a query.
    void checkRights(bool companyOpen, bool systemOpen)
    {
        const QString check = checkName("user's rights");
        struct Right {
            db::Connection* connection;
            bool open;
            QString table;
            const char* right;
            const char* neededFor;
        };
        const QString dictionary = m_system.dialect().dictionaryTable();
        // One row for each right, with the part of the program that would fail without it. That
        // text is shown when the right is missing.
        const Right rights[] = {
            {&m_company, companyOpen, updateTable(), "SELECT", "主清單"},
            {&m_company, companyOpen, updateTable(), "INSERT", "新增資料列的存檔"},
            {&m_company, companyOpen, updateTable(), "UPDATE", "修改資料列的存檔"},
            {&m_company, companyOpen, updateTable(), "DELETE", "刪除"},
            {&m_system, systemOpen, dictionary, "SELECT", "查詢對話框的欄位清單"},
        };
        QStringList held;
        QStringList missing;
        QStringList unknown;
        for (const Right& r : rights) {
            const QString name = QStringLiteral("%2 的 %1").arg(QLatin1String(r.right), r.table);
            if (!r.open) {
                unknown << name + QStringLiteral("（沒有連線）");
                continue;
            }
            const std::optional<QString> granted = scalar(
                *r.connection,
                r.connection->dialect().tableRightQuery(r.table, QLatin1String(r.right)), {});
            // A query that fails or returns NULL doesn't prove that the right is missing, so it
            // goes to the unknown ones.
            if (!granted)
                unknown << name + QStringLiteral("：") + m_error;
            else if (*granted == u'1' || granted->compare(u"true", Qt::CaseInsensitive) == 0 ||
                     *granted == u't')
                held << name;
            else
                missing << name + QStringLiteral("（") + QString::fromUtf8(r.neededFor) +
                               QStringLiteral("需要）");
        }
        const QString user =
            m_companyParams.user.isEmpty() ? QStringLiteral("這個使用者") : m_companyParams.user;
        // A right known to be missing outweighs the unknown ones: the finding is then a problem
        // and lists just the missing rights. Only when none is missing do unknown ones make it
        // "not checked".
        if (!missing.isEmpty())
            return m_report.problem(check, user + QStringLiteral(" 缺少 ") +
                                               missing.join(QStringLiteral("、")) +
                                               QStringLiteral("；請資料庫管理員以 GRANT 授予。"));
        if (!unknown.isEmpty())
            return m_report.notChecked(check, unknown.join(u'\n'));
        m_report.ok(check, user + QStringLiteral(" 擁有 ") + held.join(QStringLiteral("、")));
    }

    // Takes one row through insert, read back, update, read back and delete with the program's own
    // RecordList, inside a rehearsal that is ended afterwards. What it shows is whether each kind
    // of value survives the trip through driver and server, and whether a stored row can be found
    // again to be changed.
    void checkProbeRow()
    {
        // The next serial makes the row look like one a Save would add. If none was found, a fixed
        // text takes its place.
        const QString serial = m_nextSerial.isEmpty() ? QStringLiteral("CHK9") : m_nextSerial;
        // The probe row holds a value of each column's kind; the price and the remark are
        // the ones the evidence tells of.
        const int price =
            description().indexOf(description().firstOf(db::ColumnKind::Decimal)->name);
        const int remark =
            description().indexOf(description().firstOf(db::ColumnKind::Memo)->name);
        // sent[c], setFieldText(c) and probe.text(0, c) must all mean the same column, so the
        // values follow the order of description().columns.
        QStringList sent;
        for (const db::ColumnDescription& column : description().columns) {
            // Each kind adds exactly one value. A new kind without a case here would add none and
            // move all later values to the wrong column.
            switch (column.kind) {
            case db::ColumnKind::Serial:
                sent << serial;
                break;
            case db::ColumnKind::Code:
                sent << QStringLiteral("CHK");
                break;
            case db::ColumnKind::Text:
                sent << QStringLiteral("運輸單價差額檢查");
                break;
            case db::ColumnKind::Decimal: {
                // The scale is read before the rehearsal begins, so a failure here can't spoil the
                // transaction. No answer, NULL or a text that is no number leaves it to
                // probePrice() to use two decimals.
                const QString scaleText =
                    scalar(m_company,
                           m_company.dialect().numericScaleQuery(updateTable(), column.name), {})
                        .value_or(QString());
                bool scaleOk = false;
                const int scale = scaleText.toInt(&scaleOk);
                sent << probePrice(scaleOk ? std::optional<int>(scale) : std::nullopt);
                break;
            }
            case db::ColumnKind::Memo:
                sent << mixedText(QStringLiteral("kxtrm check 1 "), 8001);
                break;
            }
        }
        // Begins with a different tag than the first remark and is longer, 40,000 characters
        // against 8,001, so a read back can't take the old remark for the new one.
        const QString changedRemark = mixedText(QStringLiteral("kxtrm check 2 "), 40000);

        // From here to endRehearsal() the function must not return, or the transaction would stay
        // open. That is why the steps report their failures and let the code run on to the end.
        if (!m_company.beginRehearsal())
            return m_report.notChecked(checkName("probe row"),
                                       QStringLiteral("無法開始交易：") + m_company.lastError());
        db::RecordList probe;
        probe.setConnection(&m_company);
        probe.setUpdateTable(updateTable());
        for (const db::ColumnDescription* column : description().allOf(db::ColumnKind::Decimal))
            probe.setNumericField(column->name);
        // Reads the rows with the trial serial afresh from the server. It serves three ends: an
        // open list to insert into, the read backs, and the last look after the rollback.
        const auto reopen = [&] {
            probe.close();
            commands::QueryCondition byserial;
            byserial.column = keyColumn();
            byserial.op = QStringLiteral("=");
            byserial.value = serial;
            return commands::applyFilter(probe, byserial);
        };

        // Each step runs only while every earlier one went well: after a refused statement
        // some servers take nothing more in the same transaction.
        bool spoiled = false;
        // Runs a body and reports its result under the check's name, or reports it as not checked
        // once `spoiled` is set. The first failure sets it, so the report shows one problem and
        // the steps it prevented.
        const auto step = [&](const QString& check, const auto& body) {
            if (spoiled)
                return m_report.notChecked(check, QStringLiteral("前面的步驟失敗了"));
            const StepResult result = body();
            spoiled = !result.ok;
            // A failure is explained at once, before another statement runs, because
            // explainProbe() reads the connection's SQL state and last failure.
            m_report.add(check, result.ok ? Result::Ok : Result::Problem,
                         result.ok ? result.evidence : explainProbe(result.evidence));
        };

        QString insertedEvidence;
        // Opens the list filtered by the trial serial, fills a new row value by value and posts
        // it. The first call that fails ends the step with the list's own error.
        step(checkName("probe row: insert"), [&]() -> StepResult {
            const commands::Outcome opened = reopen();
            if (!opened.ok)
                return {false, opened.error};
            if (!probe.insert())
                return {false, probe.lastError()};
            for (int c = 0; c < sent.size(); ++c) {
                if (!probe.setFieldText(c, sent[c]))
                    return {false, probe.lastError()};
            }
            if (!probe.post())
                return {false, probe.lastError()};
            return {true, QStringLiteral("一列，序號 %1，價格 %2，備註 %3 個字元")
                              .arg(quoted(serial), sent[price], count(sent[remark].size()))};
        });
        // Compares a freshly read row with what was sent. It also leaves the list open on that
        // row, which the update and delete steps after it depend on.
        const auto readBack = [&](const QString& check, const QStringList& expected) {
            step(check, [&]() -> StepResult {
                const commands::Outcome opened = reopen();
                if (!opened.ok)
                    return {false, opened.error};
                // None means the row can't be found by its serial, more than one that the serial
                // was already in use; in both cases there is no single row to compare.
                if (probe.rowCount() != 1)
                    return {
                        false,
                        QStringLiteral("依序號篩選的清單找到 %1").arg(rowsText(probe.rowCount()))};
                QStringList differences;
                for (int c = 0; c < expected.size(); ++c) {
                    const QString read = probe.text(0, c);
                    if (read == expected[c])
                        continue;
                    // The price may come back written differently, so -1234.1200 is accepted for
                    // -1234.12 by comparing the numbers. The other columns must match to the
                    // letter.
                    const bool sameNumber =
                        c == price && read.toDouble() == expected[c].toDouble();
                    if (!sameNumber)
                        differences
                            << probe.columnNames().value(c) + QStringLiteral("：") +
                                   (c == remark ? difference(expected[c], read)
                                                : QStringLiteral("送出 %1，讀回 %2")
                                                      .arg(quoted(expected[c]), quoted(read)));
                }
                if (!differences.isEmpty())
                    return {false, differences.join(u'\n')};
                return {true, QStringLiteral(
                                  "%1讀回時都與送出的相同（備註 %2 個字元，%3 個 UTF-8 位元組）")
                                  .arg(valuesOfARow(), count(expected[remark].size()),
                                       count(expected[remark].toUtf8().size()))};
            });
        };
        readBack(checkName("probe row: read back"), sent);
        // Edits the row the read back before it left open, so the two can't change places. The
        // evidence gives the length of the old remark, 8,001 characters, because the row is found
        // by the values it still holds.
        step(checkName("probe row: update"), [&]() -> StepResult {
            if (!probe.edit() || !probe.setFieldText(remark, changedRemark) || !probe.post())
                return {false, probe.lastError()};
            return {true, QStringLiteral("改了一列，以它存著的%1找到（比對了 %2 個字元的備註）")
                              .arg(valuesOfARow(), count(sent[remark].size()))};
        });
        // The update touched the remark alone, so the second read back expects the other values
        // just as they were inserted. This would show an update that changed more than it should.
        QStringList changed = sent;
        changed[remark] = changedRemark;
        readBack(checkName("probe row: read back after update"), changed);
        // Works on the row as last read, now with the long remark, so this delete has to match
        // 40,000 characters to find it.
        step(checkName("probe row: delete"), [&]() -> StepResult {
            if (!probe.remove())
                return {false, probe.lastError()};
            return {true, QStringLiteral("刪了一列，以它存著的%1找到（比對了 %2 個字元的備註）")
                              .arg(valuesOfARow(), count(changedRemark.size()))};
        });
        // The list is closed before its transaction ends. Both calls run whatever the steps gave,
        // so a failed step doesn't leave the rehearsal open.
        probe.close();
        m_company.endRehearsal();

        // Nothing of the probe may stay.
        const QString check = checkName("probe row: rolled back");
        // This read comes after the rehearsal, so a row found now really is in the table. It isn't
        // skipped after a failed step, since that is when it matters most to know.
        const commands::Outcome opened = reopen();
        // If the table can't be read, the report doesn't claim that the row is gone.
        if (!opened.ok)
            m_report.notChecked(check, opened.error);
        else if (!probe.isEmpty())
            m_report.problem(check, QStringLiteral("復原後試寫的資料列 %1 仍在 %2 中；請手動"
                                                   "刪除它")
                                        .arg(quoted(serial), updateTable()));
        else
            m_report.ok(check, QStringLiteral("交易已復原；%1 中沒有資料列 %2")
                                   .arg(updateTable(), quoted(serial)));
    }

    // Sends one filter for each operator through the same applyFilter() that the program's
    // condition goes through. The quote in each value shows that such a text reaches the server as
    // data and doesn't break the statement.
    void checkFilters()
    {
        const QString check = checkName("filtered list, 7 operators");
        db::RecordList list;
        list.setConnection(&m_company);
        QStringList ran;
        QStringList failed;
        for (const QString& op : db::Dialect::filterOperators()) {
            // A value with a single quote that few serials meet, so little is read.
            QString value = QStringLiteral("O'Brien kxtrm check");
            // In ASCII order ~ comes after digits and letters and ! before them, so > and >= get
            // "~'" while < and <= get "!'". <> also starts with < but isn't a comparison by order,
            // so it keeps the first value, as = does.
            if (op.startsWith(u'>'))
                value = QStringLiteral("~'");
            else if (op.startsWith(u'<') && op != u"<>")
                value = QStringLiteral("!'");
            commands::QueryCondition condition;
            condition.column = keyColumn();
            condition.op = op;
            condition.value = value;
            // A failure is noted and the loop goes on, so the evidence lists every operator that
            // fails and not just the first.
            const commands::Outcome filtered = commands::applyFilter(list, condition);
            const QString shown = QStringLiteral("%1 %2 %3").arg(keyColumn(), op, quoted(value));
            if (filtered.ok)
                ran << shown + QStringLiteral("：") + rowsText(list.rowCount());
            else
                failed << shown + QStringLiteral("：") + filtered.error;
            list.close();
        }
        if (!failed.isEmpty())
            return m_report.problem(check, failed.join(u'\n'));
        m_report.ok(check, ran.join(u'\n'));
    }

    /// A probe step's failure with what to do first: a statement that ran out of time while
    /// another session holds a lock on the table waited for that lock.
    QString explainProbe(const QString& text)
    {
        db::FailureContext context;
        // Starts from what the message and SQL state say; the lines below may correct it once it
        // is known who holds a lock.
        db::Trouble trouble =
            db::classifyFailure(m_companyParams.provider, text, m_company.sqlState());
        // A timeout alone doesn't tell a slow statement from one that waited, so the lock holders
        // are looked up in both cases. If there are any, the trouble counts as a lock wait; if
        // not, the first classification stands.
        if (trouble == db::Trouble::LockWait ||
            m_company.lastFailure() == db::Connection::Failure::TimedOut) {
            context.lockHolders = db::lockHolders(m_companyParams, updateTable());
            if (!context.lockHolders.isEmpty())
                trouble = db::Trouble::LockWait;
        }
        const QString advice = m_adviser(trouble, m_companyParams, context);
        // Advice comes first and the server's own words after it. Without advice the server's text
        // is returned unchanged.
        return advice.isEmpty() ? text : advice + QStringLiteral("伺服器的訊息：") + text;
    }

    db::ConnectionParams m_companyParams;
    db::ConnectionParams m_systemParams;
    db::FailureAdviser m_adviser;
    bool m_passwordNotStored = false;
    // How many rows hold each serial, by its stored text. Filled by checkSerials() and read by
    // duplicateSerials().
    QHash<QString, int> m_serialCounts;
    db::Connection m_company{QStringLiteral("check-company")};
    db::Connection m_system{QStringLiteral("check-system")};
    Report m_report;
    // Why the last scalar() call gave nothing; empty if it succeeded or met a NULL.
    QString m_error;
    QString m_nextSerial;
    // Pairs of a check's name and its evidence, kept apart from m_report so that run() can put
    // them at the end.
    QList<std::pair<QString, QString>> m_timings;
};

} // namespace

// This holds because the trial row is the one thing the checks write, and it is written between
// beginRehearsal() and endRehearsal(). A new check that writes has to stay within such a
// rehearsal, or this text is no longer true.
QString promise()
{
    return QStringLiteral(
        "這項檢查的每一筆寫入都在一個最後會復原的交易中進行：它寫入的東西不會留在"
        "資料庫裡。");
}

// Each call uses a checker of its own, so no serial, count or timing carries over from one run to
// the next. Failures come back as findings in the report. passwordNotStored has no effect on the
// checks; it goes to the adviser when a failure is explained.
Report runSiteCheck(const db::ConnectionParams& company, const db::ConnectionParams& system,
                    const db::FailureAdviser& adviser, bool passwordNotStored)
{
    return SiteChecker(company, system, adviser, passwordNotStored).run();
}

} // namespace sitecheck
