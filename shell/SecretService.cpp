#include "shell/SecretService.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDBusObjectPath>
#include <QDBusReply>

namespace shell {

namespace {

const QString serviceName = QStringLiteral("org.freedesktop.secrets");

} // namespace

QString secretServiceState()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return QStringLiteral("這個工作階段沒有 D-Bus：請在桌面工作階段中執行，或以 "
                              "dbus-run-session 啟動並執行 GNOME Keyring 或 KWallet 等 Secret "
                              "Service。");
    QDBusConnectionInterface* names = bus.interface();
    if (!names->isServiceRegistered(serviceName).value() &&
        !names->activatableServiceNames().value().contains(serviceName))
        return QStringLiteral("沒有執行中的 Secret Service：請啟動 GNOME Keyring 或 KWallet 等 "
                              "Secret Service 後再試。");
    QDBusInterface service(serviceName, QStringLiteral("/org/freedesktop/secrets"),
                           QStringLiteral("org.freedesktop.Secret.Service"), bus);
    const QDBusReply<QDBusObjectPath> alias =
        service.call(QStringLiteral("ReadAlias"), QStringLiteral("default"));
    if (!alias.isValid())
        return QStringLiteral("Secret Service 沒有回應：請確認 GNOME Keyring 或 KWallet 正常執行"
                              "後再試。");
    if (alias.value().path() == u"/")
        return QStringLiteral("Secret Service 正在執行，但沒有預設的金鑰圈（default "
                              "collection）：請以「密碼與金鑰」（seahorse）建立一個金鑰圈並設為"
                              "預設後再試。");
    QDBusInterface collection(serviceName, alias.value().path(),
                              QStringLiteral("org.freedesktop.Secret.Collection"), bus);
    if (collection.property("Locked").toBool())
        return QStringLiteral("Secret Service 的預設金鑰圈已鎖定：請在桌面上解鎖它（例如以"
                              "「密碼與金鑰」）後再試。");
    return QStringLiteral("Secret Service 正在執行，預設金鑰圈也已解鎖，卻拒絕了這個要求。");
}

} // namespace shell
