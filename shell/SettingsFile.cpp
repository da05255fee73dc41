#include "shell/SettingsFile.h"

#include "shell/ConnectionString.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStringList>

namespace shell {

namespace {

QString sectionName()
{
    return QStringLiteral("Connections");
}

QSettings userSettings()
{
    return QSettings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("kxtrm"),
                     QStringLiteral("kxtrm"));
}

/// Whether an INI value holds ';' or ',' outside double quotes. QSettings cuts such a value at
/// the ';' (a comment) or turns it into a list at the ',', so the setting would silently
/// change; a value must be written in double quotes instead.
bool hasUnquotedSeparator(QStringView value)
{
    bool inQuotes = false;
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value[i];
        if (c == u'\\') {
            ++i;
        } else if (c == u'"') {
            inQuotes = !inQuotes;
        } else if (!inQuotes && (c == u';' || c == u',')) {
            return true;
        }
    }
    return false;
}

/// Looks at the [Connections] section as written, for what QSettings would read differently
/// from what the administrator meant.
bool checkRawSection(const QString& path, QString* error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot read %1: %2")
                     .arg(QDir::toNativeSeparators(path), file.errorString());
        return false;
    }
    // QSettings ends a line at CR as well as at LF, so a file with old Mac line ends must
    // not pass as one long line.
    QString text = QString::fromUtf8(file.readAll());
    text.replace(u'\r', u'\n');
    const QStringList lines = text.split(u'\n');
    bool inSection = false;
    QStringList seen;
    for (const QString& raw : lines) {
        const QString line = raw.trimmed();
        if (line.startsWith(u'[')) {
            inSection = line == u'[' + sectionName() + u']';
            continue;
        }
        const qsizetype equals = line.indexOf(u'=');
        if (!inSection || line.isEmpty() || line.startsWith(u';') || line.startsWith(u'#') ||
            equals < 0)
            continue;
        const QString key = line.left(equals).trimmed();
        const QString where =
            QStringLiteral("[%1] of %2").arg(sectionName(), QDir::toNativeSeparators(path));
        if (key.compare(QStringLiteral("Password"), Qt::CaseInsensitive) == 0) {
            *error = QStringLiteral("a password must never be written in %1; remove it and store "
                                    "the password with \"kxtrm-settings password\"")
                         .arg(where);
            return false;
        }
        if (key != SettingsFile::companyKey() && key != SettingsFile::systemKey()) {
            *error = QStringLiteral("unknown key \"%1\" in %2; the keys are %3 and %4")
                         .arg(key.left(40), where, SettingsFile::companyKey(),
                              SettingsFile::systemKey());
            return false;
        }
        if (seen.contains(key)) {
            *error = QStringLiteral("%1: given twice in %2").arg(key, where);
            return false;
        }
        seen << key;
        if (hasUnquotedSeparator(QStringView(line).mid(equals + 1))) {
            *error = QStringLiteral("%1: the value in %2 must be enclosed in double quotes, "
                                    "or the INI format cuts it at \";\" or \",\" (write it with "
                                    "\"kxtrm-settings set\")")
                         .arg(key, where);
            return false;
        }
    }
    return true;
}

bool sameParams(const db::ConnectionParams& a, const db::ConnectionParams& b)
{
    return a.provider == b.provider && a.server == b.server && a.catalog == b.catalog &&
           a.user == b.user && a.driver == b.driver &&
           a.trustServerCertificate == b.trustServerCertificate && a.viaOdbc == b.viaOdbc;
}

} // namespace

StartupSettings SettingsFile::embeddedDefault()
{
    StartupSettings settings;
    settings.company.provider = db::Provider::Sqlite;
    settings.company.server = embeddedDefaultFolder();
    settings.company.catalog = defaultCompanyCatalog();
    settings.system = settings.company;
    settings.system.catalog = defaultSystemCatalog();
    return settings;
}

QString SettingsFile::path()
{
    return userSettings().fileName();
}

bool SettingsFile::exists()
{
    return QFileInfo::exists(path());
}

bool SettingsFile::checkSameServer(const StartupSettings& settings, QString* error)
{
    const db::ConnectionParams& a = settings.company;
    const db::ConnectionParams& b = settings.system;
    QString differs;
    if (a.provider != b.provider)
        differs = QStringLiteral("Provider");
    else if (a.server != b.server)
        differs = QStringLiteral("Data Source");
    else if (a.user != b.user)
        differs = QStringLiteral("User ID");
    else if (a.driver != b.driver)
        differs = QStringLiteral("Driver");
    else if (a.trustServerCertificate != b.trustServerCertificate)
        differs = QStringLiteral("TrustServerCertificate");
    if (differs.isEmpty())
        return true;
    *error = QStringLiteral("%1 and %2 name a different %3; the two settings must name the same "
                            "server and user and differ only in Initial Catalog")
                 .arg(companyKey(), systemKey(), differs);
    return false;
}

