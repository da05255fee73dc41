#include "db/backends/ConnectionSecurity.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

namespace db {

namespace {

QString text(const char* source)
{
    return QCoreApplication::translate("db", source);
}

QString encryptKey(Encryption encryption)
{
    return encryption == Encryption::Strict ? QStringLiteral("Encrypt=Strict")
                                            : QStringLiteral("Encrypt=Mandatory");
}

} // namespace

bool verifiesServer(const ConnectionParams& params)
{
    return params.encryption == Encryption::Strict ||
           (params.encryption == Encryption::Mandatory && !params.trustServerCertificate);
}

std::optional<QString> caFileRefusal(const ConnectionParams& params, const FailureAdviser& adviser)
{
    if (params.caFile.isEmpty() || !verifiesServer(params))
        return std::nullopt;
    const QString shown = QDir::toNativeSeparators(params.caFile);
    QFile file(params.caFile);
    // A bundle of many authorities stays well below this; anything larger is no CA file.
    constexpr qint64 largest = 4 * 1024 * 1024;
    if (!file.open(QIODevice::ReadOnly)) {
        const QString unreadable =
            text("CAFile \"%1\" 無法讀取（%2）").arg(shown, file.errorString());
        const QString advice = adviser(Trouble::CaFileUnreadable, params, {});
        return advice.isEmpty() ? unreadable : unreadable + text("；") + advice;
    }
    const QByteArray content = file.read(largest + 1);
    if (content.size() > largest || !content.contains("-----BEGIN CERTIFICATE-----"))
        return text("CAFile \"%1\" 裡沒有 PEM 格式的憑證（-----BEGIN CERTIFICATE-----）；請指定"
                    "公司憑證機構的憑證檔（PEM，不是伺服器的私密金鑰或 DER 檔）")
            .arg(shown);
    return std::nullopt;
}

QString systemCaBundle()
{
    // Debian and Ubuntu, Fedora and RHEL, openSUSE, Alpine and the BSDs.
    for (const char* path :
         {"/etc/ssl/certs/ca-certificates.crt", "/etc/pki/tls/certs/ca-bundle.crt",
          "/etc/ssl/ca-bundle.pem", "/etc/ssl/cert.pem"}) {
        const QString candidate = QString::fromLatin1(path);
        if (QFile::exists(candidate))
            return candidate;
    }
    return {};
}

QString authoritiesName(const ConnectionParams& params)
{
    return params.caFile.isEmpty()
               ? text("系統信任的憑證機構")
               : text("CAFile %1 中的憑證機構").arg(QDir::toNativeSeparators(params.caFile));
}

QString protectionDescription(const ConnectionParams& params)
{
    switch (params.encryption) {
    case Encryption::Strict:
        return text("已加密（TDS 8.0，TLS 先於登入），伺服器的憑證已由%1驗證，且符合主機名稱 %2")
            .arg(authoritiesName(params), params.server);
    case Encryption::Mandatory:
        if (params.trustServerCertificate)
            return text(
                "已加密，但伺服器的憑證沒有驗證（TrustServerCertificate=yes）：別的電腦可以"
                "冒充伺服器");
        return text("已加密，伺服器的憑證已由%1驗證，且符合主機名稱 %2")
            .arg(authoritiesName(params), params.server);
    case Encryption::Optional:
    case Encryption::Unset:
        break;
    }
    return text("不一定加密（伺服器提供時才加密），伺服器的憑證沒有驗證");
}

QString encryptionRefusal(const ConnectionParams& params, TlsFault fault, const QString& host,
                          const QString& libraryText, const FailureAdviser& adviser)
{
    const QString key = encryptKey(params.encryption);
    QString told;
    Trouble trouble = Trouble::UnverifiedConnection;
    switch (fault) {
    case TlsFault::NoEncryption:
        told = text("伺服器 %1 不提供加密連線（TLS），而設定要求加密（%2），所以沒有連線，密碼"
                    "也沒有送出。")
                   .arg(host, key);
        trouble = Trouble::NoEncryption;
        break;
    case TlsFault::UntrustedCertificate:
        told = text("伺服器 %1 的憑證不是由%2簽發，無法確認連上的是真正的伺服器（可能有別的電腦"
                    "冒充它），所以沒有連線，密碼也沒有送出。")
                   .arg(host, authoritiesName(params));
        trouble = Trouble::UntrustedCertificate;
        break;
    case TlsFault::WrongHost:
        told = text("伺服器的憑證上沒有設定中的名稱 \"%1\"，無法確認連上的是這部伺服器，所以沒有"
                    "連線，密碼也沒有送出。")
                   .arg(host);
        trouble = Trouble::WrongHost;
        break;
    case TlsFault::Unknown:
        told = text("無法與伺服器 %1 建立加密且經過驗證的連線（%2）：伺服器可能不提供加密、它的"
                    "憑證不是由%3簽發、憑證上沒有 \"%1\" 這個名稱，或伺服器沒有回應；密碼沒有以"
                    "明文送出。")
                   .arg(host, key, authoritiesName(params));
        break;
    }
    told += adviser(trouble, params, {});
    return libraryText.isEmpty() ? told : told + text("驅動程式的訊息：") + libraryText;
}

} // namespace db
