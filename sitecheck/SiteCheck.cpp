#include "sitecheck/SiteCheck.h"

#include "commands/QueryCondition.h"
#include "commands/SerialNumbering.h"
#include "db/Connection.h"
#include "db/Dialect.h"
#include "db/RecordList.h"
#include "db/RowStore.h"

#include <QDir>
#include <QElapsedTimer>
#include <QLocale>
#include <QStringList>

#include <optional>

namespace sitecheck {

namespace {

const QString updateTable = QStringLiteral("KXTRA");

QString count(qsizetype n)
{
    return QLocale(QLocale::English, QLocale::UnitedStates).toString(n);
}

QString rowsText(qsizetype n)
{
    return n == 1 ? QStringLiteral("1 row") : count(n) + QStringLiteral(" rows");
}

QString quoted(const QString& text)
{
    return u'\'' + text + u'\'';
}

QString describe(const db::ConnectionParams& params)
{
    QString where = QStringLiteral("%1 %2 on %3")
                        .arg(db::productName(params.provider), params.catalog,
                             QDir::toNativeSeparators(params.server));
    if (params.provider == db::Provider::PostgreSql && params.viaOdbc)
        where += QStringLiteral(" (over ODBC)");
    if (!params.user.isEmpty())
        where += QStringLiteral(" as ") + params.user;
    return where;
}

// A text of `length` characters, Traditional Chinese and ASCII mixed, that starts with `tag`
// so two of them never compare equal.
QString mixedText(const QString& tag, qsizetype length)
{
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
    const int decimals = std::clamp(scale.value_or(2), 0, 8);
    const QString digits = QStringLiteral("12345678");
    return decimals == 0 ? QStringLiteral("-1234")
                         : QStringLiteral("-1234.") + digits.left(decimals);
}

// Where two texts first differ, for the evidence.
QString difference(const QString& sent, const QString& read)
{
    qsizetype at = 0;
    while (at < sent.size() && at < read.size() && sent[at] == read[at])
        ++at;
    return QStringLiteral("sent %1 characters (%2 UTF-8 bytes), read back %3 characters (%4 "
                          "bytes); they differ from character %5 on")
        .arg(count(sent.size()), count(sent.toUtf8().size()), count(read.size()),
             count(read.toUtf8().size()), count(at + 1));
}

struct StepResult {
    bool ok;
    QString evidence;
};

class SiteChecker {
public:
    SiteChecker(const db::ConnectionParams& company, const db::ConnectionParams& system)
        : m_companyParams(company)
        , m_systemParams(system)
    {
    }

    Report run()
    {
        const bool companyOpen =
            connect(m_company, QStringLiteral("company connection"), m_companyParams);
        const bool systemOpen =
            connect(m_system, QStringLiteral("system connection"), m_systemParams);
        if (companyOpen)
            checkClient();
        if (systemOpen)
            checkFieldList();
        else
            m_report.notChecked(QStringLiteral("ADMMD field list"),
                                QStringLiteral("the system connection did not open"));
        const bool readable = companyOpen && checkMainList();
        if (readable) {
            checkSerials();
            checkUniqueSerial();
        }
        checkRights(companyOpen, systemOpen);
        if (readable) {
            checkProbeRow();
            checkFilters();
        } else {
            const QString why = companyOpen ? QStringLiteral("KXTRA cannot be read")
                                            : QStringLiteral("the company connection did not "
                                                             "open");
            for (const char* check :
                 {"serial numbers", "RA001 unique", "probe row", "filtered list, 7 operators"})
                m_report.notChecked(QString::fromLatin1(check), why);
        }
        for (const auto& [check, evidence] : m_timings)
            m_report.ok(check, evidence);
        return m_report;
    }

private:
    bool connect(db::Connection& connection, const QString& check,
                 const db::ConnectionParams& params)
    {
        if (!connection.open(params)) {
            m_report.problem(check,
                             describe(params) + QStringLiteral(": ") + connection.lastError());
            return false;
        }
        QString version = scalar(connection, connection.dialect().serverVersionQuery(), {})
                              .value_or(QStringLiteral("version not read: ") + m_error);
        m_report.ok(check, describe(params) + QStringLiteral("\n") + version.simplified());
        return true;
    }

