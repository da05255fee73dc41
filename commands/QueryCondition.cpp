/*
 * Turns what a user picked or typed into a condition and reopens a record list on the rows that
 * meet it. Either factory trims the parts and composes the display text; applyFilter() then reads
 * only column, operator and value, never that text. The dialect decides which columns and
 * operators are allowed, and refusal() consults its lists just to word the error.
 */
#include "commands/QueryCondition.h"

#include "db/Dialect.h"
#include "db/SerialOrder.h"
#include "db/TableDescription.h"

#include <QStringList>

namespace commands {

QString QueryCondition::refusal() const
{
    QStringList wrong;
    const QStringList& columns = db::Dialect::filterColumns();
    if (!columns.contains(column))
        wrong << QStringLiteral("欄位 \"%1\" 必須是 %2 到 %3 之一")
                     .arg(column, columns.first(), columns.last());
    const QStringList& ops = db::Dialect::filterOperators();
    // All but the last operator are joined by "、", so a, b, c reads "a、b 或 c".
    if (!ops.contains(op))
        wrong << QStringLiteral("運算子 \"%1\" 必須是 %2 或 %3")
                     .arg(op, ops.first(ops.size() - 1).join(u'、'), ops.last());
    if (wrong.isEmpty())
        return {};
    return QStringLiteral("查詢條件無效：") + wrong.join(u'，');
}

QueryCondition QueryCondition::fromAdvanced(const QString& chosenField, const QString& op,
                                            const QString& value)
{
    QueryCondition c;
    c.column = chosenField.trimmed().left(5);
    c.op = op.trimmed();
    c.value = value.trimmed();
    // With all three parts empty this is still two spaces, so isEmpty() is false here.
    c.conditionText = c.column + u' ' + c.op + u' ' + c.value;
    return c;
}

std::optional<QueryCondition> QueryCondition::fromGeneral(const QString& op, const QString& value)
{
    QueryCondition c;
    c.column = db::TableDescription::kxtra().key().name;
    c.op = op.trimmed();
    c.value = value.trimmed();
    if (c.op.isEmpty() || c.value.isEmpty())
        return std::nullopt;
    // The quotes are for display; the bound value is c.value without them.
    c.conditionText = c.column + u' ' + c.op + QStringLiteral(" '") + c.value + u'\'';
    return c;
}

Outcome applyFilter(db::RecordList& list, const QueryCondition& condition)
{
    const db::Connection* connection = list.connection();
    if (!connection)
        return Outcome::failed(QStringLiteral("資料集沒有資料庫連線"));
    // The column may come from a database table and the operator from a list: both are
    // checked before the list is touched, and never reach SQL unchecked.
    std::optional<QString> statement =
        connection->dialect().filteredList(condition.column, condition.op);
    if (!statement)
        return Outcome::failed(condition.refusal());
    QVariant parameter = condition.value;
    // A serial compared with a number is compared in the serials' order, so "10000" follows
    // "9999"; any other comparison is of the texts.
    if (condition.column == db::TableDescription::kxtra().key().name) {
        const std::optional<QString> key = db::serialRangeKey(condition.value);
        const std::optional<QString> range = connection->dialect().serialRangeList(condition.op);
        // Statement and parameter change together: if either is missing, the text comparison keeps
        // its own pair.
        if (key && range) {
            statement = range;
            parameter = *key;
        }
    }
    // The earlier statement is not restored if open() fails below.
    list.close();
    list.setStatement(*statement);
    list.setParameters({parameter});
    if (!list.open())
        return Outcome::failedOn(list);
    return Outcome::done();
}

} // namespace commands
