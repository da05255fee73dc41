#include "shell/Startup.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    // The program reads no command line: Qt gets only the program's own path.
    Q_UNUSED(argc);
    int qtArgc = 1;
    QApplication app(qtArgc, argv);
    return shell::runApplication();
}
