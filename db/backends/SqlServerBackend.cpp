#include "db/backends/SqlServerBackend.h"

#include "db/OdbcConnectionString.h"
#include "db/ServerAddress.h"
#include "db/backends/ConnectionSecurity.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSaveFile>
#include <QTemporaryDir>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>

#include <algorithm>

namespace db {

namespace {

// A server named without a port or an instance listens on SQL Server's own port.
QString portOf(const ServerAddress& address)
{
    return address.port.isEmpty() ? QStringLiteral("1433") : address.port;
}

// The drivers tried, in order, when a setting names none.
QStringList preferredSqlServerDrivers()
{
#ifdef _WIN32
    // "SQL Server" comes with Windows itself: the last resort when neither of the others is there.
    return {QStringLiteral("ODBC Driver 18 for SQL Server"),
            QStringLiteral("ODBC Driver 17 for SQL Server"), QStringLiteral("SQL Server")};
#else
    return {QStringLiteral("FreeTDS"), QStringLiteral("ODBC Driver 18 for SQL Server"),
            QStringLiteral("ODBC Driver 17 for SQL Server")};
#endif
}

// FreeTDS's driver takes `{...}` values without undoing `}}`.
bool isFreeTdsDriver(const QString& driver)
{
    return driver.contains(QStringLiteral("FreeTDS"), Qt::CaseInsensitive) ||
           driver.contains(QStringLiteral("tdsodbc"), Qt::CaseInsensitive);
}

// The section of the private freetds.conf a verified FreeTDS connection reads.
const QString freeTdsSection = QStringLiteral("kxtrm-verified");

// The version of Microsoft's "ODBC Driver N for SQL Server", 0 for another driver.
int microsoftDriverVersion(const QString& driver)
{
    static const QRegularExpression pattern(QStringLiteral(R"(ODBC Driver (\d+) for SQL Server)"),
                                            QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = pattern.match(driver);
    return match.hasMatch() ? match.captured(1).toInt() : 0;
}

QString dbText(const char* text);

// Why the driver cannot give what the setting's encryption asks for, or nothing.
std::optional<QString> encryptionUnavailable(const ConnectionParams& params, const QString& driver)
{
    const bool freeTds = isFreeTdsDriver(driver);
    if (params.encryption == Encryption::Strict &&
        (freeTds || microsoftDriverVersion(driver) < 18))
        return dbText(
                   "Encrypt=Strict（TDS 8.0）只有 Microsoft 的 ODBC Driver 18 以上提供，驅動程式 "
                   "%1 不提供，所以沒有連線；請安裝 ODBC Driver 18 for SQL Server 並以 Driver "
                   "指定它，或改用 Encrypt=Mandatory")
            .arg(driver);
    if (!freeTds && verifiesServer(params) && !params.caFile.isEmpty())
        return dbText("驅動程式 %1 只用系統信任的憑證機構驗證伺服器，不接受 CAFile，所以沒有連線；"
                      "請把公司的憑證機構加入這部電腦信任的根憑證（Windows：「受信任的根憑證授權"
                      "單位」）並刪除 CAFile，或改用 FreeTDS 驅動程式（Driver=FreeTDS）")
            .arg(driver);
    return std::nullopt;
}

// FreeTDS takes a file of authorities and the host name check from freetds.conf only, never
// from a connection string: a verified connection names a section of a file of its own.
bool freeTdsReadsOwnFile(const ConnectionParams& params, const QString& driver)
{
    return isFreeTdsDriver(driver) && verifiesServer(params);
}

// The keys of FreeTDS or of Microsoft's drivers.
QString odbcKeys(const ConnectionParams& params, const QString& driver, QString* error)
{
    if (const std::optional<QString> refusal = encryptionUnavailable(params, driver)) {
        if (error)
            *error = *refusal;
        return {};
    }
    const bool freeTds = isFreeTdsDriver(driver);
    OdbcKeys keys(!freeTds);
    keys.add(QStringLiteral("DRIVER"), driver);
    const ServerAddress address = splitSqlServerAddress(params.server);
    const QString port = portOf(address);
    if (freeTdsReadsOwnFile(params, driver)) {
        // The server, its port and the checks are in the section (freeTdsConfiguration()).
        keys.addPlain(QStringLiteral("Servername"), freeTdsSection);
    } else if (freeTds) {
        if (address.instance.isEmpty()) {
            keys.add(QStringLiteral("SERVER"), address.host);
            keys.add(QStringLiteral("Port"), port);
        } else {
            // A named instance is found through the browser service, never with a port.
            keys.add(QStringLiteral("SERVER"), address.host + u'\\' + address.instance);
        }
    } else {
        keys.add(QStringLiteral("SERVER"),
                 address.instance.isEmpty() ? QStringLiteral("tcp:%1,%2").arg(address.host, port)
                                            : address.host + u'\\' + address.instance);
    }
    keys.add(QStringLiteral("DATABASE"), params.catalog);
    // Named in the server's session list, so an administrator sees who holds a lock.
    keys.addPlain(QStringLiteral("APP"), QStringLiteral("kxtrm"));
    if (params.integratedSecurity) {
        // The Windows account signs in; a password stored for the server is never sent.
        keys.addPlain(QStringLiteral("Trusted_Connection"), QStringLiteral("Yes"));
    } else {
        keys.add(QStringLiteral("UID"), params.user);
        keys.add(QStringLiteral("PWD"), params.password);
    }
    if (freeTds) {
        keys.addPlain(QStringLiteral("TDS_Version"), QStringLiteral("7.4"));
        keys.addPlain(QStringLiteral("ClientCharset"), QStringLiteral("UTF-8"));
        // FreeTDS's own limit for a statement, counted on the client.
        keys.addPlain(QStringLiteral("Timeout"), QString::number(params.commandTimeout));
        // Without a file of authorities FreeTDS encrypts and checks nothing
        // (TrustServerCertificate).
        if (params.encryption == Encryption::Mandatory)
            keys.addPlain(QStringLiteral("Encryption"), QStringLiteral("require"));
        return keys.result(error);
    }
    switch (params.encryption) {
    case Encryption::Strict:
        keys.addPlain(QStringLiteral("Encrypt"), QStringLiteral("strict"));
        break;
    case Encryption::Mandatory:
        keys.addPlain(QStringLiteral("Encrypt"), QStringLiteral("yes"));
        keys.addPlain(QStringLiteral("TrustServerCertificate"), params.trustServerCertificate
                                                                    ? QStringLiteral("yes")
                                                                    : QStringLiteral("no"));
        break;
    case Encryption::Optional:
    case Encryption::Unset:
        // As the driver pleases: driver 18 encrypts and verifies, 17 does neither.
        if (params.trustServerCertificate)
            keys.addPlain(QStringLiteral("TrustServerCertificate"), QStringLiteral("yes"));
        break;
    }
    return keys.result(error);
}

ProductRules::CatalogQueries catalogQueries()
{
    return {
        QStringLiteral("SELECT @@VERSION"),
        QStringLiteral("SELECT DATALENGTH(?)"),
        QStringLiteral(
            "SELECT COUNT(*) FROM sys.indexes i WHERE i.object_id = OBJECT_ID('%1') "
            "AND i.is_unique = 1 AND i.has_filter = 0 "
            "AND (SELECT COUNT(*) FROM sys.index_columns k WHERE k.object_id = i.object_id "
            "AND k.index_id = i.index_id AND k.is_included_column = 0) = 1 "
            "AND EXISTS (SELECT 1 FROM sys.index_columns k JOIN sys.columns c "
            "ON c.object_id = k.object_id AND c.column_id = k.column_id "
            "WHERE k.object_id = i.object_id AND k.index_id = i.index_id "
            "AND k.is_included_column = 0 AND c.name = '%2')"),
        QStringLiteral("SELECT HAS_PERMS_BY_NAME('%1', 'OBJECT', '%2')"),
        QStringLiteral("SELECT NUMERIC_SCALE FROM INFORMATION_SCHEMA.COLUMNS "
                       "WHERE TABLE_NAME = '%1' AND COLUMN_NAME = '%2'"),
        QStringLiteral("dbo.ADMMD"),
        // -1 for a (MAX) column.
        QStringLiteral("SELECT CHARACTER_MAXIMUM_LENGTH FROM INFORMATION_SCHEMA.COLUMNS "
                       "WHERE TABLE_NAME = '%1' AND COLUMN_NAME = '%2'"),
        QStringLiteral("SELECT name FROM sys.databases ORDER BY name"),
        QStringLiteral("master"),
        QStringLiteral("SELECT DISTINCT s.session_id, s.login_name, s.program_name, s.host_name, "
                       "t.transaction_begin_time FROM sys.dm_tran_locks l "
                       "JOIN sys.dm_exec_sessions s ON s.session_id = l.request_session_id "
                       "LEFT JOIN sys.dm_tran_session_transactions st "
                       "ON st.session_id = s.session_id "
                       "LEFT JOIN sys.dm_tran_active_transactions t "
                       "ON t.transaction_id = st.transaction_id "
                       "WHERE l.resource_type = 'OBJECT' AND l.resource_database_id = DB_ID() "
                       "AND l.resource_associated_entity_id = OBJECT_ID('%1') "
                       "AND l.request_status = 'GRANT' AND l.request_session_id <> @@SPID "
                       "ORDER BY s.session_id"),
        // The properties are sql_variant: cast to a type every driver reads.
        QStringLiteral("SELECT CAST(DATABASEPROPERTYEX(DB_NAME(), 'Collation') AS NVARCHAR(128)), "
                       "CAST(COLLATIONPROPERTY(CAST(DATABASEPROPERTYEX(DB_NAME(), 'Collation') "
                       "AS NVARCHAR(128)), 'CodePage') AS INT)"),
        QStringLiteral("SELECT COLUMN_NAME, DATA_TYPE, CHARACTER_MAXIMUM_LENGTH, COLLATION_NAME, "
                       "CAST(COLLATIONPROPERTY(COLLATION_NAME, 'CodePage') AS INT) "
                       "FROM INFORMATION_SCHEMA.COLUMNS WHERE TABLE_NAME = '%1' "
                       "AND COLLATION_NAME IS NOT NULL ORDER BY ORDINAL_POSITION"),
        // INFORMATION_SCHEMA gives an alias type's base type, and only what the user may see.
        QStringLiteral("SELECT TABLE_SCHEMA, TABLE_NAME, COLUMN_NAME, DATA_TYPE, COLLATION_NAME, "
                       "CAST(COLLATIONPROPERTY(COLLATION_NAME, 'CodePage') AS INT), "
                       "CASE WHEN TABLE_SCHEMA = SCHEMA_NAME() THEN 1 ELSE 0 END "
                       "FROM INFORMATION_SCHEMA.COLUMNS "
                       "WHERE DATA_TYPE IN ('char', 'varchar', 'text')"),
    };
}

// "dbo.KXTRA", "[dbo].[KXTRA]" or "KXTRA" as the keys of the learned columns name it.
QString tableKey(const QString& table)
{
    QStringList parts = table.split(u'.');
    for (QString& part : parts) {
        part = part.trimmed();
        if (part.startsWith(u'[') && part.endsWith(u']'))
            part = part.mid(1, part.size() - 2);
    }
    const QString name = parts.last().toLower();
    return parts.size() < 2 ? name : parts[parts.size() - 2].toLower() + u'.' + name;
}

QString dbText(const char* text)
{
    return QCoreApplication::translate("db", text);
}

/// FreeTDS's configuration file, pointed to by FREETDSCONF while a connection opens, so that
/// FreeTDS reads the section a verified connection names; the variable is as before afterwards.
class FreeTdsFile {
public:
    FreeTdsFile() = default;
    FreeTdsFile(const FreeTdsFile&) = delete;
    FreeTdsFile& operator=(const FreeTdsFile&) = delete;
    ~FreeTdsFile()
    {
        if (!m_active)
            return;
        if (m_hadBefore)
            qputenv("FREETDSCONF", m_before);
        else
            qunsetenv("FREETDSCONF");
    }

    bool write(const QString& text, QString* error)
    {
        // The folder is the user's alone; the file names the server, never a password.
        QSaveFile file(m_folder.filePath(QStringLiteral("freetds.conf")));
        if (!m_folder.isValid() || !file.open(QIODevice::WriteOnly) ||
            file.write(text.toUtf8()) < 0 || !file.commit()) {
            *error = dbText("無法寫入 FreeTDS 驗證伺服器用的設定檔（%1）")
                         .arg(m_folder.isValid() ? file.errorString() : m_folder.errorString());
            return false;
        }
        m_hadBefore = qEnvironmentVariableIsSet("FREETDSCONF");
        m_before = qgetenv("FREETDSCONF");
        qputenv("FREETDSCONF", QFile::encodeName(file.fileName()));
        m_active = true;
        return true;
    }

private:
    QTemporaryDir m_folder;
    bool m_active = false;
    bool m_hadBefore = false;
    QByteArray m_before;
};

// SQL Server's words in English and in Traditional Chinese. A SQL Server-compatible engine built
// on PostgreSQL (Babelfish) words most failures as PostgreSQL does, and a login without a
// password as an invalid authentication request.
ProductRules::FailureKinds failureKinds()
{
    return {
        {{QStringLiteral("28")},
         {QStringLiteral("Login failed for user"), QStringLiteral("的登入失敗"),
          QStringLiteral("invalid TDS authentication request")}},
        {{},
         {QStringLiteral("Cannot open database"), QStringLiteral("無法開啟登入所要求的資料庫"),
          QStringLiteral(R"(database ".*" does not exist)")}},
        {{QStringLiteral("42S02")},
         {QStringLiteral("Invalid object name"), QStringLiteral("無效的物件名稱"),
          QStringLiteral(R"(relation ".*" does not exist)")}},
        {{},
         {QStringLiteral("Lock request time out"), QStringLiteral("deadlock"),
          QStringLiteral("lock timeout")}},
        // Told by numbers (SqlServerBackend::isDuplicateKey).
        {},
    };
}

} // namespace

const ProductRules& SqlServerBackend::productRules()
{
    // The program's historical texts, sent unchanged.
    static const ProductRules rules{QStringLiteral("SELECT ITEM=LTRIM(RTRIM(MD003)) +' '+ MD004  "
                                                   "\r\nFROM dbo.ADMMD WHERE MD001='%1'"),
                                    QStringLiteral("(%1 = ? OR (%1 IS NULL AND ? IS NULL))"),
                                    2,
                                    QStringLiteral("sqlserver"),
                                    nullptr,
                                    odbcKeys,
                                    catalogQueries(),
                                    ProductRules::ReadBack::Output,
                                    failureKinds()};
    return rules;
}

QString SqlServerBackend::freeTdsConfiguration(const ConnectionParams& params)
{
    const ServerAddress address = splitSqlServerAddress(params.server);
    QStringList lines{u'[' + freeTdsSection + u']', QStringLiteral("\thost = ") + address.host};
    if (address.instance.isEmpty())
        lines << QStringLiteral("\tport = ") + portOf(address);
    else
        lines << QStringLiteral("\tinstance = ") + address.instance;
    lines << QStringLiteral("\ttds version = 7.4") << QStringLiteral("\tencryption = require")
          << QStringLiteral("\tca file = ") +
                 (params.caFile.isEmpty() ? QStringLiteral("system") : params.caFile)
          << QStringLiteral("\tcheck certificate hostname = yes");
    return lines.join(u'\n') + u'\n';
}

bool SqlServerBackend::open(const QString& name, NativeError& error)
{
    m_connectionName = name;
    m_codePagesLearned = false;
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
            return refuse(error, connectionText("找不到 SQL Server 的 ODBC 驅動程式（%1）")
                                     .arg(preferredSqlServerDrivers().join(QStringLiteral("、"))));
    }
    if (const std::optional<QString> refusal = encryptionUnavailable(params(), driver))
        return refuse(error, *refusal);
    if (const std::optional<QString> refusal = caFileRefusal(params(), adviser()))
        return refuse(error, *refusal);
    FreeTdsFile freeTdsFile;
    QString written;
    if (freeTdsReadsOwnFile(params(), driver) &&
        !freeTdsFile.write(freeTdsConfiguration(params()), &written))
        return refuse(error, written);
    if (!openOdbc(name, driver, error)) {
        // A refused login says so; any other failure of a log-in that had to be encrypted and
        // verified may be the encryption's, and FreeTDS and Microsoft's drivers tell little more.
        if (verifiesServer(params()) && error.sqlState != QStringLiteral("28000") &&
            !error.timedOut && error.sqlState != QStringLiteral("HYT00"))
            error.text = encryptionRefusal(params(), TlsFault::Unknown,
                                           splitSqlServerAddress(params().server).host, error.text,
                                           adviser());
        return false;
    }
    return checkUnicodeParameters(name, driver, error) && limitLockWaits(name, error);
}

namespace {

// Plain ASCII fits every code page a server uses.
bool onlyAscii(const RowValues& values)
{
    return std::all_of(values.begin(), values.end(), [](const auto& value) {
        return !value || std::all_of(value->begin(), value->end(),
                                     [](QChar c) { return c.unicode() < 0x80; });
    });
}

} // namespace

QString SqlServerBackend::columnFactsStatement(const RowValues& values) const
{
    return m_codePagesLearned || onlyAscii(values) ? QString() : rules().catalog.narrowTextColumns;
}

void SqlServerBackend::takeColumnFacts(const RowStore& rows) const
{
    m_narrowColumns.clear();
    m_codePagesLearned = true;
    QHash<QString, QString> unqualified; // table -> the schema an unqualified name finds
    for (qsizetype row = 0; row < rows.rowCount(); ++row) {
        const QString schema = rows.text(row, 0).toLower();
        const QString table = rows.text(row, 1).toLower();
        bool number = false;
        const int codePage = rows.text(row, 5).toInt(&number);
        const NarrowColumn column{rows.text(row, 3).toLower(), rows.text(row, 4),
                                  CodePage(number ? std::optional<int>(codePage) : std::nullopt)};
        m_narrowColumns[schema + u'.' + table].insert(rows.text(row, 2).toLower(), column);
        if (rows.text(row, 6) == u'1' || (schema == u"dbo" && !unqualified.contains(table)))
            unqualified.insert(table, schema);
    }
    for (auto it = unqualified.begin(); it != unqualified.end(); ++it)
        m_narrowColumns.insert(it.key(), m_narrowColumns.value(it.value() + u'.' + it.key()));
}

QString SqlServerBackend::refuseValues(const QString& table, const QStringList& columns,
                                       const RowValues& values, const QStringList& fieldNames,
                                       const std::vector<bool>& numeric,
                                       const NextStepWords& words) const
{
    const auto found = m_narrowColumns.constFind(tableKey(table));
    if (found != m_narrowColumns.cend()) {
        for (std::size_t c = 0; c < values.size() && qsizetype(c) < columns.size(); ++c) {
            if (!values[c] || (c < numeric.size() && numeric[c]))
                continue;
            const auto column = found->constFind(columns[qsizetype(c)].toLower());
            if (column == found->cend())
                continue;
            const QStringList outside = column->codePage.charactersOutside(*values[c]);
            if (outside.isEmpty())
                continue;
            const QString field = fieldNames.value(qsizetype(c), columns[qsizetype(c)]);
            const QString type = column->type.toUpper();
            const std::optional<int> number = column->codePage.number();
            if (column->codePage.isKnown())
                return dbText("欄位 %1 存不下 %2：它是 %3 欄位，定序 %4 的字碼頁 %5 沒有這些字，"
                              "SQL Server 會把它們存成「?」或別的字；請改用別的字，或請資料庫"
                              "管理員把這個欄位改為 NVARCHAR")
                    .arg(field, CodePage::listed(outside), type, column->collation)
                    .arg(*number);
            // Without the code page's table nothing but ASCII is sure to be kept as it is.
            const QString codePage = number ? dbText("字碼頁 %1").arg(*number)
                                            : dbText("字碼頁（伺服器沒有說是哪一個）");
            return dbText("欄位 %1 存不下 %2：它是 %3 欄位，定序 %4 的%5程式無法檢查，只能存入 "
                          "ASCII 字元；請改用 ASCII 字元，或請資料庫管理員把這個欄位改為 "
                          "NVARCHAR")
                .arg(field, CodePage::listed(outside), type, column->collation, codePage);
        }
    }
    return Backend::refuseValues(table, columns, values, fieldNames, numeric, words);
}

bool SqlServerBackend::limitLockWaits(const QString& name, NativeError& error)
{
    const int limit = params().commandTimeout;
    if (limit <= 0)
        return true;
    // The server ends a wait for a lock itself (1222) a little before the driver's own limit
    // would: on that limit the drivers send a cancel and wait as long again for the server to
    // confirm it, and a server that does not (Babelfish, while the session waits for a lock)
    // keeps the abandoned session waiting until the lock is free.
    const int milliseconds = std::max(limit * 1000 - lockWaitMargin, limit * 500);
    QSqlQuery query(QSqlDatabase::database(name, false));
    query.setForwardOnly(true);
    if (query.exec(QStringLiteral("SET LOCK_TIMEOUT %1").arg(milliseconds)))
        return true;
    error = classify(query.lastError());
    return false;
}

void SqlServerBackend::refine(NativeError& error) const
{
    // 1222: a lock request ran out of time (SQLSTATE HY000), on the server's own limit. The
    // statement is cancelled; the connection is ended and opened anew as for the driver's limit.
    if (error.nativeCode == 1222 && !error.sqlState.startsWith(QLatin1String("08"))) {
        error.timedOut = true;
        error.connectionLost = true;
    }
}

bool SqlServerBackend::isDuplicateKey(const NativeError& error) const
{
    // 2627 a primary key or unique constraint, 2601 a unique index.
    return (error.sqlState == QLatin1String("23000") &&
            (error.nativeCode == 2627 || error.nativeCode == 2601)) ||
           OdbcBackend::isDuplicateKey(error);
}

bool SqlServerBackend::refusesReadBack(const NativeError& error) const
{
    // 334: OUTPUT without INTO on a table with enabled triggers.
    return error.nativeCode == 334;
}

QString SqlServerBackend::countedWrite(const QString& statement) const
{
    // A trigger without SET NOCOUNT ON reports counts of its own before the statement's, and
    // FreeTDS tells the first count of a statement: an UPDATE that met no row would read as one
    // stored. @@ROWCOUNT is the statement's own count, given as the batch's last result.
    return statement + QStringLiteral("; SELECT @@ROWCOUNT");
}

bool SqlServerBackend::checkUnicodeParameters(const QString& name, const QString& driver,
                                              NativeError& error)
{
    // Some Qt builds pass every bound string with a trailing NUL in Unicode mode; storing
    // through such a connection would corrupt every text, so it is refused. Where Qt's driver
    // binds narrow (FreeTDS), its strings go as UTF-8 bytes of their own length: nothing to
    // probe, and no statement sent before the first one the program needs.
    const QSqlDatabase database = QSqlDatabase::database(name, false);
    if (!database.driver()->hasFeature(QSqlDriver::Unicode))
        return true;
    QSqlQuery query(database);
    query.setForwardOnly(true);
    bool ran = query.prepare(rules().catalog.textLength);
    if (ran) {
        query.addBindValue(boundTextSample());
        ran = query.exec();
    }
    if (!ran) {
        error = classify(query.lastError());
        return false;
    }
    const qint64 length = query.next() ? query.value(0).toLongLong() : -1;
    // Read to its end, so closing the result asks the server for nothing more.
    while (query.next()) {
    }
    query.finish();
    if (boundTextArrivedWhole(length))
        return true;
    return refuse(error,
                  connectionText("ODBC 驅動程式 %1 傳送的文字參數結尾多了一個 NUL 字元，"
                                 "寫入的資料會損毀；請改用 FreeTDS 驅動程式（Driver=FreeTDS）")
                      .arg(driver));
}

} // namespace db
