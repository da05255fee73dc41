#pragma once

#include <QString>

#include <optional>

namespace db {
class RecordList;
}

namespace forms {

/// Row of the serial lookup list whose serial counts as the last one: the greatest in numeric
/// order (trimmed length, then text), so "10000" follows "9999". -1 on an empty list.
qsizetype lastSerialRow(const db::RecordList& lookup, int serialColumn = 0);

/// The serial after `last` (trimmed), written with at least four digits: "0009" gives "0010".
/// Nothing when `last` is not a whole decimal number.
std::optional<QString> serialAfter(const QString& last);

/// The error shown when the last serial is not a whole number.
QString notAnIntegerMessage(const QString& text);

} // namespace forms
