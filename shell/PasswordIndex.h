#pragma once

#include <QString>
#include <QStringList>

namespace shell {

/// The keys under which passwords of kxtrm are stored in the user's credential store. The
/// store cannot list its entries, so the keys are also written, one a line, to a file of their
/// own beside the user's settings file (mode 0600): keys name a provider, server and user,
/// never a password. A key is added when a password is stored and dropped when it is removed.
class PasswordIndex {
public:
    explicit PasswordIndex(const QString& service);

    QString path() const;
    /// The keys listed; none when there is no list.
    QStringList keys() const;
    bool add(const QString& key, QString* error) const;
    bool remove(const QString& key, QString* error) const;

private:
    bool save(const QStringList& keys, QString* error) const;

    QString m_service;
};

} // namespace shell
