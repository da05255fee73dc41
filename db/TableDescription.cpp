/*
 * Builds the description of KXTRA and searches it by column name or kind. kxtra() holds the data
 * once for the whole process, and the searches walk columns from the front, so the order of that
 * list decides which column firstOf() finds and how nameList() reads. The column pointers and
 * references handed out point into columns and hold only while that list is unchanged.
 */
#include "db/TableDescription.h"

namespace db {

const TableDescription& TableDescription::kxtra()
{
    // Made on the first call and kept until the program ends, so callers may keep the reference.
    static const TableDescription description{
        QStringLiteral("KXTRA"),
        QStringLiteral("KXTRA"),
        {
            {QStringLiteral("RA001"),
             QStringLiteral("序號"),
             ColumnKind::Serial,
             {},
             50,
             33,
             QRect(129, 33, 64, 28)},
            {QStringLiteral("RA002"),
             QStringLiteral("運輸代號"),
             ColumnKind::Code,
             {QStringLiteral("代號"), QStringLiteral("Code")},
             70,
             58,
             QRect(129, 58, 167, 28)},
            {QStringLiteral("RA003"),
             QStringLiteral("運輸名稱"),
             ColumnKind::Text,
             {QStringLiteral("名稱"), QStringLiteral("Name")},
             70,
             93,
             QRect(129, 86, 167, 28)},
            {QStringLiteral("RA004"),
             QStringLiteral("單價差額"),
             ColumnKind::Decimal,
             {QStringLiteral("單價"), QStringLiteral("Price")},
             70,
             123,
             QRect(129, 114, 67, 28)},
            {QStringLiteral("RA005"),
             QStringLiteral("備註"),
             ColumnKind::Memo,
             {QStringLiteral("Remark")},
             -1,
             153,
             QRect(130, 142, 476, 114)},
        },
    };
    return description;
}

// Needs a Serial column in columns, since the result of firstOf() is dereferenced; for kxtra() it
// is RA001.
const ColumnDescription& TableDescription::key() const
{
    return *firstOf(ColumnKind::Serial);
}

int TableDescription::indexOf(QStringView name) const
{
    // With kxtra(), "ra003" gives 2: case is ignored and positions count from 0.
    for (qsizetype i = 0; i < columns.size(); ++i) {
        if (columns[i].name.compare(name, Qt::CaseInsensitive) == 0)
            return int(i);
    }
    return -1;
}

const ColumnDescription* TableDescription::find(QStringView name) const
{
    const int i = indexOf(name);
    return i < 0 ? nullptr : &columns[i];
}

const ColumnDescription* TableDescription::firstOf(ColumnKind kind) const
{
    for (const ColumnDescription& column : columns) {
        if (column.kind == kind)
            return &column;
    }
    return nullptr;
}

// A kind that no column has gives an empty list.
QList<const ColumnDescription*> TableDescription::allOf(ColumnKind kind) const
{
    QList<const ColumnDescription*> found;
    for (const ColumnDescription& column : columns) {
        if (column.kind == kind)
            found << &column;
    }
    return found;
}

QStringList TableDescription::names() const
{
    QStringList list;
    for (const ColumnDescription& column : columns)
        list << column.name;
    return list;
}

QString TableDescription::nameList() const
{
    return names().join(QLatin1Char(','));
}

} // namespace db
