#pragma once

#include "db/ConnectionParams.h"
#include "db/RowStore.h"

#include <QString>
#include <QStringList>
#include <QVariantList>

#include <optional>
#include <vector>

namespace db {

/// A statement with its bound parameters, and the column each parameter belongs to (an index
/// into the columns the statement was built from).
struct BoundStatement {
    QString text;
    QVariantList parameters;
    std::vector<int> parameterColumns;
    /// The statement gives back the row it wrote, in the columns it was built from.
    bool readsBack = false;
    /// The same write without giving the row back, for a table that refuses that form.
    QString plainText;
};

/// The SQL that the program sends, in the form each database product understands, built from
/// the product's rules (db/backends). SQL Server gets the program's historical statement texts
/// unchanged; the others get equivalents that return the same columns in the same order.
class Dialect {
public:
    explicit Dialect(Provider provider)
        : m_provider(provider)
    {
    }

    Provider provider() const { return m_provider; }

    /// The comparison operators a filter may use.
    static const QStringList& filterOperators();
    /// The columns of the described table (db::TableDescription) a filter may compare.
    static const QStringList& filterColumns();

    /// Main list: every row of the table, ordered by serial as text (the key's index gives that
    /// order cheaply); db::RecordList puts its rows in the serials' order (db/SerialOrder.h)
    /// once read, so "10000" follows "9999".
    QString mainList() const;
    /// Serial lookup: every row of the table, ordered by serial (read whole for numbering).
    QString serialLookup() const;
    /// The rows of the table the numbering needs, in the columns of serialLookup(): the one whose
    /// serial sorts last in the serials' order among the plain serials, which are their own
    /// form (printable ASCII, no blanks at the ends, numbers of four digits or more without a
    /// leading zero beyond four), and every row with another serial (NULL too), which the
    /// program weighs itself; a product may give back a few plain ones among those too.
    /// Empty when the table has no row.
    QString lastSerialCandidates() const;
    /// Field list: one column ITEM, "field code" + blank + caption, of ADMMD's rows for the table.
    QString fieldList() const;
    /// Filtered list: the columns of the table where `column op ?`. Returns nothing when the
    /// column or the operator is not one of the allowed ones; they never reach SQL unchecked.
    std::optional<QString> filteredList(const QString& column, const QString& op) const;
    /// Filtered list of the rows whose serial sorts `op` (>=, <=, > or <) the one bound
    /// parameter, a db::serialRangeKey(): a comparison in the serials' order. Nothing for
    /// another operator.
    std::optional<QString> serialRangeList(const QString& op) const;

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

    /// The INSERT of `values` into `columns`, giving back the row as stored.
    BoundStatement insertStatement(const QString& table, const QStringList& columns,
                                   const RowValues& values) const;
    /// The same INSERT as `shape` (from insertStatement()) with other `values`: the texts are
    /// shared, so a write of many rows builds them once.
    static BoundStatement insertStatementLike(const BoundStatement& shape,
                                              const RowValues& values);
    /// The UPDATE of the columns whose value differs from `original`, of the row that holds
    /// `original` in every column, giving back the row as stored; an empty text when nothing
    /// differs.
    BoundStatement updateStatement(const QString& table, const QStringList& columns,
                                   const RowValues& original, const RowValues& values) const;
    /// The DELETE of the row that holds `original` in every column.
    BoundStatement deleteStatement(const QString& table, const QStringList& columns,
                                   const RowValues& original) const;
    /// How many rows hold `values` in every column.
    BoundStatement countStatement(const QString& table, const QStringList& columns,
                                  const RowValues& values) const;

    // What the site check asks the catalog. Table and column names must be plain identifiers
    // (a dot allowed between schema and table) and the right one of SELECT, INSERT, UPDATE and
    // DELETE; anything else gives an empty text.

    /// One row, one column: the server product's description of itself with its version.
    QString serverVersionQuery() const;
    /// One bound text parameter in, its length in bytes as the server received it out.
    QString textLengthProbe() const;
    /// The number of primary keys or unique indexes on `column` of `table` alone.
    QString uniqueColumnQuery(const QString& table, const QString& column) const;
    /// 1 when the user holds `right` on `table`, else 0.
    QString tableRightQuery(const QString& table, const QString& right) const;
    /// The scale of a decimal column, NULL when it keeps any.
    QString numericScaleQuery(const QString& table, const QString& column) const;
    /// The most characters a text column keeps; empty where the product declares none.
    QString characterLengthQuery(const QString& table, const QString& column) const;
    /// The field dictionary's name as the field list gives it.
    QString dictionaryTable() const;
    /// The server's databases, one name a row; empty for SQLite, whose folder lists them.
    QString catalogNamesQuery() const;
    /// The catalog to connect to for catalogNamesQuery() when the login's own is missing.
    QString maintenanceCatalog() const;
    /// Other sessions holding a lock on `table`: id, login, program, client, transaction
    /// start; empty where the product names none.
    QString lockHoldersQuery(const QString& table) const;

    /// A NULL text parameter.
    static QVariant nullText();

    /// A plain SQL identifier (letters, digits, underscore, not starting with a digit).
    static bool isPlainIdentifier(const QString& name);

private:
    QString whereClause(const QStringList& keyColumns) const;
    /// Makes a built INSERT or UPDATE give back `columns` of the row it wrote.
    void addReadBack(BoundStatement& statement, const QStringList& columns) const;
    /// Appends `values` as key parameters, each as often as its match takes it.
    void bindKey(BoundStatement& statement, const RowValues& values) const;

    Provider m_provider;
};

} // namespace db
