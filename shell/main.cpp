#include "shell/Startup.h"

#include <QApplication>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

int main(int argc, char* argv[])
{
#ifdef Q_OS_WIN
    // Waiting on a locked database handles no messages: no "not responding" ghost over its note.
    DisableProcessWindowsGhosting();
#endif

    // When the accessibility bus goes away during a call, Qt 6.4's D-Bus thread hands libdbus
    // a null pending call, which libdbus by default punishes with abort(). As warnings, the
    // call just fails and the program goes on. A value set by the user is left alone.
    if (!qEnvironmentVariableIsSet("DBUS_FATAL_WARNINGS"))
        qputenv("DBUS_FATAL_WARNINGS", "0");

    // The program reads no command line: Qt gets only the program's own path.
    Q_UNUSED(argc);
    int qtArgc = 1;
    QApplication app(qtArgc, argv);
    return shell::runApplication();
}
