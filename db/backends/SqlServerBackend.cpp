#include "db/backends/SqlServerBackend.h"

#include "db/OdbcConnectionString.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

namespace db {

const ProductRules& SqlServerBackend::productRules()
{
    // The program's historical texts, sent unchanged.
    static const ProductRules rules{QStringLiteral("SELECT ITEM=LTRIM(RTRIM(MD003)) +' '+ MD004  "
                                                   "\r\nFROM dbo.ADMMD WHERE MD001='KXTRA'"),
                                    QStringLiteral("(%1 = ? OR (%1 IS NULL AND ? IS NULL))"), 2,
                                    QStringLiteral("sqlserver"), nullptr};
    return rules;
}

bool SqlServerBackend::open(const QString& name, NativeError& error)
{
    QString driver = params().driver;
    if (driver.isEmpty()) {
        const QStringList installed = installedOdbcDrivers();
        for (const QString& candidate : preferredSqlServerDrivers()) {
            if (installed.contains(candidate, Qt::CaseInsensitive)) {
                driver = candidate;
                break;
            }
        }
        if (driver.isEmpty())
            return refuse(error,
                          connectionText("找不到 SQL Server 的 ODBC 驅動程式（FreeTDS 或 ODBC "
                                         "Driver 17/18 for SQL Server）"));
    }
    return openOdbc(name, driver, error) && checkUnicodeParameters(name, driver, error);
}

bool SqlServerBackend::checkUnicodeParameters(const QString& name, const QString& driver,
                                              NativeError& error)
{
    // Some Qt builds pass every bound string with a trailing NUL in Unicode mode; storing
    // through such a connection would corrupt every text, so it is refused.
    QSqlQuery query(QSqlDatabase::database(name, false));
    query.setForwardOnly(true);
    bool ran = query.prepare(QStringLiteral("SELECT DATALENGTH(?)"));
    if (ran) {
        query.addBindValue(QStringLiteral("ab"));
        ran = query.exec();
    }
    if (!ran) {
        error = classify(query.lastError());
        return false;
    }
    const int length = query.next() ? query.value(0).toInt() : -1;
    query.finish();
    if (length == 2 || length == 4)
        return true;
    return refuse(error,
                  connectionText("ODBC 驅動程式 %1 傳送的文字參數結尾多了一個 NUL 字元，"
                                 "寫入的資料會損毀；請改用 FreeTDS 驅動程式（Driver=FreeTDS）")
                      .arg(driver));
}

} // namespace db
