#pragma once

#include "db/NativeOutcome.h"
#include "db/RowSource.h"
#include "db/RowStore.h"

#include <vector>

namespace db {

/// A write of many rows into one table through a product's own client library, inside the
/// transaction its connection holds: one statement prepared for every row, each row's cells
/// bound as they are, and the rows as the table keeps them known once the last is written.
class RowInserter {
public:
    virtual ~RowInserter() = default;
    /// Inserts one row; `touched` gets the rows the insert changed.
    virtual NativeOutcome insert(const RowValues& values, long long& touched,
                                 NativeError& error) = 0;
    /// As insert(), the row's cells given as UTF-8 (RowSource::bytes).
    virtual NativeOutcome insertBytes(const RowBytes& row, long long& touched,
                                      NativeError& error) = 0;
    /// After the last insert(): every row as the table holds it, in the order they were
    /// inserted (`sent` are the rows insert() or insertBytes() was given); no rows when one is
    /// not found.
    virtual NativeOutcome storedRows(const RowSource& sent, RowStore& stored,
                                     NativeError& error) = 0;
};

} // namespace db
