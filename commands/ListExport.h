#pragma once

#include "commands/Outcome.h"

#include <QList>
#include <QString>

#include <functional>
#include <optional>
#include <string_view>

namespace db {
class RecordList;
}

namespace commands {

/// The decimals of an exported decimal column whose numbers each show as many decimals as
/// their text has (12.5 as 12.5, 1.234567 as 1.234567).
constexpr int ownDecimals = -1;

/// One column of an exported list: which column of the list, the caption of its header, and
/// for a decimal column the number of decimals its numbers show, or ownDecimals (none: text).
struct ExportColumn {
    int column = 0;
    QString caption;
    std::optional<int> decimals;
};

/// Told the rows written so far, after every block of rows; returning false stops the work.
using ExportProgress = std::function<bool(qsizetype rowsDone)>;

/// Writes every row of `list` to `path` as CSV that spreadsheets open as it is: UTF-8 with a
/// byte order mark, a header line of the captions, RFC 4180 quoting, lines ended by CR LF. A
/// text that begins with `=`, `+`, `-`, `@`, a tab or a carriage return gets a leading
/// apostrophe, so a spreadsheet shows it instead of running it as a formula (OWASP's advice on
/// CSV injection); a number of a decimal column ("-3") stays as it is, written as a decimal
/// without an exponent ("0.000001", as the grid shows it).
/// The file is written under a part name, every write checked, made durable and renamed at the
/// end (PartFile), so a failed or stopped write leaves no half file and an existing file is
/// replaced only by a whole one.
Outcome exportCsv(const db::RecordList& list, const QList<ExportColumn>& columns,
                  const QString& path, const ExportProgress& progress = {});

/// Writes every row of `list` to `path` as an Excel workbook of one worksheet: a frozen header
/// row of the captions, text as text cells (never a formula), numbers of a decimal column as
/// numbers shown with its decimals, NULL as an empty cell, line breaks kept, and widths that
/// fit the content. Replaces an existing file only by a whole one, as exportCsv() does.
Outcome exportXlsx(const db::RecordList& list, const QList<ExportColumn>& columns,
                   const QString& path, const ExportProgress& progress = {});

/// What an export says once it has put its file in place: how much it wrote (`amount`, e.g.
/// "3 筆資料") and where, as the system writes the path.
QString exportedMessage(const QString& amount, const QString& path);

/// The decimals a decimal column shows: `storedScale` when the column keeps a fixed scale (at
/// most 15), else ownDecimals.
int exportDecimals(std::optional<int> storedScale);

/// The decimals a number's text shows when written out without an exponent ("1.5e-05": 6),
/// at most 15.
int decimalsShown(std::string_view number);

/// The scale the table's decimal column keeps, as the database's catalog tells; none when it
/// keeps any scale or the catalog cannot be read.
std::optional<int> storedScale(db::Connection& connection, const QString& table,
                               const QString& column);

/// The whole number the first cell of `statement`'s result holds (a catalog query); none when
/// the statement is empty, fails, gives no row or NULL.
std::optional<int> catalogNumber(db::Connection& connection, const QString& statement);

} // namespace commands
