#pragma once

#include "sitecheck/Report.h"

#include <QList>
#include <QString>

#include <utility>

namespace sitecheck {

/// Adds a warning to `report` for each file (what it is, its path) that other users of this
/// computer can read, with the command that makes it private. POSIX mode bits only: on
/// Windows, where access goes by the folder's rights, nothing is reported. A file that is not
/// there is left out.
void checkPrivateFiles(Report& report, const QList<std::pair<QString, QString>>& files);

} // namespace sitecheck
