#include "shell/SettingsFile.h"

#include "db/PrivateFiles.h"
#include "shell/ConnectionString.h"
#include "shell/SettingsIni.h"
#include "shell/SharedFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSettings>
#include <QStandardPaths>
#include <QStringList>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cerrno>

namespace shell {

namespace {

/// KXTRM_HOME, when set, names one folder that takes the place of the user's settings and data
/// folders (its config/ and data/ below it): a private profile for tests and portable use. On
/// Windows nothing else can move them, as the known folders ignore the environment.
QString profileFolder()
{
    return QDir::fromNativeSeparators(qEnvironmentVariable("KXTRM_HOME"));
}

} // namespace

QString embeddedDefaultFolder()
{
    if (const QString profile = profileFolder(); !profile.isEmpty())
        return QDir::cleanPath(profile + QStringLiteral("/data/kxtrm"));
    // GenericDataLocation with our own folder, so kxtrm and kxtrm-settings (two executables)
    // agree on one place.
    return QDir::cleanPath(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
                           QStringLiteral("/kxtrm"));
}

namespace {

QString sectionName()
{
    return QStringLiteral("Connections");
}

/// The settings file's path: in the profile folder, or where QSettings' INI format keeps the
/// user's settings of "kxtrm" (QSettings::setPath moves that). A QSettings on the file itself
/// would open it at once, before it is checked (a FIFO there would wait for ever), so the
/// folder comes from one on a name that is never a file.
QString userSettingsPath()
{
    if (const QString profile = profileFolder(); !profile.isEmpty())
        return QDir::cleanPath(profile + QStringLiteral("/config/kxtrm/kxtrm.ini"));
    const QSettings folder(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("kxtrm"),
                           QStringLiteral("kxtrm-folder"));
    return QFileInfo(folder.fileName()).dir().filePath(QStringLiteral("kxtrm.ini"));
}

/// The settings file for every user of the computer: in the profile folder's system/, else the
/// first folder of $XDG_CONFIG_DIRS (/etc/xdg when it names none), on Windows %ProgramData%.
QString systemSettingsPath()
{
    if (const QString profile = profileFolder(); !profile.isEmpty())
        return QDir::cleanPath(profile + QStringLiteral("/system/kxtrm/kxtrm.ini"));
#ifdef Q_OS_WIN
    const QSettings folder(QSettings::IniFormat, QSettings::SystemScope, QStringLiteral("kxtrm"),
                           QStringLiteral("kxtrm-folder"));
    return QFileInfo(folder.fileName()).dir().filePath(QStringLiteral("kxtrm.ini"));
#else
    // The XDG rule: relative entries are ignored.
    QString first = QStringLiteral("/etc/xdg");
    const QStringList folders = qEnvironmentVariable("XDG_CONFIG_DIRS").split(u':');
    const auto absolute = std::find_if(folders.begin(), folders.end(),
                                       [](const QString& f) { return f.startsWith(u'/'); });
    if (absolute != folders.end())
        first = *absolute;
    return QDir::cleanPath(first + QStringLiteral("/kxtrm/kxtrm.ini"));
#endif
}

/// Whether anything is at `path`, even what cannot be read (a link that leads nowhere, a
/// folder that may not be looked into): reading it then says what is wrong, where a file
/// taken for absent would silently give other settings.
bool somethingAt(const QString& path)
{
#ifdef Q_OS_UNIX
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) == 0)
        return true;
    return errno != ENOENT && errno != ENOTDIR;
#else
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
#endif
}

QString shownPath(const QString& path)
{
    return QDir::toNativeSeparators(path);
}

/// `size` is what the file system says, or -1 when the file holds more than it says.
QString tooLarge(const QString& path, qint64 size)
{
    const QString how =
        size < 0
            ? QStringLiteral("超過 %1 位元組").arg(SettingsFile::maxFileSize)
            : QStringLiteral("%1 位元組，最多 %2 位元組").arg(size).arg(SettingsFile::maxFileSize);
    return QStringLiteral("%1 太大（%2）；設定檔只需要幾行").arg(shownPath(path), how);
}

/// The settings file's bytes, never more than maxFileSize of them. A path that is not a
/// regular file is refused before anything is read: a FIFO would wait for a writer forever,
/// a device may never end. A file that is larger than the file system says (as files under
/// /proc, which say 0) is cut off at the limit and refused.
std::optional<QByteArray> readSettingsBytes(const QString& path, QString* error)
{
    const auto notAFile = [&] {
        *error = QStringLiteral("%1 不是一般檔案；設定檔必須是一般檔案，不能是資料夾、具名管道"
                                "或裝置")
                     .arg(shownPath(path));
        return std::nullopt;
    };
    const auto cannotRead = [&](const QString& why) {
        *error = QStringLiteral("無法讀取 %1：%2").arg(shownPath(path), why);
        return std::nullopt;
    };
    QFile file;
    qint64 reported = 0;
#ifdef Q_OS_UNIX
    // Opened without waiting, and looked at on the open file: a FIFO put at the path after a
    // look at the path would still make the opening wait.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return cannotRead(qt_error_string(errno));
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return notAFile();
    }
    reported = qint64(info.st_size);
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return cannotRead(file.errorString());
    }
