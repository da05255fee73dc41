#include "shell/Startup.h"

#include "forms/Look.h"
#include "forms/UKXTRM.h"
#include "forms/UKXTRM02.h"
#include "shell/ConnectionSettings.h"
#include "shell/MessageBoxes.h"

#include <QApplication>
#include <QStyleFactory>

#include <memory>

namespace shell {

void initialiseApplication()
{
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    forms::look::installFontSubstitutions();
}

int runProgram(const db::ConnectionParams& company, const db::ConnectionParams& system)
{
    auto window = std::make_unique<TFKXTRM>();
    FKXTRM = window.get();
    QString failure;
    if (!window->connectDatabases(company, system, &failure)) {
        window.reset();
        showApplicationError(failure);
        return 1;
    }
    // The dialog's field list goes through the window's system connection, so it comes second.
    FKXTRM02 = new TFKXTRM02(window.get());
    window->show();
    const int code = QApplication::exec();
    window.reset();
    return code;
}

int runApplication()
{
    initialiseApplication();
    QString error;
    const std::optional<StartupSettings> settings = loadStartupSettings(&error);
    if (!settings) {
        showApplicationError(error);
        return 1;
    }
    return runProgram(settings->company, settings->system);
}

} // namespace shell
