#pragma once

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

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

    /// Writes the settings file as an administrator would, byte for byte.
    void writeSettings(const QByteArray& content) const
    {
        QVERIFY(QDir().mkpath(configFolder() + QStringLiteral("/kxtrm")));
        QFile file(settingsFile());
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(content), content.size());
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