    // The first column of the first row of a statement's result; nothing on failure (the
    // reason is in m_error) or when it is NULL.
    std::optional<QString> scalar(db::Connection& connection, const QString& statement,
                                  const QVariantList& parameters)
    {
        db::RowStore rows;
        QStringList columns;
        m_error.clear();
        if (!connection.select(statement, parameters, rows, columns)) {
            m_error = connection.lastError();
            return std::nullopt;
        }
        if (rows.rowCount() == 0 || columns.isEmpty()) {
            m_error = QStringLiteral("no row");
            return std::nullopt;
        }
        return rows.value(0, 0);
    }

    void checkClient()
    {
        m_report.ok(QStringLiteral("client library"), m_company.clientDescription());
        // Some ODBC drivers send every bound text with a trailing NUL; each stored text
        // would carry it.
        const std::optional<QString> length =
            scalar(m_company, m_company.dialect().textLengthProbe(), {QStringLiteral("ab")});
        const QString check = QStringLiteral("bound text (trailing NUL)");
        if (!length)
            return m_report.notChecked(check, m_error);
        const int bytes = length->toInt();
        const QString evidence =
            QStringLiteral("the bound text 'ab' arrives as %1 bytes").arg(*length);
        if (bytes == 2 || bytes == 4)
            m_report.ok(check, evidence + QStringLiteral(" (no trailing NUL)"));
        else
            m_report.problem(check, evidence + QStringLiteral(": the driver adds a NUL to every "
                                                              "text; use another ODBC driver "
                                                              "(Driver=FreeTDS)"));
    }

    bool checkMainList()
    {
        const QString check = QStringLiteral("KXTRA main list");
        db::RecordList list;
        list.setConnection(&m_company);
        list.setStatement(m_company.dialect().mainList());
        QElapsedTimer timer;
        timer.start();
        if (!list.open()) {
            m_report.problem(check,
                             QStringLiteral("the main list cannot be read: ") + list.lastError());
            return false;
        }
        const qint64 ms = timer.elapsed();
        const qsizetype rows = list.rowCount();
        const QStringList expected = db::Dialect::filterColumns();
        const QStringList columns = list.columnNames();
        bool same = columns.size() == expected.size();
        for (qsizetype i = 0; same && i < columns.size(); ++i)
            same = columns[i].compare(expected[i], Qt::CaseInsensitive) == 0;
        m_timings.append({QStringLiteral("timing: main list open"),
                          QStringLiteral("%1 ms for %2").arg(ms).arg(rowsText(rows))});
        if (!same) {
            m_report.problem(check, QStringLiteral("the main list gives the columns %1; the "
                                                   "program needs %2 in that order")
                                        .arg(columns.join(u','), expected.join(u',')));
            return false;
        }
        m_report.ok(
            check,
            QStringLiteral("%1 read in the order %2").arg(rowsText(rows), expected.join(u',')));
        return true;
    }

    void checkFieldList()
    {
        const QString check = QStringLiteral("ADMMD field list");
        db::RecordList list;
        list.setConnection(&m_system);
        list.setStatement(m_system.dialect().fieldList());
        if (!list.open())
            return m_report.problem(check, QStringLiteral("the field list cannot be read: ") +
                                               list.lastError());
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
        if (!refused.isEmpty())
            return m_report.problem(
                check, QStringLiteral("rows for KXTRA name fields the query dialog refuses "
                                      "(only RA001 to RA005 can be queried): %1")
                           .arg(refused.join(QStringLiteral(", "))));
        if (accepted.isEmpty())
            return m_report.problem(check, QStringLiteral("no rows for KXTRA: the query "
                                                          "dialog's field chooser stays empty"));
        m_report.ok(check, QStringLiteral("%1 fields: %2")
                               .arg(accepted.size())
                               .arg(accepted.join(QStringLiteral(", "))));
    }

