#include "commands/SerialNumbering.h"

#include "db/RecordList.h"

#include <algorithm>
#include <limits>

namespace commands {

namespace {

bool allDigits(QStringView text)
{
    if (text.isEmpty())
        return false;
    for (QChar c : text) {
        if (c < u'0' || c > u'9')
            return false;
    }
    return true;
}

// What a serial sorts by: a number as its digits without leading zeros, padded back to four,
// so that numbers compare by value and still sort against a text that is no number as the
// serials the program writes do. A text that is no number sorts as its trimmed self.
struct SortKey {
    qsizetype zeros = 0; // put in front of `text`
    QStringView text;

    explicit SortKey(QStringView trimmed)
        : text(trimmed)
    {
        if (!allDigits(text))
            return;
        while (text.size() > 1 && text.front() == u'0')
            text = text.sliced(1);
        zeros = std::max<qsizetype>(4 - text.size(), 0);
    }
    qsizetype size() const { return zeros + text.size(); }
    QChar at(qsizetype i) const { return i < zeros ? QChar(u'0') : text[i - zeros]; }
};

// By length, then as text.
int compare(const SortKey& a, const SortKey& b)
{
    if (a.size() != b.size())
        return a.size() < b.size() ? -1 : 1;
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (a.at(i) != b.at(i))
            return a.at(i) < b.at(i) ? -1 : 1;
    }
    return 0;
}

} // namespace

qsizetype lastSerialRow(const db::RecordList& lookup, int serialColumn)
{
    qsizetype best = -1;
    QString bestText;
    for (qsizetype row = 0; row < lookup.rowCount(); ++row) {
        QString text = lookup.text(row, serialColumn).trimmed();
        // Among equal keys the greatest text, so the choice does not depend on the row order.
        const int order = best < 0 ? 1 : compare(SortKey(text), SortKey(bestText));
        if (order > 0 || (order == 0 && text > bestText)) {
            best = row;
            bestText = std::move(text);
        }
    }
    return best;
}

std::optional<QString> serialAfter(const QString& last)
{
    const QString text = last.trimmed();
    if (!allDigits(text))
        return std::nullopt;
    bool ok = false;
    const qint64 n = text.toLongLong(&ok);
    if (!ok || n >= std::numeric_limits<qint64>::max())
        return std::nullopt;
    return QString::number(n + 1).rightJustified(4, u'0');
}

Outcome nextSerial(db::RecordList& lookup, QString* serial)
{
    const db::Connection* connection = lookup.connection();
    if (!connection)
        return Outcome::failed(QStringLiteral("資料集沒有資料庫連線"));
    lookup.close();
    lookup.setStatement(QString());
    lookup.setStatement(connection->dialect().serialLookup());
    if (!lookup.open())
        return Outcome::failedOn(lookup);
    if (lookup.isEmpty()) {
        *serial = QStringLiteral("0001");
        return Outcome::done();
    }
    if (!lookup.moveTo(lastSerialRow(lookup)))
        return Outcome::failedOn(lookup);
    const QString last = lookup.fieldText(0).trimmed();
    const std::optional<QString> next = serialAfter(last);
    if (!next)
        return Outcome::failed(notAnIntegerMessage(last));
    *serial = *next;
    return Outcome::done();
}

QString notAnIntegerMessage(const QString& text)
{
    return QStringLiteral("'%1' is not a valid integer value").arg(text);
}

} // namespace commands
