// The credential store through QtKeychain: the Secret Service on Linux.
#include "shell/CredentialStore.h"

#include <QEventLoop>
#include <QSettings>
#include <QTemporaryDir>

#include <qt6keychain/keychain.h>

#if defined(Q_OS_UNIX) && !defined(Q_OS_DARWIN)
#include "shell/SecretService.h"
#endif

namespace shell {

namespace {

bool readNothing(QIODevice&, QSettings::SettingsMap&)
{
    return true;
}

bool writeNothing(QIODevice&, const QSettings::SettingsMap&)
{
    return false;
}

/// A settings format that keeps everything in memory and refuses to write it out.
QSettings::Format memoryOnlyFormat()
{
    static const QSettings::Format format =
        QSettings::registerFormat(QStringLiteral("kxtrm-memory-only"), readNothing, writeNothing);
    return format;
}

/// Runs a keychain job to its end; returns false when QtKeychain fell back to its plain-text
/// store. Without a secure store, QtKeychain 0.13 keeps a password in a QSettings file on some
/// paths even with the insecure fallback off; the job gets a QSettings of its own that never
/// reaches the disk, and a key found in it afterwards shows that the fallback was taken.
bool runToEnd(QKeychain::Job& job)
{
    job.setAutoDelete(false);
    job.setInsecureFallback(false);
    const QTemporaryDir folder; // the memory-only settings still need a name to refer to
    QSettings plainText(folder.filePath(QStringLiteral("refused")), memoryOnlyFormat());
    job.setSettings(&plainText);
    bool finished = false;
    QEventLoop loop;
    QObject::connect(&job, &QKeychain::Job::finished, &loop, [&] {
        finished = true;
        loop.quit();
    });
    job.start(); // may finish inside start() already
    if (!finished)
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    const bool fellBack = !plainText.allKeys().isEmpty();
    plainText.clear();
    job.setSettings(nullptr);
    return !fellBack;
}

QString storeError(const QKeychain::Job& job, const QString& what, bool fellBack = false)
{
    // The store's own words stay as it gives them; what to do comes first.
    QString words = fellBack ? QString() : job.errorString().trimmed();
    if (words.isEmpty() && !fellBack)
        words = QStringLiteral("錯誤碼 %1").arg(int(job.error()));
#if defined(Q_OS_UNIX) && !defined(Q_OS_DARWIN)
    QString reason = secretServiceState();
#else
    QString reason = QStringLiteral("找不到安全的憑證儲存區。");
#endif
    if (!words.isEmpty())
        reason += QStringLiteral("憑證儲存區的訊息：") + words;
    return CredentialStore::failure(what, job.key(), reason);
}

} // namespace

auto CredentialStore::read(const db::ConnectionParams& params, QString* password,
                           QString* error) const -> Lookup
{
    password->clear();
    QKeychain::ReadPasswordJob job(m_service);
    job.setKey(keyFor(params));
    if (!runToEnd(job)) {
        *error = storeError(job, QStringLiteral("read"), true);
        return Lookup::Failed;
    }
    switch (job.error()) {
    case QKeychain::NoError:
        *password = job.textData();
        return Lookup::Found;
    case QKeychain::EntryNotFound:
        return Lookup::NotFound;
    default:
        *error = storeError(job, QStringLiteral("read"));
        return Lookup::Failed;
    }
}

bool CredentialStore::writeToStore(const db::ConnectionParams& params, const QString& password,
                                   QString* error) const
{
    QKeychain::WritePasswordJob job(m_service);
    job.setKey(keyFor(params));
    job.setTextData(password);
    const bool secure = runToEnd(job);
    if (secure && job.error() == QKeychain::NoError)
        return true;
    *error = storeError(job, QStringLiteral("store"), !secure);
    return false;
}

bool CredentialStore::removeFromStore(const QString& key, QString* error, bool* removed) const
{
    // The Secret Service clears a key that holds nothing without saying so: it is looked up
    // first. A lookup that fails leaves the answer to the removal.
    {
        QKeychain::ReadPasswordJob lookup(m_service);
        lookup.setKey(key);
        *removed = runToEnd(lookup) && lookup.error() == QKeychain::NoError;
    }
    QKeychain::DeletePasswordJob job(m_service);
    job.setKey(key);
    const bool secure = runToEnd(job);
    if (secure && (job.error() == QKeychain::NoError || job.error() == QKeychain::EntryNotFound))
        return true;
    *error = storeError(job, QStringLiteral("remove"), !secure);
    return false;
}

} // namespace shell