    void checkSerials()
    {
        const QString check = QStringLiteral("serial numbers");
        db::RecordList lookup;
        lookup.setConnection(&m_company);
        QElapsedTimer timer;
        timer.start();
        QString next;
        const commands::Outcome numbered = commands::nextSerial(lookup, &next);
        const qint64 ms = timer.elapsed();
        if (!lookup.isOpen())
            return m_report.problem(check, QStringLiteral("the serial lookup cannot be read: ") +
                                               numbered.error);
        m_timings.append(
            {QStringLiteral("timing: serial lookup of a Save"),
             QStringLiteral("%1 ms for %2").arg(ms).arg(rowsText(lookup.rowCount()))});
        if (numbered.ok)
            m_nextSerial = next;
        QStringList notNumbers;
        qsizetype notNumberCount = 0;
        for (qsizetype row = 0; row < lookup.rowCount(); ++row) {
            const QString serial = lookup.text(row, 0);
            if (commands::serialAfter(serial))
                continue;
            ++notNumberCount;
            if (notNumbers.size() < 5)
                notNumbers << quoted(serial);
        }
        QString nextSave;
        if (lookup.isEmpty()) {
            nextSave = QStringLiteral("the table is empty: the first Save gives 0001");
        } else {
            const QString last = lookup.text(commands::lastSerialRow(lookup), 0).trimmed();
            nextSave = numbered.ok ? QStringLiteral("the next Save counts from %1 and gives %2")
                                         .arg(quoted(last), quoted(next))
                                   : QStringLiteral("the next Save counts from %1 and fails: %2")
                                         .arg(quoted(last), numbered.error);
        }
        if (notNumberCount == 0 && numbered.ok)
            return m_report.ok(
                check,
                QStringLiteral("all %1 read as whole numbers; ").arg(count(lookup.rowCount())) +
                    nextSave);
        m_report.problem(check, QStringLiteral("%1 of %2 do not read as whole numbers once "
                                               "trimmed (first: %3)\n")
                                        .arg(count(notNumberCount), count(lookup.rowCount()),
                                             notNumbers.join(QStringLiteral(", "))) +
                                    nextSave);
    }

    void checkUniqueSerial()
    {
        const QString check = QStringLiteral("RA001 unique");
        const std::optional<QString> keys = scalar(
            m_company, m_company.dialect().uniqueColumnQuery(updateTable, QStringLiteral("RA001")),
            {});
        if (!keys)
            return m_report.notChecked(check, QStringLiteral("the catalog could not be read: ") +
                                                  m_error);
        if (keys->toInt() > 0)
            return m_report.ok(check, QStringLiteral("a primary key or unique index on RA001 "
                                                     "alone"));
        m_report.problem(check, QStringLiteral("neither a primary key nor a unique index on RA001 "
                                               "alone: two clients saving at once can store one "
                                               "serial twice"));
    }

