#pragma once

#include "commands/Outcome.h"

#include <QString>

#include <optional>

namespace db {
class RecordList;
}

namespace commands {

/// The serial a new row gets: (re)opens `lookup` on the rows that may hold the last serial
/// (db::Dialect::lastSerialCandidates(), a row or a few, not the whole table), and gives
/// "0001" when it is empty, else the serial after the one of lastSerialRow() among them, which
/// becomes the lookup's current row. Fails when the lookup cannot be read or that serial is no
/// whole number. The lookup stays open.
Outcome nextSerial(db::RecordList& lookup, QString* serial);

/// Row of the serial lookup list whose serial counts as the last one: the greatest in the
/// serials' order (db::compareSerials()), by the number its trimmed text reads as, leading
/// zeros not counting, so "12" follows "0009" and "10000" follows "9999"; among equal numbers
/// the greatest text. A text that is no number sorts by trimmed length, then text, against the
/// numbers written with four digits at least: "ABCD" follows "0001", while blanks and "ABC"
/// precede it. It is the row the main list shows last. -1 on an empty list.
qsizetype lastSerialRow(const db::RecordList& lookup, int serialColumn = 0);

/// The serial after `last` (trimmed), written with at least four digits: "0009" gives "0010".
/// Nothing when `last` is not a whole decimal number.
std::optional<QString> serialAfter(const QString& last);

/// The error shown when the last serial is not a whole number.
QString notAnIntegerMessage(const QString& text);

} // namespace commands
