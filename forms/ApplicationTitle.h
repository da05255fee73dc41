#pragma once

#include <QString>

namespace forms {

/// The title every message box carries: the program file's name without folder and extension,
/// first letter upper case, the rest lower case ("kxtrm" gives "Kxtrm").
QString applicationTitle();
QString titleFromProgramPath(const QString& path);

} // namespace forms