#else
    // A missing file is one that cannot be read, not something other than a file.
    const QFileInfo info(path);
    if (info.exists() && !info.isFile())
        return notAFile();
    file.setFileName(path);
    if (!file.open(QIODevice::ReadOnly))
        return cannotRead(file.errorString());
    reported = file.size();
#endif
    // Checked before the file is read: a huge file costs time and says nothing useful.
    if (reported > SettingsFile::maxFileSize) {
        *error = tooLarge(path, reported);
        return std::nullopt;
    }
    QByteArray bytes = file.read(SettingsFile::maxFileSize + 1);
    if (bytes.size() > SettingsFile::maxFileSize) {
        *error = tooLarge(path, -1);
        return std::nullopt;
    }
    return bytes;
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

QString SettingsFile::path(SettingsScope scope)
{
    return scope == SettingsScope::User ? userSettingsPath() : systemSettingsPath();
}

bool SettingsFile::exists(SettingsScope scope)
{
    return somethingAt(path(scope));
}

std::optional<SettingsScope> SettingsFile::inForce()
{
    for (const SettingsScope scope : {SettingsScope::User, SettingsScope::SystemWide}) {
        if (exists(scope))
            return scope;
    }
    return std::nullopt;
}

std::optional<int> SettingsFile::parseCommandTimeout(const QString& text, QString* error)
{
    const QString digits = text.trimmed();
    const bool allDigits =
        !digits.isEmpty() &&
        std::all_of(digits.begin(), digits.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
    bool ok = false;
    // A number too long for any integer is too large, as is any number above the limit.
    const qlonglong seconds = allDigits ? digits.toLongLong(&ok) : 0;
    if (ok && seconds >= minCommandTimeout && seconds <= maxCommandTimeout)
        return int(seconds);
    constexpr qsizetype shown = 20;
    *error = QStringLiteral("必須是 %1 到 %2 之間的整數秒數，不能是 \"%3\"")
                 .arg(minCommandTimeout)
                 .arg(maxCommandTimeout)
                 .arg(digits.size() <= shown ? digits : digits.left(shown) + u'…');
    return std::nullopt;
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
    else if (a.integratedSecurity != b.integratedSecurity)
        differs = QStringLiteral("Integrated Security");
    else if (a.user != b.user)
        differs = QStringLiteral("User ID");
    else if (a.driver != b.driver)
        differs = QStringLiteral("Driver");
    else if (a.trustServerCertificate != b.trustServerCertificate)
        differs = QStringLiteral("TrustServerCertificate");
    else if (a.encryption != b.encryption)
        differs = QStringLiteral("Encrypt");
    else if (a.caFile != b.caFile)
        differs = QStringLiteral("CAFile");
    else if (a.commandTimeout != b.commandTimeout)
        differs = commandTimeoutKey();
    if (differs.isEmpty())
        return true;
    *error = QStringLiteral("%1 與 %2 的 %3 不同；兩個設定必須指向同一個伺服器與使用者，只有 "
                            "Initial Catalog 可以不同")
                 .arg(companyKey(), systemKey(), differs);
    return false;
}

std::optional<StartupSettings> SettingsFile::read(QString* error, SettingsScope scope)
{
    if (scope == SettingsScope::SystemWide && !checkSharedFile(path(scope), error))
        return std::nullopt;
    std::optional<StartupSettings> result = readAt(path(scope), error);
    if (result)
        result->file = scope;
    return result;
}

std::optional<StartupSettings> SettingsFile::readAt(const QString& file, QString* error)
{
    const std::optional<QByteArray> bytes = readSettingsBytes(file, error);
    if (!bytes)
        return std::nullopt;
    const std::optional<QMap<QString, SettingsIni::Value>> values =
        SettingsIni::read(*bytes, sectionName(), {companyKey(), systemKey(), commandTimeoutKey()},
                          passwordRefusal(), error);
    if (!values) {
        *error = shownPath(file) + u' ' + *error;
        return std::nullopt;
    }

    StartupSettings result;
    // The text of a key, or nothing when it is not there.
    const auto readText = [&](const QString& key) -> std::optional<QString> {
        if (!values->contains(key))
            return std::nullopt;
        return values->value(key).text;
    };
    const auto readOne = [&](const QString& key, const QString& defaultCatalog,
                             db::ConnectionParams* params) {
        const std::optional<QString> text = readText(key);
        if (!text) {
            *error = QStringLiteral("%1: %3 的 [%2] 區段中沒有這個設定；%4 與 %5 都必須設定"
                                    "（「kxtrm-settings set」會寫入兩者）")
                         .arg(key, sectionName(), shownPath(file), companyKey(), systemKey());
            return false;
        }
        const std::optional<db::ConnectionParams> parsed =
            parseConnectionString(*text, key, defaultCatalog, error);
        if (!parsed)
            return false;
        *params = *parsed;
        return true;
    };
    if (!readOne(companyKey(), defaultCompanyCatalog(), &result.company) ||
        !readOne(systemKey(), defaultSystemCatalog(), &result.system))
        return std::nullopt;

    if (const std::optional<QString> timeoutText = readText(commandTimeoutKey())) {
        QString message;
        const std::optional<int> seconds = parseCommandTimeout(*timeoutText, &message);
        if (!seconds) {
            *error = commandTimeoutKey() + QStringLiteral(": ") + message;
            return std::nullopt;
        }
        result.company.commandTimeout = result.system.commandTimeout = *seconds;
        result.commandTimeoutGiven = true;
    }
    if (!checkSameServer(result, error))
        return std::nullopt;
    return result;
}

bool SettingsFile::write(const StartupSettings& wanted, QString* error, SettingsScope scope)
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
        if (!sameSetting(*back, params)) {
            *error = QStringLiteral("%1: 這個設定無法寫成能原樣讀回的文字").arg(key);
            return false;
        }
        return true;
    };
    if (!checkOne(companyText, companyKey(), checked.company) ||
        !checkOne(systemText, systemKey(), checked.system) || !checkSameServer(checked, error))
        return false;
    const int timeout = checked.company.commandTimeout;
    const bool writeTimeout =
        checked.commandTimeoutGiven || timeout != db::ConnectionParams::defaultCommandTimeout;
    QString timeoutError;
    if (writeTimeout && !parseCommandTimeout(QString::number(timeout), &timeoutError)) {
        *error = commandTimeoutKey() + QStringLiteral(": ") + timeoutError;
        return false;
    }

    const QString target = path(scope);
    const bool systemWide = scope == SettingsScope::SystemWide;
    // Every user reads the system-wide file; only an administrator may change it.
    const auto noRights = [&](const QString& what) {
        *error = what + (systemWide ? QStringLiteral("；寫入全電腦共用的設定檔需要系統管理員的"
                                                     "權限（Linux 上以 root 執行，Windows 上"
                                                     "以「以系統管理員身分執行」開啟的命令提示字元"
                                                     "執行）")
                                    : QString());
        return false;
    };
    if (systemWide && !makeSharedFolder(QFileInfo(target).path(), error))
        return noRights(*error);
    // The user's own file names servers and logins: private, as its folder.
    if (!systemWide && !db::makePrivateFolder(QFileInfo(target).path(), error))
        return false;

    // Only the section's keys change: the rest of the file stays as it was written. A file
    // that does not read back is put back as it was.
    QFile file(target);
    const bool existed = file.exists();
    QByteArray before;
    if (existed) {
        const std::optional<QByteArray> bytes = readSettingsBytes(target, error);
        if (!bytes)
            return false;
        before = *bytes;
    }
    const std::optional<QByteArray> after = SettingsIni::update(
        before, sectionName(),
        {{companyKey(), companyText},
         {systemKey(), systemText},
         {commandTimeoutKey(), writeTimeout ? QString::number(timeout) : QString()}},
        error);
    if (!after)
        return false;
    const auto putBack = [&] {
        if (!existed) {
            file.remove();
        } else if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            file.write(before);
            file.close();
        }
    };
    {
        // A new file in its place at once, or none: a full disk leaves the old one whole.
        QSaveFile out(target);
        if (!out.open(QIODevice::WriteOnly) || out.write(*after) != after->size() || !out.commit())
            return noRights(QStringLiteral("無法寫入 %1").arg(shownPath(target)));
    }
    if (systemWide && !makeReadableByAll(target, error)) {
        putBack();
        return false;
    }
    if (!systemWide && !existed && !db::makePrivate(target, error)) {
        putBack();
        return false;
    }
    const std::optional<StartupSettings> back = read(error, scope);
    if (!back) {
        putBack();
        *error =
            QStringLiteral("%1 維持原狀，因為寫入後無法讀回：%2").arg(shownPath(target), *error);
        return false;
    }
    if (!sameSetting(back->company, checked.company) ||
        !sameSetting(back->system, checked.system) || back->company.commandTimeout != timeout) {
        putBack();
        *error = QStringLiteral("%1 讀回的內容與寫入的不同").arg(shownPath(target));
        return false;
    }
    return true;
}

} // namespace shell
