#include "db/OdbcConnectionString.h"

#include "db/ServerAddress.h"

#include <QCoreApplication>

#ifdef _WIN32
#include <windows.h>
#endif
#include <sql.h>
#include <sqlext.h>

namespace db {

namespace {

enum class BraceRule { Doubling, Plain };

// Wraps a value in braces. Microsoft's drivers undo a doubled '}', FreeTDS and the PostgreSQL
// driver do not, so for those a value that would end the braces early is refused.
bool quoteValue(const QString& value, BraceRule rule, QString& out)
{
    if (value.contains(QChar(u'\0')))
        return false;
    if (rule == BraceRule::Doubling) {
        QString doubled = value;
        doubled.replace(u'}', QStringLiteral("}}"));
        out = u'{' + doubled + u'}';
        return true;
    }
    if (value.contains(QStringLiteral("};")) || value.endsWith(u'}'))
        return false;
    out = u'{' + value + u'}';
    return true;
}

QString cannotQuote(const QString& key)
{
    return QCoreApplication::translate(
               "db",
               "連線設定的 %1 含有 ODBC 驅動程式無法接受的字元（\"};\"、結尾的 \"}\" 或 NUL）")
        .arg(key);
}

} // namespace

QStringList preferredSqlServerDrivers()
{
#ifdef _WIN32
    return {QStringLiteral("ODBC Driver 18 for SQL Server"),
            QStringLiteral("ODBC Driver 17 for SQL Server")};
#else
    return {QStringLiteral("FreeTDS"), QStringLiteral("ODBC Driver 18 for SQL Server"),
            QStringLiteral("ODBC Driver 17 for SQL Server")};
#endif
}

QStringList installedOdbcDrivers()
{
    QStringList drivers;
    SQLHENV env = SQL_NULL_HENV;
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env)))
        return drivers;
    SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    SQLCHAR name[512];
    SQLCHAR attributes[2048];
    SQLSMALLINT nameLength = 0;
    SQLSMALLINT attributesLength = 0;
    SQLUSMALLINT direction = SQL_FETCH_FIRST;
    while (SQL_SUCCEEDED(SQLDrivers(env, direction, name, sizeof name, &nameLength, attributes,
                                    sizeof attributes, &attributesLength))) {
        drivers << QString::fromLocal8Bit(reinterpret_cast<const char*>(name));
        direction = SQL_FETCH_NEXT;
    }
    SQLFreeHandle(SQL_HANDLE_ENV, env);
    return drivers;
}

bool isFreeTdsDriver(const QString& driver)
{
    return driver.contains(QStringLiteral("FreeTDS"), Qt::CaseInsensitive) ||
           driver.contains(QStringLiteral("tdsodbc"), Qt::CaseInsensitive);
}

QString odbcConnectionString(const ConnectionParams& params, const QString& driver, QString* error)
{
    const bool freeTds = isFreeTdsDriver(driver);
    const bool postgres = params.provider == Provider::PostgreSql;
    const BraceRule rule = (freeTds || postgres) ? BraceRule::Plain : BraceRule::Doubling;

    QStringList parts;
    bool ok = true;
    auto add = [&](const QString& key, const QString& value) {
        QString quoted;
        if (!quoteValue(value, rule, quoted)) {
            if (error)
                *error = cannotQuote(key);
            ok = false;
            return;
        }
        parts << key + u'=' + quoted;
    };
    auto addPlain = [&](const QString& key, const QString& value) {
        parts << key + u'=' + value;
    };

    add(QStringLiteral("DRIVER"), driver);
    if (postgres) {
        const ServerAddress hp = splitHostPort(params.server);
        // The PostgreSQL driver takes braces only around the password.
        for (const QString& value : {hp.host, params.catalog, params.user}) {
            if (value.contains(u';') || value.contains(u'{') || value.contains(u'}') ||
                value.contains(QChar(u'\0'))) {
                if (error)
                    *error = cannotQuote(QStringLiteral("SERVER/DATABASE/UID"));
                return {};
            }
        }
        addPlain(QStringLiteral("SERVER"), hp.host);
        const QString port = hp.port.isEmpty() ? QStringLiteral("5432") : hp.port;
        bool numeric = false;
        port.toUShort(&numeric);
        if (!numeric) {
            if (error)
                *error = cannotQuote(QStringLiteral("PORT"));
            return {};
        }
        addPlain(QStringLiteral("PORT"), port);
        addPlain(QStringLiteral("DATABASE"), params.catalog);
        addPlain(QStringLiteral("UID"), params.user);
        add(QStringLiteral("PWD"), params.password);
    } else if (freeTds) {
        const ServerAddress hp = splitSqlServerAddress(params.server);
        if (hp.instance.isEmpty()) {
            add(QStringLiteral("SERVER"), hp.host);
            add(QStringLiteral("Port"), hp.port.isEmpty() ? QStringLiteral("1433") : hp.port);
        } else {
            // A named instance is found through the browser service, never with a port.
            add(QStringLiteral("SERVER"), hp.host + u'\\' + hp.instance);
        }
        add(QStringLiteral("DATABASE"), params.catalog);
        add(QStringLiteral("UID"), params.user);
        add(QStringLiteral("PWD"), params.password);
        addPlain(QStringLiteral("TDS_Version"), QStringLiteral("7.4"));
        addPlain(QStringLiteral("ClientCharset"), QStringLiteral("UTF-8"));
        // FreeTDS's own limit for a statement, counted on the client.
        addPlain(QStringLiteral("Timeout"), QString::number(params.commandTimeout));
    } else {
        const ServerAddress hp = splitSqlServerAddress(params.server);
        const QString server =
            hp.instance.isEmpty()
                ? QStringLiteral("tcp:%1,%2")
                      .arg(hp.host, hp.port.isEmpty() ? QStringLiteral("1433") : hp.port)
                : hp.host + u'\\' + hp.instance;
        add(QStringLiteral("SERVER"), server);
        add(QStringLiteral("DATABASE"), params.catalog);
        add(QStringLiteral("UID"), params.user);
        add(QStringLiteral("PWD"), params.password);
        if (params.trustServerCertificate)
            addPlain(QStringLiteral("TrustServerCertificate"), QStringLiteral("yes"));
    }
    return ok ? parts.join(u';') : QString();
}

} // namespace db
