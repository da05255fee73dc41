#pragma once

#include <QString>

namespace commands {

/// Renames `from` to `to` in one step, replacing a file already named `to`: at every moment
/// `to` names either the old file or the whole new one. Both must be in the same folder.
/// On failure `error` says why and both files stay as they were.
bool replaceFile(const QString& from, const QString& to, QString* error);

} // namespace commands
