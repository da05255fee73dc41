#include "db/Dialect.h"

#include "db/TableDescription.h"
#include "db/backends/ProductRules.h"

#include <algorithm>

namespace db {

namespace {

const TableDescription& description()
{
    return TableDescription::kxtra();
}

QString keyColumn()
{
    return description().key().name;
}

// "SELECT <columns>" CR LF "FROM <table>": how the main and the filtered lists begin. Their
// texts are sent line by line as they were written, lines joined by CR LF.
QString selectAllFrom()
{
    return QStringLiteral("SELECT %1\r\nFROM %2")
        .arg(description().nameList(), description().table);
}

} // namespace

const QStringList& Dialect::filterOperators()
{
    static const QStringList ops{QStringLiteral("="),   QStringLiteral(">="), QStringLiteral("<="),
                                 QStringLiteral(">"),   QStringLiteral("<"),  QStringLiteral("<>"),
                                 QStringLiteral("LIKE")};
    return ops;
}

const QStringList& Dialect::filterColumns()
{
    static const QStringList columns = description().names();
    return columns;
}

namespace {

// The serials' order (db/SerialOrder.h) in each product's SQL, for a comparison with a
// serial: the key of a serial is one text, the form's length in five digits, then the form
// (see db::serialRangeKey()), compared with the bound key by character codes.
struct SerialSql {
    const char* trimmed; // of the column %1
    const char* key;     // of the trimmed serial %1
    // Compares by character codes, as the program does.
    const char* byCodes;
};

const SerialSql& serialSql(Provider provider)
{
    static const SerialSql sqlite{
        "trim(%1)",
        "CASE WHEN %1 = '' OR %1 GLOB '*[^0-9]*' THEN substr('00000' || length(%1), -5) || %1 "
        "WHEN length(ltrim(%1, '0')) < 4 THEN '00004' || substr('0000' || ltrim(%1, '0'), -4) "
        "ELSE substr('00000' || length(ltrim(%1, '0')), -5) || ltrim(%1, '0') END",
        "BINARY"};
    static const SerialSql postgres{
        "btrim(%1)",
        "CASE WHEN %1 !~ '^[0-9]+$' THEN lpad(CAST(char_length(%1) AS text), 5, '0') || %1 "
        "WHEN char_length(ltrim(%1, '0')) < 4 THEN '00004' || lpad(ltrim(%1, '0'), 4, '0') "
        "ELSE lpad(CAST(char_length(ltrim(%1, '0')) AS text), 5, '0') || ltrim(%1, '0') END",
        "\"C\""};
    // Before 2022 SQL Server's LTRIM takes no characters: the digits start at the first that
    // is no zero (after the end when all are).
    static const SerialSql sqlServer{
        "LTRIM(RTRIM(%1))",
        "CASE WHEN %1 = '' OR %1 COLLATE Latin1_General_BIN2 LIKE '%[^0-9]%' "
        "THEN RIGHT('00000' + CAST(LEN(%1) AS VARCHAR(5)), 5) + %1 "
        "WHEN PATINDEX('%[^0]%', %1 + '.') > LEN(%1) - 3 "
        "THEN '00004' + RIGHT('0000' + SUBSTRING(%1, PATINDEX('%[^0]%', %1 + '.'), LEN(%1)), 4) "
        "ELSE RIGHT('00000' + CAST(LEN(%1) - PATINDEX('%[^0]%', %1 + '.') + 1 AS VARCHAR(5)), 5) "
        "+ SUBSTRING(%1, PATINDEX('%[^0]%', %1 + '.'), LEN(%1)) END",
        "Latin1_General_BIN2"};
    switch (provider) {
    case Provider::Sqlite:
        return sqlite;
    case Provider::PostgreSql:
        return postgres;
    case Provider::SqlServer:
        break;
    }
    return sqlServer;
}

QString byCodes(const SerialSql& rules, const QString& expression)
{
    return QStringLiteral("(%1) COLLATE %2").arg(expression, QString::fromUtf8(rules.byCodes));
}

QString trimmedSerial(const SerialSql& rules)
{
    return QString::fromUtf8(rules.trimmed).arg(keyColumn());
}

QString serialKey(const SerialSql& rules)
{
    return byCodes(rules, QString::fromUtf8(rules.key).arg(trimmedSerial(rules)));
}

} // namespace

QString Dialect::mainList() const
{
    return selectAllFrom() + QStringLiteral("\r\nORDER BY ") + keyColumn();
}

std::optional<QString> Dialect::serialRangeList(const QString& op) const
{
    static const QStringList ranges{QStringLiteral(">="), QStringLiteral("<="),
                                    QStringLiteral(">"), QStringLiteral("<")};
    if (!ranges.contains(op))
        return std::nullopt;
    return selectAllFrom() +
           QStringLiteral("\r\nWHERE %1 %2 ?").arg(serialKey(serialSql(m_provider)), op);
}

QString Dialect::lastSerialCandidates() const
{
    // A plain serial is its own form (db/SerialOrder.h): printable ASCII without blanks at its
    // ends and, when all digits, four of them or more without a leading zero beyond four.
    // Plain serials sort by length, then by character codes; every other serial is left to
    // the program. Each test is cheap for every row, the digits' pattern asked last.
    // The texts name the key column %1.
    QString other;
    QString order;
    QString first;
    QString last;
    switch (m_provider) {
    case Provider::Sqlite:
        // A few more serials than those that are not plain are left to the program (any
        // shorter than four characters, any of five or more that begins with a zero), which
        // spares every row the digits' pattern; the cheapest tests come first.
        other = QStringLiteral("%1 IS NULL OR %1 < '!' OR %1 GLOB '0????*' OR length(%1) < 4 "
                               "OR length(CAST(%1 AS BLOB)) <> length(%1) "
                               "OR substr(%1, -1) <= ' '");
        order = QStringLiteral("length(%1) DESC, %1 COLLATE BINARY DESC");
        last = QStringLiteral(" LIMIT 1");
        break;
    case Provider::PostgreSql:
        other = QStringLiteral("%1 IS NULL OR %1 ~ '[^ -~]|^ | $|^[0-9]{0,3}$|^0[0-9]{4,}$'");
        order = QStringLiteral("char_length(%1) DESC, %1 COLLATE \"C\" DESC");
        last = QStringLiteral(" LIMIT 1");
        break;
    case Provider::SqlServer:
        // LEN and comparisons overlook trailing blanks; the lengths in bytes do not.
        other = QStringLiteral("%1 IS NULL OR %1 COLLATE Latin1_General_BIN2 LIKE '%[^ -~]%' "
                               "OR DATALENGTH(LTRIM(%1)) <> DATALENGTH(%1) "
                               "OR DATALENGTH(RTRIM(%1)) <> DATALENGTH(%1) "
                               "OR (%1 COLLATE Latin1_General_BIN2 NOT LIKE '%[^0-9]%' "
                               "AND (LEN(%1) < 4 OR (LEN(%1) > 4 AND %1 LIKE '0%')))");
        order = QStringLiteral("LEN(%1) DESC, %1 COLLATE Latin1_General_BIN2 DESC");
        first = QStringLiteral("TOP 1 ");
        break;
    }
    const QString key = keyColumn();
    // The serials are picked from the key's index alone; their rows are read by it.
    return QStringLiteral("SELECT %1 FROM %6 WHERE %7 IS NULL OR %7 IN (SELECT %7 "
                          "FROM (SELECT %2%7 FROM %6 WHERE NOT (%3) ORDER BY %4%5) "
                          "last_serial UNION ALL SELECT %7 FROM %6 WHERE %3)")
        .arg(description().nameList(), first, other.arg(key), order.arg(key), last,
             description().table, key);
}

QString Dialect::serialLookup() const
{
    return QStringLiteral("SELECT %1 FROM %2 ORDER BY %3 ")
        .arg(description().nameList(), description().table, keyColumn());
}

namespace {

bool isTableName(const QString& name)
{
    const QStringList parts = name.split(u'.');
    return parts.size() <= 2 &&
           std::all_of(parts.begin(), parts.end(), Dialect::isPlainIdentifier);
}

} // namespace

QString Dialect::serverVersionQuery() const
{
    return productRules(m_provider).catalog.serverVersion;
}

QString Dialect::textLengthProbe() const
{
    return productRules(m_provider).catalog.textLength;
}

QString Dialect::uniqueColumnQuery(const QString& table, const QString& column) const
{
    if (!isTableName(table) || !isPlainIdentifier(column))
        return {};
    return productRules(m_provider).catalog.uniqueColumn.arg(table, column);
}

QString Dialect::tableRightQuery(const QString& table, const QString& right) const
{
    static const QStringList rights{QStringLiteral("SELECT"), QStringLiteral("INSERT"),
                                    QStringLiteral("UPDATE"), QStringLiteral("DELETE")};
    if (!isTableName(table) || !rights.contains(right))
        return {};
    return productRules(m_provider).catalog.tableRight.arg(table, right);
}

QString Dialect::numericScaleQuery(const QString& table, const QString& column) const
{
    if (!isTableName(table) || !isPlainIdentifier(column))
        return {};
    return productRules(m_provider).catalog.numericScale.arg(table, column);
}

QString Dialect::characterLengthQuery(const QString& table, const QString& column) const
{
    const QString& query = productRules(m_provider).catalog.characterLength;
    if (query.isEmpty() || !isTableName(table) || !isPlainIdentifier(column))
        return {};
    return query.arg(table, column);
}

QString Dialect::dictionaryTable() const
{
    return productRules(m_provider).catalog.dictionaryTable;
}

QString Dialect::catalogNamesQuery() const
{
    return productRules(m_provider).catalog.catalogNames;
}

QString Dialect::maintenanceCatalog() const
{
    return productRules(m_provider).catalog.maintenanceCatalog;
}

QString Dialect::lockHoldersQuery(const QString& table) const
{
    const QString query = productRules(m_provider).catalog.lockHolders;
    if (query.isEmpty() || !isTableName(table))
        return {};
    return query.arg(table);
}

QString Dialect::fieldList() const
{
    return productRules(m_provider).fieldList.arg(description().dictionaryKey);
}

std::optional<QString> Dialect::filteredList(const QString& column, const QString& op) const
{
    if (!filterColumns().contains(column) || !filterOperators().contains(op))
        return std::nullopt;
    return selectAllFrom() + QStringLiteral("\r\nWHERE %1 %2 ?").arg(column, op);
}

bool Dialect::isPlainIdentifier(const QString& name)
{
    if (name.isEmpty() || name.size() > 128 || name.front().isDigit())
        return false;
    for (QChar c : name) {
        const bool ok = (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') ||
                        (c >= u'0' && c <= u'9') || c == u'_';
        if (!ok)
            return false;
    }
    return true;
}

QString Dialect::insertRow(const QString& table, const QStringList& columns) const
{
    QStringList marks;
    for (qsizetype i = 0; i < columns.size(); ++i)
        marks << QStringLiteral("?");
    return QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
        .arg(table, columns.join(u','), marks.join(u','));
}

QString Dialect::updateRow(const QString& table, const QStringList& setColumns,
                           const QStringList& keyColumns) const
{
    QStringList sets;
    for (const QString& column : setColumns)
        sets << column + QStringLiteral(" = ?");
    return QStringLiteral("UPDATE %1 SET %2 WHERE %3")
        .arg(table, sets.join(QStringLiteral(", ")), whereClause(keyColumns));
}

QString Dialect::deleteRow(const QString& table, const QStringList& keyColumns) const
{
    return QStringLiteral("DELETE FROM %1 WHERE %2").arg(table, whereClause(keyColumns));
}

QString Dialect::countRows(const QString& table, const QStringList& keyColumns) const
{
    return QStringLiteral("SELECT COUNT(*) FROM %1 WHERE %2").arg(table, whereClause(keyColumns));
}

int Dialect::parametersPerKeyColumn() const
{
    return productRules(m_provider).parametersPerKeyColumn;
}

QString Dialect::whereClause(const QStringList& keyColumns) const
{
    const QString& match = productRules(m_provider).nullSafeMatch;
    QStringList parts;
    for (const QString& column : keyColumns)
        parts << match.arg(column);
    return parts.join(QStringLiteral(" AND "));
}

QVariant Dialect::nullText()
{
    return QVariant(QMetaType::fromType<QString>());
}

namespace {

QVariant bound(const CellValue& value)
{
    return value ? QVariant(*value) : Dialect::nullText();
}

} // namespace

void Dialect::bindKey(BoundStatement& statement, const RowValues& values) const
{
    const int perColumn = parametersPerKeyColumn();
    for (std::size_t c = 0; c < values.size(); ++c) {
        for (int i = 0; i < perColumn; ++i) {
            statement.parameters << bound(values[c]);
            statement.parameterColumns.push_back(int(c));
        }
    }
}

void Dialect::addReadBack(BoundStatement& statement, const QStringList& columns) const
{
    statement.plainText = statement.text;
    statement.readsBack = true;
    if (productRules(m_provider).readBack == ProductRules::ReadBack::Returning) {
        statement.text += QStringLiteral(" RETURNING ") + columns.join(u',');
        return;
    }
    QStringList inserted;
    for (const QString& column : columns)
        inserted << QStringLiteral("INSERTED.") + column;
    const QString output = QStringLiteral(" OUTPUT ") + inserted.join(u',');
    // The clause goes before VALUES of an INSERT, before WHERE of an UPDATE: the first of
    // them, which no column name or placeholder can contain.
    const bool insert = statement.text.startsWith(QLatin1String("INSERT"));
    const qsizetype at =
        statement.text.indexOf(insert ? QLatin1String(" VALUES (") : QLatin1String(" WHERE "));
    statement.text.insert(at, output);
}

BoundStatement Dialect::insertStatement(const QString& table, const QStringList& columns,
                                        const RowValues& values) const
{
    BoundStatement statement;
    statement.text = insertRow(table, columns);
    for (std::size_t c = 0; c < values.size(); ++c) {
        statement.parameters << bound(values[c]);
        statement.parameterColumns.push_back(int(c));
    }
    addReadBack(statement, columns);
    return statement;
}

BoundStatement Dialect::insertStatementLike(const BoundStatement& shape, const RowValues& values)
{
    BoundStatement statement = shape;
    statement.parameters.clear();
    for (const CellValue& value : values)
        statement.parameters << bound(value);
    return statement;
}

BoundStatement Dialect::updateStatement(const QString& table, const QStringList& columns,
                                        const RowValues& original, const RowValues& values) const
{
    BoundStatement statement;
    QStringList changed;
    for (std::size_t c = 0; c < values.size() && c < original.size(); ++c) {
        if (values[c] != original[c]) {
            changed << columns[qsizetype(c)];
            statement.parameters << bound(values[c]);
            statement.parameterColumns.push_back(int(c));
        }
    }
    if (changed.isEmpty())
        return {};
    statement.text = updateRow(table, changed, columns);
    bindKey(statement, original);
    addReadBack(statement, columns);
    return statement;
}

BoundStatement Dialect::deleteStatement(const QString& table, const QStringList& columns,
                                        const RowValues& original) const
{
    BoundStatement statement;
    statement.text = deleteRow(table, columns);
    bindKey(statement, original);
    return statement;
}

BoundStatement Dialect::countStatement(const QString& table, const QStringList& columns,
                                       const RowValues& values) const
{
    BoundStatement statement;
    statement.text = countRows(table, columns);
    bindKey(statement, values);
    return statement;
}

} // namespace db
