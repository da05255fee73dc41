#include "shell/ConnectionSettings.h"

#include "db/Schema.h"
#include "shell/CredentialStore.h"
#include "shell/SettingsFile.h"

#include <QDir>
#include <QStandardPaths>

namespace shell {

QString embeddedDefaultFolder()
{
    // GenericDataLocation with our own folder, so kxtrm and kxtrm-settings (two executables)
    // agree on one place.
    return QDir::cleanPath(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
                           QStringLiteral("/kxtrm"));
}

std::optional<StartupSettings> loadStartupSettings(QString* error)
{
    QString message;
    const auto fail = [&](const QString& text) -> std::optional<StartupSettings> {
        if (error)
            *error = text;
        return std::nullopt;
    };

    if (!SettingsFile::exists()) {
        const StartupSettings settings = SettingsFile::embeddedDefault();
        if (!db::createEmbeddedDatabases(settings.company.server, settings.company.catalog,
                                         settings.system.catalog, &message))
            return fail(QStringLiteral("embedded database in %1: %2")
                            .arg(QDir::toNativeSeparators(settings.company.server), message));
        return settings;
    }

    std::optional<StartupSettings> settings = SettingsFile::read(&message);
    if (!settings)
        return fail(message);
    // SQLite has no logins; a server without a user name takes no password either.
    if (settings->company.provider == db::Provider::Sqlite || settings->company.user.isEmpty())
        return settings;
    QString password;
    if (CredentialStore().read(settings->company, &password, &message) ==
        CredentialStore::Lookup::Failed)
        return fail(SettingsFile::companyKey() + QStringLiteral(": ") + message);
    // Both settings name the same server and user, so one password serves both.
    settings->company.password = password;
    settings->system.password = password;
    return settings;
}

} // namespace shell
