// The settings file kxtrm.ini as an administrator may edit it by hand: reading it must never
// crash or change it, let a password through or answer with a message as long as the file, and
// writing back what was read either keeps its meaning or is refused with the file left as it
// was.
#include "fuzz/FuzzCheck.h"
#include "shell/ConnectionString.h"
#include "shell/SettingsFile.h"

#include <QByteArray>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>

namespace {

QString describe(const db::ConnectionParams& p)
{
    return QStringLiteral("%1|%2|%3|%4|%5|%6|%7")
        .arg(int(p.provider))
        .arg(p.server, p.catalog, p.user, p.driver)
        .arg(p.trustServerCertificate)
        .arg(p.integratedSecurity);
}

QString describe(const shell::StartupSettings& s)
{
    return describe(s.company) + QStringLiteral(" / ") + describe(s.system) +
           QStringLiteral(" / %1 s%2")
               .arg(s.company.commandTimeout)
               .arg(s.commandTimeoutGiven ? QStringLiteral(" given") : QString());
}

QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Every input gets a time stamp of its own, so nothing can take it for the one before.
void writeFile(const QString& path, const QByteArray& bytes)
{
    static qint64 stamp = 0;
    QFile file(path);
    FUZZ_CHECK(file.open(QIODevice::WriteOnly | QIODevice::Truncate), path);
    FUZZ_CHECK(file.write(bytes) == bytes.size(), path);
    FUZZ_CHECK(file.setFileTime(QDateTime::fromSecsSinceEpoch(1'000'000'000 + ++stamp),
                                QFileDevice::FileModificationTime),
               path);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // A private configuration folder, so the fuzzer never touches the user's settings.
    static QTemporaryDir home;
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, home.path());
    QDir().mkpath(home.filePath(QStringLiteral("kxtrm")));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString path = shell::SettingsFile::path();
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    writeFile(path, bytes);

    QString error;
    const std::optional<shell::StartupSettings> settings = shell::SettingsFile::read(&error);
    FUZZ_CHECK(fileBytes(path) == bytes, QStringLiteral("reading changed the file"));
    if (!settings) {
        FUZZ_CHECK(!error.isEmpty(), QStringLiteral("a refusal without a message"));
        // The file's path, and at most a short piece of what it holds.
        FUZZ_CHECK(error.size() < 600 + path.size(), error.left(600));
        return 0;
    }
    FUZZ_CHECK(settings->company.password.isEmpty() && settings->system.password.isEmpty(),
               QStringLiteral("a password was read from the file"));
    FUZZ_CHECK(!shell::containsPasswordKey(describe(*settings)),
               QStringLiteral("a password hides in ") + describe(*settings));
    FUZZ_CHECK(settings->company.commandTimeout >= shell::SettingsFile::minCommandTimeout &&
                   settings->company.commandTimeout <= shell::SettingsFile::maxCommandTimeout &&
                   settings->system.commandTimeout == settings->company.commandTimeout,
               describe(*settings));

    // The settings tool writes what it read: either the file then reads back the same, or
    // the tool refuses and the file stays as it was.
    QString writeError;
    if (!shell::SettingsFile::write(*settings, &writeError)) {
        FUZZ_CHECK(!writeError.isEmpty(), QStringLiteral("a refusal without a message"));
        FUZZ_CHECK(fileBytes(path) == bytes, writeError + QStringLiteral(" (file changed)"));
        return 0;
    }
    writeFile(path, fileBytes(path));
    QString againError;
    const std::optional<shell::StartupSettings> again = shell::SettingsFile::read(&againError);
    FUZZ_CHECK(again.has_value(), againError);
    FUZZ_CHECK(describe(*again) == describe(*settings),
               describe(*settings) + QStringLiteral(" became ") + describe(*again));
    return 0;
}