    void checkRights(bool companyOpen, bool systemOpen)
    {
        const QString check = QStringLiteral("user's rights");
        struct Right {
            db::Connection* connection;
            bool open;
            QString table;
            const char* right;
            const char* neededFor;
        };
        const QString dictionary = m_system.dialect().dictionaryTable();
        const Right rights[] = {
            {&m_company, companyOpen, updateTable, "SELECT", "the main list"},
            {&m_company, companyOpen, updateTable, "INSERT", "Save of a new row"},
            {&m_company, companyOpen, updateTable, "UPDATE", "Save of a modified row"},
            {&m_company, companyOpen, updateTable, "DELETE", "Delete"},
            {&m_system, systemOpen, dictionary, "SELECT", "the query dialog's field list"},
        };
        QStringList held;
        QStringList missing;
        QStringList unknown;
        for (const Right& r : rights) {
            const QString name = QStringLiteral("%1 on %2").arg(QLatin1String(r.right), r.table);
            if (!r.open) {
                unknown << name + QStringLiteral(" (no connection)");
                continue;
            }
            const std::optional<QString> granted = scalar(
                *r.connection,
                r.connection->dialect().tableRightQuery(r.table, QLatin1String(r.right)), {});
            if (!granted)
                unknown << name + QStringLiteral(": ") + m_error;
            else if (*granted == u'1' || granted->compare(u"true", Qt::CaseInsensitive) == 0 ||
                     *granted == u't')
                held << name;
            else
                missing << name + QStringLiteral(" (needed for ") + QLatin1String(r.neededFor) +
                               u')';
        }
        const QString user =
            m_companyParams.user.isEmpty() ? QStringLiteral("the user") : m_companyParams.user;
        if (!missing.isEmpty())
            return m_report.problem(check, user + QStringLiteral(" lacks ") +
                                               missing.join(QStringLiteral(", ")));
        if (!unknown.isEmpty())
            return m_report.notChecked(check, unknown.join(u'\n'));
        m_report.ok(check, user + QStringLiteral(" holds ") + held.join(QStringLiteral(", ")));
    }

    void checkProbeRow()
    {
        const QString serial = m_nextSerial.isEmpty() ? QStringLiteral("CHK9") : m_nextSerial;
        const QString scaleText =
            scalar(m_company,
                   m_company.dialect().numericScaleQuery(updateTable, QStringLiteral("RA004")), {})
                .value_or(QString());
        bool scaleOk = false;
        const int scale = scaleText.toInt(&scaleOk);
        const QStringList sent{serial, QStringLiteral("CHK"), QStringLiteral("運輸單價差額檢查"),
                               probePrice(scaleOk ? std::optional<int>(scale) : std::nullopt),
                               mixedText(QStringLiteral("kxtrm check 1 "), 8001)};
        const QString changedRemark = mixedText(QStringLiteral("kxtrm check 2 "), 40000);

        if (!m_company.beginRehearsal())
            return m_report.notChecked(QStringLiteral("probe row"),
                                       QStringLiteral("no transaction could be begun: ") +
                                           m_company.lastError());
        db::RecordList probe;
        probe.setConnection(&m_company);
        probe.setUpdateTable(updateTable);
        probe.setNumericField(QStringLiteral("RA004"));
        const auto reopen = [&] {
            probe.close();
            commands::QueryCondition byserial;
            byserial.column = QStringLiteral("RA001");
            byserial.op = QStringLiteral("=");
            byserial.value = serial;
            return commands::applyFilter(probe, byserial);
        };

        // Each step runs only while every earlier one went well: after a refused statement
        // some servers take nothing more in the same transaction.
        bool spoiled = false;
        const auto step = [&](const QString& check, const auto& body) {
            if (spoiled)
                return m_report.notChecked(check, QStringLiteral("an earlier step failed"));
            const StepResult result = body();
            spoiled = !result.ok;
            m_report.add(check, result.ok ? Result::Ok : Result::Problem, result.evidence);
        };

        QString insertedEvidence;
        step(QStringLiteral("probe row: insert"), [&]() -> StepResult {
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
            return {true, QStringLiteral("one row with serial %1, price %2, remark of %3 "
                                         "characters")
                              .arg(quoted(serial), sent[3], count(sent[4].size()))};
        });
        const auto readBack = [&](const QString& check, const QStringList& expected) {
            step(check, [&]() -> StepResult {
                const commands::Outcome opened = reopen();
                if (!opened.ok)
                    return {false, opened.error};
                if (probe.rowCount() != 1)
                    return {false, QStringLiteral("the filtered list by serial finds %1")
                                       .arg(rowsText(probe.rowCount()))};
                QStringList differences;
                for (int c = 0; c < expected.size(); ++c) {
                    const QString read = probe.text(0, c);
                    if (read == expected[c])
                        continue;
                    const bool sameNumber = c == 3 && read.toDouble() == expected[c].toDouble();
                    if (!sameNumber)
                        differences << probe.columnNames().value(c) + QStringLiteral(": ") +
                                           (c == 4 ? difference(expected[c], read)
                                                   : QStringLiteral("sent %1, read back %2")
                                                         .arg(quoted(expected[c]), quoted(read)));
                }
                if (!differences.isEmpty())
                    return {false, differences.join(u'\n')};
                return {true,
                        QStringLiteral("all five values read back as sent (remark of %1 "
                                       "characters, %2 UTF-8 bytes)")
                            .arg(count(expected[4].size()), count(expected[4].toUtf8().size()))};
            });
        };
        readBack(QStringLiteral("probe row: read back"), sent);
        step(QStringLiteral("probe row: update"), [&]() -> StepResult {
            if (!probe.edit() || !probe.setFieldText(4, changedRemark) || !probe.post())
                return {false, probe.lastError()};
            return {true, QStringLiteral("one row changed, found by its five stored values "
                                         "(remark of %1 characters compared)")
                              .arg(count(sent[4].size()))};
        });
        QStringList changed = sent;
        changed[4] = changedRemark;
        readBack(QStringLiteral("probe row: read back after update"), changed);
        step(QStringLiteral("probe row: delete"), [&]() -> StepResult {
            if (!probe.remove())
                return {false, probe.lastError()};
            return {true, QStringLiteral("one row deleted, found by its five stored values "
                                         "(remark of %1 characters compared)")
                              .arg(count(changedRemark.size()))};
        });
        probe.close();
        m_company.endRehearsal();

        // Nothing of the probe may stay.
        const QString check = QStringLiteral("probe row: rolled back");
        const commands::Outcome opened = reopen();
        if (!opened.ok)
            m_report.notChecked(check, opened.error);
        else if (!probe.isEmpty())
            m_report.problem(check, QStringLiteral("the probe row %1 is still in KXTRA after the "
                                                   "rollback; delete it by hand")
                                        .arg(quoted(serial)));
        else
            m_report.ok(check, QStringLiteral("the transaction was rolled back; no row %1 in "
                                              "KXTRA")
                                   .arg(quoted(serial)));
    }

