#pragma once

#include <string>
#include <string_view>

namespace db {

/// The text a Qt-read SQLite result gives for `text` once a column of NUMERIC affinity has
/// stored it, when SQLite's rules make that certain: a plain decimal ("-12.50", "+3", "007")
/// is kept as an INTEGER when its value is whole, else as the REAL nearest to it, which reads
/// back as its shortest digits ("12.5"). Appends that text to `out` and returns true; false
/// (nothing appended) for any other text, or a number whose REAL SQLite might round otherwise
/// than exactly: more than three decimals or fifteen digits.
bool appendNumericStored(std::string& out, std::string_view text);
/// Whether appendNumericStored() knows the stored text of `text`, without making it.
bool knowsNumericStored(std::string_view text);

} // namespace db
