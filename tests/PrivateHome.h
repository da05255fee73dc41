#pragma once

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include "tests/support/WindowsFiles.h"

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <utility>
#include <vector>

/// A throwaway home folder for one test: KXTRM_HOME, HOME and the XDG folders point into it,
/// and so does QSettings (which remembers its folders after the first use), so a test never
/// reads or writes the real user's settings or data. KXTRM_HOME is what isolates on Windows.
class PrivateHome {
public:
    PrivateHome()
    {
        QVERIFY(m_dir.isValid());
        set("KXTRM_HOME", QFile::encodeName(QDir::toNativeSeparators(m_dir.path())));
        set("HOME", QFile::encodeName(m_dir.path()));
        set("XDG_CONFIG_HOME", QFile::encodeName(configFolder()));
        set("XDG_DATA_HOME", QFile::encodeName(dataFolder()));
        set("XDG_CACHE_HOME", QFile::encodeName(m_dir.filePath(QStringLiteral("cache"))));
        // KXTRM_HOME moves the system-wide file too; this keeps /etc/xdg out even without it.
        set("XDG_CONFIG_DIRS", QFile::encodeName(m_dir.filePath(QStringLiteral("xdg"))));
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, configFolder());
    }

    /// The environment is as it was before, so no later test follows a removed folder.
    ~PrivateHome()
    {
        for (const auto& [name, value] : m_saved)
            value.isNull() ? qunsetenv(name.constData()) : qputenv(name.constData(), value);
    }

    PrivateHome(const PrivateHome&) = delete;
    PrivateHome& operator=(const PrivateHome&) = delete;

    QString path() const { return m_dir.path(); }
    QString configFolder() const { return m_dir.filePath(QStringLiteral("config")); }
    QString dataFolder() const { return m_dir.filePath(QStringLiteral("data")); }
    QString settingsFile() const { return configFolder() + QStringLiteral("/kxtrm/kxtrm.ini"); }
    /// The settings file for every user, where KXTRM_HOME puts it.
    QString systemSettingsFile() const
    {
        return m_dir.filePath(QStringLiteral("system/kxtrm/kxtrm.ini"));
    }

    /// Writes the settings file (by default the user's) as an administrator would, byte for
    /// byte.
    void writeSettings(const QByteArray& content, const QString& path = QString()) const
    {
        const QString target = path.isEmpty() ? settingsFile() : path;
        QVERIFY(QDir().mkpath(QFileInfo(target).path()));
        QFile file(target);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(content), content.size());
        file.close();
#ifdef Q_OS_WIN
        // As an administrator leaves the file every user reads: theirs alone to change, as
        // root's file and folder are elsewhere.
        if (target == systemSettingsFile()) {
            QVERIFY(testsupport::giveToAdministrators(QFileInfo(target).path()));
            QVERIFY(testsupport::giveToAdministrators(target));
        }
#endif
    }

    /// Makes the file at `path` unreadable to this process: mode 000, or for root, whom modes
    /// do not stop, a link that leads to itself. False when neither can be done.
    static bool makeUnreadable(const QString& path)
    {
#ifdef Q_OS_UNIX
        if (::geteuid() != 0)
            return QFile::setPermissions(path, QFileDevice::Permissions());
        return QFile::remove(path) && QFile::link(path, path);
#else
        Q_UNUSED(path);
        return false;
#endif
    }

    /// Puts something that is not a regular file where the settings file goes: "fifo" (a
    /// named pipe nobody writes to), "folder", "device" (a link to /dev/zero, which never
    /// ends) or "proc" (a link to /proc/kallsyms, megabytes that say they are 0 bytes).
    /// False when this system has no such thing.
    bool placeAtSettingsPath(const QByteArray& kind) const
    {
        const QString path = settingsFile();
        if (!QDir().mkpath(configFolder() + QStringLiteral("/kxtrm")))
            return false;
        if (kind == "folder")
            return QDir().mkdir(path);
#ifdef Q_OS_UNIX
        if (kind == "fifo")
            return ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0;
        const QString target =
            kind == "device" ? QStringLiteral("/dev/zero") : QStringLiteral("/proc/kallsyms");
        QFile endless(target);
        // The /proc file must really hold more than the settings may.
        if (!endless.open(QIODevice::ReadOnly) ||
            (kind == "proc" && endless.read(128 * 1024).size() < 128 * 1024))
            return false;
        return QFile::link(target, path);
#else
        return false;
#endif
    }

    /// What is at the settings path, to see that it was left as it was.
    QString settingsPathShape() const
    {
        const QFileInfo info(settingsFile());
        return QStringLiteral("link %1 to \"%2\", folder %3, file %4, size %5")
            .arg(info.isSymLink())
            .arg(info.symLinkTarget())
            .arg(info.isDir())
            .arg(info.isFile())
            .arg(info.isSymLink() ? 0 : info.size());
    }

    QByteArray readSettings() const
    {
        QFile file(settingsFile());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    /// The files under `folder` whose bytes contain `text`.
    static QStringList filesContaining(const QString& folder, const QByteArray& text)
    {
        QStringList found;
        QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile file(it.next());
            if (file.open(QIODevice::ReadOnly) && file.readAll().contains(text))
                found << file.fileName();
        }
        return found;
    }

private:
    void set(const char* name, const QByteArray& value)
    {
        m_saved.emplace_back(name, qEnvironmentVariableIsSet(name) ? qgetenv(name) : QByteArray());
        qputenv(name, value);
    }

    QTemporaryDir m_dir;
    std::vector<std::pair<QByteArray, QByteArray>> m_saved; // a null value: was not set
};

/// Rows for a test of settings paths that are no regular file (see placeAtSettingsPath()):
/// the kind, and how the refusal begins ("<file>" stands for the settings file's path).
inline void addNotAFileRows()
{
    QTest::addColumn<QByteArray>("kind");
    QTest::addColumn<QString>("message");
    const QString notAFile = QStringLiteral("<file> 不是一般檔案");
    QTest::newRow("named pipe") << QByteArray("fifo") << notAFile;
    QTest::newRow("folder") << QByteArray("folder") << notAFile;
    QTest::newRow("endless device") << QByteArray("device") << notAFile;
    // The size the file system gives is 0; what is read is still cut off at the limit.
    QTest::newRow("larger than it says") << QByteArray("proc") << QStringLiteral("<file> 太大");
}

/// Whether the tests may use the program's credential store: on Linux only inside the private
/// Secret Service of tests/with-keyring.sh; on Windows the user's Credential Manager, where the
/// tests' entries have servers of their own and are removed again.
inline bool credentialStoreForTests()
{
#ifdef Q_OS_WIN
    return true;
#else
    return !qEnvironmentVariableIsEmpty("KXTRM_KEYRING_SESSION");
#endif
}
