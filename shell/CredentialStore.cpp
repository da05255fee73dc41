#include "shell/CredentialStore.h"

#include "shell/ConnectionString.h"

#include <QEventLoop>

#include <qt6keychain/keychain.h>

namespace shell {

namespace {

/// Runs a keychain job to its end. The job may finish inside start() already, so the loop only
/// runs when it has not.
void runToEnd(QKeychain::Job& job) {
    job.setAutoDelete(false);
    // Without a secure store, QtKeychain could keep the password in a plain text file.
    job.setInsecureFallback(false);
    bool finished = false;
    QEventLoop loop;
    QObject::connect(&job, &QKeychain::Job::finished, &loop, [&] {
        finished = true;
        loop.quit();
    });
    job.start();
    if (!finished)
        loop.exec(QEventLoop::ExcludeUserInputEvents);
}

QString storeError(const QKeychain::Job& job, const QString& what) {
    QString reason = job.errorString().trimmed();
    if (reason.isEmpty())
        reason = QStringLiteral("error %1").arg(int(job.error()));
#if defined(Q_OS_UNIX) && !defined(Q_OS_DARWIN)
    reason += QStringLiteral("; a Secret Service such as GNOME Keyring or KWallet must be running");
#endif
    return QStringLiteral("cannot %1 the password for \"%2\": the credential store is "
                          "unavailable or refused (%3)")
        .arg(what, job.key(), reason);
}

} // namespace

CredentialStore::CredentialStore(const QString& service)
    : m_service(service) {}

QString CredentialStore::keyFor(const db::ConnectionParams& params) {
    return providerName(params.provider) + u'/' + params.server + u'/' + params.user;
}

CredentialStore::Lookup CredentialStore::read(const db::ConnectionParams& params, QString* password,
                                              QString* error) const {
    password->clear();
    QKeychain::ReadPasswordJob job(m_service);
    job.setKey(keyFor(params));
    runToEnd(job);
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

bool CredentialStore::write(const db::ConnectionParams& params, const QString& password,
                            QString* error) const {
    QKeychain::WritePasswordJob job(m_service);
    job.setKey(keyFor(params));
    job.setTextData(password);
    runToEnd(job);
    if (job.error() == QKeychain::NoError)
        return true;
    *error = storeError(job, QStringLiteral("store"));
    return false;
}

bool CredentialStore::remove(const db::ConnectionParams& params, QString* error) const {
    QKeychain::DeletePasswordJob job(m_service);
    job.setKey(keyFor(params));
    runToEnd(job);
    if (job.error() == QKeychain::NoError || job.error() == QKeychain::EntryNotFound)
        return true;
    *error = storeError(job, QStringLiteral("remove"));
    return false;
}

} // namespace shell
