#pragma once

#include <QString>

namespace commands {
struct Outcome;
struct QueryCondition;
} // namespace commands

namespace db {
class Connection;
}

/// The window whose list the query dialog narrows: the dialog reads its field list through
/// the window's system connection and asks the window to apply the condition.
class QueryTarget {
public:
    /// The connection of the system database, which holds the field dictionary.
    virtual db::Connection* systemConnection() const = 0;
    /// Why no condition can be applied now (a row is being typed), empty when one can.
    virtual QString queryRefusal() const = 0;
    /// Shows only the rows that meet `condition`; on success the dialog has been discarded.
    virtual commands::Outcome applyCondition(const commands::QueryCondition& condition) = 0;

protected:
    ~QueryTarget() = default;
};
