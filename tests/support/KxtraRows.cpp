#include "tests/support/KxtraRows.h"

#include "db/TableDescription.h"

#include <QRegularExpression>

#include <utility>

namespace testsupport {

namespace {

const std::optional<QString>& valueFor(const KxtraRow& row, db::ColumnKind kind)
{
    switch (kind) {
    case db::ColumnKind::Serial:
        return row.serial;
    case db::ColumnKind::Code:
        return row.code;
    case db::ColumnKind::Text:
        return row.name;
    case db::ColumnKind::Decimal:
        return row.price;
    case db::ColumnKind::Memo:
        return row.remark;
    }
    Q_UNREACHABLE();
}

QString textLiteral(const QString& value)
{
    QString doubled = value;
    doubled.replace(QLatin1Char('\''), QStringLiteral("''"));
    return QLatin1Char('\'') + doubled + QLatin1Char('\'');
}

QString literal(db::ColumnKind kind, const QString& value)
{
    static const QRegularExpression number(
        QStringLiteral("^[+-]?([0-9]+(\\.[0-9]*)?|\\.[0-9]+)([eE][+-]?[0-9]+)?$"));
    if (kind == db::ColumnKind::Decimal && number.match(value).hasMatch())
        return value;
    return textLiteral(value);
}

// The columns `row` gives a value for, in the table's order, with each value as `written`
// makes it.
template <typename Write>
std::pair<QStringList, QStringList> givenColumns(const KxtraRow& row, Write&& written)
{
    const db::TableDescription& description = db::TableDescription::kxtra();
    QStringList names;
    QStringList values;
    for (const db::ColumnDescription& column : description.columns) {
        // A role fills the first column of its kind; any further one stays NULL.
        if (description.firstOf(column.kind) != &column)
            continue;
        const std::optional<QString>& value = valueFor(row, column.kind);
        if (!value)
            continue;
        names << column.name;
        values << written(column.kind, *value);
    }
    return {names, values};
}

} // namespace

QString insertStatement(const KxtraRow& row)
{
    const auto [names, values] = givenColumns(row, literal);
    return QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
        .arg(db::TableDescription::kxtra().table, names.join(QStringLiteral(", ")),
             values.join(QStringLiteral(", ")));
}

QString insertNumberedRows(int first, int last, const KxtraRow& expressions)
{
    const auto [names, values] = givenColumns(
        expressions, [](db::ColumnKind, const QString& expression) { return expression; });
    return QStringLiteral("INSERT INTO %1 (%2) WITH RECURSIVE n(v) AS (SELECT %3 UNION ALL "
                          "SELECT v + 1 FROM n WHERE v < %4) SELECT %5 FROM n")
        .arg(db::TableDescription::kxtra().table, names.join(QStringLiteral(", ")),
             QString::number(first), QString::number(last), values.join(QStringLiteral(", ")));
}

QStringList insertRows(const QList<KxtraRow>& rows)
{
    QStringList statements;
    statements.reserve(rows.size());
    for (const KxtraRow& row : rows)
        statements << insertStatement(row);
    return statements;
}

QList<KxtraRow> sampleRows()
{
    return {
        {.serial = QStringLiteral("0001"),
         .code = QStringLiteral("T01"),
         .name = QStringLiteral("台北快運"),
         .price = QStringLiteral("12.5"),
         .remark = QStringLiteral("第一筆")},
        {.serial = QStringLiteral("0002"),
         .code = QStringLiteral("T02"),
         .name = QStringLiteral("高雄貨運"),
         .price = QStringLiteral("-3")},
        {.serial = QStringLiteral("0003"),
         .code = QStringLiteral("T03"),
         .name = QStringLiteral("台中物流"),
         .price = QStringLiteral("0.25"),
         .remark = QString()},
    };
}

QList<KxtraRow> awkwardRows()
{
    QList<KxtraRow> rows = sampleRows();
    rows[0].price = QStringLiteral("12.50");
    rows[2] = {.serial = QStringLiteral("0003"),
               .code = QStringLiteral(""),
               .price = QStringLiteral("0.25"),
               .remark = QStringLiteral("𠀀🚚\r\n")};
    rows << KxtraRow{.serial = QStringLiteral("0004"),
                     .code = QStringLiteral("T'4"),
                     .name = QStringLiteral("x"),
                     .price = QStringLiteral("100"),
                     .remark = QStringLiteral("  ")}
         << KxtraRow{.serial = QStringLiteral("0005"),
                     .code = QStringLiteral("T05"),
                     .name = QStringLiteral("y"),
                     .remark = QStringLiteral("z")};
    return rows;
}

} // namespace testsupport
