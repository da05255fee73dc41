#pragma once

#include <QString>

#include <optional>

namespace commands {

/// Why the file at `path` must not be replaced now because another program has it open, for
/// the user; none when nothing is seen holding it (or it does not exist). On Windows: the file
/// is open without leave to delete it (Excel keeps a workbook it shows so), which would refuse
/// the replacement. Elsewhere nothing refuses it, but an office program that has the file
/// open would write its own copy over the new one: LibreOffice's lock file beside it
/// (".~lock.<name>#") says so.
std::optional<QString> heldByAnotherProgram(const QString& path);

} // namespace commands
