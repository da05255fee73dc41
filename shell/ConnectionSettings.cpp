#include "shell/ConnectionSettings.h"

#include "db/Schema.h"
#include "shell/CredentialStore.h"
#include "shell/SettingsFile.h"

#include <QDir>

namespace shell {

std::optional<StartupSettings> loadStartupSettings(QString* error)
{
    QString message;
    const auto fail = [&](const QString& text) -> std::optional<StartupSettings> {
        if (error)
            *error = text;
        return std::nullopt;
    };

    const std::optional<SettingsScope> file = SettingsFile::inForce();
    if (!file) {
        const StartupSettings settings = SettingsFile::embeddedDefault();
        if (!db::createEmbeddedDatabases(settings.company.server, settings.company.catalog,
                                         settings.system.catalog, &message))
            return fail(QStringLiteral("無法建立內建資料庫（%1）：%2")
                            .arg(QDir::toNativeSeparators(settings.company.server), message));
        return settings;
    }

    std::optional<StartupSettings> settings = SettingsFile::read(&message, *file);
    if (!settings)
        return fail(message);
    if (!CredentialStore::needed(settings->company))
        return settings;
    QString password;
    const CredentialStore::Lookup lookup =
        CredentialStore().read(settings->company, &password, &message);
    if (lookup == CredentialStore::Lookup::Failed)
        // Both settings sign in with this one password: both connections are affected.
        return fail(QStringLiteral("%1 與 %2：")
                        .arg(SettingsFile::companyKey(), SettingsFile::systemKey()) +
                    message);
    // Not an error here: a server that trusts its clients needs none. A failed connection
    // says so, since an empty password was tried.
    settings->passwordNotStored = lookup == CredentialStore::Lookup::NotFound;
    // Both settings name the same server and user, so one password serves both.
    settings->company.password = password;
    settings->system.password = password;
    return settings;
}

} // namespace shell
