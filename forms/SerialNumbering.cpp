/*
 * Finds the greatest serial in a list and computes the one after it, both working on trimmed text.
 */
#include "forms/SerialNumbering.h"

#include "db/RecordList.h"

namespace forms {

qsizetype lastSerialRow(const db::RecordList& lookup, int serialColumn)
{
    qsizetype best = -1;
    QString bestText;
    for (qsizetype row = 0; row < lookup.rowCount(); ++row) {
        const QString text = lookup.text(row, serialColumn).trimmed();
        // At equal length the text order of digits is their numeric order; equal serials keep the
        // earlier row.
        if (best < 0 || text.size() > bestText.size() ||
            (text.size() == bestText.size() && text > bestText)) {
            best = row;
            bestText = text;
        }
    }
    return best;
}

std::optional<QString> serialAfter(const QString& last)
{
    const QString text = last.trimmed();
    if (text.isEmpty())
        return std::nullopt;
    // Signs are refused here, though toLongLong would accept "-5".
    for (QChar c : text) {
        if (c < u'0' || c > u'9')
            return std::nullopt;
    }
    bool ok = false;
    const qint64 n = text.toLongLong(&ok);
    // The largest qint64 has no successor that fits.
    if (!ok || n >= std::numeric_limits<qint64>::max())
        return std::nullopt;
    // Padding never cuts: 9999 gives "10000".
    return QString::number(n + 1).rightJustified(4, u'0');
}

QString notAnIntegerMessage(const QString& text)
{
    return QStringLiteral("'%1' is not a valid integer value").arg(text);
}

} // namespace forms
