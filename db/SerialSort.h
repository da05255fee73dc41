#pragma once

#include "db/RowStore.h"

#include <string_view>

namespace db {

/// compareSerials() of two serials' UTF-8 bytes, read as bytes while both are ASCII.
int compareSerialBytes(std::string_view a, std::string_view b);

/// Puts the rows of `rows` in the serials' order of `column` (db::compareSerials()), rows of
/// equal serials keeping their order. Only the row index moves, never a cell. Rows that come in
/// the order of their texts cost one pass to group by the length of the serial's form and one
/// to see each group in order; any other order is sorted. Returns whether a row moved.
bool sortBySerial(RowStore& rows, int column);

} // namespace db
