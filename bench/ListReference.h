#pragma once

#include "db/RowStore.h"

#include <string>
#include <string_view>

namespace bench {

/// What the list's commands do, written plainly from the row store's cells with the C
/// interfaces: the yardstick of the export and find cases. The exports overwrite their file
/// in place and make it durable as the program does: the file (fsync; _commit, which is
/// FlushFileBuffers, on Windows), then on POSIX its folder.
namespace listreference {

/// The rows as a workbook by libxlsxwriter directly: a header row, text cells, the price
/// column (3) as numbers with two decimals, the header frozen, in constant-memory mode.
bool writeXlsx(const db::RowStore& rows, const std::string& path);
/// The rows as CSV with fwrite: byte order mark, RFC 4180 quoting, CR LF.
bool writeCsv(const db::RowStore& rows, const std::string& path);
/// The first row holding `needle` (ASCII letters in any case) in any cell; -1 when none.
long long findRow(const db::RowStore& rows, std::string_view needle);

} // namespace listreference

} // namespace bench
