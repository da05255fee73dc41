#pragma once

#include "db/ConnectionParams.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace db {

/// The SQL that the program sends, in the form each database product understands.
/// SQL Server gets the program's historical statement texts unchanged; the others get
/// equivalents that return the same columns in the same order.
class Dialect {
public:
    explicit Dialect(Provider provider)
        : m_provider(provider)
    {
    }

    Provider provider() const { return m_provider; }

    /// The comparison operators a filter may use.
    static const QStringList& filterOperators();
    /// The columns of KXTRA a filter may compare.
    static const QStringList& filterColumns();

    /// Main list: every row of KXTRA, ordered by serial.
    QString mainList() const;
    /// Serial lookup: every row of KXTRA, ordered by serial (read whole for numbering).
    QString serialLookup() const;
    /// Field list: one column ITEM, "field code" + blank + caption, of ADMMD's rows for KXTRA.
    QString fieldList() const;
    /// Filtered list: the five columns of KXTRA where `column op ?`. Returns nothing when the
    /// column or the operator is not one of the allowed ones; they never reach SQL unchecked.
    std::optional<QString> filteredList(const QString& column, const QString& op) const;

    /// INSERT of all `columns` into `table`, one positional parameter per column.
    QString insertRow(const QString& table, const QStringList& columns) const;
    /// UPDATE of `setColumns` of the one row whose `keyColumns` hold the bound original values.
    /// Parameters: the new values, then the key parameters of keyParameterCount().
    QString updateRow(const QString& table, const QStringList& setColumns,
                      const QStringList& keyColumns) const;
    /// DELETE of the row whose `keyColumns` hold the bound original values.
    QString deleteRow(const QString& table, const QStringList& keyColumns) const;
    /// How many rows hold the bound values in `keyColumns` (the same parameters as deleteRow()).
    QString countRows(const QString& table, const QStringList& keyColumns) const;
    /// How many parameters the NULL-safe match of one key column takes.
    int parametersPerKeyColumn() const;

    /// A plain SQL identifier (letters, digits, underscore, not starting with a digit).
    static bool isPlainIdentifier(const QString& name);

private:
    QString nullSafeMatch(const QString& column) const;
    QString whereClause(const QStringList& keyColumns) const;

    Provider m_provider;
};

} // namespace db
