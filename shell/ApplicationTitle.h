#pragma once

#include <QString>

namespace shell {

/// The title every message box carries: the program file's name without folder and extension,
/// first letter upper case, the rest lower case ("kxtrm" gives "Kxtrm").
QString applicationTitle();
QString titleFromProgramPath(const QString& path);

} // namespace shell
