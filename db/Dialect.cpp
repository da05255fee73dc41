#include "db/Dialect.h"

namespace db {

namespace {

// Statement texts are sent line by line as they were written, lines joined by CR LF.
QString lines(std::initializer_list<const char*> parts)
{
    QStringList list;
    for (const char* part : parts)
        list << QString::fromUtf8(part);
    return list.join(QStringLiteral("\r\n"));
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
    static const QStringList columns{QStringLiteral("RA001"), QStringLiteral("RA002"),
                                     QStringLiteral("RA003"), QStringLiteral("RA004"),
                                     QStringLiteral("RA005")};
    return columns;
}

QString Dialect::mainList() const
{
    return lines({"SELECT RA001,RA002,RA003,RA004,RA005", "FROM KXTRA", "ORDER BY RA001"});
}

QString Dialect::serialLookup() const
{
    return QStringLiteral("SELECT RA001,RA002,RA003,RA004,RA005 FROM KXTRA ORDER BY RA001 ");
}

QString Dialect::fieldList() const
{
    switch (m_provider) {
    case Provider::SqlServer:
        return lines({"SELECT ITEM=LTRIM(RTRIM(MD003)) +' '+ MD004  ",
                      "FROM dbo.ADMMD WHERE MD001='KXTRA'"});
    case Provider::PostgreSql:
        return lines({"SELECT LTRIM(RTRIM(MD003)) || ' ' || MD004 AS ITEM",
                      "FROM dbo.ADMMD WHERE MD001='KXTRA'"});
    case Provider::Sqlite:
        return lines({"SELECT LTRIM(RTRIM(MD003)) || ' ' || MD004 AS ITEM",
                      "FROM ADMMD WHERE MD001='KXTRA'"});
    }
    return {};
}

std::optional<QString> Dialect::filteredList(const QString& column, const QString& op) const
{
    if (!filterColumns().contains(column) || !filterOperators().contains(op))
        return std::nullopt;
    return lines({"SELECT RA001,RA002,RA003,RA004,RA005", "FROM KXTRA"}) +
           QStringLiteral("\r\nWHERE %1 %2 ?").arg(column, op);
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
    return m_provider == Provider::SqlServer ? 2 : 1;
}

QString Dialect::nullSafeMatch(const QString& column) const
{
    switch (m_provider) {
    case Provider::SqlServer:
        return QStringLiteral("(%1 = ? OR (%1 IS NULL AND ? IS NULL))").arg(column);
    case Provider::PostgreSql:
        return QStringLiteral("%1 IS NOT DISTINCT FROM ?").arg(column);
    case Provider::Sqlite:
        return QStringLiteral("%1 IS ?").arg(column);
    }
    return {};
}

QString Dialect::whereClause(const QStringList& keyColumns) const
{
    QStringList parts;
    for (const QString& column : keyColumns)
        parts << nullSafeMatch(column);
    return parts.join(QStringLiteral(" AND "));
}

} // namespace db
