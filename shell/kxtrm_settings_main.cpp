#include "shell/SettingsTool.h"

#include <QCoreApplication>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("kxtrm-settings"));
    shell::SettingsTool tool;
    return tool.run(QCoreApplication::arguments());
}
