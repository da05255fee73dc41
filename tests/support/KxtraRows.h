#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace testsupport {

/// One row of KXTRA for a fixture, its values named by what their column holds; a value not
/// given is NULL. The columns themselves come from the table's description.
struct KxtraRow {
    std::optional<QString> serial = std::nullopt;
    std::optional<QString> code = std::nullopt;
    std::optional<QString> name = std::nullopt;
    /// A decimal number ("12.5", "-3", "1e20", "-9e999") is written as a number; any other
    /// text as a text literal (PostgreSQL's 'NaN').
    std::optional<QString> price = std::nullopt;
    std::optional<QString> remark = std::nullopt;
};

/// The statement that stores `row`: INSERT INTO the table, naming the columns given, with
/// their values as literals (a quote doubled).
QString insertStatement(const KxtraRow& row);
/// The statements that store `rows`, one for each, in order: a fixture for execSql().
QStringList insertRows(const QList<KxtraRow>& rows);

/// The statement that stores a row for each number `v` from `first` to `last` at once, for
/// fixtures too large for a statement a row: each value given in `expressions` is an SQL
/// expression of `v` (SQLite's or PostgreSQL's, as "printf('%04d', v)" or "'T' || v"), not a
/// literal; a value not given is NULL.
QString insertNumberedRows(int first, int last, const KxtraRow& expressions);

/// The three rows most fixtures start from: prices with and without decimals, a remark, a
/// NULL and an empty one.
QList<KxtraRow> sampleRows();
/// Five rows whose cells a reader may get wrong: trailing zeros of a price, an empty code, a
/// NULL name and price, a quote, characters beyond the BMP, CR LF and blanks in a remark.
QList<KxtraRow> awkwardRows();
/// The statements that store sampleRows().
inline QStringList threeSampleRows()
{
    return insertRows(sampleRows());
}

} // namespace testsupport
