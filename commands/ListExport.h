#pragma once

#include "commands/Outcome.h"

#include <QString>
#include <QStringList>

namespace db {
class RecordList;
}

namespace commands {

/// Writes every row of `list` to `path` as CSV that spreadsheets open as it is: UTF-8 with a
/// byte order mark, a header line of `captions`, RFC 4180 quoting, lines ended by CR LF. The
/// file is written under a temporary name and renamed at the end, so a failed write leaves no
/// half file and an existing file is replaced only by a whole one.
Outcome exportCsv(const db::RecordList& list, const QStringList& captions, const QString& path);

} // namespace commands
