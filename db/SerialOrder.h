#pragma once

#include <QString>
#include <QStringView>

#include <optional>

namespace db {

/// How serials sort, in the list, the numbering and a comparison with a serial: by the number
/// the trimmed text reads as, leading zeros not counting, so "12" follows "0009" and "10000"
/// follows "9999". A serial's form is its digits without leading zeros, padded back to four; a
/// text that is no number is its trimmed self. Forms sort by length, then by their characters'
/// codes, so "ABCD" follows "0001" while blanks and "ABC" precede it; equal forms by the
/// trimmed text ("0010" follows "00010").
QString serialForm(QStringView serial);

/// -1, 0 or 1 as `a` sorts before, with or after `b`.
int compareSerials(QStringView a, QStringView b);

/// One text whose order among texts of its kind (compared by character codes) is the order
/// of the serials: the form's length in five digits, then the form. Nothing for a value
/// that is not all digits (nor one of 100,000 digits or more): such a value is compared as
/// plain text.
std::optional<QString> serialRangeKey(QStringView value);

/// Whether `text` is one or more of the digits 0 to 9 and nothing else.
bool isDigits(QStringView text);

} // namespace db
