#include "shell/ConnectionString.h"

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

enum Key { Provider, DataSource, InitialCatalog, UserId, Driver, Trust, KeyCount };
// The keys as they are written; read case-insensitively.
constexpr std::array<QStringView, KeyCount> keyNames{
    u"Provider", u"Data Source", u"Initial Catalog",
    u"User ID",  u"Driver",      u"TrustServerCertificate",
};

QString passwordRefused()
{
    return QStringLiteral("a password must never be written in the settings file; remove the "
                          "Password key and store the password with \"kxtrm-settings password\"");
}

bool isPasswordKey(const QString& key)
{
    const QString k = key.simplified();
    return k.compare(QStringLiteral("Password"), Qt::CaseInsensitive) == 0 ||
           k.compare(QStringLiteral("PWD"), Qt::CaseInsensitive) == 0;
}

/// Whether the text holds a Password key anywhere, even where it could not be split cleanly;
/// such a text must not be echoed in any part.
bool mentionsPassword(const QString& text)
{
    static const QRegularExpression pattern(QStringLiteral(R"((?:^|;)\s*(?:password|pwd)\s*=)"),
                                            QRegularExpression::CaseInsensitiveOption);
    return pattern.match(text).hasMatch();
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
            *error = key.isEmpty()
                         ? QStringLiteral("part %1 is empty (\";;\")").arg(number)
                         : QStringLiteral("part %1 has no \"=\" after its key").arg(number);
            return false;
        }
        if (key.isEmpty()) {
            *error = QStringLiteral("part %1 has no key before \"=\"").arg(number);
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
                *error = QStringLiteral("the quote that opens the value of \"%1\" is never closed")
                             .arg(key);
                return false;
            }
            while (i < n && text[i].isSpace())
                ++i;
            if (i < n && text[i] != u';') {
                *error = QStringLiteral("the value of \"%1\" goes on after its closing quote; "
                                        "separate the parts with \";\"")
                             .arg(key);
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
    for (const char16_t* sqlServer : {u"SQLOLEDB.1", u"SQLOLEDB", u"MSOLEDBSQL", u"SQLNCLI11"}) {
        if (n.compare(QStringView(sqlServer), Qt::CaseInsensitive) == 0)
            return db::Provider::SqlServer;
    }
    if (n.compare(QStringLiteral("PostgreSQL"), Qt::CaseInsensitive) == 0)
        return db::Provider::PostgreSql;
    if (n.compare(QStringLiteral("SQLite"), Qt::CaseInsensitive) == 0)
        return db::Provider::Sqlite;
    return std::nullopt;
}

QString providerName(db::Provider provider)
{
    switch (provider) {
    case db::Provider::SqlServer:
        return QStringLiteral("SQLOLEDB.1");
    case db::Provider::PostgreSql:
        return QStringLiteral("PostgreSQL");
    case db::Provider::Sqlite:
        return QStringLiteral("SQLite");
    }
    return QString();
}

std::optional<db::ConnectionParams> parseConnectionString(const QString& text,
                                                          const QString& settingName,
                                                          const QString& defaultCatalog,
                                                          QString* error)
{
    // A refused text that holds a password part anywhere, even inside a quoted value, is
    // never echoed in any part.
    const auto fail = [&](const QString& message) -> std::optional<db::ConnectionParams> {
        if (error)
            *error = settingName + QStringLiteral(": ") +
                     (mentionsPassword(text) ? passwordRefused() : message);
        return std::nullopt;
    };
    if (text.trimmed().isEmpty())
        return fail(QStringLiteral("the connection setting is empty"));

    QList<Part> parts;
    QString splitError;
    if (!splitParts(text, &parts, &splitError))
        return fail(splitError);
    for (const Part& part : parts) {
        if (isPasswordKey(part.key))
            return fail(passwordRefused());
    }

    std::array<std::optional<QString>, KeyCount> values;
    for (const Part& part : parts) {
        const QString key = part.key.simplified();
        const auto it = std::find_if(keyNames.begin(), keyNames.end(), [&](QStringView name) {
            return name.compare(key, Qt::CaseInsensitive) == 0;
        });
        if (it == keyNames.end())
            return fail(QStringLiteral("unknown key \"%1\"; the keys are Provider, Data Source, "
                                       "Initial Catalog, User ID, Driver and "
                                       "TrustServerCertificate")
                            .arg(key));
        std::optional<QString>& value = values[std::distance(keyNames.begin(), it)];
        if (value)
            return fail(QStringLiteral("the key \"%1\" is given twice").arg(*it));
        value = part.value;
    }

    db::ConnectionParams params;
    if (values[Provider]) {
        const QString name = *values[Provider];
        if (name.isEmpty())
            return fail(QStringLiteral("Provider is empty"));
        const std::optional<db::Provider> provider = providerFromName(name);
        if (!provider)
            return fail(QStringLiteral("unknown provider \"%1\"; use SQLOLEDB.1 (SQL Server), "
                                       "PostgreSQL or SQLite")
                            .arg(name));
        params.provider = *provider;
    }

    params.server = values[DataSource].value_or(QString());
    if (params.server.isEmpty())
        return fail(values[DataSource] ? QStringLiteral("Data Source is empty")
                                       : QStringLiteral("Data Source (the server) is missing"));

    if (values[InitialCatalog]) {
        params.catalog = *values[InitialCatalog];
        if (params.catalog.isEmpty())
            return fail(QStringLiteral("Initial Catalog is empty"));
    } else {
        params.catalog = defaultCatalog;
        if (params.catalog.isEmpty())
            return fail(QStringLiteral("Initial Catalog (the database) is missing"));
    }
    if (params.provider == db::Provider::Sqlite &&
        (params.catalog.contains(u'/') || params.catalog.contains(u'\\') ||
         params.catalog == u"." || params.catalog == u".."))
        return fail(QStringLiteral("Initial Catalog must be a file name without a folder for "
                                   "SQLite; the folder is Data Source"));

    params.user = values[UserId].value_or(QString());
    if (params.provider == db::Provider::SqlServer && params.user.isEmpty())
        return fail(QStringLiteral("User ID is missing; SQL Server needs a login name"));

    const bool sqlServer = params.provider == db::Provider::SqlServer;
    if (values[Driver]) {
        if (!sqlServer)
            return fail(QStringLiteral("Driver applies to SQL Server only"));
        params.driver = *values[Driver];
    }
    if (values[Trust]) {
        if (!sqlServer)
            return fail(QStringLiteral("TrustServerCertificate applies to SQL Server only"));
        const std::optional<bool> trust = parseYesNo(*values[Trust]);
        if (!trust)
            return fail(QStringLiteral("TrustServerCertificate must be yes or no"));
        params.trustServerCertificate = *trust;
    }
    return params;
}

QString formatConnectionString(const db::ConnectionParams& params)
{
    const auto part = [](Key key, const QString& value) {
        return keyNames[key].toString() + u'=' + quoted(value);
    };
    QStringList parts{part(Provider, providerName(params.provider)),
                      part(DataSource, params.server), part(InitialCatalog, params.catalog)};
    if (!params.user.isEmpty())
        parts << part(UserId, params.user);
    if (!params.driver.isEmpty())
        parts << part(Driver, params.driver);
    if (params.trustServerCertificate)
        parts << part(Trust, QStringLiteral("yes"));
    return parts.join(u';');
}

} // namespace shell
