#pragma once

#include <QString>

namespace db {

/// What a price's text is to the databases the program writes to.
enum class NumberText {
    Finite,    ///< a decimal number every database stores as a finite value
    NonFinite, ///< infinity, NaN, or beyond the range of a double
    NotNumber, ///< no number at all (letters, grouping commas, ...)
};

/// Reads `text` (trimmed, with an optional sign) as a decimal number: digits with an optional
/// point and exponent.
NumberText classifyNumber(const QString& text);

} // namespace db
