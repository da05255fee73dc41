#include "shell/Startup.h"

#include "db/Connection.h"
#include "db/FailureKind.h"
#include "forms/Look.h"
#include "shell/ConnectionSettings.h"
#include "shell/FailureAdvice.h"
#include "forms/MessageBoxes.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QStyleFactory>
#include <QTranslator>

#include <algorithm>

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

StartedProgram startProgram(const db::ConnectionParams& company,
                            const db::ConnectionParams& system)
{
    StartedProgram program;
    auto window = std::make_unique<TFKXTRM>();
    if (!FKXTRM)
        FKXTRM = window.get();
    for (db::Connection* connection : {window->ADOConnection1, window->ADOConnection2})
        connection->setFailureAdviser(failureAdviser());
    if (!window->connectDatabases(company, system, &program.failure)) {
        program.companyConnected = window->ADOConnection1->isOpen();
        return program;
    }
    // The dialog's field list goes through the window's system connection, so it comes second.
    window->createQueryDialog();
    window->show();
    program.window = std::move(window);
    return program;
}

namespace {

int run(const db::ConnectionParams& company, const db::ConnectionParams& system,
        bool passwordNotStored)
{
    StartedProgram program = startProgram(company, system);
    if (!program.window) {
        // The connection's own error first; the hint only where the server turned the login
        // away for want of a password. Once the company connection is open, the same login
        // cannot have failed that way: the system connection failed for another reason.
        if (passwordNotStored && !program.companyConnected &&
            refusedForPassword(program.failure, company.provider))
            program.failure += u'\n' + noStoredPasswordHint();
        forms::showApplicationError(program.failure);
        return 1;
    }
    return QApplication::exec();
}

} // namespace

QString noStoredPasswordHint()
{
    db::FailureContext context;
    context.passwordNotStored = true;
    return adviceFor(db::Trouble::PasswordRefused, db::ConnectionParams(), context);
}

bool refusedForPassword(const QString& message, db::Provider provider)
{
    return db::classifyFailure(provider, message) == db::Trouble::PasswordRefused;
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
        forms::showApplicationError(error);
        return 1;
    }
    return runProgram(*settings);
}

} // namespace shell
