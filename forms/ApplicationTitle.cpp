#include "forms/ApplicationTitle.h"

#include <QCoreApplication>
#include <QFileInfo>

namespace forms {

QString titleFromProgramPath(const QString& path)
{
    const QString name = QFileInfo(path).completeBaseName();
    if (name.isEmpty())
        return name;
    return name.left(1).toUpper() + name.mid(1).toLower();
}

QString applicationTitle()
{
    return titleFromProgramPath(QCoreApplication::applicationFilePath());
}

} // namespace forms
