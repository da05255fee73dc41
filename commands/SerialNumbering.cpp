#include "commands/SerialNumbering.h"

#include "db/RecordList.h"
#include "db/SerialOrder.h"

#include <limits>

namespace commands {

qsizetype lastSerialRow(const db::RecordList& lookup, int serialColumn)
{
    qsizetype best = -1;
    QString bestText;
    for (qsizetype row = 0; row < lookup.rowCount(); ++row) {
        QString text = lookup.text(row, serialColumn);
        // Serials that sort together differ only in blanks: the first of them counts.
        if (best < 0 || db::compareSerials(text, bestText) > 0) {
            best = row;
            bestText = std::move(text);
        }
    }
    return best;
}

std::optional<QString> serialAfter(const QString& last)
{
    const QString text = last.trimmed();
    if (!db::isDigits(text))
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
    // The database picks the last serial among the plain ones; the rule below settles it
    // against the few serials it cannot weigh as the program does.
    lookup.setStatement(connection->dialect().lastSerialCandidates());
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
