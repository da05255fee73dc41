#pragma once

#include <QString>

#include <string>
#include <string_view>

namespace db {

/// A decimal number as a user typed it, read the way every write of a price reads it.
struct TypedNumber {
    enum class Kind {
        Blank,      ///< nothing but blanks: no value (NULL)
        Number,     ///< a finite number; `text` is its ASCII form
        NotFinite,  ///< infinity, NaN or beyond a double's range: some database cannot keep it
        NotANumber, ///< anything else
    };
    Kind kind = Kind::Blank;
    /// The number as a database takes it: "12.5" for "１２．５", "1000" for "1,000".
    QString text;
};

/// Reads `typed`: blanks around it are ignored; full-width digits, sign, point and comma (as
/// a Chinese input method gives them) are taken as their ASCII forms; commas only as thousands
/// separators of the whole part ("1,234,567.5"; never "1,00" or "12,34").
TypedNumber readTypedNumber(const QString& typed);

/// Whether `text` is a short plain decimal: a sign or none, then digits with a point among or
/// after them, or a point and digits ("12.50", "-.5", "+3", "5."), at most fifteen characters
/// in all and nothing around them. readTypedNumber() gives such a text back unchanged.
bool isShortPlainDecimal(std::string_view text);

/// How many significant digits a number in the form readTypedNumber() gives has: from its first
/// non-zero digit to its last, the exponent aside ("0.0120" and "1.2e5" have 2); 0 for zero.
int significantDigits(const QString& number);

/// Whether a number in the form readTypedNumber() gives is, digit for digit, the shortest text
/// of the double nearest to it: what a double holds and a list reads back from one.
bool isShortestDoubleText(const QString& number);

/// A number's text as a decimal without an exponent, as a list of prices shows it: "1e-06" as
/// "0.000001", "-1.5E+20" as "-150000000000000000000"; the digits are those of the text, none
/// rounded. A text without an exponent, or that is no number, comes back as it is.
QString plainDecimal(const QString& number);
/// The same on UTF-8 bytes, for writers that never build a QString per cell.
std::string plainDecimal(std::string_view number);

} // namespace db
