#include "shell/ConnectionString.h"

#include "db/backends/SettingRules.h"

#include <QDir>
#include <QList>
#include <QRegularExpression>
#include <QStringList>

#include <algorithm>
#include <array>

namespace shell {

namespace {

struct Part {
    QString key;
    QString value;
};

enum Key {
    Provider,
    DataSource,
    InitialCatalog,
    UserId,
    Driver,
    Trust,
    Integrated,
    PersistSecurityInfo,
    Encrypt,
    CaFile,
    KeyCount
};
// The keys as they are written; read case-insensitively.
constexpr std::array<QStringView, KeyCount> keyNames{
    u"Provider",
    u"Data Source",
    u"Initial Catalog",
    u"User ID",
    u"Driver",
    u"TrustServerCertificate",
    u"Integrated Security",
    u"Persist Security Info",
    u"Encrypt",
    u"CAFile",
};

/// A key or value as a message quotes it: long ones are cut, so a message stays readable.
QString shortened(const QString& text)
{
    constexpr qsizetype shown = 40;
    return text.size() <= shown ? text : text.left(shown) + u'…';
}

// The products whose settings allow `what`, as an administrator names them.
QString productsWith(bool db::SettingRules::*what)
{
    QStringList names;
    for (const db::Provider provider : db::allProviders()) {
        if (db::settingRules(provider).*what)
            names << db::settingRules(provider).productName;
    }
    return names.join(QStringLiteral("、"));
}

bool onlyBlanksAndSeparators(QStringView rest)
{
    for (const QChar c : rest) {
        if (!c.isSpace() && c != u';')
            return false;
    }
    return true;
}

/// Splits the text into key=value parts. Errors name keys but never a value.
bool splitParts(const QString& text, QList<Part>* parts, QString* error)
{
    const qsizetype n = text.size();
    qsizetype i = 0;
    int number = 0;
    while (i < n) {
        ++number;
        const qsizetype keyStart = i;
        while (i < n && text[i] != u'=' && text[i] != u';')
            ++i;
        const QString key = text.mid(keyStart, i - keyStart).trimmed();
        if (i == n || text[i] == u';') {
            if (key.isEmpty() && onlyBlanksAndSeparators(QStringView(text).mid(i)))
                return true; // a trailing ";"
            *error = key.isEmpty() ? QStringLiteral("第 %1 段是空的（\";;\"）").arg(number)
                                   : QStringLiteral("第 %1 段的鍵後面沒有 \"=\"").arg(number);
            return false;
        }
        if (key.isEmpty()) {
            *error = QStringLiteral("第 %1 段的 \"=\" 前面沒有鍵").arg(number);
            return false;
        }
        ++i; // '='
        while (i < n && text[i].isSpace())
            ++i;
        QString value;
        if (i < n && (text[i] == u'\'' || text[i] == u'"')) {
            const QChar quote = text[i++];
            bool closed = false;
            while (i < n) {
                if (text[i] == quote) {
                    if (i + 1 < n && text[i + 1] == quote) {
                        value += quote;
                        i += 2;
                        continue;
                    }
                    closed = true;
                    ++i;
                    break;
                }
                value += text[i++];
            }
            if (!closed) {
                *error = QStringLiteral("\"%1\" 的值開頭的引號沒有結束").arg(shortened(key));
                return false;
            }
            while (i < n && text[i].isSpace())
                ++i;
            if (i < n && text[i] != u';') {
                *error = QStringLiteral("\"%1\" 的值在結束引號之後還有文字；"
                                        "各段之間請用 \";\" 分隔")
                             .arg(shortened(key));
                return false;
            }
        } else {
            const qsizetype valueStart = i;
            while (i < n && text[i] != u';')
                ++i;
            value = text.mid(valueStart, i - valueStart).trimmed();
        }
        parts->append({key, value});
        if (i < n)
            ++i; // ';'
    }
    return true;
}

std::optional<bool> parseYesNo(const QString& value)
{
    const QString v = value.trimmed().toLower();
    if (v == u"yes" || v == u"true")
        return true;
    if (v == u"no" || v == u"false")
        return false;
    return std::nullopt;
}

QString quoted(const QString& value)
{
    const bool blankEdges = value.isEmpty() || value != value.trimmed();
    const bool special = value.contains(u';') || value.contains(u'=') || value.startsWith(u'"') ||
                         value.startsWith(u'\'');
    if (!blankEdges && !special)
        return value;
    const QChar quote = value.contains(u'"') && !value.contains(u'\'') ? u'\'' : u'"';
    QString doubled = value;
    doubled.replace(quote, QString(2, quote));
    return quote + doubled + quote;
}

} // namespace

std::optional<db::Provider> providerFromName(const QString& name)
{
    const QString n = name.trimmed();
    for (const db::Provider provider : db::allProviders()) {
        for (const QString& known : db::settingRules(provider).providerNames) {
            if (n.compare(known, Qt::CaseInsensitive) == 0)
                return provider;
        }
    }
    return std::nullopt;
}

QString knownProviderNames()
{
    QStringList names;
    for (const db::Provider provider : db::allProviders()) {
        const db::SettingRules& rules = db::settingRules(provider);
        const QString written = rules.providerNames.value(0);
        names << (written == rules.productName
                      ? written
                      : QStringLiteral("%1（%2）").arg(written, rules.productName));
    }
    const QString last = names.takeLast();
    return names.isEmpty() ? last
                           : names.join(QStringLiteral("、")) + QStringLiteral(" 或 ") + last;
}

QString providerName(db::Provider provider)
{
    return db::settingRules(provider).providerNames.value(0);
}

QString serverForm(db::Provider provider)
{
    return db::settingRules(provider).serverForm;
}

std::optional<QString> serverProblem(db::Provider provider, const QString& server)
{
    if (server.isEmpty())
        return std::nullopt;
    const std::optional<QString> fault = db::settingRules(provider).serverFault(server);
    if (!fault)
        return std::nullopt;
    return QStringLiteral("伺服器 \"%1\" %2；%3")
        .arg(shortened(server), *fault, serverForm(provider));
}

bool containsPasswordKey(QStringView text)
{
    // The key starts a word: after ";", a quote, a brace, a blank or any letter outside ASCII
    // (\b is ASCII-only here), or at the start; "MyPassword=" is some other key.
    static const QRegularExpression pattern(QStringLiteral(R"(\b(?:password|pwd)[\s\p{Z}]*=)"),
                                            QRegularExpression::CaseInsensitiveOption);
    return pattern.match(text).hasMatch();
}

QString passwordRefusal()
{
    return QStringLiteral("設定中不可含有密碼（Password 或 PWD）；請刪除它，改用「kxtrm-settings "
                          "password」把密碼存入憑證儲存區");
}

std::optional<db::ConnectionParams> parseConnectionString(const QString& text,
                                                          const QString& settingName,
                                                          const QString& defaultCatalog,
                                                          QString* error)
{
    const auto fail = [&](const QString& message) -> std::optional<db::ConnectionParams> {
        if (error)
            *error = settingName + QStringLiteral(": ") + message;
        return std::nullopt;
    };
    // Checked before anything else looks at the text: a long text costs time to parse and
    // makes a message as long.
    if (text.size() > maxSettingLength)
        return fail(QStringLiteral("設定太長（%1 個字元，最多 %2 個）")
                        .arg(text.size())
                        .arg(maxSettingLength));
    // A text that holds a password part anywhere, even inside a quoted value or one that
    // cannot be split cleanly, is refused as a whole and never echoed in any part.
    if (containsPasswordKey(text))
        return fail(passwordRefusal());
    if (text.trimmed().isEmpty())
        return fail(QStringLiteral("連線設定是空的"));

    QList<Part> parts;
    QString splitError;
    if (!splitParts(text, &parts, &splitError))
        return fail(splitError);
    std::array<std::optional<QString>, KeyCount> values;
    for (const Part& part : parts) {
        const QString key = part.key.simplified();
        const auto it = std::find_if(keyNames.begin(), keyNames.end(), [&](QStringView name) {
            return name.compare(key, Qt::CaseInsensitive) == 0;
        });
        if (it == keyNames.end())
            return fail(QStringLiteral("不明的鍵 \"%1\"；可用的鍵是 Provider、Data Source、"
                                       "Initial Catalog、User ID、Driver、"
                                       "TrustServerCertificate、Integrated Security、Encrypt 與 "
                                       "CAFile")
                            .arg(shortened(key)));
        std::optional<QString>& value = values[std::distance(keyNames.begin(), it)];
        if (value)
            return fail(QStringLiteral("鍵 \"%1\" 出現了兩次").arg(*it));
        value = part.value;
    }

    db::ConnectionParams params;
    if (values[Provider]) {
        const QString name = *values[Provider];
        if (name.isEmpty())
            return fail(QStringLiteral("Provider 是空的"));
        const std::optional<db::Provider> provider = providerFromName(name);
        if (!provider)
            return fail(QStringLiteral("不明的提供者 \"%1\"；請用 %2")
                            .arg(shortened(name), knownProviderNames()));
        params.provider = *provider;
    }

    params.server = values[DataSource].value_or(QString());
    if (params.server.isEmpty())
        return fail(values[DataSource] ? QStringLiteral("Data Source 是空的")
                                       : QStringLiteral("缺少 Data Source（伺服器）"));
    if (const std::optional<QString> problem = serverProblem(params.provider, params.server))
        return fail(QStringLiteral("Data Source: ") + *problem);

    if (values[InitialCatalog]) {
        params.catalog = *values[InitialCatalog];
        if (params.catalog.isEmpty())
            return fail(QStringLiteral("Initial Catalog 是空的"));
    } else {
        params.catalog = defaultCatalog;
        if (params.catalog.isEmpty())
            return fail(QStringLiteral("缺少 Initial Catalog（資料庫）"));
    }
    const db::SettingRules& rules = db::settingRules(params.provider);
    if (rules.filesInFolder && (params.catalog.contains(u'/') || params.catalog.contains(u'\\') ||
                                params.catalog == u"." || params.catalog == u".."))
        return fail(QStringLiteral("%1 的 Initial Catalog 必須是不含資料夾的檔名；資料夾寫在 "
                                   "Data Source")
                        .arg(rules.productName));

    if (values[Integrated]) {
        // ADO writes SSPI; .NET's and ODBC's yes/no and true/false mean the same.
        const QString v = values[Integrated]->trimmed();
        const std::optional<bool> yesNo = parseYesNo(v);
        if (!yesNo && v.compare(u"SSPI", Qt::CaseInsensitive) != 0)
            return fail(QStringLiteral("Integrated Security 必須是 SSPI（Windows 登入）"));
        params.integratedSecurity = yesNo.value_or(true);
        if (params.integratedSecurity && !rules.windowsSignIn)
            return fail(
                QStringLiteral("Integrated Security 只適用於 %1；%2")
                    .arg(productsWith(&db::SettingRules::windowsSignIn), rules.noWindowsSignIn));
    }
    // Persist Security Info only tells ADO whether to keep a password it was given; this
    // setting never holds one, so any value is taken and has no effect.

    params.user = values[UserId].value_or(QString());
    if (params.integratedSecurity && values[UserId])
        return fail(QStringLiteral("Integrated Security=SSPI 以 Windows 帳戶登入，不可同時設定 "
                                   "User ID；請刪除其中之一"));
    if (rules.userRequired && !params.integratedSecurity && params.user.isEmpty())
        return fail(QStringLiteral("缺少 User ID；%1 需要登入名稱，或以 "
                                   "Integrated Security=SSPI 使用 Windows 登入")
                        .arg(rules.productName));

    if (values[Driver]) {
        if (!rules.namesOdbcDriver)
            return fail(QStringLiteral("Driver 只適用於 %1")
                            .arg(productsWith(&db::SettingRules::namesOdbcDriver)));
        params.driver = *values[Driver];
    }
    if (values[Trust]) {
        if (!rules.namesOdbcDriver)
            return fail(QStringLiteral("TrustServerCertificate 只適用於 %1")
                            .arg(productsWith(&db::SettingRules::namesOdbcDriver)));
        const std::optional<bool> trust = parseYesNo(*values[Trust]);
        if (!trust)
            return fail(QStringLiteral("TrustServerCertificate 必須是 yes 或 no"));
        params.trustServerCertificate = *trust;
    }
    if (values[Encrypt]) {
        if (!rules.encrypts)
            return fail(QStringLiteral("Encrypt 只適用於 %1")
                            .arg(productsWith(&db::SettingRules::encrypts)));
        const std::optional<db::Encryption> encryption = encryptionFromName(*values[Encrypt]);
        if (!encryption)
            return fail(QStringLiteral("Encrypt 必須是 Mandatory、Optional 或 Strict"));
        if (*encryption == db::Encryption::Strict && !rules.strictEncryption)
            return fail(
                QStringLiteral("Encrypt=Strict 只適用於 %1（Microsoft 的 ODBC Driver 18）；"
                               "%2 請用 Encrypt=Mandatory")
                    .arg(productsWith(&db::SettingRules::strictEncryption), rules.productName));
        params.encryption = *encryption;
    }
    if (params.encryption == db::Encryption::Strict && params.trustServerCertificate)
        return fail(QStringLiteral("Encrypt=Strict 一定驗證伺服器的憑證，不能同時設定 "
                                   "TrustServerCertificate=yes；請刪除其中之一"));
    if (values[CaFile]) {
        if (!rules.encrypts)
            return fail(QStringLiteral("CAFile 只適用於 %1")
                            .arg(productsWith(&db::SettingRules::encrypts)));
        if (const std::optional<QString> problem = caFileProblem(*values[CaFile]))
            return fail(QStringLiteral("CAFile: ") + *problem);
        params.caFile = *values[CaFile];
    }
    return params;
}

QString encryptionName(db::Encryption encryption)
{
    switch (encryption) {
    case db::Encryption::Unset:
        break;
    case db::Encryption::Optional:
        return QStringLiteral("Optional");
    case db::Encryption::Mandatory:
        return QStringLiteral("Mandatory");
    case db::Encryption::Strict:
        return QStringLiteral("Strict");
    }
    return {};
}

std::optional<db::Encryption> encryptionFromName(const QString& name)
{
    // Microsoft's own drivers and .NET take yes/true and no/false for the first two.
    const QString n = name.trimmed().toLower();
    if (n == u"mandatory" || n == u"yes" || n == u"true")
        return db::Encryption::Mandatory;
    if (n == u"optional" || n == u"no" || n == u"false")
        return db::Encryption::Optional;
    if (n == u"strict")
        return db::Encryption::Strict;
    return std::nullopt;
}

std::optional<QString> caFileProblem(const QString& path)
{
    if (path.isEmpty())
        return QStringLiteral("是空的；要用系統信任的憑證機構時請刪除 CAFile");
    if (!QDir::isAbsolutePath(path))
        return QStringLiteral("\"%1\" 不是完整路徑，會隨程式啟動時所在的資料夾而改變")
            .arg(shortened(path));
    // The drivers take the path inside their own connection strings and files, where these
    // would end it early.
    for (const QChar c : path) {
        if (c == u';' || c == u'{' || c == u'}' || c == u'\'' ||
            c.category() == QChar::Other_Control)
            return QStringLiteral(
                       "\"%1\" 含有驅動程式無法接受的字元（; { } ' 或控制字元）；請把檔案"
                       "放在沒有這些字元的路徑")
                .arg(shortened(path));
    }
    return std::nullopt;
}

bool sameSetting(const db::ConnectionParams& a, const db::ConnectionParams& b)
{
    return a.provider == b.provider && a.server == b.server && a.catalog == b.catalog &&
           a.user == b.user && a.driver == b.driver &&
           a.trustServerCertificate == b.trustServerCertificate &&
           a.integratedSecurity == b.integratedSecurity && a.viaOdbc == b.viaOdbc &&
           a.encryption == b.encryption && a.caFile == b.caFile;
}

QString formatConnectionString(const db::ConnectionParams& params)
{
    const auto part = [](Key key, const QString& value) {
        return keyNames[key].toString() + u'=' + quoted(value);
    };
    QStringList parts{part(Provider, providerName(params.provider)),
                      part(DataSource, params.server), part(InitialCatalog, params.catalog)};
    if (params.integratedSecurity)
        parts << part(Integrated, QStringLiteral("SSPI"));
    else if (!params.user.isEmpty())
        parts << part(UserId, params.user);
    if (!params.driver.isEmpty())
        parts << part(Driver, params.driver);
    if (params.trustServerCertificate)
        parts << part(Trust, QStringLiteral("yes"));
    if (params.encryption != db::Encryption::Unset)
        parts << part(Encrypt, encryptionName(params.encryption));
    if (!params.caFile.isEmpty())
        parts << part(CaFile, params.caFile);
    return parts.join(u';');
}

} // namespace shell
