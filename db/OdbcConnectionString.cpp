/*
 * Turns connection parameters into an ODBC connection string and lists the drivers the driver
 * manager knows. The string is made by the builder that the provider's rules supply. OdbcKeys
 * gathers key=value parts, quoting the user's values; one refusal is remembered and makes the
 * final result empty, whatever was added before or after it.
 */
#include "db/OdbcConnectionString.h"

#include "db/backends/ProductRules.h"

#include <QCoreApplication>

#ifdef _WIN32
#include <windows.h>
#endif
#include <sql.h>
#include <sqlext.h>

#include <algorithm>

namespace db {

namespace {

// Wraps a value in braces, doubling '}' where the driver undoes that.
bool quoteValue(const QString& value, bool doublesBraces, QString& out)
{
    if (value.contains(QChar(u'\0')))
        return false;
    // With doubling, "a}b" becomes "{a}}b}", and the driver reads the pair as one brace.
    if (doublesBraces) {
        QString doubled = value;
        doubled.replace(u'}', QStringLiteral("}}"));
        out = u'{' + doubled + u'}';
        return true;
    }
    // Without doubling, "a}b" still passes as "{a}b}", but "a};b" would end the value early and
    // "ab}" would run into the closing brace.
    if (value.contains(QStringLiteral("};")) || value.endsWith(u'}'))
        return false;
    out = u'{' + value + u'}';
    return true;
}

} // namespace

void OdbcKeys::add(const QString& key, const QString& value)
{
    QString quoted;
    if (quoteValue(value, m_doublesBraces, quoted))
        m_parts << key + u'=' + quoted;
    else
        refuse(key);
}

void OdbcKeys::addPlain(const QString& key, const QString& value)
{
    m_parts << key + u'=' + value;
}

void OdbcKeys::refuse(const QString& key)
{
    m_refused = key; // the message names the last key refused
}

QString OdbcKeys::result(QString* error) const
{
    if (m_refused.isEmpty())
        return m_parts.join(u';');
    if (error)
        *error = QCoreApplication::translate("db", "連線設定的 %1 含有 ODBC 驅動程式無法接受的字元"
                                                   "（\"};\"、結尾的 \"}\" 或 NUL）")
                     .arg(m_refused);
    return {};
}

QStringList installedOdbcDrivers()
{
    QStringList drivers;
    SQLHENV env = SQL_NULL_HENV;
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env)))
        return drivers;
    // The driver manager needs the ODBC version set before it accepts other calls on this
    // environment.
    SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    // The wide call: Windows builds define UNICODE, and a driver's name need not be ASCII.
    // Lengths count characters.
    constexpr SQLSMALLINT nameCapacity = 512;
    constexpr SQLSMALLINT attributesCapacity = 2048;
    SQLWCHAR name[nameCapacity];
    SQLWCHAR attributes[attributesCapacity];
    SQLSMALLINT nameLength = 0;
    SQLSMALLINT attributesLength = 0;
    SQLUSMALLINT direction = SQL_FETCH_FIRST;
    while (SQL_SUCCEEDED(SQLDriversW(env, direction, name, nameCapacity, &nameLength, attributes,
                                     attributesCapacity, &attributesLength))) {
        // The reported length is that of the full name, even when the name was cut to fit, so it
        // is held to the 511 characters the buffer can have before its terminator.
        const auto length = std::clamp<SQLSMALLINT>(nameLength, 0, nameCapacity - 1);
        drivers << QString::fromUtf16(reinterpret_cast<const char16_t*>(name), length);
        direction = SQL_FETCH_NEXT;
    }
    SQLFreeHandle(SQL_HANDLE_ENV, env);
    return drivers;
}

QString odbcConnectionString(const ConnectionParams& params, const QString& driver, QString* error)
{
    // Empty for a product that is not reached through ODBC.
    const auto build = productRules(params.provider).odbcConnectionString;
    if (!build) {
        if (error)
            *error = QCoreApplication::translate("db", "這種資料庫不經過 ODBC 連線");
        return {};
    }
    return build(params, driver, error);
}

} // namespace db