    void checkFilters()
    {
        const QString check = QStringLiteral("filtered list, 7 operators");
        db::RecordList list;
        list.setConnection(&m_company);
        QStringList ran;
        QStringList failed;
        for (const QString& op : db::Dialect::filterOperators()) {
            // A value with a single quote that few serials meet, so little is read.
            QString value = QStringLiteral("O'Brien kxtrm check");
            if (op.startsWith(u'>'))
                value = QStringLiteral("~'");
            else if (op.startsWith(u'<') && op != u"<>")
                value = QStringLiteral("!'");
            commands::QueryCondition condition;
            condition.column = QStringLiteral("RA001");
            condition.op = op;
            condition.value = value;
            const commands::Outcome filtered = commands::applyFilter(list, condition);
            const QString shown = QStringLiteral("RA001 %1 %2").arg(op, quoted(value));
            if (filtered.ok)
                ran << shown + QStringLiteral(": ") + rowsText(list.rowCount());
            else
                failed << shown + QStringLiteral(": ") + filtered.error;
            list.close();
        }
        if (!failed.isEmpty())
            return m_report.problem(check, failed.join(u'\n'));
        m_report.ok(check, ran.join(u'\n'));
    }

    db::ConnectionParams m_companyParams;
    db::ConnectionParams m_systemParams;
    db::Connection m_company{QStringLiteral("check-company")};
    db::Connection m_system{QStringLiteral("check-system")};
    Report m_report;
    QString m_error;
    QString m_nextSerial;
    QList<std::pair<QString, QString>> m_timings;
};

} // namespace

QString promise()
{
    return QStringLiteral("Every write of this check happens inside a transaction that is rolled "
                          "back: nothing it writes stays in the databases.");
}

Report runSiteCheck(const db::ConnectionParams& company, const db::ConnectionParams& system)
{
    return SiteChecker(company, system).run();
}

} // namespace sitecheck