std::optional<StartupSettings> SettingsFile::read(QString* error)
{
    const QString file = path();
    const QSettings settings = userSettings();
    if (settings.status() != QSettings::NoError) {
        *error = QStringLiteral("cannot read %1: %2")
                     .arg(QDir::toNativeSeparators(file),
                          settings.status() == QSettings::FormatError
                              ? QStringLiteral("it is not a valid INI file")
                              : QStringLiteral("access denied"));
        return std::nullopt;
    }
    if (!checkRawSection(file, error))
        return std::nullopt;

    StartupSettings result;
    const auto readOne = [&](const QString& key, const QString& defaultCatalog,
                             db::ConnectionParams* params) {
        const QVariant value = settings.value(sectionName() + u'/' + key);
        if (!value.isValid()) {
            *error = QStringLiteral("%1: missing from [%2] in %3; both %4 and %5 must be set "
                                    "(\"kxtrm-settings set\" writes both)")
                         .arg(key, sectionName(), QDir::toNativeSeparators(file), companyKey(),
                              systemKey());
            return false;
        }
        if (value.typeId() != QMetaType::QString) {
            *error = QStringLiteral("%1: the value in %2 is not one text; enclose it in double "
                                    "quotes")
                         .arg(key, QDir::toNativeSeparators(file));
            return false;
        }
        const std::optional<db::ConnectionParams> parsed =
            parseConnectionString(value.toString(), key, defaultCatalog, error);
        if (!parsed)
            return false;
        *params = *parsed;
        return true;
    };
    if (!readOne(companyKey(), defaultCompanyCatalog(), &result.company) ||
        !readOne(systemKey(), defaultSystemCatalog(), &result.system) ||
        !checkSameServer(result, error))
        return std::nullopt;
    return result;
}

bool SettingsFile::write(const StartupSettings& wanted, QString* error)
{
    StartupSettings checked = wanted;
    checked.company.password.clear();
    checked.system.password.clear();
    const QString companyText = formatConnectionString(checked.company);
    const QString systemText = formatConnectionString(checked.system);
    // What is written must read back as it is meant, or the file stays as it was.
    const auto checkOne = [&](const QString& text, const QString& key,
                              const db::ConnectionParams& params) {
        const std::optional<db::ConnectionParams> back =
            parseConnectionString(text, key, QString(), error);
        if (!back)
            return false;
        if (!sameParams(*back, params)) {
            *error = QStringLiteral("%1: this setting cannot be written so that it reads back "
                                    "the same")
                         .arg(key);
            return false;
        }
        return true;
    };
    if (!checkOne(companyText, companyKey(), checked.company) ||
        !checkOne(systemText, systemKey(), checked.system) || !checkSameServer(checked, error))
        return false;

    // QSettings rewrites the whole file, and reads some lines that checkRawSection() skips
    // (a "#" line is a key to it); a file that does not read back is put back as it was.
    QFile file(path());
    const bool existed = file.exists();
    QByteArray before;
    if (existed) {
        if (!file.open(QIODevice::ReadOnly)) {
            *error = QStringLiteral("cannot read %1: %2")
                         .arg(QDir::toNativeSeparators(file.fileName()), file.errorString());
            return false;
        }
        before = file.readAll();
        file.close();
    }
    const auto putBack = [&] {
        if (!existed) {
            file.remove();
        } else if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            file.write(before);
            file.close();
        }
    };
    {
        QSettings settings = userSettings();
        if (settings.status() != QSettings::NoError) {
            *error = QStringLiteral("cannot update %1: the file is not a valid INI file")
                         .arg(QDir::toNativeSeparators(settings.fileName()));
            return false;
        }
        settings.setValue(sectionName() + u'/' + companyKey(), companyText);
        settings.setValue(sectionName() + u'/' + systemKey(), systemText);
        settings.sync();
        if (settings.status() != QSettings::NoError) {
            putBack();
            *error = QStringLiteral("cannot write %1")
                         .arg(QDir::toNativeSeparators(settings.fileName()));
            return false;
        }
    }
    const std::optional<StartupSettings> back = read(error);
    if (!back) {
        putBack();
        *error = QStringLiteral("%1 is left as it was, since it would not read back: %2")
                     .arg(QDir::toNativeSeparators(path()), *error);
        return false;
    }
    if (!sameParams(back->company, checked.company) || !sameParams(back->system, checked.system)) {
        putBack();
        *error = QStringLiteral("%1 does not read back what was written")
                     .arg(QDir::toNativeSeparators(path()));
        return false;
    }
    return true;
}

} // namespace shell
