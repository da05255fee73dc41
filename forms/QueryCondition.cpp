/*
 * Builds conditions from typed parts, trimming each before joining them into one text.
 */
#include "forms/QueryCondition.h"

namespace forms {

QueryCondition QueryCondition::fromAdvanced(const QString& chosenField, const QString& op,
                                            const QString& value)
{
    QueryCondition c;
    // Trimmed before the cut, so leading blanks don't use up the five characters.
    c.column = chosenField.trimmed().left(5);
    c.op = op.trimmed();
    c.value = value.trimmed();
    c.conditionText = c.column + u' ' + c.op + u' ' + c.value;
    return c;
}

std::optional<QueryCondition> QueryCondition::fromGeneral(const QString& op, const QString& value)
{
    QueryCondition c;
    c.column = QStringLiteral("RA001");
    c.op = op.trimmed();
    c.value = value.trimmed();
    // Tested after trimming, so blanks alone give no condition.
    if (c.op.isEmpty() || c.value.isEmpty())
        return std::nullopt;
    // Operator >= and value 12 give RA001 >= '12'.
    c.conditionText = c.column + u' ' + c.op + QStringLiteral(" '") + c.value + u'\'';
    return c;
}

} // namespace forms
