#pragma once

#include <string>

namespace db {

/// Appends `value` as UTF-8 text exactly as Qt shows a double held in a QVariant (shortest
/// round-trip digits, 'g' style), so a native reader gives the same text as QSqlQuery did.
void appendDoubleText(std::string& out, double value);

} // namespace db
