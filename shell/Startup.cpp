#include "shell/Startup.h"

#include "db/Connection.h"
#include "forms/Look.h"
#include "forms/UKXTRM.h"
#include "forms/UKXTRM02.h"
#include "shell/ConnectionSettings.h"
#include "shell/MessageBoxes.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QStyleFactory>
#include <QTranslator>

#include <memory>

namespace shell {

void initialiseApplication()
{
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    forms::look::installFontSubstitutions();
    installQtTranslation();
}

bool installQtTranslation()
{
    // Qt's own texts (an editor's context menu, a message box's button) in the language of
    // the program's own, whatever the machine's locale.
    const QString name = QStringLiteral("qtbase_zh_TW");
    if (qApp->findChild<QTranslator*>(name, Qt::FindDirectChildrenOnly))
        return true;
    auto* translator = new QTranslator(qApp);
    translator->setObjectName(name);
    const QStringList folders{QLibraryInfo::path(QLibraryInfo::TranslationsPath),
                              QCoreApplication::applicationDirPath() +
                                  QStringLiteral("/translations")};
    for (const QString& folder : folders) {
        if (translator->load(name, folder))
            return QCoreApplication::installTranslator(translator);
    }
    delete translator;
    return false;
}

namespace {

int run(const db::ConnectionParams& company, const db::ConnectionParams& system,
        bool passwordNotStored)
{
    auto window = std::make_unique<TFKXTRM>();
    FKXTRM = window.get();
    QString failure;
    if (!window->connectDatabases(company, system, &failure)) {
        // Once the company connection is open, the same login cannot have failed for want of
        // a password: the system connection failed for another reason.
        if (passwordNotStored && !window->ADOConnection1->isOpen())
            failure = noStoredPasswordHint() + u'\n' + failure;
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

} // namespace

QString noStoredPasswordHint()
{
    return QStringLiteral(
        "憑證儲存區中沒有這個連線的密碼；請用「kxtrm-settings password」存入密碼。");
}

int runProgram(const db::ConnectionParams& company, const db::ConnectionParams& system)
{
    return run(company, system, false);
}

int runProgram(const StartupSettings& settings)
{
    return run(settings.company, settings.system, settings.passwordNotStored);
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
    return runProgram(*settings);
}

} // namespace shell
