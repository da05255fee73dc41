#include "shell/PasswordIndex.h"

#include "db/PrivateFiles.h"
#include "shell/SettingsFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace shell {

PasswordIndex::PasswordIndex(const QString& service)
    : m_service(service)
{
}

QString PasswordIndex::path() const
{
    return QFileInfo(SettingsFile::path(SettingsScope::User))
        .dir()
        .filePath(m_service + QStringLiteral(".keys"));
}

QStringList PasswordIndex::keys() const
{
    QFile file(path());
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    // Keys are short; a list of more than this is not ours.
    const QString text = QString::fromUtf8(file.read(64 * 1024));
    QStringList keys = text.split(u'\n', Qt::SkipEmptyParts);
    keys.removeDuplicates();
    return keys;
}

bool PasswordIndex::add(const QString& key, QString* error) const
{
    QStringList all = keys();
    if (all.contains(key))
        return true;
    all << key;
    return save(all, error);
}

bool PasswordIndex::remove(const QString& key, QString* error) const
{
    QStringList all = keys();
    if (!all.removeAll(key))
        return true;
    return save(all, error);
}

bool PasswordIndex::save(const QStringList& keys, QString* error) const
{
    QByteArray bytes;
    for (const QString& key : keys)
        bytes += key.toUtf8() + '\n';
    return db::writePrivateFile(path(), bytes, error);
}

} // namespace shell
