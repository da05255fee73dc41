#pragma once

#include "commands/Outcome.h"

#include <QString>

#include <optional>

namespace commands {

/// One condition on the rows of the table, held in parts; the statement is built from the
/// parts, the text is only what the user is shown.
struct QueryCondition {
    QString column;
    QString op;
    QString value;
    QString conditionText;

    bool isEmpty() const { return conditionText.isEmpty(); }
    /// Why no filtered list can be built from the condition, naming only what is wrong: the
    /// column, the operator, or both. Empty when both are among those a filter may use.
    QString refusal() const;

    /// The condition of the advanced page: the column is the first five characters of the
    /// chosen field's text (trimmed), operator and value trimmed, none tested for being empty.
    static QueryCondition fromAdvanced(const QString& chosenField, const QString& op,
                                       const QString& value);
    /// The condition of the general page, on the serial: only when operator and value are
    /// both given (after trimming); the shown value is quoted.
    static std::optional<QueryCondition> fromGeneral(const QString& op, const QString& value);
};

/// Shows only the rows of `list` that meet `condition`: the condition is checked first
/// (nothing is touched when it is refused), then the list is closed and opened again on the
/// filtered statement of its connection, the value bound as a parameter. The serial compared
/// by >=, <=, > or < with a value of digits is compared in the serials' order (db/SerialOrder.h).
Outcome applyFilter(db::RecordList& list, const QueryCondition& condition);

} // namespace commands
