#pragma once

#include "db/RowStore.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace db {

/// One row's cells as UTF-8 bytes, one per column, std::nullopt for NULL. A source fills
/// `cells` with views of bytes it holds, or of `own` for bytes it made for the row; they stay
/// valid until the row is filled again.
struct RowBytes {
    std::vector<std::optional<std::string_view>> cells;
    std::string own;
};

/// Rows handed to a write one at a time, so that a write of many builds no more than a row of
/// them at once: how many there are and the values of each by its index. A row may be asked
/// for more than once, and must give the same values each time while the write runs.
struct RowSource {
    qsizetype count = 0;
    std::function<RowValues(qsizetype row)> row;
    /// When set, row r's cells as UTF-8, the values row(r) gives (a NULL for no text, never a
    /// null text): a write binds and keeps them as they are, without making text of them.
    std::function<void(qsizetype row, RowBytes& bytes)> bytes;

    /// The rows of `rows`, which must outlive the source.
    static RowSource of(const std::vector<RowValues>& rows)
    {
        return {qsizetype(rows.size()), [&rows](qsizetype r) { return rows[std::size_t(r)]; }, {}};
    }
    /// The rows of `rows`, which must outlive the source.
    static RowSource of(const RowStore& rows)
    {
        return {rows.rowCount(), [&rows](qsizetype r) { return rows.row(r); }, {}};
    }
    /// One row, kept by the source.
    static RowSource one(RowValues values)
    {
        return {1, [values = std::move(values)](qsizetype) { return values; }, {}};
    }
    /// Every row, kept compactly.
    RowStore store(int columnCount) const
    {
        RowStore rows;
        rows.reset(columnCount);
        for (qsizetype r = 0; r < count; ++r)
            rows.appendRow(row(r));
        return rows;
    }
};

} // namespace db
