#pragma once

#include "commands/BulkRows.h"
#include "db/TableSpec.h"

namespace testsupport {

/// The paste's layout of KXTRA as the table's description gives it, without a database: the
/// columns' captions and names, the serial's column, the other columns in order as a row's
/// fields, the price's column; no length limits and no database refusal.
inline commands::BulkLayout kxtraLayout()
{
    const db::TableSpec& spec = db::TableSpec::kxtra();
    commands::BulkLayout layout;
    for (qsizetype i = 0; i < spec.columns.size(); ++i) {
        const db::ColumnSpec& column = spec.columns[i];
        layout.captions << column.caption;
        layout.names << column.name;
        layout.maxLengths << 0;
        if (column.kind == db::ColumnKind::Serial)
            layout.serialColumn = int(i);
        else
            layout.valueColumns << int(i);
    }
    layout.priceColumn = spec.indexOf(spec.firstOf(db::ColumnKind::Decimal)->name);
    return layout;
}

} // namespace testsupport
